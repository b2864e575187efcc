// Fuzz target: the label locator against a naive line-by-line search. A
// script of searches (from the top, continuing, and the two-label search),
// line reads and rewinds runs on both, and after every step the outcome, the
// end-of-file condition and the line that comes next must agree; so does
// the search for all the labels at once.
//
// Input: one byte for the buffer capacity, one for the number of labels (1
// to 4), each label as a length byte and its bytes, one byte for the number
// of steps and one per step, then the file.
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "reference.hpp"
#include "util/channel.hpp"
#include "util/loclabel.hpp"

namespace vx::fuzz {
namespace {

// Labels of the program never hold line ends; a label may end in blanks
// (then a short line's padding can match it) and may be longer than 80.
std::string take_label(Bytes& in) {
  std::size_t len = in.take() % 90;
  std::string s;
  for (std::size_t i = 0; i < len; ++i) {
    char c = static_cast<char>(in.take());
    s += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return s;
}

// The two-label search takes labels of at most 80 columns that do not end
// in a blank.
bool fits_before(const std::string& s) { return !s.empty() && s.size() <= 80 && s.back() != ' '; }

void compare(InputChannel& ch, const ref::Lines& f, bool got, bool want, const char* step) {
  if (got != want) fault(std::string(step) + ": found differs from the reference");
  if (ch.eof() != f.eof) fault(std::string(step) + ": end-of-file condition differs");
}

}  // namespace
}  // namespace vx::fuzz

VX_FUZZ_TARGET(loclabel) {
  using namespace vx;
  using namespace vx::fuzz;
  Bytes in(data, size);
  const std::size_t capacity = capacity_choice(in.take());
  std::vector<std::string> labels(1 + in.take() % 4);
  for (auto& l : labels) l = take_label(in);
  std::vector<std::uint8_t> steps(in.take() % 32);
  for (auto& s : steps) s = in.take();
  const std::string_view content = in.rest();

  InputChannel ch(kUnitData, capacity);
  ch.attach(memfd_with(content), "fuzz data", true);
  ref::Lines f{ref::split_lines(content)};

  for (std::uint8_t s : steps) {
    const std::string& label = labels[(s >> 3) % labels.size()];
    const std::string& stop = labels[(s >> 5) % labels.size()];
    switch (s & 7) {
      case 0:
      case 1: {  // search from the top, reporting
        int ifound = -1;
        util::loclabel(ch, label, &ifound);
        compare(ch, f, ifound == 1, f.loclabel(label, true), "search from the top");
        break;
      }
      case 2:
      case 3: {  // continuing search
        int ifound = -1;
        util::loclabel(ch, label, &ifound, 0);
        compare(ch, f, ifound == 1, f.loclabel(label, false), "continuing search");
        break;
      }
      case 4: {  // two-label search, or a search for every label at once
        bool fit = true;
        for (const std::string& l : labels) fit = fit && fits_before(l);
        if (s & 0x80 && fit) {
          const std::vector<std::string_view> all(labels.begin(), labels.end());
          const int got = util::loclabel_first(ch, all);
          const int want = f.loclabel_first(labels);
          if (got != want) fault("search for several labels: the label found differs");
          compare(ch, f, got >= 0, want >= 0, "search for several labels");
          break;
        }
        if (!fits_before(label) || !fits_before(stop)) break;
        bool got = util::loclabel_before(ch, label, stop);
        compare(ch, f, got, f.loclabel_before(label, stop), "two-label search");
        break;
      }
      case 5:
      case 6: {  // line read, whole or cut to 80 columns
        std::size_t limit = (s & 7) == 5 ? SIZE_MAX : 80;
        std::string_view line;
        bool got = ch.next_line(line, limit);
        auto want = f.next(limit);
        compare(ch, f, got, want.has_value(), "line read");
        if (got && line != *want) fault("line read: the line differs from the reference");
        break;
      }
      default:
        ch.rewind();
        f.rewind();
        break;
    }
  }
  // Whatever the steps did, the rest reads as the reference's rest.
  std::string_view line;
  for (;;) {
    bool got = ch.next_line(line);
    auto want = f.next();
    if (got != want.has_value() || (got && line != *want)) fault("the rest of the file differs");
    if (!got) break;
  }
  return 0;
}
