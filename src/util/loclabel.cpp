// The label locator. Instead of taking the file line by line it searches the
// channel's buffer for the label with memmem and then checks that the hit
// lies within the first 80 columns of its line; only the line starts around
// a hit are ever looked for.
#include "util/loclabel.hpp"

#include <cstring>
#include <string.h>

namespace vx::util {

namespace {

constexpr std::size_t kColumns = 80;

// Offset of the start of the first line in [b, b+n) whose first 80 columns
// hold `label`, or -1. `b` is a line start.
std::ptrdiff_t first_hit(const char* b, std::size_t n, std::string_view label) {
  const char* p = b;
  const char* end = b + n;
  const std::size_t len = label.size();
  while (p < end) {
    const char* h = static_cast<const char*>(
        ::memmem(p, static_cast<std::size_t>(end - p), label.data(), len));
    if (!h) return -1;
    const char* ls = p;
    if (h > p) {
      if (const void* lf = ::memrchr(p, '\n', static_cast<std::size_t>(h - p))) {
        ls = static_cast<const char*>(lf) + 1;
      }
    }
    if (static_cast<std::size_t>(h - ls) + len <= kColumns) return ls - b;
    // Beyond column 80: every later hit on this line is too; next line.
    const void* nl = std::memchr(h, '\n', static_cast<std::size_t>(end - h));
    if (!nl) return -1;
    p = static_cast<const char*>(nl) + 1;
  }
  return -1;
}

// The first hit among the labels in [b, b+n): its label's index and line
// offset. On one line the later label wins.
int best_hit(const char* b, std::size_t n, const std::string_view* labels, int count,
             std::ptrdiff_t& at) {
  int best = -1;
  at = -1;
  for (int k = 0; k < count; ++k) {
    std::ptrdiff_t h = first_hit(b, n, labels[k]);
    if (h >= 0 && (at < 0 || h <= at)) {
      best = k;
      at = h;
    }
  }
  return best;
}

// The first line from the current position that holds one of the labels.
// Returns its index in `labels`, with the channel before that line, or -1 with
// the channel at its end.
int find_first(InputChannel& ch, const std::string_view* labels, int count) {
  std::ptrdiff_t at;
  for (;;) {
    std::string_view w = ch.window();
    const void* last_lf = ::memrchr(w.data(), '\n', w.size());
    std::size_t complete =
        last_lf ? static_cast<std::size_t>(static_cast<const char*>(last_lf) - w.data()) + 1 : 0;
    int k = best_hit(w.data(), complete, labels, count, at);
    if (k >= 0) {
      ch.stand_before(ch.position() + static_cast<std::uint64_t>(at));
      return k;
    }
    // Nothing in the complete lines: go on from the unfinished last one.
    ch.stand_before(ch.position() + complete);
    std::string_view tail = ch.window();
    if (tail.size() >= kColumns) {
      // Its first 80 columns are here, which is all the search looks at.
      k = best_hit(tail.data(), kColumns, labels, count, at);
      if (k >= 0) return k;
      ch.discard_line();
      continue;
    }
    if (!ch.fill()) {
      // The source is at its end: the tail is the last line, without line feed.
      tail = ch.window();
      k = best_hit(tail.data(), tail.size(), labels, count, at);
      if (k >= 0) return k;
      break;
    }
  }
  ch.set_at_end();
  return -1;
}

bool fast_path_fits(std::string_view label) {
  return !label.empty() && label.size() <= kColumns && label.back() != ' ';
}

// Line by line over the first 80 columns, blank-padded: for labels that end
// in blanks, which may be matched by the padding of a short line.
bool find_slow(InputChannel& ch, std::string_view label) {
  char c80[kColumns];
  std::string_view line;
  while (ch.next_line(line, kColumns)) {
    std::memcpy(c80, line.data(), line.size());
    std::memset(c80 + line.size(), ' ', kColumns - line.size());
    if (label.size() <= kColumns && ::memmem(c80, kColumns, label.data(), label.size())) {
      ch.step_back();
      return true;
    }
  }
  return false;
}

}  // namespace

void loclabel(InputChannel& ch, std::string_view label, int* ifound, std::optional<int> irewind) {
  if (!irewind || *irewind == 1) ch.rewind();
  bool found;
  if (fast_path_fits(label)) {
    found = find_first(ch, &label, 1) == 0;
  } else {
    found = find_slow(ch, label);
  }
  if (ifound) *ifound = found ? 1 : 0;
}

void loclabel(int fileid, std::string_view label, int* ifound, std::optional<int> irewind) {
  (void)fileid;  // unit 10 is the program's only data channel
  loclabel(data_in, label, ifound, irewind);
}

bool loclabel_before(InputChannel& ch, std::string_view label, std::string_view stop) {
  const std::string_view labels[2] = {label, stop};
  return find_first(ch, labels, 2) == 0;
}

}  // namespace vx::util
