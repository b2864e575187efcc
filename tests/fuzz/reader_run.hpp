// Drives one trajectory reader end to end on an arbitrary input file, as the
// driver does: input on unit 10, scripted console answers, then symbols,
// conversion and the XYZ writer on the reader's result.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx::fuzz {

// The first byte of the input picks the console answers; the rest is the
// file. `may_stop`: the reader has an orderly stop of its own.
int run_reader(const std::uint8_t* data, std::size_t size, void (*reader)(), bool may_stop);

// The log reader on the same input and answers twice, over channels and a
// store of its own: with a step sink (the way a caller of the library reads
// each summary block) and without. Both must end alike, with the same
// frames, and the sink must be called once for each frame, in order.
void compare_step_sink(const std::uint8_t* data, std::size_t size);

}  // namespace vx::fuzz
