// The platform layer on Windows (see os.hpp): files through Win32 handles,
// bytes in and out as they stand (no text mode: no carriage return added, a
// Ctrl-Z byte is data), 64-bit offsets. Paths are UTF-8 in the program and
// UTF-16 at the calls; the console is read and written in UTF-16.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "platform/live_views.hpp"
#include "platform/os.hpp"

namespace vx::os {

namespace {

HANDLE handle_of(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle from_handle(HANDLE h) { return reinterpret_cast<Handle>(h); }

// Largest transfer handed to one ReadFile or WriteFile.
constexpr DWORD kMaxTransfer = DWORD(1) << 30;

// UTF-8 as UTF-16; nothing when the bytes are not UTF-8.
std::optional<std::wstring> wide(std::string_view s) {
  if (s.empty()) return std::wstring();
  if (s.size() > INT_MAX) return std::nullopt;
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring w(std::size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), w.data(), n);
  return w;
}

// UTF-16 as UTF-8 (a lone surrogate becomes U+FFFD).
std::string narrow(const wchar_t* w, std::size_t len) {
  if (len == 0 || len > INT_MAX) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w, int(len), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(std::size_t(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, int(len), s.data(), n, nullptr, nullptr);
  return s;
}

bool is_console(HANDLE h) {
  DWORD mode;
  return ::GetConsoleMode(h, &mode) != 0;
}

// Only a standard stream may be the console for the reads and writes: the
// test costs a call to the console driver, once per buffer of a data file
// otherwise.
bool is_console_stream(HANDLE h) {
  return (h == ::GetStdHandle(STD_INPUT_HANDLE) || h == ::GetStdHandle(STD_OUTPUT_HANDLE) ||
          h == ::GetStdHandle(STD_ERROR_HANDLE)) &&
         is_console(h);
}

// Text typed at the console, as UTF-8 bytes handed out in pieces.
long long read_console(HANDLE h, char* buf, std::size_t n) {
  static std::string pending;
  static wchar_t high = 0;  // a high surrogate whose pair is still to come
  while (pending.empty()) {
    wchar_t w[4097];
    std::size_t at = 0;
    if (high) w[at++] = high;
    high = 0;
    DWORD got = 0;
    if (!::ReadConsoleW(h, w + at, 4096, &got, nullptr)) return -1;
    if (got == 0 && at == 0) return 0;
    // Ctrl-Z typed at the start of a line ends the input, as it does for
    // every program at a Windows console.
    if (at == 0 && w[0] == 0x1A) return 0;
    std::size_t len = at + got;
    if (len > 0 && w[len - 1] >= 0xD800 && w[len - 1] <= 0xDBFF) high = w[--len];
    pending = narrow(w, len);
  }
  std::size_t k = std::min(n, pending.size());
  std::memcpy(buf, pending.data(), k);
  pending.erase(0, k);
  return static_cast<long long>(k);
}

// Bytes at the end of s that begin a UTF-8 sequence not yet complete.
std::size_t incomplete_tail(const std::string& s) {
  std::size_t n = s.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

// UTF-8 text to the console in UTF-16; a sequence cut between two writes is
// kept until its end arrives.
long long write_console(HANDLE h, const char* buf, std::size_t n) {
  static std::string pending;
  pending.append(buf, n);
  std::size_t keep = incomplete_tail(pending);
  std::string_view whole(pending.data(), pending.size() - keep);
  std::optional<std::wstring> w = wide(whole);
  std::wstring text;
  if (w) {
    text = std::move(*w);
  } else {
    // Not UTF-8: each byte as the character of the same value.
    for (char c : whole) text += wchar_t(static_cast<unsigned char>(c));
  }
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD put = 0;
    DWORD want = DWORD(std::min<std::size_t>(text.size() - done, 1 << 14));
    if (!::WriteConsoleW(h, text.data() + done, want, &put, nullptr) || put == 0) {
      pending.clear();
      return -1;
    }
    done += put;
  }
  pending.erase(0, whole.size());
  return static_cast<long long>(n);
}

// True when a folder name on the path (not its last name) is an existing
// file that is not a folder.
bool file_used_as_folder(const std::string& path) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (!is_separator(path[i]) || is_separator(path[i - 1])) continue;
    FileKind k = file_kind(path.substr(0, i));
    if (k == FileKind::regular || k == FileKind::other) return true;
  }
  return false;
}

// True when a name on the path is longer than any file system of Windows
// allows (255 UTF-16 units).
bool name_too_long(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(path[i])) continue;
    std::optional<std::wstring> w = wide(std::string_view(path).substr(start, i - start));
    if (w && w->size() > 255) return true;
    start = i + 1;
  }
  return false;
}

