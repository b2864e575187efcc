// The fatal I/O error: every failed read, open, write, close or allocation
// ends the run with one diagnostic line and the error number as exit status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// Channel numbers as they appear in the diagnostic.
inline constexpr int kUnitConsoleIn = -4;
inline constexpr int kUnitConsoleOut = -1;
inline constexpr int kUnitData = 10;
inline constexpr int kUnitStretch = -5;
inline constexpr std::string_view kStretchName = "internal read";

// Thrown where the failure happens; main() alone turns it into the
// diagnostic and the exit status.
struct FatalError {
  int number;
  bool has_channel;
  int unit;
  std::string file;
};

// Thrown by a reader that ends the run itself in good order (the
// missing-trajectory stop): exit status 0, nothing more is done.
struct NormalEnd {};

[[noreturn]] void fatal(int number);
[[noreturn]] void fatal(int number, int unit, std::string_view file);

// The description of an error number, e.g. "end-of-file during read".
std::string_view error_description(int number);

// The whole diagnostic line without its line feed:
// "veltranix: severe (24): end-of-file during read, unit 10, file /x/y.log"
std::string diagnostic_line(const FatalError& e);

}  // namespace vx
