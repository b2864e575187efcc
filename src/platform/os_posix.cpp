// The platform layer on POSIX systems (see os.hpp).
#include <fcntl.h>
#include <pthread.h>
#ifndef VELTRANIX_NO_PASSWORD_DATABASE
#include <pwd.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/live_views.hpp"
#include "platform/os.hpp"

namespace vx::os {

namespace {
int fd_of(Handle h) { return static_cast<int>(h); }
}  // namespace

Opened open_for_reading(const std::string& path) {
  // Non-blocking, so that a named pipe without a writer reads as an empty
  // file instead of hanging the run in open(); blocking again for the reads.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {kNoHandle, detail::failure_from_errno(errno)};
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {fd, OpenFailure::none};
}

Opened open_replacing(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {kNoHandle, detail::failure_from_errno(errno)};
  return {fd, OpenFailure::none};
}

namespace {
std::optional<FileId> regular_file_id(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
}  // namespace

std::optional<FileId> file_id(Handle h) {
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0) return std::nullopt;
  return regular_file_id(st);
}

std::optional<FileId> file_id(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return regular_file_id(st);
}

long long read(Handle h, char* buf, std::size_t n) {
  ssize_t got = ::read(fd_of(h), buf, n);
  if (got >= 0) return got;
  return errno == EINTR ? kInterrupted : -1;
}

long long read_at(Handle h, std::uint64_t offset, char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::pread(fd_of(h), buf, n, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

long long write(Handle h, const char* buf, std::size_t n) {
  ssize_t put = ::write(fd_of(h), buf, n);
  if (put >= 0) return put;
  return errno == EINTR ? kInterrupted : -1;
}

bool seek(Handle h, std::uint64_t offset) {
  return ::lseek(fd_of(h), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool close(Handle h) { return ::close(fd_of(h)) == 0 || errno == EINTR; }

void advise_huge_pages(void* p, std::size_t n) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + n) & ~(kHuge - 1);
  // A refusal (a kernel without them) leaves the memory as it was.
  if (first < last) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

std::optional<FileStamp> file_stamp(Handle h) {
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
  const struct timespec& t = st.st_mtim;
  return FileStamp{
      static_cast<std::uint64_t>(st.st_size),
      static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec)};
}

void nap() {
  struct timespec t = {0, 1000000};
  ::nanosleep(&t, nullptr);
}

std::size_t page_size() {
  static const std::size_t size = [] {
    long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t(4096);
  }();
  return size;
}

std::size_t map_granularity() { return page_size(); }

namespace {

// A load from a page of a file that was cut short while mapped raises
// SIGBUS. Inside a live view the handler puts a page of zeros in its place
// and notes the loss; the load is then made again and succeeds. The channel
// asks view_lost() before it hands out what it read.
//
// Any other SIGBUS is handed on, once, to the handler that was there before
// (a sanitizer's, an interpreter's fault handler), else the default action
// ends the process. A handler handed a fault may give it back: by putting
// the one it replaced (this guard) in place again and raising the signal, as
// Python's faulthandler does, or by returning; the guard then takes the
// default action, so that the two never hand one fault to each other for
// ever. A handler installed in front of the guard while a view is live
// (before the next view puts the guard back in front) is handed a view's
// fault first; when it gives it back so, the load is made again and comes
// to the guard.
std::size_t guard_page = 4096;  // page_size(), read by the handler
struct sigaction previous_sigbus;
volatile sig_atomic_t handing_on = 0;         // inside the handler handed a fault
volatile sig_atomic_t given_back_raised = 0;  // it raised the signal again on its way out

[[noreturn]] void take_default_action() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGBUS, &dfl, nullptr);
  ::raise(SIGBUS);  // delivered at once, or on return from the handler
  sigset_t bus;
  ::sigemptyset(&bus);
  ::sigaddset(&bus, SIGBUS);
  ::pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
  ::_exit(128 + SIGBUS);  // not reached
}

// True when a live view's file is now shorter than the view: its pages
// beyond the new end fault.
bool a_view_was_cut() {
  for (int slot = 0; slot < detail::kMaxViews; ++slot) {
    const detail::LiveView& v = detail::live_view(slot);
    const std::uintptr_t b = v.begin.load(std::memory_order_acquire);
    if (b == 0 || b == detail::kClaimed) continue;
    struct stat st;
    const int fd = static_cast<int>(v.handle.load(std::memory_order_relaxed));
    if (::fstat(fd, &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) < v.file_end.load(std::memory_order_relaxed))
      return true;
  }
  return false;
}

void on_sigbus(int sig, siginfo_t* info, void* context) {
  const bool raised = info->si_code <= 0;  // sent (raise, kill), not a fault of a load
  if (!raised) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (detail::LiveView* v = detail::view_holding(at)) {
      void* page = reinterpret_cast<void*>(at & ~(std::uintptr_t(guard_page) - 1));
      if (::mmap(page, guard_page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
          MAP_FAILED) {
        v->lost.store(true, std::memory_order_release);
        return;
      }
    }
  }
  // Given back by the handler it was handed to: the default action.
  const bool given_back = handing_on || (raised && given_back_raised);
  given_back_raised = 0;
  if (given_back) take_default_action();
  // Raised by a handler in front of the guard that took a view's fault and
  // gave it back: the load faults again, and now reaches the guard.
  if (raised && a_view_was_cut()) return;
  const bool has_action =
      (previous_sigbus.sa_flags & SA_SIGINFO)
          ? previous_sigbus.sa_sigaction != nullptr
          : previous_sigbus.sa_handler != SIG_DFL && previous_sigbus.sa_handler != SIG_IGN;
  if (!has_action) take_default_action();
  handing_on = 1;
  if (previous_sigbus.sa_flags & SA_SIGINFO) {
    previous_sigbus.sa_sigaction(sig, info, context);
  } else {
    previous_sigbus.sa_handler(sig);
  }
  handing_on = 0;
  // Raised again while this handler blocks the signal: it comes back on return.
  sigset_t pending;
  if (::sigpending(&pending) == 0 && ::sigismember(&pending, SIGBUS) == 1) given_back_raised = 1;
  // A fault of a load that the handler left as it was comes back to it on
  // return, as it would without the guard.
}

// Before every view: a handler installed since the last one (an
// interpreter's fault handler, say) would take the view's faults for its own
// and end the process, so the guard goes back in front of it and passes it
// every fault that is not a view's.
void install_view_guard() {
  // Several reads may map at once; a fork waits for the few calls inside.
  static std::mutex& installing = *new std::mutex;
  static const bool forks_wait =
      (::pthread_atfork([] { installing.lock(); }, [] { installing.unlock(); },
                        [] { installing.unlock(); }),
       true);
  (void)forks_wait;
  std::lock_guard<std::mutex> one_at_a_time(installing);
  static bool page_known = false;
  if (!page_known) {
    guard_page = page_size();
    page_known = true;
  }
  struct sigaction now {};
  if (::sigaction(SIGBUS, nullptr, &now) != 0) return;
  if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == on_sigbus) return;
  struct sigaction sa {};
  sa.sa_sigaction = on_sigbus;
  sa.sa_flags = SA_SIGINFO;
  ::sigemptyset(&sa.sa_mask);
  struct sigaction before {};
  if (::sigaction(SIGBUS, &sa, &before) == 0) previous_sigbus = before;
}

}  // namespace

