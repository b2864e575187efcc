// The XYZ trajectory writer.
#include "output/xyzwriter.hpp"

#include "main/store.hpp"
#include "util/channel.hpp"

namespace vx {

void writexyztraj() {
  // Frames are written once the number fields exist.
}

}  // namespace vx
