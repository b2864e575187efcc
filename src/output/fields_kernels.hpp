// The ways of forming eight fixed-point fields at once: the portable one
// (fields.cpp) and the AVX-512 kernel (fields_x86.cpp), and the table the
// writer chooses from. For those files and for the tests and benchmarks that
// run each variant; callers of the fields include output/fields.hpp.
#pragma once

#include <span>

#include "platform/isa.hpp"

namespace vx::kernels::fields {

// The fields of the eight values at v, as put_fixed12_6_x8 writes them.
using Kernel = void (*)(const double* v, char* out);

// Every form of the build's table, fastest first, the one the writer uses
// being the first that runs here.
std::span<const isa::Variant<Kernel>> variants();

void fixed8_avx512(const double* v, char* out);

}  // namespace vx::kernels::fields
