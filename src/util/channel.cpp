// Text channels over the files of the platform layer (see channel.hpp).
#include "util/channel.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

#include "util/fatal.hpp"

namespace vx {

// The console is read as a stream, even when it is a file.
InputChannel console_in(kUnitConsoleIn, std::size_t(1) << 16, 0);
OutputChannel console_out(kUnitConsoleOut, std::size_t(1) << 16);
InputChannel data_in(kUnitData);
OutputChannel data_out(kUnitData);

std::string_view trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return trim_right(s.substr(b));
}

// ---------------------------------------------------------------------------
// Input

namespace {
// The window of a channel with nothing in it: readable bytes for a scan of
// its slack.
constexpr char kNoData[InputChannel::kLineSlack] = {};
}  // namespace

InputChannel::InputChannel(int unit, std::size_t capacity, std::size_t map_window)
    : unit_(unit), cap_(capacity), map_window_(map_window), data_(kNoData) {}

InputChannel::~InputChannel() { release(); }

void InputChannel::attach(os::Handle fd, std::string name, bool owned) {
  release();
  fd_ = fd;
  owned_ = owned;
  name_ = std::move(name);
  std::optional<std::uint64_t> size = os::file_size(fd);
  if (map_window_ > 0) {
    // A file of size 0 may still hold data (those under /proc): read.
    mapped_ = size && *size > 0;
    if (mapped_) file_size_ = *size;
  }
  // Anything but a regular file may not seek back (a pipe, a terminal).
  stream_ = !size;
  if (!mapped_) {
    if (!buf_) buf_.reset(allocate(cap_));
    data_ = buf_.get();
  }
}

void InputChannel::release() {
  os::unmap_view(view_);
  if (fd_ != os::kNoHandle && owned_) os::close(fd_);
  fd_ = os::kNoHandle;
  owned_ = false;
  mapped_ = false;
  stream_ = false;
  file_size_ = 0;
  taken_ = 0;
  data_ = buf_ ? buf_.get() : kNoData;
  base_ = len_ = 0;
  pos_ = last_ = 0;
  jumped_ = 0;
  src_end_ = eof_ = last_met_end_ = false;
  last_overflowed_ = last_unterminated_ = false;
}

void InputChannel::close() {
  bool lost = os::view_lost(view_);
  release();
  if (lost) fail(kReadFailure);
}

void InputChannel::close_quietly() { release(); }

void InputChannel::fail(ErrorNumber number) const { fatal(number, unit_, name_); }

// A buffer of `capacity` bytes and the slack behind it, zeroed so that what a
// scan loads beyond a line end is never uninitialised memory.
char* InputChannel::allocate(std::size_t capacity) const {
  try {
    return new char[capacity + kLineSlack]();
  } catch (const std::bad_alloc&) {
    fail(kNoBufferMemory);
  }
}

