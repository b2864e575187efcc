// The unit numbers of the program's channels, as the diagnostic names them:
// unit 10 is the one data file, read or written; the console's two
// directions and the internal read of a text stretch have their own.
#pragma once

#include <string_view>

namespace vx {

inline constexpr int kUnitConsoleIn = -4;
inline constexpr int kUnitConsoleOut = -1;
inline constexpr int kUnitData = 10;
inline constexpr int kUnitStretch = -5;
// The file name the diagnostic shows for the internal read.
inline constexpr std::string_view kStretchName = "internal read";

}  // namespace vx
