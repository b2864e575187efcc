// Fuzz target: the Gaussian output reader on an arbitrary file.
#include "fuzz_support.hpp"
#include "reader_run.hpp"
#include "readers/logreader.hpp"

VX_FUZZ_TARGET(logreader) {
  vx::fuzz::compare_step_sink(data, size);
  return vx::fuzz::run_reader(data, size, vx::readlogtraj, false);
}
