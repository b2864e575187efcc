// Feature detection: the one place in the program that asks the processor.
#include "platform/isa.hpp"

#include <cstdint>

#if VX_VECTOR_KERNELS && defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vx::isa {

namespace {

// The bits of the answers (ProcessorAnswers).
constexpr std::uint32_t kOsxsave = 1u << 27;  // leaf 1 ECX
constexpr std::uint32_t kAvx = 1u << 28;      // leaf 1 ECX
// XCR0: the SSE and AVX state; the opmask, the upper halves of ZMM0-15 and
// ZMM16-31.
constexpr std::uint64_t kAvxState = 0x6;
constexpr std::uint64_t kAvx512State = kAvxState | 0xE0;

// Each feature's bit in leaf 7 subleaf 0: in EBX, or in ECX where `ecx`.
constexpr struct {
  Feature feature;
  bool ecx;
  int bit;
} kAvx512Bits[] = {{kAvx512F, false, 16},  {kAvx512DQ, false, 17}, {kAvx512CD, false, 28},
                   {kAvx512BW, false, 30}, {kAvx512VL, false, 31}, {kAvx512VBMI, true, 1}};
constexpr int kAvx2Bit = 5;  // leaf 7 EBX

constexpr struct {
  Feature feature;
  const char* name;
} kNames[] = {{kAvx2, "avx2"},
              {kAvx512F, "avx512f"},
              {kAvx512BW, "avx512bw"},
              {kAvx512VL, "avx512vl"},
              {kAvx512DQ, "avx512dq"},
              {kAvx512CD, "avx512cd"},
              {kAvx512VBMI, "avx512vbmi"}};

// Asks the processor: cpuid, and xgetbv where OSXSAVE says that the
// operating system enables it.
unsigned detect() {
#if VX_VECTOR_KERNELS && defined(__x86_64__)
  ProcessorAnswers a;
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) a.leaf1_ecx = ecx;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    a.leaf7_ebx = ebx;
    a.leaf7_ecx = ecx;
  }
  if (a.leaf1_ecx & kOsxsave) {
    std::uint32_t lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    a.xcr0 = (std::uint64_t(hi) << 32) | lo;
  }
  return features_from(a);
#else
  return 0;
#endif
}

}  // namespace

unsigned features_from(const ProcessorAnswers& a) {
  if ((a.leaf1_ecx & kOsxsave) == 0) return 0;
  unsigned f = 0;
  const bool avx_state = (a.xcr0 & kAvxState) == kAvxState;
  if (avx_state && (a.leaf1_ecx & kAvx) && ((a.leaf7_ebx >> kAvx2Bit) & 1u)) f |= kAvx2;
  if ((a.xcr0 & kAvx512State) == kAvx512State)
    for (const auto& b : kAvx512Bits)
      if ((((b.ecx ? a.leaf7_ecx : a.leaf7_ebx) >> b.bit) & 1u) != 0) f |= b.feature;
  return f;
}

unsigned detected_features() {
  static const unsigned features = detect();
  return features;
}

std::string feature_names(unsigned features) {
  std::string s;
  for (const auto& n : kNames) {
    if ((features & n.feature) == 0) continue;
    if (!s.empty()) s += ' ';
    s += n.name;
  }
  return s;
}

}  // namespace vx::isa
