// The readers as a library: the program's readers and writer, each call
// with its own input or output, store and answers, run by a caller in place
// of the console dialogue. Calls from any number of threads run at once,
// each its own: two threads may read the same file, or write the same
// trajectory. Every failure is an Error (or one of its kinds below), which
// carries the program's exit status for the same end, the path and a
// message; a call that fails leaves nothing open and nothing held.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/store.hpp"
#include "util/interrupt.hpp"

namespace vx::library {

// Which reader takes the file: chosen by the path as the program does (a
// path holding ".fch" is a checkpoint), or named by the caller.
enum class Kind { by_path, checkpoint, log };

// Every end of a call but success and an interrupt.
class Error : public std::exception {
 public:
  enum class End {
    failed,       // the program's fatal error: `status` is its error number
    unavailable,  // InputUnavailable
    bad_choice,   // BadTrajectoryChoice
    missing,      // TrajectoryMissing
  };
  Error(End end, int status, std::string path, std::string message)
      : end(end), status(status), path(std::move(path)), message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }

  End end;
  // The program's exit status for the same end: the error number of its
  // fatal error (24, 39, 41, ...; 9 or 29 for an input it may not read or
  // cannot find), 0 for the good-order stop of a missing trajectory and for
  // a choice it would have taken as typed.
  int status;
  std::string path;     // the path as the caller gave it
  std::string message;  // the program's diagnostic line, or the library's own words
};

// The input is missing, a folder, or may not be read: raised before any
// reader runs.
class InputUnavailable : public Error {
 public:
  enum class Why { missing, folder, refused };
  InputUnavailable(Why why, std::string path, std::string message);
  Why why;
};

// The trajectory asked for is no number the file offers (`count` is what
// it offers, 1 where it names none), or none was named where it offers
// several (`asked` empty).
class BadTrajectoryChoice : public Error {
 public:
  BadTrajectoryChoice(std::string path, std::int32_t count, std::optional<std::int32_t> asked);
  std::int32_t count;
  std::optional<std::int32_t> asked;
};

// The program's missing-trajectory stop: the file offers the trajectory but
// holds no such section (a checkpoint: no "Traj num N Geometries"; a log:
// no start point of it, where the program finds no steps and writes an XYZ
// file without frames). `label` is the text searched.
class TrajectoryMissing : public Error {
 public:
  TrajectoryMissing(std::string path, std::int32_t trajectory, std::string label);
  std::int32_t trajectory;
  std::string label;
};

// What the log says of each frame beside its coordinates: its summary
// block's values, the energy and forces of the ab initio point the step was
// taken at, and the velocities. A line or block that is missing, damaged or
// out of place leaves NaN, nothing else. The per-atom tables run frame
// after frame, atom after atom, x, y, z.
struct StepInfo {
  std::vector<std::int64_t> steps;  // the number on each frame's summary line
  std::vector<double> time_fs;      // "Time (fs)", NaN where absent
  std::vector<double> energies;     // EKin, EPot, ETot per frame (Hartree), NaN where absent
  std::vector<double> scf_energy;   // the point's "SCF Done" energy (Hartree)
  std::vector<double> forces;       // the point's forces (Hartree/Bohr, as the log prints them)
  std::vector<double> velocities;   // Angstrom/fs
};

// The identity of a file, so that a write never replaces the file read.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
};

struct Trajectory {
  // The store after the program's work on it: symbols derived, coordinates
  // in Angstrom. ATMX, ATMY and ATMZ lie in one block, in that order, so
  // that all coordinates are one strided array.
  TrajectoryStore store;
  std::string path;
  Kind kind = Kind::log;              // checkpoint or log, as read
  std::int32_t trajectory = 1;        // 1-based
  StepInfo info;                      // log only; empty for a checkpoint
  std::optional<FileIdentity> input;  // the input file's, when known
  // False for a log whose job was still writing it (or was stopped): one
  // that ends inside its last step, whose complete steps alone were read,
  // or after its last step without the job's termination line. A
  // checkpoint, and a log whose trajectory is followed by another, are
  // complete.
  bool complete = true;
  bool cut = false;  // the log ended inside a step, which was left out
};

