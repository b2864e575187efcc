// Fuzz target: the formatted checkpoint reader on an arbitrary file.
#include "fuzz_support.hpp"
#include "reader_run.hpp"
#include "readers/fchreader.hpp"

VX_FUZZ_TARGET(fchreader) { return vx::fuzz::run_reader(data, size, vx::readfchtraj, true); }
