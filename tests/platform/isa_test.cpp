// The choice of a kernel variant: the first in its family's table that is
// built and whose features the processor has.
#include "platform/isa.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vx::os
