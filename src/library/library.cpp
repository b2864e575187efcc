// The readers as a library (see library.hpp): every call with its own
// channel, store and dialogue, the program's errors as the library's.
#include "library/library.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "output/extxyzwriter.hpp"
#include "output/xyzwriter.hpp"
#include "platform/os.hpp"
#include "readers/dialogue.hpp"
#include "readers/fchreader.hpp"
#include "readers/logreader.hpp"
#include "readers/step_summaries.hpp"
#include "store/constants.hpp"
#include "store/masses.hpp"
#include "util/channel.hpp"
#include "util/fatal.hpp"
#include "util/files.hpp"

namespace vx::library {

namespace {

std::string choice_message(const std::string& path, std::int32_t count,
                           std::optional<std::int32_t> asked) {
  std::string m =
      "the file holds " + std::to_string(count) + (count == 1 ? " trajectory" : " trajectories");
  if (!asked)
    m += ": name one of 1 to " + std::to_string(count);
  else
    m = "no trajectory " + std::to_string(*asked) + ": " + m +
        (count == 1 ? ", number 1" : ", numbered 1 to " + std::to_string(count));
  return path + ": " + m;
}

const char* unavailable_words(InputUnavailable::Why why) {
  switch (why) {
    case InputUnavailable::Why::missing: return "no such file";
    case InputUnavailable::Why::folder: return "a folder, not a file";
    default: return "permission to read denied";
  }
}

}  // namespace

InputUnavailable::InputUnavailable(Why why, std::string path, std::string message)
    : Error(End::unavailable, why == Why::refused ? kPermissionDenied : kFileNotFound, path,
            message.empty() ? path + ": " + unavailable_words(why) : std::move(message)),
      why(why) {}

BadTrajectoryChoice::BadTrajectoryChoice(std::string path, std::int32_t count,
                                         std::optional<std::int32_t> asked)
    : Error(End::bad_choice, 0, path, choice_message(path, count, asked)),
      count(count),
      asked(asked) {}

TrajectoryMissing::TrajectoryMissing(std::string path, std::int32_t trajectory, std::string label)
    : Error(End::missing, 0, path,
            path + ": trajectory " + std::to_string(trajectory) +
                " is not in the file: it holds no \"" + label + "\""),
      trajectory(trajectory),
      label(std::move(label)) {}

namespace {

// The caller's answers: the trajectory it names, checked against what the
// file offers; or, for a count alone, the end of the read once the count is
// known. Nothing is written anywhere.
class CallersChoice final : public Dialogue {
 public:
  CallersChoice(const std::string& path, std::optional<std::int32_t> asked, bool count_only)
      : path_(path), asked_(asked), count_only_(count_only) {}

  std::optional<std::int32_t> choose_trajectory(std::int32_t named) override {
    offered_ = named >= 2 ? named : 1;
    if (count_only_) return std::nullopt;
    if (asked_ ? (*asked_ < 1 || *asked_ > offered_) : offered_ >= 2)
      throw BadTrajectoryChoice(path_, offered_, asked_);
    return asked_.value_or(1);
  }
  void count_found(std::string_view, std::int32_t) override {}
  void geometries_missing(std::string_view label) override { missing(label); }
  void start_point_missing(std::string_view label) override { missing(label); }

  std::int32_t offered() const { return offered_; }

 private:
  [[noreturn]] void missing(std::string_view label) {
    throw TrajectoryMissing(path_, asked_.value_or(1), std::string(label));
  }

  const std::string& path_;
  std::optional<std::int32_t> asked_;
  bool count_only_;
  std::int32_t offered_ = 1;
};

// What the log's reader gives of each frame beside its coordinates. The
// velocities are divided by the square roots of the atoms' masses as they
// come (a multiplication by a factor per atom); a table stays empty until a
// frame has a value of it.
class StepNotes final : public StepSink {
 public:
  StepNotes(StepInfo& info, const TrajectoryStore& store) : info_(info), store_(store) {}

