// Number fields: integers and fixed-point numbers edited into fields of
// fixed width, right-justified, asterisks when they do not fit.
#pragma once

#include <cstdint>

namespace vx {

// The integer field of width w (1 to 12) written at p; returns p + w.
char* put_int(char* p, std::int32_t value, int width);

// The fixed-point field of 12 columns with 6 decimals written at p; returns
// p + 12.
char* put_fixed12_6(char* p, double value);

}  // namespace vx
