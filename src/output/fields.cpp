// Number fields. The fixed-point field rounds on the exact binary value with
// integer arithmetic on the mantissa, so it needs no decimal conversion and
// no fallback: every double gets the digits an exact conversion would give.
#include "output/fields.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "output/fields_kernels.hpp"
#include "util/numparse.hpp"

namespace vx {

namespace {

// The fixed-point field assembles its columns in machine words.
static_assert(std::endian::native == std::endian::little);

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

constexpr std::uint64_t kHalf = std::uint64_t(1) << 63;

// |value| * 10^6 rounded to the nearest integer, ties to even, for
// |value| < 2^17 (every larger value is too wide for the field anyway).
// |value| = mantissa * 2^(max(biased, 1) - 1075), so
// |value| * 10^6 = mantissa * 15625 * 2^-shift exactly, with shift >= 30.
std::uint64_t scaled_magnitude(std::uint64_t bits) {
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
  if (biased != 0) mantissa |= std::uint64_t(1) << 52;
  const int shift = 1069 - (biased != 0 ? biased : 1);
  if (shift <= 64) [[likely]] {
    // 15625 << (64 - shift) < 2^48 puts the binary point of the product at
    // bit 64: the high word is the integer part, the low word the fraction.
    const unsigned __int128 n =
        static_cast<unsigned __int128>(mantissa) * (std::uint64_t(15625) << (64 - shift));
    const auto q = static_cast<std::uint64_t>(n >> 64);
    const auto rest = static_cast<std::uint64_t>(n);
    return q + ((rest > kHalf) | ((rest == kHalf) & q & 1));
  }
  // Below 2^-18: at most a few millionths. mantissa * 15625 < 2^67, so a
  // shift of 68 or more leaves less than one half.
  if (shift >= 68) return 0;
  const unsigned __int128 n = static_cast<unsigned __int128>(mantissa) * 15625u;
  const auto q = static_cast<std::uint64_t>(n >> shift);
  const unsigned __int128 rest = n - (static_cast<unsigned __int128>(q) << shift);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  return q + ((rest > half) | ((rest == half) & (q & 1)));
}

// The six decimal digits of n < 10^6 as characters, the first in the lowest
// byte. n * 429497 holds n / 10^4 in its upper half and the rest as a binary
// fraction accurate enough for two more pairs: each pair is the upper half
// after multiplying the fraction by 100 (checked for every n).
std::uint64_t chars6(std::uint32_t n) {
  std::uint64_t t = std::uint64_t(n) * 429497u;
  std::uint64_t text = 0;
  for (int i = 0; i < 3; ++i) {
    std::uint16_t pair;
    std::memcpy(&pair, kDigitPairs + 2 * (t >> 32), 2);
    text |= std::uint64_t(pair) << (16 * i);
    t = (t & 0xffffffffu) * 100;
  }
  return text;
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
  // Computed without a branch: coordinates change sign at random.
  const std::uint64_t negative = (bits >> 63) & std::uint64_t((bits << 1) != 0);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0x7ff) {
    if ((bits << 12) != 0) return put_word(p, "NaN", 3, 12);
    return negative ? put_word(p, "-Infinity", 9, 12) : put_word(p, "Infinity", 8, 12);
  }
  // 2^17 and above never fit, whatever the sign.
  if (biased >= 1023 + 17) return put_stars(p, 12);
  const std::uint64_t scaled = scaled_magnitude(bits);
  // 99999.999999 fills the twelve columns; behind a minus sign 9999.999999.
  if (scaled >= kPow10[11] - negative * (kPow10[11] - kPow10[10])) return put_stars(p, 12);
  // Columns 1-5: the last five of six digits of the whole part, its
  // leading zeros but the last turned into blanks, the sign in the last of
  // those blanks.
  const std::uint64_t whole = chars6(static_cast<std::uint32_t>(scaled / 1000000)) >> 8;
  const int blanks = std::countr_zero((whole ^ 0x3030303030u) | (std::uint64_t(1) << 32)) / 8;
  const std::uint64_t blank_mask = (std::uint64_t(1) << (8 * blanks)) - 1;
  std::uint64_t head = (whole & ~blank_mask) | (0x2020202020u & blank_mask);
  head += negative * (std::uint64_t('-' - ' ') << ((8 * blanks - 8) & 63));
  // Columns 6-12: the point and the six decimals.
  const std::uint64_t decimals = chars6(static_cast<std::uint32_t>(scaled % 1000000));
  head |= std::uint64_t('.') << 40 | (decimals & 0xffff) << 48;
  const auto tail = static_cast<std::uint32_t>(decimals >> 16);
  std::memcpy(p, &head, 8);
  std::memcpy(p + 8, &tail, 4);
  return p + 12;
}

namespace {

void fixed8_portable(const double* v, char* out) {
  for (std::size_t i = 0; i < 8; ++i) put_fixed12_6(out + kFixedSlot * i, v[i]);
}

// The ways of forming eight fields, fastest first.
constexpr isa::Variant<kernels::fields::Kernel> kForms[] = {
    {"avx512", isa::kAvx512F | isa::kAvx512BW | isa::kAvx512DQ | isa::kAvx512CD | isa::kAvx512VBMI,
     VX_VECTOR_KERNEL(kernels::fields::fixed8_avx512)},
    {"portable", 0, fixed8_portable},
};

}  // namespace

void put_fixed12_6_x8(const double* v, char* out) { isa::chosen<kForms>()(v, out); }

std::span<const isa::Variant<kernels::fields::Kernel>> kernels::fields::variants() {
  return kForms;
}

}  // namespace vx
