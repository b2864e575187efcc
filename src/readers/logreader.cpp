// The Gaussian output reader (.out/.log): the atoms from the first atom table,
// then the step summaries of one ADMP/BOMD trajectory, counted and then read.
#include "readers/logreader.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "output/fields.hpp"
#include "readers/step_offsets.hpp"
#include "readers/step_points.hpp"
#include "store/store.hpp"
#include "util/channel.hpp"
#include "util/coordline.hpp"
#include "util/fatal.hpp"
#include "util/loclabel.hpp"
#include "util/numparse.hpp"
#include "util/tokenread.hpp"
#include "util/units.hpp"

namespace vx {

namespace {

using util::loclabel;

constexpr std::string_view kCountLabel = "Total Number of Trajectories =";
constexpr std::string_view kAtomTable = "Coordinates (Angstroms)";
constexpr std::string_view kSummary = "Summary information for step";
constexpr std::string_view kCartesian = "Cartesian coordinates:";
// The columns of a line that the label search looks at.
constexpr std::size_t kLabelColumns = 80;
// The columns of a summary block's line whose values are taken.
constexpr std::size_t kSummaryColumns = 200;

// " Get start point for trajectory", itraj in 6 columns, 3 blanks.
Text<40> trajectory_label(std::int32_t itraj) {
  Text<40> FINDTRAJ;
  static constexpr std::string_view kHead = " Get start point for trajectory";
  set_text(FINDTRAJ, kHead);
  put_int(FINDTRAJ.data() + kHead.size(), itraj, 6);
  return FINDTRAJ;
}

// Whether a line holds the label where the label search would find it.
bool holds_label(std::string_view line, std::string_view label) {
  return line.substr(0, kLabelColumns).find(label) != std::string_view::npos;
}

// Whether a line (its first 80 columns) is a step summary of that step
// number: the label, and the number as the first token of columns 30-80. A
// token of any rarer form (a repeat, a null value) is no match.
bool holds_step(std::string_view line, std::int32_t step) {
  if (!holds_label(line, kSummary) || line.size() < 30) return false;
  std::string_view rest = line.substr(29);
  const std::size_t b = rest.find_first_not_of(" \t");
  if (b == std::string_view::npos) return false;
  rest = rest.substr(b);
  const std::string_view tok = rest.substr(0, rest.find_first_of(" \t,/"));
  std::int32_t n = 0;
  return !tok.empty() && parse_int_token(tok, n) == kNoError && n == step;
}

}  // namespace

// --- The ab initio points, for a step sink: what the count pass keeps ------
namespace logread {

inline constexpr std::uint64_t kNowhere = UINT64_MAX;

struct PointNote {
  std::uint64_t scf_at = kNowhere;
  std::uint64_t forces_at = kNowhere;  // the forces block's head, or the gradient's
  bool gradient = false;               // a gradient: minus the forces
};

struct MarkedPoint {
  std::int64_t step = -1;
  std::uint64_t scf_at = kNowhere, forces_at = kNowhere;
};

enum class RunKind { unknown, bomd, admp };

struct PointWatch {
  RunKind run = RunKind::unknown;
  std::uint64_t scf_at = kNowhere, forces_at = kNowhere;  // of the point under way
  // The last BOMD points marked, one per step number: a step reintegrated
  // goes back by one.
  static constexpr int kKept = 8;
  MarkedPoint marked[kKept];
  int next = 0;
  // The ADMP step under way.
  std::int64_t admp_step = -1;
  std::uint64_t admp_scf_at = kNowhere, gradient_at = kNowhere;

  void mark(std::int64_t step) {
    MarkedPoint* slot = nullptr;
    for (MarkedPoint& m : marked)
      if (m.step == step) slot = &m;
    if (!slot) {
      slot = &marked[next];
      next = (next + 1) % kKept;
    }
    *slot = {step, scf_at, forces_at};
    scf_at = forces_at = kNowhere;
  }
};

// Where the count pass stands after a summary line: the position of the
// line after it, the summary's step number and the points watched so far.
struct CountState {
  std::uint64_t at = 0;
  std::int32_t previous = 0;
  PointWatch watch;
};

}  // namespace logread

struct LogTail::Resume {
  std::int32_t trajectory = 1;
  std::vector<std::int32_t> atoms;  // the atomic numbers
  logread::CountState state;        // the count pass, after the last step read
  std::uint64_t read_at = 0;        // the reading pass, after the last step read
};

namespace {

using logread::CountState;
using logread::kNowhere;
using logread::MarkedPoint;
using logread::PointNote;
using logread::PointWatch;
using logread::RunKind;

constexpr std::string_view kNormalEnd = "Normal termination of Gaussian";
constexpr std::string_view kErrorEnd = "Error termination";

// One read of a log: its channel, its store, its dialogue, its scratch line.
class LogRead {
 public:
  LogRead(InputChannel& in, TrajectoryStore& store, Dialogue& dialogue, StepSink* steps,
          LogTail* tail)
      : in_(in), store_(store), dialogue_(dialogue), steps_(steps), tail_(tail) {}

