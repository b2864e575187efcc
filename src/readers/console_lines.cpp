// The console lines that both trajectory readers write.
#include "readers/console_lines.hpp"

#include <cstddef>
#include <string_view>

#include "output/fields.hpp"
#include "util/channel.hpp"
#include "util/tokenread.hpp"

namespace vx {

// Writes console lines whose width is reckoned before they are laid out, and settles which
// trajectory is read: the hook, if set, hears the count first, then the user is asked only when
// there are two or more.
void write_count_line(std::string_view text, std::int32_t n) {
  console_out.write_laid_out(text.size() + 10,
                             [text, n](char* p) { return put_int(put_text(p, text), n, 10); });
}

namespace {

// The question: its two texts around the count of trajectories.
constexpr std::string_view kAskHead = " Note: There are";
constexpr int kAskCountWidth = 8;
constexpr std::string_view kAskTail = " trajectories, read which one? e.g. 2";
// 16 + 8 + 37 = 61 columns; the lambda in ask_trajectory must fill just these, so a changed text
// or count width has to change both.
constexpr std::size_t kAskWidth = kAskHead.size() + kAskCountWidth + kAskTail.size();
static_assert(kAskWidth == 61);

}  // namespace

std::int32_t ask_trajectory(std::int32_t ntraj) {
  console_out.write_laid_out(kAskWidth, [ntraj](char* p) {
    p = put_text(p, kAskHead);
    p = put_int(p, ntraj, kAskCountWidth);
    return put_text(p, kAskTail);
  });
  // Stays the answer if the token read assigns nothing.
  std::int32_t itraj = 1;
  read_tokens(console_in, {Target::integer(itraj)});
  return itraj;
}

void (*detail::trajectories_offered)(std::int32_t) = nullptr;

std::int32_t choose_trajectory(std::int32_t ntraj) {
  // Runs before the question is written, so a hook that throws ends the read with nothing asked. A
  // count of 0 is passed as 1, 5 as 5.
  if (detail::trajectories_offered) detail::trajectories_offered(ntraj >= 2 ? ntraj : 1);
  return ntraj >= 2 ? ask_trajectory(ntraj) : 1;
}

}  // namespace vx
