// The formatted checkpoint reader (.fch/.fchk): every section is found by its
// label from the top of the file, its numbers taken from fixed columns.
#include "readers/fchreader.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output/fields.hpp"
#include "readers/console_lines.hpp"
#include "store/store.hpp"
#include "util/channel.hpp"
#include "util/fatal.hpp"
#include "util/fieldread.hpp"
#include "util/loclabel.hpp"
#include "util/units.hpp"

namespace vx {

namespace {

// The count in columns 50-61 of the first line that holds the label. Gaussian
// writes scalars and array lengths there alike ("N=" stands just before).
std::int32_t labelled_count(std::string_view label) {
  util::loclabel(kUnitData, label);
  return read_count_field(data_in);
}

// "Traj num", the number in 8 columns, " Geometries": the line that heads
// the geometry array of that trajectory.
Text<40> trajectory_label(std::int32_t itraj) {
  Text<40> label;
  write_into(label, [itraj](char* p) {
    p = put_text(p, "Traj num");
    p = put_int(p, itraj, 8);
    return put_text(p, " Geometries");
  });
  return label;
}

// The orderly stop when the chosen trajectory is not in the file: the user
// reads the message, presses ENTER, and no XYZ file is written.
[[noreturn]] void missing_trajectory_stop(std::string_view label) {
  static constexpr std::string_view kHead = " Error: Cannot found \"";
  static constexpr std::string_view kTail = "\"";
  static constexpr std::size_t kAround = kHead.size() + kTail.size();
  static_assert(kAround == 23);
  console_out.write_laid_out(kAround + label.size(), [label](char* p) {
    p = put_text(p, kHead);
    p = put_text(p, label);
    return put_text(p, kTail);
  });
  console_out.write_text("Press ENTER button to exit");
  console_in.skip_record();
  throw NormalEnd{};
}

void read_atoms() {
  store.natm = labelled_count("Atomic numbers");
  write_count_line(" Number of atoms:", store.natm);
  store.allocate_atoms();
  read_int_fields(data_in, store.ATMIDX.get(), store.atoms());
}

// Frames are whole groups of 3 * natm values; a remainder is left unread.
// Without atoms there are no frames, whatever the array length says.
std::int32_t steps_of(std::int32_t ncoord, std::int32_t natm) {
  if (natm <= 0) return 0;
  return (ncoord / 3) / natm;
}

// The array runs frame by frame, atom by atom, x y z, five values to a line
// across atom and frame boundaries, so its value k is coordinate k % 3 of
// store entry k / 3.
void read_geometries(std::string_view label) {
  int ifound = 0;
  util::loclabel(kUnitData, label, &ifound);
  if (ifound != 1) missing_trajectory_stop(label);
  const std::int32_t ncoord = read_count_field(data_in);
  store.nstep = steps_of(ncoord, store.natm);
  write_count_line(" Number of steps in the trajectory: ", store.nstep);
  store.allocate_frames();
  read_real_fields(data_in, 3 * store.entries(), store.ATMX.get(), store.ATMY.get(),
                   store.ATMZ.get());
}

}  // namespace

bool chooses_fch_reader(std::string_view infilename) {
  // ".fchk" contains ".fch", so one search covers both extensions.
  return infilename.find(".fch") != std::string_view::npos;
}

void readfchtraj() {
  Text<70> FCHTITLE;
  data_in.read_into(FCHTITLE);
  // The step limit is not used (the geometry array's length gives the step
  // count), but a file without it is refused all the same.
  store.nstep = labelled_count("Trajectory MaxStp");
  const std::int32_t ntraj = labelled_count("Trajectory MaxJob");
  // The answer is taken as typed, even when no such trajectory exists: the
  // label search then fails and the run stops with a message.
  const Text<40> FINDTRAJ = trajectory_label(choose_trajectory(ntraj));
  read_atoms();
  read_geometries(trim_right(view(FINDTRAJ)));
}

}  // namespace vx
