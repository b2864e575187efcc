// Number fields. The fixed-point field rounds on the exact binary value with
// integer arithmetic on the mantissa, so it needs no decimal conversion and
// no fallback: every double gets the digits an exact conversion would give.
#include "output/fields.hpp"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,      10000,      100000,
                                    1000000, 10000000, 100000000, 1000000000, 10000000000,
                                    100000000000, 1000000000000};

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

void fixed8_scalar(const double* v, char* out) {
  for (std::size_t i = 0; i < 8; ++i) put_fixed12_6(out + kFixedSlot * i, v[i]);
}

#if defined(__x86_64__)

#define VX_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512cd,avx512vbmi")))

// GCC 12 warns about the undefined vectors inside its own AVX-512 headers.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The eight decimal digits of each 64-bit lane n < 10^8 as byte values 0-9,
// the most significant in the highest byte: the lane split into halves of
// four digits, those into quarters of two, those into bytes, each step a
// multiplication by a reciprocal.
VX_AVX512 __m512i digits8(__m512i n) {
  const __m512i upper =
      _mm512_srli_epi64(_mm512_mul_epu32(n, _mm512_set1_epi64(3518437209)), 45);  // n / 10^4
  const __m512i lower = _mm512_sub_epi64(n, _mm512_mul_epu32(upper, _mm512_set1_epi64(10000)));
  const __m512i halves = _mm512_or_si512(lower, _mm512_slli_epi64(upper, 32));
  const __m512i h100 =
      _mm512_srli_epi32(_mm512_mullo_epi32(halves, _mm512_set1_epi32(5243)), 19);  // x / 100
  const __m512i quarters = _mm512_or_si512(
      _mm512_sub_epi32(halves, _mm512_mullo_epi32(h100, _mm512_set1_epi32(100))),
      _mm512_slli_epi32(h100, 16));
  const __m512i q10 =
      _mm512_srli_epi16(_mm512_mullo_epi16(quarters, _mm512_set1_epi16(103)), 10);  // x / 10
  return _mm512_or_si512(_mm512_sub_epi16(quarters, _mm512_mullo_epi16(q10, _mm512_set1_epi16(10))),
                         _mm512_slli_epi16(q10, 8));
}

// Byte selectors that lay out four fields of 16 bytes from the columns of
// lanes `first` to first + 3: the whole part (lane bytes 4 down to 0, then
// the point in byte 5) from the first source, the six decimals (lane bytes 5
// down to 0) from the second.
constexpr std::array<std::uint8_t, 64> field_selectors(unsigned first) {
  std::array<std::uint8_t, 64> s{};
  for (unsigned j = 0; j < 64; ++j) {
    const unsigned lane = first + j / 16, c = j % 16;
    s[j] = static_cast<std::uint8_t>(c < 5 ? 8 * lane + 4 - c
                                     : c == 5 ? 8 * lane + 5
                                     : c < 12 ? 64 + 8 * lane + 11 - c
                                              : 0);
  }
  return s;
}
constexpr auto kSelectLow = field_selectors(0);
constexpr auto kSelectHigh = field_selectors(4);

