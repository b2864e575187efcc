// A channel over a temporary file, for tests of the reads that sit on the
// line channel.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "util/channel.hpp"
#include "util/fatal.hpp"

namespace vx::testing {

struct TempChannel {
  explicit TempChannel(const std::string& content,
                       std::size_t capacity = InputChannel::kDefaultCapacity,
                       int unit = kUnitData)
      : ch(unit, capacity) {
    char name[] = "/tmp/vx_reads_XXXXXX";
    int fd = ::mkstemp(name);
    path = name;
    EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
    ::lseek(fd, 0, SEEK_SET);
    ch.attach(fd, path, true);
  }
  ~TempChannel() { ::unlink(path.c_str()); }
  TempChannel(const TempChannel&) = delete;
  TempChannel& operator=(const TempChannel&) = delete;

  // The next line, or "<end>" at the end of the channel.
  std::string next() {
    std::string_view line;
    return ch.next_line(line) ? std::string(line) : std::string("<end>");
  }

  std::string path;
  InputChannel ch;
};

// The error number that `f` raises, with its channel; 0 when it raises none.
template <class F>
FatalError fatal_of(F&& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e;
  }
  return FatalError{0, false, 0, {}};
}

}  // namespace vx::testing
