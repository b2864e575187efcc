// The atom lines of a coordinate block: every implementation of the layout
// check agrees bit for bit with the token read of eight targets, or declines
// and leaves the line to that token read.
#include "util/coordline.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "temp_channel.hpp"
#include "util/coordline_kernels.hpp"
#include "util/tokenread.hpp"
#include "variants.hpp"

namespace vx {
namespace {

using vx::testing::fatal_of;
using vx::testing::TempChannel;

constexpr double kUnset = -7.5;

// What a read of one atom line leaves: the error it raised (0 for none), the
// values as bits and the line the channel stands before.
struct Outcome {
  int error = 0;
  std::uint64_t xyz[3] = {};
  std::string next;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "error " << o.error << ", values " << std::hex << o.xyz[0] << ' ' << o.xyz[1] << ' '
            << o.xyz[2] << std::dec << ", next [" << o.next << "]";
}

// The file `content` read by `read` (the token read or the line read), from
// the same starting values.
template <class Read>
Outcome outcome_of(const std::string& content, Read read, std::size_t capacity = 1 << 20) {
  TempChannel f(content, capacity);
  double v[3] = {kUnset, kUnset, kUnset};
  Outcome o;
  o.error = fatal_of([&] { read(f.ch, v); }).number;
  for (int k = 0; k < 3; ++k) o.xyz[k] = std::bit_cast<std::uint64_t>(v[k]);
  o.next = o.error ? "" : f.next();
  return o;
}

void token_read(InputChannel& ch, double* v) {
  Text<80> s;
  read_tokens(ch, {Target::text(s), Target::text(s), Target::text(s), Target::real(v[0]),
                   Target::text(s), Target::real(v[1]), Target::text(s), Target::real(v[2])});
}

void line_read(InputChannel& ch, double* v) { read_coordinate_line(ch, v[0], v[1], v[2]); }

using Parser = isa::Variant<kernels::coordline::Kernel>;

// Each test of the implementations runs once for every one of the table.
class AtomLineReads : public vx::testing::EachVariant<kernels::coordline::Kernel> {};
VX_FOR_EACH_VARIANT(AtomLineReads, kernels::coordline::variants());

// `impl` on `line`: the values when it takes the line (then the token read
// must agree), or none; it decides as the portable implementation and the
// read in use do. Returns whether the line was taken.
bool check_parser(const Parser& impl, const std::string& line) {
  const Outcome ref = outcome_of(line + "\n", token_read);
  std::string padded = line;
  padded.resize(line.size() + 64, '7');  // slack as the channel leaves it
  SCOPED_TRACE(std::string(impl.name) + " on [" + line + "]");
  double v[3] = {kUnset, kUnset, kUnset};
  const bool ok = line.size() == 80 && impl.kernel(padded.data(), v);
  if (ok) {
    EXPECT_EQ(ref.error, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::bit_cast<std::uint64_t>(v[k]), ref.xyz[k]);
  } else {
    for (double d : v) EXPECT_EQ(d, kUnset);
  }
  double w[3];
  EXPECT_EQ(line.size() == 80 && kernels::coordline::variants().back().kernel(padded.data(), w),
            ok);
  double x = kUnset, y = kUnset, z = kUnset;
  EXPECT_EQ(parse_coordinate_line(line, x, y, z), ok);
  EXPECT_EQ(outcome_of(line + "\n", line_read), ref);
  return ok;
}

// A value field as Gaussian writes it.
std::string field(bool neg, const std::string& digits13, bool eneg, int e) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "  %c%c.%sD%c%02d", neg ? '-' : ' ', digits13[0],
                digits13.substr(1).c_str(), eneg ? '-' : '+', e);
  return buf;
}

std::string line_of(int atom, const std::string& x, const std::string& y, const std::string& z) {
  char buf[128];
  std::snprintf(buf, sizeof buf, " I=%5d X=%s Y=%s Z=%s", atom, x.c_str(), y.c_str(), z.c_str());
  return buf;
}

const std::string kX = field(true, "7993340209323", false, 0);
const std::string kY = field(true, "5304975576403", false, 0);
const std::string kZ = field(false, "6686483318172", true, 1);
const std::string kGood = line_of(1, kX, kY, kZ);

// kGood with column `col` (0-based) replaced by `c`.
std::string with(std::size_t col, char c) {
  std::string s = kGood;
  s[col] = c;
  return s;
}

