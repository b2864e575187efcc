// The console dialogue of a whole run.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace vx::e2e {
namespace {

TEST(Dialogue, EmptyTrajectoryRun) {
  Result r = run("missing.log\n\nin.log\nout.xyz\n\n", {.files = {{"in.log", "nothing here\n"}}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, banner_and_prompt() +
                       " Error: Cannot found this file, input again\n"
                       " Error: Cannot found this file, input again\n" +
                       output_prompt() + finished_line());
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vx::e2e
