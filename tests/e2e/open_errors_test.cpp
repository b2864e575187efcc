// Failed opens of the input and output files: error number, diagnostic
// line, exit status, and what is left on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fixtures.hpp"
#include "harness.hpp"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;

TEST(OutputOpen, Errors) {
  const std::string long_home = "{dir}/" + std::string(300, 'h');
  struct Case {
    const char* what;
    std::string typed;
    int number;
    std::string description;
    // The file in the diagnostic: "{dir}" for the folder, "{here}" for the
    // folder as the program's current folder, with its separator.
    std::string shown;
    std::string home = "{dir}";
    // clang-format off
  } cases[] = {
      {"empty path", "", 43, "file name specification error", "{here}"},
      {"blank path", "        ", 43, "file name specification error", "{here}"},
      {"file used as a directory", "in.log/out.xyz", 43, "file name specification error",
       "{here}in.log/out.xyz"},
      {"name too long", "~/out.xyz", 43, "file name specification error",
       long_home + "/out.xyz", long_home},
      {"missing directory", "nodir/out.xyz", 29, "file not found", "{here}nodir/out.xyz"},
      {"missing directory, absolute", "{dir}/nodir/sub/out.xyz", 29, "file not found",
       "{dir}/nodir/sub/out.xyz"},
      {"directory", "sub", 30, "open failure", "{here}sub"},
      {"directory with blanks around", "  sub/  ", 30, "open failure", "{here}sub/"},
      // Replacing the input would lose it, by whatever name it is reached.
      {"the input again", "in.log", 43, "file name specification error", "{here}in.log"},
      {"the input, absolute", "{dir}/in.log", 43, "file name specification error",
       "{dir}/in.log"},
      {"the input by another way", " ./sub/../in.log ", 43, "file name specification error",
       "{here}./sub/../in.log"},
      {"the input through a symbolic link", "link.log", 43, "file name specification error",
       "{here}link.log"},
      {"the input through a hard link", "hard.log", 43, "file name specification error",
       "{here}hard.log"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = run("in.log\n" + c.typed + "\n\n",
                   {.files = {{"in.log", kNoTrajectory}, {"sub/keep", "kept\n"}},
                    .setup =
                        [](const fs::path& d) {
                          fs::create_symlink("in.log", d / "link.log");
                          fs::create_hard_link(d / "in.log", d / "hard.log");
                        },
                    .env = {{"HOME", c.home}}});
    std::string shown = c.shown;
    for (std::size_t at; (at = shown.find("{here}")) != std::string::npos;)
      shown.replace(at, 6, vx::e2e::shown(r, ""));
    for (std::size_t at; (at = shown.find("{dir}")) != std::string::npos;)
      shown.replace(at, 5, r.dir.string());
    EXPECT_EQ(r.status, c.number);
    EXPECT_EQ(r.err, diagnostic(c.number, c.description, 10, shown));
    EXPECT_TRUE(r.out.ends_with(output_prompt())) << r.out;
    EXPECT_EQ(r.file("in.log"), kNoTrajectory);
    EXPECT_EQ(r.file("sub/keep"), "kept\n");
  }
}

// The diagnostic is one line, whatever the name it shows holds: control
// characters of a file name are shown as '?'.
TEST(Diagnostic, ControlCharactersOfANameAreShownAsQuestionMarks) {
  VX_SKIP_ON_WINDOWS(
      "Windows file names hold no control characters, and Wine cannot name a "
      "file it hands over as standard input");
  const std::string name = "bad\x1b[2J\t\x7f.log";
  Result r = run(name + "\nout.xyz\n\n", {.files = {{name, "no atom table\n"}}});
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.err, diagnostic(24, "end-of-file during read", 10, shown(r, "bad?[2J??.log")));

  // Standard input redirected from a file whose name holds a line feed.
  char tmpl[] = "/tmp/veltranix_stdin_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path folder = tmpl;
  const fs::path input = folder / "answers\nfor the run";
  std::ofstream(input) << "in.log\n";
  Result s = run("", {.files = {{"in.log", kNoTrajectory}}, .stdin_path = input.string()});
  fs::remove_all(folder);
  EXPECT_EQ(s.status, 24);
  EXPECT_EQ(s.err, diagnostic(24, "end-of-file during read", -4,
                              (folder / "answers?for the run").string()));
}

