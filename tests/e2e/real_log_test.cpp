// Real Gaussian 09 logs (tests/data, see its README), a BOMD and an ADMP run,
// converted end to end: every byte of the XYZ file against the one checked in
// beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "builders.hpp"
#include "harness.hpp"

namespace vx::e2e {
namespace {

std::string data_file(const std::string& name) {
  std::ifstream in(std::string(VELTRANIX_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RealLog, DivinylbenzeneBomdRun) {
  const std::string log = data_file("dvb_bomd.out");
  const std::string expected = data_file("dvb_bomd.xyz");
  ASSERT_EQ(log.size(), 909910u) << "tests/data/dvb_bomd.out not found or changed";
  ASSERT_FALSE(expected.empty());
  Result r = run("dvb_bomd.out\nout.xyz\n\n", {.files = {{"dvb_bomd.out", log}}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, banner_and_prompt() + counts(20, 37) + output_prompt() + finished_line());
  EXPECT_EQ(r.file("out.xyz"), expected);
}

// A running job's log: it ends in the middle of a step, after 22 summaries.
TEST(RealLog, MethaneAdmpRun) {
  const std::string log = data_file("ch4_admp.log");
  const std::string expected = data_file("ch4_admp.xyz");
  ASSERT_EQ(log.size(), 151758u) << "tests/data/ch4_admp.log not found or changed";
  ASSERT_FALSE(expected.empty());
  Result r = run("ch4_admp.log\nout.xyz\n\n", {.files = {{"ch4_admp.log", log}}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, banner_and_prompt() + counts(5, 22) + output_prompt() + finished_line());
  EXPECT_EQ(r.file("out.xyz"), expected);
}

}  // namespace
}  // namespace vx::e2e
