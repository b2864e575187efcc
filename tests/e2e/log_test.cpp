// Gaussian output logs converted end to end: small BOMD logs built in the
// shape Gaussian writes them, each made for the case it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders.hpp"
#include "fixtures.hpp"
#include "harness.hpp"

namespace vx::e2e {
namespace {

// --- Building a log ---------------------------------------------------------

// The coordinates (Bohr) of atom i in step s of trajectory t, distinct for
// every step and trajectory so that a frame taken from the wrong block shows.
double bohr_x(int t, int s, int i) { return 10.0 * (t - 1) + s + 0.125 * i; }
double bohr_y(int, int s, int) { return -1.0 * s; }
double bohr_z(int, int, int i) { return 0.5 * i; }

std::string cartesian_block(int natm, double x0, double y0) {
  std::string b = " Cartesian coordinates: (bohr)\n";
  for (int i = 1; i <= natm; ++i) b += log_atom_line(i, x0 + 0.125 * i, y0, 0.5 * i);
  return b;
}

std::string header(const std::string& count_line) {
  std::string h =
      " Entering Link 1 = C:\\G09W\\l1.exe PID=      2620.\n"
      " #p b3lyp/sto-3g BOMD=(MaxPoints=35, Ntraj=1) geom=allcheck\n"
      " TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ\n"
      " General parameters:\n"
      " Max. points for each Traj.   =      35\n";
  if (!count_line.empty()) h += count_line + "\n";
  h += " Random Number Generator Seed =  398465\n";
  return h;
}

std::string start_point(int traj, int natm) {
  return fmt(" Get start point for trajectory %5d\n", traj) +
         "\n Start point information \n Time (fs)     0.000000\n" +
         cartesian_block(natm, 500.0, 500.0);
}

// One step summary with its coordinates, followed by what Gaussian writes
// between two summaries: the predicted step (with coordinates of its own) and
// a new atom table.
std::string step(int t, int s, int natm, bool with_coordinates = true) {
  std::string b = log_summary_line(s) +
                  " Time (fs)     0.617723\n"
                  " EKin =       0.0844319; EPot =    -382.2053137; ETot =    -382.1208818 A.U.\n"
                  " Total energy  -3.821209D+02 A.U.\n";
  if (with_coordinates) b += cartesian_block(natm, bohr_x(t, s, 0), bohr_y(t, s, 0));
  b += " MW cartesian velocity: (sqrt(amu)*bohr/sec)\n"
       " I=    1 X=   3.127561139764D+13 Y=   6.630182308336D+13 Z=  -2.514851793520D+13\n"
       " Next step-size   0.2500000000D+00 sqrt(amu)*bohr\n\n";
  b += fmt(" Predicted information for step %6d\n", s + 1) + " Time (fs)     0.617723\n";
  if (with_coordinates) b += cartesian_block(natm, 900.0, 900.0);
  b += " TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ\n";
  b += log_atom_table(std::vector<int>(static_cast<std::size_t>(natm), 8));
  b += " SCF Done:  E(RB3LYP) =  -382.214636077     A.U. after   14 cycles\n";
  return b;
}

std::string trajectory(int t, const std::vector<int>& steps, int natm) {
  std::string b = start_point(t, natm);
  for (int s : steps) b += step(t, s, natm);
  return b;
}

const std::vector<int> kCH = {6, 1};
const std::string kEnd = " Normal termination of Gaussian 09 at Thu Jun  2 12:00:00 2016.\n";

// A log of one trajectory of the two atoms C and H.
std::string one_trajectory_log(const std::vector<int>& steps, const std::string& count_line = "") {
  return header(count_line) + log_atom_table(kCH) + trajectory(1, steps, 2) + kEnd;
}

// --- Expected output --------------------------------------------------------

std::string console(const std::string& reader_lines) {
  return banner_and_prompt() + reader_lines + output_prompt() + finished_line();
}

// The XYZ frames of the given steps of trajectory t for the atoms C and H.
std::string xyz_ch(int t, const std::vector<int>& steps) {
  const double f = 0.529177249;
  std::string x;
  int frame = 0;
  for (int s : steps) {
    x += fmt("%12d\n Created by Veltranix, frame%8d\n", 2, ++frame);
    const char* sym[] = {"C ", "H "};
    for (int i = 1; i <= 2; ++i) {
      x += fmt("%s%12.6f%12.6f%12.6f\n", sym[i - 1], bohr_x(t, s, i) * f, bohr_y(t, s, i) * f,
               bohr_z(t, s, i) * f);
    }
  }
  return x;
}

std::string unit10_error(const Result& r) {
  return "veltranix: severe (24): end-of-file during read, unit 10, file " + shown(r, "in.log") +
         "\n";
}

Result convert(const std::string& log, const std::string& answers = "") {
  return run("in.log\n" + answers + "out.xyz\n\n", {.files = {{"in.log", log}}});
}

// --- Cases ------------------------------------------------------------------

TEST(LogReader, TwoStepsWithoutCountLine) {
  Result r = convert(one_trajectory_log({2, 3}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, console(counts(2, 2)));
  // Written out once by hand: the steps' own coordinates, in Angstrom.
  EXPECT_EQ(r.file("out.xyz"),
            "           2\n"
            " Created by Veltranix, frame       1\n"
            "C     1.124502   -1.058354    0.264589\n"
            "H     1.190649   -1.058354    0.529177\n"
            "           2\n"
            " Created by Veltranix, frame       2\n"
            "C     1.653679   -1.587532    0.264589\n"
            "H     1.719826   -1.587532    0.529177\n");
}

TEST(LogReader, CountLineOfOneTrajectoryAsksNothing) {
  Result r = convert(one_trajectory_log({2, 3}, " Total Number of Trajectories =       1"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console(counts(2, 2)));
  EXPECT_EQ(r.file("out.xyz"), xyz_ch(1, {2, 3}));
}

// The steps of trajectory t (1 to 3) of three_trajectory_log().
std::vector<int> steps_of(int t) {
  if (t == 1) return {2, 3, 4};
  if (t == 2) return {2, 3};
  return {2, 3, 4, 5};
}

std::string three_trajectory_log() {
  return header(" Total Number of Trajectories =       3") + log_atom_table(kCH) +
         trajectory(1, steps_of(1), 2) + trajectory(2, steps_of(2), 2) +
         trajectory(3, steps_of(3), 2) + kEnd;
}

TEST(LogReader, ChoosesOneOfThreeTrajectories) {
  const std::string log = three_trajectory_log();
  const std::string note = " Note: There are       3 trajectories, read which one? e.g. 2\n";
  struct Case {
    std::string answer;
    int traj;
    std::vector<int> steps;
  };
  for (const Case& c : {Case{"1", 1, {2, 3, 4}}, Case{"2", 2, {2, 3}}, Case{"9", 9, {}}}) {
    SCOPED_TRACE("answer " + c.answer);
    Result r = convert(log, c.answer + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, console(note + counts(2, static_cast<int>(c.steps.size()))));
    EXPECT_EQ(r.file("out.xyz"), xyz_ch(c.traj, c.steps));
  }
}

// Answers that are no plain number: null values and a slash leave the
// trajectory at 1; a sign alone is no number.
TEST(LogReader, AnswersOtherThanANumber) {
  const std::string log = three_trajectory_log();
  for (const TrajectoryAnswer& a : kTrajectoryAnswers) {
    SCOPED_TRACE(a.what);
    Result r = convert(log, a.typed);
    EXPECT_EQ(r.status, a.error) << r.err;
    if (a.error == 0) {
      EXPECT_EQ(r.err, "");
      const auto steps = steps_of(a.traj);
      EXPECT_EQ(r.out, console(note_line(3) + counts(2, static_cast<long long>(steps.size()))));
      EXPECT_EQ(r.file("out.xyz"), xyz_ch(a.traj, steps));
    } else {
      EXPECT_EQ(r.err, diagnostic(a.error, answer_error_description(a.error), -4, stdin_file(r)));
      EXPECT_EQ(r.out, banner_and_prompt() + note_line(3));
      EXPECT_FALSE(r.exists("out.xyz"));
    }
  }
}

// Where the count of a trajectory stops: only a step number lower than the
// one before ends it.
TEST(LogReader, StepNumbersBoundTheTrajectory) {
  struct Case {
    const char* name;
    std::vector<int> in_file;
    std::vector<int> read;
  };
  for (const Case& c : {Case{"equal numbers", {2, 2, 3}, {2, 2, 3}},
                        Case{"decreasing number", {2, 3, 1, 4}, {2, 3}},
                        Case{"first number below 0", {-1, 2}, {}}}) {
    SCOPED_TRACE(c.name);
    Result r = convert(one_trajectory_log(c.in_file));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, console(counts(2, static_cast<int>(c.read.size()))));
    EXPECT_EQ(r.file("out.xyz"), xyz_ch(1, c.read));
  }
}

TEST(LogReader, AtomTableWithoutAtoms) {
  const std::string log = header("") + log_atom_table({}) + trajectory(1, {2, 3}, 0) + kEnd;
  Result r = convert(log);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console(counts(0, 2)));
  EXPECT_EQ(r.file("out.xyz"),
            "           0\n Created by Veltranix, frame       1\n"
            "           0\n Created by Veltranix, frame       2\n");
}

TEST(LogReader, ExtraTokensOnAtomAndCoordinateLinesAreIgnored) {
  std::string log = one_trajectory_log({2, 3});
  // Atom rows already carry four tokens after the atomic number; give the
  // coordinate lines of the steps trailing tokens too.
  for (std::size_t p = 0; (p = log.find("\n I=", p)) != std::string::npos; ++p) {
    std::size_t eol = log.find('\n', p + 1);
    log.insert(eol, " F=  1.0D+00 , extra");
  }
  Result r = convert(log);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console(counts(2, 2)));
  EXPECT_EQ(r.file("out.xyz"), xyz_ch(1, {2, 3}));
}

// A step summary without its coordinates must not lend the next step's
// coordinates to its frame, nor shift every later frame by one step (into the
// next trajectory, where there is one): the run ends before any output.
TEST(LogReader, StepWithoutCoordinatesEndsTheRun) {
  const std::string damaged =
      start_point(1, 2) + step(1, 2, 2) + step(1, 3, 2, false) + step(1, 4, 2);
  struct Case {
    const char* name;
    std::string log;
    std::string reader_lines;
  };
  for (const Case& c :
       {Case{"one trajectory", header("") + log_atom_table(kCH) + damaged + kEnd, counts(2, 3)},
        Case{"another trajectory after it",
             header(" Total Number of Trajectories =       2") + log_atom_table(kCH) + damaged +
                 trajectory(2, {2, 3}, 2) + kEnd,
             " Note: There are       2 trajectories, read which one? e.g. 2\n" + counts(2, 3)}}) {
    SCOPED_TRACE(c.name);
    Result r = convert(c.log, "1\n");
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(r.err, unit10_error(r));
    EXPECT_EQ(r.out, banner_and_prompt() + c.reader_lines);
    EXPECT_FALSE(r.exists("out.xyz"));
  }
}

// A step whose coordinate block lost a line feed: its last atom line runs
// into the next step's summary line, which the atom read then consumes. That
// step gives no frame of its own; each frame from there on is the block of
// the next summary after the lines already read, up to one past the last
// counted step (where the next trajectory's first step ends the count).
TEST(LogReader, AtomLinesRunningPastTheNextSummary) {
  // Atom 2 of step 3 and the summary line of step 4 on one line: the atom
  // read takes its eight tokens and ignores the rest, the count reads step 4
  // from columns 30 on.
  const std::string merged =
      fmt("%-29s%6d Summary information for step\n", " I= 2 X= 3.0 Y= 4.0 Z= 5.0", 4);
  std::string step4 = step(1, 4, 2);
  step4.erase(0, step4.find('\n') + 1);
  const std::string damaged_step3 =
      log_summary_line(3) + " Cartesian coordinates: (bohr)\n" +
      log_atom_line(1, bohr_x(1, 3, 1), bohr_y(1, 3, 1), bohr_z(1, 3, 1)) + merged + step4;
  const std::string log = header("") + log_atom_table(kCH) + start_point(1, 2) + step(1, 2, 2) +
                          damaged_step3 + step(1, 5, 2) + trajectory(2, {2}, 2) + kEnd;
  Result r = convert(log);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, console(counts(2, 4)));
  const double f = 0.529177249;
  const std::string frame2 =
      fmt("%12d\n Created by Veltranix, frame%8d\n", 2, 2) +
      fmt("C %12.6f%12.6f%12.6f\n", bohr_x(1, 3, 1) * f, bohr_y(1, 3, 1) * f, bohr_z(1, 3, 1) * f) +
      fmt("H %12.6f%12.6f%12.6f\n", 3.0 * f, 4.0 * f, 5.0 * f);
  std::string frames34 = xyz_ch(1, {5}) + xyz_ch(2, {2});
  for (std::size_t p = 0, k = 3; (p = frames34.find("frame       1", p)) != std::string::npos;
       ++k) {
    frames34.replace(p, 13, fmt("frame%8zu", k));
  }
  EXPECT_EQ(r.file("out.xyz"), xyz_ch(1, {2}) + frame2 + frames34);
}

