// The processor's vector instruction sets, detected once, and the choice of
// a kernel family's variant. Each family (the label search, the atom-line
// read, the checkpoint field read, the fixed-point fields, the token scan)
// lists its variants in one table, fastest first and a portable one last,
// in a header of its own beside its sources (e.g. util/loclabel_kernels.hpp)
// that names it vx::kernels::<family>::variants(). The AVX2 and AVX-512
// variants live in files of their own, built only for x86-64 and only when
// the build has its vector kernels (VX_VECTOR_KERNELS, set by the build);
// SSE2 ones are built for every x86-64 target. Part of the platform layer
// (src/platform, see os.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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

// An SSE2 kernel in a family's table: SSE2 is part of x86-64 itself, so such
// a kernel is built for every x86-64 target, with or without the vector
// kernels, needs no feature, and is a null entry elsewhere (aarch64).
#if defined(__x86_64__) && defined(__SSE2__)
#define VX_SSE2_KERNELS 1
#define VX_SSE2_KERNEL(kernel) kernel
#else
#define VX_SSE2_KERNELS 0
#define VX_SSE2_KERNEL(kernel) nullptr
#endif

namespace vx::isa {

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

// What an x86-64 processor answers about its vector instruction sets: the
// ECX of cpuid leaf 1 (OSXSAVE, AVX), the EBX and ECX of leaf 7 subleaf 0
// (AVX2 and the AVX-512 sets), and XCR0 from xgetbv, the register state the
// operating system saves (0 when OSXSAVE is clear and it cannot be asked).
struct ProcessorAnswers {
  std::uint32_t leaf1_ecx = 0;
  std::uint32_t leaf7_ebx = 0;
  std::uint32_t leaf7_ecx = 0;
  std::uint64_t xcr0 = 0;
};

// The features those answers give. A feature counts only where the
// operating system saves the registers it uses: AVX2 needs OSXSAVE, AVX and
// the SSE and AVX state (XCR0 bits 1-2), each AVX-512 set OSXSAVE and that
// state with the opmask and upper ZMM state as well (bits 5-7).
unsigned features_from(const ProcessorAnswers& answers);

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
  // Built, and every feature it needs among `features`.
  bool runs_with(unsigned features) const { return built() && (needs & ~features) == 0; }
  // Runs on this processor.
  bool runs() const { return runs_with(detected_features()); }
  // Why it does not run here: "" when it does.
  std::string why_not() const {
    if (!built()) return "not built";
    if (runs()) return "";
    return "the processor lacks " + feature_names(needs & ~detected_features());
  }
};

// The first variant of `table` (not empty) that runs on a processor with
// `features`; a family's last variant is portable (needs nothing) and always
// runs.
template <typename Kernel>
const Variant<Kernel>& choice(std::span<const Variant<Kernel>> table, unsigned features) {
  for (const auto& v : table)
    if (v.runs_with(features)) return v;
  return table.back();
}

// The kernel of that variant for this processor.
template <typename Kernel, std::size_t N>
Kernel choose(const Variant<Kernel> (&table)[N]) {
  static_assert(N > 0);
  return choice(std::span<const Variant<Kernel>>(table), detected_features()).kernel;
}

// The kernel that `Table` (a family's constant table) chooses here, chosen on
// the first call and kept: a call from any static initialiser, in whatever
// file and order, finds it, and every later call costs a test of the guard.
template <const auto& Table>
const auto& chosen() {
  static const auto kernel = choose(Table);
  return kernel;
}

}  // namespace vx::isa
