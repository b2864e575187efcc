// Number conversion: results compared bit for bit with std::from_chars of the
// equivalent E-form text, over tables and random samples.
#include "util/numparse.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "util/fieldread.hpp"

namespace vx {
namespace {

double from_chars_of(const std::string& text) {
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_EQ(r.ec, std::errc()) << text;
  EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
  return v;
}

// Equal as bit patterns: the sign of zero counts.
::testing::AssertionResult same_double(double got, double want) {
  if (std::memcmp(&got, &want, sizeof got) == 0) return ::testing::AssertionSuccess();
  char buf[80];
  std::snprintf(buf, sizeof buf, "got %.17g, want %.17g", got, want);
  return ::testing::AssertionFailure() << buf;
}

// The powers of ten, every entry: the integers by repeated multiplication,
// the doubles as from_chars reads "1e<k>".
TEST(NumParse, PowersOfTen) {
  ASSERT_EQ(std::size(kPow10), 20u);
  std::uint64_t p = 1;
  for (std::size_t k = 0; k < std::size(kPow10); ++k, p *= 10) EXPECT_EQ(kPow10[k], p) << k;
  ASSERT_EQ(std::size(kExactPow10), 23u);
  for (std::size_t k = 0; k < std::size(kExactPow10); ++k) {
    EXPECT_TRUE(same_double(kExactPow10[k], from_chars_of("1e" + std::to_string(k)))) << k;
  }
}

// Digit runs of every length, ended by the bytes next to the digits in ASCII
// and by bytes whose SWAR test carries into the next byte.
TEST(NumParse, DigitRuns) {
  const char enders[] = {'/', ':', '.', 'E', ' ', '\0', char(0xFA), char(0xFF), char(0x3A)};
  for (std::size_t len = 0; len <= 19; ++len) {
    for (char end : enders) {
      std::string s;
      for (std::size_t k = 0; k < len; ++k) s += char('1' + (k * 7) % 9);
      std::uint64_t want = len ? std::stoull(s) : 0;
      s += end;
      s += "99999999";
      std::uint64_t m = 0;
      const char* stop = scan_digit_run(s.data(), s.data() + s.size(), m);
      EXPECT_EQ(std::size_t(stop - s.data()), len) << s;
      EXPECT_EQ(m, want) << s;
    }
  }
}

TEST(NumParse, RealTokens) {
  struct Case {
    const char* token;
    const char* e_form;  // nullptr: the error below
    int error;
  } cases[] = {
      {"4.824887337107D-01", "4.824887337107E-01", 0},
      {"-0.5D+01", "-5", 0},
      {"1.5D+00", "1.5", 0},
      {"1.D+01", "10", 0},
      {".5d-01", "0.05", 0},
      {"-12.3456789D+05", "-12.3456789E+05", 0},
      {"1.2345678901234567D+00", "1.2345678901234567", 0},
      {"1.23456789012345678D+00", "1.23456789012345678", 0},
      {"123456789012.12345678D+00", "123456789012.12345678", 0},
      {"1.234x678D+00", nullptr, 59},
      {"1.2345678D+0x", nullptr, 59},
      {"1.5", "1.5", 0},
      {"+7", "7", 0},
      {"-0", "-0", 0},
      {"1.", "1", 0},
      {".25", "0.25", 0},
      {"2e3", "2e3", 0},
      {"2q3", "2e3", 0},
      {"2Q-3", "2e-3", 0},
      {"1.7976931348623157e308", "1.7976931348623157e308", 0},
      {"4.9406564584124654e-324", "4.9406564584124654e-324", 0},
      {"123456789012345678901234567890", "123456789012345678901234567890", 0},
      {"0.000000000000000000000000001", "1e-27", 0},
      {"9007199254740993", "9007199254740993", 0},  // 2^53 + 1: rounds to even
      {"1e-400", "0", 0},
      {"-1e-400", "-0", 0},
      {"1e999999999999", nullptr, 64},
      {"abc", nullptr, 59},
      {"T", nullptr, 59},
      {".true.", nullptr, 59},
      {"F", nullptr, 59},
      {"++1", nullptr, 59},
      {"+-1", nullptr, 59},
      {"1e+-5", nullptr, 59},
      {"1.2.3", nullptr, 59},
      {"1e5e5", nullptr, 59},
      {"1e5d5", nullptr, 59},
      {"1e5.", nullptr, 59},
      {"1e+", nullptr, 59},
      {"-", nullptr, 59},
      {"1-", nullptr, 59},
      {"1+-5", nullptr, 59},
      {"1.5+3.0", nullptr, 59},
      {"1+5e2d3", nullptr, 59},
      {"1e2+3.0", nullptr, 59},
      {"1+5x", nullptr, 59},
      {")", nullptr, 59},
      {"(1)", nullptr, 59},
      {"1x", nullptr, 59},
      {"1=", nullptr, 59},
      {".", nullptr, 64},
      {"+.", nullptr, 64},
      {"e5", nullptr, 64},
      {"1e", nullptr, 64},
      // A sign inside a token breaks no rule of its characters, yet gives no
      // number.
      {"1+5", nullptr, 64},
      {"1.5+3", nullptr, 64},
      {"2+.0D+00", nullptr, 64},
      {"-1-2", nullptr, 64},
      {"1e2+3", nullptr, 64},
      {"-infin", nullptr, 59},
      {"-nan", nullptr, 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    double v = 12345;
    int st = parse_real_token(c.token, v);
    EXPECT_EQ(st, c.error);
    if (c.e_form) {
      EXPECT_TRUE(same_double(v, from_chars_of(c.e_form)));
    }
  }
}

TEST(NumParse, InfinityAndNaN) {
  const double inf = INFINITY;
  struct Case {
    const char* token;
    double value;
  } cases[] = {{"Inf", inf},      {"-inf", -inf}, {"+INFINITY", inf},
               {"Infinity", inf}, {"NaN", NAN},   {"nan", NAN}};
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(parse_real_token(c.token, v), 0) << c.token;
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v)) << c.token;
    } else {
      EXPECT_EQ(v, c.value) << c.token;
    }
    std::int32_t i = 0;
    EXPECT_EQ(parse_int_token(c.token, i), 59) << c.token;
  }
}

