// Number scanning (see numparse.hpp).
#include "util/numparse.hpp"

#include <bit>
#include <charconv>
#include <limits>
#include <string>

namespace vx {

namespace {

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

bool is_sign(char c) { return c == '+' || c == '-'; }

// The rest of a token from a sign inside it ("1+2", "1.5+3", "2+.0D+00"),
// which forms no number: 59 when it breaks the rules of a number's
// characters (one no number may hold, two signs in a row, a sign at the
// end, a second point or exponent letter, a point in the exponent), else 64.
ErrorNumber after_inner_sign(const char* p, const char* e, bool point, bool exponent) {
  for (; p < e; ++p) {
    const char c = *p;
    if (is_sign(c)) {
      if (p + 1 == e || is_sign(p[1])) return kSyntaxError;
    } else if (c == '.') {
      if (point || exponent) return kSyntaxError;
      point = true;
    } else if (is_e_d_or_q(c)) {
      if (exponent) return kSyntaxError;
      exponent = true;
    } else if (static_cast<unsigned>(c - '0') > 9) {
      return kSyntaxError;
    }
  }
  return kBadNumber;
}

// Scans a number token into `d`, with `mantissa` set to its digits and
// point. 0, 59 or 64.
ErrorNumber scan_token(std::string_view tok, Decimal& d, std::string_view& mantissa) {
  const char* p = tok.data();
  const char* e = p + tok.size();
  if (p < e && is_sign(*p)) {
    d.neg = *p == '-';
    ++p;
    if (p == e || is_sign(*p)) return kSyntaxError;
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
      if (point) return kSyntaxError;
      point = true;
    } else {
      break;
    }
  }
  mantissa = std::string_view(mb, static_cast<std::size_t>(p - mb));
  std::int64_t ex = 0;
  bool exponent_ok = true;
  if (p < e) {
    if (is_sign(*p)) return after_inner_sign(p, e, point, false);
    if (!is_e_d_or_q(*p)) return kSyntaxError;
    ++p;
    bool eneg = false;
    if (p < e && is_sign(*p)) {
      eneg = *p == '-';
      ++p;
      if (p == e || is_sign(*p)) return kSyntaxError;
    }
    exponent_ok = false;
    for (; p < e; ++p) {
      unsigned v = static_cast<unsigned char>(*p) - unsigned('0');
      if (v > 9) return is_sign(*p) ? after_inner_sign(p, e, point, true) : kSyntaxError;
      ex = add_exponent_digit(ex, v);
      exponent_ok = true;
    }
    if (eneg) ex = -ex;
  }
  if (!d.any_digit || !exponent_ok) return kBadNumber;
  d.exp10 = ex - frac;
  return kNoError;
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
  if (d.kept == d.nsig && exact_double(d.neg, d.mant, d.exp10, out)) return true;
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
  std::uint64_t ip = k <= d.kept ? d.mant / kPow10[d.kept - k] : d.mant * kPow10[k - d.kept];
  if (ip > (d.neg ? 2147483648ull : 2147483647ull)) return false;
  out = d.neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(ip))
              : static_cast<std::int32_t>(ip);
  return true;
}

