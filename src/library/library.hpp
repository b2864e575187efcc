// The readers as a library: the program's own readers, store and writer
// driven by a caller instead of the console dialogue. The console goes to
// memory (the trajectory answer comes from the caller, the count lines are
// kept), a fatal error or the missing-trajectory stop becomes an exception,
// and the store is handed over to the caller, emptied for the next read.
//
// One read at a time: every call takes the library's lock for as long as it
// uses the program's channels and store, so calls from several threads are
// safe and follow one another. What the calls share is never destroyed, so
// that the process may end while a thread is inside one; in the child of a
// fork the lock is free and the first call lets go of what a call of the
// parent's left (its thread is gone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os.hpp"
#include "store/store.hpp"
#include "util/fatal.hpp"
#include "util/interrupt.hpp"

namespace vx::library {

// Which reader takes the file: chosen by the path as the program does (a
// path holding ".fch" is a checkpoint), or named by the caller.
enum class Kind { by_path, checkpoint, log };

// The input is missing, a folder, or may not be read: raised before any
// reader runs, with the path as given.
struct InputUnavailable {
  enum class Why { missing, folder, refused } why;
  std::string path;
  std::string message;  // the program's diagnostic where it has one
};

// The trajectory asked for is no number the file offers (`count` is what
// it offers, 1 where it names none), or none was named where it offers
// several (`asked` empty).
struct BadTrajectoryChoice {
  std::int32_t count;
  std::optional<std::int32_t> asked;
  std::string message;
};

// The program's missing-trajectory stop: the file offers the trajectory but
// holds no such section (a log: no start point of it, where the program
// finds no steps and writes an XYZ file without frames). `label` is the
// text searched; `console` what the program wrote on the console up to the
// stop.
struct TrajectoryMissing {
  std::string label;
  std::string console;
};

// Every other end is the program's fatal error, vx::FatalError, as it
// would end the program: the error number is its exit status, and
// diagnostic_line() its diagnostic. Memory refused to the library itself
// is the fatal error 41 as well.

// What the log's summary block of each frame says beside the coordinates.
// The readers never look at these: they are taken on the side and a line
// that is missing or damaged leaves NaN, nothing else.
struct StepInfo {
  std::vector<std::int64_t> steps;  // the number on each frame's summary line
  std::vector<double> time_fs;      // "Time (fs)", NaN where absent
  std::vector<double> energies;     // EKin, EPot, ETot per frame (Hartree), NaN where absent
};

struct Trajectory {
  // The program's store after the driver's work on it: symbols derived,
  // coordinates in Angstrom. ATMX, ATMY and ATMZ lie in one block, in that
  // order, so that all coordinates are one strided array.
  TrajectoryStore store;
  std::string path;
  Kind kind = Kind::log;            // checkpoint or log, as read
  std::int32_t trajectory = 1;      // 1-based
  std::string console;              // what the reader wrote on the console
  StepInfo info;                    // log only; empty for a checkpoint
  std::optional<os::FileId> input;  // the input file's identity, when known
};

// The caller's check for a request to stop (util/interrupt.hpp): made at
// every few milliseconds of a call's work and whenever a wait for its input
// or output is interrupted by a signal. It ends the call by throwing
// Interrupted, which leaves through the call's usual cleanup: the files
// closed (what an interrupted write has buffered is dropped), the store
// emptied, the library ready for the next call. None by default; set it
// before the first call.
void set_interrupt_check(void (*check)());
using vx::Interrupted;

// The reader the program would take for that path and kind.
Kind reader_for(const std::string& path, Kind kind);

// The number of trajectories the program offers for the file (1 where the
// file names none). Reads only as far as the count.
std::int32_t count_trajectories(const std::string& path, Kind kind = Kind::by_path);

// Reads one trajectory; `trajectory` empty takes the only one.
Trajectory read(const std::string& path, std::optional<std::int32_t> trajectory = std::nullopt,
                Kind kind = Kind::by_path);

// Writes the trajectory's XYZ file: the bytes the program writes for the
// same input and trajectory. The output may not be the input file.
// The store is lent to the writer for the call and is back, unchanged, when
// it returns, whatever the way out.
void write_xyz(Trajectory& t, const std::string& path);

}  // namespace vx::library
