// The table of live views (see live_views.hpp).
#include "platform/live_views.hpp"

namespace vx::os::detail {

namespace {
LiveView live_views[kMaxViews];
}  // namespace

int claim_view_slot() {
  for (int slot = 0; slot < kMaxViews; ++slot) {
    std::uintptr_t free = 0;
    // One compare-and-swap both tests and takes the slot, so two threads cannot get the same one;
    // `free` is set anew each round because a failed exchange overwrites it with the value found.
    if (live_views[slot].begin.compare_exchange_strong(free, kClaimed, std::memory_order_acquire))
      return slot;
  }
  return -1;
}

void release_view_slot(int slot) { live_views[slot].begin.store(0, std::memory_order_release); }

View publish_view(int slot, const void* address, std::size_t length, std::size_t page, Handle h,
                  std::uint64_t file_end) {
  auto b = reinterpret_cast<std::uintptr_t>(address);
  LiveView& v = live_views[slot];
  v.lost.store(false, std::memory_order_relaxed);
  v.replaced.store(false, std::memory_order_relaxed);
  v.handle.store(h, std::memory_order_relaxed);
  v.file_end.store(file_end, std::memory_order_relaxed);
  // Rounded up to whole pages, so that an address in the last page's tail is found too: 5000 bytes
  // with 4096-byte pages end at b + 8192.
  v.end.store(b + (length + page - 1) / page * page, std::memory_order_relaxed);
  // Stored last, with release: a look-up that reads this address with acquire also sees the fields
  // set above.
  v.begin.store(b, std::memory_order_release);
  return {static_cast<const char*>(address), length, slot, &v.lost};
}

LiveView* view_holding(std::uintptr_t at) {
  for (LiveView& v : live_views) {
    std::uintptr_t b = v.begin.load(std::memory_order_acquire);
    // A claimed slot is passed over because its other fields may be only partly filled.
    if (b != 0 && b != kClaimed && at >= b && at < v.end.load(std::memory_order_relaxed)) return &v;
  }
  return nullptr;
}

LiveView& live_view(int slot) { return live_views[slot]; }

// `v.slot` indexes the table unchecked, so the view must still hold its slot.
void retire_view(View& v) {
  live_views[v.slot].end.store(0, std::memory_order_relaxed);
  live_views[v.slot].begin.store(0, std::memory_order_release);
  v = View{};
}

}  // namespace vx::os::detail
