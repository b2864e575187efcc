// The Gaussian output reader (.out/.log): the atoms from the first atom table,
// then the step summaries of one ADMP/BOMD trajectory, counted and then read.
#include "readers/logreader.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "output/fields.hpp"
#include "readers/console_lines.hpp"
#include "readers/step_offsets.hpp"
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

// The scratch line: the first 80 columns of the line last read.
Text<80> C80TMP;

// Columns first..last (1-based) of C80TMP, the stretch of one token read.
std::string_view columns(int first, int last) {
  return view(C80TMP).substr(static_cast<std::size_t>(first - 1),
                             static_cast<std::size_t>(last - first + 1));
}

// The number of trajectories the log names on its count line; 0 without one.
std::int32_t count_trajectories() {
  int ifound = 0;
  loclabel(kUnitData, kCountLabel, &ifound);
  if (ifound != 1) return 0;
  data_in.read_into(C80TMP);
  std::int32_t ntraj = 0;
  read_tokens(columns(34, 80), {Target::integer(ntraj)});
  return ntraj;
}

// " Get start point for trajectory", itraj in 6 columns, 3 blanks.
Text<40> trajectory_label(std::int32_t itraj) {
  Text<40> FINDTRAJ;
  static constexpr std::string_view kHead = " Get start point for trajectory";
  set_text(FINDTRAJ, kHead);
  put_int(FINDTRAJ.data() + kHead.size(), itraj, 6);
  return FINDTRAJ;
}

// Positions unit 10 on the first line of the first atom table's atom rows.
void enter_atom_table() {
  loclabel(kUnitData, kAtomTable);
  data_in.skip_record();  // the labelled line
  data_in.skip_record();  // "Number Number Type X Y Z"
  data_in.skip_record();  // the dashed rule
}

// Every line up to the closing rule is an atom, whatever it holds.
std::int32_t count_atoms() {
  data_in.rewind();
  enter_atom_table();
  std::int32_t natm = 0;
  for (;;) {
    data_in.read_into(C80TMP);
    if (columns(2, 5) == "----") return natm;
    natm = next_count(natm);
  }
}

// The second number of each atom row is the atomic number.
void read_atomic_numbers() {
  enter_atom_table();
  std::int32_t center = 0;
  for (std::int32_t i = 0; i < store.natm; ++i) {
    read_tokens(data_in, {Target::integer(center), Target::integer(store.ATMIDX[i])});
  }
}

// From the start of the chosen trajectory: trajectory 1 starts at the top,
// any later one at its start-point line.
void go_to_trajectory(std::int32_t itraj, const Text<40>& FINDTRAJ) {
  data_in.rewind();
  if (itraj < 2) return;
  int ifound = 0;
  loclabel(kUnitData, trim_right(view(FINDTRAJ)), &ifound);
  if (ifound != 1 && detail::trajectory_not_found)
    detail::trajectory_not_found(trim(view(FINDTRAJ)));
}

// The step summaries up to the first whose step number falls below the one
// before: that is where the next trajectory of the log begins.
// Each counted summary's line start is noted for the reading pass.
std::int32_t count_steps(StepOffsets& steps_at) {
  std::int32_t nstep = 0;
  std::int32_t previous = 0;
  steps_at.clear();
  for (;;) {
    int ifound = 0;
    loclabel(kUnitData, kSummary, &ifound, 0);
    if (ifound != 1) return nstep;
    const std::uint64_t at = data_in.position();
    data_in.read_into(C80TMP);
    std::int32_t istep = 0;
    read_tokens(columns(30, 80), {Target::integer(istep)});
    if (istep < previous) return nstep;
    nstep = next_count(nstep);
    steps_at.note(at, istep);
    previous = istep;
  }
}

// Whether a line (its first 80 columns) is a step summary of that step
// number: the label, and the number as the first token of columns 30-80. A
// token of any rarer form (a repeat, a null value) is no match.
bool holds_step(std::string_view line, std::int32_t step) {
  if (line.find(kSummary) == std::string_view::npos || line.size() < 30) return false;
  std::string_view rest = line.substr(29);
  const std::size_t b = rest.find_first_not_of(" \t");
  if (b == std::string_view::npos) return false;
  rest = rest.substr(b);
  const std::string_view tok = rest.substr(0, rest.find_first_of(" \t,/"));
  std::int32_t n = 0;
  return !tok.empty() && parse_int_token(tok, n) == kNoError && n == step;
}

