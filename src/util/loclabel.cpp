// The label locator. Instead of taking the file line by line it searches the
// channel's buffer for the label and then checks that the hit lies within the
// first 80 columns of its line; only the line starts around a hit are ever
// looked for.
#include "util/loclabel.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/bytes.hpp"
#include "util/loclabel_kernels.hpp"
#include "util/raw_input.hpp"

namespace vx::util {

namespace {

constexpr std::size_t kColumns = 80;

// --- Exact substring search -------------------------------------------------
// glibc's memmem runs at a fraction of the speed of reading the file from the
// page cache, and the locator passes over whole multi-gigabyte logs. The
// searchers compare the needle's first and last bytes at many positions at
// once and check the rare candidates with memcmp: eight positions in a
// 64-bit word here, 16 to 128 in the vector kernels (loclabel_x86.cpp) where
// the processor has them. Needles of 2 bytes or more; the haystack is never
// read beyond its end.

using Searcher = kernels::loclabel::Kernel;

// The candidates come lowest address first from the lowest byte of a word.
static_assert(std::endian::native == std::endian::little);

// The high bit of each byte of x that is zero, and perhaps of a byte after
// one: a false candidate, which the check turns down.
inline std::uint64_t zero_bytes(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  return (x - kOnes) & ~x & 0x8080808080808080ull;
}

// Zero in the bytes of the eight positions from p where both ends match.
inline std::uint64_t ends_differ(const char* p, std::size_t m, std::uint64_t first,
                                 std::uint64_t last) {
  std::uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + m - 1, 8);
  return (a ^ first) | (b ^ last);
}

const char* check_candidates(std::uint64_t c, const char* p, const char* nd, std::size_t m) {
  for (; c != 0; c &= c - 1) {
    const char* at = p + (static_cast<unsigned>(__builtin_ctzll(c)) >> 3);
    if (std::memcmp(at + 1, nd + 1, m - 2) == 0) return at;
  }
  return nullptr;
}

const char* search_portable(const char* h, std::size_t n, const char* nd, std::size_t m) {
  if (n < m) return nullptr;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t first = kOnes * static_cast<unsigned char>(nd[0]);
  const std::uint64_t last = kOnes * static_cast<unsigned char>(nd[m - 1]);
  // Positions i with i + m - 1 + 32 <= n are tested 32 at a time, in four
  // words, and then the rest eight at a time.
  std::size_t i = 0;
  for (; i + m - 1 + 32 <= n; i += 32) {
    const char* p = h + i;
    const std::uint64_t c0 = zero_bytes(ends_differ(p, m, first, last));
    const std::uint64_t c1 = zero_bytes(ends_differ(p + 8, m, first, last));
    const std::uint64_t c2 = zero_bytes(ends_differ(p + 16, m, first, last));
    const std::uint64_t c3 = zero_bytes(ends_differ(p + 24, m, first, last));
    if ((c0 | c1 | c2 | c3) == 0) continue;
    for (const auto& [c, at] : {std::pair{c0, p}, {c1, p + 8}, {c2, p + 16}, {c3, p + 24}})
      if (const char* r = check_candidates(c, at, nd, m)) return r;
  }
  for (; i + m - 1 + 8 <= n; i += 8) {
    if (const char* r =
            check_candidates(zero_bytes(ends_differ(h + i, m, first, last)), h + i, nd, m))
      return r;
  }
  if (i + m <= n) return os::find_bytes(h + i, n - i, nd, m);
  return nullptr;
}

// The searchers, fastest first.
constexpr isa::Variant<Searcher> kSearchers[] = {
    {"avx512", isa::kAvx512F | isa::kAvx512BW, VX_VECTOR_KERNEL(kernels::loclabel::search_avx512)},
    {"avx2", isa::kAvx2, VX_VECTOR_KERNEL(kernels::loclabel::search_avx2)},
    {"sse2", 0, VX_VECTOR_KERNEL(kernels::loclabel::search_sse2)},
    {"portable", 0, search_portable},
};

// For several needles: each in turn with the searcher, each only up to the
// earliest found so far.
const char* search_any_portable(const char* h, std::size_t n, const kernels::loclabel::Needle* nd,
                                int count, int* which) {
  const char* best = nullptr;
  for (int k = 0; k < count; ++k) {
    const std::size_t m = nd[k].size;
    // A hit before the best so far lies whole below its start plus m - 1.
    std::size_t limit = n;
    if (best && static_cast<std::size_t>(best - h) + m - 1 < n)
      limit = static_cast<std::size_t>(best - h) + m - 1;
    const char* r = isa::chosen<kSearchers>()(h, limit, nd[k].text, m);
    if (r && (!best || r < best)) {
      best = r;
      *which = k;
    }
  }
  return best;
}

constexpr isa::Variant<kernels::loclabel::AnyKernel> kAnySearchers[] = {
    {"avx512", isa::kAvx512F | isa::kAvx512BW,
     VX_VECTOR_KERNEL(kernels::loclabel::search_any_avx512)},
    {"avx2", isa::kAvx2, VX_VECTOR_KERNEL(kernels::loclabel::search_any_avx2)},
    {"portable", 0, search_any_portable},
};

const char* search(const char* h, std::size_t n, std::string_view needle) {
  if (needle.size() == 1) return static_cast<const char*>(std::memchr(h, needle[0], n));
  return isa::chosen<kSearchers>()(h, n, needle.data(), needle.size());
}

// --- Hits on lines ----------------------------------------------------------

// A label as searched: its text up to the last non-blank (`core`, found by
// the searcher) and its full length. Trailing blanks match blanks on the line
// or the padding beyond the end of a shorter line.
struct Label {
  std::string_view core;
  std::size_t size;
};

Label make_label(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return {text.substr(0, n), text.size()};
}

// Whether the `count` columns from `p` on are blank once the line is padded
// with blanks to 80 columns. The line ends at a line feed, at a carriage
// return before one, or at `end`.
bool blank_padded(const char* p, std::size_t count, const char* end) {
  for (std::size_t j = 0; j < count; ++j, ++p) {
    if (p == end || *p == '\n') return true;
    if (*p == '\r' && (p + 1 == end || p[1] == '\n')) return true;
    if (*p != ' ') return false;
  }
  return true;
}

// Offset from `b` of the first line in [b, b+n) whose first 80 columns hold
// the label, or -1. `b` is a line start; the region ends at a line end, or
// beyond column 80 of its last line.
std::ptrdiff_t first_hit(const char* b, std::size_t n, const Label& lb) {
  const char* end = b + n;
  const char* ls = b;  // start of the line that holds p
  const char* p = b;
  const std::size_t pad = lb.size - lb.core.size();
  while (p < end) {
    const char* h = search(p, static_cast<std::size_t>(end - p), lb.core);
    if (!h) return -1;
    if (h > p) {
      if (const char* lf = os::find_last_byte(p, '\n', static_cast<std::size_t>(h - p)))
        ls = lf + 1;
    }
    if (static_cast<std::size_t>(h - ls) + lb.size > kColumns) {
      // Beyond column 80: every later hit on this line is too; next line.
      const void* nl = std::memchr(h, '\n', static_cast<std::size_t>(end - h));
      if (!nl) return -1;
      p = ls = static_cast<const char*>(nl) + 1;
      continue;
    }
    if (pad == 0 || blank_padded(h + lb.core.size(), pad, end)) return ls - b;
    p = h + 1;
  }
  return -1;
}

int best_hit(const char* b, std::size_t n, const Label* labels, int count, std::ptrdiff_t& at);

// Whether the line [ls, le) holds the label within its first 80 columns;
// `end` is where the region ends, for the padding.
bool line_holds(const char* ls, const char* le, const char* end, const Label& lb) {
  const std::size_t pad = lb.size - lb.core.size();
  const char* lim = ls + (static_cast<std::size_t>(le - ls) < kColumns ? le - ls : kColumns);
  for (const char* p = ls; p < lim;) {
    const char* h = search(p, static_cast<std::size_t>(lim - p), lb.core);
    if (!h || static_cast<std::size_t>(h - ls) + lb.size > kColumns) return false;
    if (pad == 0 || blank_padded(h + lb.core.size(), pad, end)) return true;
    p = h + 1;
  }
  return false;
}

// Whether the label's text at h, on the line from ls, lies within its first
// 80 columns, padded as the label asks.
bool counts_at(const char* ls, const char* h, const char* end, const Label& lb) {
  const std::size_t pad = lb.size - lb.core.size();
  return static_cast<std::size_t>(h - ls) + lb.size <= kColumns &&
         (pad == 0 || blank_padded(h + lb.core.size(), pad, end));
}

// As best_hit, in one pass over [b, b+n) for all labels at once: the first
// line where any label's text occurs is the first that may hold one, and of
// the labels it holds the later wins.
int best_hit_fused(const char* b, std::size_t n, const Label* labels, int count,
                   std::ptrdiff_t& at) {
  kernels::loclabel::Needle needles[kernels::loclabel::kMostNeedles];
  bool single_byte = false;
  for (int k = 0; k < count; ++k) {
    needles[k] = {labels[k].core.data(), labels[k].core.size()};
    single_byte = single_byte || labels[k].core.size() < 2;
  }
  if (single_byte) return best_hit(b, n, labels, count, at);
  const char* end = b + n;
  const char* p = b;
  while (p < end) {
    int k = 0;
    const char* h =
        isa::chosen<kAnySearchers>()(p, static_cast<std::size_t>(end - p), needles, count, &k);
    if (!h) break;
    const char* lf = h > p ? os::find_last_byte(p, '\n', static_cast<std::size_t>(h - p)) : nullptr;
    const char* ls = lf ? lf + 1 : p;
    const void* nl = std::memchr(h, '\n', static_cast<std::size_t>(end - h));
    const char* le = nl ? static_cast<const char*>(nl) : end;
    // The labels after k first, then k, whose text the searcher found at h,
    // its first place on the line, then those before it.
    int held = -1;
    for (int j = count - 1; j > k && held < 0; --j)
      if (line_holds(ls, le, end, labels[j])) held = j;
    if (held < 0 && (counts_at(ls, h, end, labels[k]) || line_holds(ls, le, end, labels[k])))
      held = k;
    for (int j = k - 1; j >= 0 && held < 0; --j)
      if (line_holds(ls, le, end, labels[j])) held = j;
    if (held >= 0) {
      at = ls - b;
      return held;
    }
    p = nl ? le + 1 : end;
  }
  at = -1;
  return -1;
}

// The end of the line at `at` in [b, b+n), its line feed included.
std::size_t line_end(const char* b, std::size_t n, std::size_t at) {
  const void* lf = std::memchr(b + at, '\n', n - at);
  return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - b) + 1 : n;
}

