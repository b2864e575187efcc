// Support for the fuzz targets (see fuzz_support.hpp).
#include "fuzz_support.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vx::fuzz {

namespace {

// Null until set_fault_handler is called; shared by every fault() in the process.
FaultHandler handler = nullptr;

// A write may take only part of the bytes, so the loop drops what went out and tries again; empty
// content writes nothing.
void write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) fault("fuzz support: write failed");
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::size_t capacity_choice(std::uint8_t b) {
  static constexpr std::size_t kChoices[] = {1, 2, 7, 64, 81, 100, 4096, std::size_t(1) << 20};
  // The remainder keeps any byte in range: 9 picks 2, 255 picks the last entry.
  return kChoices[b % (sizeof kChoices / sizeof kChoices[0])];
}

int memfd_with(std::string_view content) {
  int fd = ::memfd_create("vx_fuzz", MFD_CLOEXEC);
  if (fd < 0) fault("fuzz support: memfd_create failed");
  write_all(fd, content);
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int pipe_with(std::string_view content) {
  // Nothing reads the pipe while it is being filled, so content beyond its buffer would block the
  // write forever.
  if (content.size() > 60000) return memfd_with(content);
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) fault("fuzz support: pipe failed");
  write_all(p[1], content);
  ::close(p[1]);
  return p[0];
}

void fault(const std::string& what) {
  // A handler that throws leaves here; one that returns falls through to the abort, so fault()
  // never returns.
  if (handler) handler(what);
  std::fprintf(stderr, "FUZZ FAULT: %s\n", what.c_str());
  std::abort();
}

void set_fault_handler(FaultHandler h) { handler = h; }

void expect_error(const FatalError& e, std::initializer_list<int> allowed,
                  std::initializer_list<int> units) {
  bool number_ok = false;
  for (int n : allowed) number_ok = number_ok || n == e.number;
  // Errors 41 and 179 need no unit when they carry no channel, but must still be in `allowed`.
  bool unit_ok = !e.has_channel && (e.number == 41 || e.number == 179);
  for (int u : units) unit_ok = unit_ok || (e.has_channel && e.unit == u);
  if (!number_ok || !unit_ok) fault("unexpected fatal error: " + diagnostic_line(e));
}

}  // namespace vx::fuzz