// Interrupted runs: the log stops somewhere inside its last step.
TEST(LogReader, LogEndingInsideItsLastStepEndsTheRun) {
  const std::string full = one_trajectory_log({2, 3});
  const std::size_t last = full.rfind(" Summary information for step");
  const std::size_t cart = full.find(" Cartesian coordinates:", last);
  const std::size_t atom2 = full.find(" I=    2", cart);
  struct Case {
    const char* name;
    std::size_t cut;
  };
  const std::size_t atom2_end = full.find('\n', atom2);
  std::vector<Case> cases = {Case{"summary line last", full.find('\n', last) + 1},
                             Case{"summary line last, no line feed", full.find('\n', last)},
                             Case{"before the coordinates", cart},
                             Case{"after the first atom", atom2}};
  // A log still being written: its last atom line is cut anywhere, even
  // inside a number ("8.94D", "8.94D-", "Y= -"), or lacks only its line feed.
  for (std::size_t cut = atom2 + 1; cut <= atom2_end; ++cut)
    cases.push_back(Case{"in the last atom line", cut});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << ": " << full.substr(atom2, c.cut - atom2));
    Result r = convert(full.substr(0, c.cut));
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(r.err, unit10_error(r));
    EXPECT_EQ(r.out, banner_and_prompt() + counts(2, 2));
    EXPECT_FALSE(r.exists("out.xyz"));
  }
}

