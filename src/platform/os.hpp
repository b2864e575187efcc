// What the program asks of the operating system: opening, reading, writing,
// repositioning and closing files, the existence test and the kind of a
// file, the names of the console's streams, the current and the home folder,
// and the page size of large tables.
// Everything else in the program is the same on every system. src/platform
// is the one place that talks to the operating system (this header) or asks
// the processor (isa.hpp); nothing else in src/ includes a system header.
// There are two implementations: os_posix.cpp (Linux and other POSIX
// systems) and os_windows.cpp (Win32 handles, UTF-8 paths turned into UTF-16
// at the calls); the build compiles the one for its target.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::os {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;
// No file (also the value of Windows' INVALID_HANDLE_VALUE).
inline constexpr Handle kNoHandle = -1;

// Why an open failed, in terms that every system can give.
enum class OpenFailure {
  none,
  refused,       // permission denied
  in_use,        // another program holds the file (a sharing or lock violation)
  not_found,     // the file or a folder on its path does not exist
  not_a_folder,  // a file on the path is used as a folder
  bad_name,      // the name is not valid, or too long
  is_folder,     // the path names a folder
  no_device,     // the device or drive is missing or not ready
  read_only,     // a read-only file system or a write-protected medium
  other,
};

struct Opened {
  Handle handle = kNoHandle;
  OpenFailure failure = OpenFailure::none;
};

// An existing file, for reading; a FIFO without a writer reads as empty.
Opened open_for_reading(const std::string& path);
// The file for writing from its start: created when missing, emptied when
// present.
Opened open_replacing(const std::string& path);

// What tells one file from another, whatever name it is reached by: the
// device and the file number on POSIX, the volume serial number and the file
// ID on Windows.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};
// The identity of an open regular file; nothing for anything else (a
// device, a pipe) or when the system cannot tell.
std::optional<FileId> file_id(Handle h);
// The identity of the regular file that the path names, links followed;
// nothing when it names no regular file.
std::optional<FileId> file_id(const std::string& path);

// What read and write return when a signal's handler ran while they waited
// and nothing was moved (only where a handler was installed to interrupt
// system calls; never on Windows): the caller looks at what the handler
// noted, then calls again.
inline constexpr long long kInterrupted = -2;
// Reads at most n bytes (n > 0): the number read, 0 at the end, -1 on failure,
// kInterrupted. Text typed at a Windows console arrives as UTF-8.
long long read(Handle h, char* buf, std::size_t n);
// Reads at most n bytes (n > 0) from the byte offset `offset` of a regular
// file, without moving the position the reads go on from: the number read,
// 0 at the end, -1 on failure.
long long read_at(Handle h, std::uint64_t offset, char* buf, std::size_t n);
// Writes at most n bytes (n > 0): the number written, -1 on failure,
// kInterrupted.
long long write(Handle h, const char* buf, std::size_t n);
// Moves to the byte offset from the start; false on failure.
bool seek(Handle h, std::uint64_t offset);
// Closes; false when the system reports a failure (data may be lost).
bool close(Handle h);

// --- Mapped views of regular files -----------------------------------------
// The size and the last modification time of an open regular file, as the
// system has them now: two stamps that differ tell that the file was
// written in between. Nothing for anything else (a pipe, a device) or when
// the system cannot tell.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // in the system's own ticks (ns on POSIX)
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
std::optional<FileStamp> file_stamp(Handle h);
// Lets the calling thread sleep for about a millisecond.
void nap();
// The size of an open regular file now; nothing for anything else.
inline std::optional<std::uint64_t> file_size(Handle h) {
  const std::optional<FileStamp> s = file_stamp(h);
  return s ? std::optional<std::uint64_t>(s->size) : std::nullopt;
}
// What a view's file offset must be a multiple of (the page size on POSIX,
// the allocation granularity, 64 KiB, on Windows).
std::size_t map_granularity();
// The page size: a view is readable up to the end of its last page, and the
// part of that page beyond the file's end reads as zeros.
std::size_t page_size();

