// The console dialogue of whole runs: banner, the input loop, the paths as
// typed, the output file and the completion.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "fixtures.hpp"
#include "harness.hpp"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(Dialogue, CompleteRunIsByteExact) {
  Result r = run("missing.log\n\nin.log\nout.xyz\n\n", {.files = {{"in.log", kNoTrajectory}}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, banner_and_prompt() + kRetry + kRetry +
                       " Number of atoms:         0\n"
                       " Number of steps in the trajectory:          0\n" +
                       output_prompt() + finished_line());
  EXPECT_EQ(r.file("out.xyz"), "");
}

TEST(Dialogue, BannerLines) {
  Result r = run("", {.stdin_path = "/dev/null"});
  std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0].size(), 109u);
  EXPECT_EQ(lines[0],
            " Veltranix: Converting trajectory of Gaussian ADMP/BOMD task from .fch/.out/.log file "
            "to .xyz trajectory file");
  EXPECT_EQ(lines[1], " Version 1.2, release date: 2020-Apr-6");
  // Lines 3 to 5 are the program's own: one leading blank each, and within
  // the 75 columns of a free-form line.
  for (int i : {2, 3, 4}) {
    EXPECT_EQ(lines[i].substr(0, 1), " ") << lines[i];
    EXPECT_NE(lines[i][1], ' ') << lines[i];
    EXPECT_NE(lines[i].find("Veltranix"), std::string::npos) << lines[i];
  }
  EXPECT_NE(lines[2].find("1.2"), std::string::npos);
  EXPECT_NE(lines[2].find("README"), std::string::npos);
  EXPECT_NE(lines[3].find("the Veltranix developers"), std::string::npos);
  EXPECT_NE(lines[4].find("the Veltranix project"), std::string::npos);
  EXPECT_LE(lines[3].size(), 75u);
  EXPECT_LE(lines[4].size(), 75u);
  EXPECT_EQ(lines[5], " ");
  EXPECT_EQ(lines[6], " Input the path of the .fch file to be loaded");
  EXPECT_EQ(lines[7], " e.g. C:\\palu.fch");
}

