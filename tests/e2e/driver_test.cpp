// The console dialogue of a whole run.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace vx::e2e {
namespace {

TEST(Dialogue, EmptyTrajectoryRun) {
  // A log with an empty atom table and no step summaries.
  const std::string log =
      " Coordinates (Angstroms)\n Number\n ---------\n ---------\n";
  Result r = run("missing.log\n\nin.log\nout.xyz\n\n", {.files = {{"in.log", log}}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, banner_and_prompt() +
                       " Error: Cannot found this file, input again\n"
                       " Error: Cannot found this file, input again\n"
                       " Number of atoms:         0\n"
                       " Number of steps in the trajectory:          0\n" +
                       output_prompt() + finished_line());
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vx::e2e
