// The Gaussian output reader (.out/.log).
#pragma once

namespace vx {

// Fills the store from the Gaussian output file open on unit 10.
void readlogtraj();

namespace detail {
// Called, when set, between the count pass and the reading pass: the tests
// change the file there, as a job that rewrites its log would.
extern void (*between_passes)();
}  // namespace detail

}  // namespace vx
