// The trajectory store, its allocation and the element symbols.
#include "store/store.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/os.hpp"
#include "util/fatal.hpp"
#include "util/forever.hpp"

namespace vx {

namespace {
Forever<TrajectoryStore> store_object;
}  // namespace
TrajectoryStore& store = store_object.get();
std::size_t detail::store_table_limit = SIZE_MAX;

namespace {
constexpr Symbol sym(const char (&s)[3]) { return Symbol{s[0], s[1]}; }
}  // namespace

// clang-format off
const std::array<Symbol, 151> IND2NAME = {
    sym("Bq"),
    sym("H "), sym("He"), sym("Li"), sym("Be"), sym("B "), sym("C "), sym("N "), sym("O "),
    sym("F "), sym("Ne"), sym("Na"), sym("Mg"), sym("Al"), sym("Si"), sym("P "), sym("S "),
    sym("Cl"), sym("Ar"), sym("K "), sym("Ca"), sym("Sc"), sym("Ti"), sym("V "), sym("Cr"),
    sym("Mn"), sym("Fe"), sym("Co"), sym("Ni"), sym("Cu"), sym("Zn"), sym("Ga"), sym("Ge"),
    sym("As"), sym("Se"), sym("Br"), sym("Kr"), sym("Rb"), sym("Sr"), sym("Y "), sym("Zr"),
    sym("Nb"), sym("Mo"), sym("Tc"), sym("Ru"), sym("Rh"), sym("Pd"), sym("Ag"), sym("Cd"),
    sym("In"), sym("Sn"), sym("Sb"), sym("Te"), sym("I "), sym("Xe"), sym("Cs"), sym("Ba"),
    sym("La"), sym("Ce"), sym("Pr"), sym("Nd"), sym("Pm"), sym("Sm"), sym("Eu"), sym("Gd"),
    sym("Tb"), sym("Dy"), sym("Ho"), sym("Er"), sym("Tm"), sym("Yb"), sym("Lu"), sym("Hf"),
    sym("Ta"), sym("W "), sym("Re"), sym("Os"), sym("Ir"), sym("Pt"), sym("Au"), sym("Hg"),
    sym("Tl"), sym("Pb"), sym("Bi"), sym("Po"), sym("At"), sym("Rn"), sym("Fr"), sym("Ra"),
    sym("Ac"), sym("Th"), sym("Pa"), sym("U "), sym("Np"), sym("Pu"), sym("Am"), sym("Cm"),
    sym("Bk"), sym("Cf"), sym("Es"), sym("Fm"), sym("Md"), sym("No"), sym("Lr"), sym("Rf"),
    sym("Db"), sym("Sg"), sym("Bh"), sym("Hs"), sym("Mt"), sym("Ds"), sym("Rg"), sym("Cn"),
    sym("Nh"), sym("Fl"), sym("Mc"), sym("Lv"), sym("Ts"), sym("Og"),
    sym("Un"), sym("Ux"),
    sym("??"), sym("??"), sym("??"), sym("??"), sym("??"), sym("??"), sym("??"), sym("??"),
    sym("??"), sym("??"), sym("??"), sym("??"), sym("??"), sym("??"), sym("??"), sym("??"),
    sym("??"), sym("??"), sym("??"), sym("??"), sym("??"), sym("??"), sym("??"), sym("??"),
    sym("??"), sym("??"), sym("??"), sym("??"), sym("??"), sym("??"),
};
// clang-format on

namespace {

// `tables` tables of n entries each, in one block; no table may be larger
// than the limit. calloc: large tables come as fresh zero pages, touched
// only when values are stored, so a count that claims more than the file
// holds costs nothing until values arrive, and a value a reader leaves unset
// is zero in every run.
template <typename T>
T* allocate_block(std::size_t n, std::size_t tables) {
  static_assert(std::is_trivially_copyable_v<T>);
  const std::size_t limit = detail::table_byte_limit();
  if (n > limit / sizeof(T)) fatal(kNoMemory);
  if (n > SIZE_MAX / sizeof(T) / tables) fatal(kNoMemory);
  void* p = std::calloc(n > 0 ? n * tables : 1, sizeof(T));
  if (!p) fatal(kNoMemory);
  // A large table is filled from its start, page by page: huge pages take
  // 512 times fewer faults. The advice touches nothing.
  os::advise_huge_pages(p, n * tables * sizeof(T));
  return static_cast<T*>(p);
}

template <typename T>
Table<T> allocate(std::size_t n) {
  return Table<T>(allocate_block<T>(n, 1));
}

}  // namespace

void FreeMemory::operator()(void* p) const {
  if (owns) std::free(p);
}

std::int32_t next_count(std::int32_t n) {
  if (n == std::numeric_limits<std::int32_t>::max()) fatal(kArraySizeOverflow);
  return n + 1;
}

void TrajectoryStore::allocate_atoms() {
  ATMIDX = allocate<std::int32_t>(atoms());
  ATMNAME = allocate<Symbol>(atoms());
}

void TrajectoryStore::allocate_frames() {
  std::size_t n = 0;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(atoms(), frames(), &n) ||
      __builtin_mul_overflow(n, sizeof(double), &bytes)) {
    fatal(kArraySizeOverflow);
  }
  ATMZ.reset();
  ATMY.reset();
  double* block = allocate_block<double>(n, 3);
  ATMX = Table<double>(block);
  ATMY = Table<double>(block + n, FreeMemory{false});
  ATMZ = Table<double>(block + 2 * n, FreeMemory{false});
}

void TrajectoryStore::keep_frames(std::int32_t n) {
  if (n < 0 || n >= nstep) return;
  nstep = n;
  const std::size_t kept = entries();
  double* block = ATMX.get();
  if (!block) return;
  // Down the block, y first: the moves never overlap a part not yet moved.
  std::memmove(block + kept, ATMY.get(), kept * sizeof(double));
  std::memmove(block + 2 * kept, ATMZ.get(), kept * sizeof(double));
  ATMY = Table<double>(block + kept, FreeMemory{false});
  ATMZ = Table<double>(block + 2 * kept, FreeMemory{false});
}

void TrajectoryStore::derive_symbols() {
  for (std::size_t i = 0; i < atoms(); ++i) {
    std::int32_t z = ATMIDX[i];
    ATMNAME[i] = (z >= 0 && z <= 150) ? IND2NAME[static_cast<std::size_t>(z)] : sym("??");
  }
}

void TrajectoryStore::convert_to_angstrom() {
  const std::size_t n = entries();
  for (double* t : {ATMX.get(), ATMY.get(), ATMZ.get()}) {
    if (!t) continue;
    for (std::size_t k = 0; k < n; ++k) t[k] *= kBohrToAngstrom;
  }
}

void TrajectoryStore::reset() { *this = TrajectoryStore{}; }

}  // namespace vx
