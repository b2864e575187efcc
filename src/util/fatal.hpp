// The fatal I/O error: every failed read, open, write, close or allocation
// ends the run with one diagnostic line and the error number as exit status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/units.hpp"

namespace vx {

// The error numbers of the fatal I/O error, one name each; the number is what
// the diagnostic shows and the exit status. kNoError (0) is no error at all:
// what a conversion that succeeds reports.
enum ErrorNumber : int {
  kNoError = 0,
  kPermissionDenied = 9,     // "permission to access file denied"
  kEndOfFile = 24,           // "end-of-file during read"
  kFileNotFound = 29,        // "file not found"
  kOpenFailure = 30,         // "open failure"
  kWriteFailure = 38,        // "error during write"
  kReadFailure = 39,         // "error during read"
  kNoMemory = 41,            // "insufficient virtual memory"
  kNoSuchDevice = 42,        // "no such device"
  kBadFileName = 43,         // "file name specification error"
  kReadOnlyFile = 47,        // "write to READONLY file"
  kSyntaxError = 59,         // "list-directed I/O syntax error"
  kBadNumber = 64,           // "input conversion error"
  kNoBufferMemory = 98,      // "cannot allocate memory for the file buffer - out of memory"
  kArraySizeOverflow = 179,  // "Cannot allocate array - overflow on array size calculation."
};

// Thrown where the failure happens; main() alone turns it into the
// diagnostic and the exit status.
struct FatalError {
  ErrorNumber number;
  bool has_channel;
  int unit;
  std::string file;
};

// Thrown by a reader that ends the run itself in good order (the
// missing-trajectory stop): exit status 0, nothing more is done.
struct NormalEnd {};

[[noreturn]] void fatal(ErrorNumber number);
[[noreturn]] void fatal(ErrorNumber number, int unit, std::string_view file);

// The description of an error number, e.g. "end-of-file during read".
std::string_view error_description(ErrorNumber number);

// A file name as the diagnostic shows it: every control character, C0 and
// C1 alike, as '?'.
std::string shown_name(std::string_view name);

// What every diagnostic line begins with, the error number following it.
inline constexpr std::string_view kDiagnosticHead = "veltranix: severe (";

// The whole diagnostic line without its line feed:
// "veltranix: severe (24): end-of-file during read, unit 10, file /x/y.log"
std::string diagnostic_line(const FatalError& e);

}  // namespace vx
