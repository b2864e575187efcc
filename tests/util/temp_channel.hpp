// A channel over a temporary file, for tests of the reads that sit on the
// line channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/os.hpp"
#include "util/channel.hpp"
#include "util/fatal.hpp"

namespace vx::testing {

// A path in the temporary folder that no other test uses, `stem` and a
// random part.
inline std::string temp_path(const std::string& stem) {
  static std::mt19937_64 random{std::random_device{}()};
  return (std::filesystem::temp_directory_path() / (stem + std::to_string(random()))).string();
}

// Writes the content to a new file at the path.
inline void put_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  EXPECT_TRUE(out.good()) << path;
}

struct TempChannel {
  explicit TempChannel(const std::string& content,
                       std::size_t capacity = InputChannel::kDefaultCapacity, int unit = kUnitData)
      : path(temp_path("vx_reads_")), ch(unit, capacity, capacity) {
    put_file(path, content);
    os::Opened f = os::open_for_reading(path);
    EXPECT_NE(f.handle, os::kNoHandle) << path;
    ch.attach(f.handle, path, true);
  }
  // Closed first: Windows deletes no open file.
  ~TempChannel() {
    ch.close();
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  TempChannel(const TempChannel&) = delete;
  TempChannel& operator=(const TempChannel&) = delete;

  // The channel closed and attached to the file again, as a new TempChannel
  // over the same content would be, without writing another file: the tests
  // that read one content many times ask for this, for creating a file is
  // slow under Wine.
  void reopen() {
    ch.close();
    os::Opened f = os::open_for_reading(path);
    EXPECT_NE(f.handle, os::kNoHandle) << path;
    ch.attach(f.handle, path, true);
  }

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
  return FatalError{kNoError, false, 0, {}};
}

}  // namespace vx::testing
