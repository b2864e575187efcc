// The atom-line read's AVX2 kernel: the layout checked in three vectors,
// the digits turned into integers and the values scaled in vectors. It
// carries its own target (see platform/isa.hpp).
#include <immintrin.h>

#include <cstdint>

#include "util/coordline_kernels.hpp"

namespace vx::kernels::coordline {

namespace {

// The layout in three vectors: columns 0-31, 32-63 and 48-79.
__attribute__((target("avx2"))) inline bool fits_avx2(const char* line) {
  const __m256i zero = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  unsigned digits = 0;
  for (std::size_t at : {0, 32, 48}) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + at));
    const __m256i t = _mm256_sub_epi8(v, zero);
    const __m256i d = _mm256_cmpeq_epi8(_mm256_min_epu8(t, nine), t);
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirst.data() + at));
    const __m256i second =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kSecond.data() + at));
    const __m256i digit = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kDigit.data() + at));
    const __m256i fits =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, first), _mm256_cmpeq_epi8(v, second)),
                        _mm256_and_si256(d, digit));
    if (_mm256_movemask_epi8(fits) != -1) return false;
    if (at == 0) digits = static_cast<unsigned>(_mm256_movemask_epi8(d));
  }
  return blanks_then_digits(digits);
}

// Each 128-bit lane holds a field's columns 2-17 (sign, digit, point, twelve
// digits, D); both 64-bit halves of it become the field's thirteen digits as
// one integer, by products of neighbours: pairs, fours, eights.
__attribute__((target("avx2"))) inline __m256i mantissas_avx2(__m256i v) {
  const __m256i digits = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  // Three zeros, the digit before the point, the twelve after it.
  const __m256i order = _mm256_setr_epi8(-1, -1, -1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -1,
                                         -1, -1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
  const __m256i sixteen = _mm256_shuffle_epi8(digits, order);
  const __m256i pairs = _mm256_maddubs_epi16(sixteen, _mm256_set1_epi16(0x010A));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  const __m256i packed = _mm256_packus_epi32(fours, fours);
  const __m256i eights = _mm256_madd_epi16(packed, _mm256_set1_epi32(0x00012710));
  return _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)),
                          _mm256_srli_epi64(eights, 32));
}

__attribute__((target("avx2"))) inline __m128i field_columns(const char* line, std::size_t k) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + kFields[k] + 2));
}

// The check in vectors, and the three values in one vector of four doubles:
// one division for all three, each lane rounded as a division of its own.
}  // namespace

__attribute__((target("avx2"))) bool parse_avx2(const char* line, double* xyz) {
  Scales s;
  if (!fits_avx2(line) || !field_scales(line, s)) return false;
  const __m256i m01 = mantissas_avx2(_mm256_inserti128_si256(
      _mm256_castsi128_si256(field_columns(line, 0)), field_columns(line, 1), 1));
  const __m256i m2 = mantissas_avx2(_mm256_broadcastsi128_si256(field_columns(line, 2)));
  const __m256i m = _mm256_blend_epi32(_mm256_permute4x64_epi64(m01, 0xE8), m2, 0x30);
  // Below 2^52, an integer converts exactly by filling in the mantissa of 2^52.
  const __m256d big = _mm256_set1_pd(4503599627370496.0);
  const __m256d v =
      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(m, _mm256_castpd_si256(big))), big);
  const __m256d up = _mm256_setr_pd(s.up[0], s.up[1], s.up[2], 1.0);
  const __m256d down = _mm256_setr_pd(s.down[0], s.down[1], s.down[2], 1.0);
  const __m256i sign = _mm256_setr_epi64x(std::int64_t(s.sign[0]), std::int64_t(s.sign[1]),
                                          std::int64_t(s.sign[2]), 0);
  const __m256d r = _mm256_div_pd(_mm256_mul_pd(v, up), down);
  _mm256_maskstore_pd(xyz, _mm256_setr_epi64x(-1, -1, -1, 0),
                      _mm256_or_pd(r, _mm256_castsi256_pd(sign)));
  return true;
}

}  // namespace vx::kernels::coordline
