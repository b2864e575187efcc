// Text channels: line input and output over the files of the platform layer,
// with one large buffer per channel so that multi-gigabyte files stream at
// the speed of the system's reads. Lines are handed out as views into the buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os.hpp"
#include "util/fatal.hpp"

namespace vx {

// A fixed-length text buffer: always exactly N characters, blank-padded.
template <std::size_t N>
using Text = std::array<char, N>;

// Fills a text buffer with the first N characters of s, blanks after them.
template <std::size_t N>
void set_text(Text<N>& buf, std::string_view s) {
  std::size_t n = s.size() < N ? s.size() : N;
  std::memcpy(buf.data(), s.data(), n);
  std::memset(buf.data() + n, ' ', N - n);
}

template <std::size_t N>
std::string_view view(const Text<N>& buf) {
  return std::string_view(buf.data(), N);
}

// Appends a literal text or a text field, every character as it stands;
// returns the end. With the number fields of output/fields.hpp (put_int,
// put_fixed12_6) this forms a laid-out line or text.
inline char* put_text(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// A laid-out write into a text buffer: the whole buffer becomes blank, then
// `form(start)` writes the layout from the first column and returns the end
// of what it wrote, which must lie within the buffer.
template <std::size_t N, typename Form>
void write_into(Text<N>& buf, Form form) {
  std::memset(buf.data(), ' ', N);
  form(buf.data());
}

// The text without its trailing blanks.
std::string_view trim_right(std::string_view s);
// The text without its leading and trailing blanks.
std::string_view trim(std::string_view s);

class OutputChannel;

// A sequential input channel. The position is an absolute byte offset of a
// line start; rewinding or stepping back inside the buffered window costs
// nothing, anywhere else it is one lseek.
//
// A regular file of known size is read through a mapped view of it: the
// window is a view of `map_window` bytes (more for a line longer than
// that) that moves on through the file, the part behind it unmapped, so that
// the memory held stays the same whatever the file's size. Where the file
// ends too close to the end of a page for the slack, the last piece is
// copied into the buffer. Anything else (a pipe, a device, a file the
// system will not map, a channel made with `map_window` 0) is read into the
// buffer of `capacity` bytes. A file cut short while mapped is the fatal
// error 39 (or 24 where the new end is met first); a file that grows is
// read as far as its size when its end was reached.
//
// A source that is no regular file (a pipe, a terminal) cannot be
// repositioned: the buffer keeps what it took from the start until it is
// full, and moves on through the source from there; a rewind or step back
// that would leave the buffer is the fatal error 39.
class InputChannel {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t(1) << 20;
  static constexpr std::size_t kDefaultMapWindow = std::size_t(8) << 20;
  // A line that lies in the buffer (every line taken without a limit does) is
  // followed by at least this many readable bytes of unspecified value, so
  // that a scan may load whole vectors across its end.
  static constexpr std::size_t kLineSlack = 64;

  InputChannel(int unit, std::size_t capacity = kDefaultCapacity,
               std::size_t map_window = kDefaultMapWindow);
  ~InputChannel();
  InputChannel(const InputChannel&) = delete;
  InputChannel& operator=(const InputChannel&) = delete;

  // Takes over an open file; `name` is what the diagnostic shows.
  void attach(os::Handle fd, std::string name, bool owned);
  // Closes the file. A mapped file that lost pages while it was read is the
  // fatal error 39 here at the latest.
  void close();
  // Closes without that check, after a fatal error.
  void close_quietly();
  // True while the channel reads its file through a mapped view.
  bool mapped() const { return mapped_; }
  // The bytes taken from the system since the file was attached: read, or
  // brought into the window by a view (each once, as the window moves on).
  std::uint64_t bytes_taken() const { return taken_; }
  // The open file's size and modification time now; nothing when it is no
  // regular file (or none is open).
  std::optional<os::FileStamp> stamp() const { return os::file_stamp(fd_); }

  // Output flushed before every read that may block (the console prompts).
  void flush_before_read(OutputChannel* out) { flush_ = out; }

  // Takes the next line, without its line feed and a carriage return before
  // it. The view holds at most `limit` bytes of the line (the rest of the
  // line is consumed all the same) and is valid until the next call on this
  // channel. At the end of the channel: false, and the end-of-file condition.
  bool next_line(std::string_view& line, std::size_t limit = SIZE_MAX);
  // As next_line, but the end of the channel is the fatal error 24.
  std::string_view read_line(std::size_t limit = SIZE_MAX);
  // Line read into a text buffer of N columns.
  template <std::size_t N>
  void read_into(Text<N>& buf) {
    set_text(buf, read_line(N));
  }
  // True when the line the last read took went on past its limit with
  // anything but blanks: the buffer of a read_into holds only its head.
  bool last_line_overflowed() const { return last_overflowed_; }
  // True when the line the last read took ended at the end of the file
  // without a line feed (a line still being written, in a growing file).
  bool last_line_unterminated() const { return last_unterminated_; }
  // Consumes exactly one line, whatever it holds; fatal 24 at the end.
  void skip_record();
  // Before the first line, end-of-file condition cleared.
  void rewind();
  // Before the line the last read took; after a read that met the end of
  // the file only the condition is cleared.
  void step_back();
  // Before the line starting at `offset`, end-of-file condition cleared.
  // Inside the buffered window this costs nothing, anywhere else it is one
  // seek; what lies between is not passed over.
  void go_to(std::uint64_t offset);
  bool eof() const { return eof_; }
  // The bytes the position has passed over since the file was attached:
  // what line reads and label searches moved on over, not what rewind,
  // step_back and go_to moved it by.
  std::uint64_t bytes_scanned() const { return pos_ - jumped_; }

  [[noreturn]] void fail(ErrorNumber number) const;

  // --- Raw access for the label locator and the field read ----------------
  // The buffered bytes from the current position on (possibly empty).
  std::string_view window() const {
    return std::string_view(data_ + (pos_ - base_), len_ - (pos_ - base_));
  }
  std::uint64_t position() const { return pos_; }
  // Reads more data behind the window, keeping the window. Grows the buffer
  // only when the window already fills it. False when the source is at its
  // end (nothing was added).
  bool fill();
  // The window is the start of a line longer than the buffer: consume that
  // line up to and including its line feed without holding it.
  // Reports whether anything but blanks was passed over.
  bool discard_line();
  // Positions the channel before the line starting at `offset` (inside the
  // window) as if a step back had been made after reading it.
  void stand_before(std::uint64_t offset);
  // Positions the channel at its end with the end-of-file condition set, as a
  // read that met the end would.
  void set_at_end();

 private:
  void seek(std::uint64_t offset);
  // Hands out the head of a whole line and notes what the limit cut off.
  bool take(std::string_view& line, std::string_view whole, std::size_t limit);
  std::size_t read_more(std::size_t at);
  bool fill_mapped();
  bool fall_back_to_reading();
  void check_view() const {
    if (os::view_lost(view_)) fail(kReadFailure);
  }
  void release();
  char* allocate(std::size_t capacity) const;

  int unit_;
  os::Handle fd_ = os::kNoHandle;
  bool owned_ = false;
  std::string name_;
  OutputChannel* flush_ = nullptr;
  std::unique_ptr<char[]> buf_;
  std::size_t cap_;
  std::size_t map_window_;        // 0: never mapped
  bool mapped_ = false;
  bool stream_ = false;           // the source cannot seek back
  os::View view_;                 // the view the window lies in, if any
  std::uint64_t file_size_ = 0;   // the mapped file's size as last asked
  std::uint64_t taken_ = 0;
  const char* data_;              // the window's memory: buf_ or in view_
  std::uint64_t base_ = 0;  // file offset of data_[0]
  std::size_t len_ = 0;     // valid bytes at data_
  std::uint64_t pos_ = 0;   // file offset of the next line
  std::uint64_t last_ = 0;  // file offset of the line the last read took
  std::uint64_t jumped_ = 0;  // sum of the moves made by seek (modulo 2^64)
  bool src_end_ = false;    // the system has reported the end of the source
  bool eof_ = false;        // end-of-file condition
  bool last_met_end_ = false;
  bool last_overflowed_ = false;
  bool last_unterminated_ = false;
  std::string spill_;       // head of a line cut by a limit, when it overran the buffer
};

// A sequential output channel: lines are formed straight into its buffer and
// written out when it is full and at close.
class OutputChannel {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t(1) << 20;

  OutputChannel(int unit, std::size_t capacity = kDefaultCapacity);
  ~OutputChannel();
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  // Obtains the buffer for the file of that name before it is opened, so
  // that a failed allocation (98) leaves the file as it was.
  void prepare(std::string name);
  // `read_only`: the file could only be opened for reading; the first write
  // is the fatal error 47.
  void attach(os::Handle fd, std::string name, bool owned, bool read_only = false);
  // Flushes and closes; a failure is the fatal error 38. A read-only file is
  // the fatal error 47 here at the latest, even when nothing was written.
  void close();
  // Closes without a status check, after a fatal error.
  void close_quietly();
  bool is_open() const { return fd_ != os::kNoHandle; }

  // Room for n bytes (n at most the capacity); write them, then commit.
  char* reserve(std::size_t n) {
    if (read_only_) fail(kReadOnlyFile);
    if (cap_ - used_ < n) flush();
    return buf_.get() + used_;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buf_.get()); }

  // The text followed by a line feed.
  void write_line(std::string_view text);
  // A laid-out write of one line of at most `max` characters: `form(start)`
  // writes the line and returns its end; the line feed follows.
  template <typename Form>
  void write_laid_out(std::size_t max, Form form) {
    char* p = form(reserve(max + 1));
    *p++ = '\n';
    commit(p);
  }
  // Free-form write of one text: one blank, then the text.
  void write_text(std::string_view text);
  // Free-form write with no items: a line holding one blank.
  void write_blank_line();

  void flush();
  [[noreturn]] void fail(ErrorNumber number) const;

 private:
  int unit_;
  os::Handle fd_ = os::kNoHandle;
  bool owned_ = false;
  bool read_only_ = false;
  std::string name_;
  std::unique_ptr<char[]> buf_;
  std::size_t cap_;
  std::size_t used_ = 0;
};

// The program's channels: the console and unit 10, the one data file.
extern InputChannel console_in;
extern OutputChannel console_out;
extern InputChannel data_in;
extern OutputChannel data_out;

// Connects the console to standard input and output (their names as the
// system knows them). Called once at start.
void attach_console();
// Closes every open file, output flushed first; no status checks. Used on the
// way out after a fatal error.
void close_all_quietly();

}  // namespace vx
