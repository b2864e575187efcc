// Fixed-length texts and laid-out writes: the blank-padded text buffers the
// readers keep their lines in, and the pieces a laid-out line is made of.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace vx {

// A fixed-length text buffer: always exactly N characters, blank-padded.
template <std::size_t N>
using Text = std::array<char, N>;

// Fills a text buffer with the first N characters of s, blanks after them.
template <std::size_t N>
void set_text(Text<N>& buf, std::string_view s) {
  std::size_t n = s.size() < N ? s.size() : N;
  std::memcpy(buf.data(), s.data(), n);
  std::memset(buf.data() + n, ' ', N - n);
}

template <std::size_t N>
std::string_view view(const Text<N>& buf) {
  return std::string_view(buf.data(), N);
}

// Appends a literal text or a text field, every character as it stands;
// returns the end. With the number fields of output/fields.hpp (put_int,
// put_fixed12_6) this forms a laid-out line or text.
inline char* put_text(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// A laid-out write into a text buffer: the whole buffer becomes blank, then
// `form(start)` writes the layout from the first column and returns the end
// of what it wrote, which must lie within the buffer.
template <std::size_t N, typename Form>
void write_into(Text<N>& buf, Form form) {
  std::memset(buf.data(), ' ', N);
  form(buf.data());
}

// The text without its trailing blanks.
std::string_view trim_right(std::string_view s);
// The text without its leading and trailing blanks.
std::string_view trim(std::string_view s);

}  // namespace vx
