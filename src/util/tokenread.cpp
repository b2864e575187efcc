// Token read: list-directed input of texts and numbers.
#include "util/tokenread.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "util/fatal.hpp"
#include "util/numparse.hpp"
#include "util/tokenread_kernels.hpp"

#if VX_SSE2_KERNELS
#include <emmintrin.h>
#endif

namespace vx {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Bytes that end an unquoted token: blank, tab, comma, slash.
constexpr auto kEndsToken = [] {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t[','] = t['/'] = true;
  return t;
}();
bool ends_token(char c) { return kEndsToken[static_cast<unsigned char>(c)]; }
bool is_quote(char c) { return c == '\'' || c == '"'; }

using Mask128 = unsigned __int128;

// The set bits of a 128-bit mask, lowest first, taken in two words: cheaper
// than clearing bits of a 128-bit integer.
class BitQueue {
 public:
  explicit BitQueue(Mask128 m)
      : lo_(static_cast<std::uint64_t>(m)), hi_(static_cast<std::uint64_t>(m >> 64)) {}
  bool empty() const { return (lo_ | hi_) == 0; }
  // The lowest set bit, cleared. Not empty.
  unsigned pop() {
    if (lo_) {
      const unsigned b = unsigned(__builtin_ctzll(lo_));
      lo_ &= lo_ - 1;
      return b;
    }
    const unsigned b = 64 + unsigned(__builtin_ctzll(hi_));
    hi_ &= hi_ - 1;
    return b;
  }

 private:
  std::uint64_t lo_, hi_;
};

// --- The scans over a line -------------------------------------------------
// Each set of scans is a whole token read of its own (TokenRead<Scans>): the
// family's kernel is that read, so the choice costs one call per read, not
// one per scan. The SSE2 scans take 16 bytes a step; the portable ones a
// byte at a time.

// For the n < 128 bytes at p, plain_blank_mask: false when one of them is a
// comma, slash, quote or star; otherwise true with bit j of `blanks` set when
// byte j is a blank or a tab, or j >= n. The SSE2 one loads whole 16-byte
// vectors, up to 15 bytes beyond p + n.
//
// put_plain_text: a text target of `len` columns takes the `m` bytes at
// `tok`, blank-filled or cut, as store() does.
//
// skip_blanks: the first byte from p on before e that is no blank or tab,
// or e.
//
// token_end: the first byte from p on before e that ends an unquoted token,
// or e.

struct PortableScans {
  static bool plain_blank_mask(const char* p, std::size_t n, Mask128& blanks) {
    Mask128 b = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (p[j] == ',' || p[j] == '/' || p[j] == '*' || is_quote(p[j])) return false;
      if (is_blank(p[j])) b |= Mask128(1) << j;
    }
    blanks = b | (~Mask128(0) << n);
    return true;
  }

  static void put_plain_text(char* dst, std::size_t len, const char* tok, std::size_t m) {
    const std::size_t n = std::min(m, len);
    std::memcpy(dst, tok, n);
    std::memset(dst + n, ' ', len - n);
  }

  static const char* skip_blanks(const char* p, const char* e) {
    while (p < e && is_blank(*p)) ++p;
    return p;
  }

  static const char* token_end(const char* p, const char* e) {
    while (p < e && !ends_token(*p)) ++p;
    return p;
  }
};

#if VX_SSE2_KERNELS
struct Sse2Scans {
  static bool plain_blank_mask(const char* p, std::size_t n, Mask128& blanks) {
    Mask128 b = 0;
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i star = _mm_set1_epi8('*');
    const __m128i apostrophe = _mm_set1_epi8('\'');
    const __m128i quote = _mm_set1_epi8('"');
    for (std::size_t k = 0; k < n; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      const __m128i sp = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, slash)),
          _mm_or_si128(_mm_cmpeq_epi8(v, star),
                       _mm_or_si128(_mm_cmpeq_epi8(v, apostrophe), _mm_cmpeq_epi8(v, quote))));
      unsigned special = static_cast<unsigned>(_mm_movemask_epi8(sp));
      if (n - k < 16) special &= (1u << (n - k)) - 1;
      if (special) return false;
      const unsigned bl = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab))));
      b |= Mask128(bl) << k;
    }
    blanks = b | (~Mask128(0) << n);
    return true;
  }

  // The labels of a log's lines ("X=") are short and the targets wide: the
  // short token is loaded as a whole vector (slack behind the line makes
  // that safe) and merged with blanks.
  static void put_plain_text(char* dst, std::size_t len, const char* tok, std::size_t m) {
    if (m <= 16 && len >= 16) {
      const __m128i blanks = _mm_set1_epi8(' ');
      // Columns 16 on, the last store ending at the last column.
      for (std::size_t k = 16; k + 16 < len; k += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), blanks);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + len - 16), blanks);
      const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const __m128i keep = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(m)));
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tok));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                       _mm_or_si128(_mm_and_si128(keep, t), _mm_andnot_si128(keep, blanks)));
      return;
    }
    PortableScans::put_plain_text(dst, len, tok, m);
  }

  // Gaussian pads its columns with runs of blanks: 16 bytes a step.
  static const char* skip_blanks(const char* p, const char* e) {
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    while (e - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      unsigned m = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab))));
      if (m != 0xFFFF) return p + __builtin_ctz(~m);
      p += 16;
    }
    return PortableScans::skip_blanks(p, e);
  }

  static const char* token_end(const char* p, const char* e) {
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i slash = _mm_set1_epi8('/');
    while (e - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, slash)));
      if (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit))) return p + __builtin_ctz(m);
      p += 16;
    }
    return PortableScans::token_end(p, e);
  }
};
#endif