  void run() {
    if (tail_ && tail_->resume) return go_on(*tail_->resume);
    // The answer is taken as given, without a range check.
    const std::optional<std::int32_t> chosen = dialogue_.choose_trajectory(count_trajectories());
    if (!chosen) return;
    const std::int32_t itraj = *chosen;
    const Text<40> FINDTRAJ = trajectory_label(itraj);

    store_.natm = count_atoms();
    dialogue_.count_found(" Number of atoms:", store_.natm);
    store_.allocate_atoms();
    read_atomic_numbers();

    // The notes of the count pass hold for the reading pass only while the
    // file is as it was counted: a log rewritten in between may have moved
    // another step's summary onto a noted offset.
    const std::optional<os::FileStamp> counted = in_.stamp();
    go_to_trajectory(itraj, FINDTRAJ);
    CountState start;
    start.at = in_.position();
    store_.nstep = count_steps(start);
    dialogue_.count_found(" Number of steps in the trajectory: ", store_.nstep);
    store_.allocate_frames();

    if (detail::between_passes) detail::between_passes();
    notes_hold_ = notes_hold(counted);
    go_to_trajectory(itraj, FINDTRAJ);
    read_frames();
    if (tail_) end_tail(itraj);
  }

 private:
  // Columns first..last (1-based) of C80TMP, the stretch of one token read.
  std::string_view columns(int first, int last) const {
    return view(C80TMP).substr(static_cast<std::size_t>(first - 1),
                               static_cast<std::size_t>(last - first + 1));
  }

  // The number of trajectories the log names on its count line; 0 without one.
  std::int32_t count_trajectories() {
    int ifound = 0;
    loclabel(in_, kCountLabel, &ifound);
    if (ifound != 1) return 0;
    in_.read_into(C80TMP);
    std::int32_t ntraj = 0;
    read_tokens(columns(34, 80), {Target::integer(ntraj)});
    return ntraj;
  }

  // Positions the channel on the first line of the first atom table's atom rows.
  void enter_atom_table() {
    loclabel(in_, kAtomTable);
    in_.skip_record();  // the labelled line
    in_.skip_record();  // "Number Number Type X Y Z"
    in_.skip_record();  // the dashed rule
  }

  // Every line up to the closing rule is an atom, whatever it holds.
  std::int32_t count_atoms() {
    in_.rewind();
    enter_atom_table();
    std::int32_t natm = 0;
    for (;;) {
      in_.read_into(C80TMP);
      if (columns(2, 5) == "----") return natm;
      natm = next_count(natm);
    }
  }

  // The second number of each atom row is the atomic number.
  void read_atomic_numbers() {
    enter_atom_table();
    std::int32_t center = 0;
    for (std::int32_t i = 0; i < store_.natm; ++i) {
      read_tokens(in_, {Target::integer(center), Target::integer(store_.ATMIDX[i])});
    }
  }

  // From the start of the chosen trajectory: trajectory 1 starts at the top,
  // any later one at its start-point line.
  void go_to_trajectory(std::int32_t itraj, const Text<40>& FINDTRAJ) {
    in_.rewind();
    if (itraj < 2) return;
    int ifound = 0;
    loclabel(in_, trim_right(view(FINDTRAJ)), &ifound);
    if (ifound != 1) {
      start_missing_ = true;
      dialogue_.start_point_missing(trim(view(FINDTRAJ)));
    }
  }

  // The notes of the count pass hold while the file is as it was counted;
  // for a log still being written, also where it only grew since (a file
  // rewritten meanwhile is the fatal error 39 when it is closed).
  bool notes_hold(const std::optional<os::FileStamp>& counted) const {
    const std::optional<os::FileStamp> now = in_.stamp();
    if (!counted || !now) return false;
    return *now == *counted || (tail_ && now->size >= counted->size);
  }

