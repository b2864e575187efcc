// The system codes of a failed open, as kinds of failure, Windows' names
// of devices and its 64-bit values in two words. All of it is compiled on
// every system, so that each rule can be tested anywhere.
#include <cerrno>
#include <string>

#include "platform/os.hpp"

namespace vx::os {

OpenFailure detail::failure_from_errno(int err) {
  switch (err) {
    case 0: return OpenFailure::none;
    case EACCES:
    case EPERM: return OpenFailure::refused;
    case ENOENT: return OpenFailure::not_found;
    case ENOTDIR: return OpenFailure::not_a_folder;
    case ENAMETOOLONG: return OpenFailure::bad_name;
    case EISDIR: return OpenFailure::is_folder;
    case ENXIO:
    case ENODEV: return OpenFailure::no_device;
    case EROFS: return OpenFailure::read_only;
    default: return OpenFailure::other;
  }
}

OpenFailure detail::failure_from_windows_error(std::uint32_t code) {
  // The values of the ERROR_* codes of <winerror.h>.
  switch (code) {
    case 0: return OpenFailure::none;
    case 5:  // ERROR_ACCESS_DENIED
      return OpenFailure::refused;
    case 32:  // ERROR_SHARING_VIOLATION
    case 33:  // ERROR_LOCK_VIOLATION
      return OpenFailure::in_use;
    case 2:   // ERROR_FILE_NOT_FOUND
    case 3:   // ERROR_PATH_NOT_FOUND
    case 53:  // ERROR_BAD_NETPATH
    case 67:  // ERROR_BAD_NET_NAME
      return OpenFailure::not_found;
    case 267:  // ERROR_DIRECTORY: a folder name that is not a folder
      return OpenFailure::not_a_folder;
    case 123:  // ERROR_INVALID_NAME
    case 161:  // ERROR_BAD_PATHNAME
    case 206:  // ERROR_FILENAME_EXCED_RANGE
      return OpenFailure::bad_name;
    case 15:    // ERROR_INVALID_DRIVE
    case 21:    // ERROR_NOT_READY
    case 55:    // ERROR_DEV_NOT_EXIST
    case 1112:  // ERROR_NO_MEDIA_IN_DRIVE
      return OpenFailure::no_device;
    case 19:  // ERROR_WRITE_PROTECT
      return OpenFailure::read_only;
    default: return OpenFailure::other;
  }
}

bool detail::is_device_name_with_extension(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
  std::string_view name = path.substr(start);
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view stem = name.substr(0, dot);
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$")
    return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

std::uint64_t detail::from_words(std::uint32_t high, std::uint32_t low) {
  return (std::uint64_t(high) << 32) | low;
}

}  // namespace vx::os
