// The output channel: lines and laid-out texts formed straight into one
// buffer over a file of the platform layer, written out when it is full and
// at close.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os.hpp"
#include "util/fatal.hpp"

namespace vx {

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
  // Writes into `sink` instead of a file, appended at every flush: what a
  // caller keeps in place of the console.
  void attach_memory(std::string* sink, std::string name);
  // Flushes and closes; a failure is the fatal error 38. A read-only file is
  // the fatal error 47 here at the latest, even when nothing was written.
  void close();
  // Closes without a status check, after a fatal error.
  void close_quietly();
  // Closes without writing what is buffered (it is dropped) and without a
  // status check: for a write that was interrupted, or given up by a thread
  // that is no more.
  void abandon();
  bool is_open() const { return fd_ != os::kNoHandle || sink_; }

  // Room for n bytes; write them, then commit. No write of the program asks
  // for more than the capacity (the texts of write_line and write_text go
  // out in pieces); a request that does is met all the same, what is
  // buffered written out and the buffer grown to n, so that nothing is ever
  // written past its end.
  char* reserve(std::size_t n) {
    if (read_only_) fail(kReadOnlyFile);
    if (cap_ - used_ < n) make_room(n);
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
  // Flushes, and grows the buffer to n bytes when it holds fewer.
  void make_room(std::size_t n);
  // What is buffered, then a text longer than the buffer in pieces of its size.
  void write_pieces(std::string_view text);
  void write_byte(char c);

  int unit_;
  os::Handle fd_ = os::kNoHandle;
  bool owned_ = false;
  bool read_only_ = false;
  std::string name_;
  std::string* sink_ = nullptr;
  std::unique_ptr<char[]> buf_;
  std::size_t cap_;
  std::size_t used_ = 0;
};

}  // namespace vx