  // The step summaries up to the first whose step number falls below the one
  // before: that is where the next trajectory of the log begins.
  // Each counted summary's line start is noted for the reading pass; with a
  // step sink, also where the lines of the ab initio point that the step
  // belongs to begin. The count starts from `from`, which for a read that
  // goes on holds the points watched before. For a log still being
  // written, a summary line without its line feed is not yet one, and where
  // the pass stands after the last two summaries is kept.
  std::int32_t count_steps(const CountState& from) {
    std::int32_t nstep = 0;
    std::int32_t previous = from.previous;
    steps_at_.clear();
    points_.clear();
    PointWatch watch = from.watch;
    after_last_ = after_before_last_ = from;
    for (;;) {
      int ifound = 0;
      if (steps_) {
        ifound = next_summary_watching(watch) ? 1 : 0;
      } else {
        loclabel(in_, kSummary, &ifound, 0);
      }
      if (ifound != 1) return nstep;
      const std::uint64_t at = in_.position();
      in_.read_into(C80TMP);
      if (tail_ && in_.last_line_unterminated()) {
        summary_follows_ = true;
        return nstep;
      }
      std::int32_t istep = 0;
      read_tokens(columns(30, 80), {Target::integer(istep)});
      if (istep < previous) {
        trajectory_ended_ = summary_follows_ = true;
        return nstep;
      }
      nstep = next_count(nstep);
      steps_at_.note(at, istep);
      if (steps_) note_point(watch, istep);
      previous = istep;
      if (tail_) {
        after_before_last_ = after_last_;
        after_last_ = {in_.position(), istep, watch};
      }
    }
  }

  // --- A log still being written ---------------------------------------------
  // Goes on from where an earlier read of the log ended: the atoms as that
  // read found them, the steps after its last one.
  void go_on(const LogTail::Resume& r) {
    store_.natm = static_cast<std::int32_t>(r.atoms.size());
    store_.allocate_atoms();
    for (std::size_t i = 0; i < r.atoms.size(); ++i) store_.ATMIDX[i] = r.atoms[i];
    const std::optional<os::FileStamp> counted = in_.stamp();
    // A log now shorter than what was read of it was cut back or replaced
    // (a job started again): what was read of it is not this file's.
    if (counted && counted->size < r.read_at) in_.fail(kReadFailure);
    in_.go_to(r.state.at);
    store_.nstep = count_steps(r.state);
    store_.allocate_frames();
    if (detail::between_passes) detail::between_passes();
    notes_hold_ = notes_hold(counted);
    in_.go_to(r.read_at);
    read_frames();
    end_tail(r.trajectory);
  }

  // Every frame counted; for a log still being written, the last one left
  // out where the file ends inside it.
  void read_frames() {
    const std::size_t n = store_.frames();
    read_at_ = in_.position();
    for (std::size_t j = 0; j < n; ++j) {
      if (tail_ && j + 1 == n) {
        // A job that has ended writes no more, nor is a frame followed by
        // another summary line still being written: the last frame is read
        // as the program reads it. The search for the termination line runs
        // from the frame's summary line, wherever the reading went on from.
        const std::uint64_t from = in_.position();
        StepNote note;
        if (notes_hold_ && steps_at_.first_from(from, note)) in_.go_to(note.at);
        job_ended_ = job_end_follows();
        in_.go_to(from);
        in_last_frame_ = !job_ended_ && !summary_follows_;
      }
      try {
        read_frame(j);
      } catch (const FatalError& e) {
        // The end of the file, not a damaged line: the job is writing it.
        if (!in_last_frame_ || e.number != kEndOfFile ||
            !(in_.eof() || in_.last_line_unterminated()))
          throw;
        tail_->cut = true;
        store_.keep_frames(static_cast<std::int32_t>(j));
        return;
      }
      read_at_ = in_.position();
    }
  }

  // What a read of a log still being written tells beyond its frames.
  void end_tail(std::int32_t itraj) {
    tail_->trajectory = itraj;
    if (store_.frames() == 0 && !tail_->cut && !trajectory_ended_) job_ended_ = job_end_follows();
    tail_->finished = trajectory_ended_ || job_ended_;
    // Without the trajectory's start a later read looks for it again.
    if (start_missing_) {
      tail_->resume = nullptr;
      return;
    }
    auto r = std::make_shared<LogTail::Resume>();
    r->trajectory = itraj;
    r->atoms.assign(store_.ATMIDX.get(), store_.ATMIDX.get() + store_.atoms());
    r->state = tail_->cut ? after_before_last_ : after_last_;
    r->read_at = read_at_;
    tail_->resume = std::move(r);
  }

