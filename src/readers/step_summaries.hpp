// What a Gaussian output file's step summary says beside the coordinates:
// the step number, the time and the energies. The library's readers take
// them on the side of the log reader's reading pass; the program reads none
// of them.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "util/channel.hpp"

namespace vx {

inline constexpr double kNotGiven = std::numeric_limits<double>::quiet_NaN();

struct StepSummary {
  std::int64_t step = 0;  // the number on the summary line
  double time_fs = kNotGiven;
  double ekin = kNotGiven, epot = kNotGiven, etot = kNotGiven;  // Hartree
};

// The most lines of a summary block looked at before its coordinates.
inline constexpr int kSummaryLines = 64;

// Takes what one line of a summary block gives:
//   " Time (fs)     0.617723"
//   " EKin =       0.0937560; EPot =    -382.2146381; ETot =    -382.1208820 A.U."
//   " EKin       =       0.0104881; EPot     =    -154.0953180; ETot   = ..."
// Items are "name = value" between semicolons; EKinC, EKinP and the like
// are other names. A value that is no number leaves its entry as it was.
void take_summary_line(std::string_view line, StepSummary& s);

// Reads the summary block of the channel standing before its summary line,
// up to its "Cartesian coordinates:" line (at most kSummaryLines lines, and
// never into the next summary), and stands the channel before the summary
// line again. A read failure of the channel is its fatal error; nothing of
// what the lines hold is.
StepSummary read_step_summary(InputChannel& in);

}  // namespace vx
