// The end-to-end harness (see harness.hpp).
#include "harness.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace vx::e2e {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives "<missing>" and an empty one gives "", so a test that expects
// an empty XYZ file still fails when no file was written.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary mode keeps the bytes as given, so CRLF line ends in a test's input reach the program
// unchanged.
void put(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
}

// The text with every "{dir}" replaced by the folder.
std::string with_dir(std::string text, const fs::path& dir) {
  const std::string key = "{dir}";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    text.replace(at, key.size(), dir.string());
    // Steps over the inserted folder name, so the search goes on behind it and never looks at
    // replaced text again.
    at += dir.string().size();
  }
  return text;
}

}  // namespace

// A variable that is set but empty counts as unset, and the path compiled in is used.
std::string program_path() {
  const char* p = std::getenv("VELTRANIX_E2E_PROGRAM");
  return p && *p ? p : VELTRANIX_PROGRAM;
}

// The variable is split at whitespace, so a single word cannot contain a blank. It is read once,
// at the first call; unset or empty, it gives no words and the program is started directly.
const std::vector<std::string>& runner() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    const char* r = std::getenv("VELTRANIX_E2E_RUNNER");
    std::istringstream in(r ? r : "");
    for (std::string word; in >> word;) w.push_back(word);
    return w;
  }();
  return words;
}

// A non-empty variable decides alone: any value but "windows" means no, even for a program ending
// in .exe. The name is looked at only without it.
bool target_is_windows() {
  static const bool windows = [] {
    const char* t = std::getenv("VELTRANIX_E2E_TARGET");
    if (t && *t) return std::string_view(t) == "windows";
    return program_path().ends_with(".exe");
  }();
  return windows;
}

