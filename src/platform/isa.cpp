// Feature detection: the one place in the program that asks the processor.
#include "platform/isa.hpp"

namespace vx::os {

namespace {

constexpr struct {
  Feature feature;
  const char* name;
} kNames[] = {{kAvx2, "avx2"},         {kAvx512F, "avx512f"},   {kAvx512BW, "avx512bw"},
              {kAvx512VL, "avx512vl"}, {kAvx512DQ, "avx512dq"}, {kAvx512CD, "avx512cd"},
              {kAvx512VBMI, "avx512vbmi"}};

unsigned detect() {
  unsigned f = 0;
#if VX_VECTOR_KERNELS
  // Also from static initialisers that may run before libgcc's own.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) f |= kAvx2;
  if (__builtin_cpu_supports("avx512f")) f |= kAvx512F;
  if (__builtin_cpu_supports("avx512bw")) f |= kAvx512BW;
  if (__builtin_cpu_supports("avx512vl")) f |= kAvx512VL;
  if (__builtin_cpu_supports("avx512dq")) f |= kAvx512DQ;
  if (__builtin_cpu_supports("avx512cd")) f |= kAvx512CD;
  if (__builtin_cpu_supports("avx512vbmi")) f |= kAvx512VBMI;
#endif
  return f;
}

}  // namespace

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

}  // namespace vx::os
