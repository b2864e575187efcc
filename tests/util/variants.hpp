// The variants of a kernel family (platform/isa.hpp) for the tests that compare
// them: those this processor runs, and a line in the test output naming the
// others and why they cannot run.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/isa.hpp"

namespace vx::testing {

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