TEST(Dialogue, RejectedPathsAreAskedAgainWithoutPrompt) {
  struct Case {
    const char* what;
    std::string typed;  // lines before the good path
    int rejected;
  } cases[] = {
      {"missing path", "missing.log\n", 1},
      {"directory", "sub\n", 1},
      {"directory through a link", "dirlink\n", 1},
      {"dangling link", "dangling\n", 1},
      {"empty line", "\n", 1},
      {"all blanks", "      \n", 1},
      {"tab is part of the path", "\tin.log\n", 1},
      {"missing, directory, then the file", "missing.log\nsub\n", 2},
      {"many tries", "a\nb\nc\nd\ne\n", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = run(
        c.typed + "in.log\nout.xyz\n\n",
        {.files = {{"in.log", kNoTrajectory}, {"sub/keep", ""}}, .setup = [](const fs::path& d) {
           fs::create_directory_symlink("sub", d / "dirlink");
           fs::create_symlink("nowhere.log", d / "dangling");
         }});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_complete_dialogue(r, c.rejected);
    EXPECT_TRUE(r.exists("out.xyz"));
  }
}

TEST(Dialogue, PathAsTyped) {
  struct Case {
    const char* what;
    std::string file;   // the input file in the folder
    std::string typed;  // the input line
  } cases[] = {
      {"leading blanks", "in.log", "    in.log"},
      {"trailing blanks", "in.log", "in.log     "},
      {"both", "in.log", "  in.log  "},
      {"inner blanks kept", "my run.log", "  my run.log "},
      {"carriage return before the line feed", "in.log", "in.log\r"},
      {"link to a file", "real.log", "link.log"},
      {"absolute path", "in.log", "{dir}/in.log"},
      {"relative path upwards", "sub/in.log", "sub/../sub/./in.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result s = run(c.typed + "\nout.xyz\n\n",
                   {.files = {{c.file, kNoTrajectory}}, .setup = [](const fs::path& d) {
                      if (fs::exists(d / "real.log"))
                        fs::create_symlink("real.log", d / "link.log");
                    }});
    EXPECT_EQ(s.status, 0) << s.err;
    expect_complete_dialogue(s, 0);
  }
}

// A path is read into 200 columns. A line that goes on past them with
// anything but blanks names some other file than its first 200 columns do.
TEST(Dialogue, PathsLongerThan200Columns) {
  const std::string name200 = std::string(196, 'a') + ".log";
  const std::string name201 = std::string(197, 'b') + ".log";
  const std::string blanks(300, ' ');
  // Input: the first 200 columns name a file, the whole line does not; the
  // whole line names a file, its first 200 columns do not.
  for (const std::string& typed : {name200 + "zzz.fch", name200 + blanks + "x", name201}) {
    Result r =
        run(typed + "\nin.log\nout.xyz\n\n",
            {.files = {{name200, kOneFrame}, {name201, kOneFrame}, {"in.log", kNoTrajectory}}});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_complete_dialogue(r, 1);
    EXPECT_EQ(r.file("out.xyz"), "");
  }
  // Blanks alone after column 200 change nothing.
  Result b = run(name200 + blanks + "\nout.xyz\n\n", {.files = {{name200, kNoTrajectory}}});
  EXPECT_EQ(b.status, 0) << b.err;
  expect_complete_dialogue(b, 0);

  // Output: error 43 naming the first 200 columns; no file of either name is
  // created or emptied.
  const std::string out200 = std::string(196, 'o') + ".xyz";
  Result t = run("in.log\n" + out200 + "-cut.xyz\n\n",
                 {.files = {{"in.log", kOneFrame}, {out200, "old\n"}}});
  EXPECT_EQ(t.status, 43);
  EXPECT_EQ(t.err, diagnostic(43, "file name specification error", 10, shown(t, out200)));
  EXPECT_TRUE(t.out.ends_with(output_prompt())) << t.out;
  EXPECT_EQ(t.file(out200), "old\n");
  EXPECT_FALSE(t.exists(out200 + "-cut.xyz"));
  Result u = run("in.log\n" + out200 + blanks + "\n\n", {.files = {{"in.log", kOneFrame}}});
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_NE(u.file(out200), "<missing>");
}

// The system cuts a path at a NUL byte: a typed path holding one names no
// file, and no file is opened by its shorter name.
TEST(Dialogue, PathsHoldingANulByte) {
  using std::string_literals::operator""s;
  Result r = run("in.log\0junk.fch\nin.log\nout.xyz\n\n"s, {.files = {{"in.log", kOneFrame}}});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_complete_dialogue(r, 1);

  Result s = run("in.log\nout.xyz\0x\n\n"s, {.files = {{"in.log", kOneFrame}}});
  EXPECT_EQ(s.status, 43);
  EXPECT_EQ(s.err, diagnostic(43, "file name specification error", 10, shown(s, "out.xyz?x")));
  EXPECT_FALSE(s.exists("out.xyz"));
}

// A file with the input's content, but another file, is replaced as usual;
// the output may be the input file only when that is no regular file.
TEST(Dialogue, OutputBesideTheInput) {
  Result r =
      run("in.log\ncopy.log\n\n", {.files = {{"in.log", kOneFrame}, {"copy.log", kOneFrame}}});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_complete_dialogue(r, 0);
  EXPECT_EQ(r.file("in.log"), kOneFrame);
  EXPECT_NE(r.file("copy.log"), kOneFrame);

  Result s = run("in.log\n/dev/null\n\n", {.files = {{"in.log", kOneFrame}}});
  EXPECT_EQ(s.status, 0) << s.err;
  expect_complete_dialogue(s, 0);
}

TEST(Dialogue, ExistingOutputIsReplaced) {
  Result r =
      run("in.log\nout.xyz\n\n",
          {.files = {{"in.log", kNoTrajectory}, {"out.xyz", "old content\nof three\nlines\n"}}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.file("out.xyz"), "");
}

TEST(Dialogue, OutputThroughALinkReplacesItsTarget) {
  Result r =
      run("in.log\nlink.xyz\n\n",
          {.files = {{"in.log", kNoTrajectory}, {"target.xyz", "old\n"}},
           .setup = [](const fs::path& d) { fs::create_symlink("target.xyz", d / "link.xyz"); }});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.file("target.xyz"), "");
  EXPECT_TRUE(fs::is_symlink(r.dir / "link.xyz"));
}

TEST(Dialogue, ArgumentsAreIgnored) {
  const std::string input = "in.log\nout.xyz\n\n";
  Result plain = run(input, {.files = {{"in.log", kNoTrajectory}}});
  Result with_args = run(input, {.files = {{"in.log", kNoTrajectory}},
                                 .args = {"other.log", "--help", "-o", "x.xyz", ""}});
  EXPECT_EQ(with_args.status, 0) << with_args.err;
  EXPECT_EQ(with_args.out, plain.out);
  EXPECT_EQ(with_args.err, "");
  EXPECT_FALSE(with_args.exists("x.xyz"));
  EXPECT_TRUE(with_args.exists("out.xyz"));
}

TEST(Dialogue, LastAnswerWithoutLineFeed) {
  Result r = run("in.log\nout.xyz\nbye", {.files = {{"in.log", kNoTrajectory}}});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_complete_dialogue(r, 0);
}

TEST(Dialogue, HomeDirectory) {
  struct Case {
    const char* what;
    std::string home;
    std::string typed;  // input path, then output path
    int rejected;
    std::string written;  // where the XYZ file lands, relative to the folder
  } cases[] = {
      {"both in the home directory", "{dir}/home", "~/in.log\n~/out.xyz", 0, "home/out.xyz"},
      {"blanks around the tilde", "{dir}/home", "   ~/in.log \n  ~/out.xyz", 0, "home/out.xyz"},
      {"home with a trailing slash", "{dir}/home/", "~/in.log\n~/out.xyz", 0, "home/out.xyz"},
      {"tilde alone is the home directory itself", "{dir}/home", "~\nin.log\nout.xyz", 1,
       "out.xyz"},
      {"no other form is expanded", "{dir}/home", "~x/in.log\na~/out.xyz", 0, "a~/out.xyz"},
      {"a tilde further on is kept", "{dir}/home", "./~/in.log\n~out.xyz", 0, "~out.xyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = run(c.typed + "\n\n", {.files = {{"home/in.log", kNoTrajectory},
                                                {"~x/in.log", kNoTrajectory},
                                                {"~/in.log", kNoTrajectory},
                                                {"in.log", kNoTrajectory},
                                                {"a~/keep", ""}},
                                      .env = {{"HOME", c.home}}});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_complete_dialogue(r, c.rejected);
    EXPECT_TRUE(r.exists(c.written));
  }
}