  void step(std::size_t frame, std::size_t frames, const StepData& d) override {
    const std::size_t per_frame = 3 * store_.atoms();
    if (frame == 0) start(frames);
    const StepSummary& s = d.summary;
    info_.steps[frame] = s.step;
    info_.time_fs[frame] = s.time_fs;
    info_.energies[3 * frame] = s.ekin;
    info_.energies[3 * frame + 1] = s.epot;
    info_.energies[3 * frame + 2] = s.etot;
    info_.scf_energy[frame] = d.scf_energy;
    if (per_frame == 0) return;
    // Each frame's entries written once, in turn: NaN where it has none.
    if (d.forces.size() == per_frame) {
      catch_up(info_.forces, frame, frames, per_frame);
      info_.forces.insert(info_.forces.end(), d.forces.begin(), d.forces.end());
    }
    if (d.mw_velocities.size() == per_frame) {
      catch_up(info_.velocities, frame, frames, per_frame);
      info_.velocities.resize((frame + 1) * per_frame);
      double* v = info_.velocities.data() + frame * per_frame;
      for (std::size_t i = 0; i < store_.atoms(); ++i)
        for (std::size_t c = 0; c < 3; ++c) v[3 * i + c] = d.mw_velocities[3 * i + c] * factor_[i];
    }
    if (frame + 1 == frames) {
      if (!info_.forces.empty()) catch_up(info_.forces, frames, frames, per_frame);
      if (!info_.velocities.empty()) catch_up(info_.velocities, frames, frames, per_frame);
    }
  }

  // From sqrt(amu)*Bohr/s, divided by the square root of the mass, to
  // Angstrom/fs.
  static constexpr double kVelocityFactor = kCodataBohrInAngstrom * 1e-15;

  // The table of the frames before `frame`, NaN for those without a value;
  // its room for every frame taken at once.
  static void catch_up(std::vector<double>& table, std::size_t frame, std::size_t frames,
                       std::size_t per_frame) {
    if (table.capacity() == 0) {
      table.reserve(frames * per_frame);
      // Filled from its start, as the store's tables: huge pages take
      // fewer faults.
      os::advise_huge_pages(table.data(), table.capacity() * sizeof(double));
    }
    table.resize(frame * per_frame, kNotGiven);
  }

  // After a read that left out its last frame: every table of the frames
  // read, NaN where a frame has no value.
  void finish(std::size_t frames) {
    if (info_.steps.size() <= frames) return;
    const std::size_t per_frame = 3 * store_.atoms();
    info_.steps.resize(frames);
    info_.time_fs.resize(frames);
    info_.energies.resize(3 * frames);
    info_.scf_energy.resize(frames);
    for (std::vector<double>* table : {&info_.forces, &info_.velocities})
      if (!table->empty()) table->resize(frames * per_frame, kNotGiven);
  }

 private:
  void start(std::size_t frames) {
    info_.steps.assign(frames, 0);
    info_.time_fs.assign(frames, kNotGiven);
    info_.energies.assign(3 * frames, kNotGiven);
    info_.scf_energy.assign(frames, kNotGiven);
    factor_.resize(store_.atoms());
    for (std::size_t i = 0; i < store_.atoms(); ++i)
      factor_[i] = kVelocityFactor / std::sqrt(isotope_mass(store_.ATMIDX[i]));
  }

