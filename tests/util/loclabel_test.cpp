// The label locator: the first 80 columns of each line, blank padding, hits
// across buffer refills, continuing searches, and the bounded search.
#include "util/loclabel.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "util/loclabel_kernels.hpp"
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <random>
#include <string>
#include <vector>

#include "platform/bytes.hpp"
#include "temp_channel.hpp"
#include "variants.hpp"

namespace vx::util {
namespace {

using vx::testing::TempChannel;

const std::size_t kCapacities[] = {64, 128, InputChannel::kDefaultCapacity};

// The lines of a file as the channel gives them.
std::vector<std::string> lines_of(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t lf = content.find('\n', at);
    std::size_t end = lf == std::string::npos ? content.size() : lf;
    std::string line = content.substr(at, end - at);
    if (!line.empty() && line.back() == '\r' && lf != std::string::npos) line.pop_back();
    if (lf == std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The locator as described, line by line: the line's first 80 columns,
// blank-padded, hold the label.
bool holds(const std::string& line, const std::string& label) {
  std::string c80 = line.substr(0, 80);
  c80.resize(80, ' ');
  return c80.find(label) != std::string::npos;
}

// 1-based numbers of the lines holding the label.
std::vector<int> model_hits(const std::string& content, const std::string& label) {
  std::vector<int> hits;
  auto lines = lines_of(content);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (holds(lines[i], label)) hits.push_back(int(i) + 1);
  return hits;
}

// Every hit in turn: a search from the top, then continuing searches, each
// after reading the matched line. Returns the lines the channel stood before.
std::vector<std::string> all_hits(TempChannel& f, const std::string& label) {
  std::vector<std::string> got;
  int found = -1;
  loclabel(f.ch, label, &found);
  while (found == 1) {
    got.push_back(f.next());
    loclabel(f.ch, label, &found, 0);
  }
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(f.ch.eof());
  return got;
}

std::vector<std::string> expected_hits(const std::string& content, const std::string& label) {
  std::vector<std::string> want;
  auto lines = lines_of(content);
  for (int i : model_hits(content, label)) want.push_back(lines[i - 1]);
  return want;
}

std::string line_of(std::size_t n, char c) { return std::string(n, c); }

TEST(Loclabel, EdgeCases) {
  const std::string L = "Atomic numbers";  // 14 columns: starts in column 67 at the latest
  struct Case {
    const char* what;
    std::string content;
    std::string label;
    int line;  // the line the channel stands before after a search from the top; 0: none
    // clang-format off
  } cases[] = {
      {"first line", L + "  I  3\nnext\n", L, 1},
      {"ends in column 80", line_of(66, '-') + L + "\n", L, 1},
      {"starts in column 75, runs past 80", line_of(74, '-') + L + "\n" + L + "\n", L, 2},
      {"only beyond column 80", line_of(90, ' ') + L + "\n", L, 0},
      {"beyond 80, then within on the same line", L.substr(0, 5) + line_of(80, '.') + L + "\n", L, 0},
      {"lower case only", "atomic numbers\nATOMIC NUMBERS\n", L, 0},
      {"several lines", "a\n" + L + " 1\n" + L + " 2\n", L, 2},
      {"last line without line feed", "a\nb\n  " + L, L, 3},
      {"carriage returns", "a\r\n" + L + "\r\nb\r\n", L, 2},
      {"label over a long line's head", line_of(70, 'x') + "Ab" + line_of(500, 'y') + "\n", "xAb", 1},
      {"label within a very long last line", line_of(10, 'x') + "Ab" + line_of(3000, 'y'), "Ab", 1},
      {"empty file", "", L, 0},
      {"trailing blanks: end of a short line", "xx Traj\nzz\n", "Traj   ", 1},
      {"trailing blanks: blanks on the line", "Traj   y\n", "Traj   ", 1},
      {"trailing blanks: a tab is no blank", "Traj\t\nTraj\n", "Traj ", 2},
      {"trailing blanks: padding only up to column 80",
       line_of(76, '-') + "Traj\n" + line_of(75, '-') + "Traj\n", "Traj ", 2},
      {"trailing blanks: carriage return is not a column", "Traj\r\n", "Traj  ", 1},
      {"trailing blanks: a later hit on the line", "Trajx Traj\n", "Traj ", 1},
      {"trailing blanks: on an empty line", "\n", "  ", 1},
      {"longer than 80 columns", line_of(100, 'a') + "\n", line_of(81, 'a'), 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    for (std::size_t cap : kCapacities) {
      SCOPED_TRACE(std::string(c.what) + ", capacity " + std::to_string(cap));
      TempChannel f(c.content, cap);
      int found = -1;
      loclabel(f.ch, c.label, &found);
      auto lines = lines_of(c.content);
      if (c.line == 0) {
        EXPECT_EQ(found, 0);
        EXPECT_TRUE(f.ch.eof());
        EXPECT_EQ(f.next(), "<end>");
        continue;
      }
      EXPECT_EQ(found, 1);
      EXPECT_EQ(f.next(), lines[c.line - 1]);
      EXPECT_EQ(f.next(), std::size_t(c.line) < lines.size() ? lines[c.line] : "<end>");
    }
  }
}

TEST(Loclabel, ContinuingSearches) {
  std::string content = "head\nStep 1\nx\nStep 2\nStep 3\ntail\n";
  for (std::size_t cap : kCapacities) {
    TempChannel f(content, cap);
    int found = -1;
    loclabel(f.ch, "Step", &found);
    EXPECT_EQ(found, 1);
    // Not reading the matched line: the same line again.
    loclabel(f.ch, "Step", &found, 0);
    EXPECT_EQ(f.next(), "Step 1");
    loclabel(f.ch, "Step", &found, 0);
    EXPECT_EQ(f.next(), "Step 2");
    // A search from the top goes back to the first.
    loclabel(f.ch, "Step", &found, 1);
    EXPECT_EQ(f.next(), "Step 1");
  }
}

// A search passes over the lines before its hit, a long one too, and over
// everything to the end when it finds nothing.
TEST(Loclabel, CountsWhatItPassesOver) {
  const std::string before = "head\n" + line_of(300, 'q') + "\nx\n";
  const std::string content = before + "Step 1\ntail\n";
  for (std::size_t cap : kCapacities) {
    TempChannel f(content, cap);
    int found = -1;
    loclabel(f.ch, "Step", &found);
    ASSERT_EQ(found, 1) << cap;
    EXPECT_EQ(f.ch.bytes_scanned(), before.size()) << cap;
    loclabel(f.ch, "absent", &found, 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(f.ch.bytes_scanned(), content.size()) << cap;
  }
}

TEST(Loclabel, NotFoundLeavesTheChannelAtItsEnd) {
  TempChannel f("one\ntwo\n", 64);
  int found = -1;
  loclabel(f.ch, "three", &found);
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(f.ch.eof());
  auto e = vx::testing::fatal_of([&] { f.ch.read_line(); });
  EXPECT_EQ(e.number, 24);
  EXPECT_EQ(e.unit, 10);
  EXPECT_EQ(e.file, f.path);
  // A plain search reports nothing and the next read ends the run too.
  loclabel(f.ch, "three");
  EXPECT_EQ(vx::testing::fatal_of([&] { f.ch.skip_record(); }).number, 24);
  // A rewinding search works again.
  loclabel(f.ch, "two", &found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(f.next(), "two");
}

TEST(Loclabel, SearchStartingAtTheEndFindsNothing) {
  // The last line holds the label and the caller has read it.
  TempChannel f("x\nStep 1", 64);
  int found = -1;
  loclabel(f.ch, "Step", &found);
  EXPECT_EQ(f.next(), "Step 1");
  loclabel(f.ch, "Step", &found, 0);
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(f.ch.eof());
}

TEST(Loclabel, HitsStraddlingRefills) {
  // The label and the line start before it fall on every offset relative to
  // the small buffers.
  const std::string label = "Summary information for step";
  for (std::size_t cap : {std::size_t(64), std::size_t(128)}) {
    for (std::size_t pad = 0; pad < 200; ++pad) {
      std::string content;
      for (std::size_t i = 0; i < pad; i += 7)
        content += line_of(std::min<std::size_t>(6, pad - i), 'q') + "\n";
      std::string hit = line_of(pad % 40, ' ') + label + " 7";
      content += hit + "\n" + "after\n";
      TempChannel f(content, cap);
      int found = -1;
      loclabel(f.ch, label, &found);
      ASSERT_EQ(found, 1) << "pad " << pad << " capacity " << cap;
      EXPECT_EQ(f.next(), hit);
      EXPECT_EQ(f.next(), "after");
    }
  }
}

// Random files against the line-by-line model, through every hit.
TEST(Loclabel, AgreesWithTheLineByLineModel) {
  std::mt19937 rng(4);
  const std::string labels[] = {"Ab", "AbA", "b ", "xAb  ", "Ab\t"};
  const char alphabet[] = {'a', 'b', 'A', 'x', ' ', ' ', '\t'};
  for (int file = 0; file < 300; ++file) {
    std::string content;
    int nlines = int(rng() % 12);
    bool crlf = rng() % 3 == 0;
    for (int i = 0; i < nlines; ++i) {
      std::size_t len = rng() % 4 == 0 ? rng() % 300 : rng() % 90;
      std::string line;
      for (std::size_t k = 0; k < len; ++k) line += alphabet[rng() % sizeof alphabet];
      if (!line.empty() && rng() % 2) line.replace(rng() % line.size(), 0, "Ab");
      content += line;
      if (i + 1 < nlines || rng() % 2) content += crlf ? "\r\n" : "\n";
    }
    for (const auto& label : labels) {
      for (std::size_t cap : kCapacities) {
        TempChannel f(content, cap);
        ASSERT_EQ(all_hits(f, label), expected_hits(content, label))
            << "file " << file << " label '" << label << "' capacity " << cap;
      }
    }
  }
}

TEST(LoclabelBefore, FirstOfTwoLabels) {
  struct Case {
    const char* what;
    std::string content;
    bool result;
    std::string next;  // the line the channel stands before
    // clang-format off
  } cases[] = {
      {"label first", "a\nCartesian coordinates: 1\nSummary information for step 2\n", true,
       "Cartesian coordinates: 1"},
      {"stop first", "a\nSummary information for step 2\nCartesian coordinates: 1\n", false,
       "Summary information for step 2"},
      {"both on one line", "Cartesian coordinates: Summary information for step\n", false,
       "Cartesian coordinates: Summary information for step"},
      {"stop beyond column 80 does not count",
       "Cartesian coordinates:" + line_of(70, ' ') + "Summary information for step\n", true,
       "Cartesian coordinates:" + line_of(70, ' ') + "Summary information for step"},
      {"neither", "a\nb\n", false, "<end>"},
      {"label only", "a\nCartesian coordinates:", true, "Cartesian coordinates:"},
      {"stop only, far on", line_of(70, 'x') + "\n" + std::string(3000, '\n') + "Summary information for step\n",
       false, "Summary information for step"},
  };
  // clang-format on
  for (const auto& c : cases) {
    for (std::size_t cap : kCapacities) {
      SCOPED_TRACE(std::string(c.what) + ", capacity " + std::to_string(cap));
      TempChannel f(c.content, cap);
      EXPECT_EQ(loclabel_before(f.ch, "Cartesian coordinates:", "Summary information for step"),
                c.result);
      EXPECT_EQ(f.next(), c.next);
    }
  }
}

// Repeated bounded searches over a file of alternating sections: each hit
// comes in order, the stop line is never passed.
TEST(LoclabelBefore, WalksSectionsInOrder) {
  std::string content;
  for (int step = 1; step <= 50; ++step) {
    content += "Summary information for step " + std::to_string(step) + "\n";
    content += "filler " + line_of(step * 3 % 90, 'f') + "\n";
    if (step % 3 != 0) content += " Cartesian coordinates: " + std::to_string(step) + "\n";
  }
  for (std::size_t cap : kCapacities) {
    TempChannel f(content, cap);
    for (int step = 1; step <= 50; ++step) {
      SCOPED_TRACE("step " + std::to_string(step) + " capacity " + std::to_string(cap));
      ASSERT_EQ(f.next(), "Summary information for step " + std::to_string(step));
      bool got = loclabel_before(f.ch, "Cartesian coordinates:", "Summary information for step");
      ASSERT_EQ(got, step % 3 != 0);
      if (got) {
        EXPECT_EQ(f.next(), " Cartesian coordinates: " + std::to_string(step));
      }
    }
    EXPECT_EQ(f.next(), "<end>");
  }
}

// Several labels at once: the hits are the lines that hold any, each named
// by the last label it holds, as the line-by-line model finds them.
TEST(LoclabelFirst, AgreesWithTheLineByLineModel) {
  std::mt19937 rng(11);
  const std::vector<std::string> sets[] = {
      {"Ab", "xA"}, {"bA", "Ab ", "ab"}, {"SCF", "Sum", "Ab\t", "xb", "A a"}};
  const char alphabet[] = {'a', 'b', 'A', 'x', 'S', ' ', ' ', '\t'};
  for (int file = 0; file < 200; ++file) {
    std::string content;
    const int nlines = int(rng() % 12);
    for (int i = 0; i < nlines; ++i) {
      std::size_t len = rng() % 4 == 0 ? rng() % 300 : rng() % 90;
      std::string line;
      for (std::size_t k = 0; k < len; ++k) line += alphabet[rng() % sizeof alphabet];
      if (!line.empty() && rng() % 2) line.replace(rng() % line.size(), 0, "SCF Sum");
      content += line;
      if (i + 1 < nlines || rng() % 2) content += rng() % 3 == 0 ? "\r\n" : "\n";
    }
    for (const auto& set : sets) {
      std::vector<std::string> want;
      for (const std::string& line : lines_of(content)) {
        for (std::size_t k = set.size(); k-- > 0;) {
          if (holds(line, set[k])) {
            want.push_back(std::to_string(k) + " " + line);
            break;
          }
        }
      }
      const std::vector<std::string_view> labels(set.begin(), set.end());
      for (std::size_t cap : kCapacities) {
        TempChannel f(content, cap);
        std::vector<std::string> got;
        for (int k; (k = loclabel_first(f.ch, labels)) >= 0;)
          got.push_back(std::to_string(k) + " " + f.next());
        EXPECT_TRUE(f.ch.eof());
        ASSERT_EQ(got, want) << "file " << file << " capacity " << cap;
      }
    }
  }
}

// A page that may be written, followed by one that may not be touched:
// haystacks that end at `end` crash a search that reads beyond them.
struct GuardPage {
  GuardPage() {
#ifdef _WIN32
    size = 4096;
    map = ::VirtualAlloc(nullptr, 2 * size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    end = static_cast<char*>(map) + size;
    DWORD was;
    if (!map || !::VirtualProtect(end, size, PAGE_NOACCESS, &was)) std::abort();
#else
    size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    map = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    end = static_cast<char*>(map) + size;
    if (map == MAP_FAILED || ::mprotect(end, size, PROT_NONE) != 0) std::abort();
#endif
  }
  ~GuardPage() {
#ifdef _WIN32
    ::VirtualFree(map, 0, MEM_RELEASE);
#else
    ::munmap(map, 2 * size);
#endif
  }
  GuardPage(const GuardPage&) = delete;
  GuardPage& operator=(const GuardPage&) = delete;
  std::size_t size = 0;
  void* map = nullptr;
  char* end = nullptr;
};

// Each test of the substring searchers runs once for every searcher of the
// table.
class Searchers : public vx::testing::EachVariant<kernels::loclabel::Kernel> {};
VX_FOR_EACH_VARIANT(Searchers, kernels::loclabel::variants());

// Each substring searcher agrees with the plain byte string search
// (os::find_bytes), on haystacks that end at an unreadable page, so that a
// load beyond the end would crash the test. Beside the haystacks of fixed
// lengths, for each needle those whose count of starting positions lies at
// and beyond the searchers' strides: 16 (SSE2), 64 (AVX2, and the AVX-512
// search's masked tail) and 128 (the AVX-512 search's main loop).
TEST_P(Searchers, AgreeWithMemmem) {
  const auto& s = variant();
  const GuardPage page;
  char* guard = page.end;
  std::mt19937 rng(7);
  const std::string needles[] = {
      "ab", "aab", "Summary information for step", "abba", std::string(40, 'a') + "b", "ba"};
  for (const auto& nd : needles) {
    std::vector<std::size_t> lengths = {0, 1, 2, 3, 31, 63, 64, 65, 127, 128, 129, 190, 300, 1000};
    for (std::size_t positions :
         {1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 257, 320}) {
      lengths.push_back(nd.size() - 1 + positions);
    }
    for (std::size_t n : lengths) {
      for (int round = 0; round < 20; ++round) {
        char* h = guard - n;
        for (std::size_t j = 0; j < n; ++j) h[j] = "ab "[rng() % 3];
        // Plant the needle near either end or in the middle now and then.
        if (round % 5 != 0 && n >= nd.size()) {
          std::size_t at[] = {0, n - nd.size(), (n - nd.size()) / 2, rng() % (n - nd.size() + 1)};
          std::memcpy(h + at[round % 4], nd.data(), nd.size());
        }
        const char* want = os::find_bytes(h, n, nd.data(), nd.size());
        SCOPED_TRACE(std::string(s.name) + ", needle \"" + nd + "\", " + std::to_string(n) +
                     " bytes");
        EXPECT_EQ(s.kernel(h, n, nd.data(), nd.size()), want);
      }
    }
  }
}

// Each search for several needles at once agrees with the plain byte string
// search of each (the earliest, the lower index where two begin at one
// place), on haystacks that end at an unreadable page.
class AnySearchers : public vx::testing::EachVariant<kernels::loclabel::AnyKernel> {};
VX_FOR_EACH_VARIANT(AnySearchers, kernels::loclabel::any_variants());

TEST_P(AnySearchers, AgreeWithEachNeedleSearched) {
  const auto& s = variant();
  const GuardPage page;
  char* guard = page.end;
  std::mt19937 rng(9);
  const std::vector<std::string> sets[] = {
      {"ab", "ba"},
      {"aab", "abb", "Summary information for step"},
      {"ab", "abba", "bb", "ba"},
      {std::string(40, 'a') + "b", "bab", "aa", "ab", "b a", "a b", " ab", "ba "}};
  for (const auto& set : sets) {
    std::vector<kernels::loclabel::Needle> needles;
    for (const std::string& nd : set) needles.push_back({nd.data(), nd.size()});
    for (std::size_t n : {0, 1, 2, 30, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 200, 700}) {
      for (int round = 0; round < 20; ++round) {
        char* h = guard - n;
        for (std::size_t j = 0; j < n; ++j) h[j] = "ab "[rng() % 3];
        const std::string& planted = set[rng() % set.size()];
        if (round % 4 != 0 && n >= planted.size())
          std::memcpy(h + rng() % (n - planted.size() + 1), planted.data(), planted.size());
        const char* want = nullptr;
        int want_which = -1;
        for (std::size_t k = 0; k < set.size(); ++k) {
          const char* r =
              n >= set[k].size() ? os::find_bytes(h, n, set[k].data(), set[k].size()) : nullptr;
          if (r && (!want || r < want)) {
            want = r;
            want_which = int(k);
          }
        }
        int which = -1;
        SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(set.size()) + " needles, " +
                     std::to_string(n) + " bytes");
        EXPECT_EQ(s.kernel(h, n, needles.data(), int(needles.size()), &which), want);
        if (want) {
          EXPECT_EQ(which, want_which);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vx::util
