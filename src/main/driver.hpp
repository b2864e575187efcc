// The conversion driver: the console dialogue from banner to exit status.
#pragma once

#include <string_view>

namespace vx {

// True when the typed input path (the whole 200-column buffer, blanks and
// all) goes to the formatted checkpoint reader: it holds ".fch" anywhere,
// case told apart. The file's content plays no part.
bool chooses_fch_reader(std::string_view infilename);

// Runs the whole conversion; returns the exit status.
int run_program();

}  // namespace vx
