// Replays every fuzz target over its seed corpus and over the inputs that
// once made it fail, so that both stay part of the normal test suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_support.hpp"

// Runs the fuzz targets as ordinary parameterized tests. These lines declare the entry points, the
// instantiation at the end pairs each with its name, and the test feeds it every file found under
// that name. A fault handler that throws turns a fault into a test failure for one file, and the
// loop goes on to the next.
VX_FUZZ_TARGET(tokenread);
VX_FUZZ_TARGET(fieldread);
VX_FUZZ_TARGET(loclabel);
VX_FUZZ_TARGET(fchreader);
VX_FUZZ_TARGET(logreader);

namespace vx::fuzz {
namespace {

namespace fs = std::filesystem;

// A type of its own, so that the handlers for FatalError and NormalEnd inside the targets do not
// take a fault for an expected ending.
struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void throw_fault(const std::string& what) { throw Fault(what); }

using Entry = int (*)(const std::uint8_t*, std::size_t);

struct Param {
  const char* name;
  Entry entry;
  // Found by GoogleTest through argument-dependent lookup; failures then show the target's name.
  friend void PrintTo(const Param& p, std::ostream* os) { *os << p.name; }
};

class Replay : public testing::TestWithParam<Param> {};

std::vector<fs::path> inputs_of(const std::string& name) {
  std::vector<fs::path> out;
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path dir = fs::path(VX_FUZZ_SOURCE_DIR) / kind / name;
    // A target may lack either directory; only finding no input in both fails the test.
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file()) out.push_back(e.path());
    }
  }
  return out;
}

TEST_P(Replay, EveryInputConvertsOrEndsInAFatalError) {
  set_fault_handler([](const std::string& what) { throw_fault(what); });
  const auto inputs = inputs_of(GetParam().name);
  // EXPECT, not ASSERT: an early return would leave the throwing handler installed.
  EXPECT_FALSE(inputs.empty()) << "no seed corpus for " << GetParam().name;
  for (const auto& p : inputs) {
    std::ifstream f(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    try {
      GetParam().entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const Fault& e) {
      ADD_FAILURE() << p << ": " << e.what();
    }
  }
  set_fault_handler(nullptr);
}

// The name does double duty, as directory name for inputs_of and as test suffix, so it must match
// the directory and hold only characters GoogleTest accepts in test names.
INSTANTIATE_TEST_SUITE_P(Fuzz, Replay,
                         testing::Values(Param{"tokenread", vx_fuzz_tokenread},
                                         Param{"fieldread", vx_fuzz_fieldread},
                                         Param{"loclabel", vx_fuzz_loclabel},
                                         Param{"fchreader", vx_fuzz_fchreader},
                                         Param{"logreader", vx_fuzz_logreader}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx::fuzz
