// The values of a step summary (see step_summaries.hpp).
#include "readers/step_summaries.hpp"

#include <cstdint>
#include <string_view>

#include "util/fatal.hpp"
#include "util/numparse.hpp"
#include "util/text.hpp"
#include "util/tokenread.hpp"

namespace vx {

namespace {

constexpr std::string_view kTime = "Time (fs)";

// The first blank-delimited word of s.
std::string_view first_word(std::string_view s) {
  s = trim(s);
  return s.substr(0, s.find_first_of(" \t"));
}

void take_number(std::string_view word, double& into) {
  // Parsed into a local first, so a word that fails to parse cannot disturb the value already in
  // the entry.
  double v = 0;
  if (!word.empty() && parse_real_token(word, v) == kNoError) into = v;
}

}  // namespace

std::int64_t summary_step_number(std::string_view line) {
  Text<80> C80;
  set_text(C80, line);
  std::int32_t istep = 0;
  try {
    // Offset 29 plus length 51 ends exactly at the 80 characters of C80.
    read_tokens(view(C80).substr(29, 51), {Target::integer(istep)});
  } catch (const FatalError&) {
    return 0;  // no number there: the line changed since the count pass read it
  }
  return istep;
}

void take_summary_line(std::string_view line, StepSummary& s) {
  std::string_view rest = trim(line);
  // The time line has no equals sign, so the loop below would skip it; its prefix picks it out.
  if (rest.substr(0, kTime.size()) == kTime) {
    take_number(first_word(rest.substr(kTime.size())), s.time_fs);
    return;
  }
  while (!rest.empty()) {
    const std::size_t semi = rest.find(';');
    const std::string_view item = rest.substr(0, semi);
    // With no semicolon left, semi + 1 would wrap to 0 and the loop would take the same item
    // forever.
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = trim(item.substr(0, eq));
    double* into = name == "EKin"   ? &s.ekin
                   : name == "EPot" ? &s.epot
                   : name == "ETot" ? &s.etot
                                    : nullptr;
    // Only the first word is parsed: of "-382.1208820 A.U." after ETot, the unit is dropped.
    if (into) take_number(first_word(item.substr(eq + 1)), *into);
  }
}

}  // namespace vx
