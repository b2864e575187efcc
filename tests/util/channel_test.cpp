// The line channel: line ends, long lines, rewind and step back.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "util/channel.hpp"
#include "util/fatal.hpp"
#include "temp_channel.hpp"

namespace vx {
namespace {

// Small buffers by default, so that lines cross refills.
struct FileChannel : testing::TempChannel {
  explicit FileChannel(const std::string& content, std::size_t capacity = 64)
      : TempChannel(content, capacity) {}
};

TEST(Channel, LineEnds) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nbb\n", {"a", "bb"}},
      {"a\r\nbb\r\n", {"a", "bb"}},
      {"a\nlast", {"a", "last"}},
      {"\n\n", {"", ""}},
      {"a\rb\n", {"a\rb"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    FileChannel f(c.content);
    for (const auto& l : c.lines) EXPECT_EQ(f.next(), l) << c.content;
    EXPECT_EQ(f.next(), "<end>") << c.content;
  }
}

TEST(Channel, LineLongerThanBuffer) {
  std::string longline(1000, 'x');
  FileChannel f("head\n" + longline + "\ntail\n", 64);
  EXPECT_EQ(f.next(), "head");
  EXPECT_EQ(f.next(), longline);
  EXPECT_EQ(f.next(), "tail");
  // With a limit the long line is cut and not held.
  f.ch.rewind();
  std::string_view line;
  ASSERT_TRUE(f.ch.next_line(line, 80));
  ASSERT_TRUE(f.ch.next_line(line, 80));
  EXPECT_EQ(line, longline.substr(0, 80));
  f.ch.step_back();
  EXPECT_EQ(f.next(), longline);
  EXPECT_EQ(f.next(), "tail");
}

TEST(Channel, RewindAndStepBackAcrossRefills) {
  std::string content;
  for (int i = 0; i < 200; ++i) content += "line " + std::to_string(i) + "\n";
  FileChannel f(content, 64);
  for (int i = 0; i < 150; ++i) f.next();
  f.ch.step_back();
  EXPECT_EQ(f.next(), "line 149");
  f.ch.rewind();
  EXPECT_EQ(f.next(), "line 0");
}

TEST(Channel, StepBackAfterEnd) {
  FileChannel f("only\n");
  EXPECT_EQ(f.next(), "only");
  EXPECT_EQ(f.next(), "<end>");
  EXPECT_TRUE(f.ch.eof());
  f.ch.step_back();
  EXPECT_FALSE(f.ch.eof());
  try {
    f.ch.read_line();
    FAIL() << "read at the end must be fatal";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 24);
    EXPECT_EQ(e.unit, 10);
    EXPECT_EQ(e.file, f.path);
  }
  f.ch.rewind();
  EXPECT_EQ(f.next(), "only");
}

TEST(Channel, ReadIntoPadsAndCuts) {
  FileChannel f("abc\n0123456789\n");
  Text<5> t;
  f.ch.read_into(t);
  EXPECT_EQ(std::string(view(t)), "abc  ");
  f.ch.read_into(t);
  EXPECT_EQ(std::string(view(t)), "01234");
}

// What a limited read leaves out, and whether the line had its line feed:
// for lines inside the buffer and for lines longer than it (64 bytes).
TEST(Channel, WhatALineReadCutOffAndAMissingLineFeed) {
  const std::string big(100, 'x'), blanks(100, ' ');
  struct Case {
    const char* what;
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileChannel f(c.content + "", 64);
    std::string_view line;
    ASSERT_TRUE(f.ch.next_line(line, 5));
    EXPECT_EQ(line, c.head);
    EXPECT_EQ(f.ch.last_line_overflowed(), c.overflowed);
    EXPECT_EQ(f.ch.last_line_unterminated(), c.unterminated);
    EXPECT_EQ(f.next(), "<end>");
  }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(Channel, CrLfAtEveryBufferBoundary) {
  const std::string content = "ab\r\ncd\r\n\r\nlonger line\r\nlast";
  const std::vector<std::string> lines = {"ab", "cd", "", "longer line", "last"};
  for (std::size_t capacity = 1; capacity <= 12; ++capacity) {
    FileChannel f(content, capacity);
    for (const auto& l : lines) EXPECT_EQ(f.next(), l) << "capacity " << capacity;
    EXPECT_EQ(f.next(), "<end>") << "capacity " << capacity;
  }
}

TEST(Channel, StepBackReturnsTheSameLineAgain) {
  FileChannel f("one\r\ntwo\nthree", 4);
  EXPECT_EQ(f.next(), "one");
  f.ch.step_back();
  EXPECT_EQ(f.next(), "one");
  EXPECT_EQ(f.next(), "two");
  EXPECT_EQ(f.next(), "three");
  f.ch.step_back();
  EXPECT_EQ(f.next(), "three");
  EXPECT_EQ(f.next(), "<end>");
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
}

int error_of(const std::function<void()>& body) { return testing::fatal_of(body).number; }

TEST(Channel, RecordSkipAtTheEndIsError24) {
  FileChannel f("only\n");
  f.ch.skip_record();
  EXPECT_EQ(error_of([&] { f.ch.skip_record(); }), 24);
}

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
  f.ch.write_blank_line();         // 15
  EXPECT_EQ(f.content(), "");
  f.ch.write_line("ab ");          // does not fit: the first two lines go out
  EXPECT_EQ(f.content(), " Press ENTER\n \n");
  f.ch.close();
  EXPECT_EQ(f.content(), " Press ENTER\n \nab \n");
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
    EXPECT_EQ(diagnostic_line(e), "veltranix: severe (38): error during write, unit 10, file /dev/full");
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
  for (const auto& c : cases) {
    EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
    EXPECT_EQ(diagnostic_line(FatalError{kEndOfFile, true, 10, c.name}),
              "veltranix: severe (24): end-of-file during read, unit 10, file " + c.shown);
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
