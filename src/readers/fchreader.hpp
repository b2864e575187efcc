// The formatted checkpoint reader (.fch/.fchk).
#pragma once

namespace vx {

// Fills the store from the checkpoint file open on unit 10.
void readfchtraj();

}  // namespace vx
