// The trajectory store: element symbols, the conversion to Angstrom and the
// allocation of its tables.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "store/store.hpp"
#include "util/fatal.hpp"

namespace vx {
namespace {

std::string symbol_of(std::int32_t z) {
  TrajectoryStore s;
  s.natm = 1;
  s.allocate_atoms();
  s.ATMIDX[0] = z;
  s.derive_symbols();
  return std::string(s.ATMNAME[0].data(), 2);
}

TEST(Store, ElementSymbols) {
  struct Case {
    std::int32_t z;
    const char* symbol;
    // clang-format off
  } cases[] = {
      {0, "Bq"},   {1, "H "},   {2, "He"},   {6, "C "},   {8, "O "},   {17, "Cl"},
      {26, "Fe"},  {53, "I "},  {74, "W "},  {92, "U "},  {112, "Cn"}, {113, "Nh"},
      {114, "Fl"}, {115, "Mc"}, {116, "Lv"}, {117, "Ts"}, {118, "Og"}, {119, "Un"},
      {120, "Ux"}, {121, "??"}, {135, "??"}, {150, "??"}, {-1, "??"},  {151, "??"},
      {INT_MIN, "??"}, {INT_MAX, "??"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(symbol_of(c.z), c.symbol) << c.z;
}

// The periodic table by period, written out here on its own: every atomic
// number from 0 to 150 must come out as this says.
TEST(Store, EverySymbolAgainstThePeriodicTable) {
  const char* const periods[] = {
      "H He",
      "Li Be B C N O F Ne",
      "Na Mg Al Si P S Cl Ar",
      "K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr",
      "Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe",
      "Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po "
      "At Rn",
      "Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm Md No Lr Rf Db Sg Bh Hs Mt Ds Rg Cn Nh Fl Mc Lv "
      "Ts Og",
  };
  std::vector<std::string> expected = {"Bq"};
  for (const char* period : periods) {
    std::string text = period;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find(' ', at), text.size());
      std::string symbol = text.substr(at, end - at);
      if (symbol.size() == 1) symbol += ' ';
      expected.push_back(symbol);
      at = end + 1;
    }
  }
  ASSERT_EQ(expected.size(), 119u);
  expected.push_back("Un");
  expected.push_back("Ux");
  while (expected.size() < 151) expected.push_back("??");
  ASSERT_EQ(IND2NAME.size(), expected.size());
  for (std::int32_t z = 0; z <= 150; ++z) {
    EXPECT_EQ(std::string(IND2NAME[static_cast<std::size_t>(z)].data(), 2), expected[z]) << z;
    EXPECT_EQ(symbol_of(z), expected[z]) << z;
  }
}

TEST(Store, SymbolTableShape) {
  ASSERT_EQ(IND2NAME.size(), 151u);
  for (int z = 1; z <= 118; ++z) {
    const Symbol& s = IND2NAME[z];
    EXPECT_TRUE(s[0] >= 'A' && s[0] <= 'Z') << z;
    EXPECT_TRUE(s[1] == ' ' || (s[1] >= 'a' && s[1] <= 'z')) << z;
    for (int y = 1; y < z; ++y) EXPECT_NE(IND2NAME[y], s) << y << " and " << z;
  }
  for (int z = 121; z <= 150; ++z) EXPECT_EQ(std::string(IND2NAME[z].data(), 2), "??") << z;
  // The single-letter elements, each followed by a blank.
  std::string singles;
  for (int z = 1; z <= 118; ++z)
    if (IND2NAME[z][1] == ' ') singles += IND2NAME[z][0];
  EXPECT_EQ(singles, "HBCNOFPSKVYIWU");
}

TEST(Store, ConversionIsOneExactMultiplication) {
  EXPECT_EQ(kBohrToAngstrom, std::strtod("0.529177249", nullptr));
  TrajectoryStore s;
  s.natm = 2;
  s.nstep = 3;
  s.allocate_atoms();
  s.allocate_frames();
  const std::vector<double> values = {1.0, -2.0, 0.0, 12.345678901234, -1e-300, 1e300};
  for (std::size_t k = 0; k < values.size(); ++k) {
    s.ATMX[k] = values[k];
    s.ATMY[k] = values[k] * 3;
    s.ATMZ[k] = -values[k];
  }
  s.convert_to_angstrom();
  EXPECT_EQ(s.ATMX[0], 0.529177249);
  EXPECT_EQ(s.ATMX[1], -2 * 0.529177249);
  EXPECT_EQ(s.ATMX[2], 0.0);
  for (std::size_t k = 0; k < values.size(); ++k) {
    EXPECT_EQ(s.ATMX[k], values[k] * kBohrToAngstrom) << k;
    EXPECT_EQ(s.ATMY[k], (values[k] * 3) * kBohrToAngstrom) << k;
    EXPECT_EQ(s.ATMZ[k], (-values[k]) * kBohrToAngstrom) << k;
  }
}

TEST(Store, EmptyAndNegativeCounts) {
  struct Case {
    std::int32_t natm, nstep;
  } cases[] = {{0, 0}, {0, 5}, {3, 0}, {-4, 2}, {2, -1}, {INT_MIN, INT_MIN}};
  for (const auto& c : cases) {
    TrajectoryStore s;
    s.natm = c.natm;
    s.nstep = c.nstep;
    s.allocate_atoms();
    s.allocate_frames();
    EXPECT_EQ(s.entries(), 0u);
    for (std::size_t i = 0; i < s.atoms(); ++i) s.ATMIDX[i] = 6;
    s.derive_symbols();
    s.convert_to_angstrom();
    // With atoms and no frames the symbols are still derived.
    for (std::size_t i = 0; i < s.atoms(); ++i) EXPECT_EQ(s.ATMNAME[i], IND2NAME[6]);
  }
}

FatalError allocation_error(std::int32_t natm, std::int32_t nstep) {
  TrajectoryStore s;
  s.natm = natm;
  s.nstep = nstep;
  try {
    s.allocate_frames();
  } catch (const FatalError& e) {
    return e;
  }
  ADD_FAILURE() << natm << " x " << nstep << " was allocated";
  return {};
}

TEST(Store, OverflowingSizeIsError179) {
  FatalError e = allocation_error(INT_MAX, INT_MAX);
  EXPECT_EQ(e.number, 179);
  EXPECT_EQ(diagnostic_line(e),
            "veltranix: severe (179): Cannot allocate array - overflow on array size calculation.");
  // 2^31 - 1 by 2^30 doubles is just below 2^64 bytes: no overflow, but no
  // machine has the memory.
  e = allocation_error(INT_MAX, 1 << 30);
  EXPECT_EQ(e.number, 41);
  EXPECT_EQ(diagnostic_line(e), "veltranix: severe (41): insufficient virtual memory");
}

// Under the table limit of the tests a table takes at most that many bytes:
// one of 100 doubles fits 800 bytes, one of 101 is refused with 41 as the
// system would refuse it.
TEST(Store, TableLimitRefusesTheTableBeyondIt) {
  struct Restore {
    std::size_t limit = detail::store_table_limit;
    ~Restore() { detail::store_table_limit = limit; }
  } restore;
  detail::store_table_limit = 100 * sizeof(double);
  TrajectoryStore s;
  s.natm = 10;
  s.nstep = 10;
  s.allocate_frames();
  EXPECT_EQ(s.entries(), 100u);
  EXPECT_EQ(allocation_error(101, 1).number, 41);
}

// A count that reaches the 32 bits of natm and nstep stops there.
TEST(Store, CountsStopAtTheirLimit) {
  EXPECT_EQ(next_count(0), 1);
  EXPECT_EQ(next_count(INT_MAX - 1), INT_MAX);
  try {
    next_count(INT_MAX);
    ADD_FAILURE() << "counted past the limit";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 179);
    EXPECT_FALSE(e.has_channel);
  }
}

// Tables come zeroed, whatever the allocator held before: a value that a
// reader leaves unset is the same in every run.
TEST(Store, TablesReadAsZero) {
  for (int round = 0; round < 2; ++round) {
    TrajectoryStore s;
    s.natm = 1000;
    s.nstep = 3;
    s.allocate_atoms();
    s.allocate_frames();
    for (std::size_t i = 0; i < s.atoms(); ++i) ASSERT_EQ(s.ATMIDX[i], 0);
    for (std::size_t k = 0; k < s.entries(); ++k) {
      ASSERT_EQ(s.ATMX[k], 0.0);
      ASSERT_EQ(s.ATMY[k], 0.0);
      ASSERT_EQ(s.ATMZ[k], 0.0);
    }
    s.derive_symbols();
    EXPECT_EQ(s.ATMNAME[999], IND2NAME[0]);
    // Leave garbage behind for the next round's allocations to reuse.
    for (std::size_t i = 0; i < s.atoms(); ++i) s.ATMIDX[i] = -7;
    for (std::size_t k = 0; k < s.entries(); ++k) s.ATMX[k] = s.ATMY[k] = s.ATMZ[k] = 9.5;
  }
}

#ifndef _WIN32  // (/proc)
long resident_pages() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident;
}

TEST(Store, AllocationTouchesNoMemory) {
  const long page = ::sysconf(_SC_PAGESIZE);
  TrajectoryStore s;
  s.natm = 1 << 10;
  s.nstep = 1 << 17;  // 3 tables of 1 GiB
  long before = resident_pages();
  s.allocate_atoms();
  s.allocate_frames();
  long grown = (resident_pages() - before) * page;
  EXPECT_LT(grown, 64L << 20) << "allocating touched " << grown << " bytes";
  // Values stored at the far end are there.
  s.ATMZ[s.entries() - 1] = 1.5;
  EXPECT_EQ(s.ATMZ[s.entries() - 1], 1.5);
}
#endif

}  // namespace
}  // namespace vx
