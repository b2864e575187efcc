// The XYZ trajectory writer.
#pragma once

#include "store/store.hpp"
#include "util/output_channel.hpp"

namespace vx {

// Writes every frame of `store` to `out` (open for writing): per frame the
// atom count, the comment line with the frame number, one line per atom.
// Nothing at all when there are no steps.
void write_xyz(OutputChannel& out, const TrajectoryStore& store);

// The program's write: the program's store to unit 10.
void writexyztraj();

}  // namespace vx
