// The label search's x86 kernels: the needle's first and last bytes compared
// at 64 (AVX-512), 32 (AVX2) or 16 (SSE2) positions at once, the rare
// candidates checked with memcmp. Each kernel carries its own target, so
// that nothing here runs on a processor without it (see platform/isa.hpp).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "platform/bytes.hpp"
#include "util/loclabel_kernels.hpp"

namespace vx::kernels::loclabel {

namespace {

// The candidates of `mask` at h + i + bit, checked in full.
inline const char* check_candidates(unsigned mask, const char* at, const char* nd, std::size_t m) {
  while (mask) {
    unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
    if (std::memcmp(at + bit + 1, nd + 1, m - 2) == 0) return at + bit;
    mask &= mask - 1;
  }
  return nullptr;
}

inline const char* check_candidates64(std::uint64_t mask, const char* at, const char* nd,
                                      std::size_t m) {
  while (mask) {
    unsigned bit = static_cast<unsigned>(__builtin_ctzll(mask));
    if (std::memcmp(at + bit + 1, nd + 1, m - 2) == 0) return at + bit;
    mask &= mask - 1;
  }
  return nullptr;
}

}  // namespace

__attribute__((target("avx2"))) const char* search_avx2(const char* h, std::size_t n,
                                                        const char* nd, std::size_t m) {
  if (n < m) return nullptr;
  const __m256i first = _mm256_set1_epi8(nd[0]);
  const __m256i last = _mm256_set1_epi8(nd[m - 1]);
  // Positions i with i + m - 1 + 64 <= n can be tested 64 at a time.
  std::size_t i = 0;
  for (; i + m - 1 + 64 <= n; i += 64) {
    const char* p = h + i;
    __m256i a0 = _mm256_cmpeq_epi8(first, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    __m256i b0 =
        _mm256_cmpeq_epi8(last, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + m - 1)));
    __m256i a1 =
        _mm256_cmpeq_epi8(first, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
    __m256i b1 = _mm256_cmpeq_epi8(
        last, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 + m - 1)));
    __m256i c0 = _mm256_and_si256(a0, b0);
    __m256i c1 = _mm256_and_si256(a1, b1);
    if (_mm256_testz_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c0, c1))) continue;
    if (const char* r = check_candidates(static_cast<unsigned>(_mm256_movemask_epi8(c0)), p, nd, m))
      return r;
    if (const char* r =
            check_candidates(static_cast<unsigned>(_mm256_movemask_epi8(c1)), p + 32, nd, m))
      return r;
  }
  if (i + m <= n) return os::find_bytes(h + i, n - i, nd, m);
  return nullptr;
}

// The same 128 positions at a time in mask registers; the last positions,
// fewer than 64 at a time, through masked loads, which never touch the bytes
// they leave out.
__attribute__((target("avx512f,avx512bw"))) const char* search_avx512(const char* h, std::size_t n,
                                                                      const char* nd,
                                                                      std::size_t m) {
  if (n < m) return nullptr;
  const __m512i first = _mm512_set1_epi8(nd[0]);
  const __m512i last = _mm512_set1_epi8(nd[m - 1]);
  const std::size_t positions = n - m + 1;
  std::size_t i = 0;
  for (; i + 128 <= positions; i += 128) {
    const char* p = h + i;
    const __mmask64 c0 = _mm512_cmpeq_epi8_mask(first, _mm512_loadu_si512(p)) &
                         _mm512_cmpeq_epi8_mask(last, _mm512_loadu_si512(p + m - 1));
    const __mmask64 c1 = _mm512_cmpeq_epi8_mask(first, _mm512_loadu_si512(p + 64)) &
                         _mm512_cmpeq_epi8_mask(last, _mm512_loadu_si512(p + 64 + m - 1));
    if ((c0 | c1) == 0) continue;
    if (const char* r = check_candidates64(c0, p, nd, m)) return r;
    if (const char* r = check_candidates64(c1, p + 64, nd, m)) return r;
  }
  for (; i < positions; i += 64) {
    const std::size_t k = positions - i < 64 ? positions - i : 64;
    const __mmask64 valid = k == 64 ? ~__mmask64(0) : (__mmask64(1) << k) - 1;
    const char* p = h + i;
    const __mmask64 c = _mm512_cmpeq_epi8_mask(first, _mm512_maskz_loadu_epi8(valid, p)) &
                        _mm512_cmpeq_epi8_mask(last, _mm512_maskz_loadu_epi8(valid, p + m - 1)) &
                        valid;
    if (const char* r = check_candidates64(c, p, nd, m)) return r;
  }
  return nullptr;
}

const char* search_sse2(const char* h, std::size_t n, const char* nd, std::size_t m) {
  if (n < m) return nullptr;
  const __m128i first = _mm_set1_epi8(nd[0]);
  const __m128i last = _mm_set1_epi8(nd[m - 1]);
  std::size_t i = 0;
  for (; i + m - 1 + 16 <= n; i += 16) {
    const char* p = h + i;
    __m128i a = _mm_cmpeq_epi8(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    __m128i b = _mm_cmpeq_epi8(last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(a, b)));
    if (mask == 0) continue;
    if (const char* r = check_candidates(mask, p, nd, m)) return r;
  }
  if (i + m <= n) return os::find_bytes(h + i, n - i, nd, m);
  return nullptr;
}