OpenFailure failure_of_open(const std::string& path, DWORD code) {
  OpenFailure f = detail::failure_from_windows_error(code);
  // Some systems (Wine among them) say "not found" for a name too long to be
  // a file's.
  if (f == OpenFailure::not_found && name_too_long(path)) return OpenFailure::bad_name;
  // Windows says "access denied" for a folder, and "path not found" for a
  // file used as a folder; the program tells both apart as POSIX does.
  if (f == OpenFailure::refused && file_kind(path) == FileKind::folder)
    return OpenFailure::is_folder;
  if (code == ERROR_PATH_NOT_FOUND && file_used_as_folder(path)) return OpenFailure::not_a_folder;
  return f;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The name of a file as the calls take it; nothing when the bytes are not
// UTF-8, or when the last name is a device name with an extension, which
// Windows would take for the device ("nul.xyz" writes nowhere, "com1.xyz"
// to a serial port).
std::optional<std::wstring> file_name(const std::string& path) {
  if (detail::is_device_name_with_extension(path)) return std::nullopt;
  return wide(path);
}

// What the system tells of an open file on a disk that is no folder;
// nothing for anything else.
std::optional<BY_HANDLE_FILE_INFORMATION> disk_file_information(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return info;
}

std::optional<FileId> disk_file_id(HANDLE h) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = disk_file_information(h);
  if (!info) return std::nullopt;
  return FileId{info->dwVolumeSerialNumber,
                (std::uint64_t(info->nFileIndexHigh) << 32) | info->nFileIndexLow};
}

}  // namespace

