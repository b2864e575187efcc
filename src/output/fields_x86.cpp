// The fixed-point fields' AVX-512 kernel: eight fields formed at once. It
// carries its own target (see platform/isa.hpp).
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "output/fields.hpp"
#include "output/fields_kernels.hpp"

#define VX_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512dq,avx512cd,avx512vbmi")))

namespace vx::kernels::fields {

namespace {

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
VX_AVX512_VBMI __m512i digits8(__m512i n) {
  const __m512i upper =
      _mm512_srli_epi64(_mm512_mul_epu32(n, _mm512_set1_epi64(3518437209)), 45);  // n / 10^4
  const __m512i lower = _mm512_sub_epi64(n, _mm512_mul_epu32(upper, _mm512_set1_epi64(10000)));
  const __m512i halves = _mm512_or_si512(lower, _mm512_slli_epi64(upper, 32));
  const __m512i h100 =
      _mm512_srli_epi32(_mm512_mullo_epi32(halves, _mm512_set1_epi32(5243)), 19);  // x / 100
  const __m512i quarters =
      _mm512_or_si512(_mm512_sub_epi32(halves, _mm512_mullo_epi32(h100, _mm512_set1_epi32(100))),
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
    s[j] = static_cast<std::uint8_t>(c < 5    ? 8 * lane + 4 - c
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
}  // namespace

VX_AVX512_VBMI void fixed8_avx512(const double* v, char* out) {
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
  const __mmask8 neg =
      _mm512_movepi64_mask(_mm512_castpd_si512(x)) & _mm512_cmp_pd_mask(a, zero, _CMP_NEQ_UQ);
  // 99999.999999 fills the twelve columns; behind a minus sign 9999.999999.
  const __m512d limit = _mm512_mask_blend_pd(neg, _mm512_set1_pd(1e11), _mm512_set1_pd(1e10));
  digits &= _mm512_cmp_pd_mask(r, limit, _CMP_LT_OQ);
  if (digits != 0xff) {
    for (std::size_t i = 0; i < 8; ++i) put_fixed12_6(out + kFixedSlot * i, v[i]);
    return;
  }
  // Whole part and decimals of r / 10^6, exactly: the fraction of r / 10^6
  // is a multiple of 10^-6, so adding 10^-7 before truncating keeps the
  // rounding errors of the product from crossing an integer.
  const __m512d whole =
      _mm512_roundscale_pd(_mm512_fmadd_pd(r, _mm512_set1_pd(1e-6), _mm512_set1_pd(1e-7)),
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
  const __m512i low = _mm512_permutex2var_epi8(head, _mm512_loadu_si512(kSelectLow.data()), tail);
  const __m512i high = _mm512_permutex2var_epi8(head, _mm512_loadu_si512(kSelectHigh.data()), tail);
  _mm512_storeu_si512(out, low);
  _mm512_storeu_si512(out + 64, high);
}

#pragma GCC diagnostic pop

}  // namespace vx::kernels::fields
