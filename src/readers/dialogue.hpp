// What a trajectory reader asks and tells whoever runs it: which of the
// file's trajectories to read, the counts it found, and that the one chosen
// is not in the file. The program answers at the console (ConsoleDialogue);
// a caller of the library answers with its own choice, in no text at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/channel.hpp"

namespace vx {

class Dialogue {
 public:
  virtual ~Dialogue() = default;

  // The file names `named` trajectories (0 where it names none; fewer than
  // two is one). Returns the trajectory to read, 1-based, or nothing to end
  // the read here: the count was all that was wanted.
  virtual std::optional<std::int32_t> choose_trajectory(std::int32_t named) = 0;
  // A count the reader found: " Number of atoms:" and the like.
  virtual void count_found(std::string_view text, std::int32_t n) = 0;
  // The checkpoint holds no geometries of the trajectory chosen (`label`
  // is the text searched). The reader then ends in good order (NormalEnd),
  // when the dialogue has not ended it another way.
  virtual void geometries_missing(std::string_view label) = 0;
  // The log holds no start point of the trajectory chosen (trajectory 2 or
  // later). The reader reads on from the end of the file and finds no
  // steps, when the dialogue has not ended it another way.
  virtual void start_point_missing(std::string_view label) = 0;
};

// The program's dialogue: the question and the counts on the console, the
// answer token-read from it, taken as typed; the missing geometries said,
// with ENTER awaited.
class ConsoleDialogue final : public Dialogue {
 public:
  ConsoleDialogue(InputChannel& in, OutputChannel& out) : in_(in), out_(out) {}
  std::optional<std::int32_t> choose_trajectory(std::int32_t named) override;
  void count_found(std::string_view text, std::int32_t n) override;
  void geometries_missing(std::string_view label) override;
  void start_point_missing(std::string_view) override {}

 private:
  InputChannel& in_;
  OutputChannel& out_;
};

// The program's dialogue over the console channels.
ConsoleDialogue& console_dialogue();

}  // namespace vx
