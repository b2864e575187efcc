// The checkpoint field read's AVX-512 kernel: the five fields of a line
// checked and converted at once. It carries its own target (see
// platform/isa.hpp).
#include <immintrin.h>

#include <cstdint>

#include "util/fieldread_kernels.hpp"
#include "util/numparse.hpp"

#define VX_AVX512_BW_VL __attribute__((target("avx512f,avx512bw,avx512vl")))

namespace vx::kernels::fieldread {

namespace {

// The fields of a line in 16-byte lanes: fields 1-4 in one register, and
// fields 2-5 in another, of which only the last lane is used, so that no byte
// beyond the 80 columns is loaded. Per lane, the bits of the digit columns,
// of the columns with a fixed character, and of the two sign columns.
constexpr std::uint64_t kDigitCols = 0xCFF4CFF4CFF4CFF4ull;  // 2, 4-11, 14, 15
constexpr std::uint64_t kFixedCols = 0x300B300B300B300Bull;  // 0, 1, 3, 12, 13
constexpr std::uint64_t kSignCols = 0x2002200220022002ull;   // 1, 13
// The maskz forms throughout: g++ 12 warns about the undefined source the
// plain forms pass.
constexpr __mmask16 kAll16 = 0xFFFF;

// Per field: whether all 16 columns fit the layout (the mask bits), and the
// four numbers 16 * negative + lead digit, decimals 1-4, decimals 5-8 and
// 128 * negative exponent + exponent digits (the 32-bit lanes).
VX_AVX512_BW_VL inline __m512i lane_numbers(__m512i text, __mmask64& ok) {
  const __m512i fixed = _mm512_maskz_broadcast_i32x4(
      kAll16, _mm_setr_epi8(' ', ' ', 0, '.', 0, 0, 0, 0, 0, 0, 0, 0, 'E', '+', 0, 0));
  // Weights of the columns in pairs, then of the pairs in pairs.
  const __m512i column_weights = _mm512_maskz_broadcast_i32x4(
      kAll16, _mm_setr_epi8(0, 1, 1, 0, 10, 1, 10, 1, 10, 1, 10, 1, 0, 1, 10, 1));
  const __m512i pair_weights =
      _mm512_maskz_broadcast_i32x4(kAll16, _mm_setr_epi16(16, 1, 100, 1, 100, 1, 128, 1));
  const __m512i d = _mm512_sub_epi8(text, _mm512_set1_epi8('0'));
  const __mmask64 minus = _mm512_mask_cmpeq_epi8_mask(kSignCols, text, _mm512_set1_epi8('-'));
  ok = _mm512_mask_cmple_epu8_mask(kDigitCols, d, _mm512_set1_epi8(9)) |
       _mm512_mask_cmpeq_epi8_mask(kFixedCols, text, fixed) | minus;
  // Digits as their values, the sign columns as 1 for a minus and 0 for a
  // plus or blank; the other columns get a weight of 0.
  const __m512i v =
      _mm512_mask_mov_epi8(d, kSignCols, _mm512_maskz_mov_epi8(minus, _mm512_set1_epi8(1)));
  return _mm512_madd_epi16(_mm512_maddubs_epi16(v, column_weights), pair_weights);
}

// The i-th number of each of the five fields (the fifth repeated in lanes
// 5-7).
VX_AVX512_BW_VL inline __m256i gather_numbers(__m512i a, __m512i b, int i) {
  const __m512i idx = _mm512_add_epi32(
      _mm512_setr_epi32(0, 4, 8, 12, 28, 28, 28, 28, 0, 0, 0, 0, 0, 0, 0, 0), _mm512_set1_epi32(i));
  return _mm512_maskz_extracti64x4_epi64(0xF, _mm512_permutex2var_epi32(a, idx, b), 0);
}

// The same digits, sign and power of ten as es16_8_value, and the same
// single multiplication or division, for five fields at once: the values in
// lanes 0-4 of `out`.
VX_AVX512_BW_VL inline bool line_values_avx512(const char* line, __m512d& out) {
  __mmask64 ok_a, ok_b;
  const __m512i a = lane_numbers(_mm512_loadu_si512(line), ok_a);
  const __m512i b = lane_numbers(_mm512_loadu_si512(line + 16), ok_b);
  const __m256i sign_lead = gather_numbers(a, b, 0);
  const __m256i hi = gather_numbers(a, b, 1);
  const __m256i lo = gather_numbers(a, b, 2);
  const __m256i exp = gather_numbers(a, b, 3);

  const __mmask8 neg = _mm256_test_epi32_mask(sign_lead, _mm256_set1_epi32(16));
  const __m256i lead = _mm256_and_si256(sign_lead, _mm256_set1_epi32(15));
  const __m256i m = _mm256_add_epi32(_mm256_mullo_epi32(lead, _mm256_set1_epi32(100000000)),
                                     _mm256_mullo_epi32(hi, _mm256_set1_epi32(10000)));
  const __m256i mantissa = _mm256_add_epi32(m, lo);
  const __mmask8 eneg = _mm256_test_epi32_mask(exp, _mm256_set1_epi32(128));
  const __m256i e = _mm256_and_si256(exp, _mm256_set1_epi32(127));
  // The power 10^(+-e - 8) exact: e <= 30 with a plus, e <= 14 with a minus.
  const __mmask8 in_range = _mm256_cmple_epu32_mask(
      e, _mm256_mask_blend_epi32(eneg, _mm256_set1_epi32(30), _mm256_set1_epi32(14)));
  if (ok_a != ~__mmask64(0) || (ok_b >> 48) != 0xFFFF || in_range != 0xFF) return false;

  const __m256i e10 = _mm256_sub_epi32(_mm256_mask_sub_epi32(e, eneg, _mm256_setzero_si256(), e),
                                       _mm256_set1_epi32(8));
  const __mmask8 times = _mm256_cmpge_epi32_mask(e10, _mm256_setzero_si256());
  const __m512i at = _mm512_maskz_cvtepi32_epi64(0xFF, _mm256_abs_epi32(e10));
  // 10^0 - 10^15 from two registers, 10^16 - 10^22 from a third.
  const __m512d pow_low =
      _mm512_permutex2var_pd(_mm512_loadu_pd(kExactPow10), at, _mm512_loadu_pd(kExactPow10 + 8));
  const __m512d pow_high =
      _mm512_maskz_permutexvar_pd(0xFF, at, _mm512_maskz_loadu_pd(0x7F, kExactPow10 + 16));
  const __m512d pow =
      _mm512_mask_blend_pd(_mm512_test_epi64_mask(at, _mm512_set1_epi64(16)), pow_low, pow_high);
  const __m512d md = _mm512_maskz_cvtepi32_pd(0xFF, mantissa);
  const __m512d v = _mm512_mask_mul_pd(_mm512_div_pd(md, pow), times, md, pow);
  const __m512i bits = _mm512_castpd_si512(v);
  out = _mm512_castsi512_pd(
      _mm512_mask_or_epi64(bits, neg, bits, _mm512_set1_epi64(std::int64_t(1) << 63)));
  return true;
}

}  // namespace

VX_AVX512_BW_VL bool convert_line_avx512(const char* line, double* out) {
  __m512d v;
  if (!line_values_avx512(line, v)) return false;
  _mm512_mask_storeu_pd(out, 0x1F, v);
  return true;
}

[[gnu::flatten]] VX_AVX512_BW_VL std::size_t take_lines_avx512(const char* p, const char* end,
                                                               std::size_t max_lines,
                                                               RealTables& t) {
  return take_lines<convert_line_avx512>(p, end, max_lines, t);
}

}  // namespace vx::kernels::fieldread
