// The atom lines of a step's coordinate block: nearly every line a log
// conversion reads for its values, and all of one layout.
#include "util/coordline.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "util/numparse.hpp"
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

// The thirteen digits of the field at f as one integer, digit by digit.
std::uint64_t mantissa_by_digits(const char* f) {
  std::uint64_t m = static_cast<std::uint64_t>(f[3] - '0');
  for (std::size_t j = 5; j < 17; ++j) m = m * 10 + static_cast<std::uint64_t>(f[j] - '0');
  return m;
}

// The three values of a line whose layout fits, exactly as the token read
// converts "-7.993340209323D+00": the thirteen digits times or over an exact
// power of ten. False when a power lies beyond 10^+-22, outputs untouched.
template <std::uint64_t (*Mantissa)(const char*)>
inline bool convert_fields(const char* line, double* xyz) {
  double v[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const char* f = line + kFields[k];
    const std::int64_t ex = (f[19] - '0') * 10 + (f[20] - '0');
    if (!exact_double(f[2] == '-', Mantissa(f), (f[18] == '-' ? -ex : ex) - 12, v[k]))
      return false;
  }
  std::memcpy(xyz, v, sizeof v);
  return true;
}

bool parse_scalar(const char* line, double* xyz) {
  std::uint64_t digits = 0;
  for (std::size_t i = 0; i < kColumns; ++i) {
    const char c = line[i];
    const bool d = is_digit(c);
    if (c != kFirst[i] && c != kSecond[i] && !(d && kDigit[i])) return false;
    digits |= std::uint64_t(d && i < 64) << (i & 63);
  }
  return blanks_then_digits(digits) && convert_fields<mantissa_by_digits>(line, xyz);
}

#if defined(__x86_64__)

// The same digits eight at a time: fraction digits 1-8, then a load whose
// low half holds digits 9-12.
inline std::uint64_t mantissa_swar(const char* f) {
  std::uint64_t a, b;
  std::memcpy(&a, f + 5, 8);
  std::memcpy(&b, f + 13, 8);
  const std::uint64_t high = swar::eight_digits(a - 0x3030303030303030ull);
  const std::uint64_t low = swar::eight_digits((b << 32) - 0x3030303000000000ull);
  return static_cast<std::uint64_t>(f[3] - '0') * 1000000000000ull + high * 10000 + low;
}

// Columns 0-63 and 16-79 in two vectors.
__attribute__((target("avx512f,avx512bw"))) bool parse_avx512(const char* line, double* xyz) {
  const __m512i zero = _mm512_set1_epi8('0');
  const __m512i nine = _mm512_set1_epi8(9);
  __mmask64 digits[2];
  for (std::size_t h = 0; h < 2; ++h) {
    const std::size_t at = 16 * h;
    const __m512i v = _mm512_loadu_si512(line + at);
    digits[h] = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, zero), nine);
    const __mmask64 fits =
        _mm512_cmpeq_epi8_mask(v, _mm512_loadu_si512(kFirst.data() + at)) |
        _mm512_cmpeq_epi8_mask(v, _mm512_loadu_si512(kSecond.data() + at)) |
        (digits[h] & _mm512_movepi8_mask(_mm512_loadu_si512(kDigit.data() + at)));
    if (fits != ~__mmask64(0)) return false;
  }
  return blanks_then_digits(digits[0]) && convert_fields<mantissa_swar>(line, xyz);
}

// Columns 0-31, 32-63 and 48-79 in three vectors.
__attribute__((target("avx2"))) bool parse_avx2(const char* line, double* xyz) {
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
  return blanks_then_digits(digits) && convert_fields<mantissa_swar>(line, xyz);
}

std::vector<detail::NamedCoordinateParser> runnable_parsers() {
  __builtin_cpu_init();
  std::vector<detail::NamedCoordinateParser> v;
  if (__builtin_cpu_supports("avx512bw")) v.push_back({"avx512", parse_avx512});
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
