// The lines of each ab initio point (see step_points.hpp).
#include "readers/step_points.hpp"

#include <cstddef>

#include "util/fatal.hpp"
#include "util/numparse.hpp"
#include "util/text.hpp"

namespace vx {

namespace {

// The next blank-delimited word of `rest`, taken off its front.
std::string_view next_word(std::string_view& rest) {
  const std::size_t b = rest.find_first_not_of(" \t");
  if (b == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(b);
  const std::size_t e = rest.find_first_of(" \t");
  const std::string_view w = rest.substr(0, e);
  rest = e == std::string_view::npos ? std::string_view() : rest.substr(e);
  return w;
}

bool real_of(std::string_view word, double& v) {
  return !word.empty() && parse_real_token(word, v) == kNoError;
}

bool int_of(std::string_view word, std::int64_t& v) {
  std::int32_t n = 0;
  if (word.empty() || parse_int_token(word, n) != kNoError) return false;
  v = n;
  return true;
}

// The first word after `key` in `line`.
std::string_view word_after(std::string_view line, std::string_view key) {
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return {};
  std::string_view rest = line.substr(at + key.size());
  return next_word(rest);
}

}  // namespace

std::optional<double> scf_energy_of(std::string_view line) {
  const std::size_t label = line.find(kScfDoneLabel);
  if (label == std::string_view::npos) return std::nullopt;
  double v = 0;
  if (!real_of(word_after(line.substr(label), "="), v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> marker_step_of(std::string_view line) {
  if (line.find(kPointMarkerLabel) == std::string_view::npos) return std::nullopt;
  std::int64_t n = 0;
  if (!int_of(word_after(line, "Step Number"), n)) return std::nullopt;
  return n;
}

std::optional<std::int64_t> admp_step_of(std::string_view line) {
  std::int64_t n = 0;
  if (!int_of(word_after(line, kAdmpStepLabel), n)) return std::nullopt;
  return n;
}

bool forces_line_of(std::string_view line, std::int64_t center, double xyz[3]) {
  std::int64_t c = 0, z = 0;
  if (!int_of(next_word(line), c) || c != center || !int_of(next_word(line), z)) return false;
  for (int k = 0; k < 3; ++k)
    if (!real_of(next_word(line), xyz[k])) return false;
  return trim(line).empty();
}

bool ixyz_line_of(std::string_view line, std::int64_t atom, double xyz[3]) {
  std::int64_t i = 0;
  if (trim(line).substr(0, 2) != "I=" || !int_of(word_after(line, "I="), i) || i != atom)
    return false;
  static constexpr std::string_view kKeys[3] = {"X=", "Y=", "Z="};
  for (int k = 0; k < 3; ++k)
    if (!real_of(word_after(line, kKeys[k]), xyz[k])) return false;
  return true;
}

bool is_velocity_head(std::string_view line) {
  const std::string_view t = trim(line);
  return t.substr(0, 21) == "MW cartesian velocity" || t.substr(0, 21) == "MW Cartesian velocity";
}

}  // namespace vx
