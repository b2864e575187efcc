// Token read.
#include "util/tokenread.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "util/fatal.hpp"

namespace vx {

namespace {

bool is_sep(char c) { return c == ' ' || c == '\t' || c == ','; }

struct Reader {
  const Target* t;
  std::size_t n;
  std::size_t next = 0;
  int unit;
  std::string_view name;

  [[noreturn]] void fail(int number) const { fatal(number, unit, name); }

  void store_number(const Target& tg, std::string_view tok) {
    std::string s(tok);
    for (char& c : s)
      if (c == 'd' || c == 'D') c = 'e';
    double v = 0;
    const char* b = s.data();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, s.data() + s.size(), v);
    if (r.ec == std::errc::invalid_argument || r.ptr != s.data() + s.size()) fail(59);
    if (tg.kind == Target::kReal) {
      *static_cast<double*>(tg.ptr) = v;
    } else {
      double tr = std::trunc(v);
      if (!(tr >= -2147483648.0 && tr <= 2147483647.0)) fail(64);
      *static_cast<std::int32_t*>(tg.ptr) = static_cast<std::int32_t>(tr);
    }
  }

  // Takes tokens from one line; true when the read is complete.
  bool line(std::string_view s) {
    std::size_t i = 0;
    while (next < n) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i >= s.size()) return false;
      if (s[i] == '/') return true;
      if (s[i] == ',') {
        ++i;
        ++next;  // null value
        continue;
      }
      std::size_t b = i;
      while (i < s.size() && !is_sep(s[i]) && s[i] != '/') ++i;
      std::string_view tok = s.substr(b, i - b);
      const Target& tg = t[next++];
      if (tg.kind == Target::kText) {
        std::size_t m = tok.size() < tg.len ? tok.size() : tg.len;
        std::memcpy(tg.ptr, tok.data(), m);
        std::memset(static_cast<char*>(tg.ptr) + m, ' ', tg.len - m);
      } else {
        store_number(tg, tok);
      }
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i < s.size() && s[i] == ',') ++i;
    }
    return true;
  }
};

}  // namespace

void read_tokens(InputChannel& ch, std::initializer_list<Target> targets) {
  Reader r{targets.begin(), targets.size(), 0, ch.unit(), ch.name()};
  do {
    if (r.line(ch.read_line())) return;
  } while (r.next < r.n);
}

void read_tokens(std::string_view stretch, std::initializer_list<Target> targets) {
  Reader r{targets.begin(), targets.size(), 0, kUnitStretch, kStretchName};
  if (!r.line(stretch) && r.next < r.n) fatal(24, kUnitStretch, kStretchName);
}

}  // namespace vx
