// The readers as a library: the caller's choice, the ends as exceptions, the
// store handed over and the summary values taken on the side.
#include "library/library.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../e2e/builders.hpp"
#include "../util/temp_channel.hpp"
#include "readers/dialogue.hpp"
#include "readers/logreader.hpp"
#include "readers/step_summaries.hpp"
#include "util/channel.hpp"
#include "util/fatal.hpp"
#include "util/files.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace vx {
namespace {

using e2e::fmt;
using library::Kind;

// A file in the temporary folder for the test's life.
struct TempFile {
  explicit TempFile(const std::string& content, const std::string& suffix = ".log")
      : path(testing::temp_path("vx_lib_") + suffix) {
    testing::put_file(path, content);
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::string path;
};

// Two trajectories of two atoms (H, O) and 1 and 3 steps; coordinate values
// 10 * trajectory + value index.
std::string checkpoint(int maxjob = 2, bool second = true) {
  std::string s = "title line\n" + e2e::fch_scalar("Trajectory MaxStp", 9) +
                  e2e::fch_scalar("Trajectory MaxJob", maxjob) + e2e::fch_atomic_numbers({1, 8});
  for (int t = 1; t <= (second ? 2 : 1); ++t) {
    std::vector<double> v;
    for (int k = 0; k < 6 * (t == 1 ? 1 : 3); ++k) v.push_back(10.0 * t + k);
    s += e2e::fch_geometries(t, v);
  }
  return s;
}

// A summary block; `block` stands between the summary line and the
// coordinates, x = step + 0.25 * atom.
std::string log_step(int step, const std::string& block, int atoms = 2) {
  std::string s = e2e::log_summary_line(step) + block + " Cartesian coordinates: (bohr)\n";
  for (int i = 1; i <= atoms; ++i) s += e2e::log_atom_line(i, step + 0.25 * i, -1.0 * step, 0.5);
  return s + " MW cartesian velocity: (sqrt(amu)*bohr/sec)\n";
}

std::string bomd_block(double t, double ekin, double epot) {
  return fmt(" Time (fs) %12.6f\n", t) +
         fmt(" EKin = %15.7f; EPot = %15.7f; ETot = %15.7f A.U.\n", ekin, epot, ekin + epot);
}

std::string admp_block(double t, double ekin, double epot) {
  return fmt(" Time (fs) %12.6f\n", t) +
         " EKinC      =       0.0002047; EKinP    =       0.0000000\n"
         " EKinPA     =       0.0000000; EKinPD   =       0.0000000\n" +
         fmt(" EKin       = %15.7f; EPot     = %15.7f; ETot     = %15.7f\n", ekin, epot,
             ekin + epot);
}

std::string log_head() { return " Entering Link 1\n" + e2e::log_atom_table({1, 8}); }
// The line a job that ran to its end writes last: a log without it is read
// as one still being written, its last step taken only where it is whole.
const std::string log_end = " Normal termination of Gaussian 16 at Sun Jan  3 09:00:00 2027.\n";

double angstrom(double bohr) { return bohr * kBohrToAngstrom; }

// What a call leaves behind it: the program's store's tables, and on Linux
// the open descriptors and the mapped views of the test's files.
struct Left {
  bool tables;
  int descriptors;
  bool mapped;
  friend bool operator==(const Left&, const Left&) = default;
};
std::ostream& operator<<(std::ostream& o, const Left& l) {
  return o << "tables " << l.tables << ", descriptors " << l.descriptors << ", mapped " << l.mapped;
}
Left left_behind() {
  Left l{store.natm != 0 || store.ATMX || store.ATMIDX || store.ATMNAME, 0, false};
#ifdef __linux__
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++l.descriptors;
  }
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    l.mapped = l.mapped || line.find("vx_lib_") != std::string::npos;
#endif
  return l;
}

// A log of about `mib` MiB: its step repeated.
std::string large_log(std::size_t mib) {
  std::string content = log_head();
  const std::string step = log_step(1, bomd_block(0, 1, 2));
  while (content.size() < (mib << 20)) content += step;
  return content + log_end;
}

std::string outcome(const std::function<std::string()>& call);
std::string described(const library::Trajectory& t);

TEST(Library, ReadsTheTrajectoryNamedAndHandsOverTheStore) {
  const TempFile fch(checkpoint(), ".fchk");
  const TempFile log(log_head() + " Total Number of Trajectories =     2\n" +
                     log_step(1, bomd_block(0, 0.1, -1)) + log_step(2, bomd_block(0.1, 0.2, -1)) +
                     fmt(" Get start point for trajectory %5d\n", 2) + log_step(1, "") + log_end);
  // The same log by a path that holds ".fch": a checkpoint by the path.
  const TempFile log_named_fch(
      log_head() + " Total Number of Trajectories =     2\n" + log_step(1, "") +
          fmt(" Get start point for trajectory %5d\n", 2) + log_step(1, "") + log_end,
      ".fch.log");
  struct Case {
    const TempFile& file;
    int trajectory;
    Kind kind;
    int steps;
    double first_x;  // Bohr
  };
  // clang-format off
  const Case cases[] = {
      {fch, 1, Kind::checkpoint, 1, 10},
      {fch, 2, Kind::checkpoint, 3, 20},
      {fch, 2, Kind::by_path,    3, 20},
      {log, 1, Kind::by_path,    2, 1.25},
      {log, 2, Kind::log,        1, 1.25},
      {log_named_fch, 2, Kind::log, 1, 1.25},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.path + " " + std::to_string(c.trajectory));
    EXPECT_EQ(library::count_trajectories(c.file.path, c.kind), 2);
    library::Trajectory t = library::read(c.file.path, c.trajectory, c.kind);
    EXPECT_EQ(t.trajectory, c.trajectory);
    EXPECT_EQ(t.kind, library::reader_for(c.file.path, c.kind));
    EXPECT_EQ(t.store.natm, 2);
    ASSERT_EQ(t.store.nstep, c.steps);
    EXPECT_EQ(t.store.ATMNAME[1], (Symbol{'O', ' '}));
    EXPECT_EQ(t.store.ATMX[0], angstrom(c.first_x));
    // One block: y and z behind x, entries() apart.
    EXPECT_EQ(t.store.ATMY.get(), t.store.ATMX.get() + t.store.entries());
    EXPECT_EQ(t.store.ATMZ.get(), t.store.ATMY.get() + t.store.entries());
    // The program's own store plays no part.
    EXPECT_EQ(store.natm, 0);
    EXPECT_FALSE(store.ATMX);
  }
}