TEST(NumParse, IntegerTokensTruncateTowardZero) {
  struct Case {
    const char* token;
    std::int32_t value;
    int error;
  } cases[] = {
      {"42", 42, 0},
      {"2.7", 2, 0},
      {"-2.7", -2, 0},
      {"-0.9", 0, 0},
      {"1e3", 1000, 0},
      {"2.5D1", 25, 0},
      {"1Q2", 100, 0},
      {"2147483647", 2147483647, 0},
      {"2147483647.999999999999999999", 2147483647, 0},
      {"-2147483648", -2147483647 - 1, 0},
      {"-2147483648.5", -2147483647 - 1, 0},
      {"0.0000000000000000000000001e25", 1, 0},
      {"12345678901234567890123e-13", 1234567890, 0},
      {"1e-99999", 0, 0},
      {"0e999999", 0, 0},
      {"2147483648", 0, 64},
      {"-2147483649", 0, 64},
      {"1e10", 0, 64},
      {"99999999999999999999", 0, 64},
      {"1e999999999999", 0, 64},
      {".", 0, 64},
      {"1+2", 0, 64},
      {"1.5+3", 0, 64},
      {"2+.0D+00", 0, 64},
      {"abc", 0, 59},
      {"1.5.", 0, 59},
      {"1++2", 0, 59},
      {"1+", 0, 59},
  };
  for (const auto& c : cases) {
    std::int32_t v = -99;
    EXPECT_EQ(parse_int_token(c.token, v), c.error) << c.token;
    if (c.error == 0) {
      EXPECT_EQ(v, c.value) << c.token;
    }
  }
}

// Random doubles printed with 12 decimals and a D exponent, as real logs
// write them, and with 0 to 19 decimals (up to beyond the exact fast path).
TEST(NumParse, RandomTokensMatchFromChars) {
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> exp(-40, 40);
  for (int i = 0; i < 20000; ++i) {
    double x = mant(rng) * std::pow(10.0, exp(rng));
    char e_form[64];
    std::snprintf(e_form, sizeof e_form, "%.*E", i % 2 ? 12 : i % 20, x);
    std::string d_form = e_form;
    d_form[d_form.find('E')] = "DdEeQq"[i % 6];
    double v = 0;
    ASSERT_EQ(parse_real_token(d_form, v), 0) << d_form;
    ASSERT_TRUE(same_double(v, from_chars_of(e_form))) << d_form;
  }
}

// 16-column fields as formatted checkpoint files write them (ES16.8), with D
// exponents, and without exponent (then divided by ten), compared with the
// decimal value the rules give, read by std::from_chars.
TEST(NumParse, RandomFieldsMatchFromChars) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> exp(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    double x = mant(rng) * std::pow(10.0, exp(rng));
    char field[64];
    std::snprintf(field, sizeof field, "%16.8E", x);
    std::string text = field;
    std::string e_form = text;
    if (i % 3 == 1) text[text.find('E')] = 'D';
    if (i % 3 == 2) {
      std::snprintf(field, sizeof field, "%16.6f", mant(rng));
      text = field;
      e_form = text + "e-1";
    }
    double v = 0;
    ASSERT_TRUE(parse_real_field(text, 8, 1, v)) << text;
    ASSERT_TRUE(same_double(v, from_chars_of(e_form.substr(e_form.find_first_not_of(' ')))))
        << text;
  }
}

}  // namespace
}  // namespace vx
