// A caller's check for a request to stop (an interpreter's pending signal),
// made between pieces of long work: at every fill of an input's window or
// buffer, at every write of an output's buffer, and when a read or write
// that waited was interrupted by a signal. The check ends the work by
// throwing, Interrupted or its own exception, which leaves through the
// readers' and the writer's usual cleanup. The program sets none.
#pragma once

namespace vx {

// What a check throws to end the work it interrupted.
struct Interrupted {};

namespace detail {
extern void (*interrupt_check)();
}  // namespace detail

inline void check_interrupt() {
  if (detail::interrupt_check) detail::interrupt_check();
}

}  // namespace vx
