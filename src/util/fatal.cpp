// The fatal I/O error and its table of descriptions.
#include "util/fatal.hpp"

namespace vx {

void fatal(ErrorNumber number) { throw FatalError{number, false, 0, {}}; }

void fatal(ErrorNumber number, int unit, std::string_view file) {
  throw FatalError{number, true, unit, std::string(file)};
}

namespace {

// The length of the valid UTF-8 sequence at s[i] (2 to 4), or 0 when none
// begins there.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
  if (n == 0 || s.size() - i < n) return 0;
  // The second byte's range excludes overlong forms, surrogates and values
  // beyond U+10FFFF.
  const unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  const unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (b(k) < 0x80 || b(k) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

std::string shown_name(std::string_view name) {
  // One line whatever the name holds, and nothing a terminal would act on:
  // the C0 controls and DEL, the C1 controls (U+0080 to U+009F, two bytes in
  // UTF-8) and a byte 0x80 to 0x9F outside any UTF-8 sequence are each shown
  // as one '?'. Every other byte stands as it is.
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto u = static_cast<unsigned char>(name[i]);
    if (u < 0x20 || u == 0x7f) {
      out += '?';
      ++i;
    } else if (std::size_t n = u >= 0xC2 ? utf8_sequence(name, i) : 0) {
      const bool c1 = u == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
      if (c1) {
        out += '?';
      } else {
        out.append(name.substr(i, n));
      }
      i += n;
    } else {
      out += u >= 0x80 && u <= 0x9F ? '?' : name[i];
      ++i;
    }
  }
  return out;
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
  std::string line(kDiagnosticHead);
  line += std::to_string(e.number);
  line += "): ";
  line += error_description(e.number);
  if (e.has_channel) {
    line += ", unit ";
    line += std::to_string(e.unit);
    line += ", file ";
    line += shown_name(e.file);
  }
  return line;
}

}  // namespace vx
