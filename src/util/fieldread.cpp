// Field read: numbers from fixed columns, blanks ignored, converted exactly.
#include "util/fieldread.hpp"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "util/numparse.hpp"

namespace vx {

namespace {

bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// The w columns from `at` (0-based); columns past the line's end are blank,
// and a missing field is an empty view.
std::string_view column(std::string_view line, std::size_t at, std::size_t w) {
  if (at >= line.size()) return {};
  return line.substr(at, w);
}

}  // namespace

bool parse_int_field(std::string_view field, std::int32_t& out) {
  bool neg = false;
  bool sign = false;
  bool digit = false;
  std::uint64_t v = 0;
  for (char c : field) {
    unsigned d = static_cast<unsigned char>(c) - unsigned('0');
    if (d <= 9) {
      v = v * 10 + d;
      if (v > 2147483648ull) return false;
      digit = true;
    } else if (c == ' ') {
      continue;
    } else if ((c == '+' || c == '-') && !sign && !digit) {
      sign = true;
      neg = c == '-';
    } else {
      return false;
    }
  }
  if (sign && !digit) return false;
  if (v > (neg ? 2147483648ull : 2147483647ull)) return false;
  out = neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
  return true;
}

namespace {

// Exactly the layout formatted checkpoint files write for every real, in 16
// columns: a blank, a blank or a minus, one digit, a point, eight digits, E, a
// sign and two digits (" -4.82488734E-01"). Checked and converted at fixed
// offsets, the eight decimals in one go. False for anything else.
inline bool es16_8_value(const char* p, double& out) {
  if (std::endian::native != std::endian::little) return false;
  unsigned lead = static_cast<unsigned char>(p[2]) - unsigned('0');
  unsigned e1 = static_cast<unsigned char>(p[14]) - unsigned('0');
  unsigned e2 = static_cast<unsigned char>(p[15]) - unsigned('0');
  bool neg = p[1] == '-';
  bool eneg = p[13] == '-';
  if (p[0] != ' ' || (p[1] != ' ' && !neg) || lead > 9 || p[3] != '.' || p[12] != 'E' ||
      (p[13] != '+' && !eneg) || e1 > 9 || e2 > 9)
    return false;
  std::uint64_t x;
  __builtin_memcpy(&x, p + 4, 8);
  std::uint64_t t = x - 0x3030303030303030ull;
  if (swar::non_digits(t) != 0) return false;
  std::uint64_t m = lead * 100000000ull + swar::eight_digits(t);
  std::int64_t ex = e1 * 10 + e2;
  return exact_double(neg, m, (eneg ? -ex : ex) - 8, out);
}

bool es16_8_field(std::string_view f, int d, double& out) {
  return f.size() == 16 && d == 8 && es16_8_value(f.data(), out);
}

// The form formatted checkpoint files write, "  -4.82488734E-01": leading
// blanks, a sign, digits with a point, an exponent with a letter or a sign,
// at most 19 digits; converted exactly. False for anything else.
bool fast_real_field(std::string_view field, int k, double& out) {
  const char* p = field.data();
  const char* e = p + field.size();
  // The leading blanks are one or two, depending on the sign: counted eight
  // at a time instead of by a loop whose end is mispredicted half the time.
  if (std::endian::native == std::endian::little && e - p >= 8) {
    std::uint64_t x;
    __builtin_memcpy(&x, p, 8);
    std::uint64_t y = x ^ 0x2020202020202020ull;  // zero where blank
    std::uint64_t blank = ~(((y & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | y) &
                          0x8080808080808080ull;
    p += static_cast<unsigned>(__builtin_ctzll((~blank & 0x8080808080808080ull) | (1ull << 63))) >> 3;
  }
  while (p < e && *p == ' ') ++p;
  if (p == e) return false;
  bool neg = *p == '-';
  p += neg | (*p == '+');  // no branch on a sign that is random
  std::uint64_t m = 0;
  const char* d0 = p;
  for (unsigned v; p < e && (v = static_cast<unsigned char>(*p) - unsigned('0')) <= 9; ++p)
    m = m * 10 + v;
  if (p == e || *p != '.') return false;
  const char* f0 = ++p;
  p = scan_digit_run(p, e, m);
  std::int64_t frac = p - f0;
  std::int64_t ndig = (f0 - 1 - d0) + frac;
  if (ndig == 0 || ndig > 19) return false;
  std::int64_t ex = -static_cast<std::int64_t>(k);
  if (p < e) {
    if (is_exponent_letter(*p)) ++p;
    bool eneg = p < e && *p == '-';
    p += p < e && (eneg | (*p == '+'));
    const char* x0 = p;
    unsigned x = 0;
    for (unsigned v; p < e && (v = static_cast<unsigned char>(*p) - unsigned('0')) <= 9; ++p)
      x = x * 10 + v;
    if (p != e || p == x0 || p - x0 > 4) return false;
    ex = eneg ? -static_cast<std::int64_t>(x) : static_cast<std::int64_t>(x);
  }
  return exact_double(neg, m, ex - frac, out);
}

// Implied decimals and the scale factor are applied to the decimal exponent,
// so that the value is rounded only once: a field "12345678" with 8 implied
// decimals is the decimal 0.12345678 itself, not 12345678 divided by 1e8 after
// conversion.
[[gnu::noinline]] bool full_real_field(std::string_view field, int d, int k, double& out) {
  const char* p = field.data();
  const char* e = p + field.size();
  while (p < e && *p == ' ') ++p;
  if (p == e) {
    out = 0;
    return true;
  }
  Decimal dec;
  if (*p == '+' || *p == '-') {
    dec.neg = *p == '-';
    ++p;
  }
  const char* mb = p;
  bool point = false;
  std::int64_t frac = 0;
  for (; p < e; ++p) {
    char c = *p;
    unsigned v = static_cast<unsigned char>(c) - unsigned('0');
    if (v <= 9) {
      add_digit(dec, v);
      frac += point;
    } else if (c == '.' && !point) {
      point = true;
    } else if (c != ' ') {
      break;
    }
  }
  const char* me = p;
  if (!dec.any_digit) return false;
  bool has_exponent = false;
  std::int64_t ex = 0;
  if (p < e) {
    // An exponent: a letter and an optionally signed integer, or a sign and
    // an integer.
    if (is_exponent_letter(*p)) {
      ++p;
      while (p < e && *p == ' ') ++p;
    }
    bool eneg = false;
    if (p < e && (*p == '+' || *p == '-')) {
      eneg = *p == '-';
      ++p;
    }
    for (; p < e; ++p) {
      unsigned v = static_cast<unsigned char>(*p) - unsigned('0');
      if (v <= 9) {
        ex = add_exponent_digit(ex, v);
        has_exponent = true;
      } else if (*p != ' ') {
        return false;
      }
    }
    if (!has_exponent) return false;
    if (eneg) ex = -ex;
  }
  dec.exp10 = (has_exponent ? ex : -static_cast<std::int64_t>(k)) - (point ? frac : d);
  return decimal_to_double(dec, std::string_view(mb, static_cast<std::size_t>(me - mb)), out);
}

}  // namespace

bool parse_real_field(std::string_view field, int d, int k, double& out) {
  return es16_8_field(field, d, out) || fast_real_field(field, k, out) ||
         full_real_field(field, d, k, out);
}

std::int32_t read_count_field(InputChannel& ch) {
  std::string_view line = ch.read_line(61);
  std::int32_t v = 0;
  if (!parse_int_field(column(line, 49, 12), v)) ch.fail(64);
  return v;
}

void read_int_fields(InputChannel& ch, std::int32_t* out, std::size_t n) {
  std::size_t k = 0;
  do {
    std::string_view line = ch.read_line(72);
    for (std::size_t f = 0; f < 6 && k < n; ++f, ++k) {
      if (!parse_int_field(column(line, f * 12, 12), out[k])) ch.fail(64);
    }
  } while (k < n);
}

// --- Whole lines of the real array ---------------------------------------------
// A checkpoint's coordinates are almost all of its bytes, written as lines of
// five fields in the layout above. Such a line is checked and converted as a
// whole, and lines that lie in the channel's buffer are taken straight from it,
// without a line search each.

namespace detail {

// Where value k of the array goes: (x, y, z)[k % 3][k / 3].
struct RealTables {
  double* t[3];
  std::size_t axis = 0;  // k % 3
  std::size_t row = 0;   // k / 3

  std::size_t taken() const { return 3 * row + axis; }
  void put(double v) {
    t[axis][row] = v;
    if (++axis == 3) {
      axis = 0;
      ++row;
    }
  }
  // The five values of a line: which tables they go to depends only on the
  // axis the line starts on.
  [[gnu::always_inline]] void put_line(const double* v) {
    double* x = t[0] + row;
    double* y = t[1] + row;
    double* z = t[2] + row;
    switch (axis) {
      case 0:
        x[0] = v[0], y[0] = v[1], z[0] = v[2], x[1] = v[3], y[1] = v[4];
        row += 1, axis = 2;
        break;
      case 1:
        y[0] = v[0], z[0] = v[1], x[1] = v[2], y[1] = v[3], z[1] = v[4];
        row += 2, axis = 0;
        break;
      default:
        z[0] = v[0], x[1] = v[1], y[1] = v[2], z[1] = v[3], x[2] = v[4];
        row += 2, axis = 1;
        break;
    }
  }
};

}  // namespace detail

namespace {

using detail::RealTables;

// The portable reader: the field check of each of the five fields in turn.
bool convert_line_scalar(const char* line, double* out) {
  for (int f = 0; f < 5; ++f)
    if (!es16_8_value(line + 16 * f, out[f])) return false;
  return true;
}

// The length of the line at p with its line end when it has exactly 80
// columns and ends by LF or CR LF before `end`; 0 otherwise. The line's own
// check then rules out a line feed among its columns.
[[gnu::always_inline]] inline std::size_t line_of_80(const char* p, const char* end) {
  if (end - p <= 80) return 0;
  if (p[80] == '\n') return 81;
  return p[80] == '\r' && end - p > 81 && p[81] == '\n' ? 82 : 0;
}

// The loop of a RealLineReader's `take`. Each instance is flattened into a
// function of its converter's target, so that the converter is inlined.
template <bool (*Convert)(const char*, double*)>
[[gnu::always_inline]] inline std::size_t take_lines(const char* p, const char* end,
                                                     std::size_t max_lines, RealTables& t) {
  RealTables tables = t;
  const char* start = p;
  for (std::size_t len; max_lines > 0 && (len = line_of_80(p, end)) != 0; --max_lines, p += len) {
    double v[5];
    if (!Convert(p, v)) break;
    tables.put_line(v);
  }
  t = tables;
  return static_cast<std::size_t>(p - start);
}

[[gnu::flatten]] std::size_t take_lines_scalar(const char* p, const char* end,
                                               std::size_t max_lines, RealTables& t) {
  return take_lines<convert_line_scalar>(p, end, max_lines, t);
}

#if defined(__x86_64__)

#define VX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// The fields of a line in 16-byte lanes: fields 1-4 in one register, and
// fields 2-5 in another, of which only the last lane is used, so that no byte
// beyond the 80 columns is loaded. Per lane, the bits of the digit columns,
// of the columns with a fixed character, and of the two sign columns.
constexpr std::uint64_t kDigitCols = 0xCFF4CFF4CFF4CFF4ull;  // 2, 4-11, 14, 15
constexpr std::uint64_t kFixedCols = 0x300B300B300B300Bull;  // 0, 1, 3, 12, 13
constexpr std::uint64_t kSignCols = 0x2002200220022002ull;   // 1, 13
// The maskz forms throughout: g++ 12 warns about the undefined source the
// plain forms pass.
constexpr __mmask16 kAll16 = 0xFFFF;

// Per field: whether all 16 columns fit the layout (the mask bits), and the
// four numbers 16 * negative + lead digit, decimals 1-4, decimals 5-8 and
// 128 * negative exponent + exponent digits (the 32-bit lanes).
VX_AVX512 inline __m512i lane_numbers(__m512i text, __mmask64& ok) {
  const __m512i fixed = _mm512_maskz_broadcast_i32x4(
      kAll16, _mm_setr_epi8(' ', ' ', 0, '.', 0, 0, 0, 0, 0, 0, 0, 0, 'E', '+', 0, 0));
  // Weights of the columns in pairs, then of the pairs in pairs.
  const __m512i column_weights = _mm512_maskz_broadcast_i32x4(
      kAll16, _mm_setr_epi8(0, 1, 1, 0, 10, 1, 10, 1, 10, 1, 10, 1, 0, 1, 10, 1));
  const __m512i pair_weights =
      _mm512_maskz_broadcast_i32x4(kAll16, _mm_setr_epi16(16, 1, 100, 1, 100, 1, 128, 1));
  const __m512i d = _mm512_sub_epi8(text, _mm512_set1_epi8('0'));
  const __mmask64 minus = _mm512_mask_cmpeq_epi8_mask(kSignCols, text, _mm512_set1_epi8('-'));
  ok = _mm512_mask_cmple_epu8_mask(kDigitCols, d, _mm512_set1_epi8(9)) |
       _mm512_mask_cmpeq_epi8_mask(kFixedCols, text, fixed) | minus;
  // Digits as their values, the sign columns as 1 for a minus and 0 for a
  // plus or blank; the other columns get a weight of 0.
  const __m512i v =
      _mm512_mask_mov_epi8(d, kSignCols, _mm512_maskz_mov_epi8(minus, _mm512_set1_epi8(1)));
  return _mm512_madd_epi16(_mm512_maddubs_epi16(v, column_weights), pair_weights);
}

// The i-th number of each of the five fields (the fifth repeated in lanes
// 5-7).
VX_AVX512 inline __m256i gather_numbers(__m512i a, __m512i b, int i) {
  const __m512i idx = _mm512_add_epi32(
      _mm512_setr_epi32(0, 4, 8, 12, 28, 28, 28, 28, 0, 0, 0, 0, 0, 0, 0, 0), _mm512_set1_epi32(i));
  return _mm512_maskz_extracti64x4_epi64(0xF, _mm512_permutex2var_epi32(a, idx, b), 0);
}

// The same digits, sign and power of ten as es16_8_value, and the same
// single multiplication or division, for five fields at once: the values in
// lanes 0-4 of `out`.
VX_AVX512 inline bool line_values_avx512(const char* line, __m512d& out) {
  __mmask64 ok_a, ok_b;
  const __m512i a = lane_numbers(_mm512_loadu_si512(line), ok_a);
  const __m512i b = lane_numbers(_mm512_loadu_si512(line + 16), ok_b);
  const __m256i sign_lead = gather_numbers(a, b, 0);
  const __m256i hi = gather_numbers(a, b, 1);
  const __m256i lo = gather_numbers(a, b, 2);
  const __m256i exp = gather_numbers(a, b, 3);

  const __mmask8 neg = _mm256_test_epi32_mask(sign_lead, _mm256_set1_epi32(16));
  const __m256i lead = _mm256_and_si256(sign_lead, _mm256_set1_epi32(15));
  const __m256i m = _mm256_add_epi32(_mm256_mullo_epi32(lead, _mm256_set1_epi32(100000000)),
                                     _mm256_mullo_epi32(hi, _mm256_set1_epi32(10000)));
  const __m256i mantissa = _mm256_add_epi32(m, lo);
  const __mmask8 eneg = _mm256_test_epi32_mask(exp, _mm256_set1_epi32(128));
  const __m256i e = _mm256_and_si256(exp, _mm256_set1_epi32(127));
  // The power 10^(+-e - 8) exact: e <= 30 with a plus, e <= 14 with a minus.
  const __mmask8 in_range = _mm256_cmple_epu32_mask(
      e, _mm256_mask_blend_epi32(eneg, _mm256_set1_epi32(30), _mm256_set1_epi32(14)));
  if (ok_a != ~__mmask64(0) || (ok_b >> 48) != 0xFFFF || in_range != 0xFF) return false;

  const __m256i e10 = _mm256_sub_epi32(_mm256_mask_sub_epi32(e, eneg, _mm256_setzero_si256(), e),
                                       _mm256_set1_epi32(8));
  const __mmask8 times = _mm256_cmpge_epi32_mask(e10, _mm256_setzero_si256());
  const __m512i at = _mm512_maskz_cvtepi32_epi64(0xFF, _mm256_abs_epi32(e10));
  // 10^0 - 10^15 from two registers, 10^16 - 10^22 from a third.
  const __m512d pow_low =
      _mm512_permutex2var_pd(_mm512_loadu_pd(kExactPow10), at, _mm512_loadu_pd(kExactPow10 + 8));
  const __m512d pow_high =
      _mm512_maskz_permutexvar_pd(0xFF, at, _mm512_maskz_loadu_pd(0x7F, kExactPow10 + 16));
  const __m512d pow =
      _mm512_mask_blend_pd(_mm512_test_epi64_mask(at, _mm512_set1_epi64(16)), pow_low, pow_high);
  const __m512d md = _mm512_maskz_cvtepi32_pd(0xFF, mantissa);
  const __m512d v = _mm512_mask_mul_pd(_mm512_div_pd(md, pow), times, md, pow);
  const __m512i bits = _mm512_castpd_si512(v);
  out = _mm512_castsi512_pd(
      _mm512_mask_or_epi64(bits, neg, bits, _mm512_set1_epi64(std::int64_t(1) << 63)));
  return true;
}

VX_AVX512 bool convert_line_avx512(const char* line, double* out) {
  __m512d v;
  if (!line_values_avx512(line, v)) return false;
  _mm512_mask_storeu_pd(out, 0x1F, v);
  return true;
}

[[gnu::flatten]] VX_AVX512 std::size_t take_lines_avx512(const char* p, const char* end,
                                                         std::size_t max_lines, RealTables& t) {
  return take_lines<convert_line_avx512>(p, end, max_lines, t);
}

#undef VX_AVX512

#endif

std::vector<detail::RealLineReader> runnable_line_readers() {
  std::vector<detail::RealLineReader> v;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl"))
    v.push_back({"avx512", convert_line_avx512, take_lines_avx512});
#endif
  v.push_back({"scalar", convert_line_scalar, take_lines_scalar});
  return v;
}

const detail::RealLineReader line_reader = runnable_line_readers().front();

}  // namespace

std::vector<detail::RealLineReader> detail::real_line_readers() { return runnable_line_readers(); }

void detail::read_real_fields(InputChannel& ch, std::size_t n, double* x, double* y, double* z,
                              const RealLineReader& reader) {
  RealTables t{{x, y, z}};
  do {
    // The line that completes the array is always taken by a read, so that
    // the channel is left as a read leaves it.
    if (n - t.taken() > 5) {
      std::string_view w = ch.window();
      std::size_t bytes = reader.take(w.data(), w.data() + w.size(), (n - t.taken() - 1) / 5, t);
      if (bytes > 0) ch.stand_before(ch.position() + bytes);
    }
    std::string_view line = ch.read_line(80);
    double v[5];
    if (line.size() == 80 && n - t.taken() >= 5 && reader.convert(line.data(), v)) {
      t.put_line(v);
      continue;
    }
    for (std::size_t f = 0; f < 5 && t.taken() < n; ++f) {
      double value = 0;
      if (!parse_real_field(column(line, f * 16, 16), 8, 1, value)) ch.fail(64);
      t.put(value);
    }
  } while (t.taken() < n);
}

void read_real_fields(InputChannel& ch, std::size_t n, double* x, double* y, double* z) {
  detail::read_real_fields(ch, n, x, y, z, line_reader);
}

}  // namespace vx
