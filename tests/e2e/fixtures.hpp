// Input files and console texts shared by the end-to-end tests of the driver.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"

namespace vx::e2e {

// A Gaussian output whose atom table is empty and which has no step
// summaries: whatever reader reads it, the XYZ file comes out empty.
inline const std::string kNoTrajectory =
    " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
    " Number     Number       Type             X           Y           Z\n"
    " ---------------------------------------------------------------------\n"
    " ---------------------------------------------------------------------\n";

// A Gaussian output with one oxygen atom in one step, for the cases where
// something must be written to the XYZ file.
inline const std::string kOneFrame =
    " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
    " Number     Number       Type             X           Y           Z\n"
    " ---------------------------------------------------------------------\n"
    "      1          8           0        0.000000    0.000000    0.000000\n"
    " ---------------------------------------------------------------------\n"
    " Summary information for step      1\n"
    " Cartesian coordinates: (bohr)\n"
    " I=    1 X=   1.000000000000D+00 Y=   2.000000000000D+00 Z=   3.000000000000D+00\n";

inline const std::string kRetry = " Error: Cannot found this file, input again\n";

// Answers to " Note: There are N trajectories, read which one?" whose reading
// is not a plain number, for a file of three trajectories: the trajectory
// read, or the error that ends the run (0 for none). The answer is read into
// a value that is 1 before the read, so what leaves it alone reads
// trajectory 1.
struct TrajectoryAnswer {
  const char* what;
  std::string typed;  // the console lines, line feeds included
  int traj;
  int error;
};
inline const std::vector<TrajectoryAnswer> kTrajectoryAnswers = {
    {"a comma is a null value", ",\n", 1, 0},
    {"two commas are a null value", ",,\n", 1, 0},
    {"a comma before the first value is a null value", ", 3\n", 1, 0},
    {"a slash ends the read", "/\n", 1, 0},
    {"a slash after blanks", " /\n", 1, 0},
    {"a blank line is passed over", "  \n2\n", 2, 0},
    {"an empty line, then a slash", "\n/\n", 1, 0},
    {"r* are r null values", "2*\n", 1, 0},
    {"r*c is r copies of c", "1*3\n", 3, 0},
    {"a fraction is cut off", "2.9\n", 2, 0},
    {"a lone minus sign", "-\n", 0, 59},
    {"a lone plus sign", "+\n", 0, 59},
};

// The description of the errors an answer to the question can end with.
inline std::string answer_error_description(int number) {
  return number == 59 ? "list-directed I/O syntax error" : "input conversion error";
}

// The console of a run that reached the completion line after `rejected`
// refused input paths. The reader's own lines in between belong to the
// reader and are not looked at here.
inline void expect_complete_dialogue(const Result& r, int rejected) {
  std::string head = banner_and_prompt();
  for (int i = 0; i < rejected; ++i) head += kRetry;
  std::string tail = output_prompt() + finished_line();
  ASSERT_TRUE(r.out.starts_with(head)) << r.out;
  ASSERT_TRUE(r.out.ends_with(tail)) << r.out;
  std::string middle = r.out.substr(head.size(), r.out.size() - head.size() - tail.size());
  EXPECT_EQ(middle.find(kRetry), std::string::npos) << r.out;
}

// The diagnostic line for an error on a channel.
inline std::string diagnostic(int number, const std::string& description, int unit,
                              const std::string& file) {
  return "veltranix: severe (" + std::to_string(number) + "): " + description + ", unit " +
         std::to_string(unit) + ", file " + file + "\n";
}

// The path under which the program sees the harness's standard input file.
// Wine cannot name a file that it was handed as a standard stream.
inline std::string stdin_file(const Result& r) {
  return target_is_windows() ? "stdin" : (r.dir / ".harness" / "stdin").string();
}

// The name of the null device as the program shows a standard stream on it.
inline std::string null_device_name() { return target_is_windows() ? "NUL" : "/dev/null"; }

// The prefix that runs the program as a user without privileges, so that
// permission checks apply although the tests run as root: nothing for a
// user who is not root, setpriv for root, none at all when setpriv fails.
inline std::optional<std::vector<std::string>> unprivileged_prefix() {
  if (::geteuid() != 0) return std::vector<std::string>{};
  static const bool setpriv_works =
      std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") == 0;
  if (!setpriv_works) return std::nullopt;
  return std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

}  // namespace vx::e2e
