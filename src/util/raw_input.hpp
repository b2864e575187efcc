// Raw access to an input channel's buffer, for the reads that scan the
// buffered bytes themselves instead of taking them line by line: the label
// locator and the field read (and the channel's tests). Everything else
// reads through the line calls of channel.hpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/channel.hpp"

namespace vx::detail {

// The channel's raw members, as channel.hpp describes them: the window from
// the position on, filling it, passing over a line too long to hold, and
// placing the position inside the window or at the end.
class RawInput {
 public:
  explicit RawInput(InputChannel& ch) : ch_(ch) {}

  std::string_view window() const { return ch_.window(); }
  std::uint64_t position() const { return ch_.position(); }
  bool fill() { return ch_.fill(); }
  bool discard_line() { return ch_.discard_line(); }
  void stand_before(std::uint64_t offset) { ch_.stand_before(offset); }
  void set_at_end() { ch_.set_at_end(); }

 private:
  InputChannel& ch_;
};

}  // namespace vx::detail