// A log that ends right after a whole atom line converts.
TEST(LogReader, LastAtomLineWithItsLineFeedEndsTheLog) {
  const std::string full = one_trajectory_log({2, 3});
  const std::size_t last_step = full.rfind(" Summary information for step");
  const std::size_t end = full.find('\n', full.find(" I=    2", last_step)) + 1;
  Result r = convert(full.substr(0, end));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console(counts(2, 2)));
  EXPECT_EQ(r.file("out.xyz"), xyz_ch(1, {2, 3}));
}

// A slash ends a token read and a doubled comma is a null value: the values
// they leave unset are zeros (atomic number 0 is "Bq"), whatever the memory
// held before.
TEST(LogReader, ValuesLeftUnsetAreZero) {
  const std::string table =
      " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
      " Number     Number       Type             X           Y           Z\n"
      " ---------------------------------------------------------------------\n"
      "      1          6           0        0.000000    0.000000    0.000000\n"
      "      2 ,,\n"
      " ---------------------------------------------------------------------\n";
  const std::string log = header("") + table +
                          " Summary information for step      1\n"
                          " Cartesian coordinates: (bohr)\n"
                          " I=    1 X=   1.5 /\n"
                          " I=    2 X=   2.0 Y= ,, Z= 4.0\n" +
                          kEnd;
  const std::string xyz =
      "           2\n"
      " Created by Veltranix, frame       1\n"
      "C     0.793766    0.000000    0.000000\n"
      "Bq    1.058354    0.000000    2.116709\n";
  for (const char* perturb : {"0", "165", "90"}) {
    SCOPED_TRACE(perturb);
    Result r = run("in.log\nout.xyz\n\n",
                   {.files = {{"in.log", log}}, .env = {{"MALLOC_PERTURB_", perturb}}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, console(counts(2, 1)));
    EXPECT_EQ(r.file("out.xyz"), xyz);
  }
}

// `text` placed so that it begins at column `col` (from 1) of `line`, which
// is padded with blanks up to there.
std::string at_column(std::string line, std::size_t col, const std::string& text) {
  line.resize(col - 1, ' ');
  return line + text;
}

const std::string kCountLabel = " Total Number of Trajectories =";  // columns 1-31
const std::string kSummaryLabel = " Summary information for step";  // columns 1-29

std::string stretch_error(int number) {
  const char* what = number == 24 ? "end-of-file during read" : "list-directed I/O syntax error";
  return fmt("veltranix: severe (%d): %s, unit -5, file internal read\n", number, what);
}

// The trajectory count is the first token of columns 34 to 80, wherever the
// label stands: a token is cut at column 80, and a digit in column 33 does
// not belong to the token that column 34 begins.
TEST(LogReader, CountLineColumns) {
  struct Case {
    std::string line;
    int ntraj;
  } cases[] = {
      {at_column(kCountLabel, 34, "3"), 3},
      {at_column(kCountLabel, 34, "27"), 27},
      {at_column(kCountLabel, 80, "5"), 5},
      {at_column(kCountLabel, 79, "469"), 46},
      {at_column(kCountLabel, 33, "12"), 2},
      {at_column(kCountLabel, 33, "8 4 6"), 4},
      {at_column("Total Number of Trajectories =", 34, "6"), 6},
  };
  const std::string body = log_atom_table(kCH) + trajectory(1, {2, 3, 4}, 2) +
                           trajectory(2, {2, 3}, 2) + trajectory(3, {2, 3, 4, 5}, 2) + kEnd;
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.line + "]");
    Result r = convert(header(c.line) + body, "2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, console(note_line(c.ntraj) + counts(2, 2)));
    EXPECT_EQ(r.file("out.xyz"), xyz_ch(2, {2, 3}));
  }
}

