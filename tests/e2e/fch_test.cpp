// Formatted checkpoint trajectories converted end to end: the console lines,
// the XYZ file, and the ends of runs that cannot be completed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builders.hpp"
#include "fixtures.hpp"
#include "harness.hpp"

namespace vx::e2e {
namespace {

// --- Checkpoint files laid out as Gaussian writes them -----------------------

std::string header(long maxjob, const std::vector<int>& z) {
  return "Water, ADMP\n" + fch_scalar("Trajectory MaxStp", 100) +
         fch_scalar("Trajectory MaxJob", maxjob) + fch_atomic_numbers(z);
}

// n coordinates (Bohr) that differ from one another.
std::vector<double> coords(int n, double base) {
  std::vector<double> v;
  for (int k = 0; k < n; ++k) v.push_back(base + 0.37 * k - 1.25 * (k % 3));
  return v;
}

// --- Expected output ---------------------------------------------------------

// The value the file holds for v: what the program reads.
double as_written(double v) { return std::strtod(fch_real_field(v).c_str(), nullptr); }

// The XYZ file for the given symbols and frames of coordinates in Bohr.
std::string xyz(const std::vector<std::string>& symbols, const std::vector<double>& bohr) {
  const std::size_t natm = symbols.size();
  std::string s;
  for (std::size_t j = 0, k = 0; j < bohr.size() / (3 * natm); ++j) {
    s += fmt("%12zu\n Created by Veltranix, frame%8zu\n", natm, j + 1);
    for (std::size_t i = 0; i < natm; ++i) {
      s += symbols[i];
      for (int c = 0; c < 3; ++c, ++k) s += fmt("%12.6f", as_written(bohr[k]) * 0.529177249);
      s += '\n';
    }
  }
  return s;
}

std::string completed(const std::string& reader_lines) {
  return banner_and_prompt() + reader_lines + output_prompt() + finished_line();
}

Result convert(const std::string& fchk, const std::string& answers = "") {
  return run("in.fchk\n" + answers + "out.xyz\n\n", {.files = {{"in.fchk", fchk}}});
}

const std::vector<std::string> kWater = {"O ", "H ", "H "};
const std::vector<int> kWaterZ = {8, 1, 1};

// --- One trajectory ----------------------------------------------------------

// Three atoms make nine values a frame, so frames begin in the middle of a
// line of five.
TEST(FchReader, OneTrajectoryFramesStartMidLine) {
  const auto v = coords(27, 0.5);
  Result r =
      convert(header(1, kWaterZ) + fch_geometries(1, v) + fch_scalar("Trajectory NumJob", 1));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, completed(counts(3, 3)));
  EXPECT_EQ(r.file("out.xyz"), xyz(kWater, v));
}

TEST(FchReader, CrlfLineEnds) {
  const auto v = coords(18, -2.0);
  std::string fchk = header(1, kWaterZ) + fch_geometries(1, v);
  std::string crlf;
  for (char c : fchk) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Result r = convert(crlf);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, completed(counts(3, 2)));
  EXPECT_EQ(r.file("out.xyz"), xyz(kWater, v));
}

// Fields without exponent are one tenth of what they show; without a point
// their last eight digits are the fraction; D exponents are exponents.
TEST(FchReader, NumberFormsOfTheGeometryArray) {
  const std::string fchk = header(1, {6}) + fch_array_head("Traj num       1 Geometries", 'R', 6) +
                           "      1.50000000      -250000000 -5.00000000D-01  1.25000000d+00"
                           "  2.00000000e+00\n"
                           "           3.E+0\n";
  Result r = convert(fchk);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, completed(counts(1, 2)));
  EXPECT_EQ(r.file("out.xyz"),
            "           1\n"
            " Created by Veltranix, frame       1\n"
            "C     0.079377   -0.132294   -0.264589\n"
            "           1\n"
            " Created by Veltranix, frame       2\n"
            "C     0.661472    1.058354    1.587532\n");
}

TEST(FchReader, ElementSymbolsAtTheEndsOfTheTable) {
  const std::vector<int> z = {0, 119, 120, 121, 150, 151, -1};
  const auto v = coords(21, 1.0);
  Result r = convert(header(1, z) + fch_geometries(1, v));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, completed(counts(7, 1)));
  EXPECT_EQ(r.file("out.xyz"), xyz({"Bq", "Un", "Ux", "??", "??", "??", "??"}, v));
}

