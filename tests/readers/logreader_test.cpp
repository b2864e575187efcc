// The Gaussian output reader in the program's own process, where what it
// passes over on unit 10 can be counted.
#include "readers/logreader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../util/temp_channel.hpp"
#include "platform/os.hpp"
#include "readers/step_offsets.hpp"
#include "store/store.hpp"
#include "util/channel.hpp"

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
  explicit LogRun(const std::string& log, std::string path = testing::temp_path("vx_log_"))
      : in_path(std::move(path)), console_path(testing::temp_path("vx_console_")) {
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
    closed = testing::fatal_of([] { data_in.close(); }).number;
  }
  ~LogRun() {
    data_in.close_quietly();
    console_out.close_quietly();
    store.reset();
    std::error_code ec;
    std::filesystem::remove(in_path, ec);
    std::filesystem::remove(console_path, ec);
  }
  std::string in_path, console_path;
  std::uint64_t scanned = 0;
  int closed = 0;  // the error of the input's close, 0 for none
};

// Between the steps of a real log lie many lines of other output; the
// reading pass goes from each step block (summary line to last atom line)
// straight to the next one. The searches before it pass over the whole file
// twice at most (the trajectory count line, the step count) and over the
// head of the file and its atom table twice more: whatever the reader passes
// over beyond that is the reading pass's, and must be no more than the step
// blocks and their summary lines, read once more to check them. With the
// memory for the step notes refused (the table limit below their first
// table), the reading pass searches from step to step instead, and reads
// the same frames.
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
  for (const bool noted : {true, false}) {
    SCOPED_TRACE(noted ? "noted" : "notes refused");
    const std::size_t saved = detail::store_table_limit;
    if (!noted) detail::store_table_limit = 256 * sizeof(StepNote) - 1;
    struct Restore {
      std::size_t limit;
      ~Restore() { detail::store_table_limit = limit; }
    } restore{saved};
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
    const std::uint64_t reading = run.scanned - std::min(run.scanned, before_reading);
    if (noted) {
      EXPECT_LE(reading, blocks + summaries);
    } else {
      // Every step searched for across the filler before it.
      EXPECT_GE(run.scanned, 2 * log.size() + kSteps * filler.size());
    }
  }
}

// What the test does to the file between the count pass and the reading pass.
std::function<void()> between_passes;
void call_between_passes() { between_passes(); }

// Exactly n bytes (n >= 1) of other output, in lines.
std::string filler(std::size_t n) {
  std::string f;
  while (f.size() < n) {
    const std::size_t left = n - f.size();
    f += left > 70 ? std::string(69, 'x') + "\n" : std::string(left - 1, 'y') + "\n";
  }
  return f;
}

// A job that rewrites its log while the program reads it can move a later
// step summary onto the offset where the count pass met an earlier one. The
// reading pass must then give what a search from each step gives, and not
// take the moved summary and pass over the step before it: whether the size
// or the modification time shows the change, or only the step number on the
// noted line does, also by less than a second. The frames then come from
// two versions of the file: its close is the error 39. A log that only grew
// between the passes (a job still writing it) is read as it was counted.
TEST(LogReader, LogRewrittenBetweenThePassesGivesTheFramesOfTheSearch) {
  constexpr int kAtoms = 3;
  const std::string head =
      " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
      " Number     Number       Type             X           Y           Z\n"
      " ---------------------------------------------------------------------\n"
      "      1          8           0        0.000000    0.000000    0.119262\n"
      "      2          1           0        0.000000    0.763239   -0.477047\n"
      "      3          1           0        0.000000   -0.763239   -0.477047\n"
      " ---------------------------------------------------------------------\n";
  // Step s of version v of the log: atom i at (s + i/4 + 100 v, -s, i/2).
  const auto block = [](int s, int v) {
    std::string b = line(" Summary information for step %6d\n", s) +
                    " Time (fs)     0.617723\n Cartesian coordinates: (bohr)\n";
    for (int i = 1; i <= kAtoms; ++i) b += atom_line(i, s + 0.25 * i + 100 * v, -1.0 * s, 0.5 * i);
    return b;
  };
  constexpr std::size_t kGap = 20000;
  const std::string counted = head + block(1, 0) + filler(kGap) + block(2, 0) + filler(kGap) +
                              block(3, 0) + filler(kGap) + " Normal termination of Gaussian\n";
  // Step 2 moved up behind step 1, so that step 3 begins where step 2 did,
  // and a step 4 after it.
  const std::string moved = head + block(1, 0) + block(2, 1) + filler(kGap - block(2, 1).size()) +
                            block(3, 1) + block(4, 1);
  ASSERT_EQ(moved.find(" Summary information for step      3"),
            counted.find(" Summary information for step      2"));
  // Step 2 printed twice: once behind step 1, once where it was.
  const std::string twice = head + block(1, 0) + block(2, 1) + filler(kGap - block(2, 1).size()) +
                            block(2, 2) + block(3, 2);

  struct Frame {
    int step, version;
  };
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    const std::string& content;  // the same size as the counted file's, before `grow`
    milliseconds moved_by;       // the modification time's move; 0: set back to the counted one
    bool grow;                   // a line appended
    std::vector<Frame> frames;
    int closed;
  } cases[] = {
      {"moved, a new modification time",
       moved,
       milliseconds(2000),
       false,
       {{1, 0}, {2, 1}, {3, 1}},
       39},
      {"moved, the modification time set back",
       moved,
       milliseconds(0),
       false,
       {{1, 0}, {2, 1}, {3, 1}},
       39},
      {"moved, a new size", moved, milliseconds(0), true, {{1, 0}, {2, 1}, {3, 1}}, 39},
      // Only the stamp tells this change: the noted line holds step 2 still.
      {"twice, a new modification time",
       twice,
       milliseconds(2000),
       false,
       {{1, 0}, {2, 1}, {2, 2}},
       39},
      {"twice, the modification time 1 ms later",
       twice,
       milliseconds(1),
       false,
       {{1, 0}, {2, 1}, {2, 2}},
       39},
      {"appended to", counted, milliseconds(2000), true, {{1, 0}, {2, 0}, {3, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string rewritten = c.content + filler(counted.size() - c.content.size());
    ASSERT_EQ(rewritten.size(), counted.size());
    if (c.grow) rewritten += " Normal termination of Gaussian\n";
    const std::string path = testing::temp_path("vx_rewritten_");
    between_passes = [&] {
      namespace fs = std::filesystem;
      const fs::file_time_type was = fs::last_write_time(path);
      {
        // In place, as the reader holds the file open.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f.is_open());
        f.write(rewritten.data(), static_cast<std::streamsize>(rewritten.size()));
      }
      fs::last_write_time(path, was + c.moved_by);
    };
    detail::between_passes = call_between_passes;
    struct Unhook {
      ~Unhook() { detail::between_passes = nullptr; }
    } unhook;
    LogRun run(counted, path);
    ASSERT_EQ(store.natm, kAtoms);
    ASSERT_EQ(store.nstep, 3);
    for (std::size_t j = 0; j < c.frames.size(); ++j) {
      const Frame f = c.frames[j];
      for (int i = 1; i <= kAtoms; ++i) {
        const std::size_t k = j * kAtoms + static_cast<std::size_t>(i - 1);
        EXPECT_EQ(store.ATMX[k], f.step + 0.25 * i + 100 * f.version) << j << " " << i;
        EXPECT_EQ(store.ATMY[k], -1.0 * f.step) << j << " " << i;
      }
    }
    EXPECT_EQ(run.closed, c.closed);
  }
}

}  // namespace
}  // namespace vx