namespace {

// The value of the L digits at f (L at most 16), with at most two loads of
// eight bytes, all within [f, e). False when they are not all digits or the
// loads would leave [f, e).
bool fraction_digits(const char* f, std::size_t L, const char* e, std::uint64_t& v) {
  if (L > 16 || e - f < 8) return false;
  std::uint64_t a;
  __builtin_memcpy(&a, f, 8);
  a -= 0x3030303030303030ull;
  if (L <= 8) {
    // Only the first L bytes are digits: move them to the top.
    std::uint64_t top = L == 0 ? 0 : a << (8 * (8 - L));
    if (L && bytes_above_nine(top) != 0) return false;
    v = L == 0 ? 0 : eight_digits(top);
    return true;
  }
  std::uint64_t b;
  __builtin_memcpy(&b, f + L - 8, 8);
  b -= 0x3030303030303030ull;
  // b ends with the last L - 8 digits; the bytes before them were in a.
  std::uint64_t tail = b & ~((std::uint64_t(1) << (8 * (16 - L))) - 1);
  if ((bytes_above_nine(a) | bytes_above_nine(b)) != 0) return false;
  v = eight_digits(a) * kPow10[L - 8] + eight_digits(tail);
  return true;
}

// The form real logs write, "-4.824887337107D-01": a mantissa with a point
// and an exponent of a letter, a sign and two digits at the end. False for
// anything else.
bool tail_exponent_token(std::string_view tok, double& out) {
  if (tok.size() < 6) return false;
  const char* p = tok.data();
  const char* e = p + tok.size();
  unsigned e1 = static_cast<unsigned char>(e[-2]) - unsigned('0');
  unsigned e2 = static_cast<unsigned char>(e[-1]) - unsigned('0');
  bool eneg = e[-3] == '-';
  if (!is_e_d_or_q(e[-4]) || (!eneg && e[-3] != '+') || e1 > 9 || e2 > 9) return false;
  const char* me = e - 4;  // end of the mantissa
  const bool neg = take_sign(p);
  std::uint64_t m = 0;
  const char* d0 = p;
  p = digits_one_by_one(p, me, m);
  if (p == me || *p != '.') return false;
  std::size_t nint = static_cast<std::size_t>(p - d0);
  const char* f = p + 1;
  std::size_t L = static_cast<std::size_t>(me - f);
  std::uint64_t fv;
  if (nint + L == 0 || nint + L > 19 || !fraction_digits(f, L, e, fv)) return false;
  m = m * kPow10[L] + fv;
  std::int64_t ex = e1 * 10 + e2;
  return exact_double(neg, m, (eneg ? -ex : ex) - static_cast<std::int64_t>(L), out);
}

// Everything the fast path leaves: the other forms, the words, the errors.
[[gnu::noinline]] ErrorNumber full_real_token(std::string_view tok, double& out) {
  std::string_view body = tok;
  bool has_sign = !body.empty() && is_sign(body[0]);
  if (has_sign) body.remove_prefix(1);
  if (!body.empty() && ((body[0] | 0x20) == 'i' || (body[0] | 0x20) == 'n')) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (iequals(body, "inf") || iequals(body, "infinity")) {
      out = tok[0] == '-' ? -inf : inf;
      return kNoError;
    }
    if (!has_sign && iequals(body, "nan")) {
      out = std::numeric_limits<double>::quiet_NaN();
      return kNoError;
    }
    return kSyntaxError;
  }
  Decimal d;
  std::string_view mantissa;
  if (ErrorNumber st = scan_token(tok, d, mantissa)) return st;
  return decimal_to_double(d, mantissa, out) ? kNoError : kBadNumber;
}

}  // namespace

namespace {
// Every form but the one of the logs' coordinate lines, out of line so that
// the common case sets up no registers for them.
[[gnu::noinline]] ErrorNumber other_real_token(std::string_view tok, double& out) {
  return scan_fast_real<kTokenForm>(tok.data(), tok.data() + tok.size(), 0, out)
             ? kNoError
             : full_real_token(tok, out);
}
}  // namespace

ErrorNumber parse_real_token(std::string_view tok, double& out) {
  return tail_exponent_token(tok, out) ? kNoError : other_real_token(tok, out);
}

ErrorNumber parse_int_token(std::string_view tok, std::int32_t& out) {
  // Plain integers of up to nine digits, the common case, directly.
  if (!tok.empty() && tok.size() <= 10) {
    const char* p = tok.data();
    const char* e = p + tok.size();
    const bool neg = take_sign(p);
    std::uint32_t v = 0;
    const char* d0 = p;
    p = digits_one_by_one(p, e, v);
    if (p == e && p > d0 && p - d0 <= 9) {
      out = neg ? -static_cast<std::int32_t>(v) : static_cast<std::int32_t>(v);
      return kNoError;
    }
  }
  Decimal d;
  std::string_view mantissa;
  if (ErrorNumber st = scan_token(tok, d, mantissa)) return st;
  return decimal_to_int32(d, out) ? kNoError : kBadNumber;
}

}  // namespace vx
