// Fixed-length texts (see text.hpp).
#include "util/text.hpp"

namespace vx {

// The result points into the bytes of s, and a tab counts as text.
std::string_view trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  // For all blanks b is s.size(), which substr still accepts.
  return trim_right(s.substr(b));
}

}  // namespace vx
