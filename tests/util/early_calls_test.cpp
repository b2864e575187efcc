// Calls into every kernel family from a static initialiser of this file,
// which runs before or after those of the library's files in an order the
// language leaves open (with the GNU linker: this file's first). Each family
// must have chosen its kernel by the time it is called: the label search,
// the checkpoint field read, the atom-line read, the fixed-point fields and
// the token read all find theirs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "output/fields.hpp"
#include "platform/os.hpp"
#include "temp_channel.hpp"
#include "util/channel.hpp"
#include "util/coordline.hpp"
#include "util/fieldread.hpp"
#include "util/loclabel.hpp"
#include "util/tokenread.hpp"

namespace vx {
namespace {

// What the calls gave, or `failed` naming the first that went wrong.
struct EarlyCalls {
  std::string failed;
  int found = -1;
  double reals[6] = {};
  double atom[3] = {};
  std::string fields;
  std::int32_t tokens[2] = {};

  EarlyCalls() {
    try {
      run();
    } catch (...) {
      failed = "a call threw";
    }
  }

  void run() {
    // Every test process runs this: a file of its own.
    const std::string path = testing::temp_path("vx_early_calls_");
    {
      std::ofstream out(path, std::ios::binary);
      out << "head\n"
          << " Cartesian coordinates   R   N=           6\n"
          << " -4.82488734E-01  2.65972745E+00  3.04189217E-01 -2.02423836E+00  1.63131119E+00\n"
          << "  1.00000000E+00\n";
    }
    os::Opened f = os::open_for_reading(path);
    if (f.handle == os::kNoHandle) {
      failed = "open " + path;
      return;
    }
    {
      InputChannel ch(kUnitData, 1024, 1024);
      ch.attach(f.handle, path, true);
      util::loclabel(ch, "Cartesian coordinates", &found);
      ch.read_line();
      read_real_fields(ch, 6, reals, reals + 2, reals + 4);
      ch.close();
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);

    parse_coordinate_line(
        " I=    1 X=  -7.993340209323D+00 Y=  -5.304975576403D+00 Z=  -6.686483318172D-01", atom[0],
        atom[1], atom[2]);
    const double v[8] = {1.5, -2.25, 0, 0, 0, 0, 0, 0};
    char out[8 * kFixedSlot];
    put_fixed12_6_x8(v, out);
    fields = std::string(out, 12) + std::string(out + kFixedSlot, 12);
    read_tokens(" 12 34", {Target::integer(tokens[0]), Target::integer(tokens[1])});
  }
};

const EarlyCalls early;

TEST(EarlyCalls, EveryFamilyFindsItsKernelBeforeMain) {
  ASSERT_EQ(early.failed, "");
  EXPECT_EQ(early.found, 1);
  // Value k in (x, y, z)[k % 3][k / 3], x at reals[0..1], y at 2..3, z at 4..5.
  EXPECT_EQ(early.reals[0], -4.82488734E-01);
  EXPECT_EQ(early.reals[2], 2.65972745E+00);
  EXPECT_EQ(early.reals[4], 3.04189217E-01);
  EXPECT_EQ(early.reals[1], -2.02423836E+00);
  EXPECT_EQ(early.reals[3], 1.63131119E+00);
  EXPECT_EQ(early.reals[5], 1.0);
  EXPECT_EQ(early.atom[0], -7.993340209323);
  EXPECT_EQ(early.atom[2], -0.6686483318172);
  EXPECT_EQ(early.fields, "    1.500000   -2.250000");
  EXPECT_EQ(early.tokens[0], 12);
  EXPECT_EQ(early.tokens[1], 34);
}

}  // namespace
}  // namespace vx
