// Bad input and faults, end to end: counts that claim far more than the file
// holds, the end of standard input inside the readers' dialogue, input files
// that are no regular files, binary garbage, huge lines and NUL bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "builders.hpp"
#include "fixtures.hpp"
#include "harness.hpp"

namespace vx::e2e {
namespace {

const std::string kEndOfFile = "end-of-file during read";

// --- Formatted checkpoint files ---------------------------------------------

// Trajectory t holds, for step s and atom i, the coordinates t, s, i/4.
std::vector<double> geometries(int t, int natm, int nstep) {
  std::vector<double> v;
  for (int s = 1; s <= nstep; ++s)
    for (int i = 1; i <= natm; ++i) v.insert(v.end(), {1.0 * t, 1.0 * s, 0.25 * i});
  return v;
}

std::string fch_head(int ntraj, const std::string& title = "water ADMP") {
  return title + "\n" + "Type ADMP  B3LYP  6-31G(d)\n" + fch_scalar("Trajectory MaxStp", 5) +
         fch_scalar("Trajectory MaxJob", ntraj);
}

// A checkpoint file of ntraj trajectories of water, nstep steps each.
std::string fch_file(int ntraj, int nstep, const std::string& title = "water ADMP") {
  std::string s = fch_head(ntraj, title) + fch_ints("Atomic numbers", 3, {8, 1, 1});
  for (int t = 1; t <= ntraj; ++t) {
    std::vector<double> g = geometries(t, 3, nstep);
    s += fch_reals(fch_traj_label(t), static_cast<long long>(g.size()), g);
  }
  return s;
}

// --- Gaussian output files --------------------------------------------------

// The atom table of an oxygen and natm - 1 hydrogens.
std::string water_like_table(int natm) {
  std::vector<int> z(static_cast<std::size_t>(natm), 1);
  if (natm > 0) z[0] = 8;
  return log_atom_table(z);
}

std::string log_step(int t, int s, int natm) {
  std::string b = log_summary_line(s) + " Cartesian coordinates: (bohr)\n";
  for (int i = 1; i <= natm; ++i) b += log_atom_line(i, 1.0 * t, 1.0 * s, 0.25 * i);
  return b + " MW cartesian velocity: (sqrt(amu)*bohr/sec)\n";
}

// A Gaussian output of ntraj trajectories of water, nstep steps each.
std::string log_file(int ntraj, int nstep) {
  std::string s = " Entering Link 1\n";
  if (ntraj > 1) s += fmt(" Total Number of Trajectories =%8d\n", ntraj);
  s += water_like_table(3);
  for (int t = 1; t <= ntraj; ++t) {
    if (t > 1) s += fmt(" Get start point for trajectory%6d\n", t);
    for (int st = 1; st <= nstep; ++st) s += log_step(t, st, 3);
  }
  return s + " Normal termination of Gaussian\n";
}

std::string unit10(const Result& r, const std::string& name) { return shown(r, name); }

Result convert(const std::string& name, const std::string& content, const std::string& answers) {
  return run(name + "\n" + answers, {.files = {{name, content}}, .timeout_seconds = 30});
}

// --- Counts that lie ----------------------------------------------------------

// A count far beyond what follows it: the run must end with its fatal error at
// the end of the file, without first taking memory for what the count claims.
// A sanitizer's shadow memory and allocator make both the peak and an
// allocation failure mean something else, so these run on plain builds only.
TEST(CountsThatLie, EndQuicklyInTheirFatalErrorWithLittleMemory) {
#ifdef VELTRANIX_SANITIZED_PROGRAM
  GTEST_SKIP() << "peak memory is not the program's own under the sanitizers";
#endif
  // A log with 20000 atom rows and 20000 step summaries that carry no
  // coordinates claims a store of 3 x 3.2 GB.
  std::string wide_log = fmt(" Total Number of Trajectories =%12d\n", 2147483647);
  wide_log += water_like_table(20000);
  for (int s = 1; s <= 20000; ++s) wide_log += fmt(" Summary information for step %10d\n", s);

  struct Case {
    const char* what;
    std::string name;
    std::string content;
    std::string answers;
    std::string reader_lines;  // the reader's console lines
  } cases[] = {
      {"two thousand million atomic numbers", "in.fchk",
       fch_head(1) + fch_ints("Atomic numbers", 2000000000, {8, 1, 1, 6, 6, 6, 7}), "",
       atoms_line(2000000000)},
      {"a geometry array of 2147483647 values", "in.fchk",
       fch_head(1) + fch_ints("Atomic numbers", 1, {8}) +
           fch_reals(fch_traj_label(1), 2147483647, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5}),
       "", atoms_line(1) + steps_line(715827882)},
      // The note's count does not fit its 8 columns.
      {"a log whose atoms and steps claim gigabytes", "in.log", wide_log, "1\n",
       " Note: There are******** trajectories, read which one? e.g. 2\n" + atoms_line(20000) +
           steps_line(20000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = convert(c.name, c.content, c.answers);
    // 41 where the machine refuses even the address space.
    if (r.status == 41) {
      EXPECT_EQ(r.err, "veltranix: severe (41): insufficient virtual memory\n");
    } else {
      EXPECT_EQ(r.status, 24) << r.err;
      EXPECT_EQ(r.err, diagnostic(24, kEndOfFile, 10, unit10(r, c.name)));
      EXPECT_EQ(r.out, banner_and_prompt() + c.reader_lines);
    }
    // Under an emulator the peak memory is the emulator's, its code cache
    // included, not the program's.
    if (runner().empty()) {
      EXPECT_LT(r.max_rss_kib, 100 * 1024);
    }
    EXPECT_FALSE(r.exists("out.xyz"));
  }
}

// --- End of standard input inside the readers' dialogue ------------------------

TEST(EndOfInput, AtEachConsoleReadOfTheReadersIsError24) {
  struct Case {
    const char* what;
    std::string name;
    std::string content;
    std::string input;
    std::string console;
    // clang-format off
  } cases[] = {
      {"checkpoint file: the trajectory question", "in.fchk", fch_file(3, 1), "in.fchk\n",
       banner_and_prompt() + note_line(3)},
      {"checkpoint file: blank lines, then no answer", "in.fchk", fch_file(3, 1),
       "in.fchk\n\n  \n", banner_and_prompt() + note_line(3)},
      {"checkpoint file: the wait after a missing trajectory", "in.fchk", fch_file(3, 1),
       "in.fchk\n7\n",
       banner_and_prompt() + note_line(3) + atoms_line(3) + " Error: Cannot found \"" +
           fch_traj_label(7) + "\"\n Press ENTER button to exit\n"},
      {"checkpoint file: the output path", "in.fchk", fch_file(1, 2), "in.fchk\n",
       banner_and_prompt() + atoms_line(3) + steps_line(2) + output_prompt()},
      {"log: the trajectory question", "in.log", log_file(3, 1), "in.log\n",
       banner_and_prompt() + note_line(3)},
      {"log: the output path", "in.log", log_file(2, 2), "in.log\n2\n",
       banner_and_prompt() + note_line(2) + atoms_line(3) + steps_line(2) + output_prompt()},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = run(c.input, {.files = {{c.name, c.content}}});
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(r.err, diagnostic(24, kEndOfFile, -4, stdin_file(r)));
    EXPECT_EQ(r.out, c.console);
    EXPECT_FALSE(r.exists("out.xyz"));
  }
}

TEST(EndOfInput, AtTheFinalWaitAfterEachReader) {
  for (const std::string name : {"in.fchk", "in.log"}) {
    SCOPED_TRACE(name);
    const std::string content = name == "in.log" ? log_file(1, 2) : fch_file(1, 2);
    Result complete = run(name + "\nout.xyz\n\n", {.files = {{name, content}}});
    Result cut = run(name + "\nout.xyz\n", {.files = {{name, content}}});
    ASSERT_EQ(complete.status, 0) << complete.err;
    EXPECT_EQ(cut.status, 24);
    EXPECT_EQ(cut.err, diagnostic(24, kEndOfFile, -4, stdin_file(cut)));
    EXPECT_EQ(cut.out, complete.out);
    EXPECT_EQ(cut.file("out.xyz"), complete.file("out.xyz"));
    EXPECT_NE(cut.file("out.xyz"), "");
  }
}

// --- Input files that are no regular files --------------------------------------

// /dev/null and a named pipe nobody writes to read as empty files: the reader
// meets the end of the file at once, and nothing waits.
TEST(SpecialInput, DevNullAndAFifoReadAsEmptyFiles) {
  struct Case {
    std::string name;
    bool fifo;
  } cases[] = {{"null.fchk", false}, {"null.log", false}, {"pipe.fchk", true}, {"pipe.log", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = run(c.name + "\nout.xyz\n\n", {.setup =
                                                  [&](const std::filesystem::path& dir) {
                                                    const std::string p = (dir / c.name).string();
                                                    if (c.fifo) {
                                                      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
                                                    } else {
                                                      std::filesystem::create_symlink("/dev/null",
                                                                                      dir / c.name);
                                                    }
                                                  },
                                              .timeout_seconds = 20});
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(r.err, diagnostic(24, kEndOfFile, 10, unit10(r, c.name)));
    EXPECT_FALSE(r.exists("out.xyz"));
  }
}

// A named pipe whose writer is there when the program opens it, and writes
// a whole log only a second later: the program waits for the data and
// converts it as it converts the same log from a regular file, though the
// readers go back to the top of a file that cannot be repositioned.
TEST(SpecialInput, FifoWhoseWriterWritesLater) {
  VX_SKIP_ON_WINDOWS("a named pipe is a POSIX file");
  for (const std::string name : {"late.log", "late.fchk"}) {
    SCOPED_TRACE(name);
    const std::string content = name == "late.log" ? log_file(2, 3) : fch_file(2, 3);
    const std::string answers = "2\nout.xyz\n\n";  // the second trajectory
    Result regular = convert(name, content, answers);
    ASSERT_EQ(regular.status, 0) << regular.err;
    // A reader of the test's own holds the pipe open, so that what the writer
    // puts in stays there however late the program opens it; the writer is
    // open before the program starts.
    int keep = -1, writer_fd = -1;
    std::thread writer;
    Result r = run(name + "\n" + answers,
                   {.setup =
                        [&](const std::filesystem::path& dir) {
                          const std::string p = (dir / name).string();
                          ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
                          keep = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                          ASSERT_GE(keep, 0);
                          writer_fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
                          ASSERT_GE(writer_fd, 0);
                          writer = std::thread([fd = writer_fd, &content] {
                            std::this_thread::sleep_for(std::chrono::seconds(1));
                            for (std::size_t at = 0; at < content.size();) {
                              ssize_t n = ::write(fd, content.data() + at, content.size() - at);
                              if (n <= 0) break;
                              at += static_cast<std::size_t>(n);
                            }
                            ::close(fd);
                          });
                        },
                    .timeout_seconds = 30});
    if (writer.joinable()) writer.join();
    if (keep >= 0) ::close(keep);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, regular.out);
    EXPECT_EQ(r.file("out.xyz"), regular.file("out.xyz"));
  }
}

TEST(SpecialInput, DevNullByItsOwnPath) {
  Result r = run("/dev/null\nout.xyz\n\n", {.timeout_seconds = 20});
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.err, diagnostic(24, kEndOfFile, 10, "/dev/null"));
}

// /proc/self/mem opens like a file, but reading its first page fails with an
// I/O error: the run ends with 39, whichever reader meets it.
TEST(SpecialInput, FileWhoseReadsFailIsError39) {
  for (const std::string name : {"mem.fchk", "mem.log"}) {
    SCOPED_TRACE(name);
    Result r = run(name + "\nout.xyz\n\n", {.setup =
                                                [&](const std::filesystem::path& dir) {
                                                  std::filesystem::create_symlink("/proc/self/mem",
                                                                                  dir / name);
                                                },
                                            .timeout_seconds = 20});
    EXPECT_EQ(r.status, 39);
    EXPECT_EQ(r.err, diagnostic(39, "error during read", 10, unit10(r, name)));
    EXPECT_EQ(r.out, banner_and_prompt());
  }
}

// --- Binary garbage, huge lines, NUL bytes ----------------------------------------

std::string garbage(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& ch : s) ch = static_cast<char>(gen() & 0xff);
  return s;
}

// Bytes that are no trajectory file end at the first label the reader needs.
TEST(Garbage, BinaryFilesEndInTheFatalErrorOfTheirReader) {
  for (unsigned seed : {1u, 2u, 3u}) {
    for (const std::string name : {"garbage.fchk", "garbage.log"}) {
      SCOPED_TRACE(name + " seed " + std::to_string(seed));
      Result r = convert(name, garbage(256 * 1024, seed), "out.xyz\n\n");
      EXPECT_EQ(r.status, 24);
      EXPECT_EQ(r.err, diagnostic(24, kEndOfFile, 10, unit10(r, name)));
      EXPECT_EQ(r.out, banner_and_prompt());
    }
  }
}

// A trajectory file with a few lines of several megabytes where the reader
// passes over lines or looks only at their first columns converts exactly as
// without them.
TEST(HugeLines, ConvertAsWithoutThem) {
  const std::string huge(6 * 1024 * 1024, 'x');
  const std::string fch = fch_file(1, 2);
  const std::string log = log_file(1, 2);
  auto after_line = [](std::string s, const std::string& marker, const std::string& extra) {
    std::size_t at = s.find('\n', s.find(marker)) + 1;
    return s.insert(at, extra);
  };
  struct Case {
    const char* what;
    std::string name;
    std::string plain;
    std::string with_huge;
  } cases[] = {
      {"checkpoint title line", "in.fchk", fch, fch_file(1, 2, "water ADMP" + huge)},
      {"checkpoint line between sections", "in.fchk", fch,
       after_line(fch, "Trajectory MaxJob", huge + "\n")},
      {"log line before the atom table", "in.log", log,
       after_line(log, "Entering Link 1", " " + huge + "\n")},
      {"log line between two steps", "in.log", log,
       after_line(log, "MW cartesian velocity", huge + huge + "\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result plain = convert(c.name, c.plain, "out.xyz\n\n");
    Result r = convert(c.name, c.with_huge, "out.xyz\n\n");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.file("out.xyz"), plain.file("out.xyz"));
  }
}

TEST(HugeLines, ConsoleLineOfSeveralMegabytesIsOnlyAPath) {
  const std::string log = log_file(1, 1);
  Result plain = run("in.log\nout.xyz\n\n", {.files = {{"in.log", log}}});
  Result r = run(std::string(5 * 1024 * 1024, 'y') + "\nin.log\nout.xyz\n\n",
                 {.files = {{"in.log", log}}});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, banner_and_prompt() + kRetry + plain.out.substr(banner_and_prompt().size()));
  EXPECT_EQ(r.file("out.xyz"), plain.file("out.xyz"));
}

// A NUL byte is an ordinary byte of a line: harmless where the reader passes
// over it, a malformed number where it stands in one.
TEST(NulBytes, InsideLines) {
  using std::string_literals::operator""s;
  const std::string fch = fch_file(1, 2);
  const std::string log = log_file(1, 2);
  auto replace_first = [](std::string s, const std::string& from, const std::string& to) {
    return s.replace(s.find(from), from.size(), to);
  };
  struct Case {
    const char* what;
    std::string name;
    std::string content;
    int status;  // 0: converts as the file without the NUL bytes
    std::string plain;
    // clang-format off
  } cases[] = {
      {"checkpoint title", "in.fchk", replace_first(fch, "water", "wa\0ter"s), 0, fch},
      {"checkpoint line passed over", "in.fchk",
       replace_first(fch, "Type ADMP", "Type\0ADMP"s), 0, fch},
      {"log line passed over", "in.log", replace_first(log, "Entering", "Ent\0ering"s), 0, log},
      {"checkpoint atomic number", "in.fchk", replace_first(fch, "           8", "          \08"s),
       64, ""},
      {"checkpoint coordinate", "in.fchk",
       replace_first(fch, "1.00000000E+00", "1.000"s + '\0' + "000E+00"), 64, ""},
      {"log coordinate", "in.log", replace_first(log, "1.000000000000D+00", "1.000\0D+00"s), 59,
       ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.content.find('\0'), std::string::npos);
    Result r = convert(c.name, c.content, "out.xyz\n\n");
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      Result plain = convert(c.name, c.plain, "out.xyz\n\n");
      EXPECT_EQ(r.out, plain.out);
      EXPECT_EQ(r.file("out.xyz"), plain.file("out.xyz"));
    } else {
      EXPECT_TRUE(r.err.starts_with(fmt("veltranix: severe (%d): ", c.status))) << r.err;
      EXPECT_TRUE(r.err.ends_with(", unit 10, file " + unit10(r, c.name) + "\n")) << r.err;
      EXPECT_FALSE(r.exists("out.xyz"));
    }
  }
}