TEST(LogReader, CountLineWithoutNumberInItsColumns) {
  // Columns 34 to 80 are read; a number in columns 32-33 is not seen, and
  // a label that reaches column 34 gives its own "=" as the first token.
  struct Case {
    std::string line;
    int error;
  } cases[] = {
      {kCountLabel, 24},
      {kCountLabel + "3", 24},
      {kCountLabel + "                              ", 24},
      {at_column(kCountLabel, 33, "3"), 24},
      {at_column(kCountLabel, 81, "3"), 24},
      {"   " + kCountLabel + " 3", 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.line + "]");
    Result r = convert(one_trajectory_log({2, 3}, c.line));
    EXPECT_EQ(r.status, c.error);
    EXPECT_EQ(r.err, stretch_error(c.error));
    EXPECT_EQ(r.out, banner_and_prompt());
    EXPECT_FALSE(r.exists("out.xyz"));
  }
}

// The step number is the first token of columns 30 to 80. The summary under
// test stands between two of the same number: all three are counted only
// when it reads as that number, one when it reads lower, two when higher.
TEST(LogReader, StepNumberColumns) {
  struct Case {
    std::string line;
    int istep;  // 0: the error below, on the text stretch
    int error;
  } cases[] = {
      {at_column(kSummaryLabel, 30, "7"), 7, 0},
      {at_column(kSummaryLabel, 30, "42"), 42, 0},
      {at_column(kSummaryLabel, 80, "7"), 7, 0},
      {at_column(kSummaryLabel, 79, "639"), 63, 0},
      {at_column("Summary information for step", 29, "15"), 5, 0},
      {at_column("Summary information for step", 29, "5"), 0, 24},
      {at_column(kSummaryLabel, 81, "5"), 0, 24},
      {" " + kSummaryLabel + " 5", 0, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.line + "]");
    const int s = c.istep ? c.istep : 5;
    std::string tested = step(1, s, 2);
    tested.replace(0, tested.find('\n'), c.line);
    const std::string log = header("") + log_atom_table(kCH) + start_point(1, 2) + step(1, s, 2) +
                            tested + step(1, s, 2) + kEnd;
    Result r = convert(log);
    if (c.error) {
      EXPECT_EQ(r.status, c.error);
      EXPECT_EQ(r.err, stretch_error(c.error));
      EXPECT_EQ(r.out, banner_and_prompt() + atoms_line(2));
      EXPECT_FALSE(r.exists("out.xyz"));
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, console(counts(2, 3)));
    EXPECT_EQ(r.file("out.xyz"), xyz_ch(1, {s, s, s}));
  }
}