// The C1 controls too (CSI, NEL, OSC, in UTF-8 or as a stray byte), which
// would clear the screen, split the line or set the window's title; names in
// any script stand as they are.
TEST(Diagnostic, C1ControlsOfANameAreShownAsQuestionMarks) {
  const std::string folder =
      "runs\xc2\x9b"
      "2J\xc3\xa9";
  const std::string name = folder +
                           "/in\xc2\x85x\xc2\x9d"
                           "0;t.log";
  Result r = run(name + "\nout.xyz\n\n", {.files = {{name, "no atom table\n"}}});
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.err, diagnostic(24, "end-of-file during read", 10,
                              shown(r, "runs?2J\xc3\xa9/in?x?0;t.log")));
  Result s = run("in.log\n" + folder + "/nodir/out\xc2\x9b.xyz\n\n",
                 {.files = {{"in.log", kNoTrajectory}}});
  EXPECT_EQ(s.status, 29);
  EXPECT_EQ(s.err,
            diagnostic(29, "file not found", 10, shown(s, "runs?2J\xc3\xa9/nodir/out?.xyz")));
  if (target_is_windows()) return;  // a Windows name is always UTF-16
  Result t =
      run("in.log\nnodir/out\x9b"
          "2J\x85.xyz\n\n",
          {.files = {{"in.log", kNoTrajectory}}});
  EXPECT_EQ(t.status, 29);
  EXPECT_EQ(t.err, diagnostic(29, "file not found", 10, shown(t, "nodir/out?2J?.xyz")));
}

TEST(OutputOpen, DevFullIsError38) {
  Result r = run("in.log\n/dev/full\n\n", {.files = {{"in.log", kOneFrame}}});
  EXPECT_EQ(r.status, 38);
  EXPECT_EQ(r.err, diagnostic(38, "error during write", 10, "/dev/full"));
  EXPECT_TRUE(r.out.ends_with(output_prompt())) << r.out;
}

// Permission checks never fail for root, so these run as an unprivileged user.
class Permissions : public ::testing::Test {
 protected:
  void SetUp() override {
    VX_SKIP_ON_WINDOWS(
        "uid switching: Wine runs only as the owner of its prefix, and for root "
        "it ignores a file's permissions");
    auto p = unprivileged_prefix();
    if (!p) GTEST_SKIP() << "running as root without a working setpriv";
    prefix = *p;
  }
  std::vector<std::string> prefix;
};

TEST_F(Permissions, UnreadableInputIsError9) {
  Result r =
      run("in.log\nout.xyz\n\n",
          {.files = {{"in.log", kNoTrajectory}},
           .setup = [](const fs::path& d) { fs::permissions(d / "in.log", fs::perms::none); },
           .prefix = prefix});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.err, diagnostic(9, "permission to access file denied", 10, shown(r, "in.log")));
  EXPECT_EQ(r.out, banner_and_prompt());
  EXPECT_FALSE(r.exists("out.xyz"));
}

TEST_F(Permissions, UnwritableFolderIsError9) {
  Result r =
      run("in.log\nro/out.xyz\n\n",
          {.files = {{"in.log", kNoTrajectory}, {"ro/keep", ""}},
           .setup =
               [](const fs::path& d) {
                 fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                               fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
               },
           .prefix = prefix});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.err, diagnostic(9, "permission to access file denied", 10, shown(r, "ro/out.xyz")));
  EXPECT_TRUE(r.out.ends_with(output_prompt())) << r.out;
  EXPECT_FALSE(r.exists("ro/out.xyz"));
}

// Whether the writer has something to write or not (a trajectory of no
// steps), the run never reports a read-only file as written.
TEST_F(Permissions, ReadOnlyExistingOutputKeepsItsContent) {
  const std::string old = "old trajectory\n";
  for (const std::string& log : {kOneFrame, kNoTrajectory}) {
    Result r =
        run("in.log\nout.xyz\n\n",
            {.files = {{"in.log", log}, {"out.xyz", old}},
             .setup =
                 [](const fs::path& d) {
                   fs::permissions(d / "out.xyz", fs::perms::owner_read | fs::perms::group_read |
                                                      fs::perms::others_read);
                 },
             .prefix = prefix});
    EXPECT_EQ(r.file("out.xyz"), old);
    EXPECT_EQ(r.status, 47);
    EXPECT_EQ(r.err, diagnostic(47, "write to READONLY file", 10, shown(r, "out.xyz")));
    EXPECT_TRUE(r.out.ends_with(output_prompt())) << r.out;
  }
}

TEST_F(Permissions, FileNeitherReadableNorWritableIsError9) {
  Result r =
      run("in.log\nout.xyz\n\n",
          {.files = {{"in.log", kNoTrajectory}, {"out.xyz", "old\n"}},
           .setup = [](const fs::path& d) { fs::permissions(d / "out.xyz", fs::perms::none); },
           .prefix = prefix});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.err, diagnostic(9, "permission to access file denied", 10, shown(r, "out.xyz")));
  fs::permissions(r.dir / "out.xyz", fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(r.file("out.xyz"), "old\n");
}

}  // namespace
}  // namespace vx::e2e
