// The line channel: line ends, long lines, rewind and step back.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "temp_channel.hpp"
#include "util/channel.hpp"
#include "util/fatal.hpp"
#include "util/fieldread.hpp"
#include "util/fieldread_kernels.hpp"
#include "util/loclabel.hpp"
#include "util/raw_input.hpp"
#include "variants.hpp"

namespace vx {
namespace {

// Small buffers by default, so that lines cross refills.
struct FileChannel : testing::TempChannel {
  explicit FileChannel(const std::string& content, std::size_t capacity = 64)
      : TempChannel(content, capacity) {}
};

int error_of(const std::function<void()>& body) { return testing::fatal_of(body).number; }

#ifndef _WIN32
// Whether n bytes at p may be read, asked of the system: a write from an
// unreadable buffer fails (EFAULT) instead of stopping the process, and the
// address sanitizer checks the range the write is given.
bool readable(const char* p, std::size_t n) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  bool ok = ::write(fds[1], p, n) == static_cast<ssize_t>(n);
  ::close(fds[0]);
  ::close(fds[1]);
  return ok;
}

#ifdef __linux__
// Whether the n bytes at p lie in one mapping of the process, as the system
// lists them: unlike a read, this does not take the next mapping, which the
// system often places right behind a view, for part of this one.
bool in_one_mapping(const char* p, std::size_t n) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) != 2) continue;
    if (from <= at && at < to) return at + n <= to;
  }
  return false;
}
#endif
#endif

// The ways a channel takes its bytes: a regular file through a view of it
// (the window as small as the buffer), the same file through reads, a
// pipe, which cannot be repositioned beyond its buffer, and a pipe whose
// whole content fits in the buffer, which the channel keeps however the
// pipe delivers it, so that it can be repositioned anywhere.
enum class Path { mapped, read, pipe, kept_pipe };

const char* name_of(Path p) {
  switch (p) {
    case Path::mapped: return "mapped";
    case Path::read: return "read";
    case Path::pipe: return "pipe";
    case Path::kept_pipe: return "kept_pipe";
  }
  return "?";
}

