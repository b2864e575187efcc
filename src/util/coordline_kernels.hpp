// The atom-line read's layout check and conversion: the fixed layout of a
// Gaussian atom line, shared by the portable read (coordline.cpp) and its
// vector kernel (coordline_x86.cpp), and the table the read chooses from.
// For those files and for the tests and benchmarks that run each variant;
// callers of the read include util/coordline.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/isa.hpp"
#include "util/numparse.hpp"

namespace vx::kernels::coordline {

// A layout check and conversion of the 80 bytes at `line` (readable in full),
// the values to xyz[0..2] on success.
using Kernel = bool (*)(const char* line, double* xyz);

// Every implementation of the build's table, fastest first, the one in use
// being the first that runs here.
std::span<const isa::Variant<Kernel>> variants();

bool parse_avx2(const char* line, double* xyz);

inline constexpr std::size_t kColumns = 80;

// One letter a column: a literal byte stands for itself; 'd' is a digit, 'b'
// a blank or a digit, 's' a blank or a minus, 'e' a plus or a minus. The atom
// number's first column must be blank: a fifth digit would join "I=" to one
// token and shift every value of the token read by one target.
inline constexpr std::string_view kLayout =
    " I= bbbd X=  sd.ddddddddddddDedd Y=  sd.ddddddddddddDedd Z=  sd.ddddddddddddDedd";
static_assert(kLayout.size() == kColumns);

// The first column of each value field, and of the atom number's last four.
inline constexpr std::size_t kFields[] = {11, 35, 59};
inline constexpr std::size_t kNumber = 4;

// The atom number's columns 4..7 in a mask of digit columns: it is a run of
// blanks and then digits, at least one, when no digit is followed by a blank.
inline bool blanks_then_digits(std::uint64_t digits) {
  const std::uint64_t n = (digits >> kNumber) & 0xF;
  return (n & ~(n >> 1) & 0x7) == 0;
}

// The layout as three byte templates, for compares of whole vectors: a
// column fits when it equals its byte in `first` or `second`, or when it is
// a digit and its byte in `digit` is set.
constexpr char first_choice(char c) {
  return c == 'd' ? '0' : c == 'b' || c == 's' ? ' ' : c == 'e' ? '+' : c;
}
constexpr char second_choice(char c) {
  return c == 'd' ? '0' : c == 'b' ? ' ' : c == 's' || c == 'e' ? '-' : c;
}
constexpr char digit_choice(char c) { return c == 'd' || c == 'b' ? char(0xFF) : 0; }

template <char (*Choice)(char)>
constexpr std::array<char, kColumns> column_template() {
  std::array<char, kColumns> t{};
  for (std::size_t i = 0; i < kColumns; ++i) t[i] = Choice(kLayout[i]);
  return t;
}

alignas(64) inline constexpr std::array<char, kColumns> kFirst = column_template<first_choice>();
alignas(64) inline constexpr std::array<char, kColumns> kSecond = column_template<second_choice>();
alignas(64) inline constexpr std::array<char, kColumns> kDigit = column_template<digit_choice>();

// What a field's value is made of besides its thirteen digits M: the value
// is (M * up) / down with the sign bit set, where one of up and down is 1
// and the other the exact power of ten that the D exponent less twelve
// decimals gives. That is the one correctly rounded multiplication or
// division that the token read makes of "-7.993340209323D+00" (see
// exact_double), since M < 2^53.
struct Scales {
  double up[3];
  double down[3];
  std::uint64_t sign[3];
};

// False when a power of ten lies beyond 10^+-22, where the token read
// rounds otherwise.
inline bool field_scales(const char* line, Scales& s) {
  bool in_range = true;
  for (std::size_t k = 0; k < 3; ++k) {
    const char* f = line + kFields[k];
    const std::int64_t ex = (f[19] - '0') * 10 + (f[20] - '0');
    const std::int64_t e = (f[18] == '-' ? -ex : ex) - 12;
    in_range &= e >= -22 && e <= 22;
    s.up[k] = e >= 0 && e <= 22 ? kExactPow10[e] : 1.0;
    s.down[k] = e < 0 && e >= -22 ? kExactPow10[-e] : 1.0;
    s.sign[k] = std::uint64_t(f[2] == '-') << 63;
  }
  return in_range;
}

}  // namespace vx::kernels::coordline
