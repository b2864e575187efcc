// The extended XYZ writer, and the XYZ writer of chosen frames: whole texts
// compared.
#include "output/extxyzwriter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "output/xyzwriter.hpp"
#include "store/store.hpp"
#include "util/output_channel.hpp"
#include "util/units.hpp"

namespace vx {
namespace {

// A store of two atoms (O, ghost) and two frames, positions in Angstrom:
// values that round to zero are written without a minus sign.
TrajectoryStore two_frames() {
  TrajectoryStore s;
  s.natm = 2;
  s.nstep = 2;
  s.allocate_atoms();
  s.ATMIDX[0] = 8;
  s.ATMIDX[1] = 0;
  s.derive_symbols();
  s.allocate_frames();
  const double x[] = {0.5, -1.25e-9, 123456.000000005, -0.0};
  for (std::size_t k = 0; k < 4; ++k) {
    s.ATMX[k] = x[k];
    s.ATMY[k] = 1.0 / 3;
    s.ATMZ[k] = -2;
  }
  return s;
}

template <typename W>
std::string written(W write) {
  OutputChannel out(kUnitData);
  std::string text;
  out.attach_memory(&text, "memory");
  write(out);
  out.close();
  return text;
}

TEST(ExtxyzWriter, FramesWithWhatEachHas) {
  const TrajectoryStore s = two_frames();
  const double nan = std::nan("");
  const std::int64_t steps[] = {7, 7};
  const double time[] = {0.5, nan};
  const double energy[] = {-1, nan};
  // Atom 2 of frame 2 alone has no forces; frame 1 no velocities.
  const double forces[] = {0.1, 0, 0, 0, 0, 0, 1, 2, 3, nan, nan, nan};
  const double velocities[] = {nan, nan, nan, nan, nan, nan, 0.01, 0, 0, 0, 0, -2e-11};
  ExtxyzTables tables{steps, time, energy, forces, velocities};
  const std::size_t both[] = {0, 1};
  EXPECT_EQ(written([&](OutputChannel& out) { write_extxyz(out, s, tables, both); }),
            "2\n"
            "Properties=species:S:1:pos:R:3:forces:R:3:velocities:R:3 energy=-27.2113862460 "
            "step=7 time_fs=0.500000 pbc=\"F F F\"\n"
            "O       0.50000000      0.33333333     -2.00000000      5.14220675      0.00000000"
            "      0.00000000             nan             nan             nan\n"
            "X       0.00000000      0.33333333     -2.00000000      0.00000000      0.00000000"
            "      0.00000000             nan             nan             nan\n"
            "2\n"
            "Properties=species:S:1:pos:R:3:forces:R:3:velocities:R:3 step=7 pbc=\"F F F\"\n"
            "O  123456.00000000      0.33333333     -2.00000000     51.42206748    102.84413495"
            "    154.26620243    0.0100000000    0.0000000000    0.0000000000\n"
            "X       0.00000000      0.33333333     -2.00000000             nan             nan"
            "             nan    0.0000000000    0.0000000000    0.0000000000\n");
  // Columns only where a frame written has them; no tables, no keys.
  const std::size_t second_twice[] = {1, 1};
  const std::string bare =
      written([&](OutputChannel& out) { write_extxyz(out, s, ExtxyzTables{}, second_twice); });
  EXPECT_EQ(bare.substr(0, 54), "2\nProperties=species:S:1:pos:R:3 pbc=\"F F F\"\nO  123456");
  EXPECT_EQ(std::count(bare.begin(), bare.end(), '\n'), 8);
}

TEST(ExtxyzWriter, SourceQuotedOnEveryFrame) {
  const TrajectoryStore s = two_frames();
  const std::int64_t steps[] = {3, 4};
  ExtxyzTables tables;
  tables.steps = steps;
  // A quote and a backslash escaped, a line feed and a tab kept off the line.
  const ExtxyzSource source{"a \"b\"\\c\nd\te.log", 2};
  const std::size_t both[] = {0, 1};
  const std::string text =
      written([&](OutputChannel& out) { write_extxyz(out, s, tables, both, source); });
  const std::string keys = R"( source="a \"b\"\\c?d?e.log" trajectory=2 pbc="F F F")";
  EXPECT_NE(text.find("step=3" + keys + "\nO "), std::string::npos) << text;
  EXPECT_NE(text.find("step=4" + keys + "\nO "), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
  // A source longer than the channel's buffer goes out whole.
  const std::string long_text(3 << 20, 's');
  const std::string long_one = written(
      [&](OutputChannel& out) { write_extxyz(out, s, tables, both, ExtxyzSource{long_text}); });
  EXPECT_NE(long_one.find("step=3 source=\"" + long_text + "\" pbc="), std::string::npos);
}

TEST(XyzWriter, ChosenFramesAsAStoreOfThemAlone) {
  const TrajectoryStore s = two_frames();
  TrajectoryStore second = two_frames();
  second.nstep = 1;
  second.ATMX[0] = s.ATMX[2];
  second.ATMX[1] = s.ATMX[3];
  const std::size_t pick[] = {1};
  EXPECT_EQ(written([&](OutputChannel& out) { write_xyz_frames(out, s, pick); }),
            written([&](OutputChannel& out) { write_xyz(out, second); }));
  const std::size_t all[] = {0, 1};
  EXPECT_EQ(written([&](OutputChannel& out) { write_xyz_frames(out, s, all); }),
            written([&](OutputChannel& out) { write_xyz(out, s); }));
  EXPECT_EQ(written([&](OutputChannel& out) { write_xyz_frames(out, s, {}); }), "");
}

}  // namespace
}  // namespace vx