View map_view(Handle h, std::uint64_t offset, std::size_t length, bool whole) {
  install_view_guard();
  if (length == 0) return {};
  const int slot = detail::claim_view_slot();
  if (slot < 0) return {};
  int flags = MAP_SHARED;
#ifdef MAP_POPULATE
  // The pages are wanted, in order, at once: one call instead of a fault
  // for every few of them.
  if (whole) flags |= MAP_POPULATE;
#endif
  void* p = ::mmap(nullptr, length, PROT_READ, flags, fd_of(h), static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    detail::release_view_slot(slot);
    return {};
  }
  return detail::publish_view(slot, p, length, guard_page, h, offset + length);
}

void unmap_view(View& v) {
  if (!v.address) return;
  void* address = const_cast<char*>(v.address);
  const std::size_t length = v.length;
  detail::retire_view(v);
  ::munmap(address, length);
}

FileKind file_kind(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileKind::missing;
  if (S_ISDIR(st.st_mode)) return FileKind::folder;
  return S_ISREG(st.st_mode) ? FileKind::regular : FileKind::other;
}

bool lookup_refused(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) != 0 && errno == EACCES;
}

Handle standard_input() { return 0; }
Handle standard_output() { return 1; }
Handle standard_error() { return 2; }

std::string stream_name(Handle h, const char* fallback) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_of(h));
  char target[4096];
  ssize_t n = ::readlink(path, target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return fallback;
  return std::string(target, static_cast<std::size_t>(n));
}

bool is_separator(char c) { return c == '/'; }

bool is_absolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string current_folder() {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return {};
  return cwd;
}

std::string joined(const std::string& folder, std::string_view path) {
  std::string s = folder;
  s += '/';
  s += path;
  return s;
}

// HOME, else the password entry's directory. A statically linked program
// does not read the password database: glibc would load its lookup modules at
// run time from the shared libraries of the glibc it was built with, which
// the machine may not have. It knows HOME only.
std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home);
#ifndef VELTRANIX_NO_PASSWORD_DATABASE
  if (const passwd* pw = ::getpwuid(::getuid())) {
    if (pw->pw_dir) return std::string(pw->pw_dir);
  }
#endif
  return std::nullopt;
}

void prepare_process() {
  // A closed pipe on standard output is a failed write (38), not a signal;
  // so is a write beyond the file-size limit (EFBIG).
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void on_fork_child(void (*child)()) { (void)::pthread_atfork(nullptr, nullptr, child); }

}  // namespace vx::os
