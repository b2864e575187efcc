// The variants of a kernel family (platform/isa.hpp) for the tests that compare
// them: every variant as a test parameter, a test of a variant this processor
// cannot run skipped with the reason; and, for a test that runs them all in
// one, those this processor runs, with a line in the test output naming the
// others and why they cannot run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/isa.hpp"

namespace vx::isa {

// A variant shown by its name in the test output.
template <typename Kernel>
void PrintTo(const Variant<Kernel>& v, std::ostream* os) {
  *os << v.name;
}

}  // namespace vx::isa

namespace vx::testing {

// The features the variant tests take this processor to have: those it has,
// less those named in VELTRANIX_TEST_WITHOUT (blank-separated, as
// isa::feature_names writes them), so that a run here shows what a run on a
// processor without them reports.
inline unsigned features_for_tests() {
  unsigned f = isa::detected_features();
  const char* without = std::getenv("VELTRANIX_TEST_WITHOUT");
  if (without == nullptr) return f;
  // Each word compared as a whole (appends: GCC 12 warns falsely of an
  // overlap in string sums here).
  std::string words(" ");
  words.append(without).append(" ");
  for (unsigned bit = 1; bit != 0 && !isa::feature_names(bit).empty(); bit <<= 1) {
    std::string name(" ");
    name.append(isa::feature_names(bit)).append(" ");
    if (words.find(name) != std::string::npos) f &= ~bit;
  }
  return f;
}

// Why a variant does not run on a processor with `features`: "" when it runs.
template <typename Kernel>
std::string why_not_with(const isa::Variant<Kernel>& v, unsigned features) {
  if (!v.built()) return "not built";
  if (v.runs_with(features)) return "";
  return "the processor lacks " + isa::feature_names(v.needs & ~features);
}

// The fixture of a test run once for each variant of a family: a variant
// that this processor cannot run is skipped, with the features it lacks
// (or "not built"); the others run.
template <typename Kernel>
class EachVariant : public ::testing::TestWithParam<isa::Variant<Kernel>> {
 protected:
  void SetUp() override {
    const std::string why = why_not_with(variant(), features_for_tests());
    if (!why.empty()) GTEST_SKIP() << variant().name << " variant not run here: " << why;
  }
  const isa::Variant<Kernel>& variant() const { return this->GetParam(); }
};

// The test names' last part: the variant's name.
struct VariantName {
  template <typename Kernel>
  std::string operator()(const ::testing::TestParamInfo<isa::Variant<Kernel>>& info) const {
    return info.param.name;
  }
};

// Runs the tests of `Suite` (an EachVariant) for every variant of `table`.
#define VX_FOR_EACH_VARIANT(Suite, table)                                                        \
  INSTANTIATE_TEST_SUITE_P(Variants, Suite, ::testing::ValuesIn((table).begin(), (table).end()), \
                           ::vx::testing::VariantName{})

template <typename Kernel>
std::vector<isa::Variant<Kernel>> variants_run_here(std::span<const isa::Variant<Kernel>> table,
                                                    const std::string& family) {
  std::vector<isa::Variant<Kernel>> run;
  std::string others;
  for (const auto& v : table) {
    if (v.runs()) {
      run.push_back(v);
    } else {
      others += (others.empty() ? "" : "; ") + std::string(v.name) + " (" + v.why_not() + ")";
    }
  }
  static std::set<std::string> reported;  // once per family and test program
  if (!others.empty() && reported.insert(family).second) {
    std::cout << "[ NOT RUN  ] " << family << " variants not run here: " << others << std::endl;
    ::testing::Test::RecordProperty("variants_not_run_" + family, others);
  }
  return run;
}

}  // namespace vx::testing
