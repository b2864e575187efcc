// Exact decimal-to-binary conversion shared by the field read and the token
// read: a number is scanned into its significant digits and a power of ten,
// and turned into a double once, at the end.
#pragma once

#include <cstdint>
#include <string_view>

namespace vx {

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

// The double nearest to the value. The common case (at most 19 significant
// digits forming an integer below 2^53, power of ten within 10^+-22) is one
// exact multiplication or division of two exact doubles, hence correctly
// rounded; everything else goes through std::from_chars on the digits found
// in `mantissa_text` (digits, points and blanks; only the digits are taken).
// False when the value overflows a double; an underflow gives a signed zero.
bool decimal_to_double(const Decimal& d, std::string_view mantissa_text, double& out);

// The value truncated toward zero, exactly. False outside 32 bits.
bool decimal_to_int32(const Decimal& d, std::int32_t& out);

// Conversions of one token of a token read. The result is 0 or the number of
// the error the token raises: 59 for a syntax error (a character that no
// number may hold, two signs in a row, a second point or exponent letter, a
// trailing sign), 64 for a token that passes that test and still gives no
// number (no digits, an exponent letter without digits, out of range).
// Exponent letters are E, D and Q in either case. A real target also takes
// Inf and Infinity (optionally signed) and NaN, in any case.
int parse_real_token(std::string_view tok, double& out);
int parse_int_token(std::string_view tok, std::int32_t& out);

}  // namespace vx
