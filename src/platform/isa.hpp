// The processor's vector instruction sets, detected once, and the choice of
// a kernel family's variant. Each family (the label search, the atom-line
// read, the checkpoint field read, the fixed-point fields) lists its
// variants in one table, fastest first and a portable one last; the vector
// variants live in files of their own, built only for x86-64 and only when
// the build has its vector kernels (VX_VECTOR_KERNELS, set by the build).
// Part of the platform layer (src/platform, see os.hpp).
#pragma once

#include <cstddef>
#include <string>

#if !defined(VX_VECTOR_KERNELS)
#define VX_VECTOR_KERNELS 0
#endif

// A vector kernel in a family's table: the kernel itself when the build has
// the vector kernels, a null entry (never chosen) when it has not.
#if VX_VECTOR_KERNELS
#define VX_VECTOR_KERNEL(kernel) kernel
#else
#define VX_VECTOR_KERNEL(kernel) nullptr
#endif

namespace vx::os {

inline constexpr bool kVectorKernels = VX_VECTOR_KERNELS != 0;

// The instruction-set extensions a variant may need, one bit each.
enum Feature : unsigned {
  kAvx2 = 1u << 0,
  kAvx512F = 1u << 1,
  kAvx512BW = 1u << 2,
  kAvx512VL = 1u << 3,
  kAvx512DQ = 1u << 4,
  kAvx512CD = 1u << 5,
  kAvx512VBMI = 1u << 6,
};

// The features of this processor (and its operating system), detected on
// the first call. None in a build without vector kernels.
unsigned detected_features();

// The names of the features in `features`, blank-separated ("avx512f avx512bw").
std::string feature_names(unsigned features);

// One variant of a family: its name, the features it needs, and its kernel
// (a function pointer, or a struct of them), null when it is not built.
template <typename Kernel>
struct Variant {
  const char* name;
  unsigned needs;
  Kernel kernel;

  bool built() const { return !(kernel == Kernel{}); }
  // Built, and every feature it needs present.
  bool runs() const { return built() && (needs & ~detected_features()) == 0; }
  // Why it does not run here: "" when it does.
  std::string why_not() const {
    if (!built()) return "not built";
    if (runs()) return "";
    return "the processor lacks " + feature_names(needs & ~detected_features());
  }
};

// The kernel of the first variant of `table` that runs here; a family's last
// variant is portable (needs nothing) and always runs.
template <typename Kernel, std::size_t N>
Kernel choose(const Variant<Kernel> (&table)[N]) {
  static_assert(N > 0);
  for (const auto& v : table)
    if (v.runs()) return v.kernel;
  return table[N - 1].kernel;
}

}  // namespace vx::os
