// Field read: integer and real fields, the program's three layouts over
// lines of any length, and the whole-line readers of the real layout held to
// the field conversion.
#include "util/fieldread.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "temp_channel.hpp"
#include "util/fieldread_kernels.hpp"
#include "util/raw_input.hpp"
#include "variants.hpp"

namespace vx {
namespace {

using vx::testing::fatal_of;
using vx::testing::TempChannel;

TEST(FieldRead, IntegerFields) {
  struct Case {
    const char* field;
    bool ok;
    std::int32_t value;
    // clang-format off
  } cases[] = {
      {"           7", true, 7},
      {"  1 2       ", true, 12},
      {"            ", true, 0},
      {"", true, 0},
      {"   -  4 2   ", true, -42},
      {"+7", true, 7},
      {"  2147483647", true, 2147483647},
      {" -2147483648", true, -2147483647 - 1},
      {"000000000003", true, 3},
      {"  2147483648", false, 0},
      {" -2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"         1.0", false, 0},
      {"   1\t2", false, 0},
      {"          +-1", false, 0},
      {"           -", false, 0},
      {"          1-", false, 0},
      {"         12a", false, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::int32_t v = -99;
    EXPECT_EQ(parse_int_field(c.field, v), c.ok) << '"' << c.field << '"';
    if (c.ok) {
      EXPECT_EQ(v, c.value) << '"' << c.field << '"';
    }
  }
}

TEST(FieldRead, RealFields) {
  struct Case {
    const char* field;
    int k;
    const char* e_form;  // the decimal value the rules give; nullptr: no number
  } cases[] = {
      {"       -0.5D+01", 1, "-5"},
      {"       -0.5D+01", 0, "-5"},
      {"       -0.5d+01", 3, "-5"},
      {"  4.82488734E-01", 1, "4.82488734E-01"},
      {" -1.00000000E+00", 1, "-1"},
      {" -0.00000000E+00", 1, "-0"},
      {"             1.5", 1, "0.15"},  // no exponent: divided by ten
      {"             1.5", 0, "1.5"},
      {"        12345678", 1, "0.012345678"},  // no point: the last 8 digits are the fraction
      {"    123456789E+1", 1, "12.3456789"},
      {"          1.5+02", 1, "150"},
      {"          1.5-02", 1, "0.015"},
      {"   1 . 5 E + 0 2", 1, "150"},
      {"               ", 1, "0"},
      {"", 1, "0"},
      {"  1.23456789E-310", 1, "1.23456789E-310"},
      {"         1.0E-999", 1, "0"},
      {"0.12345678901234567890123", 1, "0.012345678901234567890123"},
      {"1.0E999", 1, nullptr},
      {"          1.5E", 1, nullptr},
      {"       1.5E+", 1, nullptr},
      {"       1.2.3", 1, nullptr},
      {"       1.5Q2", 1, nullptr},
      {"       1.5E2.", 1, nullptr},
      {"       1.5E2E", 1, nullptr},
      {"         1\t5", 1, nullptr},
      {"           -", 1, nullptr},
      {"           .", 1, nullptr},
      {"         E+2", 1, nullptr},
      {"          +-1", 1, nullptr},
      {"         abc", 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.field + "\" k=" + std::to_string(c.k));
    double v = 12345;
    bool ok = parse_real_field(c.field, 8, c.k, v);
    EXPECT_EQ(ok, c.e_form != nullptr);
    if (!ok || !c.e_form) continue;
    double want = 0;
    std::from_chars(c.e_form, c.e_form + std::strlen(c.e_form), want);
    EXPECT_EQ(std::memcmp(&v, &want, sizeof v), 0) << v << " vs " << want;
  }
}

TEST(FieldRead, CountField) {
  struct Case {
    std::string line;
    std::int32_t value;
  } cases[] = {
      {"Atomic numbers                             I   N=          12", 12},
      // 55 columns: the field is columns 50-55 and blanks after them.
      {std::string(49, ' ') + "   123", 123},
      {std::string(49, ' ') + "12", 12},
      {"short", 0},
      {"", 0},
      {std::string(49, 'x') + "           7trailing text", 7},
  };
  for (const auto& c : cases) {
    TempChannel f(c.line + "\nnext\n", 64);
    EXPECT_EQ(read_count_field(f.ch), c.value) << c.line;
    EXPECT_EQ(f.next(), "next");
  }
}

TEST(FieldRead, IntegerLayoutRunsOverLines) {
  TempChannel f(
      "           1           6           8           1           1           1  extra\n"
      "           7           2\n"
      "next\n",
      64);
  std::int32_t v[8];
  std::fill(std::begin(v), std::end(v), -1);
  read_int_fields(f.ch, v, 8);
  const std::int32_t want[8] = {1, 6, 8, 1, 1, 1, 7, 2};
  EXPECT_TRUE(std::equal(std::begin(v), std::end(v), std::begin(want)));
  EXPECT_EQ(f.next(), "next");
}

// Values that touch the edges of their columns: at a field's first column,
// filling it, at its last column, and a digit just after the last field. A
// field taken one column early or late reads a neighbour's digit or loses
// one of its own.
TEST(FieldRead, IntegerFieldsAtTheEdgesOfTheirColumns) {
  TempChannel f(
      "1           -00000000002           3+000000000045           -6          99\n"
      "000000000007          889\n"
      "next\n",
      64);
  std::int32_t v[9];
  std::fill(std::begin(v), std::end(v), -1);
  read_int_fields(f.ch, v, 9);
  const std::int32_t want[9] = {1, -2, 3, 4, 5, -6, 7, 88, 9};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(v[k], want[k]) << k;
  EXPECT_EQ(f.next(), "next");
}

TEST(FieldRead, RealLayoutShortLinesAndSplitTables) {
  // Three values on the first line: the fourth and fifth targets get 0 and
  // the sixth comes from column 1 of the next line.
  TempChannel f(
      "  1.00000000E+00  2.00000000E+00  3.00000000E+00\n"
      "  6.00000000E+00 -7.00000000E+00  8.00000000E+00  9.00000000D-01  1.00000000E+01 rest\n"
      "  1.10000000E+01\n"
      "next\n",
      64);
  double x[4] = {}, y[4] = {}, z[4] = {};
  read_real_fields(f.ch, 11, x, y, z);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(y[0], 2.0);
  EXPECT_EQ(z[0], 3.0);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(z[1], 6.0);
  EXPECT_EQ(x[2], -7.0);
  EXPECT_EQ(y[2], 8.0);
  EXPECT_EQ(z[2], 0.9);
  EXPECT_EQ(x[3], 10.0);
  EXPECT_EQ(y[3], 11.0);
  EXPECT_EQ(f.next(), "next");
}

TEST(FieldRead, AlwaysTakesALine) {
  TempChannel f("skipped\nnext\n", 64);
  read_int_fields(f.ch, nullptr, 0);
  EXPECT_EQ(f.next(), "next");
}

TEST(FieldRead, Errors) {
  {
    TempChannel f("           1         1.0\n", 64);
    std::int32_t v[2];
    auto e = fatal_of([&] { read_int_fields(f.ch, v, 2); });
    EXPECT_EQ(e.number, 64);
    EXPECT_EQ(e.unit, 10);
    EXPECT_EQ(e.file, f.path);
  }
  {
    TempChannel f("  1.00000000E+00  x\n", 64);
    double x[1], y[1], z[1];
    EXPECT_EQ(fatal_of([&] { read_real_fields(f.ch, 2, x, y, z); }).number, 64);
  }
  {
    // Runs out of lines in the middle of the array.
    TempChannel f(
        "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\n", 64);
    double x[2], y[2], z[2];
    auto e = fatal_of([&] { read_real_fields(f.ch, 6, x, y, z); });
    EXPECT_EQ(e.number, 24);
    EXPECT_EQ(e.unit, 10);
  }
  {
    TempChannel f("", 64);
    EXPECT_EQ(fatal_of([&] { read_count_field(f.ch); }).number, 24);
  }
}

// --- Whole lines of the real layout ---------------------------------------

// The layout the line readers take, written out from its description: a
// blank, a blank or a minus, a digit, a point, eight digits, E, a sign and two
// digits, with 10^(exponent - 8) an exact power (within 10^+-22).
bool checkpoint_layout(std::string_view f) {
  auto digit = [&](std::size_t i) { return f[i] >= '0' && f[i] <= '9'; };
  if (f.size() != 16 || f[0] != ' ' || (f[1] != ' ' && f[1] != '-') || f[3] != '.' ||
      f[12] != 'E' || (f[13] != '+' && f[13] != '-'))
    return false;
  for (std::size_t i : {2, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15})
    if (!digit(i)) return false;
  int e = (f[14] - '0') * 10 + (f[15] - '0');
  int power = (f[13] == '-' ? -e : e) - 8;
  return power >= -22 && power <= 22;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

using LineReader = isa::Variant<kernels::fieldread::Kernel>;

// Each test of the line readers runs once for every reader of the table.
class LineReaders : public vx::testing::EachVariant<kernels::fieldread::Kernel> {};
VX_FOR_EACH_VARIANT(LineReaders, kernels::fieldread::variants());

// A reader's conversion of an 80-column line, which lies at the very end of
// its allocation so that a read beyond it is a fault under the sanitizer,
// against the field conversion of each field.
void expect_line_agrees(const LineReader& r, const std::string& line) {
  ASSERT_EQ(line.size(), 80u);
  std::unique_ptr<char[]> text(new char[80]);
  std::memcpy(text.get(), line.data(), 80);
  double got[5];
  bool ok = r.kernel.convert(text.get(), got);
  bool want_ok = true;
  for (std::size_t f = 0; f < 5; ++f)
    want_ok = want_ok && checkpoint_layout(line.substr(16 * f, 16));
  EXPECT_EQ(ok, want_ok) << r.name << " \"" << line << '"';
  if (!ok) return;
  for (std::size_t f = 0; f < 5; ++f) {
    double want = 0;
    ASSERT_TRUE(parse_real_field(line.substr(16 * f, 16), 8, 1, want));
    EXPECT_EQ(bits(got[f]), bits(want)) << r.name << " field " << f << " of \"" << line << '"';
  }
}

const std::string kLine =
    " -4.82488734E-01  2.65972745E+00  3.04189217E-01 -2.02423836E+00  1.63131119E+00";

std::string with_field(std::string line, std::size_t f, const std::string& field) {
  return line.replace(16 * f, 16, field);
}

TEST_P(LineReaders, OnEdgeLines) {
  const LineReader& r = variant();
  std::vector<std::string> lines = {kLine};
  // Each of these in every one of the five fields: zeros of either sign, the
  // extreme mantissas, and exponents at and beyond the exact powers of ten
  // (the AVX-512 reader's own limits: E+30 and E-14, 10^22 from the mantissa's
  // eight decimals), on either side of its multiplication and division
  // (E+08, E+07) and of its two tables of powers (10^15 and 10^16 at E+23,
  // E+24, E-07, E-08).
  const char* fields[] = {
      " -0.00000000E+00", "  0.00000000E+00", " -0.00000000E-00", "  9.99999999E+30",
      " -9.99999999E-14", "  1.00000000E+00", "  1.00000000E-00", "  1.23456789E+22",
      "  1.23456789E-22", "  1.23456789E+30", "  1.23456789E+31", "  1.23456789E-14",
      "  1.23456789E-15", "  1.23456789E+99", " -1.23456789E-99", "  5.00000000E-01",
      "  1.23456789E+08", " -1.23456789E+07", "  9.87654321E+23", " -9.87654321E+24",
      "  9.87654321E-07", " -9.87654321E-08", " -9.99999999E+31", "  9.99999999E-15",
  };
  for (const char* field : fields)
    for (std::size_t f = 0; f < 5; ++f) lines.push_back(with_field(kLine, f, field));
  // One column of one field changed: a digit to a blank or a letter, the
  // fixed columns to what other writers put there.
  for (std::size_t f = 0; f < 5; ++f) {
    for (std::size_t c : {2, 4, 7, 11, 14, 15}) {
      for (char bad : {' ', 'x', '/', ':'}) {
        std::string l = kLine;
        l[16 * f + c] = bad;
        lines.push_back(l);
      }
    }
    std::string field = kLine.substr(16 * f, 16);
    for (auto [c, to] : {std::pair<std::size_t, char>{0, '1'},
                         {1, '+'},
                         {3, ','},
                         {12, 'D'},
                         {12, 'e'},
                         {13, ' '},
                         {13, '1'}}) {
      std::string g = field;
      g[c] = to;
      lines.push_back(with_field(kLine, f, g));
    }
    lines.push_back(with_field(kLine, f, "       -0.48E+00"));
  }
  for (const auto& l : lines) expect_line_agrees(r, l);
}

// Fields as checkpoints write them, with exponents that mostly lie within
// the exact powers of ten, and in about one line in three (when `odd`) one
// column of one field changed at random.
std::string random_line(std::mt19937_64& rng, bool odd = true) {
  std::string line;
  char buf[32];
  for (int f = 0; f < 5; ++f) {
    int e = odd && rng() % 4 == 0 ? int(rng() % 100) : int(rng() % 4);
    std::snprintf(buf, sizeof buf, " %c%d.%08dE%c%02d", rng() % 2 ? '-' : ' ', int(rng() % 10),
                  int(rng() % 100000000), rng() % 2 ? '-' : '+', e);
    line += buf;
  }
  if (odd && rng() % 3 == 0) {
    const char chars[] = " +-.EeDd059x\t\r\n";
    line[rng() % 80] = chars[rng() % (sizeof chars - 1)];
  }
  return line;
}

TEST_P(LineReaders, RealFieldsAtTheEdgesOfTheirColumns) {
  const LineReader& r = variant();
  const std::string content =
      "-1.23456789E+1002.5E+00                 3.25D+00+4.00000000E-0015.0E0           77\n"
      "-6.00000000E+000             7.5\n"
      "next\n";
  const double want[7] = {-1.23456789e100, 2.5, 3.25, 0.4, 5.0, -6.0, 0.75};
  SCOPED_TRACE(r.name);
  TempChannel f(content, 64);
  double t[3][3] = {};
  kernels::fieldread::read_real_fields(f.ch, 7, t[0], t[1], t[2], r.kernel);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(bits(t[k % 3][k / 3]), bits(want[k])) << k;
  EXPECT_EQ(f.next(), "next");
}

TEST_P(LineReaders, OnRandomLines) {
  const LineReader& r = variant();
  std::mt19937_64 rng(7);
  std::vector<std::string> lines;
  for (int i = 0; i < 40000; ++i) lines.push_back(random_line(rng));
  for (const auto& l : lines) expect_line_agrees(r, l);
}

// The array read line by line with the field conversion alone: what every
// reader must give.
std::vector<double> array_by_fields(const std::string& content, std::size_t n) {
  std::vector<double> v;
  std::size_t at = 0;
  do {
    std::size_t lf = content.find('\n', at);
    std::string line = content.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = line.substr(0, 80);
    for (std::size_t f = 0; f < 5 && v.size() < n; ++f) {
      double x = 0;
      EXPECT_TRUE(parse_real_field(16 * f < line.size() ? line.substr(16 * f, 16) : "", 8, 1, x));
      v.push_back(x);
    }
    at = lf + 1;
  } while (v.size() < n);
  return v;
}

TEST_P(LineReaders, RealArray) {
  const LineReader& r = variant();
  // Whole lines, lines ending in CR LF, lines of 79 and 81 columns, fields in
  // other forms, and a short last line, over buffers that cut lines anywhere.
  std::mt19937_64 rng(11);
  std::string content;
  std::size_t values = 0;
  for (int i = 0; i < 400; ++i) {
    std::string line = random_line(rng, false);
    switch (rng() % 16) {
      case 0: line += '\r'; break;
      case 1: line.pop_back(); break;
      case 2: line += "7"; break;
      case 3: line = with_field(line, rng() % 5, "     -0.25D+01  "); break;
      case 4: line = with_field(line, rng() % 5, "  1.00000000E+99"); break;
      default: break;
    }
    content += line + '\n';
    values += 5;
  }
  content += "  1.00000000E+00  2.00000000E+00\nnext\n";
  values += 2;
  std::vector<std::string> lines;
  for (std::size_t at = 0, lf; (lf = content.find('\n', at)) != std::string::npos; at = lf + 1) {
    lines.push_back(content.substr(at, lf - at));
    if (lines.back().back() == '\r') lines.back().pop_back();
  }
  for (std::size_t n : {std::size_t(0), std::size_t(4), std::size_t(5), std::size_t(6),
                        std::size_t(10), std::size_t(16), values - 2, values - 3, values}) {
    const std::vector<double> want = array_by_fields(content, n);
    for (std::size_t capacity :
         {std::size_t(64), std::size_t(200), std::size_t(4096), InputChannel::kDefaultCapacity}) {
      SCOPED_TRACE(std::string(r.name) + ", n " + std::to_string(n) + ", capacity " +
                   std::to_string(capacity));
      TempChannel f(content, capacity);
      std::vector<double> t[3];
      for (auto& table : t) table.resize(n / 3 + 1, 12345.0);
      kernels::fieldread::read_real_fields(f.ch, n, t[0].data(), t[1].data(), t[2].data(),
                                           r.kernel);
      std::size_t differ = 0;
      for (std::size_t k = 0; k < n; ++k) differ += bits(t[k % 3][k / 3]) != bits(want[k]);
      EXPECT_EQ(differ, 0u);
      // The channel stands after the array's last line, and a step back
      // returns to it, as after a read of that line.
      const std::size_t taken = n == 0 ? 1 : (n + 4) / 5;
      f.ch.step_back();
      EXPECT_EQ(f.next(), lines[taken - 1]);
      EXPECT_EQ(f.next(), lines[taken]);
    }
  }
}

// The array behind a first line of every length from 0 to 81 columns, so
// that the buffer's end (the first view's end, when mapped) falls at every
// column of an array line and its line end: the line feed, or the carriage
// return before it, as the last byte before a refill or the first after it.
// Over a view of the file and over reads of it, each line reader gives what
// the field conversion gives, and leaves the channel after the array.
TEST_P(LineReaders, RealArrayAcrossTheBufferEdge) {
  const LineReader& r = variant();
  std::mt19937_64 rng(5);
  for (std::size_t capacity : {std::size_t(256), std::size_t(4096)}) {
    for (const char* eol : {"\n", "\r\n"}) {
      std::string array;
      std::size_t lines = 2 * capacity / 80 + 2;
      for (std::size_t i = 0; i < lines; ++i) array += random_line(rng, false) + eol;
      for (std::size_t n : {5 * lines, 5 * lines - 3}) {
        const std::vector<double> want = array_by_fields(array, n);
        for (std::size_t head = 0; head <= 81; ++head) {
          const std::string content = std::string(head, 'h') + "\n" + array + "next\n";
          TempChannel mapped(content, capacity);
          InputChannel read(kUnitData, capacity, 0);
          read.attach(os::open_for_reading(mapped.path).handle, mapped.path, true);
          for (InputChannel* ch : {&mapped.ch, &read}) {
            SCOPED_TRACE(std::string(r.name) + (ch == &read ? ", read" : ", mapped") +
                         ", capacity " + std::to_string(capacity) + ", n " + std::to_string(n) +
                         ", first line " + std::to_string(head) +
                         (eol[0] == '\r' ? ", CR LF" : ", LF"));
            std::vector<double> t[3];
            for (auto& table : t) table.resize(n / 3 + 1, 12345.0);
            auto e = fatal_of([&] {
              ch->rewind();
              ASSERT_EQ(ch->read_line().size(), head);
              kernels::fieldread::read_real_fields(*ch, n, t[0].data(), t[1].data(), t[2].data(),
                                                   r.kernel);
              // Lines taken straight from the window never run past its end.
              EXPECT_LE(detail::RawInput(*ch).window().size(), content.size());
              EXPECT_EQ(ch->read_line(), "next");
            });
            EXPECT_EQ(e.number, kNoError);
            std::size_t differ = 0;
            for (std::size_t k = 0; k < n; ++k) differ += bits(t[k % 3][k / 3]) != bits(want[k]);
            EXPECT_EQ(differ, 0u);
          }
          read.close();
        }
      }
    }
  }
}

TEST_P(LineReaders, RealArrayBadFieldAfterWholeLines) {
  const LineReader& r = variant();
  std::string content;
  for (int i = 0; i < 50; ++i) content += kLine + '\n';
  content += with_field(kLine, 3, "  1.0000000xE+00") + '\n';
  TempChannel f(content, 1024);
  std::vector<double> t[3];
  for (auto& table : t) table.resize(100);
  auto e = fatal_of([&] {
    kernels::fieldread::read_real_fields(f.ch, 255, t[0].data(), t[1].data(), t[2].data(),
                                         r.kernel);
  });
  EXPECT_EQ(e.number, 64) << r.name;
}

// Arrays whose last line holds from one value to a whole line, over a view
// of the file and over reads of it, each into tables on the heap of exactly
// its size, so that a value put one entry past a table is a fault under the
// sanitizer. The last line is as checkpoints write it (only its values) or
// filled out with further fields, and the line after the array is a whole
// line of the same layout, which no read may take for the array. The channel
// stands before that line after the read.
struct ArrayCase {
  std::string what;
  std::size_t n;
  std::string content;  // the first line, the array, the next line
  std::size_t array_at, next_at;
};

std::vector<ArrayCase> array_cases(std::size_t per_line, const std::string& head,
                                   const std::function<std::string()>& line) {
  std::vector<ArrayCase> cases;
  for (std::size_t whole : {0, 1, 2, 3, 4, 5, 6, 7, 40}) {
    for (std::size_t last = 0; last < per_line; ++last) {
      if (whole == 0 && last == 0) continue;
      for (bool filled : {false, true}) {
        if (last == 0 && filled) continue;
        std::string array;
        for (std::size_t i = 0; i < whole; ++i) array += line() + '\n';
        if (last > 0) {
          const std::string l = line();
          array += (filled ? l : l.substr(0, l.size() / per_line * last)) + '\n';
        }
        const std::string content = head + '\n' + array + line() + "\nend\n";
        cases.push_back({std::to_string(whole) + " whole lines and " + std::to_string(last) +
                             (filled ? " values on a filled line" : " values"),
                         per_line * whole + last, content, head.size() + 1,
                         head.size() + 1 + array.size()});
      }
    }
  }
  return cases;
}

// Each case over a mapped channel and a reading one, with `read` on each.
template <typename Read>
void over_both_channels(const ArrayCase& c, std::size_t capacity, const Read& read) {
  TempChannel mapped(c.content, capacity);
  EXPECT_TRUE(mapped.ch.mapped());
  InputChannel plain(kUnitData, capacity, 0);
  plain.attach(os::open_for_reading(mapped.path).handle, mapped.path, true);
  for (InputChannel* ch : {&mapped.ch, &plain}) {
    SCOPED_TRACE(c.what + (ch == &plain ? ", read" : ", mapped") + ", capacity " +
                 std::to_string(capacity));
    auto e = fatal_of([&] {
      ch->read_line();
      read(*ch);
      EXPECT_EQ(ch->position(), c.next_at);
      const std::size_t lf = c.content.find('\n', c.next_at);
      EXPECT_EQ(ch->read_line(), c.content.substr(c.next_at, lf - c.next_at));
    });
    EXPECT_EQ(e.number, kNoError);
  }
  plain.close();
}

TEST_P(LineReaders, RealArraysEndingAnywhereIntoExactTables) {
  const LineReader& r = variant();
  std::mt19937_64 rng(17);
  for (const auto& c : array_cases(5, "head", [&] { return random_line(rng, false); })) {
    const std::vector<double> want = array_by_fields(c.content.substr(c.array_at), c.n);
    for (std::size_t capacity : {std::size_t(256), InputChannel::kDefaultCapacity}) {
      over_both_channels(c, capacity, [&](InputChannel& ch) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<double[]> t[3];
        for (std::size_t a = 0; a < 3; ++a) t[a] = std::make_unique<double[]>((c.n + 2 - a) / 3);
        kernels::fieldread::read_real_fields(ch, c.n, t[0].get(), t[1].get(), t[2].get(), r.kernel);
        std::size_t differ = 0;
        for (std::size_t k = 0; k < c.n; ++k) differ += bits(t[k % 3][k / 3]) != bits(want[k]);
        EXPECT_EQ(differ, 0u);
      });
    }
  }
}

TEST(FieldRead, IntegerArraysEndingAnywhereIntoExactTables) {
  std::mt19937_64 rng(19);
  std::vector<std::int32_t> values;
  auto line = [&] {
    std::string l;
    char buf[16];
    for (int f = 0; f < 6; ++f) {
      const auto v = static_cast<std::int32_t>(rng());
      std::snprintf(buf, sizeof buf, "%12d", int(v / (1 << (rng() % 31))));
      l += buf;
    }
    return l;
  };
  for (const auto& c : array_cases(6, "head", line)) {
    std::vector<std::int32_t> want;
    std::istringstream lines(c.content.substr(c.array_at));
    for (std::string l; want.size() < c.n && std::getline(lines, l);) {
      for (std::size_t f = 0; f < 6 && want.size() < c.n; ++f) {
        std::int32_t v = 0;
        EXPECT_TRUE(parse_int_field(l.substr(12 * f, 12), v));
        want.push_back(v);
      }
    }
    for (std::size_t capacity : {std::size_t(256), InputChannel::kDefaultCapacity}) {
      over_both_channels(c, capacity, [&](InputChannel& ch) {
        auto t = std::make_unique<std::int32_t[]>(c.n);
        read_int_fields(ch, t.get(), c.n);
        for (std::size_t k = 0; k < c.n; ++k) EXPECT_EQ(t[k], want[k]) << k;
      });
    }
  }
}

}  // namespace
}  // namespace vx
