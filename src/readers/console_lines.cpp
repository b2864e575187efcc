// The console lines that both trajectory readers write.
#include "readers/console_lines.hpp"

#include "output/fields.hpp"
#include "util/channel.hpp"
#include "util/tokenread.hpp"

namespace vx {

void write_count_line(std::string_view text, std::int32_t n) {
  console_out.write_laid_out(text.size() + 10,
                             [text, n](char* p) { return put_int(put_text(p, text), n, 10); });
}

std::int32_t ask_trajectory(std::int32_t ntraj) {
  console_out.write_laid_out(61, [ntraj](char* p) {
    p = put_text(p, " Note: There are");
    p = put_int(p, ntraj, 8);
    return put_text(p, " trajectories, read which one? e.g. 2");
  });
  std::int32_t itraj = 1;
  read_tokens(console_in, {Target::integer(itraj)});
  return itraj;
}

}  // namespace vx