  // Whether the job's termination line lies ahead: the channel moves on.
  bool job_end_follows() {
    static constexpr std::string_view kEnds[] = {kNormalEnd, kErrorEnd};
    return util::loclabel_first(in_, kEnds) >= 0;
  }

  // After the coordinates of the last frame of a log still being written:
  // true when a whole line follows, so that the frame's block is complete.
  bool line_follows() {
    std::string_view line;
    const bool whole = in_.next_line(line, kSummaryColumns) && !in_.last_line_unterminated();
    // Where it is not, the channel stays at the end, as a read that met it.
    if (whole) in_.step_back();
    return whole;
  }

  // --- The ab initio points, for a step sink ---------------------------------
  // The count pass watches the lines of every point on its way from one
  // summary to the next and notes, for each summary counted, where the lines
  // of its point begin; the reading pass goes there to read them.
  //
  // BOMD: each point's SCF energy and forces block is followed by its marker,
  // "Step Number N" (corrector points "N - k"); the summary of step N
  // belongs to the last point whose marker named N, which for a reintegrated
  // step is a point from before the summary of the step before. ADMP: the
  // step's own block, "ADMP step N", follows its point's SCF energy and holds
  // the gradient, in the frame of the summary's coordinates.
  // The first summary line from the current position, as the label search
  // finds it (the summary wins on a line that holds another label too); the
  // lines of the points on the way are watched. Once the run shows itself as
  // BOMD (a marker) or ADMP (an ADMP step), only its own labels are looked
  // for, and between points only those that begin one.
  bool next_summary_watching(PointWatch& w) {
    enum Label { scf, forces, marker, admp, gradient, summary };
    static constexpr std::string_view kText[] = {kScfDoneLabel,  kForcesLabel,   kPointMarkerLabel,
                                                 kAdmpStepLabel, kGradientLabel, kSummary};
    static constexpr Label kAny[] = {scf, forces, marker, admp, gradient, summary};
    static constexpr Label kBomdBetween[] = {scf, summary};
    static constexpr Label kBomdInPoint[] = {scf, forces, marker, summary};
    static constexpr Label kAdmpBetween[] = {scf, admp, summary};
    static constexpr Label kAdmpInStep[] = {scf, admp, gradient, summary};
    for (;;) {
      std::span<const Label> set = kAny;
      if (w.run == RunKind::bomd) {
        set = w.scf_at == kNowhere ? std::span<const Label>(kBomdBetween) : kBomdInPoint;
      } else if (w.run == RunKind::admp) {
        set = w.admp_step < 0 ? std::span<const Label>(kAdmpBetween) : kAdmpInStep;
      }
      std::string_view labels[util::kMostLabels];
      for (std::size_t j = 0; j < set.size(); ++j) labels[j] = kText[set[j]];
      const int found = util::loclabel_first(in_, std::span(labels, set.size()));
      if (found < 0) return false;
      const Label k = set[static_cast<std::size_t>(found)];
      if (k == summary) return true;
      const std::uint64_t at = in_.position();
      std::string_view line;
      in_.next_line(line, kSummaryColumns);
      switch (k) {
        case scf:  // a new point: the forces of any before it are not its own
          w.scf_at = at;
          w.forces_at = kNowhere;
          break;
        case forces: w.forces_at = at; break;
        case marker:
          w.run = RunKind::bomd;
          if (const auto n = marker_step_of(line)) w.mark(*n);
          break;
        case admp:
          w.run = RunKind::admp;
          w.admp_step = admp_step_of(line).value_or(-1);
          w.admp_scf_at = w.scf_at;
          w.gradient_at = kNowhere;
          w.scf_at = w.forces_at = kNowhere;
          break;
        default: w.gradient_at = at; break;
      }
    }
  }

  void note_point(PointWatch& w, std::int64_t step) {
    PointNote note;
    if (w.admp_step >= 0) {
      if (w.admp_step == step) note = {w.admp_scf_at, w.gradient_at, true};
    } else {
      for (const MarkedPoint& m : w.marked)
        if (m.step == step) note = {m.scf_at, m.forces_at, false};
    }
    w.admp_step = -1;
    w.admp_scf_at = w.gradient_at = kNowhere;
    // Only an aid: where memory is refused, the steps from here on go
    // without their points.
    if (points_full_) return;
    try {
      points_.push_back(note);
    } catch (const std::bad_alloc&) {
      points_full_ = true;
    }
  }

