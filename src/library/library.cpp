// The readers as a library (see library.hpp): one read at a time over the
// program's channels and store, the console in memory.
#include "library/library.hpp"

#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "output/xyzwriter.hpp"
#include "readers/console_lines.hpp"
#include "readers/fchreader.hpp"
#include "readers/logreader.hpp"
#include "readers/step_summaries.hpp"
#include "util/channel.hpp"
#include "util/files.hpp"
#include "util/forever.hpp"

namespace vx::library {

namespace {

// The trajectory the caller names, checked against what the reader offers
// as it chooses; a count alone ends the read there.
struct Choice {
  std::optional<std::int32_t> asked;
  bool count_only = false;
};
struct Counted {
  std::int32_t count;
};
Choice* current_choice = nullptr;

std::string choice_message(std::int32_t count, std::optional<std::int32_t> asked) {
  std::string m =
      "the file holds " + std::to_string(count) + (count == 1 ? " trajectory" : " trajectories");
  if (!asked) return m + ": name one of 1 to " + std::to_string(count);
  return "no trajectory " + std::to_string(*asked) + ": " + m +
         (count == 1 ? ", number 1" : ", numbered 1 to " + std::to_string(count));
}

void on_trajectories_offered(std::int32_t count) {
  const Choice& c = *current_choice;
  if (c.count_only) throw Counted{count};
  if (c.asked ? (*c.asked < 1 || *c.asked > count) : count >= 2)
    throw BadTrajectoryChoice{count, c.asked, choice_message(count, c.asked)};
}

// The summary values of the log's frames, taken as the reading pass goes.
StepInfo* current_info = nullptr;

void on_frame_summary(std::size_t frame, std::size_t frames) {
  StepInfo& info = *current_info;
  if (frame == 0) {
    info.steps.assign(frames, 0);
    info.time_fs.assign(frames, kNotGiven);
    info.energies.assign(3 * frames, kNotGiven);
  }
  const StepSummary s = read_step_summary(data_in);
  info.steps[frame] = s.step;
  info.time_fs[frame] = s.time_fs;
  info.energies[3 * frame] = s.ekin;
  info.energies[3 * frame + 1] = s.epot;
  info.energies[3 * frame + 2] = s.etot;
}

// A log that holds no start point of the trajectory asked for: the program
// would find no steps there, the caller learns that it is not in the file.
struct NotInLog {
  std::string label;
};

void on_trajectory_not_found(std::string_view label) { throw NotInLog{std::string(label)}; }

// One use of the program's channels and store: the console in memory with
// the caller's answers, the hooks set, and everything as it was before when
// it ends, whatever the way out.
class Session {
 public:
  Session(Choice& choice, StepInfo* info, std::string_view answers) {
    store.reset();
    console_out.attach_memory(&console_, "console");
    console_in.attach_bytes(answers, "console");
    console_in.flush_before_read(&console_out);
    current_choice = &choice;
    detail::trajectories_offered = on_trajectories_offered;
    current_info = info;
    detail::frame_summary = info ? on_frame_summary : nullptr;
    detail::trajectory_not_found = on_trajectory_not_found;
  }
  ~Session() {
    detail::trajectories_offered = nullptr;
    detail::frame_summary = nullptr;
    detail::trajectory_not_found = nullptr;
    current_choice = nullptr;
    current_info = nullptr;
    close_all_quietly();
    console_in.close_quietly();
    console_in.flush_before_read(nullptr);
    store.reset();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // What the readers wrote on the console so far.
  std::string console() {
    console_out.flush();
    return console_;
  }

 private:
  std::string console_;
};

// Held by every call for as long as it uses the channels and the store.
// Never destroyed (a call may outlast the process's exit handlers), and made
// anew in the child of a fork: a thread of the parent may have held it.
Forever<std::mutex> library_lock_object;
std::mutex& library_lock = library_lock_object.get();

// Set in the child of a fork: a call of the parent's may have been under
// way, and what it held is the child's to let go of at its first call.
volatile bool left_by_fork = false;

void after_fork_in_child() {
  new (&library_lock) std::mutex;
  left_by_fork = true;
}

// What a call given up by a fork (its thread is gone) still holds: its
// files closed without a write (what it buffered is the parent's), its
// hooks and its tables let go.
void let_go_of_abandoned_call() {
  detail::trajectories_offered = nullptr;
  detail::frame_summary = nullptr;
  detail::trajectory_not_found = nullptr;
  current_choice = nullptr;
  current_info = nullptr;
  data_out.abandon();
  console_out.abandon();
  data_in.close_quietly();
  console_in.close_quietly();
  console_in.flush_before_read(nullptr);
  store.reset();
}

// The library's lock for a call, once the state that a fork left is let go.
class Hold {
 public:
  Hold() {
    static const bool watched = (os::on_fork_child(after_fork_in_child), true);
    (void)watched;
    library_lock.lock();
    if (left_by_fork) {
      left_by_fork = false;
      let_go_of_abandoned_call();
    }
  }
  ~Hold() { library_lock.unlock(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// The label of the missing-trajectory stop's message,
// ' Error: Cannot found "Traj num       3 Geometries"'.
std::string missing_label(std::string_view console) {
  static constexpr std::string_view kHead = "Cannot found \"";
  const std::size_t at = console.rfind(kHead);
  if (at == std::string_view::npos) return {};
  std::string_view line = console.substr(at + kHead.size());
  line = line.substr(0, line.find('\n'));
  return std::string(line.substr(0, line.rfind('"')));
}

// Opens the input on unit 10; a missing file, a folder or one that may not
// be read is said as such.
std::optional<os::FileId> open_data(const std::string& path) {
  if (!names_existing_file(path)) {
    // A path holding a NUL byte names nothing, whatever lies before it.
    const bool named = path.find('\0') == std::string::npos;
    if (named && os::file_kind(path) == os::FileKind::folder)
      throw InputUnavailable{InputUnavailable::Why::folder, path, {}};
    // The system refused to look: not missing, but not to be read.
    if (named && os::lookup_refused(path))
      throw InputUnavailable{InputUnavailable::Why::refused, path, {}};
    throw InputUnavailable{InputUnavailable::Why::missing, path, {}};
  }
  try {
    return open_input(data_in, path);
  } catch (const FatalError& e) {
    if (e.number == kPermissionDenied)
      throw InputUnavailable{InputUnavailable::Why::refused, path, diagnostic_line(e)};
    if (e.number == kFileNotFound) throw InputUnavailable{InputUnavailable::Why::missing, path, {}};
    throw;
  }
}

void run_reader(Kind kind) {
  if (kind == Kind::checkpoint) {
    readfchtraj();
  } else {
    readlogtraj();
  }
}

// Memory refused to the library's own work is the fatal error 41, as the
// program ends on it.
template <typename F>
auto with_memory_as_error(F f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    throw FatalError{kNoMemory, false, 0, {}};
  }
}

}  // namespace

void set_interrupt_check(void (*check)()) { detail::interrupt_check = check; }

Kind reader_for(const std::string& path, Kind kind) {
  if (kind != Kind::by_path) return kind;
  return chooses_fch_reader(path) ? Kind::checkpoint : Kind::log;
}

std::int32_t count_trajectories(const std::string& path, Kind kind) {
  return with_memory_as_error([&] {
    Hold hold;
    Choice choice;
    choice.count_only = true;
    Session session(choice, nullptr, {});
    open_data(path);
    try {
      run_reader(reader_for(path, kind));
    } catch (const Counted& c) {
      return c.count;
    }
    return std::int32_t(1);  // not reached: every reader chooses its trajectory
  });
}

Trajectory read(const std::string& path, std::optional<std::int32_t> trajectory, Kind kind) {
  return with_memory_as_error([&] {
    Hold hold;
    Trajectory t;
    t.path = path;
    t.kind = reader_for(path, kind);
    t.trajectory = trajectory.value_or(1);
    Choice choice;
    choice.asked = trajectory;
    // The answer to the trajectory question, then the ENTER of a stop.
    const std::string answers = std::to_string(t.trajectory) + "\n\n";
    Session session(choice, t.kind == Kind::log ? &t.info : nullptr, answers);
    t.input = open_data(path);
    try {
      run_reader(t.kind);
    } catch (const NormalEnd&) {
      std::string console = session.console();
      std::string label = missing_label(console);
      throw TrajectoryMissing{std::move(label), std::move(console)};
    } catch (NotInLog& n) {
      throw TrajectoryMissing{std::move(n.label), session.console()};
    }
    data_in.close();
    store.derive_symbols();
    store.convert_to_angstrom();
    t.console = session.console();
    t.store = std::exchange(store, TrajectoryStore{});
    return t;
  });
}

void write_xyz(Trajectory& t, const std::string& path) {
  with_memory_as_error([&] {
    Hold hold;
    // The writer writes the program's store: the trajectory's store is lent
    // to it, and taken back whatever the way out.
    struct Lent {
      TrajectoryStore& own;
      explicit Lent(TrajectoryStore& s) : own(s) { std::swap(store, own); }
      ~Lent() {
        data_out.close_quietly();
        std::swap(store, own);
      }
    } lent(t.store);
    try {
      open_output(data_out, path, t.input);
      writexyztraj();
      data_out.close();
    } catch (const Interrupted&) {
      data_out.abandon();
      throw;
    }
  });
}

}  // namespace vx::library