// A channel over the content through one of the paths.
struct Source {
  Source(Path path, const std::string& content, std::size_t capacity)
      : path(path),
        ch(kUnitData, path == Path::kept_pipe ? std::max(capacity, content.size() + 1) : capacity,
           path == Path::mapped ? capacity : 0) {
#ifndef _WIN32
    if (path == Path::pipe || path == Path::kept_pipe) {
      int fds[2];
      EXPECT_EQ(::pipe(fds), 0);
      ::signal(SIGPIPE, SIG_IGN);  // a reader that stops early
      writer = std::thread([fd = fds[1], content] {
        for (std::size_t at = 0; at < content.size();) {
          ssize_t n = ::write(fd, content.data() + at, content.size() - at);
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
        ::close(fd);
      });
      ch.attach(fds[0], "pipe", true);
      return;
    }
#endif
    file = testing::temp_path("vx_paths_");
    testing::put_file(file, content);
    os::Opened f = os::open_for_reading(file);
    EXPECT_NE(f.handle, os::kNoHandle) << file;
    ch.attach(f.handle, file, true);
  }
  ~Source() {
    ch.close_quietly();
    if (writer.joinable()) writer.join();
    std::error_code ec;
    if (!file.empty()) std::filesystem::remove(file, ec);
  }
  // The next line, or "<end>"; a line is followed by the slack that scans
  // may load across its end.
  std::string next() {
    std::string_view line;
    if (!ch.next_line(line)) return "<end>";
#ifndef _WIN32
    EXPECT_TRUE(readable(line.data() + line.size(), InputChannel::kLineSlack))
        << "no slack behind a line of " << line.size() << " bytes";
#endif
#ifdef __linux__
    if (ch.mapped()) {
      EXPECT_TRUE(in_one_mapping(line.data(), line.size() + InputChannel::kLineSlack))
          << "slack behind a line of " << line.size() << " bytes not mapped";
    }
#endif
    return std::string(line);
  }
  // Whether a rewind or step back may leave the buffer.
  bool repositions() const { return path != Path::pipe; }

  Path path;
  std::string file;
  std::thread writer;
  InputChannel ch;
};

std::vector<Path> paths() {
#ifdef _WIN32
  return {Path::mapped, Path::read};
#else
  return {Path::mapped, Path::read, Path::pipe, Path::kept_pipe};
#endif
}

// A file of lines as the channel must give them back: each line's start
// and text. The lines are numbered, `width(k)` bytes long with their line
// feed, the last one cut to make the file exactly `size` bytes long; with
// `final_lf` false it has no line feed.
struct LineFile {
  // The lines of a given content.
  explicit LineFile(std::string text) : content(std::move(text)) {
    for (std::size_t at = 0; at < content.size();) {
      std::size_t lf = content.find('\n', at);
      std::size_t end = lf == std::string::npos ? content.size() : lf;
      std::string line = content.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      starts.push_back(at);
      texts.push_back(line);
      at = lf == std::string::npos ? end : end + 1;
    }
  }
  LineFile(std::size_t size, const std::function<std::size_t(std::size_t)>& width, bool final_lf) {
    for (std::size_t k = 0; content.size() < size; ++k) {
      std::size_t n = std::min(std::max<std::size_t>(width(k), 1), size - content.size());
      std::string line = std::to_string(k) + ":";
      while (line.size() + 1 < n) line += char('a' + (line.size() + k) % 26);
      line.resize(n - 1);
      const bool last = content.size() + n == size;
      if (!last || final_lf) {
        line += '\n';
      } else {
        line += char('A' + k % 26);  // the last byte, no line feed
      }
      starts.push_back(content.size());
      texts.push_back(line.back() == '\n' ? line.substr(0, n - 1) : line);
      content += line;
    }
  }
  // Reads every line from line k on, each checked with its start, then the
  // end of the file; a line is followed by the slack that scans may load.
  void expect_read_from(InputChannel& ch, std::size_t k) const {
    for (; k < texts.size(); ++k) {
      ASSERT_EQ(ch.position(), starts[k]) << "before line " << k;
      std::string_view line;
      ASSERT_TRUE(ch.next_line(line)) << "line " << k << " missing";
      ASSERT_TRUE(line == texts[k]) << "line " << k << " of " << line.size() << " bytes";
#ifndef _WIN32
      ASSERT_TRUE(readable(line.data() + line.size(), InputChannel::kLineSlack)) << "line " << k;
#endif
#ifdef __linux__
      // Near the file's end, where a view's last page ends, the slack must
      // be the view's own (or the buffer's), not a neighbouring mapping.
      if (starts[k] + line.size() + 2 * InputChannel::kLineSlack > content.size()) {
        ASSERT_TRUE(in_one_mapping(line.data(), line.size() + InputChannel::kLineSlack))
            << "slack behind line " << k << " not mapped";
      }
#endif
    }
    std::string_view line;
    EXPECT_FALSE(ch.next_line(line));
    EXPECT_EQ(ch.position(), content.size());
  }
  std::string content;
  std::vector<std::uint64_t> starts;
  std::vector<std::string> texts;
};

// The channel's contract, the same whichever way it takes its bytes, with
// buffers and windows so small that lines cross refills and window moves,
// and as large as unit 10's buffer.
struct ChannelContract : ::testing::TestWithParam<std::tuple<Path, std::size_t>> {
  Path path() const { return std::get<0>(GetParam()); }
  std::size_t capacity() const { return std::get<1>(GetParam()); }
  std::unique_ptr<Source> source(const std::string& content) const {
    return std::make_unique<Source>(path(), content, capacity());
  }
};

TEST_P(ChannelContract, LineEnds) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
    // clang-format off
  } cases[] = {
      {"a\nbb\n", {"a", "bb"}},
      {"a\r\nbb\r\n", {"a", "bb"}},
      {"a\nlast", {"a", "last"}},
      {"\n\n", {"", ""}},
      {"a\rb\n", {"a\rb"}},
      {"", {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto f = source(c.content);
    for (const auto& l : c.lines) EXPECT_EQ(f->next(), l) << c.content;
    EXPECT_EQ(f->next(), "<end>") << c.content;
  }
}

// Line ends at the edge of the buffer (of the first view, when mapped): the
// line feed, or the carriage return before it, as the last byte before a
// refill, the first after it, or one byte either side; first in the buffer,
// and behind a short line, so that the refill moves what it keeps. A tail
// longer than the slack keeps a view from reaching the file's end at once.
TEST_P(ChannelContract, LineEndsAtTheBufferEdge) {
  const std::size_t cap = capacity();
  const std::string tail = std::string(100, 't');
  struct Case {
    std::string what;
    std::string content;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  for (std::size_t lf : {cap - 2, cap - 1, cap, cap + 1}) {
    const std::string at = " at " + std::to_string(std::ptrdiff_t(lf - cap));
    const std::string x(lf, 'x'), y(lf - 3, 'y');
    cases.push_back({"LF" + at, x + "\n" + tail + "\n", {x, tail}});
    cases.push_back({"LF behind a line" + at, "ab\n" + y + "\n" + tail + "\n", {"ab", y, tail}});
    const std::string xr(lf - 1, 'x'), yr(lf - 4, 'y');
    cases.push_back({"CR LF" + at, xr + "\r\n" + tail + "\r\n", {xr, tail}});
    cases.push_back({"CR LF behind a line" + at, "ab\r\n" + yr + "\r\n" + tail, {"ab", yr, tail}});
    // The last line without its line feed, the file ending at the edge.
    cases.push_back({"no LF, file size" + at, "ab\n" + y, {"ab", y}});
    cases.push_back({"LF ends the file" + at, "ab\n" + y + "\n", {"ab", y}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = source(c.content);
    for (const auto& l : c.lines) EXPECT_TRUE(f->next() == l) << "a line of " << l.size();
    EXPECT_EQ(f->next(), "<end>");
  }
}

TEST_P(ChannelContract, LineLongerThanBuffer) {
  std::string longline(capacity() * 5 / 2 + 13, 'x');
  for (std::size_t k = 0; k < longline.size(); k += 97) longline[k] = char('a' + k % 26);
  const std::string content = "head\n" + longline + "\ntail\n";
  auto f = source(content);
  EXPECT_EQ(f->next(), "head");
  EXPECT_TRUE(f->next() == longline);
  EXPECT_EQ(f->next(), "tail");
  EXPECT_EQ(f->next(), "<end>");
  // With a limit the long line is cut and not held.
  f = source(content);
  std::string_view line;
  ASSERT_TRUE(f->ch.next_line(line, 80));
  ASSERT_TRUE(f->ch.next_line(line, 80));
  EXPECT_EQ(line, longline.substr(0, 80));
  EXPECT_TRUE(f->ch.last_line_overflowed());
  if (f->repositions()) {
    f->ch.step_back();
    EXPECT_TRUE(f->next() == longline);
  }
  EXPECT_EQ(f->next(), "tail");
  EXPECT_EQ(f->next(), "<end>");
  // Nor is a line that fills the buffer exactly: a pipe, which steps back
  // only inside its buffer, can then not return to it; one that is kept
  // whole can, and to the line before too.
  if (path() != Path::pipe && path() != Path::kept_pipe) return;
  const std::string full(capacity(), 'x');
  f = source("head\n" + full + "\ntail\n");
  EXPECT_EQ(f->next(), "head");
  ASSERT_TRUE(f->ch.next_line(line, 5));
  EXPECT_EQ(line, "xxxxx");
  EXPECT_TRUE(f->ch.last_line_overflowed());
  if (path() == Path::pipe) {
    EXPECT_EQ(error_of([&] { f->ch.step_back(); }), 39);
    return;
  }
  f->ch.step_back();
  EXPECT_TRUE(f->next() == full);
  f->ch.go_to(0);
  EXPECT_EQ(f->next(), "head");
  EXPECT_TRUE(f->next() == full);
  EXPECT_EQ(f->next(), "tail");
  EXPECT_EQ(f->next(), "<end>");
}

TEST_P(ChannelContract, RewindAndStepBackAcrossRefills) {
  std::string content;
  for (int i = 0; i < 200; ++i) content += "line " + std::to_string(i) + "\n";
  auto f = source(content);
  for (int i = 0; i < 150; ++i) f->next();
  if (!f->repositions()) {
    EXPECT_EQ(f->next(), "line 150");
    return;
  }
  f->ch.step_back();
  EXPECT_EQ(f->next(), "line 149");
  f->ch.rewind();
  EXPECT_EQ(f->next(), "line 0");
  for (int i = 1; i < 200; ++i) ASSERT_EQ(f->next(), "line " + std::to_string(i));
  EXPECT_EQ(f->next(), "<end>");
}

TEST_P(ChannelContract, StepBackAfterEnd) {
  auto f = source("only\n");
  EXPECT_EQ(f->next(), "only");
  EXPECT_EQ(f->next(), "<end>");
  EXPECT_TRUE(f->ch.eof());
  f->ch.step_back();
  EXPECT_FALSE(f->ch.eof());
  auto e = testing::fatal_of([&] { f->ch.read_line(); });
  EXPECT_EQ(e.number, 24);
  EXPECT_EQ(e.unit, 10);
  if (!f->repositions()) return;
  f->ch.rewind();
  EXPECT_EQ(f->next(), "only");
}

TEST_P(ChannelContract, ReadIntoPadsAndCuts) {
  auto f = source("abc\n0123456789\n");
  Text<5> t;
  f->ch.read_into(t);
  EXPECT_EQ(std::string(view(t)), "abc  ");
  f->ch.read_into(t);
  EXPECT_EQ(std::string(view(t)), "01234");
}

// What a limited read leaves out, and whether the line had its line feed:
// for lines inside the buffer and for lines longer than it.
TEST_P(ChannelContract, WhatALineReadCutOffAndAMissingLineFeed) {
  const std::string big(capacity() + 36, 'x'), blanks(capacity() + 36, ' ');
  struct Case {
    std::string what;
    std::string content;
    std::string head;
    bool overflowed, unterminated;
  } cases[] = {
      {"fits", "abcde\n", "abcde", false, false},
      {"fits, last line", "abcde", "abcde", false, true},
      {"blanks beyond", "abcde   \r\n", "abcde", false, false},
      {"text beyond", "abcdef\n", "abcde", true, false},
      {"tab beyond", "abcde\t\n", "abcde", true, false},
      {"text beyond, last line", "abcde  f", "abcde", true, true},
      {"long line, blanks beyond", "abcde" + blanks + "\r\n", "abcde", false, false},
      {"long line, text at its end", "abcde" + blanks + "z\n", "abcde", true, false},
      {"long line, text beyond", "abcde" + big + "\n", "abcde", true, false},
      {"long last line, blanks beyond", "abcde" + blanks, "abcde", false, true},
      {"long last line ending in CR", "abcde" + blanks + "\r", "abcde", false, true},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Lines of about the buffer's length: their last column, or the carriage
  // return behind it, at the buffer's edge or one byte either side.
  for (std::size_t n : {capacity() - 2, capacity() - 1, capacity(), capacity() + 1}) {
    const std::string pad(n - 6, ' ');
    all.push_back({"text in the last column", "abcde" + pad + "z\n", "abcde", true, false});
    all.push_back({"blank last column, CR LF", "abcde" + pad + " \r\n", "abcde", false, false});
    all.push_back(
        {"text before CR LF, then a line", "abcde" + pad + "z\r\ntail\n", "abcde", true, false});
  }
  for (const auto& c : all) {
    SCOPED_TRACE(c.what + ", " + std::to_string(c.content.size()) + " bytes");
    auto f = source(c.content);
    std::string_view line;
    ASSERT_TRUE(f->ch.next_line(line, 5));
    EXPECT_EQ(line, c.head);
    EXPECT_EQ(f->ch.last_line_overflowed(), c.overflowed);
    EXPECT_EQ(f->ch.last_line_unterminated(), c.unterminated);
    // Before the next line, at its offset, wherever the rest was passed over.
    const std::size_t lf = c.content.find('\n');
    EXPECT_EQ(f->ch.position(), lf == std::string::npos ? c.content.size() : lf + 1);
    if (c.content.ends_with("tail\n")) {
      EXPECT_EQ(f->next(), "tail");
    }
    EXPECT_EQ(f->next(), "<end>");
  }
}

// The label locator's pass over a line it need not hold: from the line's
// start to the next one, or to the end of the file for a last line without
// line feed, whatever the buffer holds of it; it tells whether anything but
// blanks was passed over.
TEST_P(ChannelContract, DiscardLinePassesOverOneLine) {
  const std::size_t n = capacity() * 2 + 17;
  struct Case {
    std::string line, after;
    bool nonblank, unterminated;
  } cases[] = {
      {std::string(n, 'x'), "\ntail\n", true, false},
      {std::string(n, ' '), "\r\ntail\n", false, false},
      {std::string(n, ' ') + "z", "\ntail\n", true, false},
      {"short", "\ntail\n", true, false},
      {std::string(n, 'x'), "", true, true},
      {std::string(n, ' '), "\r", false, true},
      {std::string(n, ' ') + "\r", "\r\ntail\n", true, false},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The line feed the last byte of the first buffer behind "head\n", the
  // first of the next, or one byte either side.
  for (std::size_t m : {capacity() - 7, capacity() - 6, capacity() - 5, capacity() - 4})
    all.push_back({std::string(m, 'x'), "\ntail\n", true, false});
  for (const auto& c : all) {
    SCOPED_TRACE(std::to_string(c.line.size()) + " bytes, then \"" + c.after.substr(0, 2) + "\"");
    const std::string content = "head\n" + c.line + c.after;
    auto f = source(content);
    EXPECT_EQ(f->next(), "head");
    EXPECT_EQ(detail::RawInput(f->ch).discard_line(), c.nonblank);
    EXPECT_EQ(f->ch.last_line_unterminated(), c.unterminated);
    const std::size_t lf = content.find('\n', 5);
    EXPECT_EQ(f->ch.position(), lf == std::string::npos ? content.size() : lf + 1);
    if (!c.unterminated) {
      EXPECT_EQ(f->next(), "tail");
    }
    EXPECT_EQ(f->next(), "<end>");
  }
}

TEST_P(ChannelContract, RecordSkipAtTheEndIsError24) {
  auto f = source("only\n");
  f->ch.skip_record();
  EXPECT_EQ(error_of([&] { f->ch.skip_record(); }), 24);
}

// What the label locator and the field read do: the window, a position
// inside it, and fill() until the source ends; then every byte has been
// seen once, in order, and taken from the system once.
TEST_P(ChannelContract, WindowAndFillSeeEveryByteOnce) {
  std::string content;
  for (int i = 0; i < 3000; ++i) content += "record " + std::to_string(i * 7919 % 1000) + "\n";
  auto f = source(content);
  detail::RawInput raw(f->ch);
  std::string seen;
  do {
    std::string_view w = raw.window();
    // Up to the last line end, as the locator takes it.
    std::size_t last = w.rfind('\n');
    std::size_t n = last == std::string_view::npos ? 0 : last + 1;
    seen.append(w.substr(0, n));
    raw.stand_before(raw.position() + n);
  } while (raw.fill());
  seen.append(raw.window());
  EXPECT_TRUE(seen == content);
  EXPECT_EQ(f->ch.bytes_taken(), content.size());
  raw.set_at_end();
  EXPECT_EQ(f->next(), "<end>");
}

INSTANTIATE_TEST_SUITE_P(Paths, ChannelContract,
                         ::testing::Combine(::testing::ValuesIn(paths()),
                                            ::testing::Values(std::size_t(64), std::size_t(4096),
                                                              InputChannel::kDefaultCapacity)),
                         [](const auto& info) {
                           return std::string(name_of(std::get<0>(info.param))) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Cases that set their own buffer sizes, over each path.
struct ChannelPath : ::testing::TestWithParam<Path> {};

TEST_P(ChannelPath, CrLfAtEveryBufferBoundary) {
  const std::string content = "ab\r\ncd\r\n\r\nlonger line\r\nlast";
  const std::vector<std::string> lines = {"ab", "cd", "", "longer line", "last"};
  for (std::size_t capacity = 1; capacity <= 12; ++capacity) {
    Source f(GetParam(), content, capacity);
    for (const auto& l : lines) EXPECT_EQ(f.next(), l) << "capacity " << capacity;
    EXPECT_EQ(f.next(), "<end>") << "capacity " << capacity;
  }
}

TEST_P(ChannelPath, StepBackReturnsTheSameLineAgain) {
  if (GetParam() == Path::pipe) GTEST_SKIP() << "a pipe steps back only inside its buffer";
  Source f(GetParam(), "one\r\ntwo\nthree", 4);
  EXPECT_EQ(f.next(), "one");
  f.ch.step_back();
  EXPECT_EQ(f.next(), "one");
  EXPECT_EQ(f.next(), "two");
  EXPECT_EQ(f.next(), "three");
  f.ch.step_back();
  EXPECT_EQ(f.next(), "three");
  EXPECT_EQ(f.next(), "<end>");
}

// A label search that finds nothing passes over a last line without line
// feed (short, longer than 80 columns, longer than the buffer, ending in a
// carriage return, ending at a page end) and leaves the channel at the end:
// a read then meets the end, so does one after a step back and a search
// from there; a rewind, and a search from the top, read the file as before.
TEST_P(ChannelPath, ReadsAfterALabelSearchThatFailedAtAnUnterminatedLastLine) {
  if (GetParam() == Path::pipe) GTEST_SKIP() << "a search from the top rewinds";
  const std::size_t page = os::page_size();
  const std::string body = "first\nLAST\n" + std::string(150, 'b') + "\n";
  std::vector<std::string> contents = {
      body + "last",
      body + std::string(81, 'l'),
      body + "x" + std::string(300, ' ') + "LAST",
      body + "last\r",
      body + std::string(90, 'l') + "\r",
  };
  // The last line fills the file to a page end, or to one byte short of it.
  for (std::size_t size : {page, 2 * page, page - 1})
    contents.push_back(body + std::string(size - body.size(), 'p'));
  for (const auto& content : contents) {
    for (std::size_t capacity : {std::size_t(64), std::size_t(4096)}) {
      SCOPED_TRACE(std::to_string(content.size()) + " bytes, ending \"" +
                   content.substr(content.size() - 6) + "\", buffer " + std::to_string(capacity));
      const LineFile file(content);
      Source f(GetParam(), content, capacity);
      int found = -1;
      util::loclabel(f.ch, "absent", &found);
      EXPECT_EQ(found, 0);
      EXPECT_TRUE(f.ch.eof());
      EXPECT_EQ(f.ch.position(), content.size());
      EXPECT_EQ(f.ch.bytes_scanned(), content.size());
      EXPECT_EQ(f.next(), "<end>");
      f.ch.step_back();
      EXPECT_FALSE(f.ch.eof());
      EXPECT_EQ(error_of([&] { f.ch.read_line(); }), 24);
      util::loclabel(f.ch, "last", &found, 0);
      EXPECT_EQ(found, 0);
      EXPECT_EQ(f.next(), "<end>");
      f.ch.rewind();
      file.expect_read_from(f.ch, 0);
      // Found from the top after all: the line that holds it, then the rest.
      util::loclabel(f.ch, "LAST", &found);
      ASSERT_EQ(found, 1);
      file.expect_read_from(f.ch, 1);
    }
  }
}

// Straight to a line start, forward or back, inside the buffered window or
// beyond it, after the end too; what it passes is not counted as scanned,
// what reads pass over is, each time they pass it.
TEST(Channel, GoToAndTheBytesScanned) {
  std::string content;
  std::vector<std::uint64_t> at;
  for (int i = 0; i < 200; ++i) {
    at.push_back(content.size());
    content += "line " + std::to_string(i) + "\n";
  }
  at.push_back(content.size());
  FileChannel f(content, 64);
  const auto length = [&](int i) { return at[i + 1] - at[i]; };
  EXPECT_EQ(f.next(), "line 0");
  EXPECT_EQ(f.ch.bytes_scanned(), length(0));
  f.ch.go_to(at[1]);  // inside the window
  EXPECT_EQ(f.next(), "line 1");
  f.ch.go_to(at[150]);  // far beyond it
  EXPECT_EQ(f.ch.position(), at[150]);
  EXPECT_EQ(f.next(), "line 150");
  f.ch.step_back();
  EXPECT_EQ(f.next(), "line 150");
  const std::uint64_t scanned = length(0) + length(1) + 2 * length(150);
  EXPECT_EQ(f.ch.bytes_scanned(), scanned);
  f.ch.go_to(at[7]);  // back, before the buffer
  EXPECT_EQ(f.next(), "line 7");
  EXPECT_EQ(f.ch.bytes_scanned(), scanned + length(7));
  f.ch.go_to(at[199]);
  EXPECT_EQ(f.next(), "line 199");
  EXPECT_EQ(f.next(), "<end>");
  EXPECT_TRUE(f.ch.eof());
  f.ch.go_to(at[3]);
  EXPECT_FALSE(f.ch.eof());
  EXPECT_EQ(f.next(), "line 3");
  f.ch.rewind();
  EXPECT_EQ(f.ch.bytes_scanned(), scanned + length(7) + length(199) + length(3));
  // Attached again, the counts and the position start afresh.
  os::Opened again = os::open_for_reading(f.path);
  ASSERT_NE(again.handle, os::kNoHandle);
  f.ch.attach(again.handle, f.path, true);
  EXPECT_EQ(f.ch.bytes_scanned(), 0u);
  EXPECT_EQ(f.ch.bytes_taken(), 0u);
  EXPECT_EQ(f.next(), "line 0");
  EXPECT_EQ(f.ch.bytes_scanned(), length(0));
}

// Which files are read through a view.
TEST(Channel, WhatIsMapped) {
  Source file(Path::mapped, "a\nb\n", 64);
  EXPECT_EQ(file.next(), "a");
  EXPECT_TRUE(file.ch.mapped());
  Source unmapped(Path::read, "a\nb\n", 64);
  EXPECT_EQ(unmapped.next(), "a");
  EXPECT_FALSE(unmapped.ch.mapped());
  Source empty(Path::mapped, "", 64);
  EXPECT_EQ(empty.next(), "<end>");
  EXPECT_FALSE(empty.ch.mapped());
#ifndef _WIN32
  Source pipe(Path::pipe, "a\nb\n", 64);
  EXPECT_EQ(pipe.next(), "a");
  EXPECT_FALSE(pipe.ch.mapped());
#endif
#ifdef __linux__
  // Its size is 0, its content is not: read.
  InputChannel proc(kUnitData, 64, 64);
  proc.attach(os::open_for_reading("/proc/self/status").handle, "/proc/self/status", true);
  EXPECT_FALSE(proc.mapped());
  EXPECT_EQ(proc.read_line().substr(0, 5), "Name:");
  proc.close();
#endif
}

// A file that grows while it is read is read on when its known end is met,
// either way.
TEST_P(ChannelPath, FileThatGrows) {
  if (GetParam() == Path::pipe || GetParam() == Path::kept_pipe)
    GTEST_SKIP() << "a pipe does not grow";
  Source f(GetParam(), "a\nb", 64);
  EXPECT_EQ(f.next(), "a");
  {
    std::ofstream out(f.file, std::ios::binary | std::ios::app);
    out << "\nc\n";
  }
  EXPECT_EQ(f.next(), "b");
  EXPECT_EQ(f.next(), "c");
  EXPECT_EQ(f.next(), "<end>");
}

// A file whose size is a multiple of the page size (or nearly) ends where
// its view's last page ends: the window's end must be readable all the same,
// for every kernel of the field read, which loads whole vectors across it.
TEST(Channel, FileEndingAtAPageEnd) {
  const std::string line =
      " -4.82488734E-01  2.65972745E+00  3.04189217E-01 -2.02423836E+00  1.63131119E+00\n";
  const auto readers =
      vx::testing::variants_run_here(kernels::fieldread::variants(), "checkpoint line read");
  std::vector<std::size_t> sizes = {
      4096, 65536, os::page_size(), os::map_granularity(), 4096 - 10, 65536 + 4096 - 63, 4096 - 64};
  for (std::size_t size : sizes) {
    const std::size_t lines = (size - 1) / line.size();
    const std::string content = std::string(size - 1 - lines * line.size(), 'h') + "\n" + [&] {
      std::string s;
      for (std::size_t k = 0; k < lines; ++k) s += line;
      return s;
    }();
    ASSERT_EQ(content.size(), size);
    for (const auto& r : readers) {
      for (std::size_t window : {std::size_t(64), std::size_t(4096), std::size_t(1) << 20}) {
        SCOPED_TRACE(std::string(r.name) + ", size " + std::to_string(size) + ", window " +
                     std::to_string(window));
        Source f(Path::mapped, content, window);
        f.ch.read_line();
        const std::size_t n = lines * 5;
        std::vector<double> t[3];
        for (auto& table : t) table.resize(n / 3 + 1);
        kernels::fieldread::read_real_fields(f.ch, n, t[0].data(), t[1].data(), t[2].data(),
                                             r.kernel);
        EXPECT_EQ(t[0][0], -4.82488734E-01);
        EXPECT_EQ(t[(n - 1) % 3][(n - 1) / 3], 1.63131119E+00);
#ifndef _WIN32
        std::string_view w = detail::RawInput(f.ch).window();
        EXPECT_TRUE(readable(w.data(), w.size() + InputChannel::kLineSlack));
#endif
#ifdef __linux__
        EXPECT_TRUE(in_one_mapping(w.data(), w.size() + InputChannel::kLineSlack));
#endif
        EXPECT_EQ(f.next(), "<end>");
        EXPECT_EQ(f.ch.bytes_taken(), size);
      }
    }
  }
}

// A file that ends at a page end, or a few bytes either side, read to its
// end, then again after a rewind, then from line starts ever further back
// near its end (go_to), so that its last piece is mapped or copied out
// again each time, from an earlier offset and longer than before, also
// longer than the buffer it was first copied into. Every line and every
// position is the file's.
TEST(Channel, FileEndingAtAPageEndReadAgain) {
  const std::size_t page = os::page_size();
  // Lines of 1 to 150 bytes, one longer than the smallest window.
  const auto widths = [](std::size_t k) { return k % 23 == 5 ? 150 : 1 + k * 37 % 97; };
  for (std::size_t size : {page, 2 * page, 3 * page, page - 1, page - 3, page + 3, 2 * page - 63,
                           2 * page - 64, 2 * page - 65, 3 * page + 1}) {
    for (bool final_lf : {true, false}) {
      const LineFile file(size, widths, final_lf);
      for (std::size_t window :
           {std::size_t(64), std::size_t(200), page, page + 64, std::size_t(1) << 20}) {
        SCOPED_TRACE("file of " + std::to_string(size) + (final_lf ? "" : ", no last LF") +
                     ", window " + std::to_string(window));
        Source f(Path::mapped, file.content, window);
        file.expect_read_from(f.ch, 0);
        f.ch.rewind();
        file.expect_read_from(f.ch, 0);
        // Back from the last line to about two windows before the end.
        std::size_t k = file.starts.size() - 1;
        for (int moves = 0; moves < 12 && k > 0; ++moves) {
          const std::size_t to = k;
          f.ch.go_to(file.starts[to]);
          SCOPED_TRACE("from line " + std::to_string(to) + " at " +
                       std::to_string(file.starts[to]));
          file.expect_read_from(f.ch, to);
          if (::testing::Test::HasFatalFailure()) return;
          const std::uint64_t back = std::min<std::uint64_t>(2 * window, size) / 12 + 1;
          while (k > 0 && file.starts[to] - file.starts[k] < back) --k;
        }
        // A step back after the end, then from the last line.
        f.ch.step_back();
        std::string_view line;
        EXPECT_FALSE(f.ch.next_line(line));
        f.ch.go_to(file.starts.back());
        ASSERT_TRUE(f.ch.next_line(line));
        f.ch.step_back();
        file.expect_read_from(f.ch, file.starts.size() - 1);
        EXPECT_EQ(f.ch.last_line_unterminated(), !final_lf);
      }
    }
  }
}

#ifndef _WIN32
// A view whose end comes within the slack of the file's end reaches to the
// file's end; one that stops further from it keeps the slack mapped behind
// the window, also where the slack's last byte is the first of a page. The
// first file ends at a page end, so that nothing beyond it may be read; the
// second goes on. A line ends at the view's planned end or just after it.
TEST(Channel, MappedWindowNearTheFileEnd) {
  const std::size_t page = os::page_size();
  const std::size_t slack = InputChannel::kLineSlack;
  for (std::size_t size : {2 * page, 3 * page}) {
    for (std::size_t window :
         {2 * page - slack - 1, 2 * page - slack, 2 * page - slack + 1, 2 * page - 1}) {
      for (std::size_t lf : {window - 1, window}) {
        SCOPED_TRACE("file of " + std::to_string(size) + ", window " + std::to_string(window) +
                     ", line feed at " + std::to_string(lf));
        std::vector<std::string> lines = {std::string(lf, 'h')};
        if (lf + 1 < size) lines.push_back(std::string(size - lf - 2, 'r'));
        std::string content;
        for (const auto& l : lines) content += l + "\n";
        ASSERT_EQ(content.size(), size);
        Source f(Path::mapped, content, window);
        for (const auto& line : lines) {
          EXPECT_TRUE(f.next() == line);
          // The window reaches the file's end, or the slack behind it is the
          // file's own bytes; either way it can be read.
          std::string_view w = detail::RawInput(f.ch).window();
          const std::uint64_t end = f.ch.position() + w.size();
          EXPECT_TRUE(end == size || end + slack <= size) << "window ends at " << end;
          EXPECT_TRUE(readable(w.data(), w.size() + slack)) << "no slack behind the window";
#ifdef __linux__
          EXPECT_TRUE(in_one_mapping(w.data(), w.size() + slack)) << "slack not mapped";
#endif
        }
        EXPECT_EQ(f.next(), "<end>");
        EXPECT_EQ(f.ch.bytes_taken(), size);
      }
    }
  }
}
#endif

#ifndef _WIN32
// A file cut short by another program while it is mapped: the pages lost
// read as zeros instead of stopping the process, and the run ends with 39
// (or 24 where the new end is met first).
TEST(Channel, FileCutShortWhileMapped) {
  std::string content;
  while (content.size() < (std::size_t(64) << 20)) content += "a line of the file that is cut\n";
  Source f(Path::mapped, content, std::size_t(1) << 20);
  EXPECT_EQ(f.next(), "a line of the file that is cut");
  ASSERT_TRUE(f.ch.mapped());
  ASSERT_EQ(::truncate(f.file.c_str(), 10), 0);
  int error = testing::fatal_of([&] {
                for (;;) f.ch.read_line();
              }).number;
  EXPECT_TRUE(error == 39 || error == 24) << error;
  // Closed on the way out as after any fatal error, then a new file: the
  // loss was that view's only.
  f.ch.close_quietly();
  Source g(Path::mapped, "x\ny\n", 64);
  EXPECT_EQ(g.next(), "x");
  EXPECT_EQ(g.next(), "y");
  EXPECT_NO_THROW(g.ch.close());
}

// Cut short after the window met lost pages, a close is 39 at the latest.
TEST(Channel, CloseAfterALostPageIs39) {
  const std::string content(std::size_t(1) << 20, 'z');
  Source f(Path::mapped, content + "\n", std::size_t(4) << 20);
  std::string_view w = detail::RawInput(f.ch).window();
  ASSERT_TRUE(detail::RawInput(f.ch).fill());
  w = detail::RawInput(f.ch).window();
  ASSERT_EQ(::truncate(f.file.c_str(), 0), 0);
  volatile char c = w[w.size() / 2];  // a lost page: zeros
  EXPECT_EQ(c, 0);
  EXPECT_EQ(error_of([&] { f.ch.close(); }), 39);
}

// A fault handler of the test's own that behaves as Python's faulthandler:
// it notes each call (a byte on a pipe, as its report), puts back the
// handler it replaced and raises the signal again.
int handler_runs_fd = -1;
struct sigaction replaced_by_handler;
void faulthandler_like(int sig) {
  ::sigaction(SIGBUS, &replaced_by_handler, nullptr);
  (void)!::write(handler_runs_fd, "F", 1);
  ::raise(sig);
}
void install_faulthandler_like() {
  struct sigaction sa {};
  sa.sa_handler = faulthandler_like;
  sa.sa_flags = SA_NODEFER;
  ::sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGBUS, &sa, &replaced_by_handler), 0);
}

// A fault that is no view's: a load from a mapping of the test's own, of a
// file cut short under it.
void foreign_fault(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR);
  const void* p = ::mmap(nullptr, 2 * os::page_size(), PROT_READ, MAP_SHARED, fd, 0);
  if (fd < 0 || p == MAP_FAILED || ::ftruncate(fd, 0) != 0) ::_exit(2);
  volatile char c = static_cast<const char*>(p)[os::page_size()];
  (void)c;
}

struct ChildEnd {
  bool hung = false;
  int status = 0;        // waitpid's
  int handler_runs = 0;  // the calls of faulthandler_like
};
// Runs `body` in a child process, whose exit status is its result, within
// a generous time: a child that has not ended then is killed, and hung.
ChildEnd in_a_child(const std::function<int()>& body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  ChildEnd end;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    handler_runs_fd = fds[1];
    ::_exit(body());
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    if (::waitpid(pid, &end.status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      end.hung = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &end.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  char buf[4096];
  for (long n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) end.handler_runs += static_cast<int>(n);
  ::close(fds[0]);
  return end;
}

// The guard for views and another program's fault handler in one process.
// A fault that is no view's reaches that handler once, and the process
// ends by SIGBUS as it would without the guard, whether the guard was put
// back in front of the handler by a later view or not. A handler installed
// while a view is live takes that view's fault first; handed back, the read
// ends with 39 all the same.
TEST(Channel, TheViewGuardAndAnotherFaultHandler) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own bus-error handler takes the faults that are no view's";
#elif defined(VELTRANIX_TESTS_EMULATED)
  GTEST_SKIP() << "the emulator delivers the signals that a handler raises in its own way";
#endif
  const std::string small = testing::temp_path("vx_guard_");
  const std::string foreign = testing::temp_path("vx_foreign_");
  const std::string large = testing::temp_path("vx_cut_");
  testing::put_file(small, "a\nb\n");
  testing::put_file(foreign, std::string(2 * os::page_size(), 'f'));
  std::string content;
  while (content.size() < (std::size_t(4) << 20)) content += "a line of the file that is cut\n";
  testing::put_file(large, content);
  const auto read_one_line = [](const std::string& path) {
    InputChannel ch(kUnitData, 64, 64);
    ch.attach(os::open_for_reading(path).handle, path, true);
    ch.read_line();
    ch.close();
  };
  struct Case {
    const char* what;
    std::function<int()> body;
    bool by_sigbus;
    int status;
  } cases[] = {
      {"the guard put back in front of the handler",
       [&] {
         read_one_line(small);
         install_faulthandler_like();
         read_one_line(small);
         foreign_fault(foreign);
         return 3;
       },
       true, SIGBUS},
      {"the handler in front of the guard",
       [&] {
         read_one_line(small);
         install_faulthandler_like();
         foreign_fault(foreign);
         return 3;
       },
       true, SIGBUS},
      {"the handler installed while a view is live, the view's file cut",
       [&] {
         InputChannel ch(kUnitData, 64, std::size_t(8) << 20);
         ch.attach(os::open_for_reading(large).handle, large, true);
         ch.read_line();
         if (!ch.mapped()) return 4;
         install_faulthandler_like();
         if (::truncate(large.c_str(), 0) != 0) return 5;
         return static_cast<int>(testing::fatal_of([&] {
                                   for (;;) ch.read_line();
                                 }).number);
       },
       false, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::put_file(foreign, std::string(2 * os::page_size(), 'f'));
    testing::put_file(large, content);
    const ChildEnd end = in_a_child(c.body);
    ASSERT_FALSE(end.hung) << "the handlers hand the fault to each other";
    if (c.by_sigbus) {
      ASSERT_TRUE(WIFSIGNALED(end.status)) << "exit status " << WEXITSTATUS(end.status);
      EXPECT_EQ(WTERMSIG(end.status), c.status);
    } else {
      ASSERT_TRUE(WIFEXITED(end.status)) << "signal " << WTERMSIG(end.status);
      EXPECT_EQ(WEXITSTATUS(end.status), c.status);
    }
    EXPECT_EQ(end.handler_runs, 1);
  }
  for (const std::string& path : {small, foreign, large}) std::filesystem::remove(path);
}

// When the system refuses a new view in the middle of a file (no address
// space left for it, here a limit a little above what the process holds,
// and a view that must reach further than the one before it), the channel
// reads the file from where it stood, and every line after is the file's.
TEST(Channel, ARefusedViewFallsBackToReading) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own mappings need address space of their own";
#elif defined(VELTRANIX_TESTS_EMULATED)
  GTEST_SKIP() << "the address-space limit would be the emulator's";
#endif
  constexpr std::size_t kWindow = std::size_t(8) << 20;
  std::string content;
  while (content.size() < kWindow / 2 - kWindow / 16)
    content += "a short line before the long one\n";
  const std::size_t long_at = content.size();
  content += std::string(kWindow, 'L') + "\n";
  for (int k = 0; content.size() < long_at + 2 * kWindow; ++k)
    content += "line " + std::to_string(k) + " after it\n";
  const LineFile file(content);
  const std::string path = testing::temp_path("vx_refused_");
  testing::put_file(path, content);
  const ChildEnd end = in_a_child([&] {
    InputChannel ch(kUnitData, 64 << 10, kWindow);
    ch.attach(os::open_for_reading(path).handle, path, true);
    std::size_t k = 0;
    while (file.starts[k] < long_at) {
      if (ch.read_line() != file.texts[k]) return 10;
      ++k;
    }
    if (!ch.mapped()) return 11;
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t held = static_cast<rlim_t>(pages) * os::page_size();
    const struct rlimit limit = {held + (256 << 10), held + (256 << 10)};
    if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return 12;
    if (ch.read_line(100) != file.texts[k].substr(0, 100)) return 13;
    if (ch.mapped()) return 14;  // read, not mapped
    for (++k; k < file.texts.size(); ++k) {
      if (ch.position() != file.starts[k]) return 15;
      if (ch.read_line() != file.texts[k]) return 16;
    }
    std::string_view line;
    return ch.next_line(line) ? 17 : 0;
  });
  std::filesystem::remove(path);
  ASSERT_FALSE(end.hung);
  ASSERT_TRUE(WIFEXITED(end.status)) << "signal " << WTERMSIG(end.status);
  EXPECT_EQ(WEXITSTATUS(end.status), 0);
}

// A failure that a read raises on what a cut left in the window (zeros in
// place of a line that was handed out whole) is the lost read's, 39, not the
// parse's or the end's; without the cut each keeps its own number. The line
// is taken before the cut, as a parse would take it and then scan it.
TEST(Channel, AFailureAfterTheViewWasCutIs39) {
  std::string content;
  while (content.size() < (std::size_t(2) << 20)) content += "  1 2 3 4.5 6.25 7 8 9 10 11 12 13\n";
  enum class Cut { none, lost_pages, inside_the_window };
  for (Cut cut : {Cut::none, Cut::lost_pages, Cut::inside_the_window}) {
    for (ErrorNumber raised : {kSyntaxError, kBadNumber, kEndOfFile, kReadFailure}) {
      SCOPED_TRACE("cut " + std::to_string(static_cast<int>(cut)) + ", raised " +
                   std::to_string(raised));
      Source f(Path::mapped, content, std::size_t(4) << 20);
      for (int k = 0; k < 20000; ++k) f.ch.read_line();
      const std::string_view line = f.ch.read_line();
      ASSERT_TRUE(f.ch.mapped());
      if (cut == Cut::lost_pages) {
        ASSERT_EQ(::truncate(f.file.c_str(), 0), 0);
        EXPECT_EQ(std::string(line), std::string(line.size(), '\0'));  // what the parse sees
      } else if (cut == Cut::inside_the_window) {
        // The new end in a page that stays: no page is lost, the window
        // reaches beyond the file all the same.
        ASSERT_EQ(::truncate(f.file.c_str(), 100), 0);
      }
      EXPECT_EQ(error_of([&] { f.ch.fail(raised); }), cut == Cut::none ? raised : kReadFailure);
      EXPECT_EQ(error_of([&] { f.ch.close(); }), cut == Cut::none ? 0 : 39);
    }
  }
}

// A file that ends at a page end, cut short by another program while it is
// read: before the window that reaches its end is mapped, or before that
// last piece is copied out, or after; the cut at a page boundary, where a
// one-page window of 64-byte lines starts, or inside a page or a line.
// Every line handed out is the file's line at that offset; where the lost
// part is met the run ends with 39 (24 where the new end is met first),
// never with lines of zeros or a line cut at the new end.
TEST(Channel, FileCutShortNearItsEnd) {
  const std::size_t page = os::page_size();
  struct Case {
    std::size_t size, window;
    bool final_lf;
    // clang-format off
  } files[] = {
      {4 * page, page, true},        {4 * page, page, false},   {4 * page, 2 * page, true},
      {4 * page - 3, page, false},   {4 * page + 3, page, true}, {4 * page, page - 64, true},
  };
  // clang-format on
  for (const auto& c : files) {
    const LineFile file(
        c.size, [](std::size_t) { return std::size_t(64); }, c.final_lf);
    const std::size_t last_window = (c.size - 1) / c.window * c.window;
    for (std::size_t cut :
         {last_window - 64, last_window, last_window + 1, last_window + 64, c.size - 64, c.size - 1,
          page, std::size_t(3 * page), std::size_t(3 * page + 100)}) {
      for (std::size_t when :
           {std::size_t(0), page, last_window - 64, last_window, last_window + 64, c.size - 128}) {
        if (cut >= c.size || when >= c.size) continue;
        SCOPED_TRACE("file of " + std::to_string(c.size) + ", window " + std::to_string(c.window) +
                     ", cut to " + std::to_string(cut) + " at offset " + std::to_string(when));
        Source f(Path::mapped, file.content, c.window);
        std::size_t k = 0;
        std::string_view line;
        while (file.starts[k] < when) {
          ASSERT_TRUE(f.ch.next_line(line));
          ++k;
        }
        ASSERT_EQ(::truncate(f.file.c_str(), static_cast<off_t>(cut)), 0);
        const int error = testing::fatal_of([&] {
                            for (;; ++k) {
                              if (k == file.texts.size()) {
                                // Every line taken before the cut: the end.
                                f.ch.read_line();
                                FAIL() << "read past the file's end";
                              }
                              ASSERT_EQ(f.ch.position(), file.starts[k]);
                              const std::string_view l = f.ch.read_line();
                              ASSERT_TRUE(l == file.texts[k])
                                  << "line " << k << " of " << l.size() << " bytes, starting \""
                                  << std::string(l.substr(0, 8)) << "\"";
                            }
                          }).number;
        EXPECT_TRUE(error == 39 || error == 24) << error << " after line " << k;
      }
    }
  }
}
#endif

// A regular file written to while it is read, checked at its close: one
// that only grew is read on (a log still being written), any other write is
// 39, also where the size and modification time stay those of the attach
// (its first or last page then tells) or the time moved by a millisecond.
TEST_P(ChannelPath, FileWrittenToWhileReadIsCheckedAtTheClose) {
  if (GetParam() == Path::pipe || GetParam() == Path::kept_pipe)
    GTEST_SKIP() << "a pipe is not written to in place";
  const std::size_t page = os::page_size();
  const LineFile file(
      3 * page + 100, [](std::size_t k) { return 20 + k % 50; }, true);
  namespace fs = std::filesystem;
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    std::size_t at;         // where the write goes
    std::string bytes;      // what it writes there
    std::size_t cut;        // the size it leaves, SIZE_MAX: as the write leaves it
    milliseconds moved_by;  // the modification time's move; 0: set back to the attach's
    int closed;
  } cases[] = {
      {"nothing written", 0, "", SIZE_MAX, milliseconds(0), 0},
      {"appended to", file.content.size(), "more\n", SIZE_MAX, milliseconds(2000), 0},
      {"the same bytes written again", page, file.content.substr(page, 10), SIZE_MAX,
       milliseconds(2000), 39},
      {"the same bytes, 1 ms later", page, file.content.substr(page, 10), SIZE_MAX, milliseconds(1),
       39},
      {"the first page rewritten, the stamp kept", 10, "0123", SIZE_MAX, milliseconds(0), 39},
      {"the last page rewritten, the stamp kept", file.content.size() - 5, "0123", SIZE_MAX,
       milliseconds(0), 39},
      {"the last byte rewritten, the stamp kept", file.content.size() - 1, "x", SIZE_MAX,
       milliseconds(0), 39},
      {"the last page rewritten and grown", file.content.size() - 2, "0123\n", SIZE_MAX,
       milliseconds(2000), 39},
      {"cut short", 0, "", 2 * page, milliseconds(2000), 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    // Windows refuses to cut a file short while a view of it is mapped.
    if (c.cut != SIZE_MAX && GetParam() == Path::mapped) continue;
#endif
    Source f(GetParam(), file.content, 64);
    EXPECT_EQ(f.next(), file.texts[0]);
    const fs::file_time_type was = fs::last_write_time(f.file);
    if (!c.bytes.empty()) {
      std::fstream out(f.file, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(static_cast<std::streamoff>(c.at));
      out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    }
    if (c.cut != SIZE_MAX) fs::resize_file(f.file, c.cut);
    if (c.bytes.empty() && c.cut == SIZE_MAX) {
      EXPECT_EQ(fs::last_write_time(f.file), was);
    } else {
      fs::last_write_time(f.file, was + c.moved_by);
    }
    EXPECT_EQ(error_of([&] { f.ch.close(); }), c.closed);
  }
}

// A file appended to while it is read, as a log whose job writes it: a close
// may come between an append's new modification time and its new size, and
// that is no rewrite. Attached, read and closed again and again
// while a writer appends, it never fails.
TEST_P(ChannelPath, FileAppendedToWhileReadIsNoRewrite) {
  if (GetParam() == Path::pipe || GetParam() == Path::kept_pipe)
    GTEST_SKIP() << "a pipe is not a file written to";
  Source f(GetParam(), "first line\n", 64);
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    std::ofstream out(f.file, std::ios::binary | std::ios::app);
    const std::string piece = std::string(199, 'x') + "\n";
    for (std::size_t written = 0; !stop && written < (std::size_t(64) << 20);
         written += piece.size()) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      out.flush();
    }
  });
  int failed = 0;
  for (int round = 0; round < 3000 && failed == 0; ++round) {
    os::Opened in = os::open_for_reading(f.file);
    ASSERT_NE(in.handle, os::kNoHandle);
    f.ch.attach(in.handle, f.file, true);
    std::string_view line;
    EXPECT_TRUE(f.ch.next_line(line));
    failed = error_of([&] { f.ch.close(); });
  }
  stop = true;
  writer.join();
  EXPECT_EQ(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, ChannelPath, ::testing::ValuesIn(paths()),
                         [](const auto& info) { return std::string(name_of(info.param)); });

#ifndef _WIN32
// A pipe cannot be repositioned: a rewind or step back that would leave the
// buffer fails as a read does.
TEST(Channel, RewindOfAPipe) {
  std::string content;
  for (int i = 0; i < 50; ++i) content += "line " + std::to_string(i) + "\n";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], content.data(), content.size()), ssize_t(content.size()));
  ::close(fds[1]);
  InputChannel ch(kUnitData, 64);
  ch.attach(fds[0], "pipe", true);
  EXPECT_EQ(ch.read_line(), "line 0");
  ch.rewind();
  EXPECT_EQ(ch.read_line(), "line 0");
  for (int i = 1; i < 40; ++i) ch.read_line();
  try {
    ch.rewind();
    FAIL() << "rewound a pipe past its buffer";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 39);
    EXPECT_EQ(e.unit, 10);
    EXPECT_EQ(e.file, "pipe");
  }
}
#endif

// An output channel over a temporary file.
struct OutFile {
  explicit OutFile(std::size_t capacity)
      : path(testing::temp_path("vx_out_")), ch(kUnitData, capacity) {
    os::Opened f = os::open_replacing(path);
    EXPECT_NE(f.handle, os::kNoHandle) << path;
    ch.attach(f.handle, path, true);
  }
  // Closed first: Windows deletes no open file.
  ~OutFile() {
    ch.close_quietly();
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::string content() const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string path;
  OutputChannel ch;
};

TEST(OutputChannel, WritesAreBufferedUntilFullOrClosed) {
  OutFile f(16);
  f.ch.write_text("Press ENTER");  // 13 bytes
  EXPECT_EQ(f.content(), "");
  f.ch.write_blank_line();  // 15
  EXPECT_EQ(f.content(), "");
  f.ch.write_line("ab ");  // does not fit: the first two lines go out
  EXPECT_EQ(f.content(), " Press ENTER\n \n");
  f.ch.close();
  EXPECT_EQ(f.content(), " Press ENTER\n \nab \n");
}

// A reservation of n bytes when n - 1, n or n + 1 are left in the buffer
// (and when it is full or empty): the room lies inside the buffer, and what
// was there before comes out first.
TEST(OutputChannel, ReservationAtTheBufferEnd) {
  const std::size_t cap = 16;
  for (std::size_t n : {std::size_t(1), std::size_t(7), cap - 1, cap}) {
    for (std::size_t left : {std::size_t(0), n - 1, n, n + 1, cap}) {
      if (left > cap) continue;
      SCOPED_TRACE("reserve " + std::to_string(n) + " with " + std::to_string(left) + " left");
      OutFile f(cap);
      char* const start = f.ch.reserve(0);
      char* p = f.ch.reserve(cap - left);
      std::memset(p, 'a', cap - left);
      f.ch.commit(p + cap - left);
      p = f.ch.reserve(n);
      EXPECT_TRUE(p >= start && p + n <= start + cap) << "room outside the buffer";
      std::memset(p, 'b', n);
      f.ch.commit(p + n);
      f.ch.close();
      EXPECT_EQ(f.content(), std::string(cap - left, 'a') + std::string(n, 'b'));
    }
  }
}

// Lines that fill the buffer exactly, or miss by one byte either way, in an
// empty buffer and behind a line.
TEST(OutputChannel, LinesAboutAsLongAsTheBuffer) {
  const std::size_t cap = 16;
  for (const std::string before : {"", "ab"}) {
    for (std::size_t n = cap - 3 - before.size(); n <= cap + 1; ++n) {
      SCOPED_TRACE("a line of " + std::to_string(n) + " behind \"" + before + "\"");
      const std::string line(n, 'z');
      OutFile f(cap);
      if (!before.empty()) f.ch.write_line(before);
      f.ch.write_line(line);
      f.ch.write_text(line.substr(0, cap - 2));
      f.ch.write_line("b");
      f.ch.close();
      EXPECT_EQ(f.content(), (before.empty() ? "" : before + "\n") + line + "\n " +
                                 line.substr(0, cap - 2) + "\nb\n");
    }
  }
}

TEST(OutputChannel, FlushedBeforeEveryReadOfItsInput) {
  OutFile prompt(1 << 16);
  FileChannel answers("first\nsecond\n");
  answers.ch.flush_before_read(&prompt.ch);
  prompt.ch.write_text("Input the path");
  EXPECT_EQ(prompt.content(), "");
  EXPECT_EQ(answers.next(), "first");
  EXPECT_EQ(prompt.content(), " Input the path\n");
  // Also when the answer is already in the input buffer.
  prompt.ch.write_text("again");
  EXPECT_EQ(answers.next(), "second");
  EXPECT_EQ(prompt.content(), " Input the path\n again\n");
}

TEST(OutputChannel, LaidOutWrites) {
  OutFile f(64);
  // Text fields keep their leading and trailing blanks; a literal after the
  // last field is written.
  f.ch.write_laid_out(40, [](char* p) {
    p = put_text(p, " Error: Cannot found \"");
    p = put_text(p, "Traj  ");
    return put_text(p, "\"");
  });
  f.ch.write_laid_out(0, [](char* p) { return p; });
  f.ch.write_text("Press ENTER  ");
  f.ch.write_blank_line();
  f.ch.close();
  EXPECT_EQ(f.content(), " Error: Cannot found \"Traj  \"\n\n Press ENTER  \n \n");
}

TEST(OutputChannel, LaidOutWriteIntoATextBuffer) {
  Text<12> buf;
  set_text(buf, "old content!");
  write_into(buf, [](char* p) { return put_text(p, " new"); });
  EXPECT_EQ(std::string(view(buf)), " new        ");
  write_into(buf, [](char* p) { return put_text(p, "exactly 12ch"); });
  EXPECT_EQ(std::string(view(buf)), "exactly 12ch");
}

TEST(OutputChannel, LineLongerThanTheBuffer) {
  OutFile f(8);
  const std::string longline(50, 'z');
  f.ch.write_line("a");
  f.ch.write_line(longline);
  f.ch.write_line("b");
  f.ch.close();
  EXPECT_EQ(f.content(), "a\n" + longline + "\nb\n");
}

// Every write that takes a text or a width of any length, with one longer
// than the buffer (and one about as long), behind a line and before one:
// the file holds exactly what was written, and nothing lands past the
// buffer (the sanitized build sees any such write).
TEST(OutputChannel, WritesLongerThanTheBuffer) {
  const std::size_t cap = 64;
  using Write = std::function<void(OutputChannel&, const std::string&)>;
  const struct {
    const char* name;
    Write write;
    std::string (*expected)(const std::string&);
  } writes[] = {
      {"write_line", [](OutputChannel& ch, const std::string& t) { ch.write_line(t); },
       [](const std::string& t) { return t + "\n"; }},
      {"write_text", [](OutputChannel& ch, const std::string& t) { ch.write_text(t); },
       [](const std::string& t) { return " " + t + "\n"; }},
      {"write_laid_out",
       [](OutputChannel& ch, const std::string& t) {
         ch.write_laid_out(t.size() + 1, [&t](char* p) { return put_text(put_text(p, t), "|"); });
       },
       [](const std::string& t) { return t + "|\n"; }},
      {"reserve",
       [](OutputChannel& ch, const std::string& t) {
         char* p = ch.reserve(t.size());
         ch.commit(put_text(p, t));
       },
       [](const std::string& t) { return t; }},
  };
  for (const auto& w : writes) {
    for (std::size_t n : {cap - 2, cap - 1, cap, cap + 1, 3 * cap + 5}) {
      SCOPED_TRACE(std::string(w.name) + " of " + std::to_string(n) + " bytes");
      std::string text;
      for (std::size_t k = 0; k < n; ++k) text += static_cast<char>('a' + k % 26);
      OutFile f(cap);
      f.ch.write_line("ab");
      w.write(f.ch, text);
      f.ch.write_line("z");
      f.ch.close();
      EXPECT_EQ(f.content(), "ab\n" + w.expected(text) + "z\n");
    }
  }
}

// Into memory: every flush appends, a text longer than the buffer included,
// and a file attached afterwards, closed or not, gets what is written then,
// the memory none of it. The input side: the bytes given and the end of them.
TEST(Channel, MemoryInPlaceOfTheConsole) {
  const std::string long_text(150, 'q');
  std::string memory;
  OutFile f(64);
  f.ch.attach_memory(&memory, "console");
  f.ch.write_line("ab");
  f.ch.write_text(long_text);
  f.ch.flush();
  EXPECT_EQ(memory, "ab\n " + long_text + "\n");
  // Attached again without a close, as attach always may be.
  os::Opened again = os::open_replacing(f.path);
  ASSERT_NE(again.handle, os::kNoHandle);
  f.ch.attach(again.handle, f.path, true);
  f.ch.write_line("to the file");
  f.ch.close();
  EXPECT_EQ(f.content(), "to the file\n");
  EXPECT_EQ(memory, "ab\n " + long_text + "\n");

  InputChannel in(kUnitConsoleIn, 16, 0);
  for (const std::string& bytes : {std::string("2\n\n"), "3\n" + long_text + "\nlast"}) {
    in.attach_bytes(bytes, "answers");
    std::string got;
    std::string_view line;
    while (in.next_line(line)) got += std::string(line) + "|";
    EXPECT_EQ(got, bytes == "2\n\n" ? "2||" : "3|" + long_text + "|last|");
    EXPECT_EQ(testing::fatal_of([&] { in.read_line(); }).number, kEndOfFile);
    in.rewind();
    EXPECT_EQ(in.read_line(), bytes.substr(0, 1));
  }
  in.close();
}

#ifndef _WIN32
TEST(OutputChannel, DevFullIsError38) {
  OutputChannel ch(kUnitData, 64);
  ch.attach(::open("/dev/full", O_WRONLY), "/dev/full", true);
  ch.write_line("fits in the buffer");
  try {
    ch.close();
    FAIL() << "closed /dev/full after a write";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 38);
    EXPECT_EQ(diagnostic_line(e),
              "veltranix: severe (38): error during write, unit 10, file /dev/full");
  }
  ch.close_quietly();
}
#endif

// A name in the diagnostic holds nothing a terminal acts on: C0 and C1
// controls, as UTF-8 or as stray bytes, are each one '?'; every other byte,
// invalid UTF-8 included, stands.
TEST(Diagnostic, ControlCharactersOfNames) {
  struct Case {
    std::string name;
    std::string shown;
    // clang-format off
  } cases[] = {
      {"plain/\xc3\xa9\xe6\x95\xb0.log", "plain/\xc3\xa9\xe6\x95\xb0.log"},
      {"a\x1b[2J\tb\x7f\n", "a?[2J?b??"},
      {"csi\xc2\x9b" "2J nel\xc2\x85 osc\xc2\x9d" "0;t\xc2\x9c", "csi?2J nel? osc?0;t?"},
      {"\xc2\x80\xc2\x9f\xc2\xa0\xc2\xbf", "??\xc2\xa0\xc2\xbf"},
      {"stray\x9b" "2J\x80\x9f", "stray?2J??"},
      {"stray\xa0\xbf\xff\xc0\xc1", "stray\xa0\xbf\xff\xc0\xc1"},
      {"cut\xc2", "cut\xc2"},
      {"cut\xe2\x80", "cut\xe2?"},
      {"bad lead\xc0\x9b", "bad lead\xc0?"},
      {"in 3 bytes\xe2\x80\x9b, 4 bytes\xf0\x9f\x98\x80", "in 3 bytes\xe2\x80\x9b, 4 bytes\xf0\x9f\x98\x80"},
      {"overlong\xe0\x80\x9b", "overlong\xe0??"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
    EXPECT_EQ(diagnostic_line(FatalError{kEndOfFile, true, 10, c.name}),
              "veltranix: severe (24): end-of-file during read, unit 10, file " + c.shown);
  }
}

// How a name's bytes group into UTF-8 sequences: only a well-formed sequence
// (no overlong form, no surrogate, nothing beyond U+10FFFF, no byte missing)
// stands as one character. Anything else is taken byte by byte, so a
// continuation byte 0x80-0x9F of a broken sequence is a '?' as a stray one
// is: a terminal could take it for a C1 control.
TEST(Diagnostic, Utf8SequencesOfNames) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  } cases[] = {
      // The first and last sequence of each length, and the C1 block's ends.
      {"U+0080", "\xc2\x80", "?"},
      {"U+009F", "\xc2\x9f", "?"},
      {"U+00A0", "\xc2\xa0", "\xc2\xa0"},
      {"U+07FF", "\xdf\xbf", "\xdf\xbf"},
      {"U+0800", "\xe0\xa0\x80", "\xe0\xa0\x80"},
      {"U+D7FF", "\xed\x9f\xbf", "\xed\x9f\xbf"},
      {"U+E000", "\xee\x80\x80", "\xee\x80\x80"},
      {"U+FFFF", "\xef\xbf\xbf", "\xef\xbf\xbf"},
      {"U+10000", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"valid ones in a row", "\xc2\x80\xdf\xbf\xe0\xa0\x80\xf4\x8f\xbf\xbf\xc2\x9f",
       "?\xdf\xbf\xe0\xa0\x80\xf4\x8f\xbf\xbf?"},
      // Surrogates.
      {"U+D800", "\xed\xa0\x80", "\xed\xa0?"},
      {"U+DBFF", "\xed\xaf\xbf", "\xed\xaf\xbf"},
      {"U+DC00", "\xed\xb0\x80", "\xed\xb0?"},
      {"U+DFFF", "\xed\xbf\xbf", "\xed\xbf\xbf"},
      {"surrogate pair", "\xed\xa0\xbd\xed\xb8\x80", "\xed\xa0\xbd\xed\xb8?"},
      // Beyond U+10FFFF, and the leads that begin no sequence.
      {"U+110000", "\xf4\x90\x80\x80", "\xf4???"},
      {"U+13FFFF", "\xf4\xbf\xbf\xbf", "\xf4\xbf\xbf\xbf"},
      {"lead F5", "\xf5\x80\x80\x80", "\xf5???"},
      {"lead F7", "\xf7\xbf\xbf\xbf", "\xf7\xbf\xbf\xbf"},
      {"five-byte form", "\xf8\x88\x80\x80\x80", "\xf8????"},
      {"six-byte form", "\xfc\x84\x80\x80\x80\x9b", "\xfc?????"},
      {"leads FE and FF", "\xfe\x9b\xff\x9b", "\xfe?\xff?"},
      // Overlong forms.
      {"C0 AF", "\xc0\xaf", "\xc0\xaf"},
      {"C1 BF", "\xc1\xbf", "\xc1\xbf"},
      {"C0 80", "\xc0\x80", "\xc0?"},
      {"C1 9B", "\xc1\x9b", "\xc1?"},
      {"E0 80 AF", "\xe0\x80\xaf", "\xe0?\xaf"},
      {"E0 9F BF", "\xe0\x9f\xbf", "\xe0?\xbf"},
      {"E0 82 9B, U+009B overlong", "\xe0\x82\x9b", "\xe0??"},
      {"F0 80 80 AF", "\xf0\x80\x80\xaf", "\xf0??\xaf"},
      {"F0 8F BF BF", "\xf0\x8f\xbf\xbf", "\xf0?\xbf\xbf"},
      {"F0 80 82 9B, U+009B overlong", "\xf0\x80\x82\x9b", "\xf0???"},
      // Cut short after every byte, at the end of the name and before ASCII.
      {"C2 at the end", "a\xc2", "a\xc2"},
      {"C2 then ASCII", "a\xc2z", "a\xc2z"},
      {"DF at the end", "a\xdf", "a\xdf"},
      {"E0 at the end", "a\xe0", "a\xe0"},
      {"E0 then ASCII", "a\xe0z", "a\xe0z"},
      {"E0 A0 at the end", "a\xe0\xa0", "a\xe0\xa0"},
      {"E0 A0 then ASCII", "a\xe0\xa0z", "a\xe0\xa0z"},
      {"E2 80 at the end", "a\xe2\x80", "a\xe2?"},
      {"E2 80 then ASCII", "a\xe2\x80z", "a\xe2?z"},
      {"EF BF at the end", "a\xef\xbf", "a\xef\xbf"},
      {"F0 at the end", "a\xf0", "a\xf0"},
      {"F0 then ASCII", "a\xf0z", "a\xf0z"},
      {"F0 90 at the end", "a\xf0\x90", "a\xf0?"},
      {"F0 90 then ASCII", "a\xf0\x90z", "a\xf0?z"},
      {"F0 9F 98 at the end", "a\xf0\x9f\x98", "a\xf0??"},
      {"F0 9F 98 then ASCII", "a\xf0\x9f\x98z", "a\xf0??z"},
      {"F4 8F BF at the end", "a\xf4\x8f\xbf", "a\xf4?\xbf"},
      {"F3 BF BF then ASCII", "a\xf3\xbf\xbfz", "a\xf3\xbf\xbfz"},
      {"E2 80 then a line feed", "a\xe2\x80\n", "a\xe2??"},
      // A cut sequence before another lead: the next sequence is whole.
      {"C2 before C2 A0", "\xc2\xc2\xa0", "\xc2\xc2\xa0"},
      {"E2 before C2 85", "\xe2\xc2\x85", "\xe2?"},
      {"E2 80 before C2 9B", "\xe2\x80\xc2\x9b", "\xe2??"},
      {"F0 9F before F0 9F 98 80", "\xf0\x9f\xf0\x9f\x98\x80", "\xf0?\xf0\x9f\x98\x80"},
      // Continuation bytes beyond a whole sequence.
      {"after two bytes", "\xc3\xa9\x9b\xa9", "\xc3\xa9?\xa9"},
      {"after four bytes", "\xf0\x9f\x98\x80\x80\xbf", "\xf0\x9f\x98\x80?\xbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown_name(c.name), c.shown);
    EXPECT_EQ(shown_name("dir/" + c.name + "/x.log"), "dir/" + c.shown + "/x.log");
  }

  // Every continuation byte alone: 0x80-0x9F are '?', 0xA0-0xBF stand.
  std::string stray, shown;
  for (int b = 0x80; b <= 0xBF; ++b) {
    stray += static_cast<char>(b);
    shown += b <= 0x9F ? '?' : static_cast<char>(b);
  }
  EXPECT_EQ(shown_name(stray), shown);
  EXPECT_EQ(shown_name("\xc2" + stray), "?" + shown.substr(1));
  // Every byte alone, and every byte after C2: only the controls change.
  for (int b = 0; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    const bool control = b < 0x20 || (b >= 0x7F && b <= 0x9F);
    EXPECT_EQ(shown_name(std::string(1, c)), control ? "?" : std::string(1, c));
    // Built with appends: GCC 12 reports a false -Wrestrict on
    // "\xc2" + std::string(...) here in some builds.
    std::string two = "\xc2";
    two += c;
    std::string after_c2 = "\xc2";
    after_c2 += control ? '?' : c;
    if (b >= 0x80 && b <= 0x9F) after_c2 = "?";
    if (b >= 0xA0 && b <= 0xBF) after_c2 = two;
    EXPECT_EQ(shown_name(two), after_c2);
  }
}

TEST(OutputChannel, ReadOnlyChannelRefusesTheFirstWriteAndItsClose) {
  OutFile f(64);
  OutputChannel ch(kUnitData, 64);
  ch.attach(os::open_for_reading(f.path).handle, f.path, true, true);
  EXPECT_EQ(error_of([&] { ch.write_line("x"); }), 47);
  // Closed after a write that failed, or with nothing written at all.
  EXPECT_EQ(error_of([&] { ch.close(); }), 47);
  EXPECT_FALSE(ch.is_open());
  ch.attach(os::open_for_reading(f.path).handle, f.path, true, true);
  EXPECT_EQ(error_of([&] { ch.close(); }), 47);
  EXPECT_EQ(f.content(), "");
}

}  // namespace
}  // namespace vx
