// The output channel over the files of the platform layer (see
// output_channel.hpp).
#include "util/output_channel.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "util/interrupt.hpp"

namespace vx {

OutputChannel::OutputChannel(int unit, std::size_t capacity) : unit_(unit), cap_(capacity) {}

OutputChannel::~OutputChannel() {
  if (owned_ && fd_ != os::kNoHandle) os::close(fd_);
}

void OutputChannel::prepare(std::string name) {
  name_ = std::move(name);
  if (buf_) return;
  try {
    buf_.reset(new char[cap_]);
  } catch (const std::bad_alloc&) {
    fail(kNoBufferMemory);
  }
}

void OutputChannel::attach(os::Handle fd, std::string name, bool owned, bool read_only) {
  prepare(std::move(name));
  fd_ = fd;
  owned_ = owned;
  read_only_ = read_only;
  sink_ = nullptr;
  used_ = 0;
}

void OutputChannel::attach_memory(std::string* sink, std::string name) {
  attach(os::kNoHandle, std::move(name), false);
  sink_ = sink;
}

void OutputChannel::fail(ErrorNumber number) const { fatal(number, unit_, name_); }

void OutputChannel::flush() {
  if (sink_) {
    try {
      sink_->append(buf_.get(), used_);
    } catch (const std::bad_alloc&) {
      used_ = 0;
      fatal(kNoMemory);
    }
    used_ = 0;
    return;
  }
  if (used_ > 0) check_interrupt();
  std::size_t done = 0;
  while (done < used_) {
    long long n = os::write(fd_, buf_.get() + done, used_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      // A write cut short by a signal's handler (or by a full pipe).
      if (done < used_) check_interrupt();
      continue;
    }
    if (n == os::kInterrupted) {
      check_interrupt();
      continue;
    }
    used_ = 0;  // what could not be written is lost; the run ends
    fail(kWriteFailure);
  }
  used_ = 0;
}

void OutputChannel::close() {
  if (!is_open()) return;
  flush();
  os::Handle fd = fd_;
  bool owned = owned_;
  bool read_only = read_only_;
  fd_ = os::kNoHandle;
  sink_ = nullptr;
  owned_ = false;
  read_only_ = false;
  bool closed = !owned || os::close(fd);
  // Nothing was written to a file that refuses writes, yet it was not
  // written either: the run must not report it as done.
  if (read_only) fail(kReadOnlyFile);
  if (!closed) fail(kWriteFailure);
}

void OutputChannel::close_quietly() {
  if (!is_open()) return;
  try {
    flush();
  } catch (const FatalError&) {
  } catch (const Interrupted&) {
  }
  abandon();
}

void OutputChannel::abandon() {
  if (owned_) os::close(fd_);
  fd_ = os::kNoHandle;
  sink_ = nullptr;
  owned_ = false;
  read_only_ = false;
  used_ = 0;
}

void OutputChannel::make_room(std::size_t n) {
  flush();
  if (n <= cap_) return;
  try {
    buf_.reset(new char[n]);
  } catch (const std::bad_alloc&) {
    fail(kNoBufferMemory);
  }
  cap_ = n;
}

void OutputChannel::write_pieces(std::string_view text) {
  char* p = reserve(0);
  commit(p);
  flush();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = std::min(cap_, text.size() - at);
    char* q = reserve(n);
    std::memcpy(q, text.data() + at, n);
    commit(q + n);
    flush();
    at += n;
  }
}

void OutputChannel::write_line(std::string_view text) {
  if (text.size() + 1 > cap_) {
    // Longer than the buffer: written through in pieces.
    write_pieces(text);
    write_byte('\n');
    return;
  }
  char* p = reserve(text.size() + 1);
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\n';
  commit(p + text.size() + 1);
}

void OutputChannel::write_text(std::string_view text) {
  write_byte(' ');
  write_line(text);
}

void OutputChannel::write_byte(char c) {
  char* p = reserve(1);
  *p = c;
  commit(p + 1);
}

void OutputChannel::write_blank_line() {
  char* p = reserve(2);
  p[0] = ' ';
  p[1] = '\n';
  commit(p + 2);
}

}  // namespace vx