// The atom table ends at the first line whose columns 2 to 5 are all dashes;
// column 1 and the columns after 5 do not matter. Any other line is an atom:
// here its first token, a run of dashes, is no number.
TEST(LogReader, AtomTableEndsByColumnsTwoToFive) {
  struct Case {
    const char* row;
    bool ends;
    // clang-format off
  } cases[] = {
      {" ----", true},
      {"-----", true},
      {"x----y", true},
      {"\t----", true},
      {" ----=====", true},
      {" ---", false},
      {"----", false},
      {"---- ----", false},
      {"  ----", false},
      {"  ---------", false},
      {" ---x-", false},
      {" - --", false},
  };
  // clang-format on
  const std::string head =
      " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
      " Number     Number       Type             X           Y           Z\n"
      " ---------------------------------------------------------------------\n"
      "      1          6           0        0.000000    0.000000    0.000000\n"
      "      2          1           0        0.000000    0.000000    1.000000\n";
  const std::string rule =
      " ---------------------------------------------------------------------\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.row + "]");
    Result r = convert(header("") + head + c.row + "\n" + rule + trajectory(1, {2}, 2) + kEnd);
    if (c.ends) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, console(counts(2, 1)));
      EXPECT_EQ(r.file("out.xyz"), xyz_ch(1, {2}));
      continue;
    }
    EXPECT_EQ(r.status, 59);
    EXPECT_EQ(r.err, "veltranix: severe (59): list-directed I/O syntax error, unit 10, file " +
                         shown(r, "in.log") + "\n");
    EXPECT_EQ(r.out, banner_and_prompt() + atoms_line(3));
    EXPECT_FALSE(r.exists("out.xyz"));
  }
}

