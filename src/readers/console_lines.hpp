// The console lines that both trajectory readers write, and their question
// which trajectory to take.
#pragma once

#include <cstdint>
#include <string_view>

namespace vx {

// " Number of atoms:" and the like, followed by the count in 10 columns.
void write_count_line(std::string_view text, std::int32_t n);

// Asks which of the ntraj trajectories to read and returns the answer as
// typed (no range check).
std::int32_t ask_trajectory(std::int32_t ntraj);

}  // namespace vx
