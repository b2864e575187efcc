// Exact decimal-to-binary conversion (see numparse.hpp).
#include "util/numparse.hpp"

#include <charconv>
#include <limits>
#include <string>

namespace vx {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t kPow10u[] = {1ull,
                                     10ull,
                                     100ull,
                                     1000ull,
                                     10000ull,
                                     100000ull,
                                     1000000ull,
                                     10000000ull,
                                     100000000ull,
                                     1000000000ull,
                                     10000000000ull,
                                     100000000000ull,
                                     1000000000000ull,
                                     10000000000000ull,
                                     100000000000000ull,
                                     1000000000000000ull,
                                     10000000000000000ull,
                                     100000000000000000ull,
                                     1000000000000000000ull,
                                     10000000000000000000ull};

bool slow_to_double(const Decimal& d, std::string_view mantissa_text, double& out) {
  std::string text;
  text.reserve(mantissa_text.size() + 24);
  for (char c : mantissa_text)
    if (c >= '0' && c <= '9') text += c;
  text += 'e';
  text += std::to_string(d.exp10);
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // The order of magnitude tells overflow from underflow.
    if (d.nsig + d.exp10 > 0) return false;
    v = 0.0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  out = d.neg ? -v : v;
  return true;
}

bool is_exponent_letter(char c) {
  switch (c) {
    case 'E': case 'e': case 'D': case 'd': case 'Q': case 'q':
      return true;
    default:
      return false;
  }
}

bool is_sign(char c) { return c == '+' || c == '-'; }

// Scans a number token into `d`, with `mantissa` set to its digits and
// point. 0, 59 or 64.
int scan_token(std::string_view tok, Decimal& d, std::string_view& mantissa) {
  const char* p = tok.data();
  const char* e = p + tok.size();
  if (p < e && is_sign(*p)) {
    d.neg = *p == '-';
    ++p;
    if (p == e || is_sign(*p)) return 59;
  }
  const char* mb = p;
  bool point = false;
  std::int64_t frac = 0;
  for (; p < e; ++p) {
    unsigned v = static_cast<unsigned char>(*p) - unsigned('0');
    if (v <= 9) {
      add_digit(d, v);
      frac += point;
    } else if (*p == '.') {
      if (point) return 59;
      point = true;
    } else {
      break;
    }
  }
  mantissa = std::string_view(mb, static_cast<std::size_t>(p - mb));
  std::int64_t ex = 0;
  bool exponent_ok = true;
  if (p < e) {
    if (!is_exponent_letter(*p)) return 59;
    ++p;
    bool eneg = false;
    if (p < e && is_sign(*p)) {
      eneg = *p == '-';
      ++p;
      if (p == e || is_sign(*p)) return 59;
    }
    exponent_ok = false;
    for (; p < e; ++p) {
      unsigned v = static_cast<unsigned char>(*p) - unsigned('0');
      if (v > 9) return 59;
      ex = add_exponent_digit(ex, v);
      exponent_ok = true;
    }
    if (eneg) ex = -ex;
  }
  if (!d.any_digit || !exponent_ok) return 64;
  d.exp10 = ex - frac;
  return 0;
}

bool iequals(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((s[i] | 0x20) != lower[i]) return false;
  return true;
}

}  // namespace

bool decimal_to_double(const Decimal& d, std::string_view mantissa_text, double& out) {
  if (d.nsig == 0) {
    out = d.neg ? -0.0 : 0.0;
    return true;
  }
  if (d.kept == d.nsig && d.mant <= (std::uint64_t(1) << 53) && d.exp10 >= -22 &&
      d.exp10 <= 22) {
    double m = static_cast<double>(d.mant);
    double v = d.exp10 < 0 ? m / kPow10[-d.exp10] : m * kPow10[d.exp10];
    out = d.neg ? -v : v;
    return true;
  }
  return slow_to_double(d, mantissa_text, out);
}

bool decimal_to_int32(const Decimal& d, std::int32_t& out) {
  // Digits before the point of the value as written.
  std::int64_t k = d.nsig + d.exp10;
  if (d.nsig == 0 || k <= 0) {
    out = 0;
    return true;
  }
  if (k > 10) return false;
  std::uint64_t ip = k <= d.kept ? d.mant / kPow10u[d.kept - k] : d.mant * kPow10u[k - d.kept];
  if (ip > (d.neg ? 2147483648ull : 2147483647ull)) return false;
  out = d.neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(ip))
              : static_cast<std::int32_t>(ip);
  return true;
}

int parse_real_token(std::string_view tok, double& out) {
  std::string_view body = tok;
  bool has_sign = !body.empty() && is_sign(body[0]);
  if (has_sign) body.remove_prefix(1);
  if (!body.empty() && ((body[0] | 0x20) == 'i' || (body[0] | 0x20) == 'n')) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (iequals(body, "inf") || iequals(body, "infinity")) {
      out = tok[0] == '-' ? -inf : inf;
      return 0;
    }
    if (!has_sign && iequals(body, "nan")) {
      out = std::numeric_limits<double>::quiet_NaN();
      return 0;
    }
    return 59;
  }
  Decimal d;
  std::string_view mantissa;
  if (int st = scan_token(tok, d, mantissa)) return st;
  return decimal_to_double(d, mantissa, out) ? 0 : 64;
}

int parse_int_token(std::string_view tok, std::int32_t& out) {
  Decimal d;
  std::string_view mantissa;
  if (int st = scan_token(tok, d, mantissa)) return st;
  return decimal_to_int32(d, out) ? 0 : 64;
}

}  // namespace vx
