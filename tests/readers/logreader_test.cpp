// The Gaussian output reader in the program's own process, where what it
// passes over on unit 10 can be counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "main/store.hpp"
#include "platform/os.hpp"
#include "readers/logreader.hpp"
#include "util/channel.hpp"
#include "../util/temp_channel.hpp"

namespace vx {
namespace {

std::string line(const char* format, int a) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, a);
  return buf;
}

// An atom line as Gaussian writes it, reals as 4.781547798325D-01.
std::string atom_line(int i, double x, double y, double z) {
  char buf[128];
  std::snprintf(buf, sizeof buf, " I=%5d X=%21.12E Y=%21.12E Z=%21.12E\n", i, x, y, z);
  std::string s = buf;
  for (char& c : s)
    if (c == 'E') c = 'D';
  return s;
}

// The reader runs on `log` with the console written to a scratch file.
struct LogRun {
  explicit LogRun(const std::string& log)
      : in_path(testing::temp_path("vx_log_")), console_path(testing::temp_path("vx_console_")) {
    testing::put_file(in_path, log);
    os::Opened con = os::open_replacing(console_path);
    EXPECT_NE(con.handle, os::kNoHandle);
    console_out.attach(con.handle, console_path, true);
    os::Opened in = os::open_for_reading(in_path);
    EXPECT_NE(in.handle, os::kNoHandle);
    data_in.attach(in.handle, in_path, true);
    store.reset();
    readlogtraj();
    scanned = data_in.bytes_scanned();
  }
  ~LogRun() {
    data_in.close();
    console_out.close_quietly();
    store.reset();
    std::error_code ec;
    std::filesystem::remove(in_path, ec);
    std::filesystem::remove(console_path, ec);
  }
  std::string in_path, console_path;
  std::uint64_t scanned = 0;
};

// Between the steps of a real log lie many lines of other output; the
// reading pass goes from each step block (summary line to last atom line)
// straight to the next one. The searches before it pass over the whole file
// twice at most (the trajectory count line, the step count) and over the
// head of the file and its atom table twice more: whatever the reader passes
// over beyond that is the reading pass's, and must be no more than the step
// blocks and their summary lines, read once more to check them.
TEST(LogReader, ReadingPassPassesOverTheStepBlocksAlone) {
  constexpr int kAtoms = 3;
  constexpr int kSteps = 4;
  std::string filler;
  while (filler.size() < (std::size_t(3) << 20))
    filler += " Population analysis using the SCF density, orbital energies follow.\n";
  std::string head =
      " Entering Link 1\n"
      " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
      " Number     Number       Type             X           Y           Z\n"
      " ---------------------------------------------------------------------\n";
  for (int i = 1; i <= kAtoms; ++i) head += line(" %6d          6           0    0.0 0.0 0.0\n", i);
  head += " ---------------------------------------------------------------------\n";
  std::string log = head + filler;
  std::uint64_t blocks = 0;
  std::uint64_t summaries = 0;
  for (int s = 1; s <= kSteps; ++s) {
    const std::string summary = line(" Summary information for step %6d\n", s);
    std::string block = summary + " Time (fs)     0.617723\n Cartesian coordinates: (bohr)\n";
    for (int i = 1; i <= kAtoms; ++i) {
      block += atom_line(i, s + 0.25 * i, -1.0 * s, 0.5 * i);
    }
    blocks += block.size();
    summaries += summary.size();
    log += block + filler;
  }
  LogRun run(log);
  ASSERT_EQ(store.natm, kAtoms);
  ASSERT_EQ(store.nstep, kSteps);
  for (int s = 1; s <= kSteps; ++s) {
    for (int i = 1; i <= kAtoms; ++i) {
      const std::size_t k = static_cast<std::size_t>((s - 1) * kAtoms + i - 1);
      EXPECT_EQ(store.ATMX[k], s + 0.25 * i) << s << " " << i;
      EXPECT_EQ(store.ATMY[k], -1.0 * s) << s << " " << i;
    }
  }
  const std::uint64_t before_reading = 2 * log.size() + 2 * head.size();
  ASSERT_GE(run.scanned, log.size());
  EXPECT_LE(run.scanned - std::min(run.scanned, before_reading), blocks + summaries);
}

}  // namespace
}  // namespace vx
