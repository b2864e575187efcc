// Field read: numbers taken from fixed columns of the lines of unit 10.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/channel.hpp"

namespace vx {

// Conversion of one integer field: blanks ignored anywhere, an optional sign
// and digits, all blank is 0. False for anything else (a lone sign, a point,
// a tab) or outside 32 bits.
bool parse_int_field(std::string_view field, std::int32_t& out);

// Conversion of one real field with d implied decimals and scale factor k.
// Blanks are ignored anywhere; all blank is 0. The field is an optional sign,
// digits with at most one point, and an optional exponent (E, e, D or d and an
// optionally signed integer, or a sign and an integer). Without a point the
// last d digits are the fraction; without an exponent the value is scaled by
// 10^-k. The result is the double nearest to that decimal value. False when
// the text is no such field, or its value overflows a double.
bool parse_real_field(std::string_view field, int d, int k, double& out);

// Each read below takes at least one line, fills all its targets over as many
// lines as needed, and discards the rest of its last line. A bad field is the
// fatal error 64 on the channel, a missing line the fatal error 24.

// Columns 1-49 skipped, the integer in columns 50-61: the count on a
// labelled line. Takes one line.
std::int32_t read_count_field(InputChannel& ch);

// n integers, six 12-column fields to a line.
void read_int_fields(InputChannel& ch, std::int32_t* out, std::size_t n);

// n reals, five 16-column fields to a line, 8 implied decimals, scale
// factor 1. Value k (from 0) goes to (x, y, z)[k % 3][k / 3]: coordinate
// triples split into three tables.
void read_real_fields(InputChannel& ch, std::size_t n, double* x, double* y, double* z);

}  // namespace vx