// --- Failed writes ------------------------------------------------------------------

// A trajectory larger than the output buffer fails at a write inside the
// writer rather than at the close.
TEST(FailedWrites, LargeTrajectoryToDevFullIsError38) {
  Result r = convert("in.log", log_file(1, 10000), "/dev/full\n\n");
  EXPECT_EQ(r.status, 38);
  EXPECT_EQ(r.err, diagnostic(38, "error during write", 10, "/dev/full"));
  EXPECT_TRUE(r.out.ends_with(output_prompt())) << r.out;
}

// --- Memory -------------------------------------------------------------------

// A quote opened on an atom line and never closed runs on over the line ends
// to the end of the file (24); what it keeps while it looks for its end is
// no more than its text target holds, so the rest of a large log is neither
// held in memory nor a reason to run out of it.
TEST(Memory, UnclosedQuoteHoldsNothingOfTheRest) {
#ifdef VELTRANIX_SANITIZED_PROGRAM
  GTEST_SKIP() << "memory is not the program's own under the sanitizers";
#endif
  std::string log = log_file(1, 2);
  const std::size_t atom = log.find(" I=    2 X=");
  ASSERT_NE(atom, std::string::npos);
  log.replace(atom, 8, " I= '  2");
  // 96 MiB of other output behind it, written straight to the file: the
  // run's peak memory counts what the test process holds when it starts it.
  const auto write_log = [&](const std::filesystem::path& dir) {
    std::ofstream f(dir / "in.log", std::ios::binary);
    f << log;
    std::string rest;
    while (rest.size() < (1 << 20))
      rest += " Population analysis using the SCF density, orbital energies follow.\n";
    for (int k = 0; k < 96; ++k) f << rest;
  };
  struct Case {
    const char* what;
    long address_space;
  } cases[] = {{"no limit", 0}, {"160 MiB of address space", 160L << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.address_space && (target_is_windows() || !runner().empty())) continue;
    Result r =
        run("in.log\nout.xyz\n\n", {.setup = write_log, .address_space_limit = c.address_space});
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(r.err, diagnostic(24, kEndOfFile, 10, unit10(r, "in.log")));
    EXPECT_EQ(r.out, banner_and_prompt() + atoms_line(3) + steps_line(2));
    if (runner().empty()) {
      EXPECT_LT(r.max_rss_kib, 48 * 1024);
    }
  }
}

