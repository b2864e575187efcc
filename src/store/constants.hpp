// Physical constants of the data the library hands on beside the
// coordinates (CODATA 2018). The XYZ file's coordinates keep the program's
// own factor, kBohrToAngstrom (store.hpp).
#pragma once

namespace vx {

inline constexpr double kCodataBohrInAngstrom = 0.529177210903;
inline constexpr double kCodataHartreeInEv = 27.211386245988;
// Forces and gradients from Hartree/Bohr to eV/Angstrom.
inline constexpr double kHartreePerBohrInEvPerAngstrom = kCodataHartreeInEv / kCodataBohrInAngstrom;

}  // namespace vx
