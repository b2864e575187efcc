// The conversion driver: the console dialogue from banner to exit status.
#pragma once

namespace vx {

// Runs the whole conversion; returns the exit status.
int run_program();

}  // namespace vx
