// The checkpoint field read's whole-line readers of a real array: the
// portable one (fieldread.cpp) and its vector kernel (fieldread_x86.cpp),
// what they share, and the table the read chooses from. For those files and
// for the tests and benchmarks that run each variant; callers of the field
// read include util/fieldread.hpp.
#pragma once

#include <cstddef>
#include <span>

#include "platform/isa.hpp"
#include "util/channel.hpp"

namespace vx::kernels::fieldread {

struct RealTables;

// A way of reading whole lines of a checkpoint's real array at once, five
// fields in the exact checkpoint layout (" -4.82488734E-01", every power of
// ten exact).
struct Kernel {
  // The five values of the 80 columns at `line`, bit for bit as the field
  // conversion gives them; false (and `out` unspecified) unless all five
  // fields have that layout.
  bool (*convert)(const char* line, double* out);
  // From `p`, up to `max_lines` lines of exactly 80 columns and their line
  // end, each taken while it converts, before `end`; the values go to `t`.
  // Returns the bytes taken.
  std::size_t (*take)(const char* p, const char* end, std::size_t max_lines, RealTables& t);

  bool operator==(const Kernel&) const = default;
};

// Every reader of the build's table, fastest first, the one read_real_fields
// uses being the first that runs here.
std::span<const isa::Variant<Kernel>> variants();

// read_real_fields through the given reader.
void read_real_fields(InputChannel& ch, std::size_t n, double* x, double* y, double* z,
                      const Kernel& reader);

bool convert_line_avx512(const char* line, double* out);
std::size_t take_lines_avx512(const char* p, const char* end, std::size_t max_lines, RealTables& t);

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

}  // namespace vx::kernels::fieldread
