// Where an input channel's bytes come from (see byte_source.hpp).
#include "util/byte_source.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "util/interrupt.hpp"

namespace vx {

void (*detail::interrupt_check)() = nullptr;

namespace {
// How long a close waits, in naps of a millisecond, for a file written to at
// its size to show what an append adds.
constexpr int kSettleNaps = 50;
// The window of a source with nothing in it: readable bytes for a scan of
// its slack.
constexpr char kNoData[ByteSource::kLineSlack] = {};
}  // namespace

ByteSource::ByteSource(int unit, std::size_t capacity, std::size_t map_window)
    : unit_(unit), cap_(capacity), map_window_(map_window), data_(kNoData) {}

ByteSource::~ByteSource() { release(); }

void ByteSource::attach(os::Handle fd, std::string name, bool owned) {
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
  const std::optional<os::FileStamp> stamp = os::file_stamp(fd);
  attached_ = stamp ? fingerprint(*stamp) : std::nullopt;
}

// The first and the last page of the file below the size of `stamp`, read
// where they lie without moving the reads; nothing when the file holds
// fewer bytes now or the system refuses those reads.
std::optional<ByteSource::Fingerprint> ByteSource::fingerprint(const os::FileStamp& stamp) const {
  const auto piece = [&](std::uint64_t from, std::string& out) {
    out.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(os::page_size(), stamp.size - from)));
    for (std::size_t at = 0; at < out.size();) {
      long long n = os::read_at(fd_, from + at, out.data() + at, out.size() - at);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  };
  Fingerprint f{stamp, {}, {}};
  if (stamp.size == 0) return f;
  const std::uint64_t last = (stamp.size - 1) / os::page_size() * os::page_size();
  if (!piece(0, f.head) || (last > 0 && !piece(last, f.tail))) return std::nullopt;
  return f;
}

bool ByteSource::rewritten_since_attach() const {
  if (!attached_) return false;
  std::optional<os::FileStamp> now = os::file_stamp(fd_);
  const os::FileStamp& then = attached_->stamp;
  // A write that leaves the size as it was may be an append caught in its
  // stride: the system moves the modification time before the size. An
  // append grows the file within moments; a file whose size stays for
  // kSettleNaps naps was written in place.
  for (int i = 0; i < kSettleNaps && now && *now != then && now->size == then.size; ++i) {
    os::nap();
    now = os::file_stamp(fd_);
  }
  if (!now) return true;
  // Written to without growing: rewritten in place, or cut.
  if (*now != then && now->size <= then.size) return true;
  // The same stamp, or a file that grew: the bytes that were there must be.
  const std::optional<Fingerprint> again = fingerprint(then);
  return !again || again->head != attached_->head || again->tail != attached_->tail;
}

void ByteSource::attach_bytes(std::string_view bytes, std::string name) {
  release();
  name_ = std::move(name);
  if (!buf_ || cap_ < bytes.size()) {
    cap_ = std::max(cap_, bytes.size());
    buf_.reset(allocate(cap_));
  }
  if (!bytes.empty()) std::memcpy(buf_.get(), bytes.data(), bytes.size());
  data_ = buf_.get();
  len_ = bytes.size();
  src_end_ = true;
  in_memory_ = true;
}

void ByteSource::release() {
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
  src_end_ = false;
  in_memory_ = false;
  sought_ = false;
  attached_.reset();
}

void ByteSource::close() {
  const bool failed = os::view_lost(view_) || rewritten_since_attach();
  release();
  if (failed) fail(kReadFailure);
}

// Whatever failed, a read through a view that lost pages (or whose file now
// ends before the window does) saw zeros where the file's bytes were: the
// failure is the lost read's, not the parse's or the end's that met them.
void ByteSource::fail(ErrorNumber number) const {
  if (view_.address && number != kReadFailure) {
    const std::optional<std::uint64_t> size = os::file_size(fd_);
    if (os::view_lost(view_) || !size || *size < base_ + len_) number = kReadFailure;
  }
  fatal(number, unit_, name_);
}

