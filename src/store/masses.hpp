// The mass of each element's most abundant isotope: the mass Gaussian gives an
// atom unless told otherwise, and so the mass its trajectories move with.
//
// The values are atomic masses in amu (unified atomic mass units) of the
// atomic mass evaluation: those of its 2020 edition (M. Wang et al., Chinese
// Physics C 45 (2021) 030003), except for H, He, N, O, F, Si, S, Cl, Fe, Br
// and I, which hold the slightly older values of Gaussian's own table (they
// part from the 2020 ones at the 8th significant digit or later). An element
// with no stable isotope has the mass of its longest-lived or customary
// isotope (Tc 98, Pm 145, Po 209, At 210, Rn 222, Fr 223, Ra 226, Ac 227,
// Pa 231, Np 237, Pu 244, Am 243, Cm 247, ... and from rutherfordium, 104,
// on the longest-lived isotope known).
#pragma once

#include <cstdint>

namespace vx {

// The mass in amu of the most abundant isotope of element z, for z = 1..118;
// NaN for 0 (a ghost atom), a negative number or one beyond 118.
double isotope_mass(std::int32_t z);

}  // namespace vx
