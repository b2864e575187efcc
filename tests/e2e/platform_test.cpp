// What the operating system decides: names in any script, the separators
// and home folder of each system, and bytes taken as they stand (a carriage
// return typed before a line feed is dropped, a Ctrl-Z byte is data, no
// carriage return is written).
#include <gtest/gtest.h>

#include <string>

#include "fixtures.hpp"
#include "harness.hpp"

namespace vx::e2e {
namespace {

const std::string kOneFrameXyz =
    "           1\n"
    " Created by Veltranix, frame       1\n"
    "O     0.529177    1.058354    1.587532\n";

TEST(Platform, NamesInAnyScript) {
  // A folder in Chinese, a file name with accents and a blank.
  const std::string folder = "\xe6\x95\xb0\xe6\x8d\xae";
  Result r = run(folder + "/\xc3\xbc.log\n" + folder + "/out \xc3\xa9.xyz\n\n",
                 {.files = {{folder + "/\xc3\xbc.log", kOneFrame}}});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_complete_dialogue(r, 0);
  EXPECT_EQ(r.file(folder + "/out \xc3\xa9.xyz"), kOneFrameXyz);

  // The diagnostic shows the name as typed, in UTF-8.
  Result s = run("in.log\n" + folder + "/nodir/\xc3\xa9.xyz\n\n", {.files = {{"in.log", kOneFrame}}});
  EXPECT_EQ(s.status, 29);
  EXPECT_EQ(s.err, diagnostic(29, "file not found", 10, shown(s, folder + "/nodir/\xc3\xa9.xyz")));
}

TEST(Platform, CarriageReturnsTypedAndCtrlZInTheData) {
  // A title with a Ctrl-Z byte, which a text-mode runtime would take for the
  // end of the file.
  const std::string log = " Title \x1a of the job\n" + kOneFrame;
  Result lf = run("in.log\nout.xyz\n\n", {.files = {{"in.log", log}}});
  Result crlf = run("in.log\r\nout.xyz\r\n\r\n", {.files = {{"in.log", log}}});
  EXPECT_EQ(lf.status, 0) << lf.err;
  EXPECT_EQ(crlf.status, 0) << crlf.err;
  EXPECT_EQ(crlf.out, lf.out);
  EXPECT_EQ(lf.file("out.xyz"), kOneFrameXyz);
  EXPECT_EQ(crlf.file("out.xyz"), kOneFrameXyz);
  EXPECT_EQ(lf.out.find('\r'), std::string::npos);
}

// Windows takes "\" as a separator too, also after "~".
TEST(Platform, WindowsSeparatorsAndHome) {
  if (!target_is_windows()) GTEST_SKIP() << "a backslash is part of a name on POSIX systems";
  Result r = run("~\\in.log\nsub\\out.xyz\n\n",
                 {.files = {{"home/in.log", kOneFrame}, {"sub/keep", ""}},
                  .env = {{"HOME", "{dir}/home"}}});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_complete_dialogue(r, 0);
  EXPECT_EQ(r.file("sub/out.xyz"), kOneFrameXyz);

  Result s = run("sub\\in.log\n~\\nodir\\out.xyz\n\n",
                 {.files = {{"sub/in.log", kOneFrame}}, .env = {{"HOME", "{dir}/home"}}});
  EXPECT_EQ(s.status, 29);
  EXPECT_EQ(s.err, diagnostic(29, "file not found", 10, s.dir.string() + "/home\\nodir\\out.xyz"));
}

}  // namespace
}  // namespace vx::e2e
