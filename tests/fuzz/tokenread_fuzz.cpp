// Fuzz target: the token read, from a console-like pipe and from a text
// stretch, into a list of text, integer and real targets chosen by the input.
//
// Input: one mode byte (bit 0: stretch instead of pipe; the rest: the pipe's
// buffer capacity), one byte for the number of targets (1 to 8), one byte per
// target (kind, and the length of a text target), then the text.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "reference.hpp"
#include "util/channel.hpp"
#include "util/tokenread.hpp"

namespace vx::fuzz {
namespace {

constexpr std::size_t kMaxTargets = 8;

// read_tokens takes its targets as an initializer list; the count is known
// only at run time, so each count gets its own call.
template <typename Source, std::size_t... I>
void read_n(Source&& src, const Target* t, std::index_sequence<I...>) {
  read_tokens(std::forward<Source>(src), {t[I]...});
}

template <typename Source>
void read_targets(Source&& src, const Target* t, std::size_t n) {
  switch (n) {
    case 1: return read_n(src, t, std::make_index_sequence<1>());
    case 2: return read_n(src, t, std::make_index_sequence<2>());
    case 3: return read_n(src, t, std::make_index_sequence<3>());
    case 4: return read_n(src, t, std::make_index_sequence<4>());
    case 5: return read_n(src, t, std::make_index_sequence<5>());
    case 6: return read_n(src, t, std::make_index_sequence<6>());
    case 7: return read_n(src, t, std::make_index_sequence<7>());
    default: return read_n(src, t, std::make_index_sequence<8>());
  }
}

}  // namespace
}  // namespace vx::fuzz

VX_FUZZ_TARGET(tokenread) {
  using namespace vx;
  using namespace vx::fuzz;
  Bytes in(data, size);
  const std::uint8_t mode = in.take();
  const bool stretch = (mode & 1) != 0;
  const std::size_t n = 1 + in.take() % kMaxTargets;

  // Each text target is its own allocation of exactly its length, so that a
  // write past its end is a sanitizer report.
  std::vector<std::unique_ptr<char[]>> texts;
  std::int32_t ints[kMaxTargets] = {};
  double reals[kMaxTargets] = {};
  Target targets[kMaxTargets];
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t b = in.take();
    switch (b % 3) {
      case 0: {
        const std::size_t len = 1 + (b / 3) % 80;
        texts.emplace_back(new char[len]);
        targets[k] = Target::text(texts.back().get(), len);
        break;
      }
      case 1: targets[k] = Target::integer(ints[k]); break;
      default: targets[k] = Target::real(reals[k]); break;
    }
  }
  const std::string_view text = in.rest();

  try {
    if (stretch) {
      read_targets(text, targets, n);
    } else {
      InputChannel ch(kUnitConsoleIn, capacity_choice(mode >> 1));
      ch.attach(pipe_with(text), "fuzz console", true);
      read_targets(ch, targets, n);
      // A read uses whole lines: what stays on the console is the file's
      // last lines, unchanged.
      std::vector<std::string> rest;
      std::string_view line;
      while (ch.next_line(line)) rest.emplace_back(line);
      const std::vector<std::string> all = ref::split_lines(text);
      if (rest.size() > all.size() ||
          !std::equal(rest.begin(), rest.end(),
                      all.end() - static_cast<std::ptrdiff_t>(rest.size()))) {
        fault("token read left part of a line behind");
      }
    }
  } catch (const FatalError& e) {
    expect_error(e, {24, 59, 64}, {stretch ? kUnitStretch : kUnitConsoleIn});
  }
  return 0;
}