// What ends a read, and that the next read is as a fresh one.
TEST(Library, EveryEndIsItsExceptionAndTheNextReadIsFresh) {
  const TempFile two(checkpoint(), ".fch");
  const TempFile one(checkpoint(1), ".fch");
  const TempFile gone(checkpoint(2, false), ".fch");
  const TempFile damaged("title\n" + e2e::fch_scalar("Trajectory MaxJob", 1), ".fch");
  // A log that names three trajectories: the second starts and has no
  // steps, the third is never reached.
  const TempFile short_log(log_head() + " Total Number of Trajectories =     3\n" +
                           log_step(1, "") + fmt(" Get start point for trajectory %5d\n", 2));
  // Cut inside the geometries, once the file is mapped and the tables made.
  const std::string whole = checkpoint(1, false);
  const TempFile cut(whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1), ".fch");
  const std::string folder = std::filesystem::temp_directory_path().string();
  const std::string nul("\0", 1);
  using Why = library::InputUnavailable::Why;
  const std::function<void()> ends[] = {
      [&] { library::read(two.path + ".none"); }, [&] { library::read(folder); },
      [&] { library::read(two.path); },           [&] { library::read(two.path, 3); },
      [&] { library::read(one.path, 2); },        [&] { library::read(two.path, 0); },
      [&] { library::read(gone.path, 2); },       [&] { library::read(damaged.path); },
      [&] { library::read(short_log.path, 2); },  [&] { library::read(short_log.path, 3); },
      [&] { library::read(two.path + nul); },     [&] { library::read(folder + nul + "x"); },
      [&] { library::read(cut.path); },
  };
  std::vector<std::string> seen;
  const int descriptors = left_behind().descriptors;
  for (const auto& end : ends) {
    try {
      end();
      seen.push_back("none");
    } catch (const library::InputUnavailable& e) {
      seen.push_back(e.why == Why::missing  ? "missing"
                     : e.why == Why::folder ? "folder"
                                            : "refused");
      EXPECT_EQ(e.status, e.why == Why::refused ? 9 : 29);
    } catch (const library::BadTrajectoryChoice& e) {
      seen.push_back("choice " + std::to_string(e.count) + " " + e.message);
      EXPECT_EQ(e.status, 0);
    } catch (const library::TrajectoryMissing& e) {
      seen.push_back("stop " + std::to_string(e.trajectory) + " " + e.label);
      EXPECT_EQ(e.status, 0);
      EXPECT_EQ(e.message, e.path + ": trajectory " + std::to_string(e.trajectory) +
                               " is not in the file: it holds no \"" + e.label + "\"");
    } catch (const library::Error& e) {
      EXPECT_EQ(e.end, library::Error::End::failed);
      seen.push_back(std::to_string(e.status) + " " + e.message);
    }
    // The input closed and unmapped, the tables freed, at once.
    EXPECT_EQ(left_behind(), (Left{false, descriptors, false})) << seen.back();
    const library::Trajectory t = library::read(two.path, 2);
    EXPECT_EQ(t.store.nstep, 3);
    EXPECT_EQ(t.store.ATMZ[5], angstrom(37));
  }
  const std::vector<std::string> want = {
      "missing",
      "folder",
      "choice 2 " + two.path + ": the file holds 2 trajectories: name one of 1 to 2",
      "choice 2 " + two.path + ": no trajectory 3: the file holds 2 trajectories, numbered 1 to 2",
      "choice 1 " + one.path + ": no trajectory 2: the file holds 1 trajectory, number 1",
      "choice 2 " + two.path + ": no trajectory 0: the file holds 2 trajectories, numbered 1 to 2",
      "stop 2 Traj num       2 Geometries",
      "24 veltranix: severe (24): end-of-file during read, unit 10, file " + damaged.path,
      "none",
      "stop 3 Get start point for trajectory     3",
      "missing",
      "missing",
      "24 veltranix: severe (24): end-of-file during read, unit 10, file " + cut.path,
  };
  EXPECT_EQ(seen, want);
}