// Every needle's first and last bytes compared at 32 positions at once, a
// first byte that the needle before has too compared once. The positions
// left at the end, fewer than 32 or too close to the end for the longest
// needle, are searched for each needle in turn.
__attribute__((target("avx2"))) const char* search_any_avx2(const char* h, std::size_t n,
                                                            const Needle* nd, int count,
                                                            int* which) {
  std::size_t longest = 0;
  __m256i first[kMostNeedles], last[kMostNeedles];
  for (int k = 0; k < count; ++k) {
    if (nd[k].size > longest) longest = nd[k].size;
    first[k] = _mm256_set1_epi8(nd[k].text[0]);
    last[k] = _mm256_set1_epi8(nd[k].text[nd[k].size - 1]);
  }
  std::size_t i = 0;
  for (; i + longest - 1 + 32 <= n; i += 32) {
    const char* p = h + i;
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    unsigned masks[kMostNeedles];
    unsigned any = 0;
    __m256i eq_first = _mm256_setzero_si256();
    for (int k = 0; k < count; ++k) {
      if (k == 0 || nd[k].text[0] != nd[k - 1].text[0])
        eq_first = _mm256_cmpeq_epi8(first[k], block);
      const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + nd[k].size - 1));
      masks[k] = static_cast<unsigned>(
          _mm256_movemask_epi8(_mm256_and_si256(eq_first, _mm256_cmpeq_epi8(last[k], tail))));
      any |= masks[k];
    }
    if (any == 0) continue;
    // The earliest candidate that holds its needle whole.
    const char* best = nullptr;
    for (int k = 0; k < count; ++k) {
      for (unsigned m = masks[k]; m != 0; m &= m - 1) {
        const char* at = p + __builtin_ctz(m);
        if (best && at >= best) break;
        if (std::memcmp(at + 1, nd[k].text + 1, nd[k].size - 2) == 0) {
          best = at;
          *which = k;
          break;
        }
      }
    }
    if (best) return best;
  }
  const char* best = nullptr;
  for (int k = 0; k < count; ++k) {
    if (i + nd[k].size > n) continue;
    const char* r = os::find_bytes(h + i, n - i, nd[k].text, nd[k].size);
    if (r && (!best || r < best)) {
      best = r;
      *which = k;
    }
  }
  return best;
}

// The same 64 positions at a time in mask registers, for a number of
// needles known to the compiler.
template <int N>
__attribute__((target("avx512f,avx512bw"))) inline const char* any_avx512(const char* h,
                                                                          std::size_t n,
                                                                          const Needle* nd,
                                                                          int* which) {
  std::size_t longest = 0;
  __m512i first[N], last[N];
  bool shared[N];  // the needle before has the same first byte
  for (int k = 0; k < N; ++k) {
    if (nd[k].size > longest) longest = nd[k].size;
    first[k] = _mm512_set1_epi8(nd[k].text[0]);
    last[k] = _mm512_set1_epi8(nd[k].text[nd[k].size - 1]);
    shared[k] = k > 0 && nd[k].text[0] == nd[k - 1].text[0];
  }
  std::size_t i = 0;
  for (; i + longest - 1 + 64 <= n; i += 64) {
    const char* p = h + i;
    const __m512i block = _mm512_loadu_si512(p);
    std::uint64_t masks[N];
    std::uint64_t any = 0;
    __mmask64 eq_first = 0;
    for (int k = 0; k < N; ++k) {
      if (!shared[k]) eq_first = _mm512_cmpeq_epi8_mask(first[k], block);
      masks[k] = eq_first & _mm512_cmpeq_epi8_mask(last[k], _mm512_loadu_si512(p + nd[k].size - 1));
      any |= masks[k];
    }
    if (any == 0) continue;
    const char* best = nullptr;
    for (int k = 0; k < N; ++k) {
      for (std::uint64_t m = masks[k]; m != 0; m &= m - 1) {
        const char* at = p + __builtin_ctzll(m);
        if (best && at >= best) break;
        if (std::memcmp(at + 1, nd[k].text + 1, nd[k].size - 2) == 0) {
          best = at;
          *which = k;
          break;
        }
      }
    }
    if (best) return best;
  }
  // The rest through the AVX2 kernel, which ends with a search per needle.
  return search_any_avx2(h + i, n - i, nd, N, which);
}

__attribute__((target("avx512f,avx512bw"))) const char* search_any_avx512(const char* h,
                                                                          std::size_t n,
                                                                          const Needle* nd,
                                                                          int count, int* which) {
  switch (count) {
    case 1: return any_avx512<1>(h, n, nd, which);
    case 2: return any_avx512<2>(h, n, nd, which);
    case 3: return any_avx512<3>(h, n, nd, which);
    case 4: return any_avx512<4>(h, n, nd, which);
    case 5: return any_avx512<5>(h, n, nd, which);
    case 6: return any_avx512<6>(h, n, nd, which);
    case 7: return any_avx512<7>(h, n, nd, which);
    default: return any_avx512<8>(h, n, nd, which);
  }
}

}  // namespace vx::kernels::loclabel
