// The Gaussian output reader (.out/.log).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "readers/dialogue.hpp"
#include "readers/step_summaries.hpp"
#include "store/store.hpp"
#include "util/channel.hpp"

namespace vx {

// A read of a log whose job may still be writing it. A log that ends
// inside its last step (its summary line, its block or the lines right
// after its coordinates cut short, or still being written) gives the steps
// before that one, where the program's read ends with the fatal error 24;
// damage anywhere else is the error it always is.
//
// The read also says whether the run's trajectory is whole, and where a
// later read of the same log, grown since, goes on from: it reads only the
// steps completed since, the atoms taken from this read.
struct LogTail {
  // What the read found.
  bool cut = false;             // the last step was cut short and left out
  bool finished = false;        // the trajectory's end is in the file: a later
                                // trajectory, or a termination line after its last step
  std::int32_t trajectory = 0;  // the trajectory read, 1-based

  // Where a later read goes on from: set by every read that ends.
  struct Resume;
  std::shared_ptr<const Resume> resume;
};

// Fills `store` (empty) from the Gaussian output file open on `in`, asking
// the dialogue which trajectory to take; a dialogue that wants no
// trajectory ends the read on return. `steps`, when given, takes each
// step's summary values as the reading pass passes its block. With `tail`,
// the read of a log still being written; where its `resume` is set, the
// read goes on from there, without the dialogue, and fills `store` with the
// atoms and the new steps alone; a log now shorter than what was read of it
// is the fatal error 39.
void read_log(InputChannel& in, TrajectoryStore& store, Dialogue& dialogue,
              StepSink* steps = nullptr, LogTail* tail = nullptr);

// The program's read: unit 10 into the program's store, over the console.
void readlogtraj();

namespace detail {
// Called, when set, between the count pass and the reading pass of every
// read: the tests change the file there, as a job that rewrites its log
// would. Set only while no read runs.
extern void (*between_passes)();
}  // namespace detail

}  // namespace vx