// A count ends the read once the count is known: what follows it, damaged
// or missing, plays no part, where a read of the same file fails.
TEST(Library, ACountReadsOnlyAsFarAsTheCount) {
  const TempFile fch_head("title\n" + e2e::fch_scalar("Trajectory MaxStp", 9) +
                              e2e::fch_scalar("Trajectory MaxJob", 3) + "Atomic numbers  garbage\n",
                          ".fch");
  const TempFile log_head_only(" Total Number of Trajectories =     4\n");
  const TempFile no_count_line(" Entering Link 1\n");
  const TempFile no_step_limit("title\n" + e2e::fch_scalar("Trajectory MaxJob", 3), ".fch");
  struct Case {
    const TempFile& file;
    int count;   // 0: the count itself fails
    int status;  // what a read of trajectory 1 ends with
  };
  const Case cases[] = {
      {fch_head, 3, 24}, {log_head_only, 4, 24}, {no_count_line, 1, 24}, {no_step_limit, 0, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.path);
    if (c.count > 0) {
      EXPECT_EQ(library::count_trajectories(c.file.path), c.count);
    } else {
      EXPECT_THROW((void)library::count_trajectories(c.file.path), library::Error);
    }
    try {
      (void)library::read(c.file.path, 1);
      ADD_FAILURE() << "read";
    } catch (const library::Error& e) {
      EXPECT_EQ(e.status, c.status) << e.message;
    }
  }
}

// Lines of a summary block that say nothing.
std::string filler(int lines) {
  std::string s;
  for (int k = 0; k < lines; ++k) s += " Nothing to take here\n";
  return s;
}

TEST(Library, SummaryValuesAreTakenOnTheSideOfTheFrames) {
  // clang-format off
  const std::string blocks[] = {
      bomd_block(0, 0.0844319, -382.2053137),
      admp_block(0.1, 0.0104881, -154.0953180),
      " Time (fs)   not-a-time\n EKin = 1.5D+00; EPot = garbage; ETot\n",
      "",
      " EKin = 0.5; EPot = -2.0; ETot = -1.5 A.U.\n",
      // The 63rd line after the summary line is the last whose values count.
      filler(62) + " EKin = 0.25; EPot = 1.0; ETot = 1.25\n",
      filler(63) + " EKin = 0.25; EPot = 1.0; ETot = 1.25\n",
  };
  // clang-format on
  const double nan = kNotGiven;
  struct Want {
    double time, ekin, epot, etot;
  };
  const Want want[] = {{0, 0.0844319, -382.2053137, 0.0844319 - 382.2053137},
                       {0.1, 0.0104881, -154.0953180, 0.0104881 - 154.0953180},
                       {nan, 1.5, nan, nan},
                       {nan, nan, nan, nan},
                       {nan, 0.5, -2.0, -1.5},
                       {nan, 0.25, 1.0, 1.25},
                       {nan, nan, nan, nan}};
  std::string content = log_head();
  const int steps[] = {1, 2, 2, 7, 8, 9, 10};  // a step printed twice shows twice
  for (int j = 0; j < 7; ++j) content += log_step(steps[j], blocks[j]);
  const TempFile log(content + log_end);
  const library::Trajectory t = library::read(log.path);
  EXPECT_EQ(t.trajectory, 1);  // none named: the only one
  ASSERT_EQ(t.store.nstep, 7);
  ASSERT_EQ(t.info.steps.size(), 7u);
  for (std::size_t j = 0; j < 7; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(t.info.steps[j], steps[j]);
    const auto same = [](double a, double b) {
      return (std::isnan(a) && std::isnan(b)) || std::abs(a - b) < 1e-9;
    };
    EXPECT_TRUE(same(t.info.time_fs[j], want[j].time)) << t.info.time_fs[j];
    EXPECT_TRUE(same(t.info.energies[3 * j], want[j].ekin)) << t.info.energies[3 * j];
    EXPECT_TRUE(same(t.info.energies[3 * j + 1], want[j].epot)) << t.info.energies[3 * j + 1];
    EXPECT_TRUE(same(t.info.energies[3 * j + 2], want[j].etot)) << t.info.energies[3 * j + 2];
    // The frames are the program's, whatever the blocks hold.
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(t.store.ATMX[2 * j + i], angstrom(steps[j] + 0.25 * double(i + 1)));
      EXPECT_EQ(t.store.ATMY[2 * j + i], angstrom(-1.0 * steps[j]));
    }
  }
  // A checkpoint has none; a log without steps has none.
  EXPECT_TRUE(library::read(TempFile(checkpoint(1), ".fch").path).info.steps.empty());
  const library::Trajectory none = library::read(TempFile(log_head()).path);
  EXPECT_EQ(none.store.nstep, 0);
  EXPECT_EQ(none.store.natm, 2);
  EXPECT_TRUE(none.info.steps.empty());
}

// The program's way of reading a log: the reader without a sink, the
// console dialogue (answers none); coordinates in Angstrom. A fatal error
// goes on.
TrajectoryStore program_read(const std::string& path) {
  InputChannel answers(kUnitConsoleIn);
  OutputChannel console(kUnitConsoleOut);
  std::string said;
  answers.attach_bytes("", "console");
  console.attach_memory(&said, "console");
  ConsoleDialogue dialogue(answers, console);
  InputChannel in(kUnitData);
  TrajectoryStore s;
  try {
    open_input(in, path);
    read_log(in, s, dialogue);
    in.close();
  } catch (const FatalError&) {
    in.close_quietly();
    throw;
  }
  s.derive_symbols();
  s.convert_to_angstrom();
  return s;
}

