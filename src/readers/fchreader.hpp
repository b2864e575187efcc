// The formatted checkpoint reader (.fch/.fchk) of ADMP and BOMD trajectories.
#pragma once

#include <string_view>

#include "readers/dialogue.hpp"
#include "store/store.hpp"
#include "util/channel.hpp"

namespace vx {

// True when the typed input path (the whole 200-column buffer, blanks and
// all) goes to the formatted checkpoint reader: it holds ".fch" anywhere,
// case told apart. The file's content plays no part.
bool chooses_fch_reader(std::string_view infilename);

// Fills `store` (empty) from the checkpoint file open on `in`, in Bohr,
// asking the dialogue which trajectory to take. A trajectory chosen that is
// not in the file ends the read in good order (NormalEnd) once the dialogue
// has been told; a dialogue that wants no trajectory ends it on return.
void read_checkpoint(InputChannel& in, TrajectoryStore& store, Dialogue& dialogue);

// The program's read: unit 10 into the program's store, over the console.
void readfchtraj();

}  // namespace vx
