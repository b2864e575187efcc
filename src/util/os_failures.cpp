// The system codes of a failed open, as kinds of failure. Both tables are
// compiled on every system, so that each can be tested anywhere.
#include <cerrno>

#include "util/os.hpp"

namespace vx::os {

OpenFailure failure_from_errno(int err) {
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

OpenFailure failure_from_windows_error(std::uint32_t code) {
  // The values of the ERROR_* codes of <winerror.h>.
  switch (code) {
    case 0: return OpenFailure::none;
    case 5:     // ERROR_ACCESS_DENIED
    case 32:    // ERROR_SHARING_VIOLATION
    case 33:    // ERROR_LOCK_VIOLATION
      return OpenFailure::refused;
    case 2:     // ERROR_FILE_NOT_FOUND
    case 3:     // ERROR_PATH_NOT_FOUND
    case 53:    // ERROR_BAD_NETPATH
    case 67:    // ERROR_BAD_NET_NAME
      return OpenFailure::not_found;
    case 267:   // ERROR_DIRECTORY: a folder name that is not a folder
      return OpenFailure::not_a_folder;
    case 123:   // ERROR_INVALID_NAME
    case 161:   // ERROR_BAD_PATHNAME
    case 206:   // ERROR_FILENAME_EXCED_RANGE
      return OpenFailure::bad_name;
    case 15:    // ERROR_INVALID_DRIVE
    case 21:    // ERROR_NOT_READY
    case 55:    // ERROR_DEV_NOT_EXIST
    case 1112:  // ERROR_NO_MEDIA_IN_DRIVE
      return OpenFailure::no_device;
    case 19:    // ERROR_WRITE_PROTECT
      return OpenFailure::read_only;
    default: return OpenFailure::other;
  }
}

}  // namespace vx::os
