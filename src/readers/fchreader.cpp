// The formatted checkpoint reader (.fch/.fchk): every section is found by its
// label from the top of the file, its numbers taken from fixed columns.
#include "readers/fchreader.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output/fields.hpp"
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
std::int32_t labelled_count(InputChannel& in, std::string_view label) {
  util::loclabel(in, label);
  return read_count_field(in);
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

void read_atoms(InputChannel& in, TrajectoryStore& store, Dialogue& dialogue) {
  store.natm = labelled_count(in, "Atomic numbers");
  dialogue.count_found(" Number of atoms:", store.natm);
  store.allocate_atoms();
  read_int_fields(in, store.ATMIDX.get(), store.atoms());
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
void read_geometries(InputChannel& in, TrajectoryStore& store, Dialogue& dialogue,
                     std::string_view label) {
  int ifound = 0;
  util::loclabel(in, label, &ifound);
  if (ifound != 1) {
    dialogue.geometries_missing(label);
    throw NormalEnd{};
  }
  const std::int32_t ncoord = read_count_field(in);
  store.nstep = steps_of(ncoord, store.natm);
  dialogue.count_found(" Number of steps in the trajectory: ", store.nstep);
  store.allocate_frames();
  read_real_fields(in, 3 * store.entries(), store.ATMX.get(), store.ATMY.get(), store.ATMZ.get());
}

}  // namespace

bool chooses_fch_reader(std::string_view infilename) {
  // ".fchk" contains ".fch", so one search covers both extensions.
  return infilename.find(".fch") != std::string_view::npos;
}

void read_checkpoint(InputChannel& in, TrajectoryStore& store, Dialogue& dialogue) {
  Text<70> FCHTITLE;
  in.read_into(FCHTITLE);
  // The step limit is not used (the geometry array's length gives the step
  // count), but a file without it is refused all the same.
  store.nstep = labelled_count(in, "Trajectory MaxStp");
  const std::int32_t ntraj = labelled_count(in, "Trajectory MaxJob");
  // The answer is taken as given, even when no such trajectory exists: the
  // label search then fails and the read stops with a message.
  const std::optional<std::int32_t> chosen = dialogue.choose_trajectory(ntraj);
  if (!chosen) return;
  const Text<40> FINDTRAJ = trajectory_label(*chosen);
  read_atoms(in, store, dialogue);
  read_geometries(in, store, dialogue, trim_right(view(FINDTRAJ)));
}

void readfchtraj() { read_checkpoint(data_in, store, console_dialogue()); }

}  // namespace vx
