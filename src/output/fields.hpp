// Number fields: integers and fixed-point numbers edited into fields of
// fixed width, right-justified, asterisks when they do not fit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// The integer field of width w (1 to 12) written at p; returns p + w.
// "-" directly in front of a negative value; w asterisks when it does not fit.
char* put_int(char* p, std::int32_t value, int width);

// The fixed-point field of 12 columns with 6 decimals written at p; returns
// p + 12. The magnitude is rounded on the exact binary value, ties to even.
// A negative value keeps its "-" even when every digit is zero, a zero of
// either sign has none; "NaN", "Infinity", "-Infinity" right-justified;
// twelve asterisks when the text is wider than the field.
char* put_fixed12_6(char* p, double value);

// The fixed-point fields of the eight values at v, each as put_fixed12_6
// writes it: field i in the 12 bytes at out + 16 * i, the 4 bytes after each
// field scratch. The writer forms its coordinate columns from these, eight
// values at a time.
inline constexpr std::size_t kFixedSlot = 16;
void put_fixed12_6_x8(const double* v, char* out);

}  // namespace vx
