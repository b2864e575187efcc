// The label search's substring searchers, the portable one (loclabel.cpp)
// and the x86 kernels (loclabel_x86.cpp), and the table the locator chooses
// from. For those files and for the tests and benchmarks that run each
// variant; callers of the locator include util/loclabel.hpp.
#pragma once

#include <cstddef>
#include <span>

#include "platform/isa.hpp"

namespace vx::kernels::loclabel {

// An exact substring search over [h, h+n) for a needle of 2 bytes or more:
// its first occurrence, or null. Never reads outside the haystack.
using Kernel = const char* (*)(const char* h, std::size_t n, const char* needle, std::size_t m);

// Every searcher of the build's table, fastest first, the one the locator
// uses being the first that runs here.
std::span<const isa::Variant<Kernel>> variants();

const char* search_avx512(const char* h, std::size_t n, const char* needle, std::size_t m);
const char* search_avx2(const char* h, std::size_t n, const char* needle, std::size_t m);
const char* search_sse2(const char* h, std::size_t n, const char* needle, std::size_t m);

// A search for the first place where any of several needles begins.
struct Needle {
  const char* text;
  std::size_t size;  // 2 or more
};
inline constexpr int kMostNeedles = 8;
// The first position in [h, h+n) where one of the `count` needles (1 to
// kMostNeedles) lies whole, its index in `which`; the lower index where two
// begin at one position. Null where none does. Never reads outside the
// haystack.
using AnyKernel = const char* (*)(const char* h, std::size_t n, const Needle* needles, int count,
                                  int* which);
std::span<const isa::Variant<AnyKernel>> any_variants();

const char* search_any_avx512(const char* h, std::size_t n, const Needle* needles, int count,
                              int* which);
const char* search_any_avx2(const char* h, std::size_t n, const Needle* needles, int count,
                            int* which);

}  // namespace vx::kernels::loclabel
