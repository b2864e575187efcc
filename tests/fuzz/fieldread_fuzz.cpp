// Fuzz target: the field read in each of its three layouts (the count of a
// labelled line, six integers to a line, five reals to a line), compared
// value by value and line by line with the reference conversions.
//
// Input: one mode byte (layout, and the buffer capacity of the channel), two
// bytes for the number of values, then the file.
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "reference.hpp"
#include "util/channel.hpp"
#include "util/fieldread.hpp"

namespace vx::fuzz {
namespace {

std::string field_at(std::string_view line, std::size_t at, std::size_t w) {
  return at >= line.size() ? std::string() : std::string(line.substr(at, w));
}

// What the reference expects from one read: the error, or the values.
struct Expect {
  int error = 0;
  bool unclear = false;
};

Expect expect_count(ref::Lines& f, std::int32_t& v) {
  auto line = f.next();
  if (!line) return {24};
  auto r = ref::int_field(field_at(*line, 49, 12));
  if (!r) return {64};
  v = *r;
  return {};
}

Expect expect_ints(ref::Lines& f, std::int32_t* out, std::size_t n) {
  std::size_t k = 0;
  do {
    auto line = f.next();
    if (!line) return {24};
    for (std::size_t c = 0; c < 6 && k < n; ++c, ++k) {
      auto r = ref::int_field(field_at(*line, c * 12, 12));
      if (!r) return {64};
      out[k] = *r;
    }
  } while (k < n);
  return {};
}

Expect expect_reals(ref::Lines& f, double* out, std::size_t n) {
  Expect x;
  std::size_t k = 0;
  do {
    auto line = f.next();
    if (!line) return {24, x.unclear};
    for (std::size_t c = 0; c < 5 && k < n; ++c, ++k) {
      bool unclear = false;
      auto r = ref::real_field(field_at(*line, c * 16, 16), 8, 1, unclear);
      x.unclear = x.unclear || unclear;
      if (!r) return {64, x.unclear};
      out[k] = *r;
    }
  } while (k < n);
  return x;
}

void same_rest(InputChannel& ch, ref::Lines& f) {
  std::string_view line;
  for (;;) {
    auto want = f.next();
    bool got = ch.next_line(line);
    if (got != want.has_value()) fault("field read left the channel at another line");
    if (!got) return;
    if (line != *want) fault("field read left the channel at another line");
  }
}

}  // namespace
}  // namespace vx::fuzz

VX_FUZZ_TARGET(fieldread) {
  using namespace vx;
  using namespace vx::fuzz;
  Bytes in(data, size);
  const std::uint8_t mode = in.take();
  const int layout = mode % 3;
  std::size_t n = in.take();
  n |= std::size_t(in.take()) << 8;
  n %= 1200;
  const std::string_view content = in.rest();

  InputChannel ch(kUnitData, capacity_choice(mode / 3));
  ch.attach(memfd_with(content), "fuzz data", true);
  ref::Lines f{ref::split_lines(content)};

  // Exactly n values each, so that a write past the end is a report.
  std::unique_ptr<std::int32_t[]> ints(new std::int32_t[n + 1]);
  std::unique_ptr<std::int32_t[]> ref_ints(new std::int32_t[n + 1]);
  std::unique_ptr<double[]> xyz[3];
  const std::size_t per_table = (n + 2) / 3;
  for (auto& t : xyz) t.reset(new double[per_table]);
  std::unique_ptr<double[]> ref_reals(new double[n + 1]);

  Expect want;
  int got = 0;
  try {
    switch (layout) {
      case 0:
        want = expect_count(f, ref_ints[0]);
        ints[0] = read_count_field(ch);
        break;
      case 1:
        want = expect_ints(f, ref_ints.get(), n);
        read_int_fields(ch, ints.get(), n);
        break;
      default:
        want = expect_reals(f, ref_reals.get(), n);
        read_real_fields(ch, n, xyz[0].get(), xyz[1].get(), xyz[2].get());
        break;
    }
  } catch (const FatalError& e) {
    expect_error(e, {24, 64}, {kUnitData});
    got = e.number;
  }
  if (want.unclear) return 0;
  if (got != want.error) {
    fault("field read ended with " + std::to_string(got) + ", the reference with " +
          std::to_string(want.error));
  }
  if (got != 0) return 0;
  if (layout == 0 && ints[0] != ref_ints[0]) fault("count field differs from the reference");
  if (layout == 1 && n > 0 &&
      std::memcmp(ints.get(), ref_ints.get(), n * sizeof(std::int32_t)) != 0) {
    fault("integer fields differ from the reference");
  }
  if (layout == 2) {
    for (std::size_t k = 0; k < n; ++k) {
      double v = xyz[k % 3][k / 3];
      if (std::memcmp(&v, &ref_reals[k], sizeof v) != 0) {
        fault("real field " + std::to_string(k) + " is " + std::to_string(v) + ", the reference " +
              std::to_string(ref_reals[k]));
      }
    }
  }
  same_rest(ch, f);
  return 0;
}