// The caller's check for a request to stop (util/interrupt.hpp): made at
// every few milliseconds of a call's work and whenever a wait for its input
// or output is interrupted by a signal, in whatever thread the call runs.
// It ends the call by throwing Interrupted (or its own exception), which
// leaves through the call's usual cleanup: the files closed (what an
// interrupted write has buffered is dropped), nothing held. None by
// default; set it before the first call.
void set_interrupt_check(void (*check)());
using vx::Interrupted;

// The reader the program would take for that path and kind.
Kind reader_for(const std::string& path, Kind kind);

// The number of trajectories the file offers (1 where it names none). Reads
// only as far as the count.
std::int32_t count_trajectories(const std::string& path, Kind kind = Kind::by_path);

// Reads one trajectory; `trajectory` empty takes the only one. A log that
// ends inside its last step gives the steps before it (`complete` false),
// where the program ends with the fatal error 24.
Trajectory read(const std::string& path, std::optional<std::int32_t> trajectory = std::nullopt,
                Kind kind = Kind::by_path);

// A log followed while its job writes it: each poll reads what the log
// gained since the one before, and gives the steps completed since as a
// trajectory of their own (the atoms of every poll's are the same). A poll
// reads the bytes appended since the last complete step it gave, not the
// whole file, once the first has found the trajectory's start. Until the
// log holds its atoms and the trajectory's start, a poll gives no steps.
class Follower {
 public:
  explicit Follower(std::string path, std::optional<std::int32_t> trajectory = std::nullopt);
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  Trajectory poll();
  // The trajectory's end is in the file (a termination line after its last
  // step, or the next trajectory's first): no poll gives more.
  bool finished() const { return finished_; }
  // The bytes the polls have taken from the file, for a check of their cost.
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  std::string path_;
  std::optional<std::int32_t> trajectory_;
  std::shared_ptr<const void> resume_;
  bool finished_ = false;
  std::uint64_t bytes_read_ = 0;
};

// Writes the trajectory's XYZ file: the bytes the program writes for the
// same input and trajectory. The output may not be the input file.
void write_xyz(const Trajectory& t, const std::string& path);
// The same for the frames named (0-based, in that order, repeats allowed),
// as for a trajectory of those frames alone.
void write_xyz(const Trajectory& t, const std::string& path, std::span<const std::size_t> frames);

// The atoms' masses in amu: each element's most abundant isotope's, the
// masses Gaussian takes unless told otherwise; NaN for a number without one
// (0, a ghost atom, and any beyond 118).
std::vector<double> masses(const Trajectory& t);

// The energy a frame's potential is given as: the SCF energy of its point
// where the log has one, else its summary's EPot (Hartree); NaN where
// neither is given, and for every frame of a checkpoint.
std::vector<double> potential_energy(const Trajectory& t);

// Writes the frames named as extended XYZ, in the layout ASE reads: per
// frame its potential energy (eV), step number and time, per atom its
// position, and the forces (eV/Angstrom) and velocities (Angstrom/fs) where
// the log gives them. The output may not be the input file.
void write_extxyz(const Trajectory& t, const std::string& path,
                  std::span<const std::size_t> frames);

// The same writes into an output the caller holds open (`handle`, a file
// descriptor on POSIX), from where it stands: standard output, or one file
// that gathers the frames of many trajectories, written one call after
// another. The output is neither replaced nor closed; a failure names it
// as the system knows it. It may not be the input file. `frames` empty
// (std::nullopt) for the XYZ file writes every frame, as write_xyz does.
void write_xyz_to(const Trajectory& t, std::intptr_t handle,
                  std::optional<std::span<const std::size_t>> frames = std::nullopt);
// With a `source`, every frame's comment line names it: source="..." and,
// where `source_trajectory` is not 0, trajectory=N (see
// output/extxyzwriter.hpp).
void write_extxyz_to(const Trajectory& t, std::intptr_t handle, std::span<const std::size_t> frames,
                     std::string_view source = {}, std::int32_t source_trajectory = 0);

}  // namespace vx::library
