// Text channels: line input over the files of the platform layer, with one
// large buffer or mapped view per channel so that multi-gigabyte files stream
// at the speed of the system's reads, and the program's channels themselves.
// Lines are handed out as views into the buffer. The output channel is in
// output_channel.hpp, where the bytes come from in byte_source.hpp, the
// fixed-length texts in text.hpp; this header brings them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os.hpp"
#include "util/byte_source.hpp"
#include "util/fatal.hpp"
#include "util/output_channel.hpp"
#include "util/text.hpp"
#include "util/units.hpp"

namespace vx {

namespace detail {
class RawInput;
}  // namespace detail

// A sequential input channel: lines over the bytes of a ByteSource. The
// position is an absolute byte offset of a line start; rewinding or stepping
// back inside the buffered window costs nothing, anywhere else it is one
// lseek.
//
// A regular file of known size is read through a mapped view that moves on
// through it, anything else (or with `map_window` 0) into the buffer of
// `capacity` bytes; byte_source.hpp says how, and what a file cut short or
// grown while it is read, or a source that cannot seek back, leads to.
class InputChannel {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t(1) << 20;
  static constexpr std::size_t kDefaultMapWindow = std::size_t(8) << 20;
  // A line that lies in the buffer (every line taken without a limit does) is
  // followed by at least this many readable bytes of unspecified value, so
  // that a scan may load whole vectors across its end.
  static constexpr std::size_t kLineSlack = ByteSource::kLineSlack;

  InputChannel(int unit, std::size_t capacity = kDefaultCapacity,
               std::size_t map_window = kDefaultMapWindow);
  ~InputChannel() = default;
  InputChannel(const InputChannel&) = delete;
  InputChannel& operator=(const InputChannel&) = delete;

  // Takes over an open file; `name` is what the diagnostic shows.
  void attach(os::Handle fd, std::string name, bool owned);
  // Reads these bytes, and nothing after them (see ByteSource::attach_bytes).
  void attach_bytes(std::string_view bytes, std::string name);
  // Closes the file. A mapped file that lost pages while it was read is the
  // fatal error 39 here at the latest.
  void close();
  // Closes without that check, after a fatal error.
  void close_quietly();
  // True while the channel reads its file through a mapped view.
  bool mapped() const { return source_.mapped(); }
  // The bytes taken from the system since the file was attached: read, or
  // brought into the window by a view (each once, as the window moves on).
  std::uint64_t bytes_taken() const { return source_.bytes_taken(); }
  // The open file's size and modification time now; nothing when it is no
  // regular file (or none is open).
  std::optional<os::FileStamp> stamp() const { return source_.stamp(); }

  // Output flushed before every read that may block (the console prompts).
  void flush_before_read(OutputChannel* out) { source_.flush_before_read(out); }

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
  // The file offset of the next line.
  std::uint64_t position() const { return pos_; }
  // The bytes the position has passed over since the file was attached:
  // what line reads and label searches moved on over, not what rewind,
  // step_back and go_to moved it by.
  std::uint64_t bytes_scanned() const { return pos_ - jumped_; }

  [[noreturn]] void fail(ErrorNumber number) const { source_.fail(number); }

 private:
  // --- Raw access for the label locator and the field read ----------------
  // (through detail::RawInput, util/raw_input.hpp)
  friend class detail::RawInput;
  // The buffered bytes from the current position on (possibly empty).
  std::string_view window() const { return source_.window(pos_); }
  // Reads more data behind the window, keeping the window. Grows the buffer
  // only when the window already fills it. False when the source is at its
  // end (nothing was added).
  bool fill() { return source_.fill(pos_); }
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

  void seek(std::uint64_t offset);
  // Hands out the head of a whole line and notes what the limit cut off.
  bool take(std::string_view& line, std::string_view whole, std::size_t limit);
  // Back before the first byte, every condition cleared.
  void reset_position();

  ByteSource source_;
  std::uint64_t pos_ = 0;     // file offset of the next line
  std::uint64_t last_ = 0;    // file offset of the line the last read took
  std::uint64_t jumped_ = 0;  // sum of the moves made by seek (modulo 2^64)
  bool eof_ = false;          // end-of-file condition
  bool last_met_end_ = false;
  bool last_overflowed_ = false;
  bool last_unterminated_ = false;
  std::string spill_;  // head of a line cut by a limit, when it overran the buffer
};

// The program's channels: the console and unit 10, the one data file.
// Never destroyed: a thread still inside a read or write when the process
// ends keeps them as they are (every file is closed explicitly, output
// flushed first, before the program returns).
extern InputChannel& console_in;
extern OutputChannel& console_out;
extern InputChannel& data_in;
extern OutputChannel& data_out;

// Connects the console to standard input and output (their names as the
// system knows them). Called once at start.
void attach_console();
// Closes every open file, output flushed first; no status checks. Used on the
// way out after a fatal error.
void close_all_quietly();

}  // namespace vx
