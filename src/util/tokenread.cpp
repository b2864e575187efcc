// Token read: list-directed input of texts and numbers.
#include "util/tokenread.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "util/fatal.hpp"
#include "util/numparse.hpp"

namespace vx {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_token(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_quote(char c) { return c == '\'' || c == '"'; }

// One token read over a channel, or over a text stretch when `ch` is null.
class TokenRead {
 public:
  TokenRead(InputChannel* ch, std::string_view stretch, const Target* targets, std::size_t n)
      : ch_(ch), stretch_(stretch), t_(targets), n_(n) {}

  void run() {
    take_line();
    // A comma before any value stands for a null value, as between two commas.
    bool after_comma = true;
    while (next_ < n_) {
      while (i_ < line_.size() && is_blank(line_[i_])) ++i_;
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
  [[noreturn]] void fail(int number) const {
    if (ch_) ch_->fail(number);
    fatal(number, kUnitStretch, kStretchName);
  }

  void take_line() {
    if (ch_) {
      line_ = ch_->read_line();
    } else {
      if (stretch_used_) fail(24);
      line_ = stretch_;
      stretch_used_ = true;
    }
    i_ = 0;
  }

  // An r* in front of a value: r, with the position after the star. 1 when
  // there is none.
  std::size_t repeat_count() {
    std::size_t j = i_;
    std::size_t r = 0;
    while (j < line_.size() && line_[j] >= '0' && line_[j] <= '9') {
      r = std::min<std::size_t>(r * 10 + unsigned(line_[j] - '0'), SIZE_MAX / 16);
      ++j;
    }
    if (j == line_.size() || line_[j] != '*') return 1;
    if (j == i_ || r == 0) fail(59);  // a star with no count, or a count of 0
    i_ = j + 1;
    return r;
  }

  // The quoted text at i_, without its quotes, doubled quotes made single. It
  // may go on over the following lines.
  std::string quoted() {
    char q = line_[i_++];
    std::string s;
    for (;;) {
      while (i_ < line_.size()) {
        char c = line_[i_++];
        if (c != q) {
          s += c;
        } else if (i_ < line_.size() && line_[i_] == q) {
          s += q;
          ++i_;
        } else {
          return s;
        }
      }
      take_line();
    }
  }

  std::string_view unquoted() {
    std::size_t b = i_;
    while (i_ < line_.size() && !ends_token(line_[i_])) ++i_;
    return line_.substr(b, i_ - b);
  }

  // A value for `copies` targets from i_ on.
  void take_value(std::size_t copies) {
    std::string text;
    std::string_view tok;
    bool is_quoted = t_[next_].kind == Target::kText && is_quote(line_[i_]);
    if (is_quoted) {
      text = quoted();
      tok = text;
    } else {
      tok = unquoted();
    }
    for (; copies > 0 && next_ < n_; --copies) store(t_[next_++], tok, is_quoted);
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
        if (is_quoted) fail(59);
        if (int st = parse_int_token(tok, *static_cast<std::int32_t*>(tg.ptr))) fail(st);
        return;
      case Target::kReal:
        if (is_quoted) fail(59);
        if (int st = parse_real_token(tok, *static_cast<double*>(tg.ptr))) fail(st);
        return;
    }
  }

  InputChannel* ch_;
  std::string_view stretch_;
  bool stretch_used_ = false;
  const Target* t_;
  std::size_t n_;
  std::size_t next_ = 0;  // the target the next value goes to
  std::string_view line_;
  std::size_t i_ = 0;
};

}  // namespace

void read_tokens(InputChannel& ch, std::initializer_list<Target> targets) {
  TokenRead(&ch, {}, targets.begin(), targets.size()).run();
}

void read_tokens(std::string_view stretch, std::initializer_list<Target> targets) {
  TokenRead(nullptr, stretch, targets.begin(), targets.size()).run();
}

}  // namespace vx
