// Paths and opens of the data file.
#include "util/files.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#ifndef VELTRANIX_NO_PASSWORD_DATABASE
#include <pwd.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include "util/fatal.hpp"

namespace vx {

namespace {

// HOME, else the password entry's directory; empty when neither is known.
// A statically linked program does not read the password database: glibc
// would load its lookup modules at run time from the shared libraries of the
// glibc it was built with, which the machine may not have. It knows HOME only.
std::string home_directory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
#ifndef VELTRANIX_NO_PASSWORD_DATABASE
  if (const passwd* pw = ::getpwuid(::getuid())) {
    if (pw->pw_dir) return pw->pw_dir;
  }
#endif
  return {};
}

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

int open_error_number(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS: return 9;
    case ENOENT: return 29;
    case ENOTDIR:
    case ENAMETOOLONG: return 43;
    case ENXIO:
    case ENODEV: return 42;
    default: return 30;
  }
}

}  // namespace

std::optional<std::string> path_from_buffer(std::string_view buffer) {
  std::string_view p = trim(buffer);
  if (p == "~" || p.starts_with("~/")) {
    // Without a home directory "~/x" must not become "/x".
    std::string home = home_directory();
    if (home.empty()) return std::nullopt;
    return home + std::string(p.substr(1));
  }
  return std::string(p);
}

bool exists_as_file(const std::string& path) {
  struct stat st;
  // The system would cut the path at a NUL byte and find a shorter name.
  if (path.empty() || holds_nul(path) || ::stat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

std::string shown_path(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  std::string s = cwd;
  s += '/';
  s += path;
  return s;
}

void open_for_reading(InputChannel& ch, const std::string& path) {
  std::string shown = shown_path(path);
  // Non-blocking, so that a named pipe without a writer reads as an empty
  // file instead of hanging the run in open(); blocking again for the reads.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fatal(open_error_number(errno), kUnitData, shown);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ch.attach(fd, std::move(shown), true);
}

void open_for_writing(OutputChannel& ch, const std::string& path) {
  std::string shown = shown_path(path);
  if (path.empty() || holds_nul(path)) fatal(43, kUnitData, shown);
  ch.prepare(shown);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    if (err == EACCES || err == EPERM) {
      // An existing file that may be read but not written: opened as it is,
      // and the first write fails.
      struct stat st;
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        int rfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (rfd >= 0) {
          ch.attach(rfd, std::move(shown), true, true);
          return;
        }
      }
    }
    fatal(open_error_number(err), kUnitData, shown);
  }
  ch.attach(fd, std::move(shown), true);
}

}  // namespace vx
