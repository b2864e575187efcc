// The libFuzzer entry point of one target, chosen at compile time by
// VX_FUZZ_ENTRY (e.g. vx_fuzz_loclabel).
#include <cstddef>
#include <cstdint>

extern "C" int VX_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return VX_FUZZ_ENTRY(data, size);
}
