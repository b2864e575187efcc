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

}  // namespace vx::kernels::loclabel