// The library passes each summary block line by line, taking its values,
// where the program searches past it: on blocks damaged or laid out oddly,
// both must end alike, with the same frames.
TEST(Library, SummaryBlocksEndAsTheProgramsSearchEnds) {
  const std::string far(80, ' ');
  const std::string step2 = log_step(2, bomd_block(1, 2, 3));
  // clang-format off
  const std::string blocks[] = {
      // The coordinates' label missing: the next summary comes first.
      e2e::log_summary_line(1) + bomd_block(0, 1, 2) + step2,
      // ... or the end of the file.
      e2e::log_summary_line(1) + bomd_block(0, 1, 2),
      // The label past column 80 is no label; the next block's is taken.
      e2e::log_summary_line(1) + far + " Cartesian coordinates: (bohr)\n" + step2,
      // A summary's label past column 80 ends nothing.
      e2e::log_summary_line(1) + far + "Summary information for step 9\n" +
          " Cartesian coordinates: (bohr)\n" + e2e::log_atom_line(1, 1, 2, 3) +
          e2e::log_atom_line(2, 4, 5, 6) + step2,
      // Both labels on one line: the summary wins.
      e2e::log_summary_line(1) + " Cartesian coordinates: Summary information for step 1\n" +
          step2,
      // A carriage return before each line feed.
      " Summary information for step      1\r\n Time (fs) 0.5\r\n Cartesian coordinates:\r\n" +
          e2e::log_atom_line(1, 1, 2, 3) + e2e::log_atom_line(2, 4, 5, 6) +
          " Summary information for step      2\r\n Cartesian coordinates:",
      // A velocity line that holds the next summary's label, and one that is
      // the next summary: neither is taken as a velocity.
      log_step(1, bomd_block(0, 1, 2)) +
          " I=    1 X= 1 Y= 2 Z= 3      2 Summary information for step\n" +
          " Cartesian coordinates:\n" + e2e::log_atom_line(1, 1, 2, 3) +
          e2e::log_atom_line(2, 4, 5, 6),
      log_step(1, bomd_block(0, 1, 2)) + e2e::log_atom_line(1, 1, 2, 3) + step2,
  };
  // clang-format on
  for (const std::string& block : blocks) {
    const TempFile log(log_head() + block + log_end);
    SCOPED_TRACE(block);
    std::string program;
    try {
      library::Trajectory t;
      t.store = program_read(log.path);
      program = described(t);
    } catch (const FatalError& e) {
      program = "error " + std::to_string(e.number) + " " + diagnostic_line(e);
    }
    const std::string lib = outcome([&] { return described(library::read(log.path)); });
    // The library's summary values come on top of the same frames.
    EXPECT_EQ(lib.substr(0, program.size()), program);
    EXPECT_TRUE(lib.size() == program.size() || lib[program.size()] == ' ') << lib;
  }
}

// --- What a log gives of each step beside its coordinates ------------------

// An ab initio point of two atoms: its SCF energy, its forces (f, -f, 2f per
// atom and axis) and, for BOMD, its marker.
std::string point(double scf, double f, const std::string& marker) {
  std::string s = fmt(" SCF Done:  E(RB3LYP) =  %.9f     A.U. after   14 cycles\n", scf) + " " +
                  std::string(67, '-') +
                  "\n Center     Atomic                   Forces (Hartrees/Bohr)\n"
                  " Number     Number              X              Y              Z\n " +
                  std::string(67, '-') + "\n";
  for (int i = 1; i <= 2; ++i)
    s += fmt(" %6d%9d       %15.9f%15.9f%15.9f\n", i, i == 1 ? 1 : 8, i * f, -i * f, 2 * i * f);
  s += " " + std::string(67, '-') + "\n TRJ-TRJ-TRJ\n";
  return marker.empty() ? s : s + " Trajectory Number     1    Step Number" + marker + "\n";
}

// A step summary with its coordinates (x = step + 0.25 * atom) and `lines`
// of its two velocity lines (v per atom and axis).
std::string summary(int step, double v, int lines = 2) {
  std::string s = log_step(step, bomd_block(step, 0.5, -1));
  for (int i = 1; i <= lines; ++i) s += e2e::log_atom_line(i, v * i, v, -v);
  return s + " TRJ-TRJ-TRJ\n";
}

