// Text channels over the files of the platform layer (see channel.hpp).
#include "util/channel.hpp"

#include <cstring>

#include "util/fatal.hpp"
#include "util/forever.hpp"

namespace vx {

// The console is read as a stream, even when it is a file. Never
// destroyed (see channel.hpp).
namespace {
Forever<InputChannel> console_in_object(kUnitConsoleIn, std::size_t(1) << 16, std::size_t(0));
Forever<OutputChannel> console_out_object(kUnitConsoleOut, std::size_t(1) << 16);
Forever<InputChannel> data_in_object(kUnitData);
Forever<OutputChannel> data_out_object(kUnitData);
}  // namespace
InputChannel& console_in = console_in_object.get();
OutputChannel& console_out = console_out_object.get();
InputChannel& data_in = data_in_object.get();
OutputChannel& data_out = data_out_object.get();

InputChannel::InputChannel(int unit, std::size_t capacity, std::size_t map_window)
    : source_(unit, capacity, map_window) {}

void InputChannel::reset_position() {
  pos_ = last_ = 0;
  jumped_ = 0;
  eof_ = last_met_end_ = false;
  last_overflowed_ = last_unterminated_ = false;
}

void InputChannel::attach(os::Handle fd, std::string name, bool owned) {
  reset_position();
  source_.attach(fd, std::move(name), owned);
}

void InputChannel::attach_bytes(std::string_view bytes, std::string name) {
  reset_position();
  source_.attach_bytes(bytes, std::move(name));
}

void InputChannel::close() {
  reset_position();
  source_.close();
}

void InputChannel::close_quietly() {
  reset_position();
  source_.release();
}

namespace {
bool all_blanks(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }
}  // namespace

bool InputChannel::discard_line() {
  bool nonblank = false;
  last_unterminated_ = false;
  for (;;) {
    std::string_view w = window();
    if (const void* lf = std::memchr(w.data(), '\n', w.size())) {
      std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - w.data());
      std::string_view rest = w.substr(0, n);
      if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
      pos_ += n + 1;
      source_.check_view();
      return nonblank || !all_blanks(rest);
    }
    // Drop everything buffered and read on. A carriage return at the very
    // end may still stand before a line feed, so it is looked at with what
    // follows.
    std::size_t keep = !w.empty() && w.back() == '\r' ? 1 : 0;
    nonblank = nonblank || !all_blanks(w.substr(0, w.size() - keep));
    // Past what was looked at: a refill of a buffer that moves on drops it.
    pos_ = source_.end() - keep;
    if (!fill()) {
      // The line was the last, without line feed.
      pos_ += keep;
      last_unterminated_ = true;
      return nonblank;
    }
  }
}

bool InputChannel::take(std::string_view& line, std::string_view whole, std::size_t limit) {
  if (whole.size() <= limit) {
    line = whole;
    last_overflowed_ = false;
  } else {
    line = whole.substr(0, limit);
    last_overflowed_ = !all_blanks(whole.substr(limit));
  }
  return true;
}

bool InputChannel::next_line(std::string_view& line, std::size_t limit) {
  if (!source_.is_open()) fail(kEndOfFile);
  source_.flush_pending_output();
  std::size_t scanned = 0;  // bytes of the window already searched for LF
  for (;;) {
    std::string_view w = window();
    // A window read again after a failed view may be shorter than before.
    if (scanned > w.size()) scanned = w.size();
    const char* lf =
        static_cast<const char*>(std::memchr(w.data() + scanned, '\n', w.size() - scanned));
    if (lf) {
      source_.check_view();
      std::size_t n = static_cast<std::size_t>(lf - w.data());
      last_ = pos_;
      pos_ += n + 1;
      last_met_end_ = false;
      last_unterminated_ = false;
      if (n > 0 && w[n - 1] == '\r') --n;
      return take(line, w.substr(0, n), limit);
    }
    scanned = w.size();
    if (source_.exhausted()) {
      source_.check_view();
      if (w.empty()) {
        eof_ = true;
        last_met_end_ = true;
        return false;
      }
      // A last line without a line feed still counts as a line.
      std::size_t n = w.size();
      last_ = pos_;
      pos_ += n;
      last_met_end_ = false;
      last_unterminated_ = true;
      if (w[n - 1] == '\r') --n;
      return take(line, w.substr(0, n), limit);
    }
    if (w.size() >= source_.window_limit() && limit < w.size()) {
      // A line longer than the buffer of which only its head is wanted: keep
      // the head aside and pass over the rest without growing the buffer.
      spill_.assign(w.data(), limit);
      std::uint64_t start = pos_;
      pos_ += limit;
      last_overflowed_ = discard_line();
      last_ = start;
      last_met_end_ = false;
      line = std::string_view(spill_.data(), spill_.size());
      return true;
    }
    fill();
  }
}

std::string_view InputChannel::read_line(std::size_t limit) {
  std::string_view line;
  if (!next_line(line, limit)) fail(kEndOfFile);
  return line;
}

void InputChannel::skip_record() { (void)read_line(0); }

void InputChannel::seek(std::uint64_t offset) {
  jumped_ += offset - pos_;
  source_.seek(offset);
  pos_ = offset;
}

void InputChannel::rewind() {
  if (!source_.is_open()) fail(kEndOfFile);
  seek(0);
  last_ = 0;
  eof_ = false;
  last_met_end_ = false;
}

void InputChannel::step_back() {
  if (!source_.is_open()) fail(kEndOfFile);
  if (last_met_end_) {
    eof_ = false;
    last_met_end_ = false;
    return;
  }
  seek(last_);
  eof_ = false;
}

void InputChannel::go_to(std::uint64_t offset) {
  if (!source_.is_open()) fail(kEndOfFile);
  seek(offset);
  last_ = offset;
  eof_ = false;
  last_met_end_ = false;
}

void InputChannel::stand_before(std::uint64_t offset) {
  pos_ = offset;
  last_ = offset;
  eof_ = false;
  last_met_end_ = false;
}

void InputChannel::set_at_end() {
  pos_ = source_.end();
  eof_ = true;
  last_met_end_ = true;
}

// ---------------------------------------------------------------------------

void attach_console() {
  console_in.attach(os::standard_input(), os::stream_name(os::standard_input(), "stdin"), false);
  console_out.attach(os::standard_output(), os::stream_name(os::standard_output(), "stdout"),
                     false);
  console_in.flush_before_read(&console_out);
}

void close_all_quietly() {
  console_out.close_quietly();
  data_out.close_quietly();
  data_in.close_quietly();
}

}  // namespace vx
