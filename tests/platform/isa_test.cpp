// The choice of a kernel variant: the first in its family's table that is
// built and whose features the processor has.
#include "platform/isa.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#endif

namespace vx::os {
namespace {

using Kernel = int (*)();
int fast() { return 1; }
int portable() { return 2; }

// A feature no processor reports: the bit after the last one detected.
constexpr unsigned kMissing = kAvx512VBMI << 1;

TEST(Isa, ChoiceSkipsVariantsNotBuiltOrNotRunnable) {
  constexpr Variant<Kernel> table[] = {
      {"missing", kMissing, fast}, {"unbuilt", 0, nullptr}, {"portable", 0, portable}};
  EXPECT_EQ(choose(table)(), 2);
  EXPECT_FALSE(table[0].runs());
  EXPECT_EQ(table[1].why_not(), "not built");
  EXPECT_TRUE(table[2].runs());
  EXPECT_EQ(table[2].why_not(), "");
  constexpr Variant<Kernel> first_runs[] = {{"fast", 0, fast}, {"portable", 0, portable}};
  EXPECT_EQ(choose(first_runs)(), 1);
}

TEST(Isa, FeaturesAndTheirNames) {
  EXPECT_EQ(feature_names(kAvx2 | kAvx512BW | kAvx512VBMI), "avx2 avx512bw avx512vbmi");
  EXPECT_EQ(feature_names(0), "");
  EXPECT_EQ(detected_features() & kMissing, 0u);
  if (!kVectorKernels) {
    EXPECT_EQ(detected_features(), 0u);
  }
}

// Each feature as the processor itself answers: the bits of cpuid leaf 7,
// and the vector state that the operating system saves (xgetbv), read here
// without the program's detection.
struct Answer {
  Feature feature;
  const char* flag;  // its name in /proc/cpuinfo
  bool present;
};

std::vector<Answer> processor_answers() {
  bool avx = false, avx512 = false;
  unsigned b7 = 0, c7 = 0;
#if defined(__x86_64__) || defined(_M_X64)
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_OSXSAVE)) {
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    avx = (lo & 0x6) == 0x6;             // the SSE and AVX state
    avx512 = avx && (lo & 0xE0) == 0xE0;  // the opmask and the upper registers
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    b7 = b;
    c7 = c;
  }
#endif
  auto on = [](unsigned reg, int bit) { return ((reg >> bit) & 1u) != 0; };
  return {{kAvx2, "avx2", avx && on(b7, 5)},
          {kAvx512F, "avx512f", avx512 && on(b7, 16)},
          {kAvx512DQ, "avx512dq", avx512 && on(b7, 17)},
          {kAvx512CD, "avx512cd", avx512 && on(b7, 28)},
          {kAvx512BW, "avx512bw", avx512 && on(b7, 30)},
          {kAvx512VL, "avx512vl", avx512 && on(b7, 31)},
          {kAvx512VBMI, "avx512vbmi", avx512 && on(c7, 1)}};
}

TEST(Isa, EveryFeatureAsTheProcessorAnswers) {
  const auto answers = processor_answers();
  unsigned all = 0;
  for (const auto& a : answers) all |= a.feature;
  EXPECT_EQ(all, (kMissing - 1)) << "a feature without its answer here";
  // The flags line of /proc/cpuinfo, where this system has one.
  std::string flags;
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; flags.empty() && std::getline(cpuinfo, line);)
    if (line.rfind("flags", 0) == 0) flags = " " + line.substr(line.find(':') + 1) + " ";
  for (const auto& a : answers) {
    const bool detected = (detected_features() & a.feature) != 0;
    EXPECT_EQ(detected, kVectorKernels && a.present) << a.flag;
    if (kVectorKernels && !flags.empty())
      EXPECT_EQ(detected, flags.find(std::string(" ") + a.flag + " ") != std::string::npos)
          << a.flag;
    EXPECT_EQ(feature_names(a.feature), a.flag);
  }
}

}  // namespace
}  // namespace vx::os
