// Field read: numbers from fixed columns, blanks ignored, converted exactly.
#include "util/fieldread.hpp"

#include "util/numparse.hpp"

namespace vx {

namespace {

bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// The w columns from `at` (0-based); columns past the line's end are blank,
// and a missing field is an empty view.
std::string_view column(std::string_view line, std::size_t at, std::size_t w) {
  if (at >= line.size()) return {};
  return line.substr(at, w);
}

}  // namespace

bool parse_int_field(std::string_view field, std::int32_t& out) {
  bool neg = false;
  bool sign = false;
  bool digit = false;
  std::uint64_t v = 0;
  for (char c : field) {
    unsigned d = static_cast<unsigned char>(c) - unsigned('0');
    if (d <= 9) {
      v = v * 10 + d;
      if (v > 2147483648ull) return false;
      digit = true;
    } else if (c == ' ') {
      continue;
    } else if ((c == '+' || c == '-') && !sign && !digit) {
      sign = true;
      neg = c == '-';
    } else {
      return false;
    }
  }
  if (sign && !digit) return false;
  if (v > (neg ? 2147483648ull : 2147483647ull)) return false;
  out = neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
  return true;
}

// Implied decimals and the scale factor are applied to the decimal exponent,
// so that the value is rounded only once: a field "12345678" with 8 implied
// decimals is the decimal 0.12345678 itself, not 12345678 divided by 1e8 after
// conversion.
bool parse_real_field(std::string_view field, int d, int k, double& out) {
  const char* p = field.data();
  const char* e = p + field.size();
  while (p < e && *p == ' ') ++p;
  if (p == e) {
    out = 0;
    return true;
  }
  Decimal dec;
  if (*p == '+' || *p == '-') {
    dec.neg = *p == '-';
    ++p;
  }
  const char* mb = p;
  bool point = false;
  std::int64_t frac = 0;
  for (; p < e; ++p) {
    char c = *p;
    unsigned v = static_cast<unsigned char>(c) - unsigned('0');
    if (v <= 9) {
      add_digit(dec, v);
      frac += point;
    } else if (c == '.' && !point) {
      point = true;
    } else if (c != ' ') {
      break;
    }
  }
  const char* me = p;
  if (!dec.any_digit) return false;
  bool has_exponent = false;
  std::int64_t ex = 0;
  if (p < e) {
    // An exponent: a letter and an optionally signed integer, or a sign and
    // an integer.
    if (is_exponent_letter(*p)) {
      ++p;
      while (p < e && *p == ' ') ++p;
    }
    bool eneg = false;
    if (p < e && (*p == '+' || *p == '-')) {
      eneg = *p == '-';
      ++p;
    }
    for (; p < e; ++p) {
      unsigned v = static_cast<unsigned char>(*p) - unsigned('0');
      if (v <= 9) {
        ex = add_exponent_digit(ex, v);
        has_exponent = true;
      } else if (*p != ' ') {
        return false;
      }
    }
    if (!has_exponent) return false;
    if (eneg) ex = -ex;
  }
  dec.exp10 = (has_exponent ? ex : -static_cast<std::int64_t>(k)) - (point ? frac : d);
  return decimal_to_double(dec, std::string_view(mb, static_cast<std::size_t>(me - mb)), out);
}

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
  double* table[3] = {x, y, z};
  std::size_t k = 0;     // values taken
  std::size_t axis = 0;  // k % 3
  std::size_t row = 0;   // k / 3
  do {
    std::string_view line = ch.read_line(80);
    for (std::size_t f = 0; f < 5 && k < n; ++f, ++k) {
      double v = 0;
      if (!parse_real_field(column(line, f * 16, 16), 8, 1, v)) ch.fail(64);
      table[axis][row] = v;
      if (++axis == 3) {
        axis = 0;
        ++row;
      }
    }
  } while (k < n);
}

}  // namespace vx
