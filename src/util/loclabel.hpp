// The label locator: positions unit 10 before the first line whose first 80
// columns contain a given text.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "util/channel.hpp"

namespace vx::util {

// Searches from the top, or from the current position when `irewind` is given
// and is not 1. Found: the channel stands before the matching line and
// `ifound` (when given) is 1. Not found: the channel stands at its end with
// the end-of-file condition set, and `ifound` is 0. A search that starts at
// the end of the file finds nothing.
void loclabel(int fileid, std::string_view label, int* ifound = nullptr,
              std::optional<int> irewind = std::nullopt);
void loclabel(InputChannel& ch, std::string_view label, int* ifound = nullptr,
              std::optional<int> irewind = std::nullopt);

// From the current position, the first line that holds `label` or `stop`,
// whichever comes first (on one line, `stop` wins). True when it holds
// `label`: the channel stands before it. False when `stop` comes first (the
// channel stands before that line) or neither occurs (the channel is at its
// end with the end-of-file condition set). Labels as for loclabel; each at
// most 80 columns and not all blank.
bool loclabel_before(InputChannel& ch, std::string_view label, std::string_view stop);

// From the current position, the first line that holds one of the labels
// (at most kMostLabels, each as for loclabel_before): the index of the label
// it holds, on one line the later label winning, with the channel before
// that line; -1 where none occurs, the channel at its end with the
// end-of-file condition set.
inline constexpr std::size_t kMostLabels = 8;
int loclabel_first(InputChannel& ch, std::span<const std::string_view> labels);

}  // namespace vx::util