// Stands before the next step summary from the current position, as a
// search from there would: the count pass noted every summary line of the
// trajectory, so the first noted at or after the position is the one, even
// after a damaged step whose atom lines ran past the summary that follows.
// The notes are taken only while `notes_hold` (the file is as it was when it
// was counted) and where the noted line still holds its label and its step
// number; beyond the last note, or anywhere else, the search runs as ever.
void go_to_next_summary(const StepOffsets& steps_at, bool notes_hold) {
  const std::uint64_t from = data_in.position();
  StepNote note;
  if (notes_hold && steps_at.first_from(from, note)) {
    data_in.go_to(note.at);
    std::string_view line;
    if (data_in.next_line(line, view(C80TMP).size()) && holds_step(line, note.step)) {
      data_in.step_back();
      return;
    }
    data_in.go_to(from);
  }
  loclabel(kUnitData, kSummary, nullptr, 0);
}

// One frame: the coordinate block that belongs to the next step summary. A
// step whose block is missing (an interrupted or damaged log) ends the run
// rather than lending the next step's coordinates to this frame.
void read_frame(std::size_t frame, const StepOffsets& steps_at, bool notes_hold) {
  // The count pass has met this summary; should it be gone after all, the
  // record skip meets the end of the file.
  go_to_next_summary(steps_at, notes_hold);
  if (detail::frame_summary) detail::frame_summary(frame, store.frames());
  const std::size_t first = frame * store.atoms();
  data_in.skip_record();
  if (!util::loclabel_before(data_in, kCartesian, kSummary)) data_in.fail(kEndOfFile);
  data_in.skip_record();
  // "I=    1 X=   4.78D-01 Y=   2.65D+00 Z=   3.53D-01", a token read of
  // eight targets; Gaussian's own fixed layout of the line is read directly.
  // The last line of a log that the job is still writing may be cut short
  // anywhere, even inside a number: a line without its line feed is one not
  // yet written, whatever its numbers look like where the cut fell.
  for (std::size_t k = first; k < first + store.atoms(); ++k) {
    try {
      read_coordinate_line(data_in, store.ATMX[k], store.ATMY[k], store.ATMZ[k]);
    } catch (const FatalError& e) {
      if ((e.number == kSyntaxError || e.number == kBadNumber) && data_in.last_line_unterminated())
        data_in.fail(kEndOfFile);
      throw;
    }
    if (data_in.last_line_unterminated()) data_in.fail(kEndOfFile);
  }
}

}  // namespace

void (*detail::between_passes)() = nullptr;
void (*detail::frame_summary)(std::size_t, std::size_t) = nullptr;
void (*detail::trajectory_not_found)(std::string_view) = nullptr;

void readlogtraj() {
  // The answer is taken as typed, without a range check.
  const std::int32_t itraj = choose_trajectory(count_trajectories());
  const Text<40> FINDTRAJ = trajectory_label(itraj);

  store.natm = count_atoms();
  write_count_line(" Number of atoms:", store.natm);
  store.allocate_atoms();
  read_atomic_numbers();

  // The step lines the count pass notes are this read's alone, released
  // when it ends, a fatal error included.
  StepOffsets steps_at;
  // The notes of the count pass hold for the reading pass only while the
  // file is as it was counted: a log rewritten in between may have moved
  // another step's summary onto a noted offset.
  const std::optional<os::FileStamp> counted = data_in.stamp();
  go_to_trajectory(itraj, FINDTRAJ);
  store.nstep = count_steps(steps_at);
  write_count_line(" Number of steps in the trajectory: ", store.nstep);
  store.allocate_frames();

  if (detail::between_passes) detail::between_passes();
  const bool notes_hold = counted && data_in.stamp() == counted;
  go_to_trajectory(itraj, FINDTRAJ);
  for (std::size_t j = 0; j < store.frames(); ++j) read_frame(j, steps_at, notes_hold);
}

}  // namespace vx
