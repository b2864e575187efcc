// memmem and memrchr, the two GNU additions to <string.h> that the label
// locator and its tests use, for C libraries that lack them (mingw-w64's).
// The Windows build includes this header ahead of every source file.
#pragma once

#if defined(__cplusplus) && defined(_WIN32)
#include <cstddef>
#include <cstring>

inline void* memmem(const void* haystack, std::size_t n, const void* needle, std::size_t m) {
  const char* h = static_cast<const char*>(haystack);
  const char* nd = static_cast<const char*>(needle);
  if (m == 0) return const_cast<char*>(h);
  for (const char* end = h + n; n >= m; n = static_cast<std::size_t>(end - h)) {
    const char* p = static_cast<const char*>(std::memchr(h, nd[0], n - m + 1));
    if (!p) return nullptr;
    if (std::memcmp(p, nd, m) == 0) return const_cast<char*>(p);
    h = p + 1;
  }
  return nullptr;
}

inline void* memrchr(const void* s, int c, std::size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(s);
  while (n > 0) {
    if (p[--n] == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(p + n);
  }
  return nullptr;
}
#endif