  StepInfo& info_;
  const TrajectoryStore& store_;
  std::vector<double> factor_;  // per atom, from the log's unit to Angstrom/fs
};

// The input channel of a call. It reads into its own buffer, never through
// a mapped view: every map and unmap takes the process's lock over its
// address space, and every unmap stops each other thread of the process to
// drop the pages from its processor's tables, so that threads reading views
// at once would wait on one another, where their reads of the system's page
// cache do not.
class CallInput : public InputChannel {
 public:
  CallInput() : InputChannel(kUnitData, kDefaultCapacity, 0) {}
};

// Opens the input; a missing file, a folder or one that may not be read is
// said as such.
std::optional<os::FileId> open_data(InputChannel& in, const std::string& path) {
  if (!names_existing_file(path)) {
    // A path holding a NUL byte names nothing, whatever lies before it.
    const bool named = path.find('\0') == std::string::npos;
    if (named && os::file_kind(path) == os::FileKind::folder)
      throw InputUnavailable(InputUnavailable::Why::folder, path, {});
    // The system refused to look: not missing, but not to be read.
    if (named && os::lookup_refused(path))
      throw InputUnavailable(InputUnavailable::Why::refused, path, {});
    throw InputUnavailable(InputUnavailable::Why::missing, path, {});
  }
  try {
    return open_input(in, path);
  } catch (const FatalError& e) {
    if (e.number == kPermissionDenied)
      throw InputUnavailable(InputUnavailable::Why::refused, path, diagnostic_line(e));
    if (e.number == kFileNotFound) throw InputUnavailable(InputUnavailable::Why::missing, path, {});
    throw;
  }
}

void run_reader(Kind kind, InputChannel& in, TrajectoryStore& store, Dialogue& dialogue,
                StepSink* steps, LogTail* tail = nullptr) {
  if (kind == Kind::checkpoint) {
    read_checkpoint(in, store, dialogue);
  } else {
    read_log(in, store, dialogue, steps, tail);
  }
}

// A log's read of a job that may still be writing it: the trajectory's
// frames as far as they are complete, and whether it is whole.
void read_log_tail(Trajectory& t, CallInput& in, CallersChoice& choice, LogTail& tail) {
  StepNotes notes(t.info, t.store);
  read_log(in, t.store, choice, &notes, &tail);
  if (tail.cut) notes.finish(t.store.frames());
  t.complete = tail.finished;
  t.cut = tail.cut;
  t.trajectory = tail.trajectory;
}

// The program's fatal error as the library's Error, memory refused to the
// library's own work as the fatal error 41, as the program ends on them.
template <typename F>
auto as_library_errors(const std::string& path, F f) {
  try {
    try {
      return f();
    } catch (const std::bad_alloc&) {
      throw FatalError{kNoMemory, false, 0, {}};
    }
  } catch (const FatalError& e) {
    throw Error(Error::End::failed, e.number, path, diagnostic_line(e));
  }
}

}  // namespace

void set_interrupt_check(void (*check)()) { detail::interrupt_check = check; }

Kind reader_for(const std::string& path, Kind kind) {
  if (kind != Kind::by_path) return kind;
  return chooses_fch_reader(path) ? Kind::checkpoint : Kind::log;
}

std::int32_t count_trajectories(const std::string& path, Kind kind) {
  return as_library_errors(path, [&] {
    CallInput in;
    TrajectoryStore store;
    CallersChoice choice(path, std::nullopt, true);
    open_data(in, path);
    run_reader(reader_for(path, kind), in, store, choice, nullptr);
    return choice.offered();
  });
}

Trajectory read(const std::string& path, std::optional<std::int32_t> trajectory, Kind kind) {
  return as_library_errors(path, [&] {
    Trajectory t;
    t.path = path;
    t.kind = reader_for(path, kind);
    t.trajectory = trajectory.value_or(1);
    CallInput in;
    CallersChoice choice(path, trajectory, false);
    if (std::optional<os::FileId> id = open_data(in, path))
      t.input = FileIdentity{id->volume, id->file};
    if (t.kind == Kind::log) {
      LogTail tail;
      read_log_tail(t, in, choice, tail);
    } else {
      run_reader(t.kind, in, t.store, choice, nullptr);
    }
    in.close();
    t.store.derive_symbols();
    t.store.convert_to_angstrom();
    return t;
  });
}

Follower::Follower(std::string path, std::optional<std::int32_t> trajectory)
    : path_(std::move(path)), trajectory_(trajectory) {}

Follower::~Follower() = default;

Trajectory Follower::poll() {
  return as_library_errors(path_, [&] {
    // Before the log holds the trajectory's start a poll gives this: no
    // steps, no atoms.
    const auto nothing_yet = [&] {
      Trajectory none;
      none.path = path_;
      none.trajectory = trajectory_.value_or(1);
      none.complete = false;
      return none;
    };
    Trajectory t = nothing_yet();
    CallInput in;
    CallersChoice choice(path_, trajectory_, false);
    if (std::optional<os::FileId> id = open_data(in, path_))
      t.input = FileIdentity{id->volume, id->file};
    LogTail tail;
    tail.resume = std::static_pointer_cast<const LogTail::Resume>(resume_);
    bool read = true;
    try {
      read_log_tail(t, in, choice, tail);
    } catch (const TrajectoryMissing&) {
      if (resume_) throw;
      read = false;
    } catch (const FatalError& e) {
      // The log's head still being written: its atoms or the trajectory's
      // start not there yet.
      if (resume_ || e.number != kEndOfFile) throw;
      read = false;
    }
    bytes_read_ += in.bytes_taken();
    if (!read) {
      in.close_quietly();
      return nothing_yet();
    }
    in.close();
    resume_ = tail.resume;
    finished_ = tail.finished;
    t.store.derive_symbols();
    t.store.convert_to_angstrom();
    return t;
  });
}

namespace {

// Runs `open` and `write` over a new output channel under `name` and closes
// it; a failure closes it without a check, an interrupt drops what is
// buffered.
template <typename O, typename W>
void write_through(const std::string& name, O open, W write) {
  as_library_errors(name, [&] {
    OutputChannel out(kUnitData);
    try {
      open(out);
      write(out);
      out.close();
    } catch (const FatalError&) {
      out.close_quietly();
      throw;
    }
  });
}

// Opens the output (never the input file) and writes it.
template <typename W>
void write_output(const Trajectory& t, const std::string& path, W write) {
  write_through(
      path,
      [&](OutputChannel& out) {
        std::optional<os::FileId> input;
        if (t.input) input = os::FileId{t.input->volume, t.input->file};
        open_output(out, path, input);
      },
      write);
}

// The same over an output the caller holds open, which stays open.
template <typename W>
void write_held_output(const Trajectory& t, std::intptr_t handle, W write) {
  const os::Handle h = static_cast<os::Handle>(handle);
  const std::string name = os::stream_name(h, "output");
  write_through(
      name,
      [&](OutputChannel& out) {
        if (t.input && os::file_id(h) == os::FileId{t.input->volume, t.input->file})
          fatal(kBadFileName, kUnitData, name);
        out.attach(h, name, false);
      },
      write);
}

void check_frames(const Trajectory& t, std::span<const std::size_t> frames) {
  for (const std::size_t f : frames)
    if (f >= t.store.frames())
      throw std::out_of_range("frame " + std::to_string(f) + " of a trajectory of " +
                              std::to_string(t.store.frames()) + " frames");
}

// A per-frame table of the log's, or null where the read gave none.
template <typename T>
const T* table_of(const std::vector<T>& v, std::size_t per_frame, const Trajectory& t) {
  return !v.empty() && v.size() == per_frame * t.store.frames() ? v.data() : nullptr;
}

}  // namespace

void write_xyz(const Trajectory& t, const std::string& path) {
  write_output(t, path, [&](OutputChannel& out) { vx::write_xyz(out, t.store); });
}

void write_xyz(const Trajectory& t, const std::string& path, std::span<const std::size_t> frames) {
  check_frames(t, frames);
  write_output(t, path, [&](OutputChannel& out) { vx::write_xyz_frames(out, t.store, frames); });
}

std::vector<double> masses(const Trajectory& t) {
  std::vector<double> m(t.store.atoms());
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = isotope_mass(t.store.ATMIDX[i]);
  return m;
}

std::vector<double> potential_energy(const Trajectory& t) {
  const std::size_t n = t.store.frames();
  std::vector<double> e(n, kNotGiven);
  const double* scf = table_of(t.info.scf_energy, 1, t);
  const double* summary = table_of(t.info.energies, 3, t);
  for (std::size_t f = 0; f < n; ++f) {
    if (scf && !std::isnan(scf[f]))
      e[f] = scf[f];
    else if (summary)
      e[f] = summary[3 * f + 1];
  }
  return e;
}

namespace {

// The extended XYZ file's tables of the trajectory; `energy` holds the
// potential energies they point to.
ExtxyzTables extxyz_tables(const Trajectory& t, const std::vector<double>& energy) {
  ExtxyzTables tables;
  const std::size_t per_frame = 3 * t.store.atoms();
  tables.steps = table_of(t.info.steps, 1, t);
  tables.time_fs = table_of(t.info.time_fs, 1, t);
  tables.energy = energy.data();
  tables.forces = table_of(t.info.forces, per_frame, t);
  tables.velocities = table_of(t.info.velocities, per_frame, t);
  return tables;
}

}  // namespace

void write_extxyz(const Trajectory& t, const std::string& path,
                  std::span<const std::size_t> frames) {
  check_frames(t, frames);
  const std::vector<double> energy = potential_energy(t);
  const ExtxyzTables tables = extxyz_tables(t, energy);
  write_output(t, path,
               [&](OutputChannel& out) { vx::write_extxyz(out, t.store, tables, frames); });
}

void write_xyz_to(const Trajectory& t, std::intptr_t handle,
                  std::optional<std::span<const std::size_t>> frames) {
  if (frames) check_frames(t, *frames);
  write_held_output(t, handle, [&](OutputChannel& out) {
    if (frames)
      vx::write_xyz_frames(out, t.store, *frames);
    else
      vx::write_xyz(out, t.store);
  });
}

void write_extxyz_to(const Trajectory& t, std::intptr_t handle, std::span<const std::size_t> frames,
                     std::string_view source, std::int32_t source_trajectory) {
  check_frames(t, frames);
  const std::vector<double> energy = potential_energy(t);
  const ExtxyzTables tables = extxyz_tables(t, energy);
  const ExtxyzSource from{source, source_trajectory};
  write_held_output(
      t, handle, [&](OutputChannel& out) { vx::write_extxyz(out, t.store, tables, frames, from); });
}

}  // namespace vx::library
