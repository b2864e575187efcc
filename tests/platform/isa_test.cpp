// The choice of a kernel variant: the first in its family's table that is
// built and whose features the processor has.
#include "platform/isa.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "../util/variants.hpp"
#include "output/fields_kernels.hpp"
#include "util/coordline_kernels.hpp"
#include "util/fieldread_kernels.hpp"
#include "util/loclabel_kernels.hpp"
#include "util/tokenread_kernels.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#endif

namespace vx::isa {
namespace {

using Kernel = int (*)();
int fast() { return 1; }
int portable() { return 2; }

// A feature no processor reports: the bit after the last one detected.
constexpr unsigned kMissing = kAvx512VBMI << 1;

TEST(Isa, ChoiceSkipsVariantsNotBuiltOrNotRunnable) {
  // clang-format off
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

// What a variant's test says when it skips the variant: the features the
// processor lacks of those it needs, or that it is not built.
TEST(Isa, WhyAVariantsTestSkipsIt) {
  constexpr Variant<Kernel> wide = {"wide", kAvx512F | kAvx512BW | kAvx512VBMI, fast};
  constexpr Variant<Kernel> unbuilt = {"unbuilt", 0, nullptr};
  using vx::testing::why_not_with;
  EXPECT_EQ(why_not_with(wide, kAvx2 | kAvx512BW), "the processor lacks avx512f avx512vbmi");
  EXPECT_EQ(why_not_with(wide, 0), "the processor lacks avx512f avx512bw avx512vbmi");
  EXPECT_EQ(why_not_with(wide, kAvx512F | kAvx512BW | kAvx512VBMI), "");
  EXPECT_EQ(why_not_with(unbuilt, kAvx512F | kAvx512BW | kAvx512VBMI), "not built");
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
    if (line.rfind("flags", 0) == 0) flags.append(" ").append(line, line.find(':') + 1).append(" ");
  for (const auto& a : answers) {
    const bool detected = (detected_features() & a.feature) != 0;
    EXPECT_EQ(detected, kVectorKernels && a.present) << a.flag;
    if (kVectorKernels && !flags.empty()) {
      EXPECT_EQ(detected, flags.find(std::string(" ") + a.flag + " ") != std::string::npos)
          << a.flag;
    }
    EXPECT_EQ(feature_names(a.feature), a.flag);
  }
}

// --- Detection from the processor's answers, and the choice it makes ---------

// A processor that has every feature and whose operating system saves all
// their state: just those bits set (`others` clear) or every bit of every
// answer set, so that no other bit may stand in for one of them.
ProcessorAnswers every_feature(bool others) {
  if (others) return {~0u, ~0u, ~0u, ~std::uint64_t(0)};
  return {(1u << 27) | (1u << 28),
          (1u << 5) | (1u << 16) | (1u << 17) | (1u << 28) | (1u << 30) | (1u << 31), 1u << 1,
          0x7 | 0xE0};
}

enum Register { kNone, kLeaf1Ecx, kLeaf7Ebx, kLeaf7Ecx, kXcr0 };

ProcessorAnswers without(ProcessorAnswers a, Register in, int bit) {
  switch (in) {
    case kLeaf1Ecx: a.leaf1_ecx &= ~(1u << bit); break;
    case kLeaf7Ebx: a.leaf7_ebx &= ~(1u << bit); break;
    case kLeaf7Ecx: a.leaf7_ecx &= ~(1u << bit); break;
    case kXcr0: a.xcr0 &= ~(std::uint64_t(1) << bit); break;
    case kNone: break;
  }
  return a;
}

constexpr unsigned kAll = kMissing - 1;
constexpr unsigned kAvx512 = kAll & ~kAvx2;

template <typename Kernel>
std::string chosen(std::span<const Variant<Kernel>> table, unsigned features) {
  return choice(table, features).name;
}

// For a processor with all features and with one bit of its answers cleared
// in turn: the features detected, and the variant each family then chooses
// (the first that is built and whose needs are met; in a build without
// vector kernels the portable one).
TEST(Isa, DetectionAndChoiceWithEachFeatureMissing) {
  struct Case {
    const char* what;
    Register in;
    int bit;
    unsigned features;
    // The variant of the label search, the atom-line read, the checkpoint
    // line read and the fixed-point fields.
    const char* search;
    const char* coordinates;
    const char* lines;
    const char* fixed8;
  } cases[] = {
      {"every feature", kNone, 0, kAll, "avx512", "avx2", "avx512", "avx512"},
      {"no avx2", kLeaf7Ebx, 5, kAvx512, "avx512", "portable", "avx512", "avx512"},
      {"no avx512f", kLeaf7Ebx, 16, kAll & ~kAvx512F, "avx2", "avx2", "portable", "portable"},
      {"no avx512dq", kLeaf7Ebx, 17, kAll & ~kAvx512DQ, "avx512", "avx2", "avx512", "portable"},
      {"no avx512cd", kLeaf7Ebx, 28, kAll & ~kAvx512CD, "avx512", "avx2", "avx512", "portable"},
      {"no avx512bw", kLeaf7Ebx, 30, kAll & ~kAvx512BW, "avx2", "avx2", "portable", "portable"},
      {"no avx512vl", kLeaf7Ebx, 31, kAll & ~kAvx512VL, "avx512", "avx2", "portable", "avx512"},
      {"no avx512vbmi", kLeaf7Ecx, 1, kAll & ~kAvx512VBMI, "avx512", "avx2", "avx512",
       "portable"},
      // AVX2 is used only with AVX itself.
      {"no avx", kLeaf1Ecx, 28, kAvx512, "avx512", "portable", "avx512", "avx512"},
      // Without OSXSAVE the system does not say what it saves: no state,
      // whatever XCR0 holds.
      {"no osxsave", kLeaf1Ecx, 27, 0, "sse2", "portable", "portable", "portable"},
      {"no SSE state", kXcr0, 1, 0, "sse2", "portable", "portable", "portable"},
      {"no AVX state", kXcr0, 2, 0, "sse2", "portable", "portable", "portable"},
      {"no opmask state", kXcr0, 5, kAvx2, "avx2", "avx2", "portable", "portable"},
      {"no ZMM0-15 upper state", kXcr0, 6, kAvx2, "avx2", "avx2", "portable", "portable"},
      {"no ZMM16-31 state", kXcr0, 7, kAvx2, "avx2", "avx2", "portable", "portable"},
  };
  // clang-format on
  for (bool others : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (others ? ", every other bit set" : ""));
      const unsigned f = features_from(without(every_feature(others), c.in, c.bit));
      EXPECT_EQ(feature_names(f), feature_names(c.features));
      auto built = [](const char* name) { return kVectorKernels ? name : "portable"; };
      EXPECT_EQ(chosen(kernels::loclabel::variants(), f), built(c.search));
      EXPECT_EQ(chosen(kernels::coordline::variants(), f), built(c.coordinates));
      EXPECT_EQ(chosen(kernels::fieldread::variants(), f), built(c.lines));
      EXPECT_EQ(chosen(kernels::fields::variants(), f), built(c.fixed8));
      // SSE2 belongs to x86-64 itself: the token read needs no feature.
      EXPECT_EQ(chosen(kernels::tokenread::variants(), f), VX_SSE2_KERNELS ? "sse2" : "portable");
    }
  }
  // The choice is the first that runs with the features, not merely one.
  constexpr Variant<Kernel> table[] = {{"missing", kAvx2, fast},
                                       {"unbuilt", 0, nullptr},
                                       {"first", 0, fast},
                                       {"second", 0, portable}};
  EXPECT_STREQ(choice(std::span<const Variant<Kernel>>(table), 0).name, "first");
  EXPECT_STREQ(choice(std::span<const Variant<Kernel>>(table), kAvx2).name, "missing");
}

}  // namespace
}  // namespace vx::isa
