// The fatal I/O error and its table of descriptions.
#include "util/fatal.hpp"

namespace vx {

void fatal(ErrorNumber number) { throw FatalError{number, false, 0, {}}; }

void fatal(ErrorNumber number, int unit, std::string_view file) {
  throw FatalError{number, true, unit, std::string(file)};
}

std::string_view error_description(ErrorNumber number) {
  switch (number) {
    case kPermissionDenied: return "permission to access file denied";
    case kEndOfFile: return "end-of-file during read";
    case kFileNotFound: return "file not found";
    case kOpenFailure: return "open failure";
    case kWriteFailure: return "error during write";
    case kReadFailure: return "error during read";
    case kNoMemory: return "insufficient virtual memory";
    case kNoSuchDevice: return "no such device";
    case kBadFileName: return "file name specification error";
    case kReadOnlyFile: return "write to READONLY file";
    case kSyntaxError: return "list-directed I/O syntax error";
    case kBadNumber: return "input conversion error";
    case kNoBufferMemory: return "cannot allocate memory for the file buffer - out of memory";
    case kArraySizeOverflow: return "Cannot allocate array - overflow on array size calculation.";
    default: return "unexpected I/O error";
  }
}

std::string diagnostic_line(const FatalError& e) {
  std::string line = "veltranix: severe (";
  line += std::to_string(e.number);
  line += "): ";
  line += error_description(e.number);
  if (e.has_channel) {
    line += ", unit ";
    line += std::to_string(e.unit);
    line += ", file ";
    // One line whatever the name holds: control characters are shown as '?'.
    for (char c : e.file) {
      const auto u = static_cast<unsigned char>(c);
      line += u < 0x20 || u == 0x7f ? '?' : c;
    }
  }
  return line;
}

}  // namespace vx
