// The XYZ trajectory writer.
#pragma once

#include <cstddef>
#include <span>

#include "store/store.hpp"
#include "util/output_channel.hpp"

namespace vx {

// Writes every frame of `store` to `out` (open for writing): per frame the
// atom count, the comment line with the frame number, one line per atom.
// Nothing at all when there are no steps.
void write_xyz(OutputChannel& out, const TrajectoryStore& store);

// Writes the frames of `store` that `frames` names (0-based, in that order,
// repeats allowed) as write_xyz writes a store that holds those frames
// alone: numbered from 1 in the order given.
void write_xyz_frames(OutputChannel& out, const TrajectoryStore& store,
                      std::span<const std::size_t> frames);

// The program's write: the program's store to unit 10.
void writexyztraj();

}  // namespace vx