// put_fixed12_6 for eight values at once. |x| * 10^6 is rounded on the exact
// product: y = fl(|x| * 10^6) and its error e (exact by the fused
// multiply-add) give |x| * 10^6 = y + e with |e| at most half an ulp of y, and
// below 2^37 a half-integer y is the only place where e decides the rounding.
// Values the field cannot show in digits (NaN, infinities, too wide) are left
// to put_fixed12_6, with the rest of their group.
VX_AVX512 void fixed8_avx512(const double* v, char* out) {
  const __m512d x = _mm512_loadu_pd(v);
  const __m512d a = _mm512_abs_pd(x);
  const __m512d zero = _mm512_setzero_pd();
  const __m512d mega = _mm512_set1_pd(1e6);
  __mmask8 digits = _mm512_cmp_pd_mask(a, _mm512_set1_pd(131072.0), _CMP_LT_OQ);
  const __m512d y = _mm512_mul_pd(a, mega);
  const __m512d e = _mm512_fmsub_pd(a, mega, y);
  __m512d r = _mm512_roundscale_pd(y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m512d d = _mm512_sub_pd(y, r);
  const __mmask8 up = _mm512_cmp_pd_mask(d, _mm512_set1_pd(0.5), _CMP_EQ_OQ) &
                      _mm512_cmp_pd_mask(e, zero, _CMP_GT_OQ);
  const __mmask8 down = _mm512_cmp_pd_mask(d, _mm512_set1_pd(-0.5), _CMP_EQ_OQ) &
                        _mm512_cmp_pd_mask(e, zero, _CMP_LT_OQ);
  r = _mm512_mask_add_pd(r, up, r, _mm512_set1_pd(1.0));
  r = _mm512_mask_sub_pd(r, down, r, _mm512_set1_pd(1.0));
  // A minus sign on every negative value but a negative zero.
  const __mmask8 neg = _mm512_movepi64_mask(_mm512_castpd_si512(x)) &
                       _mm512_cmp_pd_mask(a, zero, _CMP_NEQ_UQ);
  // 99999.999999 fills the twelve columns; behind a minus sign 9999.999999.
  const __m512d limit = _mm512_mask_blend_pd(neg, _mm512_set1_pd(1e11), _mm512_set1_pd(1e10));
  digits &= _mm512_cmp_pd_mask(r, limit, _CMP_LT_OQ);
  if (digits != 0xff) {
    fixed8_scalar(v, out);
    return;
  }
  // Whole part and decimals of r / 10^6, exactly: the fraction of r / 10^6
  // is a multiple of 10^-6, so adding 10^-7 before truncating keeps the
  // rounding errors of the product from crossing an integer.
  const __m512d whole = _mm512_roundscale_pd(
      _mm512_fmadd_pd(r, _mm512_set1_pd(1e-6), _mm512_set1_pd(1e-7)),
      _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m512d part = _mm512_fnmadd_pd(whole, mega, r);
  const __m512i w = digits8(_mm512_cvttpd_epu64(whole));
  const __m512i f = digits8(_mm512_cvttpd_epu64(part));
  // The whole part shows its digits from the first nonzero one, at least the
  // units, blanks before them and the sign in the last blank.
  const __m512i lead = _mm512_srli_epi64(_mm512_lzcnt_epi64(w), 3);
  const __m512i shown =
      _mm512_max_epu64(_mm512_sub_epi64(_mm512_set1_epi64(8), lead), _mm512_set1_epi64(1));
  const __m512i shift = _mm512_slli_epi64(shown, 3);
  const __m512i keep =
      _mm512_sub_epi64(_mm512_sllv_epi64(_mm512_set1_epi64(1), shift), _mm512_set1_epi64(1));
  __m512i head = _mm512_ternarylogic_epi64(
      keep, _mm512_or_si512(w, _mm512_set1_epi64(0x3030303030)), _mm512_set1_epi64(0x2020202020),
      0xCA);  // keep ? digit : blank
  head = _mm512_mask_add_epi64(head, neg, head,
                               _mm512_sllv_epi64(_mm512_set1_epi64('-' - ' '), shift));
  head = _mm512_or_si512(head, _mm512_set1_epi64(std::int64_t('.') << 40));
  const __m512i tail = _mm512_or_si512(f, _mm512_set1_epi64(0x303030303030));
  const __m512i low = _mm512_permutex2var_epi8(
      head, _mm512_loadu_si512(kSelectLow.data()), tail);
  const __m512i high = _mm512_permutex2var_epi8(
      head, _mm512_loadu_si512(kSelectHigh.data()), tail);
  _mm512_storeu_si512(out, low);
  _mm512_storeu_si512(out + 64, high);
}

#pragma GCC diagnostic pop

std::vector<detail::NamedFixed8> runnable_forms() {
  __builtin_cpu_init();
  std::vector<detail::NamedFixed8> v;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512cd") &&
      __builtin_cpu_supports("avx512vbmi"))
    v.push_back({"avx512", fixed8_avx512});
  v.push_back({"scalar", fixed8_scalar});
  return v;
}

#else

std::vector<detail::NamedFixed8> runnable_forms() { return {{"scalar", fixed8_scalar}}; }

#endif

const detail::Fixed8 fixed8 = runnable_forms().front().form;

}  // namespace

void put_fixed12_6_x8(const double* v, char* out) { fixed8(v, out); }

namespace detail {
std::vector<NamedFixed8> fixed8_forms() { return runnable_forms(); }
}  // namespace detail

}  // namespace vx