// Every section is searched from the top, so their order does not matter.
TEST(FchReader, SectionsInAnyOrder) {
  const auto v1 = coords(9, 1.0);
  const auto v2 = coords(18, 3.0);
  const std::string fchk = "Reordered\n" + fch_geometries(2, v2) + fch_geometries(1, v1) +
                           fch_atomic_numbers(kWaterZ) + fch_scalar("Trajectory MaxJob", 2) +
                           fch_scalar("Trajectory MaxStp", 7);
  Result r = convert(fchk, "2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, completed(note_line(2) + counts(3, 2)));
  EXPECT_EQ(r.file("out.xyz"), xyz(kWater, v2));
}

// A label in the title line is found there first, and that line's columns
// 50-61 give the number.
TEST(FchReader, LabelAlsoInTheTitle) {
  const auto v = coords(9, 1.0);
  Result r = convert(fch_scalar("Trajectory MaxJob", 2) + fch_scalar("Trajectory MaxStp", 1) +
                         fch_scalar("Trajectory MaxJob", 1) + fch_atomic_numbers(kWaterZ) +
                         fch_geometries(1, v),
                     "1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, completed(note_line(2) + counts(3, 1)));
  EXPECT_EQ(r.file("out.xyz"), xyz(kWater, v));
}

// Only whole frames are read: the values after them are never converted, so
// text there does no harm.
TEST(FchReader, ArrayLengthNotWholeFrames) {
  const auto v = coords(12, 1.0);
  const std::vector<std::string> hh = {"H ", "H "};
  struct Case {
    long ncoord;
    std::string array;
    int nstep;
    std::string xyz;
  } cases[] = {
      {16,
       fch_real_lines({v.begin(), v.begin() + 10}) + fch_real_field(v[10]) + fch_real_field(v[11]) +
           "    not a number    not a number\n    not a number\n",
       2, xyz(hh, v)},
      {5, fch_real_lines({v.begin(), v.begin() + 5}), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ncoord);
    Result r = convert(header(1, {1, 1}) +
                       fch_array_head("Traj num       1 Geometries", 'R', c.ncoord) + c.array);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, completed(counts(2, c.nstep)));
    EXPECT_EQ(r.file("out.xyz"), c.xyz);
  }
}

// Without atoms there are no frames; the step count is not divided out.
TEST(FchReader, NoAtoms) {
  for (long natm : {0L, -3L}) {
    SCOPED_TRACE(natm);
    const std::string fchk =
        "Empty\n" + fch_scalar("Trajectory MaxStp", 1) + fch_scalar("Trajectory MaxJob", 1) +
        fch_array_head("Atomic numbers", 'I', natm) + fch_geometries(1, coords(6, 0.0));
    Result r = convert(fchk);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, completed(counts(static_cast<int>(natm), 0)));
    EXPECT_EQ(r.file("out.xyz"), "");
  }
}

// The count of a labelled line is columns 50 to 61, blanks in them ignored
// and missing columns blank: a digit in column 49 or 62 is no part of it.
// The atom count shows in the console, the atomic numbers read and the
// frames.
TEST(FchReader, CountColumns) {
  const std::string head = fmt("%-40s   I   N", "Atomic numbers");  // columns 1-48
  struct Case {
    std::string from49;  // the head line from column 49 on
    int natm;
    // clang-format off
  } cases[] = {
      {"=           2", 2},
      {"=2", 2},
      {"=3          ", 3},
      {"=1          2", 12},
      {"=-00000000003", -3},
      {"9           3", 3},
      {"=           34", 3},
      {"=          1 7", 1},
      {"=     3", 3},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + head + c.from49 + "]");
    const std::size_t n = c.natm > 0 ? static_cast<std::size_t>(c.natm) : 0;
    const auto v = coords(n > 0 ? 3 * static_cast<int>(n) : 6, 1.0);
    const std::string fchk = "Counts\n" + fch_scalar("Trajectory MaxStp", 1) +
                             fch_scalar("Trajectory MaxJob", 1) + head + c.from49 + "\n" +
                             fch_int_lines(std::vector<int>(n, 1)) + fch_geometries(1, v);
    Result r = convert(fchk);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, completed(counts(c.natm, n > 0 ? 1 : 0)));
    EXPECT_EQ(r.file("out.xyz"), n > 0 ? xyz(std::vector<std::string>(n, "H "), v) : "");
  }
}

// --- Several trajectories ----------------------------------------------------

std::string three_trajectories() {
  return header(3, kWaterZ) + fch_geometries(1, coords(18, 1.0)) +
         fch_geometries(2, coords(27, 5.0)) + fch_geometries(3, coords(9, -4.0));
}

// The coordinates of trajectory t (1 to 3) of three_trajectories().
std::vector<double> coords_of(int t) {
  return t == 1 ? coords(18, 1.0) : t == 2 ? coords(27, 5.0) : coords(9, -4.0);
}

TEST(FchReader, ChosenTrajectory) {
  for (std::string answer : {"2\n", "2.5\n", "\n2\n", "  2 7\n"}) {
    SCOPED_TRACE(answer);
    Result r = convert(three_trajectories(), answer);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, completed(note_line(3) + counts(3, 3)));
    EXPECT_EQ(r.file("out.xyz"), xyz(kWater, coords(27, 5.0)));
  }
}