TEST_P(AtomLineReads, EdgeLinesAgreeWithTheTokenRead) {
  ASSERT_EQ(kGood.size(), 80u);
  const std::string zero13(13, '0');
  const struct {
    std::string line;
    bool taken;
  } cases[] = {
      {kGood, true},
      {line_of(12345 % 10000, kX, kY, kZ), true},
      {line_of(9, field(true, zero13, false, 0), field(false, zero13, true, 0),
               field(true, zero13, true, 0)),
       true},
      {line_of(1, field(false, "9999999999999", false, 22), field(true, "1000000000000", true, 10),
               field(false, "1000000000001", false, 34)),
       true},
      // Powers of ten beyond 10^+-22 go to the token read's general conversion.
      {line_of(1, field(false, "1234567890123", true, 11), kY, kZ), false},
      {line_of(1, kX, field(false, "1234567890123", true, 22), kZ), false},
      {line_of(1, kX, kY, field(true, "1234567890123", false, 35)), false},
      {line_of(1, kX, kY, field(true, "1234567890123", false, 99)), false},
      // Five digits make "I=12345" one token: the token read's error stands.
      {line_of(12345, kX, kY, kZ), false},
      {" I=  1 2 X=" + kX + " Y=" + kY + " Z=" + kZ, false},
      {" I=   01" + kGood.substr(8), true},
      {kGood.substr(0, 79), false},
      {kGood + " ", false},
      {" I=    1 X=  +" + kX.substr(3) + " Y=" + kY + " Z=" + kZ, false},
      {" I=    1 X= -7.993340209323D+000 Y=" + kY + " Z=" + kZ, false},
      {" I=    1 X=    7.99334020932D+00 Y=" + kY + " Z=" + kZ, false},
      {with(28, 'E'), false},
      {with(52, 'd'), false},
      {with(76, 'e'), false},
      {with(77, ','), false},
      {with(29, ','), false},
      {with(10, ','), false},
      {with(9, '\t'), false},
      {with(12, '\t'), false},
      {with(13, '+'), false},
      {with(37, ' '), true},
      {with(37, '+'), false},
      {with(14, ' '), false},
      {with(15, ','), false},
      {with(79, '/'), false},
      {with(1, 'i'), false},
      {with(9, 'x'), false},
      {with(5, 'x'), false},
      {"", false},
      {"  Cartesian coordinates: (bohr)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_parser(variant(), c.line), c.taken) << c.line;
  // A blank, a letter or a byte beside the digits in place of each digit.
  for (std::size_t col = 0; col < kGood.size(); ++col) {
    if (kGood[col] < '0' || kGood[col] > '9') continue;
    for (char c : {' ', 'a', ':', '/', '\xB0'})
      EXPECT_FALSE(check_parser(variant(), with(col, c))) << col;
  }
  // A slash, a comma or a quote in any column, at every lane of the vectors
  // that check the layout: never the layout, and read as the token read
  // reads it.
  for (std::size_t col = 0; col < kGood.size(); ++col) {
    for (char c : {'/', ',', '\'', '"'}) EXPECT_FALSE(check_parser(variant(), with(col, c))) << col;
  }
}

std::string random_digits(std::mt19937_64& rng, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += char('0' + rng() % 10);
  return s;
}

std::string random_field(std::mt19937_64& rng, bool& exact) {
  const bool eneg = rng() % 2;
  // Mostly the exponents of coordinates, sometimes any two digits.
  const int e = rng() % 4 ? int(rng() % 3) : int(rng() % 100);
  exact = exact && (eneg ? e <= 10 : e <= 34);
  return field(rng() % 2, random_digits(rng, 13), eneg, e);
}

TEST_P(AtomLineReads, RandomLinesAgreeWithTheTokenRead) {
  std::mt19937_64 rng(20260412);
  const char bytes[] = " 0123456789-+.DdEe,\t/*'xI=:";
  for (int n = 0; n < 3000; ++n) {
    bool exact = true;
    const int atom = rng() % 8 ? int(1 + rng() % 9999) : int(1 + rng() % 99999);
    const std::string x = random_field(rng, exact), y = random_field(rng, exact),
                      z = random_field(rng, exact);
    std::string line = line_of(atom, x, y, z);
    EXPECT_EQ(check_parser(variant(), line), exact && atom <= 9999) << line;
    // The same line with one byte changed: taken only as the token read
    // takes it, if at all.
    line[rng() % line.size()] = bytes[rng() % (sizeof bytes - 1)];
    check_parser(variant(), line);
  }
}

// Lines that need the token read's rules, between lines of the layout: the
// token read going on over a second line, blank lines passed over, a record
// that starts inside a buffer and ends in the next.
TEST(CoordinateLine, FileOfMixedLinesReadsAsByTheTokenRead) {
  const std::string lines[] = {
      kGood,
      "",
      kGood,
      " I=    2 X=   1.5D+00",
      " Y=  -2.25 Z=   3",
      line_of(3, kZ, kX, kY),
      " I=    4 X=   1.0E+00 Y=  +2.0D+00 Z=  3.0d-01",
      "   ",
      line_of(5, kY, kZ, kX),
      line_of(6, kY, kZ, field(true, "1234567890123", true, 20)),
      line_of(7, kX, kX, kX),
  };
  std::string content;
  for (const auto& l : lines) content += l + "\n";
  for (std::size_t capacity : {std::size_t(128), std::size_t(1) << 20}) {
    for (int reads = 1; reads <= 7; ++reads) {
      auto many = [reads](auto read) {
        return [reads, read](InputChannel& ch, double* v) {
          for (int r = 0; r < reads; ++r) read(ch, v);
        };
      };
      EXPECT_EQ(outcome_of(content, many(line_read), capacity),
                outcome_of(content, many(token_read), capacity))
          << reads << " reads, capacity " << capacity;
    }
  }
}

// At the end of the file the line read fails as the token read does.
TEST(CoordinateLine, EndOfFileIsTheTokenReadsError) {
  const Outcome ref = outcome_of(kGood + "\n\n", [](InputChannel& ch, double* v) {
    token_read(ch, v);
    token_read(ch, v);
  });
  EXPECT_EQ(ref.error, 24);
  EXPECT_EQ(outcome_of(kGood + "\n\n",
                       [](InputChannel& ch, double* v) {
                         line_read(ch, v);
                         line_read(ch, v);
                       }),
            ref);
}

}  // namespace
}  // namespace vx