TEST(Library, EachStepHasTheEnergyAndForcesOfItsPointAndItsVelocities) {
  const std::string bomd =
      log_head() + point(-1, 0.01, "     1") + " Start point information\n" +
      point(-2.5, 0.02, "     2") + summary(2, 1e13) + point(-3, 0.03, "     3 -      1") +
      point(-3.5, 0.035, "     3 -      2") + summary(3, 2e13, 1) + point(-4, 0.04, "     4") +
      " Reintegrating step number     3\n" + summary(3, 3e13) + summary(4, 4e13) +
      // A forces block cut short by the summary: its energy alone.
      point(-5, 0.05, "     5").substr(0, 420) +
      "\n Trajectory Number     1    Step Number     5\n" + summary(5, 5e13) +
      // A point without its marker, then one without forces: step 6 has an
      // energy and no forces, the first point's none of its own.
      point(-5.5, 0.055, "") + " SCF Done:  E(RB3LYP) =  -6.000000000     A.U. after   9 cycles\n" +
      " Trajectory Number     1    Step Number     6\n" + summary(6, 6e13) +
      point(-7, 0.07, "     7");
  const std::string admp =
      log_head() + point(-10, 0.1, "") + " ADMP step      0\n GnVelC Random: Velocity\n" +
      e2e::log_atom_line(1, 9, 9, 9) + e2e::log_atom_line(2, 9, 9, 9) +
      " Current gradient on entry to l121\n" + e2e::log_atom_line(1, 0.5, -0.25, 1) +
      e2e::log_atom_line(2, 1, 2, 3) + summary(0, 1e13) + " ADMP step      1\n" +
      " Current gradient on entry to l121\n" + e2e::log_atom_line(1, 1, 1, 1) +
      e2e::log_atom_line(2, 1, 1, 1) + summary(1, 1e13) + point(-12, 0.1, "") +
      " ADMP step      7\n Current gradient on entry to l121\n" + e2e::log_atom_line(1, 1, 1, 1) +
      e2e::log_atom_line(2, 1, 1, 1) + summary(2, 1e13);
  const double nan = std::nan("");
  struct Case {
    const std::string* content;
    std::vector<std::int64_t> steps;
    std::vector<double> scf;
    std::vector<double> f_atom2_x;  // the x force on atom 2, NaN where none
    std::vector<bool> velocities;
  };
  const Case cases[] = {
      {&bomd,
       {2, 3, 3, 4, 5, 6},
       {-2.5, -3.5, -3.5, -4, -5, -6},
       {0.04, 0.07, 0.07, 0.08, nan, nan},
       {true, false, true, true, true, true}},
      {&admp, {0, 1, 2}, {-10, nan, nan}, {-1, -1, nan}, {true, true, true}},
  };
  for (const Case& c : cases) {
    const TempFile log(*c.content);
    SCOPED_TRACE(*c.content);
    const library::Trajectory t = library::read(log.path);
    const std::size_t n = c.steps.size();
    ASSERT_EQ(t.store.frames(), n);
    EXPECT_EQ(t.info.steps, c.steps);
    ASSERT_EQ(t.info.scf_energy.size(), n);
    ASSERT_EQ(t.info.forces.size(), 6 * n);
    ASSERT_EQ(t.info.velocities.size(), 6 * n);
    const double root_oxygen = std::sqrt(15.9949146);
    for (std::size_t j = 0; j < n; ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(t.store.ATMX[2 * j + 1], angstrom(static_cast<double>(c.steps[j]) + 0.5));
      if (std::isnan(c.scf[j]))
        EXPECT_TRUE(std::isnan(t.info.scf_energy[j]));
      else
        EXPECT_EQ(t.info.scf_energy[j], c.scf[j]);
      if (std::isnan(c.f_atom2_x[j])) {
        EXPECT_TRUE(std::isnan(t.info.forces[6 * j + 3]));
      } else {
        EXPECT_DOUBLE_EQ(t.info.forces[6 * j + 3], c.f_atom2_x[j]);
      }
      const double v = t.info.velocities[6 * j + 3];
      if (c.velocities[j]) {
        // Atom 2's mass-weighted velocity is twice atom 1's.
        EXPECT_NEAR(v * root_oxygen / (2 * t.info.velocities[6 * j] * std::sqrt(1.00782504)), 1.0,
                    1e-12);
      } else {
        EXPECT_TRUE(std::isnan(v));
      }
    }
  }
  // sqrt(amu)*Bohr/s over the square root of the mass, in Angstrom/fs.
  const TempFile log(bomd);
  EXPECT_DOUBLE_EQ(library::read(log.path).info.velocities[0],
                   1e13 / std::sqrt(1.00782504) * 0.529177210903e-15);
  // The same frames as the program's read.
  for (const std::string* content : {&bomd, &admp}) {
    const TempFile log(*content);
    const TrajectoryStore s = program_read(log.path);
    const library::Trajectory t = library::read(log.path);
    ASSERT_EQ(s.entries(), t.store.entries());
    EXPECT_EQ(0, std::memcmp(s.ATMX.get(), t.store.ATMX.get(), 3 * s.entries() * sizeof(double)));
  }
}

// A log that its job is still writing: wherever the file ends inside its
// last step, the steps before it; damage anywhere else is the error it is
// for the program.
TEST(Library, ALogStillBeingWrittenGivesItsCompleteSteps) {
  // A whole step: its summary block with the velocities, and the line after.
  const auto step = [](int n) {
    return log_step(n, bomd_block(n, 0.5, -1.0 * n)) + e2e::log_atom_line(1, 1e13, 2e13, 3e13) +
           e2e::log_atom_line(2, 4e13, 5e13, 6e13) + " Next step-size   0.25 sqrt(amu)*bohr\n";
  };
  const std::string two = log_head() + step(1) + step(2);
  const std::string third = step(3);
  const auto cut_at = [&](std::string_view text) {
    return two + third.substr(0, third.find(text));
  };
  const std::string three =
      outcome([&] { return described(library::read(TempFile(two + third + log_end).path)); });
  const std::string whole =
      outcome([&] { return described(library::read(TempFile(two + log_end).path)); });
  struct Case {
    std::string content;
    std::string outcome;  // "two" or "three" whole steps, or the error's status
    bool complete, cut;
  };
  // clang-format off
  const Case cases[] = {
      // The third step's summary line still being written, or whole.
      {cut_at("      3\n"),                  "two", false, false},
      {cut_at("3\n"),                        "two", false, false},
      {cut_at(" Time"),                      "two", false, true},
      // Its block, its coordinates (a line cut or whole), its velocities.
      {cut_at(" Cartesian"),                 "two", false, true},
      {cut_at(" I=    2 X="),                "two", false, true},
      {cut_at("00D+00 Y=  -3"),              "two", false, true},
      {cut_at(" MW cartesian"),              "two", false, true},
      {cut_at(" I=    1 X=   1.000000"),     "two", false, true},
      // Its velocities whole: the step is.
      {cut_at(" Next step-size"),            "three", false, false},
      // Nothing after the second step: its steps, not complete.
      {two,                                  "two", false, false},
      {two + log_end,                        "two", true,  false},
      {two + " Error termination via Lnk1e in l1.exe\n", "two", true, false},
      // Damage in a step before the last, or a last step ended by the job.
      {log_head() + e2e::log_summary_line(1) + step(2) + third.substr(0, 200), "24", false, false},
      {two + e2e::log_summary_line(3) + bomd_block(3, 0.5, -3) + log_end, "24", false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size() > two.size() ? c.content.substr(two.size()) : c.content);
    const TempFile log(c.content);
    std::string got;
    try {
      const library::Trajectory t = library::read(log.path);
      got = described(t) == whole ? "two" : described(t) == three ? "three" : described(t);
      EXPECT_EQ(t.complete, c.complete);
      EXPECT_EQ(t.cut, c.cut);
      EXPECT_EQ(t.info.velocities.size(), t.store.frames() * 6);
    } catch (const library::Error& e) {
      got = std::to_string(e.status);
    }
    EXPECT_EQ(got, c.outcome);
  }
  // A trajectory followed by the next is whole, whatever comes after.
  const TempFile both(log_head() + " Total Number of Trajectories =     2\n" + step(1) + step(2) +
                      fmt(" Get start point for trajectory %5d\n", 2) + step(1) +
                      third.substr(0, 100));
  const library::Trajectory first = library::read(both.path, 1);
  EXPECT_TRUE(first.complete);
  EXPECT_EQ(first.store.nstep, 2);
  EXPECT_FALSE(library::read(both.path, 2).complete);
}