// Answers that are no plain number: null values and a slash leave the
// trajectory at 1; a sign alone is no number.
TEST(FchReader, AnswersOtherThanANumber) {
  for (const TrajectoryAnswer& a : kTrajectoryAnswers) {
    SCOPED_TRACE(a.what);
    Result r = convert(three_trajectories(), a.typed);
    EXPECT_EQ(r.status, a.error) << r.err;
    if (a.error == 0) {
      EXPECT_EQ(r.err, "");
      const auto v = coords_of(a.traj);
      EXPECT_EQ(r.out, completed(note_line(3) + counts(3, static_cast<long long>(v.size() / 9))));
      EXPECT_EQ(r.file("out.xyz"), xyz(kWater, v));
    } else {
      EXPECT_EQ(r.err, diagnostic(a.error, answer_error_description(a.error), -4, stdin_file(r)));
      EXPECT_EQ(r.out, banner_and_prompt() + note_line(3));
      EXPECT_FALSE(r.exists("out.xyz"));
    }
  }
}

// A trajectory that the file does not hold ends the run in good order after
// one more console line, which here is the would-be output path.
TEST(FchReader, MissingTrajectoryStop) {
  struct Case {
    std::string answer;
    std::string label;
  } cases[] = {
      {"0", "Traj num       0 Geometries"},
      {"-1", "Traj num      -1 Geometries"},
      {"7", "Traj num       7 Geometries"},
      {"123456789", "Traj num******** Geometries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Result r =
        run("in.fchk\n" + c.answer + "\nout.xyz\n", {.files = {{"in.fchk", three_trajectories()}}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner_and_prompt() + note_line(3) + " Number of atoms:         3\n" +
                         " Error: Cannot found \"" + c.label + "\"\n" +
                         " Press ENTER button to exit\n");
    EXPECT_FALSE(r.exists("out.xyz"));
  }
}

TEST(FchReader, WordForTheTrajectory) {
  Result r = convert(three_trajectories(), "second\n");
  EXPECT_EQ(r.status, 59);
  EXPECT_EQ(r.out, banner_and_prompt() + note_line(3));
  EXPECT_EQ(r.err, diagnostic(59, "list-directed I/O syntax error", -4, stdin_file(r)));
  EXPECT_FALSE(r.exists("out.xyz"));
}

// --- Files that cannot be converted ------------------------------------------

TEST(FchReader, MissingSectionEndsAtEndOfFile) {
  const std::string atoms = fch_atomic_numbers(kWaterZ) + fch_geometries(1, coords(9, 0.0));
  struct Case {
    const char* what;
    std::string fchk;
    std::string lines;
  } cases[] = {
      {"empty file", "", ""},
      {"no step limit", "T\n" + fch_scalar("Trajectory MaxJob", 1) + atoms, ""},
      {"no trajectory count", "T\n" + fch_scalar("Trajectory MaxStp", 1) + atoms, ""},
      {"no atomic numbers",
       "T\n" + fch_scalar("Trajectory MaxStp", 1) + fch_scalar("Trajectory MaxJob", 1) +
           fch_geometries(1, coords(9, 0.0)),
       ""},
      {"geometries run short",
       header(1, kWaterZ) + fch_array_head("Traj num       1 Geometries", 'R', 18) +
           fch_real_lines(coords(9, 0.0)),
       counts(3, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = convert(c.fchk);
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(r.out, banner_and_prompt() + c.lines);
    EXPECT_EQ(r.err, diagnostic(24, "end-of-file during read", 10, shown(r, "in.fchk")));
    EXPECT_FALSE(r.exists("out.xyz"));
  }
}

TEST(FchReader, BadFieldEndsWithConversionError) {
  struct Case {
    const char* what;
    std::string fchk;
    std::string lines;
    // clang-format off
  } cases[] = {
      {"atomic number with a point",
       "T\n" + fch_scalar("Trajectory MaxStp", 1) +
           fch_scalar("Trajectory MaxJob", 1) + fch_array_head("Atomic numbers", 'I', 3) +
           "           8         1.0           1\n" + fch_geometries(1, coords(9, 0.0)),
       " Number of atoms:         3\n"},
      {"count with a letter",
       "T\n" + fch_scalar("Trajectory MaxStp", 1) + fch_scalar("Trajectory MaxJob", 1) +
           "Atomic numbers                             I   N=          3x\n" + fch_int_lines(kWaterZ) +
           fch_geometries(1, coords(9, 0.0)),
       ""},
      {"coordinate with a letter",
       header(1, kWaterZ) + fch_array_head("Traj num       1 Geometries", 'R', 9) +
           fch_real_lines(coords(5, 0.0)) + "  1.00000000E+00  1.0000000OE+00\n",
       counts(3, 1)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = convert(c.fchk);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, banner_and_prompt() + c.lines);
    EXPECT_EQ(r.err, diagnostic(64, "input conversion error", 10, shown(r, "in.fchk")));
    EXPECT_FALSE(r.exists("out.xyz"));
  }
}

}  // namespace
}  // namespace vx::e2e
