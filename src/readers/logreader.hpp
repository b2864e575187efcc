// The Gaussian output reader (.out/.log).
#pragma once

#include <string_view>

#include "readers/dialogue.hpp"
#include "readers/step_summaries.hpp"
#include "store/store.hpp"
#include "util/channel.hpp"

namespace vx {

// Fills `store` (empty) from the Gaussian output file open on `in`, asking
// the dialogue which trajectory to take; a dialogue that wants no
// trajectory ends the read on return. `steps`, when given, takes each
// step's summary values as the reading pass passes its block.
void read_log(InputChannel& in, TrajectoryStore& store, Dialogue& dialogue,
              StepSink* steps = nullptr);

// The program's read: unit 10 into the program's store, over the console.
void readlogtraj();

namespace detail {
// Called, when set, between the count pass and the reading pass of every
// read: the tests change the file there, as a job that rewrites its log
// would. Set only while no read runs.
extern void (*between_passes)();
}  // namespace detail

}  // namespace vx
