// Runs the built veltranix as a user does: in a fresh temporary folder, with
// the given standard input, capturing standard output, standard error, the
// exit status and the files left behind.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vx::e2e {

struct Result {
  std::string out;            // standard output
  std::string err;            // standard error
  int status = -1;            // exit status, or 128 + signal
  long max_rss_kib = 0;       // peak resident memory of the program, in KiB
  std::filesystem::path dir;  // the folder it ran in (removed with the Result)

  // The content of a file in the folder ("<missing>" when absent).
  std::string file(const std::string& name) const;
  bool exists(const std::string& name) const;

  Result() = default;
  Result(Result&&) noexcept;
  Result& operator=(Result&&) = delete;
  ~Result();
};

struct Options {
  // Files written into the folder before the run: name and content.
  std::vector<std::pair<std::string, std::string>> files;
  // Called with the folder before the run, for anything else to set up.
  std::function<void(const std::filesystem::path&)> setup;
  // Arguments passed to the program (it ignores them).
  std::vector<std::string> args;
  // Standard input from this path instead of the text (e.g. "/dev/null").
  std::string stdin_path;
  // The text comes through a pipe instead of a file (at most 64 KiB).
  bool stdin_pipe = false;
  // Standard input is a terminal on which the text is typed, one line each
  // time the program has written more (it writes before every read); a line
  // feed is the ENTER key. The terminal's suspend key is off, so that Ctrl-Z
  // is a character.
  bool stdin_terminal = false;
  // Standard output to this path instead of a capture (e.g. "/dev/full").
  std::string stdout_path;
  // Command words put in front of the program (e.g. setpriv ...). With a
  // prefix the program runs from a copy in the folder, and the folder is
  // opened to every user, so that another user can run it and work there.
  std::vector<std::string> prefix;
  // Environment variables set for the run, on top of the test's own.
  std::vector<std::pair<std::string, std::string>> env;
  // The largest file the program may write, in bytes, as `ulimit -f` sets
  // it; 0 for no limit.
  long file_size_limit = 0;
  // The largest address space the program may take, in bytes, as `ulimit
  // -v` sets it (in kilobytes); 0 for no limit. Set after the fork, so that
  // the limit holds for the program's loading too.
  long address_space_limit = 0;
  // Seconds before the run is killed as hung.
  int timeout_seconds = 60;
};

// Runs the program with `input` as its standard input. In the input and in
// the values of `env`, "{dir}" stands for the folder's absolute path.
Result run(const std::string& input, const Options& options = {});

// The fixed console text of a run: banner and input prompt.
std::string banner_and_prompt();
// The lines between the reader's lines and the final wait.
std::string output_prompt();
std::string finished_line();

// The program under test: VELTRANIX_E2E_PROGRAM when set, else the one built
// beside these tests.
std::string program_path();

// Words put in front of the program on every run: VELTRANIX_E2E_RUNNER split
// at blanks, for a program that runs under an emulator ("wine",
// "qemu-aarch64 -L /usr/aarch64-linux-gnu"); empty when unset.
const std::vector<std::string>& runner();

// Unit 10's name in the diagnostic for a path typed relative to the run's
// folder: the folder, a separator and the path as typed. For a Windows
// program the folder is spelled as Wine shows it ("Z:\\tmp\\...\\").
std::string shown(const Result& r, const std::string& typed);
// A folder or file of this machine as a Windows program under Wine names it:
// drive Z: and backslashes.
std::string windows_spelling(const std::filesystem::path& p);

// The system the program under test is built for: VELTRANIX_E2E_TARGET,
// "linux" or "windows"; when unset, Windows for a program named "*.exe".
bool target_is_windows();

// Skips the test when the program is a Windows one (run under Wine), which
// cannot run it; the reason is shown with the skip.
#define VX_SKIP_ON_WINDOWS(reason)                                                      \
  do {                                                                                  \
    if (::vx::e2e::target_is_windows()) GTEST_SKIP() << "not under Wine: " << (reason); \
  } while (0)

}  // namespace vx::e2e
