// The atom lines of a step's coordinate block: nearly every line a log
// conversion reads for its values, and all of one layout.
#include "util/coordline.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "util/coordline_kernels.hpp"
#include "util/tokenread.hpp"

namespace vx {

namespace {

using namespace kernels::coordline;

bool is_digit(char c) { return static_cast<unsigned char>(c) - unsigned('0') <= 9; }

// The thirteen digits of the field at f as one integer.
std::uint64_t mantissa(const char* f) {
  std::uint64_t m = static_cast<std::uint64_t>(f[3] - '0');
  for (std::size_t j = 5; j < 17; ++j) m = m * 10 + static_cast<std::uint64_t>(f[j] - '0');
  return m;
}

// --- Portable path: eight columns at a time in a 64-bit word ---------------
// Every step below works within each byte (no carry or borrow crosses into
// the next), so the byte order of the machine does not matter.

std::uint64_t word_at(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

constexpr std::uint64_t kHigh = 0x8080808080808080ull;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

// The high bit of each byte of z that is not zero.
std::uint64_t nonzero(std::uint64_t z) { return (((z & kLow7) + kLow7) | z) & kHigh; }

// The high bit of each byte of x, the text itself, that is not a digit: its
// high nibble is not 3, or its low nibble plus 6 reaches 16. Each byte is
// judged alone; none marks another.
std::uint64_t non_digit_chars(std::uint64_t x) {
  constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
  constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0Full;
  return nonzero((x & kHighNibbles) ^ 0x3030303030303030ull) |
         ((((x & kLowNibbles) + 0x0606060606060606ull) & 0x1010101010101010ull) << 3);
}

bool fits_portable(const char* line) {
  std::uint64_t bad = 0;
  for (std::size_t at = 0; at < kColumns; at += 8) {
    const std::uint64_t x = word_at(line + at);
    bad |= nonzero(x ^ word_at(kFirst.data() + at)) & nonzero(x ^ word_at(kSecond.data() + at)) &
           (non_digit_chars(x) | ~word_at(kDigit.data() + at));
  }
  std::uint64_t digits = 0;
  for (std::size_t i = kNumber; i < kNumber + 4; ++i)
    digits |= std::uint64_t(is_digit(line[i])) << i;
  return (bad & kHigh) == 0 && blanks_then_digits(digits);
}

bool parse_portable(const char* line, double* xyz) {
  Scales s;
  if (!fits_portable(line) || !field_scales(line, s)) return false;
  for (std::size_t k = 0; k < 3; ++k) {
    const double v = static_cast<double>(static_cast<std::int64_t>(mantissa(line + kFields[k])));
    const double r = v * s.up[k] / s.down[k];
    xyz[k] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(r) | s.sign[k]);
  }
  return true;
}

// The implementations, fastest first.
constexpr isa::Variant<Kernel> kParsers[] = {
    {"avx2", isa::kAvx2, VX_VECTOR_KERNEL(parse_avx2)},
    {"portable", 0, parse_portable},
};

}  // namespace

bool parse_coordinate_line(std::string_view line, double& x, double& y, double& z) {
  double v[3];
  if (line.size() != kColumns || !isa::chosen<kParsers>()(line.data(), v)) return false;
  x = v[0];
  y = v[1];
  z = v[2];
  return true;
}

void read_coordinate_line(InputChannel& ch, double& x, double& y, double& z) {
  if (parse_coordinate_line(ch.read_line(), x, y, z)) return;
  ch.step_back();
  Text<80> word;  // "I=", the atom number, "X=", "Y=", "Z="
  read_tokens(ch, {Target::text(word), Target::text(word), Target::text(word), Target::real(x),
                   Target::text(word), Target::real(y), Target::text(word), Target::real(z)});
}

std::span<const isa::Variant<kernels::coordline::Kernel>> kernels::coordline::variants() {
  return kParsers;
}

}  // namespace vx