// One token read over a channel, or over a text stretch when `ch` is null.
template <class Scans>
class TokenRead {
 public:
  TokenRead(InputChannel* ch, std::string_view stretch, const Target* targets, std::size_t n,
            bool shortcut)
      : ch_(ch), stretch_(stretch), t_(targets), n_(n), shortcut_(shortcut) {}

  void run() {
    take_line();
    // A comma before any value stands for a null value, as between two commas.
    bool after_comma = true;
    while (next_ < n_) {
      if (fresh_) {
        fresh_ = false;
        if (plain_rest(after_comma)) continue;
      }
      skip_blanks();
      if (i_ == line_.size()) {
        take_line();
        continue;
      }
      char c = line_[i_];
      if (c == ',') {
        ++i_;
        if (after_comma) ++next_;
        after_comma = true;
        continue;
      }
      if (c == '/') return;
      std::size_t copies = repeat_count();
      if (i_ == line_.size() || ends_token(line_[i_])) {
        next_ += std::min(copies, n_ - next_);  // r*: r null values
      } else {
        take_value(copies);
      }
      after_comma = false;
    }
  }

 private:
  [[noreturn]] void fail(ErrorNumber number) const {
    if (ch_) ch_->fail(number);
    fatal(number, kUnitStretch, kStretchName);
  }

  void take_line() {
    if (ch_) {
      line_ = ch_->read_line();
      fresh_ = shortcut_;
    } else {
      if (stretch_used_) fail(kEndOfFile);
      line_ = stretch_;
      stretch_used_ = true;
    }
    i_ = 0;
  }

  // The shortcut for the lines that make up nearly all of a log's reads, the
  // rest of the line (shorter than 128 bytes) holding no comma, slash, quote
  // or star: its tokens are then exactly the runs of bytes between blanks and
  // tabs, each a single value, and they are stored in one sweep over a mask
  // of the blanks. False, with nothing taken, for any other line. Line views
  // of a channel have slack behind them (see InputChannel::kLineSlack). A
  // blank rest leaves `after_comma` as it was: a comma on a later line may
  // still be the leading one.
  bool plain_rest(bool& after_comma) {
    const char* p = line_.data() + i_;
    const std::size_t n = line_.size() - i_;
    if (n >= 128) return false;
    Mask128 blanks;
    if (!Scans::plain_blank_mask(p, n, blanks)) return false;
    // Bit j of `starts` (`ends`): a token begins (has ended) at byte j. The
    // blanks set from n on give every token an end.
    const Mask128 before = (blanks << 1) | 1;
    BitQueue starts(~blanks & before);
    BitQueue ends(blanks & ~before);
    if (!starts.empty()) after_comma = false;
    while (!starts.empty() && next_ < n_) {
      const unsigned b = starts.pop();
      const unsigned e = ends.pop();
      const Target& tg = t_[next_++];
      if (tg.kind == Target::kText) {
        Scans::put_plain_text(static_cast<char*>(tg.ptr), tg.len, p + b, e - b);
      } else {
        store(tg, std::string_view(p + b, e - b), false);
      }
    }
    i_ = line_.size();
    return true;
  }

  // An r* in front of a value: r, with the position after the star. 1 when
  // there is none.
  std::size_t repeat_count() {
    const char c = line_[i_];
    if (static_cast<unsigned>(c - '0') > 9 && c != '*') return 1;
    std::size_t j = i_;
    std::size_t r = 0;
    while (j < line_.size() && line_[j] >= '0' && line_[j] <= '9') {
      r = std::min<std::size_t>(r * 10 + unsigned(line_[j] - '0'), SIZE_MAX / 16);
      ++j;
    }
    if (j == line_.size() || line_[j] != '*') return 1;
    if (j == i_ || r == 0) fail(kSyntaxError);  // a star with no count, or a count of 0
    i_ = j + 1;
    return r;
  }

