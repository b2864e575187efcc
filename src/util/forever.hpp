// An object of the whole run that is never destroyed: made in static
// storage when the program starts, with nothing allocated for it, and left
// as it is when the process ends, so that a thread still using it then
// (a caller's thread inside a read) never meets it destroyed.
#pragma once

#include <new>
#include <utility>

namespace vx {

template <typename T>
class Forever {
 public:
  template <typename... Args>
  explicit Forever(Args&&... args) {
    new (room_) T(std::forward<Args>(args)...);
  }
  Forever(const Forever&) = delete;
  Forever& operator=(const Forever&) = delete;
  T& get() { return *std::launder(reinterpret_cast<T*>(room_)); }

 private:
  alignas(T) unsigned char room_[sizeof(T)];
};

}  // namespace vx
