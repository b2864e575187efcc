// Number fields: the integer field and the 12.6 fixed-point field, checked
// character by character and against the C library's exact conversion.
#include "output/fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../util/variants.hpp"
#include "output/fields_kernels.hpp"

namespace vx {
namespace {

// The fields are formed straight into the output buffer, up to its last
// byte: a field writes its columns and not one byte behind them.
std::string int_field(std::int32_t v, int width) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  char* end = put_int(buf, v, width);
  EXPECT_EQ(end - buf, width);
  if (std::string_view(buf + width, sizeof buf - width).find_first_not_of('#') !=
      std::string_view::npos)
    ADD_FAILURE() << "written behind the field of " << v << " in " << width;
  return std::string(buf, end);
}

std::string fixed_field(double v) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  char* end = put_fixed12_6(buf, v);
  EXPECT_EQ(end - buf, 12);
  if (std::string_view(buf + 12, sizeof buf - 12).find_first_not_of('#') != std::string_view::npos)
    ADD_FAILURE() << "written behind the field of " << v;
  return std::string(buf, end);
}

// snprintf("%12.6f") rounds on the exact binary value, ties to even; on top
// of it come the field's own rules: no sign on a negative zero, words for
// the values that are not finite, asterisks when the text is too wide.
std::string reference_fixed(double v) {
  if (std::isnan(v)) return "         NaN";
  if (std::isinf(v)) return v < 0 ? "   -Infinity" : "    Infinity";
  if (v == 0) return "    0.000000";
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%12.6f", v);
  if (n > 12) return std::string(12, '*');
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string reference_int(std::int32_t v, int width) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%*d", width, v);
  if (n > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(buf, static_cast<std::size_t>(n));
}

// The program's lines that carry an integer: literal text, the field, the
// rest of the line (or of the 40-column label buffer, blanks included).
TEST(IntField, LinesOfTheProgram) {
  struct Case {
    std::string_view before;
    std::int32_t value;
    int width;
    std::string_view after;
    std::string_view line;
  } cases[] = {
      {" Number of atoms:", 3, 10, "", " Number of atoms:         3"},
      {" Number of atoms:", 1234567890, 10, "", " Number of atoms:1234567890"},
      {" Number of steps in the trajectory: ", 250, 10, "",
       " Number of steps in the trajectory:        250"},
      {" Note: There are", 2, 8, " trajectories, read which one? e.g. 2",
       " Note: There are       2 trajectories, read which one? e.g. 2"},
      {" Note: There are", 123456789, 8, " trajectories, read which one? e.g. 2",
       " Note: There are******** trajectories, read which one? e.g. 2"},
      {"Traj num", 3, 8, " Geometries             ", "Traj num       3 Geometries             "},
      {"Traj num", -5, 8, " Geometries             ", "Traj num      -5 Geometries             "},
      {"Traj num", 123456789, 8, " Geometries             ",
       "Traj num******** Geometries             "},
      {" Get start point for trajectory", 2, 6, "   ", " Get start point for trajectory     2   "},
      {" Get start point for trajectory", 1000000, 6, "   ",
       " Get start point for trajectory******   "},
      {"", 3, 12, "", "           3"},
      {" Created by Veltranix, frame", 1, 8, "", " Created by Veltranix, frame       1"},
  };
  for (const auto& c : cases) {
    std::string line(c.before);
    line += int_field(c.value, c.width);
    line += c.after;
    EXPECT_EQ(line, c.line);
  }
}

TEST(IntField, EdgesOfEachWidth) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t value;
    int width;
    std::string_view text;
    // clang-format off
  } cases[] = {
      {0, 6, "     0"},           {999999, 6, "999999"},         {1000000, 6, "******"},
      {-99999, 6, "-99999"},      {-100000, 6, "******"},        {-1, 6, "    -1"},
      {0, 8, "       0"},         {99999999, 8, "99999999"},     {100000000, 8, "********"},
      {-9999999, 8, "-9999999"},  {-10000000, 8, "********"},    {10, 8, "      10"},
      {kMax, 10, "2147483647"},   {-999999999, 10, "-999999999"}, {-1000000000, 10, "**********"},
      {kMin, 10, "**********"},   {0, 12, "           0"},        {kMin, 12, " -2147483648"},
      {kMax, 12, "  2147483647"}, {7, 1, "7"},                    {-7, 1, "*"},
      {10, 1, "*"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(int_field(c.value, c.width), c.text) << c.value;
}

TEST(IntField, RandomValuesMatchPrintf) {
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
  std::uniform_int_distribution<int> digits(0, 10);
  for (int n = 0; n < 200000; ++n) {
    // Magnitudes of every length, not only the ten-digit ones.
    std::int32_t v = static_cast<std::int32_t>(
        any(rng) % static_cast<std::int64_t>(std::pow(10.0, digits(rng)) + 1));
    for (int width : {6, 8, 10, 12}) {
      ASSERT_EQ(int_field(v, width), reference_int(v, width)) << v << " in " << width;
    }
  }
}

TEST(FixedField, WorkedExamples) {
  struct Case {
    double value;
    std::string_view text;
  } cases[] = {
      {0.0, "    0.000000"},
      {-0.0, "    0.000000"},
      {0.5, "    0.500000"},
      {-0.5, "   -0.500000"},
      {1.23456789, "    1.234568"},
      {-1234.5, "-1234.500000"},
      {0.0000004, "    0.000000"},
      {-0.0000004, "   -0.000000"},
      {0.0078125, "    0.007812"},
      {0.0234375, "    0.023438"},
      {99999.9999994, "99999.999999"},
      {100000.0, "************"},
      {-9999.9999994, "-9999.999999"},
      {-9999.9999996, "************"},
      {std::numeric_limits<double>::quiet_NaN(), "         NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "         NaN"},
      {std::numeric_limits<double>::infinity(), "    Infinity"},
      {-std::numeric_limits<double>::infinity(), "   -Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_field(c.value), c.text) << c.value;
}

using Form = isa::Variant<kernels::fields::Kernel>;

// Each test of the eight-field forms runs once for every form of the table.
class FixedFields : public vx::testing::EachVariant<kernels::fields::Kernel> {};
VX_FOR_EACH_VARIANT(FixedFields, kernels::fields::variants());

// Checks a sample against the reference eight at a time in `form`, and in the
// portable form's run one field at a time as well; the first mismatch ends
// the test.
void check_sample(const Form& form, const std::vector<double>& sample) {
  if (form.needs == 0) {
    for (double v : sample) {
      ASSERT_EQ(fixed_field(v), reference_fixed(v)) << std::hexfloat << v;
    }
  }
  for (std::size_t g = 0; g < sample.size(); g += 8) {
    double v[8] = {};
    for (std::size_t i = 0; i < 8 && g + i < sample.size(); ++i) v[i] = sample[g + i];
    char out[8 * kFixedSlot];
    form.kernel(v, out);
    for (std::size_t i = 0; i < 8; ++i) {
      ASSERT_EQ(std::string(out + kFixedSlot * i, 12), reference_fixed(v[i]))
          << form.name << ' ' << std::hexfloat << v[i];
    }
  }
}

// The borders of the field and of the arithmetic: the last values that fit,
// the first that round over, the smallest and largest doubles. A form of
// eight fields at once has borders of its own: the magnitude below which it
// forms the digits itself (2^17), the rounded values it still shows
// (99999.999999, and 9999.999999 behind a minus), and each count of whole
// digits that its lanes lay out, from the values that round up to the next
// count; a value it leaves to the single field takes its whole group along.
// So each border value also stands in every lane of a group of ordinary
// values.
TEST_P(FixedFields, Edges) {
  const double denorm = std::numeric_limits<double>::denorm_min();
  struct Case {
    double value;
    std::string_view text;
  } cases[] = {
      // Both decimal borders lie just above their nearest doubles.
      {99999.9999995, "99999.999999"},
      {std::nextafter(99999.9999995, 1e6), "************"},
      {-9999.9999995, "-9999.999999"},
      {std::nextafter(-9999.9999995, -1e6), "************"},
      {131071.99999999999, "************"},
      {std::nextafter(131072.0, 0.0), "************"},
      {131072.0, "************"},
      {-131072.0, "************"},
      {-1e300, "************"},
      {std::numeric_limits<double>::max(), "************"},
      {denorm, "    0.000000"},
      {-denorm, "   -0.000000"},
      {std::numeric_limits<double>::min(), "    0.000000"},
      {0.0000005, "    0.000000"},
      {std::nextafter(0.0000005, 1.0), "    0.000001"},
      {-0.0000005, "   -0.000000"},
      {0.0000015, "    0.000002"},
      {12345.678901, "12345.678901"},
      {7.0, "    7.000000"},
      {-7.0 / 128, "   -0.054688"},
      {5.0 / 128, "    0.039062"},
      // Each count of whole digits, and the values that round up into the next.
      {0.9999994, "    0.999999"},
      {0.9999996, "    1.000000"},
      {9.9999996, "   10.000000"},
      {-9.9999996, "  -10.000000"},
      {99.9999996, "  100.000000"},
      {999.9999996, " 1000.000000"},
      {-999.9999996, "-1000.000000"},
      {9999.9999996, "10000.000000"},
      {10000.0, "10000.000000"},
      {-1000.0, "-1000.000000"},
      {std::numeric_limits<double>::quiet_NaN(), "         NaN"},
      {-std::numeric_limits<double>::infinity(), "   -Infinity"},
  };
  std::vector<double> sample;
  for (const auto& c : cases) {
    EXPECT_EQ(fixed_field(c.value), c.text) << c.value;
    EXPECT_EQ(reference_fixed(c.value), c.text) << c.value;
    sample.push_back(c.value);
  }
  for (const auto& c : cases) {
    for (std::size_t lane = 0; lane < 8; ++lane) {
      for (std::size_t i = 0; i < 8; ++i) sample.push_back(i == lane ? c.value : 1.5 - double(i));
    }
  }
  check_sample(variant(), sample);
}

std::vector<double> uniform_sample(std::uint64_t seed, double lo, double hi, int n) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> out(static_cast<std::size_t>(n));
  for (double& v : out) v = d(rng);
  return out;
}

TEST_P(FixedFields, RealisticCoordinatesMatchPrintf) {
  check_sample(variant(), uniform_sample(1, -50.0, 50.0, 1500000));
}

TEST_P(FixedFields, WholeRangeMatchesPrintf) {
  check_sample(variant(), uniform_sample(2, -140000.0, 140000.0, 1000000));
  check_sample(variant(), uniform_sample(3, -1.0, 1.0, 500000));
}

TEST_P(FixedFields, MagnitudesOfEveryScaleMatchPrintf) {
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> exponent(-12.0, 6.0);
  std::vector<double> sample(1000000);
  for (double& v : sample) v = std::pow(10.0, exponent(rng)) * (rng() & 1 ? -1 : 1);
  check_sample(variant(), sample);
}

TEST_P(FixedFields, RandomBitPatternsMatchPrintf) {
  std::mt19937_64 rng(5);
  std::vector<double> sample(1000000);
  for (std::size_t i = 0; i < sample.size(); ++i) {
    std::uint64_t bits = rng();
    // Half of them with an exponent where the field shows digits.
    if (i % 2) bits = (bits & 0x800fffffffffffffu) | ((1023 - 30 + rng() % 48) << 52);
    sample[i] = std::bit_cast<double>(bits);
  }
  check_sample(variant(), sample);
}

// Every six-digit fraction and every whole part, each at least once.
TEST_P(FixedFields, EveryDigitStringMatchesPrintf) {
  std::vector<double> sample;
  for (int k = 0; k < 1000000; ++k) sample.push_back(37.0 + k * 1e-6);
  for (int w = 0; w < 100000; ++w) sample.push_back(-(w + 0.123457));
  for (int w = 0; w < 100000; ++w) sample.push_back(w + 0.987654);
  check_sample(variant(), sample);
}

// Exact ties at the seventh decimal are the odd multiples of 1/128; values a
// few units in the last place from a tie, and from a decimal half-way point
// that is not representable, are where a rounding shortcut goes wrong.
TEST_P(FixedFields, NearTiesMatchPrintf) {
  std::mt19937_64 rng(6);
  std::vector<double> sample;
  auto around = [&](double v) {
    double lo = v, hi = v;
    sample.push_back(v);
    for (int k = 0; k < 3; ++k) {
      lo = std::nextafter(lo, -INFINITY);
      hi = std::nextafter(hi, INFINITY);
      sample.push_back(lo);
      sample.push_back(hi);
    }
  };
  for (int n = 0; n < 100000; ++n) {
    std::int64_t t = static_cast<std::int64_t>(rng() % (140000 * 64)) * 2 + 1;
    around(static_cast<double>(t) / 128 * (n % 2 ? -1 : 1));
  }
  for (int n = 0; n < 100000; ++n) {
    int scale = 7 + static_cast<int>(rng() % 34);
    double k = static_cast<double>(rng() % (std::uint64_t(140000) << scale));
    around(std::ldexp(k, -scale) * (n % 2 ? -1 : 1));
  }
  for (int n = 0; n < 100000; ++n) {
    double q = static_cast<double>(rng() % 140000000000u);
    around((q + 0.5) / 1e6 * (n % 2 ? -1 : 1));
  }
  check_sample(variant(), sample);
}

}  // namespace
}  // namespace vx
