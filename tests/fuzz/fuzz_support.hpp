// Shared by the fuzz targets: carving an input into parameters and content,
// channels over in-memory bytes, and the rule that a run may end only in one
// of the program's own fatal errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "util/fatal.hpp"

namespace vx::fuzz {

// The input as a stream of parameter bytes followed by the content.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  // The next byte, 0 once the input is used up.
  std::uint8_t take() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  std::string_view rest() const { return {reinterpret_cast<const char*>(p_), n_}; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

// A buffer capacity for a channel, from tiny (every line crosses the buffer
// end) to the program's own.
std::size_t capacity_choice(std::uint8_t b);

// An anonymous, seekable file holding `content`, open for reading at its
// start, and the path under which it can be opened again.
int memfd_with(std::string_view content);
std::string fd_path(int fd);

// A pipe holding `content` with its writing end closed: reads like a console
// whose user typed the content and then closed it. Falls back to a memfd when
// the content does not fit in the pipe.
int pipe_with(std::string_view content);

// Reports a fault found by a target: by default prints it and aborts, so that
// libFuzzer records the input; the corpus replay test makes it throw instead.
[[noreturn]] void fault(const std::string& what);
using FaultHandler = void (*)(const std::string& what);
void set_fault_handler(FaultHandler h);

// A failure is acceptable when it is one of `allowed` on one of `units` (or,
// for the errors of the store, on no channel).
void expect_error(const FatalError& e, std::initializer_list<int> allowed,
                  std::initializer_list<int> units);

}  // namespace vx::fuzz

// Every target is a function of this form; tests/fuzz/libfuzzer_entry.cpp
// turns one of them into a libFuzzer binary.
#define VX_FUZZ_TARGET(name) \
  extern "C" int vx_fuzz_##name(const std::uint8_t* data, std::size_t size)