// For example, /tmp/a becomes Z:\tmp\a.
std::string windows_spelling(const fs::path& p) {
  std::string s = "Z:" + p.string();
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

std::string shown(const Result& r, const std::string& typed) {
  if (target_is_windows()) return windows_spelling(r.dir) + "\\" + typed;
  return r.dir.string() + "/" + typed;
}

Result::Result(Result&& o) noexcept
    : out(std::move(o.out)),
      err(std::move(o.err)),
      status(o.status),
      max_rss_kib(o.max_rss_kib),
      dir(std::move(o.dir)) {
  // A moved-from path has an unspecified value, so it is emptied here; otherwise the destructor of
  // the old object could delete the folder the new one now owns.
  o.dir.clear();
}

Result::~Result() {
  if (!dir.empty()) {
    std::error_code ec;
    // Folders a test made unreadable or unwritable must still go.
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // The iterator enters a folder only on the next increment, so the permissions added here
      // come in time for it to be opened.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir, ec);
  }
}

std::string Result::file(const std::string& name) const { return slurp(dir / name); }
bool Result::exists(const std::string& name) const { return fs::exists(dir / name); }

// Builds a fresh folder, starts the program in it as a child process, feeds it the input from a
// file, pipe or terminal, and polls until it exits or the deadline passes. The returned Result
// owns the folder, so its files can be read only while it lives.
Result run(const std::string& input_text, const Options& options) {
  Result r;
  char tmpl[] = "/tmp/veltranix_e2e_XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  r.dir = tmpl;
  const std::string input = with_dir(input_text, r.dir);
  std::vector<std::pair<std::string, std::string>> env;
  for (const auto& [name, value] : options.env) env.emplace_back(name, with_dir(value, r.dir));
  // The folder is the program's world; its own files live in a side folder.
  fs::path side = r.dir / ".harness";
  fs::create_directory(side);
  for (const auto& [name, content] : options.files) {
    fs::create_directories((r.dir / name).parent_path());
    put(r.dir / name, content);
  }
  put(side / "stdin", input);
  // Runs when the input files and the stdin file are in place but before the start, so it can
  // still alter them.
  if (options.setup) options.setup(r.dir);

  // The command line is prefix, runner, program, arguments, in this order.
  std::vector<std::string> words = options.prefix;
  words.insert(words.end(), runner().begin(), runner().end());
  if (options.prefix.empty()) {
    words.push_back(program_path());
  } else {
    constexpr fs::perms kOpenToAll = fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec;
    fs::copy_file(program_path(), side / "veltranix");
    // mkdtemp makes the folder accessible to its owner only; a prefix that switches to another
    // user needs it opened to enter it and write the output there.
    fs::permissions(r.dir, fs::perms::all);
    fs::permissions(side, kOpenToAll);
    fs::permissions(side / "veltranix", kOpenToAll);
    words.push_back((side / "veltranix").string());
  }
  for (const auto& a : options.args) words.push_back(a);
  // These pointers lead into the strings of words, which must not change from here until the exec.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  std::string in_path = options.stdin_path.empty() ? (side / "stdin").string() : options.stdin_path;
  std::string out_path =
      options.stdout_path.empty() ? (side / "stdout").string() : options.stdout_path;
  std::string err_path = (side / "stderr").string();

  int pipe_fds[2] = {-1, -1};
  if (options.stdin_pipe) {
    // Written in full before the start, so it must fit in the pipe.
    if (input.size() > 65536 || ::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    if (::write(pipe_fds[1], input.data(), input.size()) != ssize_t(input.size()))
      throw std::runtime_error("pipe write failed");
    ::close(pipe_fds[1]);
  }

  int terminal = -1;  // the controlling side of the terminal
  std::string terminal_name;
  if (options.stdin_terminal) {
    // O_NOCTTY keeps this terminal from becoming the controlling one of the test process.
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
      throw std::runtime_error("no pseudo-terminal");
    terminal_name = ::ptsname(terminal);
  }

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Failures between fork and exec end in _exit, which skips the exit handlers and stream
    // buffers copied from the test process. Status 126 means the preparation failed, 127 that the
    // exec did.
    if (::chdir(r.dir.c_str()) != 0) ::_exit(126);
    if (terminal >= 0) {
      // A session of its own, with the terminal as its controlling one.
      ::setsid();
      int t = ::open(terminal_name.c_str(), O_RDWR);
      struct termios mode;
      if (t < 0 || ::tcgetattr(t, &mode) != 0) ::_exit(126);
      // Without a suspend character, a Ctrl-Z in the input reaches the program as a byte instead
      // of stopping it.
      mode.c_cc[VSUSP] = _POSIX_VDISABLE;
      if (::tcsetattr(t, TCSANOW, &mode) != 0) ::_exit(126);
      ::dup2(t, 0);
      ::close(terminal);
    }
    if (options.file_size_limit > 0) {
      const rlim_t limit = static_cast<rlim_t>(options.file_size_limit);
      const struct rlimit fsize = {limit, limit};
      // Set in the child only, so the test process stays unlimited. The limit also holds for
      // standard output when that is a regular file.
      if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) ::_exit(126);
    }
    if (options.address_space_limit > 0) {
      const rlim_t limit = static_cast<rlim_t>(options.address_space_limit);
      const struct rlimit as = {limit, limit};
      if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(126);
    }
    for (const auto& [name, value] : env) {
      // Wine keeps its own HOME from the program and hands it WINEHOME as HOME.
      const bool wine_home = target_is_windows() && name == "HOME";
      ::setenv(wine_home ? "WINEHOME" : name.c_str(), value.c_str(), 1);
    }
    int in = terminal >= 0        ? 0
             : options.stdin_pipe ? pipe_fds[0]
                                  : ::open(in_path.c_str(), O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (options.stdin_pipe) ::close(pipe_fds[0]);
  int wstatus = 0;
  // wait4 gives the peak memory of this child alone.
  struct rusage usage {};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  std::size_t typed = 0;  // of the input
  off_t output_seen = 0;  // size of standard output when the last line was typed
  // Reads must return at once when there is no echo, or the loop could neither notice the exit nor
  // keep the deadline.
  if (terminal >= 0) ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  for (;;) {
    pid_t w = ::wait4(pid, &wstatus, WNOHANG, &usage);
    if (w == pid) break;
    if (terminal >= 0) {
      char echo[4096];
      // The echo is thrown away, but it has to be drained so that it cannot fill the terminal's
      // buffer.
      while (::read(terminal, echo, sizeof echo) > 0) {
      }
      // Wine's console takes the terminal over, in raw mode, once the
      // program runs; what is typed before is lost.
      struct termios mode;
      const bool ready =
          !target_is_windows() || (::tcgetattr(terminal, &mode) == 0 && !(mode.c_lflag & ICANON));
      struct stat st;
      // One line is typed each time standard output has grown since the last one, so every answer
      // follows a prompt. A program that reads twice without output in between gets no second
      // line.
      if (ready && typed < input.size() && ::stat(out_path.c_str(), &st) == 0 &&
          st.st_size > output_seen) {
        output_seen = st.st_size;
        std::size_t lf = input.find('\n', typed);
        std::string line =
            input.substr(typed, lf == std::string::npos ? std::string::npos : lf - typed);
        // With "a\nb", the first turn types "a" and ENTER and moves to 2; the second types "b"
        // without ENTER and reaches the end.
        typed = lf == std::string::npos ? input.size() : lf + 1;
        if (lf != std::string::npos) line += '\r';  // ENTER
        if (::write(terminal, line.data(), line.size()) != ssize_t(line.size()))
          throw std::runtime_error("terminal write failed");
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &wstatus, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (terminal >= 0) ::close(terminal);
  r.max_rss_kib = usage.ru_maxrss;
  // A signal is reported as a shell does it: a run killed at the deadline by SIGKILL (9) gives
  // 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  // Output sent to a path of the test's choosing is not read back, since that may be a device.
  r.out = options.stdout_path.empty() ? slurp(out_path) : std::string();
  r.err = slurp(err_path);
  // Removed last, after the output is read, so a test finds no harness files in the folder.
  fs::remove_all(side);
  return r;
}

// Compared byte for byte, including the line that holds a single blank; the reader's lines,
// output_prompt() and finished_line() follow it in a complete run.
std::string banner_and_prompt() {
  return " Veltranix: Converting trajectory of Gaussian ADMP/BOMD task from .fch/.out/.log file "
         "to .xyz trajectory file\n"
         " Version 1.2, release date: 2020-Apr-6\n"
         " If Veltranix helps your work, please cite: the Veltranix developers, Veltranix 1.2, "
         "described in its README\n"
         " Developed by the Veltranix developers\n"
         " Affiliation: the Veltranix project\n"
         " \n"
         " Input the path of the .fch file to be loaded\n"
         " e.g. C:\\palu.fch\n";
}

std::string output_prompt() {
  return " \n"
         " Input the path of the .xyz file to be outputted\n"
         " e.g. C:\\tirven.xyz\n";
}

std::string finished_line() {
  return " Exporting .xyz file finished! Press ENTER button to exit\n";
}

}  // namespace vx::e2e