TEST(LogReader, CrlfLineEnds) {
  std::string log;
  for (char ch : one_trajectory_log({2, 3}, " Total Number of Trajectories =       1")) {
    if (ch == '\n') log += '\r';
    log += ch;
  }
  Result r = convert(log);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console(counts(2, 2)));
  EXPECT_EQ(r.file("out.xyz"), xyz_ch(1, {2, 3}));
}

TEST(LogReader, NumberFormsOfCoordinates) {
  // Gaussian's D exponents in either case, and the other forms a hand-edited
  // log may hold.
  const std::string log = header("") + log_atom_table({8}) + start_point(1, 1) +
                          " Summary information for step      2\n"
                          " Cartesian coordinates: (bohr)\n"
                          " I=    1 X=  -5.0D-01 Y=   2.5d+00 Z=   1.25E+00\n"
                          " Summary information for step      3\n"
                          " Cartesian coordinates: (bohr)\n"
                          " I=    1 X=   1.0D+02 Y=  -0.75 Z=  4\n" +
                          kEnd;
  Result r = convert(log);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console(counts(1, 2)));
  EXPECT_EQ(r.file("out.xyz"),
            "           1\n"
            " Created by Veltranix, frame       1\n"
            "O    -0.264589    1.322943    0.661472\n"
            "           1\n"
            " Created by Veltranix, frame       2\n"
            "O    52.917725   -0.396883    2.116709\n");
}

}  // namespace
}  // namespace vx::e2e
