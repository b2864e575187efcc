// Byte searches that the C standard lacks: the first occurrence of a byte
// string in a buffer and the last occurrence of a byte. glibc has both
// (memmem, memrchr), and its versions are vectorised; elsewhere (mingw-w64's
// C library) they are plain loops here. Part of the platform layer
// (src/platform, see os.hpp).
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__GLIBC__)
#include <string.h>  // memmem, memrchr
#define VX_GNU_BYTES 1
#else
#define VX_GNU_BYTES 0
#endif

namespace vx::os {

// The first occurrence of the m bytes at `needle` in the n bytes at `h`, or
// null; `h` itself for an empty needle.
inline const char* find_bytes(const char* h, std::size_t n, const char* needle, std::size_t m) {
#if VX_GNU_BYTES
  return static_cast<const char*>(::memmem(h, n, needle, m));
#else
  if (m == 0) return h;
  for (const char* end = h + n; n >= m; n = static_cast<std::size_t>(end - h)) {
    const char* p = static_cast<const char*>(std::memchr(h, needle[0], n - m + 1));
    if (!p) return nullptr;
    if (std::memcmp(p, needle, m) == 0) return p;
    h = p + 1;
  }
  return nullptr;
#endif
}

// The last byte `c` among the n bytes at `s`, or null.
inline const char* find_last_byte(const char* s, char c, std::size_t n) {
#if VX_GNU_BYTES
  return static_cast<const char*>(::memrchr(s, static_cast<unsigned char>(c), n));
#else
  while (n > 0) {
    if (s[--n] == c) return s + n;
  }
  return nullptr;
#endif
}

}  // namespace vx::os