  // The quoted text at i_, without its quotes, doubled quotes made single,
  // of which at most `keep` characters are kept: the text may go on over the
  // following lines (a line end adds nothing to it), and a quote that is
  // never closed must not make the read hold the rest of the file.
  std::string quoted(std::size_t keep) {
    char q = line_[i_++];
    std::string s;
    const auto add = [&](char c) {
      if (s.size() < keep) s += c;
    };
    for (;;) {
      while (i_ < line_.size()) {
        char c = line_[i_++];
        if (c != q) {
          add(c);
        } else if (i_ < line_.size() && line_[i_] == q) {
          add(q);
          ++i_;
        } else {
          return s;
        }
      }
      take_line();
    }
  }

  // The loops work on local pointers: stores through the targets' char
  // pointers would otherwise make the compiler reload and store i_ per byte.
  void skip_blanks() {
    const char* p = line_.data() + i_;
    p = Scans::skip_blanks(p, line_.data() + line_.size());
    i_ = static_cast<std::size_t>(p - line_.data());
  }

  std::string_view unquoted() {
    const char* b = line_.data() + i_;
    const char* p = Scans::token_end(b, line_.data() + line_.size());
    i_ = static_cast<std::size_t>(p - line_.data());
    return std::string_view(b, static_cast<std::size_t>(p - b));
  }

  // A value for `copies` targets from i_ on.
  void take_value(std::size_t copies) {
    if (t_[next_].kind == Target::kText && is_quote(line_[i_])) {
      take_quoted(copies);
      return;
    }
    const std::string_view tok = unquoted();
    for (; copies > 0 && next_ < n_; --copies) store(t_[next_++], tok, false);
  }

  // Kept out of line: quoted texts are rare, and the string they need would
  // otherwise be set up for every token.
  [[gnu::noinline]] void take_quoted(std::size_t copies) {
    // As much as the widest text target that takes a copy can hold.
    std::size_t keep = 0;
    for (std::size_t k = next_; k < n_ && k - next_ < copies; ++k)
      if (t_[k].kind == Target::kText) keep = std::max(keep, t_[k].len);
    const std::string text = quoted(keep);
    for (; copies > 0 && next_ < n_; --copies) store(t_[next_++], text, true);
  }

  void store(const Target& tg, std::string_view tok, bool is_quoted) {
    switch (tg.kind) {
      case Target::kText: {
        char* p = static_cast<char*>(tg.ptr);
        std::size_t m = std::min(tok.size(), tg.len);
        std::memcpy(p, tok.data(), m);
        std::memset(p + m, ' ', tg.len - m);
        return;
      }
      case Target::kInt:
        if (is_quoted) fail(kSyntaxError);
        if (ErrorNumber st = parse_int_token(tok, *static_cast<std::int32_t*>(tg.ptr))) fail(st);
        return;
      case Target::kReal:
        if (is_quoted) fail(kSyntaxError);
        if (ErrorNumber st = parse_real_token(tok, *static_cast<double*>(tg.ptr))) fail(st);
        return;
    }
  }

  InputChannel* ch_;
  std::string_view stretch_;
  bool stretch_used_ = false;
  const Target* t_;
  std::size_t n_;
  std::size_t next_ = 0;  // the target the next value goes to
  bool shortcut_;         // plain lines of a channel take plain_rest
  bool fresh_ = false;    // line_ is new and plain_rest has not looked at it
  std::string_view line_;
  std::size_t i_ = 0;
};

template <class Scans>
void read_with(InputChannel* ch, std::string_view stretch, const Target* targets, std::size_t n,
               bool shortcut) {
  TokenRead<Scans>(ch, stretch, targets, n, shortcut).run();
}

// The token reads, fastest first.
constexpr isa::Variant<kernels::tokenread::Kernel> kReads[] = {
    {"sse2", 0, VX_SSE2_KERNEL(read_with<Sse2Scans>)},
    {"portable", 0, read_with<PortableScans>},
};

}  // namespace

std::span<const isa::Variant<kernels::tokenread::Kernel>> kernels::tokenread::variants() {
  return kReads;
}

void read_tokens(InputChannel& ch, std::initializer_list<Target> targets) {
  isa::chosen<kReads>()(&ch, {}, targets.begin(), targets.size(), true);
}

void read_tokens(std::string_view stretch, std::initializer_list<Target> targets) {
  isa::chosen<kReads>()(nullptr, stretch, targets.begin(), targets.size(), false);
}

}  // namespace vx
