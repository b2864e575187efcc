// The formatted checkpoint reader (.fch/.fchk) of ADMP and BOMD trajectories.
#pragma once

namespace vx {

// Fills the store from the checkpoint file open on unit 10, in Bohr, asking
// which trajectory to take when the file holds several. Ends the run itself
// (NormalEnd) when the chosen trajectory is not in the file.
void readfchtraj();

}  // namespace vx