// With HOME empty and no password entry for the user no home directory is
// known: "~" names nothing, rather than the root folder.
TEST(Dialogue, NoHomeDirectoryKnown) {
  VX_SKIP_ON_WINDOWS("uid switching, and Wine always sets USERPROFILE");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a password entry";
  if (::getpwuid(54321) != nullptr) GTEST_SKIP() << "uid 54321 has a password entry here";
  const std::vector<std::string> nobody = {"setpriv", "--reuid=54321", "--regid=54321",
                                           "--clear-groups"};
  if (std::system("setpriv --reuid=54321 --regid=54321 --clear-groups true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "setpriv does not work here";
  const Options options = {.files = {{"in.log", kOneFrame}, {"~/in.log", kOneFrame}},
                           .prefix = nobody,
                           .env = {{"HOME", ""}}};
  Result r = run("~/in.log\n~\nin.log\n  ~/o.xyz \n\n", options);
  EXPECT_EQ(r.status, 29);
  EXPECT_EQ(r.err, diagnostic(29, "file not found", 10, "~/o.xyz"));
  EXPECT_TRUE(r.out.starts_with(banner_and_prompt() + kRetry + kRetry + " Number of atoms:"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with(output_prompt())) << r.out;
  EXPECT_FALSE(fs::exists("/o.xyz"));
}

}  // namespace
}  // namespace vx::e2e
