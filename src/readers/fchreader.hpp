// The formatted checkpoint reader (.fch/.fchk) of ADMP and BOMD trajectories.
#pragma once

#include <string_view>

namespace vx {

// True when the typed input path (the whole 200-column buffer, blanks and
// all) goes to the formatted checkpoint reader: it holds ".fch" anywhere,
// case told apart. The file's content plays no part.
bool chooses_fch_reader(std::string_view infilename);

// Fills the store from the checkpoint file open on unit 10, in Bohr, asking
// which trajectory to take when the file holds several. Ends the run itself
// (NormalEnd) when the chosen trajectory is not in the file.
void readfchtraj();

}  // namespace vx
