// The trajectory store: everything that passes from a reader to the XYZ
// writer, held for the whole run, and the table of element symbols.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx {

using Symbol = std::array<char, 2>;

// A table of the store: memory from the system that reads as zero until
// written, handed back with free() by the table that owns it. A table that
// lies inside another's block owns nothing.
struct FreeMemory {
  bool owns = true;
  void operator()(void* p) const;
};
template <typename T>
using Table = std::unique_ptr<T[], FreeMemory>;

// Symbols for atomic numbers 0 to 150.
extern const std::array<Symbol, 151> IND2NAME;

// The factor from Bohr to Angstrom.
inline constexpr double kBohrToAngstrom = 0.529177249;

struct TrajectoryStore {
  std::int32_t natm = 0;
  std::int32_t nstep = 0;
  Table<std::int32_t> ATMIDX;
  Table<Symbol> ATMNAME;
  // Coordinates, frame by frame, atom index fastest: entry (i, j), both
  // 1-based, is at (j - 1) * natm + (i - 1). The three tables are one block,
  // ATMY behind ATMX and ATMZ behind ATMY, which ATMX owns: all coordinates
  // are one array whose axis x, y, z steps by entries().
  Table<double> ATMX, ATMY, ATMZ;

  std::size_t atoms() const { return natm > 0 ? static_cast<std::size_t>(natm) : 0; }
  std::size_t frames() const { return nstep > 0 ? static_cast<std::size_t>(nstep) : 0; }
  std::size_t entries() const { return atoms() * frames(); }

  // ATMIDX and ATMNAME with natm entries, all zero (a value a reader leaves
  // unset is atomic number 0); the memory is not touched.
  void allocate_atoms();
  // ATMX, ATMY, ATMZ with natm x nstep entries each, all 0.0, in one block;
  // the memory is not touched.
  void allocate_frames();
  // Keeps the first `n` frames (at most nstep) alone: nstep becomes n, and
  // ATMY and ATMZ move down the block to stand behind ATMX and ATMY again.
  void keep_frames(std::int32_t n);
  // ATMNAME(i) = IND2NAME(ATMIDX(i)); "??" outside 0..150.
  void derive_symbols();
  // Every coordinate times kBohrToAngstrom, once.
  void convert_to_angstrom();
  void reset();
};

namespace detail {
// The largest table the store takes, in bytes; a larger one is the fatal
// error 41 as if the system had refused it. The log reader's table of step
// lines grows no larger either: refused, it takes no more notes. Unlimited
// but in the tests and the fuzz targets, which stand for a machine short of
// memory.
extern std::size_t store_table_limit;
// The most bytes one table may take: that limit, and never more than
// PTRDIFF_MAX, the largest object there can be (the system would refuse a
// larger request).
inline std::size_t table_byte_limit() {
  return store_table_limit < std::size_t(PTRDIFF_MAX) ? store_table_limit
                                                      : std::size_t(PTRDIFF_MAX);
}
}  // namespace detail

// The count after n, for a reader counting atoms or steps: a count beyond
// the 32 bits of natm and nstep is the fatal error 179.
std::int32_t next_count(std::int32_t n);

// The one store of the run. Never destroyed: a thread still inside a read
// when the process ends keeps its tables.
extern TrajectoryStore& store;

}  // namespace vx
