// The atom lines of a step's coordinate block: nearly every line a log
// conversion reads for its values, and all of one layout.
#include "util/coordline.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "util/tokenread.hpp"

namespace vx::util {

namespace {

constexpr std::size_t kColumns = 80;

// One letter a column: a literal byte stands for itself; 'd' is a digit, 'b'
// a blank or a digit, 's' a blank or a minus, 'e' a plus or a minus. The atom
// number's first column must be blank: a fifth digit would join "I=" to one
// token and shift every value of the token read by one target.
constexpr std::string_view kLayout =
    " I= bbbd X=  sd.ddddddddddddDedd Y=  sd.ddddddddddddDedd Z=  sd.ddddddddddddDedd";
static_assert(kLayout.size() == kColumns);

// The first column of each value field, and of the atom number's last four.
constexpr std::size_t kFields[] = {11, 35, 59};
constexpr std::size_t kNumber = 4;

// The atom number's columns 4..7 in a mask of digit columns: it is a run of
// blanks and then digits, at least one, when no digit is followed by a blank.
bool blanks_then_digits(std::uint64_t digits) {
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

alignas(64) constexpr std::array<char, kColumns> kFirst = column_template<first_choice>();
alignas(64) constexpr std::array<char, kColumns> kSecond = column_template<second_choice>();
alignas(64) constexpr std::array<char, kColumns> kDigit = column_template<digit_choice>();

bool is_digit(char c) { return static_cast<unsigned char>(c) - unsigned('0') <= 9; }

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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
bool field_scales(const char* line, Scales& s) {
  bool in_range = true;
  for (std::size_t k = 0; k < 3; ++k) {
    const char* f = line + kFields[k];
    const std::int64_t ex = (f[19] - '0') * 10 + (f[20] - '0');
    const std::int64_t e = (f[18] == '-' ? -ex : ex) - 12;
    in_range &= e >= -22 && e <= 22;
    s.up[k] = e >= 0 && e <= 22 ? kPow10[e] : 1.0;
    s.down[k] = e < 0 && e >= -22 ? kPow10[-e] : 1.0;
    s.sign[k] = std::uint64_t(f[2] == '-') << 63;
  }
  return in_range;
}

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

// The high bit of each byte of x that is not a digit: its high nibble is not
// 3, or its low nibble plus 6 reaches 16.
std::uint64_t non_digits(std::uint64_t x) {
  constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
  constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0Full;
  return nonzero((x & kHighNibbles) ^ 0x3030303030303030ull) |
         ((((x & kLowNibbles) + 0x0606060606060606ull) & 0x1010101010101010ull) << 3);
}

bool fits_scalar(const char* line) {
  std::uint64_t bad = 0;
  for (std::size_t at = 0; at < kColumns; at += 8) {
    const std::uint64_t x = word_at(line + at);
    bad |= nonzero(x ^ word_at(kFirst.data() + at)) & nonzero(x ^ word_at(kSecond.data() + at)) &
           (non_digits(x) | ~word_at(kDigit.data() + at));
  }
  std::uint64_t digits = 0;
  for (std::size_t i = kNumber; i < kNumber + 4; ++i)
    digits |= std::uint64_t(is_digit(line[i])) << i;
  return (bad & kHigh) == 0 && blanks_then_digits(digits);
}

bool parse_scalar(const char* line, double* xyz) {
  Scales s;
  if (!fits_scalar(line) || !field_scales(line, s)) return false;
  for (std::size_t k = 0; k < 3; ++k) {
    const double v = static_cast<double>(static_cast<std::int64_t>(mantissa(line + kFields[k])));
    const double r = v * s.up[k] / s.down[k];
    xyz[k] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(r) | s.sign[k]);
  }
  return true;
}

#if defined(__x86_64__)

// The layout in three vectors: columns 0-31, 32-63 and 48-79.
__attribute__((target("avx2"))) inline bool fits_avx2(const char* line) {
  const __m256i zero = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  unsigned digits = 0;
  for (std::size_t at : {0, 32, 48}) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + at));
    const __m256i t = _mm256_sub_epi8(v, zero);
    const __m256i d = _mm256_cmpeq_epi8(_mm256_min_epu8(t, nine), t);
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirst.data() + at));
    const __m256i second =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kSecond.data() + at));
    const __m256i digit = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kDigit.data() + at));
    const __m256i fits =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, first), _mm256_cmpeq_epi8(v, second)),
                        _mm256_and_si256(d, digit));
    if (_mm256_movemask_epi8(fits) != -1) return false;
    if (at == 0) digits = static_cast<unsigned>(_mm256_movemask_epi8(d));
  }
  return blanks_then_digits(digits);
}

