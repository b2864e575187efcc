// The lines of an ab initio point and of a step's velocities, as Gaussian
// prints them and as damaged or other lines look.
#include "readers/step_points.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vx {
namespace {

// A found value and a missing one must stay distinct: the results compare equal to a number when
// the line holds one and test false when it does not.
TEST(StepPoints, EnergiesAndStepNumbers) {
  EXPECT_EQ(scf_energy_of(" SCF Done:  E(RB3LYP) =  -382.214636077     A.U. after   14 cycles"),
            -382.214636077);
  // The Fortran exponent D+00 is a factor of one, so the value equals the plain decimal.
  EXPECT_EQ(scf_energy_of(" SCF Done:  E(UHF) =  -40.5096755160D+00     A.U. after 9 cycles"),
            -40.5096755160);
  // Fortran fills a field with asterisks when the number does not fit its width, so there is no
  // energy to read.
  EXPECT_FALSE(scf_energy_of(" SCF Done:  E(RB3LYP) =  ********     A.U."));
  EXPECT_FALSE(scf_energy_of(" SCF Done:"));
  EXPECT_EQ(marker_step_of(" Trajectory Number     1    Step Number    17"), 17);
  // The step number ends at the blank before the dash; the 1 after it must not be joined to the 2
  // or replace it.
  EXPECT_EQ(marker_step_of(" Trajectory Number     1    Step Number     2 -      1"), 2);
  EXPECT_FALSE(marker_step_of(" Trajectory Number     1"));
  // Step 0 is a real step, so zero cannot stand for a line without a number.
  EXPECT_EQ(admp_step_of(" ADMP step      0"), 0);
  EXPECT_FALSE(admp_step_of(" ADMP step"));
}

TEST(StepPoints, ForcesLines) {
  struct Case {
    std::string line;
    long center;
    bool ok;
    // Refused lines leave these at zero, and the loop never compares them.
    double x = 0, y = 0, z = 0;
  };
  const Case cases[] = {
      // Gaussian's layout, and the same values spaced otherwise.
      {"      1        6          -0.006678199    0.008590903    0.004647135", 1, true,
       -0.006678199, 0.008590903, 0.004647135},
      {"     12        1           0.065206726   -0.067621593  -12.041382916", 12, true,
       0.065206726, -0.067621593, -12.041382916},
      {" 1 6 -0.5 0.25 1E-3", 1, true, -0.5, 0.25, 1e-3},
      // Another atom's line, too few values, overflow, text after.
      {"      2        6          -0.006678199    0.008590903    0.004647135", 1, false},
      {"      1        6          -0.006678199    0.008590903", 1, false},
      {"      1        6          -0.006678199    0.008590903 **************", 1, false},
      {"      1        6          -0.006678199    0.0085909:3    0.004647135", 1, false},
      {"      1        6          -0.006678199    0.008590903    0.0046471/5", 1, false},
      {"      1        6          -0.006678199    0.008590903    0.004647135 x", 1, false},
      {" -------------------------------------------------------------------", 1, false},
  };
  for (const Case& c : cases) {
    double f[3] = {};
    EXPECT_EQ(forces_line_of(c.line, c.center, f), c.ok) << c.line;
    if (!c.ok) continue;
    // Equality is exact: the parsed text must round to the same double as the literal in the
    // table.
    EXPECT_EQ(f[0], c.x) << c.line;
    EXPECT_EQ(f[1], c.y) << c.line;
    EXPECT_EQ(f[2], c.z) << c.line;
  }
}

TEST(StepPoints, AtomLinesOfGradientsAndVelocities) {
  double v[3] = {};
  EXPECT_TRUE(ixyz_line_of(
      " I=    1 X=   3.299690892526D+13 Y=   1.861698374931D+14 Z=  -1.497395478227D+14", 1, v));
  EXPECT_EQ(v[0], 3.299690892526e13);
  EXPECT_EQ(v[2], -1.497395478227e14);
  EXPECT_TRUE(ixyz_line_of(" I= 3 X= 1.5 Y= -2 Z= 0.25", 3, v));
  EXPECT_EQ(v[1], -2.0);
  // All three values are readable here, but the line belongs to atom 2 while atom 1 is asked for.
  EXPECT_FALSE(ixyz_line_of(" I=    2 X=   3.2D+13 Y=   1.8D+14 Z=  -1.4D+14", 1, v));
  EXPECT_FALSE(ixyz_line_of(" I=    1 X=   3.2D+13 Y=   1.8D+14", 1, v));
  EXPECT_FALSE(ixyz_line_of(" Summary information for step      3", 1, v));
  EXPECT_TRUE(is_velocity_head(" MW cartesian velocity: (sqrt(amu)*bohr/sec)"));
  // Either case of the c is accepted, and the units after the colon are not needed.
  EXPECT_TRUE(is_velocity_head(" MW Cartesian velocity:"));
  EXPECT_FALSE(is_velocity_head(" Cartesian coordinates: (bohr)"));
}

}  // namespace
}  // namespace vx