// Memory may run out anywhere: in the store, in a channel's buffer, in the
// standard library's strings, even before the runtime can raise the
// exception that reports it. Under every limit of the address space, from
// one too small to load the program to one that lets it finish, the run ends
// in one diagnostic line of its own (41, or 98 for a channel's buffer) or
// converts, and never in an abort or a crash.
TEST(Memory, EveryAddressSpaceLimitEndsInADiagnosticOrTheFile) {
#ifdef VELTRANIX_SANITIZED_PROGRAM
  GTEST_SKIP() << "the sanitizers need far more address space than the program";
#endif
  VX_SKIP_ON_WINDOWS("the address-space limit is a POSIX one");
  if (!runner().empty()) GTEST_SKIP() << "the limit would be the emulator's";
  const std::string log = log_file(2, 3);
  const std::string answers = "in.log\n2\nout.xyz\n\n";
  const Result full = run(answers, {.files = {{"in.log", log}}});
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string no_memory = "veltranix: severe (41): insufficient virtual memory\n";
  const std::string no_buffer =
      "veltranix: severe (98): cannot allocate memory for the file buffer - out of memory, unit ";
  int converted = 0;
  int diagnosed = 0;
  // 16 KiB steps: the span in which the runtime's own reserve is gone is
  // only a few of them wide.
  for (long limit = 2L << 20; limit <= (64L << 20) && converted < 8; limit += 16L << 10) {
    SCOPED_TRACE(limit);
    Result r = run(answers, {.files = {{"in.log", log}}, .address_space_limit = limit});
    if (r.status == 0) {
      ++converted;
      EXPECT_EQ(r.out, full.out);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.file("out.xyz"), full.file("out.xyz"));
    } else if (r.status == 127 && r.out.empty()) {
      // The system's loader could not map the program or its libraries.
      EXPECT_EQ(converted + diagnosed, 0) << r.err;
    } else {
      ++diagnosed;
      if (r.status == 41) {
        EXPECT_EQ(r.err, no_memory);
      } else {
        EXPECT_EQ(r.status, 98) << r.err;
        EXPECT_TRUE(r.err.starts_with(no_buffer)) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      }
    }
  }
  EXPECT_GT(diagnosed, 0);
  EXPECT_EQ(converted, 8);
}

// Beyond the file-size limit (ulimit -f) a write fails as on a full disk,
// where the system would otherwise end the process with a signal.
TEST(FailedWrites, FileSizeLimitIsError38) {
  VX_SKIP_ON_WINDOWS("the file-size limit is a POSIX one: Wine itself dies of SIGXFSZ");
  Result r = run("in.log\nout.xyz\n\n",
                 {.files = {{"in.log", log_file(1, 200)}}, .file_size_limit = 8192});
  EXPECT_EQ(r.status, 38);
  EXPECT_EQ(r.err, diagnostic(38, "error during write", 10, unit10(r, "out.xyz")));
  EXPECT_TRUE(r.out.ends_with(output_prompt())) << r.out;
  EXPECT_EQ(r.file("out.xyz").size(), 8192u);
}

}  // namespace
}  // namespace vx::e2e
