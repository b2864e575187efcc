// The program's console dialogue of the readers (see dialogue.hpp).
#include "readers/dialogue.hpp"

#include <cstddef>
#include <string_view>

#include "output/fields.hpp"
#include "util/forever.hpp"
#include "util/tokenread.hpp"

namespace vx {

namespace {

// The question: its two texts around the count of trajectories.
constexpr std::string_view kAskHead = " Note: There are";
constexpr int kAskCountWidth = 8;
constexpr std::string_view kAskTail = " trajectories, read which one? e.g. 2";
constexpr std::size_t kAskWidth = kAskHead.size() + kAskCountWidth + kAskTail.size();
static_assert(kAskWidth == 61);

}  // namespace

std::optional<std::int32_t> ConsoleDialogue::choose_trajectory(std::int32_t named) {
  if (named < 2) return 1;
  out_.write_laid_out(kAskWidth, [named](char* p) {
    p = put_text(p, kAskHead);
    p = put_int(p, named, kAskCountWidth);
    return put_text(p, kAskTail);
  });
  // The answer is taken as typed, without a range check.
  std::int32_t itraj = 1;
  read_tokens(in_, {Target::integer(itraj)});
  return itraj;
}

void ConsoleDialogue::count_found(std::string_view text, std::int32_t n) {
  out_.write_laid_out(text.size() + 10,
                      [text, n](char* p) { return put_int(put_text(p, text), n, 10); });
}

// The user reads the message, presses ENTER, and no XYZ file is written.
void ConsoleDialogue::geometries_missing(std::string_view label) {
  static constexpr std::string_view kHead = " Error: Cannot found \"";
  static constexpr std::string_view kTail = "\"";
  static constexpr std::size_t kAround = kHead.size() + kTail.size();
  static_assert(kAround == 23);
  out_.write_laid_out(kAround + label.size(), [label](char* p) {
    p = put_text(p, kHead);
    p = put_text(p, label);
    return put_text(p, kTail);
  });
  out_.write_text("Press ENTER button to exit");
  in_.skip_record();
}

ConsoleDialogue& console_dialogue() {
  // Never destroyed, as the channels it speaks over.
  static Forever<ConsoleDialogue> dialogue(console_in, console_out);
  return dialogue.get();
}

}  // namespace vx
