// The Gaussian output reader (.out/.log).
#include "readers/logreader.hpp"

#include "main/store.hpp"

namespace vx {

void readlogtraj() {
  store.allocate_atoms();
  store.allocate_frames();
}

}  // namespace vx
