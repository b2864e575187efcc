// The XYZ trajectory writer.
#pragma once

namespace vx {

// Writes every frame of the store to unit 10 (open for writing).
void writexyztraj();

}  // namespace vx