// A read-only view of part of a file. `address` is null when there is none.
struct View {
  const char* address = nullptr;
  std::size_t length = 0;
  int slot = -1;                            // its entry among the live views
  const std::atomic<bool>* lost = nullptr;  // see view_lost
};
// Maps `length` bytes (> 0) of the file from `offset` (a multiple of
// map_granularity(), offset + length at most the file's size). A view
// with a null address when the system refuses.
// `whole`: every page of it is wanted, in order, and may be brought in at
// once; otherwise each page comes when it is first read.
View map_view(Handle h, std::uint64_t offset, std::size_t length, bool whole = true);
// Ends the view (nothing for a view without address) and clears it.
void unmap_view(View& v);
// True when a page of the view could not be read because the file was cut
// short while it was mapped: the page reads as zeros instead of stopping the
// process, and what was read from it is not the file's.
// Asked once for every line, so inline.
inline bool view_lost(const View& v) { return v.lost && v.lost->load(std::memory_order_acquire); }

enum class FileKind { missing, folder, regular, other };
// What the path names, links followed.
FileKind file_kind(const std::string& path);
// An object that exists and is not a folder, links followed.
inline bool exists_as_file(const std::string& path) {
  FileKind k = file_kind(path);
  return k == FileKind::regular || k == FileKind::other;
}
// True when the system refuses to say what the path names, rather than
// finding nothing there: a folder on the path may not be searched.
bool lookup_refused(const std::string& path);

// The standard streams.
Handle standard_input();
Handle standard_output();
Handle standard_error();
// The name under which the system knows a standard stream; `fallback` when
// it cannot tell.
std::string stream_name(Handle h, const char* fallback);

// The path's folder separators ('/'; on Windows also '\').
bool is_separator(char c);
// True for a path that does not depend on the current folder.
bool is_absolute(std::string_view path);
// The current folder; empty when it cannot be had.
std::string current_folder();
// A relative path behind a folder, with one separator between them.
std::string joined(const std::string& folder, std::string_view path);
// The user's home folder; nothing when none is known.
std::optional<std::string> home_folder();

// Asks for the memory [p, p+n) to be backed by huge pages where the system
// offers them (on Linux transparent huge pages, for the 2 MiB-aligned part
// of the range), so that a large table filled from its start takes one page
// fault every 2 MiB. Touches no page: memory never written costs nothing
// still. Does nothing where the system has no such pages.
void advise_huge_pages(void* p, std::size_t n);

// Process settings made once at start: a failed write to a closed pipe is
// an error, not a signal; no system dialog interrupts a run.
void prepare_process();

// Has `child` called in the child process of every fork from now on, first
// thing, in its only thread (the threads of the parent are gone, whatever
// they held). It may do only what is safe there: reset a lock, set a flag.
// Nothing on systems without fork.
void on_fork_child(void (*child)());

namespace detail {
// The rules of the implementations that are the same on every system,
// compiled everywhere (os_failures.cpp) so that the tests hold each of them
// anywhere.
// The kind for an errno value of a failed open(2).
OpenFailure failure_from_errno(int err);
// The kind for a Windows system error code (GetLastError) of a failed
// CreateFileW.
OpenFailure failure_from_windows_error(std::uint32_t code);
// True when the path's last name is one of Windows' reserved device names
// (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, in any case)
// followed by blanks or nothing and then a dot: "nul.xyz", "Com1 .log".
// Windows takes such a name for the device, not for a file. A name that is
// exactly a device name ("NUL") is not one of them. Compiled on every system.
bool is_device_name_with_extension(std::string_view path);
// A 64-bit value that Windows gives as two 32-bit words (a file's size, a
// file time): the high word above the low one.
std::uint64_t from_words(std::uint32_t high, std::uint32_t low);
}  // namespace detail

}  // namespace vx::os
