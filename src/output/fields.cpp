// Number fields. The fixed-point field rounds on the exact binary value with
// integer arithmetic on the mantissa, so it needs no decimal conversion and
// no fallback: every double gets the digits an exact conversion would give.
#include "output/fields.hpp"

#include <bit>
#include <cstring>

namespace vx {

namespace {

constexpr char kDigitPairs[201] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

void put_pair(char* p, unsigned v) { std::memcpy(p, kDigitPairs + 2 * v, 2); }

// The decimal digits of v written so that they end just before `end`;
// returns the first digit's position.
char* put_digits_before(char* end, std::uint32_t v) {
  while (v >= 100) {
    end -= 2;
    put_pair(end, v % 100);
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    put_pair(end, v);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

char* put_word(char* p, const char* text, std::size_t n, int width) {
  std::size_t w = static_cast<std::size_t>(width);
  std::memset(p, ' ', w - n);
  std::memcpy(p + (w - n), text, n);
  return p + w;
}

char* put_stars(char* p, int width) {
  std::memset(p, '*', static_cast<std::size_t>(width));
  return p + width;
}

constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,      10000,      100000,
                                    1000000, 10000000, 100000000, 1000000000, 10000000000,
                                    100000000000, 1000000000000};

// |value| * 10^6 rounded to the nearest integer, ties to even, for
// |value| < 2^17 (every larger value is too wide for the field anyway).
std::uint64_t scaled_magnitude(std::uint64_t bits) {
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
  if (biased != 0) mantissa |= std::uint64_t(1) << 52;
  // |value| = mantissa * 2^(max(biased, 1) - 1075), so
  // |value| * 10^6 = mantissa * 15625 * 2^-shift exactly, with shift >= 30.
  const int shift = 1069 - (biased != 0 ? biased : 1);
  // mantissa * 15625 < 2^67: from here on the value is below one half.
  if (shift >= 68) return 0;
  const unsigned __int128 n = static_cast<unsigned __int128>(mantissa) * 15625u;
  const auto q = static_cast<std::uint64_t>(n >> shift);
  const unsigned __int128 rest = n - (static_cast<unsigned __int128>(q) << shift);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  return q + (rest > half || (rest == half && (q & 1)));
}

}  // namespace

char* put_int(char* p, std::int32_t value, int width) {
  const bool negative = value < 0;
  const std::uint32_t magnitude =
      negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // Largest magnitude that fits: w digits, or w - 1 behind a minus sign.
  if (magnitude >= kPow10[negative ? width - 1 : width]) return put_stars(p, width);
  char* end = p + width;
  std::memset(p, ' ', static_cast<std::size_t>(width));
  char* first = put_digits_before(end, magnitude);
  if (negative) first[-1] = '-';
  return end;
}

char* put_fixed12_6(char* p, double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0 && (bits << 1) != 0;
  if (((bits >> 52) & 0x7ff) == 0x7ff) {
    if ((bits << 12) != 0) return put_word(p, "NaN", 3, 12);
    return negative ? put_word(p, "-Infinity", 9, 12) : put_word(p, "Infinity", 8, 12);
  }
  // 2^17 and above never fit, whatever the sign.
  if (((bits >> 52) & 0x7ff) >= 1023 + 17) return put_stars(p, 12);
  const std::uint64_t scaled = scaled_magnitude(bits);
  // 99999.999999 fills the twelve columns; behind a minus sign 9999.999999.
  if (scaled >= (negative ? kPow10[10] : kPow10[11])) return put_stars(p, 12);
  const auto whole = static_cast<std::uint32_t>(scaled / 1000000);
  const auto fraction = static_cast<std::uint32_t>(scaled % 1000000);
  std::memset(p, ' ', 12);
  put_pair(p + 6, fraction / 10000);
  put_pair(p + 8, fraction / 100 % 100);
  put_pair(p + 10, fraction % 100);
  p[5] = '.';
  char* first = put_digits_before(p + 5, whole);
  if (negative) first[-1] = '-';
  return p + 12;
}

}  // namespace vx
