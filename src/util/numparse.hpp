// Number scanning, shared by the field read and the token read: a number is
// scanned into its significant digits and a power of ten, and turned into a
// double once, at the end; the common forms take a fast path that gives the
// same bits.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "util/fatal.hpp"

namespace vx {

// The fast paths read eight characters at a time as one little-endian word.
static_assert(std::endian::native == std::endian::little);

// The powers of ten: 10^0 to 10^19 as integers, and 10^0 to 10^22, the ones
// that are exact doubles, as doubles.
inline constexpr std::uint64_t kPow10[] = {1ull,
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
inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Exponent letters: the field read takes E and D, the token read E, D and Q,
// each in either case.
inline bool is_e_or_d(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }
inline bool is_e_d_or_q(char c) { return is_e_or_d(c) || c == 'Q' || c == 'q'; }

// value = (neg ? -1 : 1) * M * 10^exp10, where M is the integer formed by the
// nsig significant digits (leading zeros not counted). `mant` holds the first
// `kept` (at most 19) of them, so it is M itself when kept == nsig.
struct Decimal {
  bool neg = false;
  bool any_digit = false;
  int kept = 0;
  std::uint64_t mant = 0;
  std::int64_t nsig = 0;
  std::int64_t exp10 = 0;
};

inline void add_digit(Decimal& d, unsigned v) {
  d.any_digit = true;
  if (d.nsig == 0 && v == 0) return;
  ++d.nsig;
  if (d.kept < 19) {
    d.mant = d.mant * 10 + v;
    ++d.kept;
  }
}

// Written exponents are clamped here; anything beyond is far outside the
// range of a double and still converts to an overflow or to zero.
inline constexpr std::int64_t kExponentClamp = 100000000;

inline std::int64_t add_exponent_digit(std::int64_t e, unsigned v) {
  return e < kExponentClamp ? e * 10 + v : e;
}

// --- Fast path for the common forms ------------------------------------------
// Digits eight at a time in a 64-bit word (SWAR), read little-endian; also
// used by the checkpoint field read (fieldread.cpp).

// The eight digits of x (the first in the lowest byte), '0' already taken off.
inline std::uint64_t eight_digits(std::uint64_t x) {
  x = (x * 10) + (x >> 8);
  return (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
          (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
         32;
}

// The high bit set in every byte of t = x - "00000000" above 9, that is every
// byte of x that is not a digit. A borrow or carry out of a byte that is no
// digit may mark the byte after it too, which is never looked at.
inline std::uint64_t bytes_above_nine(std::uint64_t t) {
  return ((t + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
}

// Takes the sign at p (p before the end), if there is one: true for '-'.
// No branch on a sign that is random.
inline bool take_sign(const char*& p) {
  const bool neg = *p == '-';
  p += neg | (*p == '+');
  return neg;
}

// A run of digits from p, taken one by one into `v` (v * 10 + digit), which
// is cheaper than eight at a time for the short runs of signs, integer parts
// and exponents. Returns the end of the run; never reads at or beyond e.
template <typename T>
inline const char* digits_one_by_one(const char* p, const char* e, T& v) {
  for (unsigned d; p < e && (d = static_cast<unsigned char>(*p) - unsigned('0')) <= 9; ++p)
    v = static_cast<T>(v * 10 + d);
  return p;
}

// A plain run of digits from p, taken up to eight at a time into `m`, which
// must not overflow: callers give up beyond 19 digits. Returns the end of the
// run; never reads at or beyond e.
inline const char* scan_digit_run(const char* p, const char* e, std::uint64_t& m) {
  while (e - p >= 8) {
    std::uint64_t x;
    __builtin_memcpy(&x, p, 8);  // little-endian: p[0] in the low byte
    std::uint64_t t = x - 0x3030303030303030ull;
    std::uint64_t bad = bytes_above_nine(t);
    if (bad == 0) {
      m = m * 100000000ull + eight_digits(t);
      p += 8;
      continue;
    }
    unsigned n = static_cast<unsigned>(__builtin_ctzll(bad)) >> 3;  // leading digits
    if (n > 0) {
      // Shifted to the top, the n digits read as an eight-digit number with
      // leading zeros.
      m = m * kPow10[n] + eight_digits(t << (8 * (8 - n)));
    }
    return p + n;
  }
  for (; p < e; ++p) {
    unsigned v = static_cast<unsigned char>(*p) - unsigned('0');
    if (v > 9) break;
    m = m * 10 + v;
  }
  return p;
}

// ±m * 10^exp10 when that is exact and correctly rounded (m < 2^53, power of
// ten within 10^+-22); false otherwise. Inline: the field read calls it for
// every coordinate of a checkpoint.
inline bool exact_double(bool neg, std::uint64_t m, std::int64_t exp10, double& out) {
  if (m > (std::uint64_t(1) << 53) || exp10 < -22 || exp10 > 22) return false;
  double v = static_cast<double>(static_cast<std::int64_t>(m));
  v = exp10 < 0 ? v / kExactPow10[-exp10] : v * kExactPow10[exp10];
  // The sign as a bit: coordinates come with either sign at random, and a
  // branch on it is mispredicted half the time.
  out = std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) | (std::uint64_t(neg) << 63));
  return true;
}

// The rules in which the field read's and the token read's common form of a
// real differ.
struct RealForm {
  // A point is needed: without one, a field's implied decimals apply.
  bool point_required;
  // An exponent begins with its letter; otherwise a sign alone begins one.
  bool letter_required;
  // Q and q are exponent letters too (is_e_d_or_q, not is_e_or_d).
  bool q_letter;
};
inline constexpr RealForm kFieldForm{true, false, false};
inline constexpr RealForm kTokenForm{false, true, true};

// The common form of a real in [p, e), "-4.82488734E-01": a sign, digits
// with (or, as the form allows, without) a point, and an exponent of a letter
// and an optionally signed integer of at most four digits (or, as the form
// allows, a sign and such an integer); at most 19 digits in all. Converted
// exactly, with `exp10` as the power of ten when there is no exponent. False
// for anything else, which the full scanners then take. Inline: the field
// read and the token read call it for every number off their own fast paths.
template <RealForm F>
inline bool scan_fast_real(const char* p, const char* e, std::int64_t exp10, double& out) {
  if (p == e) return false;
  const bool neg = take_sign(p);
  // The integer part is short in practice (one digit in the forms files
  // write).
  std::uint64_t m = 0;
  const char* d0 = p;
  p = digits_one_by_one(p, e, m);
  std::int64_t ndig = p - d0;
  std::int64_t frac = 0;
  if (p < e && *p == '.') {
    const char* f0 = ++p;
    p = scan_digit_run(p, e, m);
    frac = p - f0;
    ndig += frac;
  } else if (F.point_required) {
    return false;
  }
  if (ndig == 0 || ndig > 19) return false;
  if (p < e) {
    if (F.q_letter ? is_e_d_or_q(*p) : is_e_or_d(*p)) {
      ++p;
    } else if (F.letter_required) {
      return false;
    }
    bool eneg = p < e && *p == '-';
    p += p < e && (eneg | (*p == '+'));
    const char* x0 = p;
    unsigned x = 0;
    p = digits_one_by_one(p, e, x);
    if (p != e || p == x0 || p - x0 > 4) return false;
    exp10 = eneg ? -static_cast<std::int64_t>(x) : static_cast<std::int64_t>(x);
  }
  return exact_double(neg, m, exp10 - frac, out);
}

// The double nearest to the value. The common case (at most 19 significant
// digits forming an integer below 2^53, power of ten within 10^+-22) is one
// exact multiplication or division of two exact doubles, hence correctly
// rounded; everything else goes through std::from_chars on the digits found
// in `mantissa_text` (digits, points and blanks; only the digits are taken).
// False when the value overflows a double; an underflow gives a signed zero.
bool decimal_to_double(const Decimal& d, std::string_view mantissa_text, double& out);

// The value truncated toward zero, exactly. False outside 32 bits.
bool decimal_to_int32(const Decimal& d, std::int32_t& out);

// Conversions of one token of a token read. The result is kNoError or the
// error the token raises: kSyntaxError (59) for a character that no number
// may hold, two signs in a row, a second point or exponent letter, a trailing
// sign; kBadNumber (64) for a token that passes that test and still gives no
// number (no digits, an exponent letter without digits, a sign inside it as
// in "1+2", out of range).
// Exponent letters are E, D and Q in either case. A real target also takes
// Inf and Infinity (optionally signed) and NaN, in any case.
ErrorNumber parse_real_token(std::string_view tok, double& out);
ErrorNumber parse_int_token(std::string_view tok, std::int32_t& out);

}  // namespace vx
