// Paths taken from console buffers, the existence test, and the opens of
// unit 10 with their errors.
#include "util/files.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "temp_channel.hpp"
#include "util/channel.hpp"
#include "util/fatal.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;

// A temporary folder, open to every user, removed with the object.
struct Folder {
  // mkdtemp replaces the six X characters in place, so the template has to be a writable array. It
  // creates the folder for its owner alone; without the wider permissions the user that
  // unprivileged() switches to could not reach the files inside.
  Folder() {
    char tmpl[] = "/tmp/vx_files_XXXXXX";
    path = ::mkdtemp(tmpl);
    fs::permissions(path, fs::perms::all);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path put(const std::string& name, const std::string& content) const {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(path / name, std::ios::binary) << content;
    return path / name;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path path;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets an environment variable for the scope; nullptr unsets it.
struct EnvGuard {
  EnvGuard(const char* name, const char* value) : name(name) {
    // The old value is copied before setenv or unsetenv runs, because either may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) saved = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    if (saved)
      ::setenv(name, saved->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Only the pointer is kept, so the name must outlive the guard; the callers pass string
  // literals.
  const char* name;
  std::optional<std::string> saved;
};

int error_of(const std::function<void()>& body) { return testing::fatal_of(body).number; }

// Blanks are trimmed at both ends but tabs are not, so "\tin.log\t " keeps both tabs. A leading
// tilde becomes HOME only when it is the whole path or a slash follows; other users' homes and
// shell variables stay as written.
TEST(Files, PathFromBuffer) {
  EnvGuard home("HOME", "/home/someone");
  struct Case {
    std::string buffer, path;
  } cases[] = {
      {"in.log", "in.log"},
      {"   in.log      ", "in.log"},
      {"  my run/in.log  ", "my run/in.log"},
      {"\tin.log\t ", "\tin.log\t"},
      {"        ", ""},
      {"", ""},
      {"~", "/home/someone"},
      {"  ~  ", "/home/someone"},
      {"~/", "/home/someone/"},
      {" ~/run/in.log ", "/home/someone/run/in.log"},
      {"~user/in.log", "~user/in.log"},
      {"~~/in.log", "~~/in.log"},
      {"./~/in.log", "./~/in.log"},
      {"$HOME/in.log", "$HOME/in.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_from_buffer(c.buffer), c.path) << c.buffer;
}

TEST(Files, HomeFromThePasswordEntryWithoutHome) {
#ifdef VELTRANIX_NO_PASSWORD_DATABASE
  // The static build knows no home directory but HOME.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    EnvGuard home("HOME", value);
    EXPECT_EQ(path_from_buffer("~/x.xyz"), std::nullopt);
  }
  return;
#endif
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  const std::string dir = pw->pw_dir;
  // An unset HOME and an empty one must both lead to the password entry.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    EnvGuard home("HOME", value);
    EXPECT_EQ(path_from_buffer("~/x.xyz"), dir + "/x.xyz");
  }
}

TEST(Files, ExistenceTest) {
  Folder f;
  f.put("file", "x");
  fs::create_directory(f.path / "dir");
  // The link targets are relative and resolve against the folder holding the link, not the working
  // directory.
  fs::create_symlink("file", f.path / "to_file");
  fs::create_symlink("dir", f.path / "to_dir");
  fs::create_symlink("nothing", f.path / "dangling");
  struct Case {
    std::string path;
    bool exists;
    // clang-format off
  } cases[] = {
      {"file", true},     {"to_file", true},  {"dir", false},    {"to_dir", false},
      {"dangling", false}, {"missing", false}, {"file/x", false}, {"", false},
      // The system would see "file" alone.
      {std::string("file\0x", 6), false},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Joining an empty name would give the folder's own path, so the empty case is passed through
    // unchanged.
    std::string p = c.path.empty() ? "" : (f.path / c.path).string();
    EXPECT_EQ(names_existing_file(p), c.exists) << c.path;
  }
  // A character device counts as existing, so the test is not limited to regular files.
  EXPECT_TRUE(names_existing_file("/dev/null"));
}

// A relative path is appended to the working directory as plain text: "." and ".." stay in place,
// and an empty path leaves just the directory and a slash.
TEST(Files, ShownPath) {
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(shown_path("/abs/x.log"), "/abs/x.log");
  EXPECT_EQ(shown_path("x.log"), cwd + "/x.log");
  EXPECT_EQ(shown_path("./a/../x.log"), cwd + "/./a/../x.log");
  EXPECT_EQ(shown_path(""), cwd + "/");
}

// A number no failure of the program has: the test's own.
constexpr auto kUnexpected = static_cast<ErrorNumber>(254);

// Runs `body` as an unprivileged user (in a child process when the tests
// run as root) and returns the error number it ended with, 0 without one.
// nullopt when that user cannot be had.
std::optional<int> unprivileged(const std::function<void()>& body) {
  auto guarded = [&] {
    try {
      body();
    } catch (const FatalError& e) {
      return static_cast<int>(e.number);
    }
    return 0;
  };
  if (::geteuid() != 0) return guarded();
  pid_t pid = ::fork();
  if (pid == 0) {
    // The user id is given up last, since the process may change its groups only while it is still
    // root. Status 255 is reserved for a failed switch and so differs from kUnexpected, 254. _exit
    // keeps the child from running the exit handlers and flushing the output buffers it inherited
    // from the test process.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    ::_exit(guarded());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported like one that could not switch
  // users.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return std::nullopt;
  return WEXITSTATUS(status);
}

TEST(Files, ReadOnlyExistingFileOpensButRefusesWrites) {
  Folder f;
  fs::path p = f.put("out.xyz", "old content\n");
  fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Root would pass the permission check, hence the other user. A failed expectation in a forked
  // child would not reach this process, so the body reports through its error number: 254 if the
  // open changed the content, 0 if the writes were accepted.
  std::optional<int> number = unprivileged([&] {
    OutputChannel ch(kUnitData, 64);
    open_output(ch, p.string());
    if (slurp(p) != "old content\n") fatal(kUnexpected);  // emptied by the open
    ch.write_line("frame");
    ch.close();
  });
  if (!number) GTEST_SKIP() << "no unprivileged user available";
  EXPECT_EQ(*number, 47);
  EXPECT_EQ(slurp(p), "old content\n");
}

// A socket in the file system: a path that names no device one can open.
int bind_socket(const fs::path& p) {
  // Binding creates the directory entry, which stays until the folder is removed. The caller
  // closes the returned descriptor.
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
  EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  return s;
}

// The 304-byte name exceeds the usual limit of 255 bytes for one path component, and
// "file/out.xyz" uses a regular file as a directory. Both share number 43 with the empty path and
// the one holding a null byte.
TEST(Files, OpenErrors) {
  Folder f;
  f.put("file", "x");
  fs::create_directory(f.path / "dir");
  int sock = bind_socket(f.path / "socket");
  struct Case {
    std::string path;
    int number;
  } cases[] = {
      {"", 43},
      {"file/out.xyz", 43},
      {std::string(300, 'n') + ".xyz", 43},
      {"missing/out.xyz", 29},
      {"dir", 30},
      {"socket", 42},
      {std::string("file\0.xyz", 9), 43},
  };
  for (const auto& c : cases) {
    std::string p = c.path.empty() ? "" : (f.path / c.path).string();
    OutputChannel ch(kUnitData, 64);
    try {
      open_output(ch, p);
      ADD_FAILURE() << c.path << " was opened";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.number, c.number) << c.path;
      EXPECT_EQ(e.unit, 10);
      EXPECT_EQ(e.file, shown_path(p));
    }
  }
  // Cut at its null byte, the last path would name this file, and a replacing open would have
  // emptied it.
  EXPECT_EQ(f.read("file"), "x");
  // Read the same way, the socket passes the existence test and fails the open.
  InputChannel in(kUnitData, 64);
  std::string sp = (f.path / "socket").string();
  EXPECT_TRUE(names_existing_file(sp));
  EXPECT_EQ(error_of([&] { open_input(in, sp); }), 42);
  ::close(sock);
}

// The new content is shorter than the old, so any bytes left over would show up in the comparison.
// The file is read only after close, when buffered output has been written.
TEST(Files, ReplacingOpenEmptiesTheFile) {
  Folder f;
  fs::path p = f.put("out.xyz", "a much longer old content\n");
  OutputChannel ch(kUnitData, 64);
  open_output(ch, p.string());
  ch.write_line("new");
  ch.close();
  EXPECT_EQ(slurp(p), "new\n");
}

TEST(Files, OpenForReadingNeedsOnlyReadPermission) {
  Folder f;
  fs::path p = f.put("in.log", "line\n");
  fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::optional<int> readable = unprivileged([&] {
    InputChannel ch(kUnitData, 64);
    open_input(ch, p.string());
    if (ch.read_line() != "line") fatal(kUnexpected);
  });
  if (!readable) GTEST_SKIP() << "no unprivileged user available";
  EXPECT_EQ(*readable, 0);
  // The owner may change the mode whatever the permission bits say, so this works after the first
  // half. That half also showed the unprivileged user can be had, so no second skip is needed.
  fs::permissions(p, fs::perms::none);
  EXPECT_EQ(unprivileged([&] {
              InputChannel ch(kUnitData, 64);
              open_input(ch, p.string());
            }),
            9);
}

}  // namespace
}  // namespace vx
