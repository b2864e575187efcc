// The step lines of the trajectory the Gaussian output reader is reading:
// noted by its count pass, taken by its reading pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/store.hpp"

namespace vx {

// Where the line of each counted step begins in the data file, and the step
// number the count read there, noted by the count pass in file order so that
// the reading pass can go straight to each step: 16 bytes a step, the table
// grown by doubling, touched only where a note is written, and no larger
// than the store's tables may be (detail::store_table_limit). Only an aid to
// the reading pass: a note that cannot be had (the memory refused) is not
// taken, and the steps from there on are searched for.
struct StepNote {
  std::uint64_t at = 0;
  std::int32_t step = 0;
};

struct StepOffsets {
  Table<StepNote> notes;
  std::size_t count = 0;
  std::size_t capacity = 0;
  bool full = false;  // a growth was refused: no more notes

  // Notes a step line beyond every one noted so far.
  void note(std::uint64_t offset, std::int32_t step);
  // The first note at or after offset `from`; false when there is none.
  bool first_from(std::uint64_t from, StepNote& found) const;
  void clear() {
    count = 0;
    full = false;
  }
};

}  // namespace vx
