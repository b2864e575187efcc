// Paths and opens of the data file.
#include "util/files.hpp"

#include "platform/os.hpp"
#include "util/fatal.hpp"

namespace vx {

namespace {

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

ErrorNumber open_error_number(os::OpenFailure failure) {
  switch (failure) {
    case os::OpenFailure::refused:
    case os::OpenFailure::in_use:
    case os::OpenFailure::read_only: return kPermissionDenied;
    case os::OpenFailure::not_found: return kFileNotFound;
    case os::OpenFailure::not_a_folder:
    case os::OpenFailure::bad_name: return kBadFileName;
    case os::OpenFailure::no_device: return kNoSuchDevice;
    case os::OpenFailure::none:
    case os::OpenFailure::is_folder:
    case os::OpenFailure::other: break;
  }
  return kOpenFailure;
}

std::optional<std::string> path_from_buffer(std::string_view buffer) {
  std::string_view p = trim(buffer);
  if (p == "~" || (p.size() > 1 && p[0] == '~' && os::is_separator(p[1]))) {
    // Without a home directory "~/x" must not become "/x".
    std::optional<std::string> home = os::home_folder();
    if (!home || home->empty()) return std::nullopt;
    return *home + std::string(p.substr(1));
  }
  return std::string(p);
}

bool names_existing_file(const std::string& path) {
  // The system would cut the path at a NUL byte and find a shorter name.
  if (path.empty() || holds_nul(path)) return false;
  return os::exists_as_file(path);
}

std::string shown_path(const std::string& path) {
  if (os::is_absolute(path)) return path;
  std::string folder = os::current_folder();
  if (folder.empty()) return path;
  return os::joined(folder, path);
}

std::optional<os::FileId> open_input(InputChannel& ch, const std::string& path) {
  std::string shown = shown_path(path);
  os::Opened f = os::open_for_reading(path);
  if (f.handle == os::kNoHandle) fatal(open_error_number(f.failure), kUnitData, shown);
  std::optional<os::FileId> id = os::file_id(f.handle);
  ch.attach(f.handle, std::move(shown), true);
  return id;
}

void open_output(OutputChannel& ch, const std::string& path,
                 const std::optional<os::FileId>& input) {
  std::string shown = shown_path(path);
  if (path.empty() || holds_nul(path)) fatal(kBadFileName, kUnitData, shown);
  // Replacing the input would lose it, by whatever name it is reached.
  if (input && os::file_id(path) == input) fatal(kBadFileName, kUnitData, shown);
  ch.prepare(shown);
  os::Opened f = os::open_replacing(path);
  if (f.handle == os::kNoHandle) {
    if (f.failure == os::OpenFailure::refused && os::file_kind(path) == os::FileKind::regular) {
      // An existing file that may be read but not written: opened as it is,
      // and the first write fails.
      os::Opened r = os::open_for_reading(path);
      if (r.handle != os::kNoHandle) {
        ch.attach(r.handle, std::move(shown), true, true);
        return;
      }
    }
    fatal(open_error_number(f.failure), kUnitData, shown);
  }
  ch.attach(f.handle, std::move(shown), true);
}

}  // namespace vx