// A followed log: each poll gives the steps completed since the one before,
// and reads what was appended since, wherever the job's writes end.
TEST(Library, AFollowedLogGivesEachStepOnceAsItGrows) {
  std::string content = log_head();
  for (int n = 1; n <= 40; ++n)
    content += log_step(n, bomd_block(n, 0.5, -1.0 * n)) + e2e::log_atom_line(1, 1e13, 2e13, 3e13) +
               e2e::log_atom_line(2, 4e13, 5e13, 6e13) + " Next step-size   0.25 sqrt(amu)*bohr\n";
  content += log_end;
  const TempFile log("");
  const library::Trajectory all = library::read(TempFile(content).path);
  library::Follower follow(log.path);
  std::vector<std::int64_t> steps;
  std::vector<double> x, v;
  std::size_t written = 0;
  std::uint64_t seed = 7;
  while (!follow.finished()) {
    ASSERT_LE(written, content.size());
    // The job's next write: anything from a few bytes to a few steps.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    written = std::min(content.size(), written + 1 + (seed >> 33) % 1500);
    std::ofstream(log.path, std::ios::binary).write(content.data(), std::streamsize(written));
    const library::Trajectory piece = follow.poll();
    steps.insert(steps.end(), piece.info.steps.begin(), piece.info.steps.end());
    x.insert(x.end(), piece.store.ATMX.get(), piece.store.ATMX.get() + piece.store.entries());
    v.insert(v.end(), piece.info.velocities.begin(), piece.info.velocities.end());
    if (piece.store.nstep > 0) {
      EXPECT_EQ(piece.store.natm, 2);
    }
  }
  EXPECT_EQ(written, content.size());
  EXPECT_EQ(steps, all.info.steps);
  EXPECT_EQ(x,
            std::vector<double>(all.store.ATMX.get(), all.store.ATMX.get() + all.store.entries()));
  EXPECT_EQ(v, all.info.velocities);
  // Each poll read the bytes after the last step it gave, not the file.
  EXPECT_LT(follow.bytes_read(), 4 * content.size());
  // A log replaced by a shorter one (its job started again) is an error.
  std::ofstream(log.path, std::ios::binary).write(content.data(), 2000);
  try {
    (void)follow.poll();
    ADD_FAILURE() << "no error";
  } catch (const library::Error& e) {
    EXPECT_EQ(e.status, 39);
  }
}

// A job that appends to its log between a read's two passes: the steps
// counted are read with their points, the file having only grown.
std::function<void()> job_appends;
void call_job_appends() { job_appends(); }

