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

// The trajectory to read of the ntraj that the file names: 1 unless it names
// two or more and the user picks another (asked, the answer taken as typed).
std::int32_t choose_trajectory(std::int32_t ntraj);

namespace detail {
// Called, when set, as a reader chooses its trajectory, with the number of
// trajectories it offers (1 where the file names fewer than two): the
// library's caller names the trajectory, and may end the read there.
extern void (*trajectories_offered)(std::int32_t count);
}  // namespace detail

}  // namespace vx