// Each 128-bit lane holds a field's columns 2-17 (sign, digit, point, twelve
// digits, D); both 64-bit halves of it become the field's thirteen digits as
// one integer, by products of neighbours: pairs, fours, eights.
__attribute__((target("avx2"))) inline __m256i mantissas_avx2(__m256i v) {
  const __m256i digits = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  // Three zeros, the digit before the point, the twelve after it.
  const __m256i order = _mm256_setr_epi8(-1, -1, -1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                         -1, -1, -1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
  const __m256i sixteen = _mm256_shuffle_epi8(digits, order);
  const __m256i pairs = _mm256_maddubs_epi16(sixteen, _mm256_set1_epi16(0x010A));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  const __m256i packed = _mm256_packus_epi32(fours, fours);
  const __m256i eights = _mm256_madd_epi16(packed, _mm256_set1_epi32(0x00012710));
  return _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)),
                          _mm256_srli_epi64(eights, 32));
}

__attribute__((target("avx2"))) inline __m128i field_columns(const char* line, std::size_t k) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + kFields[k] + 2));
}

// The check in vectors, and the three values in one vector of four doubles:
// one division for all three, each lane rounded as a division of its own.
__attribute__((target("avx2"))) bool parse_avx2(const char* line, double* xyz) {
  Scales s;
  if (!fits_avx2(line) || !field_scales(line, s)) return false;
  const __m256i m01 = mantissas_avx2(
      _mm256_inserti128_si256(_mm256_castsi128_si256(field_columns(line, 0)),
                              field_columns(line, 1), 1));
  const __m256i m2 = mantissas_avx2(_mm256_broadcastsi128_si256(field_columns(line, 2)));
  const __m256i m = _mm256_blend_epi32(_mm256_permute4x64_epi64(m01, 0xE8), m2, 0x30);
  // Below 2^52, an integer converts exactly by filling in the mantissa of 2^52.
  const __m256d big = _mm256_set1_pd(4503599627370496.0);
  const __m256d v =
      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(m, _mm256_castpd_si256(big))), big);
  const __m256d up = _mm256_setr_pd(s.up[0], s.up[1], s.up[2], 1.0);
  const __m256d down = _mm256_setr_pd(s.down[0], s.down[1], s.down[2], 1.0);
  const __m256i sign = _mm256_setr_epi64x(std::int64_t(s.sign[0]), std::int64_t(s.sign[1]),
                                          std::int64_t(s.sign[2]), 0);
  const __m256d r = _mm256_div_pd(_mm256_mul_pd(v, up), down);
  _mm256_maskstore_pd(xyz, _mm256_setr_epi64x(-1, -1, -1, 0),
                      _mm256_or_pd(r, _mm256_castsi256_pd(sign)));
  return true;
}

std::vector<detail::NamedCoordinateParser> runnable_parsers() {
  __builtin_cpu_init();
  std::vector<detail::NamedCoordinateParser> v;
  if (__builtin_cpu_supports("avx2")) v.push_back({"avx2", parse_avx2});
  v.push_back({"scalar", parse_scalar});
  return v;
}

#else

std::vector<detail::NamedCoordinateParser> runnable_parsers() { return {{"scalar", parse_scalar}}; }

#endif

const detail::CoordinateParser parser = runnable_parsers().front().parse;

}  // namespace

bool parse_coordinate_line(std::string_view line, double& x, double& y, double& z) {
  double v[3];
  if (line.size() != kColumns || !parser(line.data(), v)) return false;
  x = v[0];
  y = v[1];
  z = v[2];
  return true;
}

void read_coordinate_line(InputChannel& ch, Text<80>& scratch, double& x, double& y,
                          double& z) {
  if (parse_coordinate_line(ch.read_line(), x, y, z)) {
    set_text(scratch, "Z=");  // the last text the token read stores
    return;
  }
  ch.step_back();
  read_tokens(ch, {Target::text(scratch), Target::text(scratch), Target::text(scratch),
                   Target::real(x), Target::text(scratch), Target::real(y),
                   Target::text(scratch), Target::real(z)});
}

std::vector<detail::NamedCoordinateParser> detail::coordinate_parsers() {
  return runnable_parsers();
}

}  // namespace vx::util
