// Reference versions for the differential fuzz targets (see reference.hpp).
#include "reference.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vx::fuzz::ref {

// A line feed at the very end adds no empty line, since the loop stops once b reaches the size,
// while blank lines inside count: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(std::string_view content) {
  std::vector<std::string> out;
  std::size_t b = 0;
  while (b < content.size()) {
    std::size_t e = content.find('\n', b);
    std::size_t end = e == std::string_view::npos ? content.size() : e;
    std::string line(content.substr(b, end - b));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    if (e == std::string_view::npos) break;
    b = e + 1;
  }
  return out;
}

// The padding lets a label that ends in blanks match a line that stops short of them.
std::string c80(std::string_view line) {
  std::string s(line.substr(0, 80));
  s.resize(80, ' ');
  return s;
}

// Taking the last line leaves `eof` false; only a further call, which finds nothing, sets it.
std::optional<std::string> Lines::next(std::size_t limit) {
  if (at_end()) {
    eof = true;
    return std::nullopt;
  }
  // The position moves on by a whole line whatever the limit, so the part cut off is not given by
  // the next call.
  return lines[pos++].substr(0, limit);
}

// A hit leaves `pos` on the matching line: next() then returns that line, and a search repeated
// without it finds the same line again.
bool Lines::loclabel(std::string_view label, bool from_top) {
  if (from_top) rewind();
  for (; pos < lines.size(); ++pos) {
    if (label.size() <= 80 && c80(lines[pos]).find(label) != std::string::npos) return true;
  }
  eof = true;
  return false;
}

bool Lines::loclabel_before(std::string_view label, std::string_view stop) {
  for (; pos < lines.size(); ++pos) {
    std::string c = c80(lines[pos]);
    if (c.find(stop) != std::string::npos) return false;
    if (c.find(label) != std::string::npos) return true;
  }
  eof = true;
  return false;
}

int Lines::loclabel_first(const std::vector<std::string>& labels) {
  for (; pos < lines.size(); ++pos) {
    std::string c = c80(lines[pos]);
    // Testing before the decrement lets the unsigned index run down to 0 without wrapping; with
    // three labels k is 2, 1, 0.
    for (std::size_t k = labels.size(); k-- > 0;)
      if (c.find(labels[k]) != std::string::npos) return static_cast<int>(k);
  }
  eof = true;
  return -1;
}

namespace {

// Blanks inside a number vanish too, so "1 2" reads as 12.
std::string without_blanks(std::string_view field) {
  std::string s;
  for (char c : field)
    if (c != ' ') s += c;
  return s;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int32_t> int_field(std::string_view field) {
  std::string s = without_blanks(field);
  if (s.empty()) return 0;
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  long long v = 0;
  for (std::size_t j = i; j < s.size(); ++j) {
    if (!digit(s[j])) return std::nullopt;
    v = v * 10 + (s[j] - '0');
    // Checked after each digit, so v cannot overflow however long the field is; leading zeros do
    // no harm.
    if (v > 10000000000LL) return std::nullopt;
  }
  if (s[0] == '-') v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// The digits are gathered without their point and the exponent makes up for it. With d = 2 and k =
// 0, "12345" becomes 12345e-2, or 123.45. A written point overrides d, and a written exponent
// overrides k: "1.5" with k = 1 becomes 15e-2.
std::optional<double> real_field(std::string_view field, int d, int k, bool& unclear) {
  unclear = false;
  std::string s = without_blanks(field);
  if (s.empty()) return 0.0;
  std::size_t i = 0;
  std::string sign;
  if (s[i] == '+' || s[i] == '-') sign = s[i++];
  std::string digits;
  // -1 means no point yet; a second point ends the mantissa and is then rejected as no exponent.
  long after_point = -1;
  for (; i < s.size(); ++i) {
    if (digit(s[i])) {
      digits += s[i];
      if (after_point >= 0) ++after_point;
    } else if (s[i] == '.' && after_point < 0) {
      after_point = 0;
    } else {
      break;
    }
  }
  bool has_exp = false;
  long exp = 0;
  // A sign alone also starts an exponent: "15+2" is 15e+2.
  if (i < s.size()) {
    if (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')
      ++i;
    else if (s[i] != '+' && s[i] != '-')
      return std::nullopt;
    std::size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j == s.size()) return std::nullopt;
    for (std::size_t t = j; t < s.size(); ++t)
      if (!digit(s[t])) return std::nullopt;
    exp = std::strtol(s.c_str() + i, nullptr, 10);
    has_exp = true;
  }
  // Tested after the exponent, so a malformed one is still nullopt: "." is unclear, ".E" is
  // malformed.
  if (digits.empty()) {
    unclear = true;
    return 0.0;
  }
  long e = (has_exp ? exp : -k) - (after_point >= 0 ? after_point : d);
  std::string text = sign + digits + "e" + std::to_string(e);
  // strtod reports a range error only through errno and does not clear it on success.
  errno = 0;
  double v = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE || !std::isfinite(v)) unclear = true;
  return v;
}

}  // namespace vx::fuzz::ref
