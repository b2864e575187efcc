// Field read: integer and real fields, and the program's three layouts over
// lines of any length.
#include "util/fieldread.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <string>

#include "temp_channel.hpp"

namespace vx {
namespace {

using vx::testing::fatal_of;
using vx::testing::TempChannel;

TEST(FieldRead, IntegerFields) {
  struct Case {
    const char* field;
    bool ok;
    std::int32_t value;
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
    TempChannel f("  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\n",
                  64);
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

}  // namespace
}  // namespace vx
