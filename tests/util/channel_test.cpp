// The line channel: line ends, long lines, rewind and step back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "util/channel.hpp"
#include "util/fatal.hpp"

namespace vx {
namespace {

// A channel over a temporary file holding `content`.
struct FileChannel {
  explicit FileChannel(const std::string& content, std::size_t capacity = 64)
      : ch(kUnitData, capacity) {
    char name[] = "/tmp/vx_channel_XXXXXX";
    int fd = ::mkstemp(name);
    path = name;
    EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
    ::lseek(fd, 0, SEEK_SET);
    ch.attach(fd, path, true);
  }
  ~FileChannel() { ::unlink(path.c_str()); }
  std::string next() {
    std::string_view line;
    return ch.next_line(line) ? std::string(line) : std::string("<end>");
  }
  std::string path;
  InputChannel ch;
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

}  // namespace
}  // namespace vx