TEST(Library, ALogThatGrowsBetweenTheReadsPassesKeepsItsPoints) {
  const std::string steps = log_head() + point(-2.5, 0.02, "     2") + summary(2, 1e13) +
                            point(-3, 0.03, "     3") + summary(3, 2e13);
  const TempFile log(steps);
  job_appends = [&] {
    std::ofstream(log.path, std::ios::binary | std::ios::app) << point(-4, 0.04, "     4");
  };
  detail::between_passes = call_job_appends;
  const library::Trajectory t = library::read(log.path);
  detail::between_passes = nullptr;
  EXPECT_EQ(t.info.steps, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(t.info.scf_energy, (std::vector<double>{-2.5, -3}));
  EXPECT_FALSE(t.complete);
  // A followed log that ends with its last step's velocities: a poll that
  // finds nothing new gives no steps, and no error.
  const std::string two = log_head() + summary(2, 1e13) + summary(3, 2e13);
  const TempFile ends(two.substr(0, two.size() - std::string(" TRJ-TRJ-TRJ\n").size()));
  library::Follower follow(ends.path);
  EXPECT_EQ(follow.poll().store.nstep, 2);
  EXPECT_EQ(follow.poll().store.nstep, 0);
}

TEST(Library, WritesTheProgramsFileAndNeverTheInput) {
  const TempFile fch(checkpoint(), ".fch");
  library::Trajectory t = library::read(fch.path, 1);
  const TempFile out("", ".xyz");
  library::write_xyz(t, out.path);
  std::ifstream in(out.path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes,
            "           2\n Created by Veltranix, frame       1\n"
            "H     5.291772    5.820950    6.350127\n"
            "O     6.879304    7.408481    7.937659\n");
  try {
    library::write_xyz(t, fch.path);
    ADD_FAILURE() << "the input was replaced";
  } catch (const library::Error& e) {
    EXPECT_EQ(e.status, kBadFileName);
    EXPECT_EQ(e.path, fch.path);
  }
#ifdef __linux__
  // A write that fails leaves no descriptor open.
  const int descriptors = left_behind().descriptors;
  try {
    library::write_xyz(t, "/dev/full");
    ADD_FAILURE() << "a write to a full device succeeded";
  } catch (const library::Error& e) {
    EXPECT_EQ(e.status, kWriteFailure);
    EXPECT_EQ(e.message, "veltranix: severe (38): error during write, unit 10, file /dev/full");
  }
  EXPECT_EQ(left_behind().descriptors, descriptors);
#endif
  // The store is the trajectory's again after every way out.
  EXPECT_EQ(t.store.nstep, 1);
  EXPECT_EQ(t.store.ATMX[0], angstrom(10));
  EXPECT_EQ(store.natm, 0);
}

// The caller's check ends a read or a write where it throws, through the
// call's cleanup: nothing is left open, mapped or allocated, the store is
// the trajectory's again, and the next call is as any other.
int checks_before_the_stop = 0;
void stop_after_a_few_checks() {
  if (--checks_before_the_stop == 0) throw library::Interrupted{};
}

TEST(Library, TheCallersCheckEndsTheCallThroughItsCleanup) {
  const TempFile log(large_log(24));
  const library::Trajectory whole = library::read(log.path);
  const TempFile out("", ".xyz");
  const TempFile again("", ".xyz");
  library::Trajectory t = library::read(log.path);
  library::write_xyz(t, again.path);
  const std::uintmax_t written = std::filesystem::file_size(again.path);
  ASSERT_GT(written, std::uintmax_t(4) << 20);  // several buffers
  const Left before = left_behind();
  struct Checked {
    Checked() { library::set_interrupt_check(stop_after_a_few_checks); }
    ~Checked() { library::set_interrupt_check(nullptr); }
  } checked;
  checks_before_the_stop = 2;  // the input's second window
  EXPECT_THROW((void)library::read(log.path), library::Interrupted);
  EXPECT_EQ(left_behind(), before);
  checks_before_the_stop = 3;  // the output's third buffer
  EXPECT_THROW(library::write_xyz(t, out.path), library::Interrupted);
  EXPECT_EQ(left_behind(), before);
  // What was buffered when the check threw is dropped: two buffers written.
  EXPECT_GT(std::filesystem::file_size(out.path), OutputChannel::kDefaultCapacity);
  EXPECT_LE(std::filesystem::file_size(out.path), 2 * OutputChannel::kDefaultCapacity);
  EXPECT_EQ(t.store.nstep, whole.store.nstep);
  checks_before_the_stop = 0;  // checks that never throw
  EXPECT_EQ(library::read(log.path).store.nstep, whole.store.nstep);
  library::write_xyz(t, out.path);
  EXPECT_EQ(std::filesystem::file_size(out.path), written);
}

// What a call gives, as text to compare: a read's counts, coordinates (their
// bits) and summary values, a count, a written file's bytes, or the error.
std::string outcome(const std::function<std::string()>& call) {
  try {
    return call();
  } catch (const library::Error& e) {
    return "error " + std::to_string(e.status) + " " + e.message;
  }
}

std::string described(const library::Trajectory& t) {
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < 3 * t.store.entries(); ++k) {
    std::uint64_t bits;
    std::memcpy(&bits, t.store.ATMX.get() + k, sizeof bits);
    sum = sum * 1000003 + bits;
  }
  std::string s = fmt("%d %d %llu", t.store.natm, t.store.nstep, (unsigned long long)sum);
  for (std::int64_t step : t.info.steps) s += fmt(" %lld", (long long)step);
  for (double e : t.info.energies) s += fmt(" %.9g", e);
  return s;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Calls of every kind from eight threads at once, each call's outcome the
// same as when it runs alone: reads of different files and of the same
// file, counts, failing reads beside good ones, writes of one trajectory
// while others read its file.
TEST(LibraryThreads, EveryCallAsWhenItRunsAlone) {
  std::vector<std::unique_ptr<TempFile>> logs, checkpoints;
  for (int f = 0; f < 8; ++f) {
    std::string content = log_head();
    // Logs of 1 to 3 MiB, so that the larger are read in several windows.
    for (int j = 1; content.size() < (std::size_t(1 + f % 3) << 20); ++j)
      content += log_step(j, bomd_block(j, 0.01 * f, -1.0 * j));
    content += log_end;
    logs.push_back(std::make_unique<TempFile>(content));
    checkpoints.push_back(std::make_unique<TempFile>(checkpoint(2 + f % 2), ".fchk"));
  }
  const TempFile damaged("title\n" + e2e::fch_scalar("Trajectory MaxJob", 1), ".fch");
  const library::Trajectory shared = library::read(logs[1]->path);
  std::vector<std::unique_ptr<TempFile>> outputs;
  std::vector<std::function<std::string()>> calls;
  for (int f = 0; f < 8; ++f) {
    calls.push_back([&, f] { return described(library::read(logs[f]->path)); });
    calls.push_back([&, f] { return described(library::read(checkpoints[f]->path, 2)); });
  }
  for (int k = 0; k < 4; ++k) {
    calls.push_back([&] { return described(library::read(logs[0]->path)); });
    calls.push_back([&] { return std::to_string(library::count_trajectories(logs[2]->path)); });
    calls.push_back([&] { return described(library::read(damaged.path)); });
    calls.push_back([&] { return described(library::read(checkpoints[1]->path)); });
    outputs.push_back(std::make_unique<TempFile>("", ".xyz"));
    calls.push_back([&, k] {
      library::write_xyz(shared, outputs[k]->path);
      return file_bytes(outputs[k]->path);
    });
  }
  std::vector<std::string> alone;
  for (const auto& call : calls) alone.push_back(outcome(call));
  // Among them the errors, unlike the rest.
  EXPECT_EQ(alone[18], "error 24 veltranix: severe (24): end-of-file during read, unit 10, file " +
                           damaged.path);
  EXPECT_EQ(alone[19].rfind("error 0 ", 0), 0u) << alone[19];
  const Left before = left_behind();
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> together(calls.size());
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < 8; ++w)
      threads.emplace_back([&, w] {
        for (std::size_t c = w; c < calls.size(); c += 8) together[c] = outcome(calls[c]);
      });
    for (std::thread& t : threads) t.join();
    for (std::size_t c = 0; c < calls.size(); ++c)
      EXPECT_EQ(together[c], alone[c]) << "call " << c << ", round " << round;
  }
  EXPECT_EQ(left_behind(), before);
}

