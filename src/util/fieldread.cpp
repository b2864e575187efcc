// Field read.
#include "util/fieldread.hpp"

#include <charconv>
#include <string>

namespace vx {

bool parse_int_field(std::string_view field, std::int32_t& out) {
  std::string s;
  for (char c : field)
    if (c != ' ') s += c;
  if (s.empty()) {
    out = 0;
    return true;
  }
  std::size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > 2147483647LL) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

bool parse_real_field(std::string_view field, int d, int k, double& out) {
  std::string s;
  for (char c : field)
    if (c != ' ') s += c;
  if (s.empty()) {
    out = 0;
    return true;
  }
  std::size_t i = 0;
  std::string mant;
  if (s[i] == '+' || s[i] == '-') mant += s[i++];
  std::string digits;
  int point = -1;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '.' && point < 0) {
      point = static_cast<int>(digits.size());
    } else {
      break;
    }
  }
  long exp10 = 0;
  bool has_exp = false;
  if (i < s.size()) {
    char c = s[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') ++i;
    else if (c != '+' && c != '-') return false;
    std::size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j == s.size()) return false;
    for (std::size_t t = j; t < s.size(); ++t)
      if (s[t] < '0' || s[t] > '9') return false;
    exp10 = std::stol(s.substr(i));
    has_exp = true;
  }
  if (digits.empty()) {
    out = 0;
    return true;
  }
  long e = exp10;
  if (point < 0) e -= d;
  else e -= static_cast<long>(digits.size()) - point;
  if (!has_exp) e -= k;
  std::string text = mant + digits + "e" + std::to_string(e);
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::invalid_argument) return false;
  out = v;
  return true;
}

namespace {
std::string_view column(std::string_view line, std::size_t at, std::size_t w) {
  if (at >= line.size()) return {};
  return line.substr(at, w);
}
}  // namespace

std::int32_t read_count_field(InputChannel& ch) {
  std::string_view line = ch.read_line(61);
  std::int32_t v = 0;
  if (!parse_int_field(column(line, 49, 12), v)) ch.fail(64);
  return v;
}

void read_int_fields(InputChannel& ch, std::int32_t* out, std::size_t n) {
  std::size_t k = 0;
  do {
    std::string_view line = ch.read_line(72);
    for (std::size_t f = 0; f < 6 && k < n; ++f, ++k) {
      if (!parse_int_field(column(line, f * 12, 12), out[k])) ch.fail(64);
    }
  } while (k < n);
}

void read_real_fields(InputChannel& ch, std::size_t n, double* x, double* y, double* z) {
  double* t[3] = {x, y, z};
  std::size_t k = 0;
  do {
    std::string_view line = ch.read_line(80);
    for (std::size_t f = 0; f < 5 && k < n; ++f, ++k) {
      double v = 0;
      if (!parse_real_field(column(line, f * 16, 16), 8, 1, v)) ch.fail(64);
      t[k % 3][k / 3] = v;
    }
  } while (k < n);
}

}  // namespace vx