// Reads into buf_ from index `at` (at < cap_); returns the bytes added, 0 at
// the end of the source.
std::size_t InputChannel::read_more(std::size_t at) {
  if (src_end_ || fd_ == os::kNoHandle) return 0;
  if (flush_) flush_->flush();
  for (;;) {
    long long n = os::read(fd_, buf_.get() + at, cap_ - at);
    if (n > 0) {
      len_ = at + static_cast<std::size_t>(n);
      taken_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (n == 0) {
      src_end_ = true;
      return 0;
    }
    fail(kReadFailure);
  }
}

bool InputChannel::fill() {
  if (mapped_) return fill_mapped();
  std::size_t off = static_cast<std::size_t>(pos_ - base_);
  // What lies before the position is kept while there is room behind it
  // when the source cannot seek back: a rewind or step back then stays in
  // the buffer, however the source delivered its bytes.
  if (off > 0 && (!stream_ || len_ == cap_)) {
    std::memmove(buf_.get(), buf_.get() + off, len_ - off);
    len_ -= off;
    base_ = pos_;
    // The last line taken may now lie before the buffer; step_back seeks.
  }
  if (len_ == cap_) {
    std::size_t ncap = cap_ * 2;
    char* nb = allocate(ncap);
    std::memcpy(nb, buf_.get(), len_);
    buf_.reset(nb);
    cap_ = ncap;
    data_ = nb;
  }
  return read_more(len_) > 0;
}

// The window from the position on, through a new view that reaches further
// (twice as far when the window already takes half the view's size or
// more). The view starts at the position's granule; behind the window's end
// at least kLineSlack bytes of the file are mapped, or the window reaches the
// file's end, after which the rest of its last page reads as zeros. Where
// that rest is shorter than the slack (a file whose size is a multiple of
// the page size, or nearly), the window is copied into the buffer instead.
bool InputChannel::fill_mapped() {
  check_view();
  if (src_end_) return false;
  const std::uint64_t end = base_ + len_;
  if (end >= file_size_) {
    // The end known so far: the file may have grown since.
    std::optional<std::uint64_t> size = os::file_size(fd_);
    if (!size) fail(kReadFailure);
    // Cut short below the window's end: what the window holds from the new
    // end on reads as zeros without a lost page (the rest of the new last
    // page), and is no longer the file's.
    if (*size < end) fail(kReadFailure);
    if (*size == end) {
      src_end_ = true;
      return false;
    }
    file_size_ = *size;
  }
  if (flush_) flush_->flush();
  const std::size_t have = static_cast<std::size_t>(end - pos_);
  const std::uint64_t want =
      std::max<std::uint64_t>(map_window_, have >= map_window_ / 2 ? 2 * std::uint64_t(have) : 0);
  std::uint64_t new_end = std::min(file_size_, pos_ + want);
  if (file_size_ - new_end < kLineSlack) new_end = file_size_;
  const std::uint64_t granule = os::map_granularity();
  const std::uint64_t from = pos_ / granule * granule;
  const std::uint64_t to = std::min(file_size_, new_end + kLineSlack);
  if (to - from > SIZE_MAX) return fall_back_to_reading();
  // The old view goes first, so that two are never resident at once; the
  // window's bytes are the file's, mapped again.
  os::unmap_view(view_);
  os::View v = os::map_view(fd_, from, static_cast<std::size_t>(to - from));
  if (!v.address) return fall_back_to_reading();
  view_ = v;
  taken_ += new_end - end;
  const std::uint64_t page = os::page_size();
  const std::uint64_t in_last_page = file_size_ % page;
  if (new_end == file_size_ && (in_last_page == 0 || page - in_last_page < kLineSlack)) {
    const std::size_t n = static_cast<std::size_t>(new_end - pos_);
    if (!buf_ || n > cap_) {
      cap_ = std::max(cap_, n);
      buf_.reset(allocate(cap_));
    }
    std::memcpy(buf_.get(), v.address + (pos_ - from), n);
    check_view();
    os::unmap_view(view_);
    data_ = buf_.get();
    base_ = pos_;
    len_ = n;
    return true;
  }
  data_ = v.address;
  base_ = from;
  len_ = static_cast<std::size_t>(new_end - from);
  check_view();
  return true;
}

// The system refuses the view: from the position on the file is read.
bool InputChannel::fall_back_to_reading() {
  os::unmap_view(view_);
  mapped_ = false;
  if (!buf_) buf_.reset(allocate(cap_));
  data_ = buf_.get();
  if (!os::seek(fd_, pos_)) fail(kReadFailure);
  base_ = pos_;
  len_ = 0;
  src_end_ = false;
  return read_more(0) > 0;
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
      check_view();
      return nonblank || !all_blanks(rest);
    }
    // Drop everything buffered and read on. A carriage return at the very
    // end may still stand before a line feed, so it is looked at with what
    // follows.
    std::size_t keep = !w.empty() && w.back() == '\r' ? 1 : 0;
    nonblank = nonblank || !all_blanks(w.substr(0, w.size() - keep));
    // Past what was looked at: a refill of a buffer that moves on drops it.
    pos_ = base_ + len_ - keep;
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
  if (fd_ == os::kNoHandle) fail(kEndOfFile);
  if (flush_) flush_->flush();
  std::size_t scanned = 0;  // bytes of the window already searched for LF
  for (;;) {
    std::string_view w = window();
    // A window read again after a failed view may be shorter than before.
    if (scanned > w.size()) scanned = w.size();
    const char* lf = static_cast<const char*>(
        std::memchr(w.data() + scanned, '\n', w.size() - scanned));
    if (lf) {
      check_view();
      std::size_t n = static_cast<std::size_t>(lf - w.data());
      last_ = pos_;
      pos_ += n + 1;
      last_met_end_ = false;
      last_unterminated_ = false;
      if (n > 0 && w[n - 1] == '\r') --n;
      return take(line, w.substr(0, n), limit);
    }
    scanned = w.size();
    if (src_end_ || fd_ == os::kNoHandle) {
      check_view();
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
    if (w.size() >= (mapped_ ? map_window_ : cap_) && limit < w.size()) {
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
  if (offset >= base_ && offset <= base_ + len_) {
    pos_ = offset;
    return;
  }
  // A mapped file maps the window anew on the next fill.
  if (!mapped_ && !os::seek(fd_, offset)) fail(kReadFailure);
  base_ = pos_ = offset;
  len_ = 0;
  src_end_ = false;
}

void InputChannel::rewind() {
  if (fd_ == os::kNoHandle) fail(kEndOfFile);
  seek(0);
  last_ = 0;
  eof_ = false;
  last_met_end_ = false;
}

void InputChannel::step_back() {
  if (fd_ == os::kNoHandle) fail(kEndOfFile);
  if (last_met_end_) {
    eof_ = false;
    last_met_end_ = false;
    return;
  }
  seek(last_);
  eof_ = false;
}

void InputChannel::go_to(std::uint64_t offset) {
  if (fd_ == os::kNoHandle) fail(kEndOfFile);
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
  pos_ = base_ + len_;
  eof_ = true;
  last_met_end_ = true;
}

// ---------------------------------------------------------------------------
// Output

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
  used_ = 0;
}

void OutputChannel::fail(ErrorNumber number) const { fatal(number, unit_, name_); }

void OutputChannel::flush() {
  std::size_t done = 0;
  while (done < used_) {
    long long n = os::write(fd_, buf_.get() + done, used_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    used_ = 0;  // what could not be written is lost; the run ends
    fail(kWriteFailure);
  }
  used_ = 0;
}

void OutputChannel::close() {
  if (fd_ == os::kNoHandle) return;
  flush();
  os::Handle fd = fd_;
  bool owned = owned_;
  bool read_only = read_only_;
  fd_ = os::kNoHandle;
  owned_ = false;
  read_only_ = false;
  bool closed = !owned || os::close(fd);
  // Nothing was written to a file that refuses writes, yet it was not
  // written either: the run must not report it as done.
  if (read_only) fail(kReadOnlyFile);
  if (!closed) fail(kWriteFailure);
}

void OutputChannel::close_quietly() {
  if (fd_ == os::kNoHandle) return;
  try {
    flush();
  } catch (const FatalError&) {
  }
  if (owned_) os::close(fd_);
  fd_ = os::kNoHandle;
  owned_ = false;
  read_only_ = false;
  used_ = 0;
}

void OutputChannel::write_line(std::string_view text) {
  if (text.size() + 1 > cap_) {
    char* p = reserve(0);
    commit(p);
    flush();
    // Longer than the buffer: write it through in pieces.
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t n = std::min(cap_, text.size() - at);
      char* q = reserve(n);
      std::memcpy(q, text.data() + at, n);
      commit(q + n);
      flush();
      at += n;
    }
    char* q = reserve(1);
    *q++ = '\n';
    commit(q);
    return;
  }
  char* p = reserve(text.size() + 1);
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\n';
  commit(p + text.size() + 1);
}

void OutputChannel::write_text(std::string_view text) {
  char* p = reserve(text.size() + 2);
  *p++ = ' ';
  std::memcpy(p, text.data(), text.size());
  p += text.size();
  *p++ = '\n';
  commit(p);
}

void OutputChannel::write_blank_line() {
  char* p = reserve(2);
  p[0] = ' ';
  p[1] = '\n';
  commit(p + 2);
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
