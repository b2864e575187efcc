// The table of isotope masses: a few elements against the atomic mass
// evaluation, the ends that have no mass, and a sweep of the whole table.
#include "store/masses.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

namespace vx {
namespace {

TEST(Masses, MostAbundantIsotopes) {
  struct Case {
    std::int32_t z;
    double amu;
  } cases[] = {
      {1, 1.00782504},  {6, 12.0},        {8, 15.9949146},
      {14, 27.9769265}, {26, 55.9349375}, {92, 238.050788},
  };
  for (const auto& c : cases) EXPECT_NEAR(isotope_mass(c.z), c.amu, 5e-9 * c.amu) << c.z;
  EXPECT_EQ(isotope_mass(6), 12.0);
}

TEST(Masses, NoMassOutsideTheTable) {
  for (std::int32_t z : {0, -1, 119, 150, INT_MIN, INT_MAX})
    EXPECT_TRUE(std::isnan(isotope_mass(z))) << z;
}

// A slip of a digit anywhere in the table takes a mass out of these bounds.
TEST(Masses, EveryMassWithinItsAtomicNumbersBounds) {
  for (std::int32_t z = 1; z <= 118; ++z) {
    const double m = isotope_mass(z);
    EXPECT_TRUE(m > 0.0 && m >= 0.5 * z && m <= 3.0 * z) << z << ": " << m;
  }
}

}  // namespace
}  // namespace vx
