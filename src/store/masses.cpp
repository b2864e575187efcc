/*
 * Maps atomic numbers 1 and 6 to masses, others to NaN.
 */
#include "store/masses.hpp"

#include <limits>
namespace vx {
double isotope_mass(std::int32_t z) {
  if (z == 1) return 1.00782504;
  if (z == 6) return 12.0;
  return std::numeric_limits<double>::quiet_NaN();
}
}  // namespace vx
