// The lines of each ab initio point (see step_points.hpp).
#include "readers/step_points.hpp"

#include <bit>
#include <cstddef>
#include <cstring>

#include "util/coordline.hpp"
#include "util/fatal.hpp"
#include "util/numparse.hpp"
#include "util/text.hpp"

namespace vx {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next blank-delimited word of `rest`, taken off its front.
std::string_view next_word(std::string_view& rest) {
  std::size_t b = 0;
  while (b < rest.size() && is_blank(rest[b])) ++b;
  std::size_t e = b;
  while (e < rest.size() && !is_blank(rest[e])) ++e;
  const std::string_view w = rest.substr(b, e - b);
  rest.remove_prefix(e);
  return w;
}

bool real_of(std::string_view word, double& v) {
  return !word.empty() && parse_real_token(word, v) == kNoError;
}

bool int_of(std::string_view word, std::int64_t& v) {
  std::int32_t n = 0;
  if (word.empty() || parse_int_token(word, n) != kNoError) return false;
  v = n;
  return true;
}

// The first word after `key` in `line`.
std::string_view word_after(std::string_view line, std::string_view key) {
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return {};
  std::string_view rest = line.substr(at + key.size());
  return next_word(rest);
}

// The digits of [p, p+n) as a number; false where one is no digit.
inline bool digits_of(const char* p, std::size_t n, std::uint64_t& v) {
  std::uint64_t d = 0;
  bool ok = true;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned c = static_cast<unsigned char>(p[i]) - '0';
    ok &= c <= 9;
    d = d * 10 + c;
  }
  v = d;
  return ok;
}

// A right-justified integer field of blanks and digits, at least one digit.
bool int_field_of(std::string_view field, std::int64_t& v) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  std::uint64_t d = 0;
  if (i == field.size() || !digits_of(field.data() + i, field.size() - i, d)) return false;
  v = static_cast<std::int64_t>(d);
  return true;
}

// Eight decimal digits at p as a number (little-endian SWAR); false where
// one is no digit.
static_assert(std::endian::native == std::endian::little);
inline bool eight_digits_of(const char* p, std::uint64_t& n) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  // Every byte 0x30 to 0x39: its high half 3, and still 3 after adding 6.
  if (((v & 0xF0F0F0F0F0F0F0F0u) | ((v + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4) !=
      0x3333333333333333u)
    return false;
  v -= 0x3030303030303030u;
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  n = v;
  return true;
}

// A field of Gaussian's F15.9 as it writes it: blanks, an optional minus,
// digits, a point and nine digits, the point in column 6. The value is the
// digits as an integer divided by 10^9, exactly as a conversion of the text
// rounds it.
bool f15_9_of(const char* f, double& v) {
  if (f[5] != '.') return false;
  std::uint64_t eight = 0;
  const unsigned ninth = static_cast<unsigned char>(f[14]) - '0';
  if (!eight_digits_of(f + 6, eight) || ninth > 9) return false;
  const std::uint64_t decimals = eight * 10 + ninth;
  std::size_t i = 0;
  while (i < 5 && f[i] == ' ') ++i;
  const bool negative = i < 5 && f[i] == '-';
  if (negative) ++i;
  std::uint64_t whole = 0;
  if (i == 5 || !digits_of(f + i, 5 - i, whole)) return false;
  v = static_cast<double>(whole * 1000000000u + decimals) / 1e9;  // both exact: one rounding
  if (negative) v = -v;
  return true;
}

bool forces_words_of(std::string_view line, std::int64_t center, double xyz[3]) {
  std::int64_t c = 0, z = 0;
  if (!int_of(next_word(line), c) || c != center || !int_of(next_word(line), z)) return false;
  for (int k = 0; k < 3; ++k)
    if (!real_of(next_word(line), xyz[k])) return false;
  return trim(line).empty();
}

}  // namespace

std::optional<double> scf_energy_of(std::string_view line) {
  const std::size_t label = line.find(kScfDoneLabel);
  if (label == std::string_view::npos) return std::nullopt;
  double v = 0;
  if (!real_of(word_after(line.substr(label), "="), v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> marker_step_of(std::string_view line) {
  if (line.find(kPointMarkerLabel) == std::string_view::npos) return std::nullopt;
  std::int64_t n = 0;
  if (!int_of(word_after(line, "Step Number"), n)) return std::nullopt;
  return n;
}

std::optional<std::int64_t> admp_step_of(std::string_view line) {
  std::int64_t n = 0;
  if (!int_of(word_after(line, kAdmpStepLabel), n)) return std::nullopt;
  return n;
}

bool forces_line_of(std::string_view line, std::int64_t center, double xyz[3], bool* fixed) {
  if (fixed) *fixed = false;
  // Gaussian's own layout, (1X,I6,I9,7X,3F15.9), read by its columns.
  if (line.size() == 68) {
    std::int64_t c = 0, z = 0;
    if (int_field_of(line.substr(0, 7), c) && c == center && int_field_of(line.substr(7, 9), z) &&
        line.substr(16, 7) == "       " && f15_9_of(line.data() + 23, xyz[0]) &&
        f15_9_of(line.data() + 38, xyz[1]) && f15_9_of(line.data() + 53, xyz[2])) {
      if (fixed) *fixed = true;
      return true;
    }
  }
  return forces_words_of(line, center, xyz);
}

bool ixyz_line_of(std::string_view line, std::int64_t atom, double xyz[3], bool* fixed) {
  if (fixed) *fixed = false;
  // Gaussian's own layout, " I=    1 X= ...", through the coordinate lines'
  // read, the atom number from its five columns.
  if (line.size() > 8 && line.substr(0, 3) == " I=") {
    std::int64_t i = 0;
    std::string_view field = line.substr(3, 5);
    if (int_of(next_word(field), i) && i == atom && trim(field).empty() &&
        parse_coordinate_line(line, xyz[0], xyz[1], xyz[2])) {
      if (fixed) *fixed = true;
      return true;
    }
  }
  std::int64_t i = 0;
  if (trim(line).substr(0, 2) != "I=" || !int_of(word_after(line, "I="), i) || i != atom)
    return false;
  static constexpr std::string_view kKeys[3] = {"X=", "Y=", "Z="};
  for (int k = 0; k < 3; ++k)
    if (!real_of(word_after(line, kKeys[k]), xyz[k])) return false;
  return true;
}

bool is_velocity_head(std::string_view line) {
  const std::string_view t = trim(line);
  return t.substr(0, 21) == "MW cartesian velocity" || t.substr(0, 21) == "MW Cartesian velocity";
}

}  // namespace vx
