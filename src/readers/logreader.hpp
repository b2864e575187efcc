// The Gaussian output reader (.out/.log).
#pragma once

namespace vx {

// Fills the store from the Gaussian output file open on unit 10.
void readlogtraj();

}  // namespace vx
