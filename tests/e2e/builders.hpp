// Builders of the end-to-end tests' input files and expected console lines:
// checkpoint sections and Gaussian output blocks laid out as Gaussian writes
// them, and the lines the readers write. Each test composes its fixture from
// these, made for the case it shows.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vx::e2e {

// printf into a string of any length.
template <typename... Args>
std::string fmt(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), format, args...);
  s.pop_back();
  return s;
}

// --- Formatted checkpoint files ------------------------------------------------

// Label in 40 columns, type letter in column 44, value in columns 50-61.
inline std::string fch_scalar(const std::string& label, long long value) {
  return fmt("%-40s   I     %12lld\n", label.c_str(), value);
}

// The head line of an array section: its length, after "N=", in columns 50-61.
inline std::string fch_array_head(const std::string& label, char kind, long long n) {
  return fmt("%-40s   %c   N=%12lld\n", label.c_str(), kind, n);
}

// Integers six to a line in 12 columns.
inline std::string fch_int_lines(const std::vector<int>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    s += fmt("%12d", v[i]);
    if (i % 6 == 5 || i + 1 == v.size()) s += '\n';
  }
  return s;
}

inline std::string fch_real_field(double v) { return fmt("%16.8E", v); }

// Reals five to a line in 16 columns.
inline std::string fch_real_lines(const std::vector<double>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    s += fch_real_field(v[i]);
    if (i % 5 == 4 || i + 1 == v.size()) s += '\n';
  }
  return s;
}

// An array section whose stated length n may differ from the values given.
inline std::string fch_ints(const std::string& label, long long n, const std::vector<int>& v) {
  return fch_array_head(label, 'I', n) + fch_int_lines(v);
}
inline std::string fch_reals(const std::string& label, long long n, const std::vector<double>& v) {
  return fch_array_head(label, 'R', n) + fch_real_lines(v);
}

inline std::string fch_traj_label(int t) { return fmt("Traj num%8d Geometries", t); }

inline std::string fch_atomic_numbers(const std::vector<int>& z) {
  return fch_ints("Atomic numbers", static_cast<long long>(z.size()), z);
}

inline std::string fch_geometries(int traj, const std::vector<double>& values) {
  return fch_reals(fch_traj_label(traj), static_cast<long long>(values.size()), values);
}

// --- Gaussian output files -------------------------------------------------------

// Gaussian writes reals as 4.781547798325D-01.
inline std::string log_real(double v) {
  std::string s = fmt("%21.12E", v);
  s[s.find('E')] = 'D';
  return s;
}

// An atom table headed "Coordinates (Angstroms)", one row per atomic number.
inline std::string log_atom_table(const std::vector<int>& z) {
  std::string t =
      "                          Input orientation:                          \n"
      " ---------------------------------------------------------------------\n"
      " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
      " Number     Number       Type             X           Y           Z\n"
      " ---------------------------------------------------------------------\n";
  for (std::size_t i = 0; i < z.size(); ++i) {
    t +=
        fmt(" %6zu %10d %11d %14.6f %11.6f %11.6f\n", i + 1, z[i], 0, 1.5 * double(i), -0.25, 0.75);
  }
  return t + " ---------------------------------------------------------------------\n";
}

inline std::string log_summary_line(int step) {
  return fmt(" Summary information for step %6d\n", step);
}

// One atom line of a "Cartesian coordinates:" block.
inline std::string log_atom_line(int i, double x, double y, double z) {
  return fmt(" I=%5d X=%s Y=%s Z=%s\n", i, log_real(x).c_str(), log_real(y).c_str(),
             log_real(z).c_str());
}

// --- The readers' console lines ----------------------------------------------------

inline std::string atoms_line(long long n) { return fmt(" Number of atoms:%10lld\n", n); }
inline std::string steps_line(long long n) {
  return fmt(" Number of steps in the trajectory: %10lld\n", n);
}
inline std::string counts(long long natm, long long nstep) {
  return atoms_line(natm) + steps_line(nstep);
}
inline std::string note_line(int ntraj) {
  return fmt(" Note: There are%8d trajectories, read which one? e.g. 2\n", ntraj);
}

}  // namespace vx::e2e
