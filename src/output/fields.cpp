// Number fields.
#include "output/fields.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vx {

namespace {
char* right_justify(char* p, const char* text, std::size_t n, int width) {
  std::size_t w = static_cast<std::size_t>(width);
  if (n > w) {
    std::memset(p, '*', w);
  } else {
    std::memset(p, ' ', w - n);
    std::memcpy(p + (w - n), text, n);
  }
  return p + w;
}
}  // namespace

char* put_int(char* p, std::int32_t value, int width) {
  char tmp[16];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, value);
  return right_justify(p, tmp, static_cast<std::size_t>(r.ptr - tmp), width);
}

char* put_fixed12_6(char* p, double value) {
  if (std::isnan(value)) return right_justify(p, "NaN", 3, 12);
  if (std::isinf(value)) {
    return value < 0 ? right_justify(p, "-Infinity", 9, 12) : right_justify(p, "Infinity", 8, 12);
  }
  char tmp[400];
  char* q = tmp;
  if (value < 0) *q++ = '-';
  auto r = std::to_chars(q, tmp + sizeof tmp, std::fabs(value), std::chars_format::fixed, 6);
  return right_justify(p, tmp, static_cast<std::size_t>(r.ptr - tmp), 12);
}

}  // namespace vx
