// The mapped views that are live, for the handlers that put zero pages in
// place of a view's pages when its file can no longer be read (SIGBUS on
// POSIX, EXCEPTION_IN_PAGE_ERROR on Windows). Each system's platform file
// maps and unmaps; the table and its look-ups, safe in a signal handler, are
// the same on both.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/os.hpp"

namespace vx::os::detail {

// Views live at once, in the whole process: every read running maps one
// window at a time. A read that finds no free slot reads its file instead.
inline constexpr int kMaxViews = 64;

struct LiveView {
  std::atomic<std::uintptr_t> begin{0};  // 0: the slot is free; kClaimed: being filled
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> lost{false};
  std::atomic<bool> replaced{false};       // zero pages stand in place of the view
  std::atomic<Handle> handle{kNoHandle};   // the file the view maps
  std::atomic<std::uint64_t> file_end{0};  // the file offset behind the view's last byte
};

// The mark of a slot that a thread has taken and is filling.
inline constexpr std::uintptr_t kClaimed = 1;

// Takes a free slot for the calling thread, or -1 when every one is taken;
// several threads may map at once.
int claim_view_slot();
// Gives back a slot taken and left unused (the map failed).
void release_view_slot(int slot);
// Makes the slot live for the `length` bytes mapped at `address`, whole
// pages of `page` bytes, of the file `h` up to its offset `file_end`, and
// returns the view.
View publish_view(int slot, const void* address, std::size_t length, std::size_t page, Handle h,
                  std::uint64_t file_end);
// The live view whose pages hold `at`; nullptr when there is none.
LiveView* view_holding(std::uintptr_t at);
// The slot's entry.
LiveView& live_view(int slot);
// Frees the slot of an unmapped view, and clears the view.
void retire_view(View& v);

}  // namespace vx::os::detail