// A buffer of `capacity` bytes and the slack behind it, zeroed so that what a
// scan loads beyond a line end is never uninitialised memory.
char* ByteSource::allocate(std::size_t capacity) const {
  try {
    return new char[capacity + kLineSlack]();
  } catch (const std::bad_alloc&) {
    fail(kNoBufferMemory);
  }
}

// Reads into buf_ from index `at` (at < cap_); returns the bytes added, 0 at
// the end of the source.
std::size_t ByteSource::read_more(std::size_t at) {
  if (src_end_ || fd_ == os::kNoHandle) return 0;
  flush_pending_output();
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
    if (n == os::kInterrupted) {
      check_interrupt();
      continue;
    }
    fail(kReadFailure);
  }
}

bool ByteSource::fill(std::uint64_t pos) {
  if (in_memory_) return false;  // all of it is in the window already
  check_interrupt();
  if (mapped_) return fill_mapped(pos);
  std::size_t off = static_cast<std::size_t>(pos - base_);
  // What lies before the position is kept while there is room behind it
  // when the source cannot seek back: a rewind or step back then stays in
  // the buffer, however the source delivered its bytes.
  if (off > 0 && (!stream_ || len_ == cap_)) {
    std::memmove(buf_.get(), buf_.get() + off, len_ - off);
    len_ -= off;
    base_ = pos;
    // The last line taken may now lie before the buffer; a step back seeks.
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
bool ByteSource::fill_mapped(std::uint64_t pos) {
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
  flush_pending_output();
  const std::size_t have = static_cast<std::size_t>(end - pos);
  const std::uint64_t want =
      std::max<std::uint64_t>(map_window_, have >= map_window_ / 2 ? 2 * std::uint64_t(have) : 0);
  std::uint64_t new_end = std::min(file_size_, pos + want);
  if (file_size_ - new_end < kLineSlack) new_end = file_size_;
  const std::uint64_t granule = os::map_granularity();
  const std::uint64_t from = pos / granule * granule;
  const std::uint64_t to = std::min(file_size_, new_end + kLineSlack);
  if (to - from > SIZE_MAX) return fall_back_to_reading(pos);
  // The old view goes first, so that two are never resident at once; the
  // window's bytes are the file's, mapped again.
  os::unmap_view(view_);
  // A window reached by a seek is where a reader went straight to a line it
  // knew of, and it may read little of it: its pages come as they are read.
  // A window that follows the one before is read through.
  os::View v = os::map_view(fd_, from, static_cast<std::size_t>(to - from), !sought_);
  sought_ = false;
  if (!v.address) return fall_back_to_reading(pos);
  view_ = v;
  taken_ += new_end - end;
  const std::uint64_t page = os::page_size();
  const std::uint64_t in_last_page = file_size_ % page;
  if (new_end == file_size_ && (in_last_page == 0 || page - in_last_page < kLineSlack)) {
    const std::size_t n = static_cast<std::size_t>(new_end - pos);
    if (!buf_ || n > cap_) {
      cap_ = std::max(cap_, n);
      buf_.reset(allocate(cap_));
    }
    std::memcpy(buf_.get(), v.address + (pos - from), n);
    check_view();
    os::unmap_view(view_);
    data_ = buf_.get();
    base_ = pos;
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
bool ByteSource::fall_back_to_reading(std::uint64_t pos) {
  os::unmap_view(view_);
  mapped_ = false;
  if (!buf_) buf_.reset(allocate(cap_));
  data_ = buf_.get();
  if (!os::seek(fd_, pos)) fail(kReadFailure);
  base_ = pos;
  len_ = 0;
  src_end_ = false;
  return read_more(0) > 0;
}

void ByteSource::seek(std::uint64_t offset) {
  if (offset >= base_ && offset <= base_ + len_) return;
  sought_ = offset != 0;  // a rewind reads the file through again
  // A mapped file maps the window anew on the next fill.
  if (!mapped_ && !os::seek(fd_, offset)) fail(kReadFailure);
  base_ = offset;
  len_ = 0;
  src_end_ = false;
}

}  // namespace vx