Opened open_for_reading(const std::string& path) {
  std::optional<std::wstring> w = file_name(path);
  if (!w) return {kNoHandle, OpenFailure::bad_name};
  HANDLE h = ::CreateFileW(w->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {kNoHandle, failure_of_open(path, ::GetLastError())};
  return {from_handle(h), OpenFailure::none};
}

Opened open_replacing(const std::string& path) {
  std::optional<std::wstring> w = file_name(path);
  if (!w) return {kNoHandle, OpenFailure::bad_name};
  // Opened as it is and then cut to nothing, so that an existing file keeps
  // its attributes and links, as O_TRUNC does.
  HANDLE h = ::CreateFileW(w->c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {kNoHandle, failure_of_open(path, ::GetLastError())};
  if (::GetFileType(h) == FILE_TYPE_DISK && !::SetEndOfFile(h)) {
    DWORD code = ::GetLastError();
    ::CloseHandle(h);
    OpenFailure f = detail::failure_from_windows_error(code);
    return {kNoHandle, f == OpenFailure::none ? OpenFailure::other : f};
  }
  return {from_handle(h), OpenFailure::none};
}

std::optional<FileId> file_id(Handle h) { return disk_file_id(handle_of(h)); }

std::optional<FileId> file_id(const std::string& path) {
  std::optional<std::wstring> w = file_name(path);
  if (path.empty() || !w) return std::nullopt;
  // No access asked for, so that no other program's sharing stands in the
  // way; links are followed.
  HANDLE h = ::CreateFileW(w->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileId> id = disk_file_id(h);
  ::CloseHandle(h);
  return id;
}

long long read(Handle h, char* buf, std::size_t n) {
  HANDLE hd = handle_of(h);
  if (is_console_stream(hd)) return read_console(hd, buf, n);
  DWORD got = 0;
  if (!::ReadFile(hd, buf, DWORD(std::min<std::size_t>(n, kMaxTransfer)), &got, nullptr)) {
    DWORD code = ::GetLastError();
    // The writer of a pipe has closed it: the end of the input.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    return -1;
  }
  return got;
}

long long read_at(Handle h, std::uint64_t offset, char* buf, std::size_t n) {
  HANDLE hd = handle_of(h);
  // A read at an offset of a handle opened for synchronous reads moves its
  // file pointer: it is put back where it was.
  LARGE_INTEGER zero, was;
  zero.QuadPart = 0;
  if (!::SetFilePointerEx(hd, zero, &was, FILE_CURRENT)) return -1;
  OVERLAPPED at{};
  at.Offset = DWORD(offset & 0xFFFFFFFFu);
  at.OffsetHigh = DWORD(offset >> 32);
  DWORD got = 0;
  long long result = 0;
  if (::ReadFile(hd, buf, DWORD(std::min<std::size_t>(n, kMaxTransfer)), &got, &at)) {
    result = got;
  } else {
    result = ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  if (!::SetFilePointerEx(hd, was, nullptr, FILE_BEGIN)) return -1;
  return result;
}

long long write(Handle h, const char* buf, std::size_t n) {
  HANDLE hd = handle_of(h);
  if (is_console_stream(hd)) return write_console(hd, buf, n);
  DWORD put = 0;
  if (!::WriteFile(hd, buf, DWORD(std::min<std::size_t>(n, kMaxTransfer)), &put, nullptr))
    return -1;
  return put;
}

bool seek(Handle h, std::uint64_t offset) {
  if (offset > std::uint64_t(LLONG_MAX)) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(handle_of(h), to, nullptr, FILE_BEGIN) != 0;
}

bool close(Handle h) { return ::CloseHandle(handle_of(h)) != 0; }

// Large pages on Windows need a privilege and memory of their own: none here.
void advise_huge_pages(void*, std::size_t) {}

std::optional<FileStamp> file_stamp(Handle h) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = disk_file_information(handle_of(h));
  if (!info) return std::nullopt;
  return FileStamp{detail::from_words(info->nFileSizeHigh, info->nFileSizeLow),
                   detail::from_words(info->ftLastWriteTime.dwHighDateTime,
                                      info->ftLastWriteTime.dwLowDateTime)};
}

namespace {
const SYSTEM_INFO& system_info() {
  static const SYSTEM_INFO info = [] {
    SYSTEM_INFO i;
    ::GetSystemInfo(&i);
    return i;
  }();
  return info;
}
}  // namespace

void nap() { ::Sleep(1); }

std::size_t map_granularity() { return system_info().dwAllocationGranularity; }
std::size_t page_size() { return system_info().dwPageSize; }

namespace {

// A load from a page of a file that can no longer be read (cut short, or
// its medium gone) raises EXCEPTION_IN_PAGE_ERROR. Inside a live view the
// handler puts zero pages in place of the whole view and notes the loss; the
// load is then made again and succeeds. The channel asks view_lost() before
// it hands out what it read. (A file with a mapped view cannot be cut short
// by another program on Windows; the handler is for what remains.)
LONG CALLBACK on_exception(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  if (r->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || r->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  detail::LiveView* v =
      detail::view_holding(static_cast<std::uintptr_t>(r->ExceptionInformation[1]));
  if (!v || v->replaced.load()) return EXCEPTION_CONTINUE_SEARCH;
  const std::uintptr_t b = v->begin.load(std::memory_order_acquire);
  const std::uintptr_t end = v->end.load(std::memory_order_relaxed);
  void* base = reinterpret_cast<void*>(b);
  if (!::UnmapViewOfFile(base)) return EXCEPTION_CONTINUE_SEARCH;
  void* zeros = ::VirtualAlloc(base, end - b, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
  v->replaced.store(true);
  v->lost.store(true, std::memory_order_release);
  return zeros == base ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

void install_view_guard() {
  static const bool installed = ::AddVectoredExceptionHandler(1, on_exception) != nullptr;
  (void)installed;
}

}  // namespace

View map_view(Handle h, std::uint64_t offset, std::size_t length, bool) {
  install_view_guard();
  if (length == 0) return {};
  const int slot = detail::claim_view_slot();
  if (slot < 0) return {};
  HANDLE mapping = ::CreateFileMappingW(handle_of(h), nullptr, PAGE_READONLY, 0, 0, nullptr);
  void* p =
      mapping ? ::MapViewOfFile(mapping, FILE_MAP_READ, DWORD(offset >> 32), DWORD(offset), length)
              : nullptr;
  if (mapping) ::CloseHandle(mapping);  // the view keeps the mapping
  if (!p) {
    detail::release_view_slot(slot);
    return {};
  }
  return detail::publish_view(slot, p, length, page_size(), h, offset + length);
}

void unmap_view(View& v) {
  if (!v.address) return;
  void* base = const_cast<char*>(v.address);
  if (detail::live_view(v.slot).replaced.load())
    ::VirtualFree(base, 0, MEM_RELEASE);
  else
    ::UnmapViewOfFile(base);
  detail::retire_view(v);
}

FileKind file_kind(const std::string& path) {
  std::optional<std::wstring> w = file_name(path);
  if (path.empty() || !w) return FileKind::missing;
  // No access asked for: only what the file is. Backup semantics let a
  // folder be opened; links are followed.
  HANDLE h = ::CreateFileW(w->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) return FileKind::missing;
    // It is there but may not be opened: its attributes tell its kind.
    DWORD attrs = ::GetFileAttributesW(w->c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return FileKind::missing;
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::folder : FileKind::regular;
  }
  FileKind kind = FileKind::other;
  if (::GetFileType(h) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info;
    kind = FileKind::regular;
    if (::GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      kind = FileKind::folder;
  }
  ::CloseHandle(h);
  return kind;
}

bool lookup_refused(const std::string& path) {
  std::optional<std::wstring> w = file_name(path);
  if (path.empty() || !w) return false;
  return ::GetFileAttributesW(w->c_str()) == INVALID_FILE_ATTRIBUTES &&
         ::GetLastError() == ERROR_ACCESS_DENIED;
}

Handle standard_input() { return from_handle(::GetStdHandle(STD_INPUT_HANDLE)); }
Handle standard_output() { return from_handle(::GetStdHandle(STD_OUTPUT_HANDLE)); }
Handle standard_error() { return from_handle(::GetStdHandle(STD_ERROR_HANDLE)); }

std::string stream_name(Handle h, const char* fallback) {
  HANDLE hd = handle_of(h);
  if (hd == nullptr || hd == INVALID_HANDLE_VALUE) return fallback;
  if (is_console(hd)) return "CON";
  switch (::GetFileType(hd)) {
    case FILE_TYPE_CHAR: return "NUL";  // a character device that is not the console
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_DISK: break;
    default: return fallback;
  }
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(hd, name.data(), DWORD(name.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return fallback;
    if (n < name.size()) {
      name.resize(n);
      break;
    }
    name.resize(n + 1);
  }
  // "\\?\C:\..." as "C:\...", "\\?\UNC\server\..." as "\\server\...".
  std::wstring_view v = name;
  if (v.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + narrow(v.data() + 8, v.size() - 8);
  if (v.starts_with(L"\\\\?\\")) v.remove_prefix(4);
  return narrow(v.data(), v.size());
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_absolute(std::string_view path) {
  if (!path.empty() && is_separator(path[0])) return true;  // "\dir", "\\server\share"
  // "C:\dir", and "C:dir", which is taken on the drive, not in the folder.
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string current_folder() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring w(n, L'\0');
  n = ::GetCurrentDirectoryW(n, w.data());
  if (n == 0 || n >= w.size()) return {};
  return narrow(w.data(), n);
}

std::string joined(const std::string& folder, std::string_view path) {
  std::string s = folder;
  // A drive's root folder already ends with its separator ("C:\").
  if (s.empty() || !is_separator(s.back())) s += '\\';
  s += path;
  return s;
}

std::optional<std::string> home_folder() {
  for (const wchar_t* name : {L"HOME", L"USERPROFILE"}) {
    wchar_t value[32768];
    DWORD n = ::GetEnvironmentVariableW(name, value, 32768);
    if (n > 0 && n < 32768) return narrow(value, n);
  }
  return std::nullopt;
}

void prepare_process() {
  // A missing disk or drive is an error of the open, not a dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void on_fork_child(void (*)()) {}

}  // namespace vx::os
