// The fatal I/O error and its table of descriptions.
#include "util/fatal.hpp"

namespace vx {

void fatal(int number) { throw FatalError{number, false, 0, {}}; }

void fatal(int number, int unit, std::string_view file) {
  throw FatalError{number, true, unit, std::string(file)};
}

std::string_view error_description(int number) {
  switch (number) {
    case 9: return "permission to access file denied";
    case 24: return "end-of-file during read";
    case 29: return "file not found";
    case 30: return "open failure";
    case 38: return "error during write";
    case 39: return "error during read";
    case 41: return "insufficient virtual memory";
    case 42: return "no such device";
    case 43: return "file name specification error";
    case 47: return "write to READONLY file";
    case 59: return "list-directed I/O syntax error";
    case 64: return "input conversion error";
    case 98: return "cannot allocate memory for the file buffer - out of memory";
    case 179: return "Cannot allocate array - overflow on array size calculation.";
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