  // The line at `at`, which must hold `label` where the label search finds it.
  bool line_at(std::uint64_t at, std::string_view label, std::string_view& line) {
    if (at == kNowhere) return false;
    in_.go_to(at);
    return in_.next_line(line, kSummaryColumns) && holds_label(line, label) &&
           !in_.last_line_unterminated();
  }

  // The next line of a block, none of it a summary line nor one still being
  // written.
  bool block_line(std::string_view& line) {
    return in_.next_line(line, kSummaryColumns) && !holds_label(line, kSummary) &&
           !in_.last_line_unterminated();
  }

  // The next atom line of a block as `read` reads it (a line reader of
  // step_points.hpp): not one still being written, and, where it is not in
  // Gaussian's own columns (which leave no room for a label), no summary
  // line.
  template <typename Read>
  bool atom_line(Read read) {
    std::string_view line;
    if (!in_.next_line(line, kSummaryColumns) || in_.last_line_unterminated()) return false;
    bool fixed = false;
    return read(line, &fixed) && (fixed || !holds_label(line, kSummary));
  }

  // Reads the point noted for frame `frame` into `d`. The channel stands
  // where it stood, or, where the point lies between there and the frame's
  // summary (a point of an earlier stretch belongs to a reintegrated step
  // alone), before any line up to that summary, so that the next summary
  // from there is the same. The reading goes on forward from there, the
  // window not taken back.
  void read_point(std::size_t frame, StepData& d) {
    StepNote next;
    if (!notes_hold_ || frame >= points_.size()) return;
    const std::uint64_t back = in_.position();
    if (!steps_at_.first_from(back, next)) return;
    const PointNote& p = points_[frame];
    std::string_view line;
    if (line_at(p.scf_at, kScfDoneLabel, line))
      d.scf_energy = scf_energy_of(line).value_or(kNotGiven);
    if (line_at(p.forces_at, p.gradient ? kGradientLabel : kForcesLabel, line) &&
        read_point_forces(p.gradient))
      d.forces = forces_;
    const auto ahead = [&](std::uint64_t at) {
      return at == kNowhere || (at >= back && at < next.at);
    };
    if (!ahead(p.scf_at) || !ahead(p.forces_at))
      in_.go_to(back);
    else if (in_.position() > next.at)
      in_.go_to(next.at);
  }

  bool read_point_forces(bool gradient) {
    const std::size_t natm = store_.atoms();
    forces_.resize(3 * natm);
    std::string_view line;
    // A forces block: its column heads and a rule before the atoms.
    if (!gradient && !(block_line(line) && block_line(line))) return false;
    for (std::size_t i = 0; i < natm; ++i) {
      double* f = forces_.data() + 3 * i;
      const auto atom = static_cast<std::int64_t>(i + 1);
      if (!atom_line([&](std::string_view l, bool* fixed) {
            return gradient ? ixyz_line_of(l, atom, f, fixed) : forces_line_of(l, atom, f, fixed);
          }))
        return false;
      if (gradient)
        for (int c = 0; c < 3; ++c) f[c] = -f[c];
    }
    return true;
  }

  // The mass-weighted velocities right after a frame's coordinates; where
  // there are none, or they are cut short or damaged, the channel stands
  // before the first line that is not one of them.
  bool read_velocities() {
    const std::size_t natm = store_.atoms();
    velocities_.resize(3 * natm);
    std::string_view line;
    if (!block_line(line) || !is_velocity_head(line)) {
      in_.step_back();
      return false;
    }
    for (std::size_t i = 0; i < natm; ++i) {
      const auto atom = static_cast<std::int64_t>(i + 1);
      double* v = velocities_.data() + 3 * i;
      if (!atom_line(
              [&](std::string_view l, bool* fixed) { return ixyz_line_of(l, atom, v, fixed); })) {
        in_.step_back();
        return false;
      }
    }
    return true;
  }

  // Stands before the next step summary from the current position, as a
  // search from there would: the count pass noted every summary line of the
  // trajectory, so the first noted at or after the position is the one, even
  // after a damaged step whose atom lines ran past the summary that follows.
  // The notes are taken only while they hold (the file is as it was when it
  // was counted) and where the noted line still holds its label and its step
  // number; beyond the last note, or anywhere else, the search runs as ever.
  void go_to_next_summary() {
    const std::uint64_t from = in_.position();
    StepNote note;
    if (notes_hold_ && steps_at_.first_from(from, note)) {
      in_.go_to(note.at);
      std::string_view line;
      if (in_.next_line(line, view(C80TMP).size()) && holds_step(line, note.step)) {
        in_.step_back();
        return;
      }
      in_.go_to(from);
    }
    loclabel(in_, kSummary, nullptr, 0);
  }