#ifdef __linux__
// A read that waits for its input holds up no other call: a read of a pipe
// that nobody writes yet, while another thread reads, counts and writes.
TEST(LibraryThreads, AReadThatWaitsHoldsUpNoOther) {
  const std::string fifo = testing::temp_path("vx_lib_fifo_") + ".log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const TempFile log(log_head() + log_step(1, bomd_block(0, 1, 2)) + log_step(2, "") + log_end);
  const std::string content = log_head() + log_step(5, "") + log_end;
  // The other end, open and silent: the read waits for its first bytes.
  const int other_end = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(other_end, 0);
  std::string waited;
  std::thread reader(
      [&] { waited = outcome([&] { return described(library::read(fifo, 1, Kind::log)); }); });
  // The read has the pipe open (two of this process's descriptors name it)
  // before the rest goes on: a read that opened it only after the other end
  // was written and closed would find it empty.
  const auto opened = [&] {
    int n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
      if (std::filesystem::read_symlink(fd.path(), ec) == fifo) ++n;
    return n;
  };
  for (int i = 0; i < 6000 && opened() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(opened(), 2) << "the read never opened the pipe";
  // The other calls, in a thread that is given a minute: held up, they would
  // wait for ever, for the pipe gets its writer only after them.
  const TempFile out("", ".xyz");
  std::promise<std::string> others;
  std::future<std::string> done = others.get_future();
  std::thread caller([&] {
    others.set_value(outcome([&] {
      std::string s = described(library::read(log.path));
      s += " " + std::to_string(library::count_trajectories(log.path));
      library::write_xyz(library::read(log.path), out.path);
      return s + " " + std::to_string(file_bytes(out.path).size());
    }));
  });
  const bool in_time = done.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  EXPECT_EQ(::write(other_end, content.data(), content.size()), ssize_t(content.size()));
  ::close(other_end);
  caller.join();
  EXPECT_TRUE(in_time) << "held up by the read that waits";
  EXPECT_EQ(done.get(),
            described(library::read(log.path)) + " 1 " + std::to_string(2 * (13 + 37 + 2 * 39)));
  reader.join();
  EXPECT_EQ(waited.substr(0, 4), "2 1 ") << waited;
  std::filesystem::remove(fifo);
}
#endif

#ifndef _WIN32
// A fault handler installed after the first read (an interpreter's) meets
// no fault of a file cut short while it is read: the read ends with its
// error, and any other fault still reaches that handler.
std::function<void()> cut;
void call_cut() { cut(); }
volatile sig_atomic_t foreign_faults = 0;
// Counts the signals raised on purpose; a real fault here ends the process.
void foreign_handler(int, siginfo_t* info, void*) {
  if (info->si_code != SI_TKILL && info->si_code != SI_USER) std::_Exit(7);
  foreign_faults = foreign_faults + 1;
}

// In a process of its own, whose fault handlers it may change.
void read_cut_short_under_a_foreign_handler(const std::string& path) {
  (void)library::read(TempFile(log_head()).path);  // the guard is in place
  struct sigaction foreign {};
  foreign.sa_sigaction = foreign_handler;
  foreign.sa_flags = SA_SIGINFO;
  sigemptyset(&foreign.sa_mask);
  if (sigaction(SIGBUS, &foreign, nullptr) != 0) std::_Exit(2);
  cut = [&] {
    if (::truncate(path.c_str(), 4096) != 0) std::_Exit(3);
  };
  detail::between_passes = call_cut;
  int error = 0;
  try {
    (void)library::read(path);
  } catch (const library::Error& e) {
    error = e.status;
  }
  if (error != 39 && error != 24) std::_Exit(4);
  if (foreign_faults != 0) std::_Exit(5);
  ::raise(SIGBUS);  // no view's fault: the handler that was there before
  std::_Exit(foreign_faults == 1 ? 0 : 6);
}

TEST(Library, FileCutShortUnderAnotherFaultHandlerIsAnError) {
  std::string content = log_head();
  while (content.size() < (std::size_t(48) << 20)) content += log_step(1, bomd_block(0, 1, 2));
  const TempFile log(content);
  EXPECT_EXIT(read_cut_short_under_a_foreign_handler(log.path), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace vx
