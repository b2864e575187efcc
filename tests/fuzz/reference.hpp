// Plain reference versions of the line layer, the label locator and the
// field conversions, written from the rules of the file formats and kept
// deliberately naive (whole file in memory, line by line), for the
// differential fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::fuzz::ref {

// The lines of a file: split at line feeds, one carriage return before a
// line feed dropped, a last line without line feed counted when not empty.
std::vector<std::string> split_lines(std::string_view content);

// The first 80 columns of a line, blank-filled.
std::string c80(std::string_view line);

// A channel over the split lines: a position (index of the next line) and
// the end-of-file condition.
struct Lines {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  bool eof = false;

  bool at_end() const { return pos >= lines.size(); }
  // The next line, cut to `limit`; nullopt (and the condition) at the end.
  std::optional<std::string> next(std::size_t limit = SIZE_MAX);
  void rewind() {
    pos = 0;
    eof = false;
  }
  // From the top or from the position; a search that starts at the end
  // finds nothing.
  bool loclabel(std::string_view label, bool from_top);
  // From the position, the first line holding `label` or `stop` (stop wins
  // on one line); true for `label`.
  bool loclabel_before(std::string_view label, std::string_view stop);
  // The first line holding any of the labels: the last it holds, or -1.
  int loclabel_first(const std::vector<std::string>& labels);
};

// Integer field: blanks ignored, optional sign and at least one digit, all
// blank is 0, 32-bit range. nullopt when malformed.
std::optional<std::int32_t> int_field(std::string_view field);

// Real field with d implied decimals and scale factor k. `unclear` is set
// for forms the rules leave open (no mantissa digit, or a value beyond the
// range of a double), whose outcome the caller does not compare.
std::optional<double> real_field(std::string_view field, int d, int k, bool& unclear);

}  // namespace vx::fuzz::ref
