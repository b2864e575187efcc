// The end of standard input at each console read, and the console as the
// diagnostic names it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "harness.hpp"

namespace vx::e2e {
namespace {

const std::string kEndOfFile = "end-of-file during read";

TEST(EndOfInput, AtEachConsoleReadIsError24) {
  struct Case {
    const char* what;
    std::string input;
    std::string console;  // what the console shows, when no reader ran
    // clang-format off
  } cases[] = {
      {"at the first input path", "", banner_and_prompt()},
      {"after a rejected path", "missing.log\n", banner_and_prompt() + kRetry},
      {"after a rejected last line without line feed", "missing.log",
       banner_and_prompt() + kRetry},
      {"at the output path", "in.log\n", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = run(c.input, {.files = {{"in.log", kNoTrajectory}}});
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(r.err, diagnostic(24, kEndOfFile, -4, stdin_file(r)));
    if (c.input.find("in.log") == std::string::npos) {
      EXPECT_EQ(r.out, c.console);
    } else {
      // The reader's lines lie before the output prompt.
      EXPECT_TRUE(r.out.starts_with(banner_and_prompt())) << r.out;
      EXPECT_TRUE(r.out.ends_with(output_prompt())) << r.out;
    }
    EXPECT_FALSE(r.exists("out.xyz"));
  }
}

TEST(EndOfInput, AtTheFinalWaitComesAfterACompleteFile) {
  const std::string answers = "in.log\nout.xyz\n";
  Result complete = run(answers + "\n", {.files = {{"in.log", kOneFrame}}});
  Result cut = run(answers, {.files = {{"in.log", kOneFrame}}});
  ASSERT_EQ(complete.status, 0) << complete.err;
  EXPECT_EQ(cut.status, 24);
  EXPECT_EQ(cut.err, diagnostic(24, kEndOfFile, -4, stdin_file(cut)));
  EXPECT_EQ(cut.out, complete.out);
  EXPECT_TRUE(cut.out.ends_with(finished_line()));
  ASSERT_TRUE(cut.exists("out.xyz"));
  EXPECT_EQ(cut.file("out.xyz"),
            "           1\n"
            " Created by Veltranix, frame       1\n"
            "O     0.529177    1.058354    1.587532\n");
  EXPECT_EQ(cut.file("out.xyz"), complete.file("out.xyz"));
}

TEST(ConsoleName, ShowsWhatStandardInputIs) {
  Result devnull = run("", {.stdin_path = "/dev/null"});
  EXPECT_EQ(devnull.status, 24);
  EXPECT_EQ(devnull.err, diagnostic(24, kEndOfFile, -4, null_device_name()));

  Result piped = run("in.log\n", {.files = {{"in.log", kNoTrajectory}}, .stdin_pipe = true});
  EXPECT_EQ(piped.status, 24);
  // Windows names every pipe "pipe".
  const std::string pipe_name = target_is_windows() ? "pipe" : "pipe:\\[[0-9]+\\]";
  EXPECT_TRUE(std::regex_match(
      piped.err, std::regex("veltranix: severe \\(24\\): end-of-file during read, unit -4, "
                            "file " +
                            pipe_name + "\n")))
      << piped.err;
  EXPECT_TRUE(piped.out.ends_with(output_prompt())) << piped.out;
}

// Typed at a terminal: the console is named as the system names it, a path
// in any script is taken as typed, and the end of the input is the system's
// end-of-input key (Ctrl-D; Ctrl-Z and ENTER at a Windows console).
TEST(ConsoleName, ATerminal) {
  const std::string end_key = target_is_windows() ? "\x1a\n" : "\x04";
  // Wine reads the terminal in the encoding of the locale.
  const std::vector<std::pair<std::string, std::string>> utf8 = {{"LANG", "C.UTF-8"}};
  Result r = run("missing.log\n" + end_key, {.stdin_terminal = true, .env = utf8});
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.out, banner_and_prompt() + kRetry);
  const std::string name = target_is_windows() ? "CON" : "/dev/pts/[0-9]+";
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("veltranix: severe \\(24\\): end-of-file during read, unit -4, "
                        "file " +
                        name + "\n")))
      << r.err;

  const std::string folder = "d\xc3\xa9";
  Result s =
      run(folder + "/\xc3\xbc.log\nout.xyz\n\n",
          {.files = {{folder + "/\xc3\xbc.log", kOneFrame}}, .stdin_terminal = true, .env = utf8});
  EXPECT_EQ(s.status, 0) << s.err;
  expect_complete_dialogue(s, 0);
  EXPECT_EQ(s.file("out.xyz"),
            "           1\n"
            " Created by Veltranix, frame       1\n"
            "O     0.529177    1.058354    1.587532\n");
}

TEST(ConsoleName, FailedConsoleWriteIsError38) {
  VX_SKIP_ON_WINDOWS("/dev/full as standard output is a character device to Wine, shown as NUL");
  Result r = run("in.log\nout.xyz\n\n",
                 {.files = {{"in.log", kNoTrajectory}}, .stdout_path = "/dev/full"});
  EXPECT_EQ(r.status, 38);
  EXPECT_EQ(r.err, diagnostic(38, "error during write", -1, "/dev/full"));
  // The banner could not be shown, so nothing was read or written after it.
  EXPECT_FALSE(r.exists("out.xyz"));
}

TEST(ConsoleName, PipedAnswersGiveTheSameRun) {
  const std::string answers = "missing\nin.log\nout.xyz\n\n";
  Result file = run(answers, {.files = {{"in.log", kOneFrame}}});
  Result piped = run(answers, {.files = {{"in.log", kOneFrame}}, .stdin_pipe = true});
  EXPECT_EQ(piped.status, file.status);
  EXPECT_EQ(piped.out, file.out);
  EXPECT_EQ(piped.file("out.xyz"), file.file("out.xyz"));
}

}  // namespace
}  // namespace vx::e2e
