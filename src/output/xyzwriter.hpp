// The XYZ trajectory writer.
#pragma once

namespace vx {

// Writes every frame of the store to unit 10 (open for writing): per frame
// the atom count, the comment line with the frame number, one line per atom.
// Nothing at all when there are no steps.
void writexyztraj();

}  // namespace vx
