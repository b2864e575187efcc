// The formatted checkpoint reader (.fch/.fchk).
#include "readers/fchreader.hpp"

#include "main/store.hpp"

namespace vx {

void readfchtraj() {
  store.allocate_atoms();
  store.allocate_frames();
}

}  // namespace vx
