// Field read: numbers from fixed columns, blanks ignored, converted exactly.
#include "util/fieldread.hpp"

#include <bit>

#include "util/fieldread_kernels.hpp"
#include "util/numparse.hpp"
#include "util/raw_input.hpp"

namespace vx {

namespace {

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
  out =
      neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
  return true;
}

namespace {

// Exactly the layout formatted checkpoint files write for every real, in 16
// columns: a blank, a blank or a minus, one digit, a point, eight digits, E, a
// sign and two digits (" -4.82488734E-01"). Checked and converted at fixed
// offsets, the eight decimals in one go. False for anything else.
inline bool es16_8_value(const char* p, double& out) {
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
  if (bytes_above_nine(t) != 0) return false;
  std::uint64_t m = lead * 100000000ull + eight_digits(t);
  std::int64_t ex = e1 * 10 + e2;
  return exact_double(neg, m, (eneg ? -ex : ex) - 8, out);
}

bool es16_8_field(std::string_view f, int d, double& out) {
  return f.size() == 16 && d == 8 && es16_8_value(f.data(), out);
}

// The common form of a field, "  -4.82488734E-01": leading blanks, then the
// field read's common form of a real (scan_fast_real: a point needed, the
// exponent's letter optional). False for anything else.
bool fast_real_field(std::string_view field, int k, double& out) {
  const char* p = field.data();
  const char* e = p + field.size();
  // The leading blanks are one or two, depending on the sign: counted eight
  // at a time instead of by a loop whose end is mispredicted half the time.
  if (e - p >= 8) {
    std::uint64_t x;
    __builtin_memcpy(&x, p, 8);
    std::uint64_t y = x ^ 0x2020202020202020ull;  // zero where blank
    std::uint64_t blank =
        ~(((y & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | y) & 0x8080808080808080ull;
    p += static_cast<unsigned>(__builtin_ctzll((~blank & 0x8080808080808080ull) | (1ull << 63))) >>
         3;
  }
  while (p < e && *p == ' ') ++p;
  return scan_fast_real<kFieldForm>(p, e, -static_cast<std::int64_t>(k), out);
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
    if (is_e_or_d(*p)) {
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
  if (!parse_int_field(column(line, 49, 12), v)) ch.fail(kBadNumber);
  return v;
}

void read_int_fields(InputChannel& ch, std::int32_t* out, std::size_t n) {
  std::size_t k = 0;
  do {
    std::string_view line = ch.read_line(72);
    for (std::size_t f = 0; f < 6 && k < n; ++f, ++k) {
      if (!parse_int_field(column(line, f * 12, 12), out[k])) ch.fail(kBadNumber);
    }
  } while (k < n);
}

// --- Whole lines of the real array ---------------------------------------------
// A checkpoint's coordinates are almost all of its bytes, written as lines of
// five fields in the layout above. Such a line is checked and converted as a
// whole, and lines that lie in the channel's buffer are taken straight from it,
// without a line search each.

namespace {

using kernels::fieldread::RealTables;
using kernels::fieldread::take_lines;

// The portable reader: the field check of each of the five fields in turn.
bool convert_line_portable(const char* line, double* out) {
  for (int f = 0; f < 5; ++f)
    if (!es16_8_value(line + 16 * f, out[f])) return false;
  return true;
}

[[gnu::flatten]] std::size_t take_lines_portable(const char* p, const char* end,
                                                 std::size_t max_lines, RealTables& t) {
  return take_lines<convert_line_portable>(p, end, max_lines, t);
}

// The line readers, fastest first.
constexpr isa::Variant<kernels::fieldread::Kernel> kLineReaders[] = {
    {"avx512",
     isa::kAvx512F | isa::kAvx512BW | isa::kAvx512VL,
     {VX_VECTOR_KERNEL(kernels::fieldread::convert_line_avx512),
      VX_VECTOR_KERNEL(kernels::fieldread::take_lines_avx512)}},
    {"portable", 0, {convert_line_portable, take_lines_portable}},
};

}  // namespace

std::span<const isa::Variant<kernels::fieldread::Kernel>> kernels::fieldread::variants() {
  return kLineReaders;
}

void kernels::fieldread::read_real_fields(InputChannel& ch, std::size_t n, double* x, double* y,
                                          double* z, const Kernel& reader) {
  RealTables t{{x, y, z}};
  do {
    // The line that completes the array is always taken by a read, so that
    // the channel is left as a read leaves it.
    if (n - t.taken() > 5) {
      detail::RawInput raw(ch);
      std::string_view w = raw.window();
      std::size_t bytes = reader.take(w.data(), w.data() + w.size(), (n - t.taken() - 1) / 5, t);
      if (bytes > 0) raw.stand_before(raw.position() + bytes);
    }
    std::string_view line = ch.read_line(80);
    double v[5];
    if (line.size() == 80 && n - t.taken() >= 5 && reader.convert(line.data(), v)) {
      t.put_line(v);
      continue;
    }
    for (std::size_t f = 0; f < 5 && t.taken() < n; ++f) {
      double value = 0;
      if (!parse_real_field(column(line, f * 16, 16), 8, 1, value)) ch.fail(kBadNumber);
      t.put(value);
    }
  } while (t.taken() < n);
}

void read_real_fields(InputChannel& ch, std::size_t n, double* x, double* y, double* z) {
  kernels::fieldread::read_real_fields(ch, n, x, y, z, isa::chosen<kLineReaders>());
}

}  // namespace vx
