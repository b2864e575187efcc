# cmake -DSOURCE_DIR=<src> -P system_headers.cmake
# src/platform is the one place that talks to the operating system or asks
# the processor: no source file elsewhere in src/ includes a system
# interface header (POSIX, Win32, Linux, the C library's own headers such as
# <string.h>, the processor's cpuid) or calls a GNU extension of the C
# library (memmem, memrchr and their kin: src/platform/bytes.hpp offers what
# the program needs of them on every system). Fails naming each such line as
# file:line.
include(${CMAKE_CURRENT_LIST_DIR}/../hit_lines.cmake)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR: the program's src/ folder")
endif()
set(system_header
    "^[ \t]*#[ \t]*include[ \t]*<((unistd|fcntl|pwd|grp|termios|dirent|dlfcn|poll|signal|windows|winbase|winioctl|io|direct|cpuid|intrin|string|strings|stdlib|stdio|malloc|alloca|features|errno)\\.h|(sys|arpa|netinet|linux|asm|bits|gnu)/[^>]*)>")
# A call of a GNU extension: its name, not part of a longer one, then "(".
set(gnu_extension
    "(^|[^A-Za-z0-9_])(memmem|memrchr|rawmemchr|mempcpy|strchrnul|strcasestr|memfrob|__builtin_cpu_(supports|init|is))[ \t]*\\(")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
list(FILTER sources EXCLUDE REGEX "^platform/")
list(FILTER sources INCLUDE REGEX "\\.(c|cc|cpp|h|hpp|in)$")
set(found "")
foreach(f IN LISTS sources)
  file(STRINGS ${SOURCE_DIR}/${f} hits REGEX "${system_header}")
  file(STRINGS ${SOURCE_DIR}/${f} calls REGEX "${gnu_extension}")
  # A comment may name them.
  list(FILTER calls EXCLUDE REGEX "^[ \t]*//")
  list(APPEND hits ${calls})
  if(NOT hits)
    continue()
  endif()
  # The line numbers: the newlines ahead of each hit in the file.
  file(READ ${SOURCE_DIR}/${f} rest)
  set(line 1)
  foreach(hit IN LISTS hits)
    vx_move_to_hit(rest line "${hit}")
    string(APPEND found "  src/${f}:${line}: ${hit}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR
          "system headers or GNU extensions outside src/platform, the one place that talks to the system:\n${found}")
endif()
list(LENGTH sources count)
message(STATUS "${count} source files outside src/platform, none with a system header or a GNU extension")
