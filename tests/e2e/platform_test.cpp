// What the operating system decides: names in any script, the separators
// and home folder of each system, and bytes taken as they stand (a carriage
// return typed before a line feed is dropped, a Ctrl-Z byte is data, no
// carriage return is written).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
  Result s =
      run("in.log\n" + folder + "/nodir/\xc3\xa9.xyz\n\n", {.files = {{"in.log", kOneFrame}}});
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
  Result r = run(
      "~\\in.log\nsub\\out.xyz\n\n",
      {.files = {{"home/in.log", kOneFrame}, {"sub/keep", ""}}, .env = {{"HOME", "{dir}/home"}}});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_complete_dialogue(r, 0);
  EXPECT_EQ(r.file("sub/out.xyz"), kOneFrameXyz);

  Result s = run("sub\\in.log\n~\\nodir\\out.xyz\n\n",
                 {.files = {{"sub/in.log", kOneFrame}}, .env = {{"HOME", "{dir}/home"}}});
  EXPECT_EQ(s.status, 29);
  EXPECT_EQ(s.err, diagnostic(29, "file not found", 10, s.dir.string() + "/home\\nodir\\out.xyz"));
}

// A last name made of a device name and an extension is the device on
// Windows: nothing would be written ("nul.xyz") or the frames would go to a
// port ("com1.xyz"). As the output it is error 43, as the input no file. The
// device asked for by its very name stays the device.
TEST(Platform, WindowsDeviceNamesWithAnExtension) {
  if (!target_is_windows()) GTEST_SKIP() << "such names are ordinary files on POSIX systems";
  for (const std::string typed : {"nul.xyz", "NUL.traj.xyz", "aux.xyz", "com1.xyz", "con.out.xyz",
                                  "Nul .xyz", "sub\\lpt3.xyz", "conout$.xyz"}) {
    SCOPED_TRACE(typed);
    Result r =
        run("in.log\n" + typed + "\n\n", {.files = {{"in.log", kOneFrame}, {"sub/keep", ""}}});
    EXPECT_EQ(r.status, 43);
    EXPECT_EQ(r.err, diagnostic(43, "file name specification error", 10, shown(r, typed)));
    EXPECT_TRUE(r.out.ends_with(output_prompt())) << r.out;
  }
  Result in = run("nul.log\nCOM1.log\nin.log\nout.xyz\n\n", {.files = {{"in.log", kOneFrame}}});
  EXPECT_EQ(in.status, 0) << in.err;
  expect_complete_dialogue(in, 2);
  EXPECT_EQ(in.file("out.xyz"), kOneFrameXyz);
  Result device = run("in.log\nNUL\n\n", {.files = {{"in.log", kOneFrame}}});
  EXPECT_EQ(device.status, 0) << device.err;
  expect_complete_dialogue(device, 0);
}

#ifdef VELTRANIX_HOLDER
// Another Windows program, started under the same Wine as the program under
// test, that holds a file open until the returned object goes.
class HeldFile {
 public:
  HeldFile(const std::filesystem::path& file, const std::filesystem::path& mark,
           const char* sharing) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<std::string> words = runner();
    words.push_back(VELTRANIX_HOLDER);
    words.push_back(windows_spelling(file));
    words.push_back(windows_spelling(mark));
    words.push_back(sharing);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[0], 0);
      ::close(fds[1]);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[0]);
    input_ = fds[1];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held_ = std::filesystem::exists(mark);
  }
  ~HeldFile() {
    if (input_ >= 0) ::close(input_);  // the holder lets go and ends
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool held_ = false;
};

// An output that another program holds open for writing is in use, whether
// that program lets others read it or nothing: error 9, and the file keeps
// what it holds.
TEST(Platform, WindowsOutputHeldByAnotherProgramIsError9) {
  for (const char* sharing : {"read", "none"}) {
    SCOPED_TRACE(sharing);
    std::unique_ptr<HeldFile> holder;
    Result r = run("in.log\nout.xyz\n\n", {.files = {{"in.log", kOneFrame}, {"out.xyz", "old\n"}},
                                           .setup = [&](const std::filesystem::path& d) {
                                             holder = std::make_unique<HeldFile>(
                                                 d / "out.xyz", d / ".harness" / "held", sharing);
                                             ASSERT_TRUE(holder->held());
                                           }});
    holder.reset();
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, diagnostic(9, "permission to access file denied", 10, shown(r, "out.xyz")));
    EXPECT_TRUE(r.out.ends_with(output_prompt())) << r.out;
    EXPECT_EQ(r.file("out.xyz"), "old\n");
  }
}
#endif

}  // namespace
}  // namespace vx::e2e
