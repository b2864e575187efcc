// Paths typed at the console and the opens of unit 10, with their errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os.hpp"
#include "util/channel.hpp"
#include "util/fatal.hpp"

namespace vx {

// The error number of a failed open: 9, 29, 30, 42 or 43.
ErrorNumber open_error_number(os::OpenFailure failure);

// The path in a console buffer: leading and trailing blanks removed, inner
// blanks and tabs kept; "~" or "~/..." (on Windows also "~\\...") taken
// from the home directory. When no home directory is known such a path
// names nothing: no value.
std::optional<std::string> path_from_buffer(std::string_view buffer);

// True when the path names an existing object that is not a directory,
// links followed. A path holding a NUL byte names nothing.
bool names_existing_file(const std::string& path);

// The path as the diagnostic shows it: relative paths behind the current
// directory and "/".
std::string shown_path(const std::string& path);

// Opens the file for reading on `ch`; a failure is a fatal error on unit 10.
// Returns the identity of the file opened, when it is a regular file.
std::optional<os::FileId> open_input(InputChannel& ch, const std::string& path);

// Opens the file for writing from its start on `ch`, created when missing,
// emptied when present. A file that may be read but not written is opened
// read-only, unemptied; its first write or its close is then error 47. The
// channel's buffer is obtained first, so that a failed allocation leaves the
// file untouched. An empty path, or one holding a NUL byte, is error 43; so
// is a path that names the file `input` (the input file, however named).
void open_output(OutputChannel& ch, const std::string& path,
                 const std::optional<os::FileId>& input = std::nullopt);

}  // namespace vx
