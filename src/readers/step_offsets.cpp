// The step lines noted by the Gaussian output reader's count pass.
#include "readers/step_offsets.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "store/store.hpp"

namespace vx {

void StepOffsets::note(std::uint64_t offset, std::int32_t step) {
  if (full) return;
  if (count == capacity) {
    // Doubling from a page's worth; realloc moves large tables by remapping
    // their pages, and the new part stays untouched until notes arrive.
    const std::size_t limit = detail::table_byte_limit();
    const std::size_t ncap = capacity == 0 ? 256 : capacity * 2;
    void* p = ncap <= limit / sizeof(StepNote) ? std::realloc(notes.get(), ncap * sizeof(StepNote))
                                               : nullptr;
    if (!p) {
      full = true;
      return;
    }
    (void)notes.release();
    notes.reset(static_cast<StepNote*>(p));
    capacity = ncap;
  }
  notes[count++] = StepNote{offset, step};
}

bool StepOffsets::first_from(std::uint64_t from, StepNote& found) const {
  const StepNote* begin = notes.get();
  const StepNote* end = begin + count;
  const StepNote* p = std::lower_bound(
      begin, end, from, [](const StepNote& n, std::uint64_t offset) { return n.at < offset; });
  if (p == end) return false;
  found = *p;
  return true;
}

}  // namespace vx
