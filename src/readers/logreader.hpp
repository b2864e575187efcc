// The Gaussian output reader (.out/.log).
#pragma once

#include <cstddef>
#include <string_view>

namespace vx {

// Fills the store from the Gaussian output file open on unit 10.
void readlogtraj();

namespace detail {
// Called, when set, between the count pass and the reading pass: the tests
// change the file there, as a job that rewrites its log would.
extern void (*between_passes)();
// Called, when set, in the reading pass with unit 10 standing before the
// summary line of frame `frame` (0-based) of `frames`; it must leave the
// channel standing there. The library takes what the summary block says
// beside the coordinates; the program reads nothing of it.
extern void (*frame_summary)(std::size_t frame, std::size_t frames);
// Called, when set, when the log holds no start-point line of the
// trajectory chosen (trajectory 2 or later), with the label searched; the
// program reads on from the end of the file and finds no steps. The library
// tells the caller that the trajectory is not in the file.
extern void (*trajectory_not_found)(std::string_view label);
}  // namespace detail

}  // namespace vx
