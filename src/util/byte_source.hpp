// Where an input channel's bytes come from: a mapped view that moves on
// through a regular file, or a buffer the file is read into. The line
// channel (channel.hpp) keeps the position and the line semantics on top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os.hpp"
#include "util/fatal.hpp"
#include "util/output_channel.hpp"

namespace vx {

// The bytes of one open file as a window: `window(pos)` is what is at hand
// from the file offset `pos` (between base() and end()) on, and `fill(pos)`
// brings in more behind it, dropping what lies before `pos` when it must.
//
// A regular file of known size is read through a mapped view of it: the
// window is a view of `map_window` bytes (more for a line longer than
// that) that moves on through the file, the part behind it unmapped, so that
// the memory held stays the same whatever the file's size. Where the file
// ends too close to the end of a page for the slack, the last piece is
// copied into the buffer. Anything else (a pipe, a device, a file the
// system will not map, a source made with `map_window` 0) is read into the
// buffer of `capacity` bytes. A file cut short while mapped is the fatal
// error 39 (or 24 where the new end is met first); a file that grows is
// read as far as its size when its end was reached.
//
// A regular file is checked again when it is closed: a file rewritten while
// it was read (its size and modification time are not those of the attach
// and it did not only grow, or its first or last page below the size at
// the attach holds other bytes) is the fatal error 39 at the close, for
// what was read of it may come from two versions. A file that only grew
// (a log still being written) is no rewrite, nor is one whose append the
// close met between the new modification time and the new size.
//
// A source that is no regular file (a pipe, a terminal) cannot be
// repositioned: the buffer keeps what it took from the start until it is
// full, and moves on through the source from there; a seek that would leave
// the buffer is the fatal error 39.
class ByteSource {
 public:
  // Behind the end of the window at least this many readable bytes of
  // unspecified value follow, so that a scan may load whole vectors across
  // the end of a line.
  static constexpr std::size_t kLineSlack = 64;

  ByteSource(int unit, std::size_t capacity, std::size_t map_window);
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Takes over an open file; `name` is what the diagnostic shows.
  void attach(os::Handle fd, std::string name, bool owned);
  // A source of these bytes alone, copied into the buffer, with nothing
  // behind them: what a caller answers in place of the console.
  void attach_bytes(std::string_view bytes, std::string name);
  // Unmaps the view and closes the file (when owned), without a check.
  void release();
  // As release; a mapped file that lost pages while it was read, or a file
  // rewritten since the attach, is the fatal error 39 here at the latest.
  void close();
  bool is_open() const { return fd_ != os::kNoHandle || in_memory_; }
  // True while the file is read through a mapped view.
  bool mapped() const { return mapped_; }
  // The bytes taken from the system since the file was attached: read, or
  // brought into the window by a view (each once, as the window moves on).
  std::uint64_t bytes_taken() const { return taken_; }
  // The open file's size and modification time now; nothing when it is no
  // regular file (or none is open).
  std::optional<os::FileStamp> stamp() const { return os::file_stamp(fd_); }

  // Output flushed before every read that may block (the console prompts).
  void flush_before_read(OutputChannel* out) { flush_ = out; }
  void flush_pending_output() const {
    if (flush_) flush_->flush();
  }

  // The buffered bytes from the file offset `pos` on (possibly empty);
  // base() <= pos <= end().
  std::string_view window(std::uint64_t pos) const {
    return std::string_view(data_ + (pos - base_), len_ - (pos - base_));
  }
  // The file offsets of the first buffered byte and of the one behind the last.
  std::uint64_t base() const { return base_; }
  std::uint64_t end() const { return base_ + len_; }
  // No more bytes will come: the system has reported the end of the source,
  // or no file is open.
  bool exhausted() const { return src_end_ || fd_ == os::kNoHandle; }
  // The size of a window that holds all the buffer or the view takes: a line
  // that long does not fit.
  std::size_t window_limit() const { return mapped_ ? map_window_ : cap_; }

  // Reads more data behind the window from `pos` on, keeping that window.
  // Grows the buffer only when the window already fills it. False when the
  // source is at its end (nothing was added).
  bool fill(std::uint64_t pos);
  // Makes `offset` a position inside the window: nothing to do where it
  // already is, otherwise the window starts there empty (one seek of the
  // file unless it is mapped).
  void seek(std::uint64_t offset);
  // A page of the mapped file lost (the file cut short) is the fatal error 39.
  void check_view() const {
    if (os::view_lost(view_)) fail(kReadFailure);
  }

  // Raises the fatal error; while the view has lost pages (or the file ends
  // before the window) any failure is 39, the lost read's.
  [[noreturn]] void fail(ErrorNumber number) const;

 private:
  // What tells a rewrite of the attached file from an append: its stamp and
  // its first and last page below that size.
  struct Fingerprint {
    os::FileStamp stamp;
    std::string head, tail;
  };
  std::optional<Fingerprint> fingerprint(const os::FileStamp& stamp) const;
  bool rewritten_since_attach() const;
  std::size_t read_more(std::size_t at);
  bool fill_mapped(std::uint64_t pos);
  bool fall_back_to_reading(std::uint64_t pos);
  char* allocate(std::size_t capacity) const;

  int unit_;
  os::Handle fd_ = os::kNoHandle;
  bool owned_ = false;
  std::string name_;
  OutputChannel* flush_ = nullptr;
  std::unique_ptr<char[]> buf_;
  std::size_t cap_;
  std::size_t map_window_;  // 0: never mapped
  bool mapped_ = false;
  bool stream_ = false;          // the source cannot seek back
  os::View view_;                // the view the window lies in, if any
  std::uint64_t file_size_ = 0;  // the mapped file's size as last asked
  std::uint64_t taken_ = 0;
  const char* data_;        // the window's memory: buf_ or in view_
  std::uint64_t base_ = 0;  // file offset of data_[0]
  std::size_t len_ = 0;     // valid bytes at data_
  bool src_end_ = false;    // the system has reported the end of the source
  bool in_memory_ = false;  // the bytes of attach_bytes, no file
  bool sought_ = false;     // the window was left by a seek, not read through
  // The regular file as it was attached, to be checked at the close.
  std::optional<Fingerprint> attached_;
};

}  // namespace vx
