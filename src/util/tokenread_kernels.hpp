// The token read's variants: the whole read with its scans over a line in
// SSE2 or portable code (tokenread.cpp), and the table the read chooses
// from. For that file and for the tests and benchmarks that run each
// variant; callers of the token read include util/tokenread.hpp.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/isa.hpp"
#include "util/tokenread.hpp"

namespace vx::kernels::tokenread {

// A token read of the n targets at `targets` over the channel `ch`, or over
// the text stretch when `ch` is null. With `shortcut`, the plain lines of a
// channel are taken in one sweep over a mask of their blanks; without it,
// every line goes the general way, the reference that the tests hold the
// shortcut to.
using Kernel = void (*)(InputChannel* ch, std::string_view stretch, const Target* targets,
                        std::size_t n, bool shortcut);

// Every read of the build's table, fastest first, the one read_tokens uses
// being the first that runs here.
std::span<const isa::Variant<Kernel>> variants();

}  // namespace vx::kernels::tokenread