  // Passes the summary block from its summary line to its coordinates line,
  // and stands before that line: false when the next summary or the end of
  // the file comes first. The values of its lines are taken on the way.
  bool pass_summary_block(StepSummary& s) {
    std::string_view line = in_.read_line(kSummaryColumns);
    s.step = summary_step_number(line);
    for (int n = 1;; ++n) {
      if (!in_.next_line(line, kSummaryColumns)) return false;
      // On one line the summary wins, as in the label search.
      if (holds_label(line, kSummary)) {
        in_.step_back();
        return false;
      }
      if (holds_label(line, kCartesian)) {
        in_.step_back();
        return true;
      }
      if (n < kSummaryLines) take_summary_line(line, s);
    }
  }

  // One frame: the coordinate block that belongs to the next step summary. A
  // step whose block is missing (an interrupted or damaged log) ends the read
  // rather than lending the next step's coordinates to this frame.
  void read_frame(std::size_t frame) {
    // The count pass has met this summary; should it be gone after all, the
    // record skip meets the end of the file.
    StepData d;
    if (steps_) read_point(frame, d);
    go_to_next_summary();
    if (steps_) {
      if (!pass_summary_block(d.summary)) in_.fail(kEndOfFile);
    } else {
      in_.skip_record();
      if (!util::loclabel_before(in_, kCartesian, kSummary)) in_.fail(kEndOfFile);
    }
    in_.skip_record();
    // "I=    1 X=   4.78D-01 Y=   2.65D+00 Z=   3.53D-01", a token read of
    // eight targets; Gaussian's own fixed layout of the line is read directly.
    // The last line of a log that the job is still writing may be cut short
    // anywhere, even inside a number: a line without its line feed is one not
    // yet written, whatever its numbers look like where the cut fell.
    const std::size_t first = frame * store_.atoms();
    for (std::size_t k = first; k < first + store_.atoms(); ++k) {
      try {
        read_coordinate_line(in_, store_.ATMX[k], store_.ATMY[k], store_.ATMZ[k]);
      } catch (const FatalError& e) {
        if ((e.number == kSyntaxError || e.number == kBadNumber) && in_.last_line_unterminated())
          in_.fail(kEndOfFile);
        throw;
      }
      if (in_.last_line_unterminated()) in_.fail(kEndOfFile);
    }
    // A log still being written: the last frame's velocities, or the line
    // after its coordinates, must be there whole.
    const bool last = in_last_frame_;
    if (steps_) {
      if (read_velocities())
        d.mw_velocities = velocities_;
      else if (last && !line_follows())
        in_.fail(kEndOfFile);
      steps_->step(frame, store_.frames(), d);
    } else if (last && !line_follows()) {
      in_.fail(kEndOfFile);
    }
  }

  InputChannel& in_;
  TrajectoryStore& store_;
  Dialogue& dialogue_;
  StepSink* steps_;
  LogTail* tail_;
  // For a log still being written: where the count pass stood after the
  // last summary and the one before it, and whether it met the start of
  // the next trajectory.
  CountState after_last_, after_before_last_;
  bool trajectory_ended_ = false;
  bool start_missing_ = false;    // the trajectory's start point
  bool summary_follows_ = false;  // a summary line after the last one counted
  bool job_ended_ = false;        // a termination line after the last frame's summary
  bool in_last_frame_ = false;    // reading the last frame of a job still writing
  std::uint64_t read_at_ = 0;     // where the reading pass stood after its last frame
  // The scratch line: the first 80 columns of the line last read.
  Text<80> C80TMP{};
  // The step lines the count pass notes are this read's alone, released
  // when it ends, a fatal error included.
  StepOffsets steps_at_;
  bool notes_hold_ = false;
  // With a step sink: where each counted step's point lies, and the tables
  // of the frame in hand.
  std::vector<PointNote> points_;
  bool points_full_ = false;
  std::vector<double> forces_, velocities_;
};

}  // namespace

void (*detail::between_passes)() = nullptr;

void read_log(InputChannel& in, TrajectoryStore& store, Dialogue& dialogue, StepSink* steps,
              LogTail* tail) {
  LogRead(in, store, dialogue, steps, tail).run();
}

void readlogtraj() { read_log(data_in, store, console_dialogue()); }

}  // namespace vx
