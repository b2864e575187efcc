// The step lines the Gaussian output reader's count pass notes for its
// reading pass: their table's growth, its limit, and the lookup.
#include "readers/step_offsets.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "store/store.hpp"

namespace vx {
namespace {

// The step lines a count pass notes: across the doublings of their table,
// the first at or after any position with the step number noted there; a
// table the memory limit refuses to grow keeps the notes it has and takes no
// more, until the next count clears it.
TEST(StepOffsets, NotesAcrossGrowthAndRefusal) {
  struct Case {
    std::size_t limit;
    std::size_t kept;
  };
  for (const Case& c : {Case{SIZE_MAX, 5000}, Case{256 * sizeof(StepNote), 256}, Case{100, 0}}) {
    SCOPED_TRACE(c.limit);
    const std::size_t saved = detail::store_table_limit;
    detail::store_table_limit = c.limit;
    StepOffsets notes;
    for (std::uint64_t k = 0; k < 5000; ++k)
      notes.note(1000 + 10 * k, static_cast<std::int32_t>(k % 7));
    detail::store_table_limit = saved;
    ASSERT_EQ(notes.count, c.kept);
    EXPECT_EQ(notes.full, c.kept < 5000);
    struct Lookup {
      std::uint64_t from;
      std::uint64_t found;  // 0: none
    };
    for (const Lookup& l :
         {Lookup{0, 1000}, Lookup{1000, 1000}, Lookup{1001, 1010}, Lookup{1010, 1010},
          Lookup{1000 + 10 * 255, 1000 + 10 * 255}, Lookup{1000 + 10 * 255 + 1, 1000 + 10 * 256},
          Lookup{1000 + 10 * 4999, 1000 + 10 * 4999}, Lookup{1000 + 10 * 4999 + 1, 0}}) {
      StepNote at;
      const bool expected = l.found != 0 && (l.found - 1000) / 10 < c.kept;
      EXPECT_EQ(notes.first_from(l.from, at), expected) << l.from;
      if (expected) {
        EXPECT_EQ(at.at, l.found) << l.from;
        EXPECT_EQ(at.step, static_cast<std::int32_t>((l.found - 1000) / 10 % 7)) << l.from;
      }
    }
    // Memory to be had again later changes nothing: a note taken after a
    // refused one would send the reading pass past the step left out.
    notes.note(1000 + 10 * 5000, 0);
    EXPECT_EQ(notes.count, c.kept < 5000 ? c.kept : 5001);
    notes.clear();
    StepNote at;
    EXPECT_FALSE(notes.first_from(0, at));
    // A new count notes again.
    notes.note(7, -3);
    ASSERT_TRUE(notes.first_from(0, at));
    EXPECT_EQ(at.at, 7u);
    EXPECT_EQ(at.step, -3);
  }
}

}  // namespace
}  // namespace vx
