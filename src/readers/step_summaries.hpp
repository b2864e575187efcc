// What a Gaussian output file's step summary says beside the coordinates:
// the step number, the time and the energies. The log reader's reading pass
// hands them to a caller that asks for them as it passes each summary block;
// the program asks for none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace vx {

inline constexpr double kNotGiven = std::numeric_limits<double>::quiet_NaN();

struct StepSummary {
  std::int64_t step = 0;  // the number on the summary line
  double time_fs = kNotGiven;
  double ekin = kNotGiven, epot = kNotGiven, etot = kNotGiven;  // Hartree
};

// The most lines of a summary block, its summary line included, whose
// values are taken.
inline constexpr int kSummaryLines = 64;

// The step number of a summary line as the log reader's count pass reads
// it: the first token of columns 30 to 80; 0 where there is none.
std::int64_t summary_step_number(std::string_view line);

// Takes what one line of a summary block gives:
//   " Time (fs)     0.617723"
//   " EKin =       0.0937560; EPot =    -382.2146381; ETot =    -382.1208820 A.U."
//   " EKin       =       0.0104881; EPot     =    -154.0953180; ETot   = ..."
// Items are "name = value" between semicolons; EKinC, EKinP and the like
// are other names. A value that is no number leaves its entry as it was.
void take_summary_line(std::string_view line, StepSummary& s);

// What the log gives of one frame beside its coordinates.
struct StepData {
  StepSummary summary;  // the values of its summary block
  // The energy and forces of the ab initio point the step belongs to: NaN
  // where the log prints no SCF energy for it, no forces (an empty span)
  // where it prints none. Three per atom, Hartree/Bohr.
  double scf_energy = kNotGiven;
  std::span<const double> forces;
  // The mass-weighted velocities that follow the summary's coordinates,
  // three per atom in sqrt(amu)*Bohr/s as the log prints them; empty where
  // there are none.
  std::span<const double> mw_velocities;
};

// Where what the log gives of each frame goes: called by the log reader's
// reading pass once it has read the frame's coordinates, for frame `frame`
// (0-based) of `frames`.
class StepSink {
 public:
  virtual ~StepSink() = default;
  virtual void step(std::size_t frame, std::size_t frames, const StepData& d) = 0;
};

}  // namespace vx
