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

// v in fixed point with `decimals` decimals, right-justified in `width`
// columns (wider where it needs more); "nan" for a NaN.
char* put_real(char* p, double v, int decimals, int width) {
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
                  std::span<const std::size_t> frames) {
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