// The first hit among the labels in [b, b+n): its label's index, and its line
// offset in `at`. On one line the later label wins. Each later label is only
// looked for up to the line of the best hit so far, so that a frequent label
// does not make every call scan the whole buffer for a rare one.
int best_hit(const char* b, std::size_t n, const Label* labels, int count, std::ptrdiff_t& at) {
  int best = -1;
  at = -1;
  std::size_t limit = n;
  for (int k = 0; k < count; ++k) {
    std::ptrdiff_t h = first_hit(b, limit, labels[k]);
    if (h < 0) continue;
    best = k;
    at = h;
    if (k + 1 < count) limit = line_end(b, limit, static_cast<std::size_t>(h));
  }
  return best;
}

// The first line from the current position that holds one of the labels.
// Returns its index in `labels`, with the channel before that line, or -1 with
// the channel at its end.
int find_first(InputChannel& ch, const Label* labels, int count, bool fused = false) {
  const auto hit = fused ? best_hit_fused : best_hit;
  vx::detail::RawInput raw(ch);
  std::ptrdiff_t at;
  for (;;) {
    std::string_view w = raw.window();
    const char* last_lf = os::find_last_byte(w.data(), '\n', w.size());
    std::size_t complete = last_lf ? static_cast<std::size_t>(last_lf - w.data()) + 1 : 0;
    int k = hit(w.data(), complete, labels, count, at);
    if (k >= 0) {
      raw.stand_before(raw.position() + static_cast<std::uint64_t>(at));
      return k;
    }
    // Nothing in the complete lines: go on from the unfinished last one.
    raw.stand_before(raw.position() + complete);
    std::string_view tail = raw.window();
    if (tail.size() > kColumns) {
      // Its first 80 columns are here, which is all the search looks at.
      k = hit(tail.data(), kColumns + 1, labels, count, at);
      if (k >= 0) return k;
      raw.discard_line();
      continue;
    }
    if (!raw.fill()) {
      // The source is at its end: the tail is the last line, without line feed.
      tail = raw.window();
      k = hit(tail.data(), tail.size(), labels, count, at);
      if (k >= 0) return k;
      break;
    }
  }
  raw.set_at_end();
  return -1;
}

