// The extended XYZ writer (see extxyzwriter.hpp): each number formed by
// std::to_chars straight into the output channel's buffer.
#include "output/extxyzwriter.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "store/constants.hpp"

namespace vx {

namespace {

// Room enough for a fixed-point number of up to 308 integer digits.
constexpr std::size_t kNumberRoom = 340;

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11};
constexpr std::uint64_t kIntPow10[] = {1,         10,         100,         1000,
                                       10000,     100000,     1000000,     10000000,
                                       100000000, 1000000000, 10000000000, 100000000000};

// The decimal digits of n, `count` of them (leading zeros kept), at p.
char* put_digits(char* p, std::uint64_t n, int count) {
  for (int k = count - 1; k >= 0; --k) {
    p[k] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return p + count;
}

int digit_count(std::uint64_t n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// v in fixed point with `decimals` decimals (at most 11), right-justified in
// `width` columns (wider where it needs more); "nan" for a NaN. A value of
// fewer than 2^53 units of the last decimal is rounded there once, as its
// product with the power of ten rounds (within a unit of the last decimal
// written), without a minus sign where it rounds to zero; any other through
// std::to_chars.
char* put_real(char* p, double v, int decimals, int width) {
  const double scaled = v * kPow10[decimals];
  if (scaled > -9007199254740992.0 && scaled < 9007199254740992.0) {
    const long long units = std::llrint(scaled);
    const bool negative = units < 0;
    const std::uint64_t u = static_cast<std::uint64_t>(negative ? -units : units);
    const std::uint64_t whole = u / kIntPow10[decimals];
    const int digits = digit_count(whole);
    for (int k = (negative ? 1 : 0) + digits + 1 + decimals; k < width; ++k) *p++ = ' ';
    if (negative) *p++ = '-';
    p = put_digits(p, whole, digits);
    *p++ = '.';
    return put_digits(p, u % kIntPow10[decimals], decimals);
  }
  char text[kNumberRoom];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
  const std::size_t n = static_cast<std::size_t>(r.ptr - text);
  for (std::size_t k = n; k < static_cast<std::size_t>(width); ++k) *p++ = ' ';
  std::memcpy(p, text, n);
  return p + n;
}

char* put_text(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

char* put_integer(char* p, std::int64_t v) { return std::to_chars(p, p + 24, v).ptr; }

// The text as a quoted value of the comment line: a quote or backslash
// escaped by a backslash, and each control character, which would end or
// disturb the line, as '?'. Needs room for 2 * s.size() + 2 characters.
char* put_quoted(char* p, std::string_view s) {
  *p++ = '"';
  for (const char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = c;
    } else {
      *p++ = u < 0x20 || u == 0x7f ? '?' : c;
    }
  }
  *p++ = '"';
  return p;
}

// Whether any of the frames has a value in the per-atom table.
bool any_value(const double* table, std::size_t per_frame, std::span<const std::size_t> frames) {
  if (!table) return false;
  for (const std::size_t f : frames)
    for (std::size_t k = f * per_frame; k < (f + 1) * per_frame; ++k)
      if (!std::isnan(table[k])) return true;
  return false;
}

std::string_view element(const TrajectoryStore& store, std::size_t atom) {
  if (store.ATMIDX[atom] == 0) return "X";
  const Symbol& s = store.ATMNAME[atom];
  std::string_view name(s.data(), s.size());
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  return name;
}

}  // namespace

void write_extxyz(OutputChannel& out, const TrajectoryStore& store, const ExtxyzTables& tables,
                  std::span<const std::size_t> frames, const ExtxyzSource& source) {
  const std::size_t natm = store.atoms();
  const bool forces = any_value(tables.forces, 3 * natm, frames);
  const bool velocities = any_value(tables.velocities, 3 * natm, frames);
  std::string_view properties = "Properties=species:S:1:pos:R:3";
  for (const std::size_t f : frames) {
    out.write_laid_out(24,
                       [&](char* p) { return put_integer(p, static_cast<std::int64_t>(natm)); });
    char* p = out.reserve(256 + kNumberRoom);
    p = put_text(p, properties);
    if (forces) p = put_text(p, ":forces:R:3");
    if (velocities) p = put_text(p, ":velocities:R:3");
    if (tables.energy && !std::isnan(tables.energy[f])) {
      p = put_text(p, " energy=");
      p = put_real(p, tables.energy[f] * kCodataHartreeInEv, 10, 0);
    }
    if (tables.steps) {
      p = put_text(p, " step=");
      p = put_integer(p, tables.steps[f]);
    }
    if (tables.time_fs && !std::isnan(tables.time_fs[f])) {
      p = put_text(p, " time_fs=");
      p = put_real(p, tables.time_fs[f], 6, 0);
    }
    if (!source.text.empty()) {
      out.commit(p);
      p = put_text(out.reserve(2 * source.text.size() + 96), " source=");
      p = put_quoted(p, source.text);
    }
    if (source.trajectory != 0) {
      p = put_text(p, " trajectory=");
      p = put_integer(p, source.trajectory);
    }
    p = put_text(p, " pbc=\"F F F\"\n");
    out.commit(p);
    for (std::size_t i = 0; i < natm; ++i) {
      const std::size_t k = f * natm + i;
      p = out.reserve(8 + 9 * kNumberRoom);
      const std::string_view name = element(store, i);
      p = put_text(p, name);
      for (std::size_t c = name.size(); c < 2; ++c) *p++ = ' ';
      p = put_real(p, store.ATMX[k], 8, 16);
      p = put_real(p, store.ATMY[k], 8, 16);
      p = put_real(p, store.ATMZ[k], 8, 16);
      if (forces)
        for (int c = 0; c < 3; ++c)
          p = put_real(p, tables.forces[3 * k + c] * kHartreePerBohrInEvPerAngstrom, 8, 16);
      if (velocities)
        for (int c = 0; c < 3; ++c) p = put_real(p, tables.velocities[3 * k + c], 10, 16);
      *p++ = '\n';
      out.commit(p);
    }
  }
}

}  // namespace vx
