// The atom lines of a Gaussian step's coordinate block, read through one
// check of their fixed layout, with the token read for every other line.
#pragma once

#include <cstddef>
#include <string_view>

#include "util/channel.hpp"

namespace vx {

// Gaussian writes each atom of a "Cartesian coordinates:" block in 80 columns,
//   " I=    1 X=  -7.993340209323D+00 Y=  -5.304975576403D+00 Z=  -6.686483318172D-01"
// (I5, then three fields of a blank or minus sign, one digit, a point, twelve
// digits and a D exponent of a sign and two digits). For a line of exactly
// that layout whose values convert exactly (exponents from D-10 to D+34):
// true, with the three values as the token read gives them. False for any
// other line, the outputs untouched.
bool parse_coordinate_line(std::string_view line, double& x, double& y, double& z);

// The token read of one atom line, "I= n X= x Y= y Z= z", into the three
// values: the line of the fixed layout directly, any other through the
// token read of eight targets (the words and the atom number taken as
// texts), with all its rules and errors. Either way the channel and the
// values end as that token read leaves them.
void read_coordinate_line(InputChannel& ch, double& x, double& y, double& z);

}  // namespace vx
