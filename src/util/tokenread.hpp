// Token read: free-form tokens separated by blanks or commas, from the
// console, from unit 10 or from a stretch of a text buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "util/channel.hpp"

namespace vx {

// One target of a token read.
struct Target {
  enum Kind { kText, kInt, kReal };
  Kind kind;
  void* ptr;
  std::size_t len;  // of a text target

  static Target text(char* p, std::size_t n) { return {kText, p, n}; }
  template <std::size_t N>
  static Target text(Text<N>& t) {
    return {kText, t.data(), N};
  }
  static Target integer(std::int32_t& v) { return {kInt, &v, 0}; }
  static Target real(double& v) { return {kReal, &v, 0}; }
};

// Fills the targets from as many lines of the channel as needed; the rest of
// the last line is discarded. Tokens are separated by blanks or tabs, by a
// comma with blanks around it, or by the end of a line; blank lines are passed
// over. A slash ends the read. Two commas, a comma before the first value, and
// r* stand for null values (the target keeps its value); r*c is r copies of c.
// Texts may be quoted with ' or ", a doubled quote standing for one; they are
// stored blank-filled or cut. Integer targets take any number, truncated
// toward zero (see numparse.hpp for the forms and the errors 59 and 64). A
// line needed at the end of the channel is the fatal error 24.
void read_tokens(InputChannel& ch, std::initializer_list<Target> targets);

// The same from a stretch of text, the one and only line of channel -5
// ("internal read"): running out of tokens is the fatal error 24 there.
void read_tokens(std::string_view stretch, std::initializer_list<Target> targets);

}  // namespace vx