bool fast_path_fits(const Label& lb) { return !lb.core.empty() && lb.size <= kColumns; }

// Line by line over the first 80 columns, blank-padded: for an empty or
// all-blank label, and one longer than 80 columns (which never matches).
bool find_slow(InputChannel& ch, std::string_view label) {
  char c80[kColumns];
  std::string_view line;
  while (ch.next_line(line, kColumns)) {
    std::memcpy(c80, line.data(), line.size());
    std::memset(c80 + line.size(), ' ', kColumns - line.size());
    if (label.size() <= kColumns && os::find_bytes(c80, kColumns, label.data(), label.size())) {
      ch.step_back();
      return true;
    }
  }
  return false;
}

}  // namespace

void loclabel(InputChannel& ch, std::string_view label, int* ifound, std::optional<int> irewind) {
  if (!irewind || *irewind == 1) ch.rewind();
  Label lb = make_label(label);
  bool found = fast_path_fits(lb) ? find_first(ch, &lb, 1) == 0 : find_slow(ch, label);
  if (ifound) *ifound = found ? 1 : 0;
}

void loclabel(int fileid, std::string_view label, int* ifound, std::optional<int> irewind) {
  (void)fileid;  // unit 10 is the program's only data channel
  loclabel(data_in, label, ifound, irewind);
}

bool loclabel_before(InputChannel& ch, std::string_view label, std::string_view stop) {
  const Label labels[2] = {make_label(label), make_label(stop)};
  return find_first(ch, labels, 2) == 0;
}

int loclabel_first(InputChannel& ch, std::span<const std::string_view> labels) {
  Label made[kMostLabels];
  const std::size_t count = labels.size() < kMostLabels ? labels.size() : kMostLabels;
  for (std::size_t k = 0; k < count; ++k) made[k] = make_label(labels[k]);
  return find_first(ch, made, static_cast<int>(count), true);
}

}  // namespace vx::util

std::span<const vx::isa::Variant<vx::kernels::loclabel::Kernel>> vx::kernels::loclabel::variants() {
  return util::kSearchers;
}

std::span<const vx::isa::Variant<vx::kernels::loclabel::AnyKernel>>
vx::kernels::loclabel::any_variants() {
  return util::kAnySearchers;
}
