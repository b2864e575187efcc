// The platform layer: the system codes of a failed open as kinds and error
// numbers (on every system), and, on Windows, paths, the home folder, the
// opens and the bytes of files as Win32 handles give them.
#include "platform/os.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../util/temp_channel.hpp"
#include "platform/live_views.hpp"
#include "util/channel.hpp"
#include "util/fatal.hpp"
#include "util/files.hpp"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

namespace vx {
namespace {

namespace fs = std::filesystem;
using os::OpenFailure;

// Each code passes through two steps, failure_from_errno for the kind and open_error_number for
// the number, as in EROFS to read_only to 9. Kinds share numbers (refused and read_only give 9,
// is_folder and other give 30), so the number alone would not show a wrong kind.
TEST(OpenFailure, FromErrno) {
  struct Case {
    int err;
    OpenFailure kind;
    int number;
    // clang-format off
  } cases[] = {
      {EACCES, OpenFailure::refused, 9},       {EPERM, OpenFailure::refused, 9},
      {EROFS, OpenFailure::read_only, 9},      {ENOENT, OpenFailure::not_found, 29},
      {ENOTDIR, OpenFailure::not_a_folder, 43}, {ENAMETOOLONG, OpenFailure::bad_name, 43},
      {ENXIO, OpenFailure::no_device, 42},     {ENODEV, OpenFailure::no_device, 42},
      {EISDIR, OpenFailure::is_folder, 30},    {EMFILE, OpenFailure::other, 30},
      {ELOOP, OpenFailure::other, 30},         {EINVAL, OpenFailure::other, 30},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(os::detail::failure_from_errno(c.err), c.kind) << c.err;
    EXPECT_EQ(open_error_number(os::detail::failure_from_errno(c.err)), c.number) << c.err;
  }
}

// The codes stand as plain numbers, so this table runs on systems without the Windows headers too.
// Code 32 must become in_use and code 5 refused, though both end as number 9.
TEST(OpenFailure, FromWindowsErrors) {
  struct Case {
    std::uint32_t code;  // the value of the ERROR_* constant
    // Serves only to label a failing row; no check reads it.
    const char* name;
    OpenFailure kind;
    int number;
  } cases[] = {
      {5, "ACCESS_DENIED", OpenFailure::refused, 9},
      {32, "SHARING_VIOLATION", OpenFailure::in_use, 9},
      {33, "LOCK_VIOLATION", OpenFailure::in_use, 9},
      {2, "FILE_NOT_FOUND", OpenFailure::not_found, 29},
      {3, "PATH_NOT_FOUND", OpenFailure::not_found, 29},
      {53, "BAD_NETPATH", OpenFailure::not_found, 29},
      {67, "BAD_NET_NAME", OpenFailure::not_found, 29},
      {267, "DIRECTORY", OpenFailure::not_a_folder, 43},
      {123, "INVALID_NAME", OpenFailure::bad_name, 43},
      {161, "BAD_PATHNAME", OpenFailure::bad_name, 43},
      {206, "FILENAME_EXCED_RANGE", OpenFailure::bad_name, 43},
      {15, "INVALID_DRIVE", OpenFailure::no_device, 42},
      {21, "NOT_READY", OpenFailure::no_device, 42},
      {55, "DEV_NOT_EXIST", OpenFailure::no_device, 42},
      {1112, "NO_MEDIA_IN_DRIVE", OpenFailure::no_device, 42},
      {19, "WRITE_PROTECT", OpenFailure::read_only, 9},
      {87, "INVALID_PARAMETER", OpenFailure::other, 30},
      {4, "TOO_MANY_OPEN_FILES", OpenFailure::other, 30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::detail::failure_from_windows_error(c.code), c.kind) << c.name;
    EXPECT_EQ(open_error_number(os::detail::failure_from_windows_error(c.code)), c.number)
        << c.name;
  }
}

// The part after the last separator decides, whichever slash is used and on every system: what
// stands before its first dot must be a device name, in any case, with trailing blanks ignored
// ("Nul .xyz"). A dot with nothing after it counts as an extension ("PRN.").
TEST(Paths, WindowsDeviceNamesWithAnExtension) {
  for (const char* p :
       {"nul.xyz", "NUL.traj.xyz", "aux.xyz", "com1.xyz", "con.out.xyz", "Nul .xyz", "lpt9.log",
        "PRN.", "conin$.xyz", "CONOUT$.x", "C:\\runs\\com3.xyz", "runs/Aux.xyz"}) {
    EXPECT_TRUE(os::detail::is_device_name_with_extension(p)) << p;
  }
  // Near misses: a device name without an extension, a device name as a folder, a port number
  // other than one digit from 1 to 9 (com0, com10, lpt), a longer word around the name, conin
  // without its dollar sign, and nothing before the dot.
  for (const char* p :
       {"NUL", "\\\\.\\NUL", "con", "nul\\out.xyz", "com0.xyz", "com10.xyz", "lpt.xyz",
        "nullify.xyz", "my nul.xyz", "xnul.xyz", "conin.xyz", ".nul", ""}) {
    EXPECT_FALSE(os::detail::is_device_name_with_extension(p)) << p;
  }
}

// The identity of a file is the same by every name that reaches it, and
// another file's differs.
// Windows gives a file's size and its times as two 32-bit words: a file of
// 4 GiB or more has its whole size only with the high word above the low.
TEST(FileStamp, SizesOf4GiBAndMore) {
  struct Case {
    std::uint32_t high, low;
    std::uint64_t value;
  } cases[] = {
      {0, 0, 0},
      {0, 0xFFFFFFFFu, 0xFFFFFFFFull},
      {1, 0, std::uint64_t(1) << 32},
      {1, 3, (std::uint64_t(1) << 32) + 3},
      {0x80000000u, 0x80000000u, 0x8000000080000000ull},
  };
  // High 1 and low 3 must give 4294967299. The last row sets the top bit of both words: a low word
  // widened with its sign would fill the upper half with ones, and a shift done in 32 bits would
  // lose the high word.
  for (const Case& c : cases) EXPECT_EQ(os::detail::from_words(c.high, c.low), c.value);
#ifndef _WIN32
  // A sparse file of 5 GiB and 3 bytes, with nothing written.
  const std::string p = testing::temp_path("vx_sparse_");
  testing::put_file(p, "");
  // The size is 5368709123; cut to 32 bits it would read as 1073741827, so a lost high word shows
  // at once.
  fs::resize_file(p, (std::uint64_t(5) << 30) + 3);
  os::Opened r = os::open_for_reading(p);
  ASSERT_NE(r.handle, os::kNoHandle);
  EXPECT_EQ(os::file_size(r.handle), (std::uint64_t(5) << 30) + 3);
  EXPECT_TRUE(os::close(r.handle));
  fs::remove(p);
#endif
}

TEST(FileIdentity, SameFileByAnyName) {
  const fs::path dir = testing::temp_path("vx_id_");
  fs::create_directory(dir);
  const std::string in = (dir / "in.log").string();
  testing::put_file(in, "x");
  testing::put_file((dir / "copy.log").string(), "x");
  std::error_code ec;
  // Not every file system has hard links, so a failure here drops only the hard-link check and not
  // the whole test.
  fs::create_hard_link(in, dir / "hard.log", ec);
  const bool hard_link = !ec;
  os::Opened f = os::open_for_reading(in);
  ASSERT_NE(f.handle, os::kNoHandle);
  // The identity taken from the open handle is the reference; the lookups by path below must agree
  // with it, so both forms of file_id have to draw on the same data.
  const std::optional<os::FileId> id = os::file_id(f.handle);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(os::file_id(in), id);
  if (hard_link) {
    EXPECT_EQ(os::file_id((dir / "hard.log").string()), id);
  }
  // The copy holds the same single byte as in.log, so an identity derived from size or content
  // would wrongly match.
  EXPECT_NE(os::file_id((dir / "copy.log").string()), id);
  EXPECT_EQ(os::file_id((dir / "missing.log").string()), std::nullopt);
  EXPECT_EQ(os::file_id(dir.string()), std::nullopt);  // a folder
  EXPECT_TRUE(os::close(f.handle));
  fs::remove_all(dir, ec);
}

// The table of live views: a map the system refuses gives its slot back,
// a full table refuses the next view, and an unmapped view frees its slot.
TEST(Views, EverySlotComesBack) {
  const std::string path = testing::temp_path("vx_views_");
  const std::size_t grain = os::map_granularity();
  // Two granules, so that a view of one granule at offset grain still lies wholly inside the file.
  testing::put_file(path, std::string(2 * grain, 'v'));
  os::Opened f = os::open_for_reading(path);
  ASSERT_NE(f.handle, os::kNoHandle);
  // An offset off the granularity: refused, far more often than there are slots.
  for (int k = 0; k < 4 * os::detail::kMaxViews; ++k) {
    // If a refused map kept its slot, the table would be full after kMaxViews rounds and the first
    // valid map below would fail.
    os::View refused = os::map_view(f.handle, 1, grain);
    ASSERT_EQ(refused.address, nullptr) << k;
  }
  std::vector<os::View> views;
  // This takes every slot, so it needs the table empty at the start: a view left mapped elsewhere
  // in the process would make the last rounds fail.
  for (int k = 0; k < os::detail::kMaxViews; ++k) {
    views.push_back(os::map_view(f.handle, grain, grain));
    ASSERT_NE(views.back().address, nullptr) << k;
    // Reads the last byte of the view, which shows that the mapping covers the full length asked
    // for.
    EXPECT_EQ(views.back().address[grain - 1], 'v');
  }
  // Offset 0 and this size are valid in themselves, as the same call succeeds below once a slot is
  // free; only the full table can refuse it here.
  os::View one_more = os::map_view(f.handle, 0, grain);
  EXPECT_EQ(one_more.address, nullptr);  // the table is full
  os::unmap_view(views.back());
  // The new view replaces the unmapped one in the vector, so the loop below unmaps each live view
  // exactly once.
  views.back() = os::map_view(f.handle, 0, grain);
  EXPECT_NE(views.back().address, nullptr);
  for (os::View& v : views) os::unmap_view(v);
  EXPECT_TRUE(os::close(f.handle));
  std::filesystem::remove(path);
}

// The huge-page advice over any range, whole huge pages or none, leaves the
// memory holding what it held.
TEST(HugePages, AdviceKeepsTheContent) {
  const std::size_t n = std::size_t(9) << 20;
  std::unique_ptr<char[]> block(new char[n]);
  // The step is just under 4096, so every whole 4 KiB page of the block holds at least one mark.
  // Neighbouring marks differ (0, then 4093 % 251 = 77), so pages swapped or zeroed would show.
  // The bytes between the marks stay uninitialised and must not be compared.
  for (std::size_t i = 0; i < n; i += 4093) block[i] = static_cast<char>(i % 251);
  struct Range {
    std::size_t from, size;
  };
  // The ranges are empty, far smaller than a huge page, just over 2 MiB from an odd offset, the
  // whole block, and the block without its start. Where huge pages are 2 MiB, the whole block
  // contains at least three of them however it is aligned.
  for (const Range& r : {Range{0, 0}, Range{1, 100}, Range{3, (std::size_t(2) << 20) + 5},
                         Range{0, n}, Range{12345, n - 12345}}) {
    os::advise_huge_pages(block.get() + r.from, r.size);
  }
  os::advise_huge_pages(nullptr, 0);
  for (std::size_t i = 0; i < n; i += 4093) {
    ASSERT_EQ(block[i], static_cast<char>(i % 251)) << i;
  }
}

// On Windows a drive letter alone makes a path absolute, even "C:x.log", since a folder put in
// front of it would give no valid path; "1:x" has no letter and stays relative. Elsewhere
// backslashes and drive letters are ordinary characters of a name.
TEST(Paths, AbsoluteAndJoined) {
  struct Case {
    const char* path;
    bool absolute;
    // clang-format off
  } cases[] = {
      {"/x.log", true},  {"x.log", false}, {"./x.log", false}, {"", false},
#ifdef _WIN32
      {"\\x.log", true}, {"\\\\server\\share\\x.log", true}, {"C:\\x.log", true},
      {"c:/x.log", true}, {"C:x.log", true},  {"dir\\x.log", false}, {"1:x", false},
#else
      {"\\x.log", false}, {"C:\\x.log", false},
#endif
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(os::is_absolute(c.path), c.absolute) << c.path;
#ifdef _WIN32
  EXPECT_EQ(os::joined("C:\\Users\\me", "x.log"), "C:\\Users\\me\\x.log");
  // A folder that already ends in a separator gets no second one.
  EXPECT_EQ(os::joined("C:\\", "x.log"), "C:\\x.log");
  EXPECT_TRUE(os::is_separator('\\'));
#else
  EXPECT_EQ(os::joined("/home/me", "x.log"), "/home/me/x.log");
  EXPECT_FALSE(os::is_separator('\\'));
#endif
  EXPECT_TRUE(os::is_separator('/'));
}

#ifdef _WIN32

// Sets an environment variable for the scope; nullptr removes it.
struct EnvGuard {
  EnvGuard(const wchar_t* name, const wchar_t* value) : name(name) {
    wchar_t old[32768];
    DWORD n = ::GetEnvironmentVariableW(name, old, 32768);
    // A count of zero comes back both for an unset variable and for an empty one;
    // ERROR_ENVVAR_NOT_FOUND marks the unset one, for which saved stays without a value.
    if (n > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) saved = std::wstring(old, n);
    ::SetEnvironmentVariableW(name, value);
  }
  // Without a saved value the variable is removed again, not left behind as empty.
  ~EnvGuard() { ::SetEnvironmentVariableW(name, saved ? saved->c_str() : nullptr); }
  const wchar_t* name;
  std::optional<std::wstring> saved;
};

// A tilde is replaced only when it stands alone or before a separator, so "~x\in.log" stays as it
// is. Blanks around the path are dropped, and the rest keeps its own slashes.
TEST(WindowsPaths, HomeIsHomeElseUserProfile) {
  {
    EnvGuard home(L"HOME", L"D:\\home\\someone");
    EnvGuard profile(L"USERPROFILE", L"C:\\Users\\someone");
    EXPECT_EQ(path_from_buffer("~"), "D:\\home\\someone");
    EXPECT_EQ(path_from_buffer(" ~\\run\\in.log "), "D:\\home\\someone\\run\\in.log");
    EXPECT_EQ(path_from_buffer("~/in.log"), "D:\\home\\someone/in.log");
    EXPECT_EQ(path_from_buffer("~x\\in.log"), "~x\\in.log");
  }
  // An empty HOME must count as unset; otherwise the path would begin at the root of the current
  // drive.
  for (const wchar_t* empty_home : {static_cast<const wchar_t*>(nullptr), L""}) {
    EnvGuard home(L"HOME", empty_home);
    EnvGuard profile(L"USERPROFILE", L"C:\\Users\\\u00fcser");
    // The wide character U+00FC must come back as the UTF-8 bytes C3 BC, as paths are UTF-8
    // strings inside the program.
    EXPECT_EQ(path_from_buffer("~\\in.log"), "C:\\Users\\\xc3\xbcser\\in.log");
  }
  EnvGuard home(L"HOME", nullptr);
  EnvGuard profile(L"USERPROFILE", L"");
  // With neither variable usable there is no path at all, rather than one with a literal tilde.
  EXPECT_EQ(path_from_buffer("~\\in.log"), std::nullopt);
}

// A temporary folder, removed with the object.
struct Folder {
  Folder() : path(testing::temp_path("vx_os_")) { fs::create_directory(path); }
  ~Folder() {
    std::error_code ec;
    // The error code form keeps the destructor from throwing. Windows may refuse to remove a file
    // that is still open, so tests close their handles before the folder goes out of scope.
    fs::remove_all(fs::u8path(path), ec);
  }
  std::string operator/(const std::string& name) const { return path + "\\" + name; }
  std::string path;
};

// Reads in binary mode and without the program's own channels, so that carriage returns or a
// Ctrl-Z would show as they are on disk. A file that cannot be opened gives an empty string.
std::string slurp(const std::string& utf8_path) {
  std::ifstream in(fs::u8path(utf8_path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WindowsFiles, ShownPathBehindTheCurrentFolder) {
  const std::string cwd = os::current_folder();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(shown_path("x.log"), os::joined(cwd, "x.log"));
  EXPECT_EQ(shown_path("C:\\abs\\x.log"), "C:\\abs\\x.log");
  EXPECT_EQ(shown_path("/abs/x.log"), "/abs/x.log");
}

// Each name fails for its own reason: a missing parent folder, a file used as a folder, a folder
// opened as a file, a component of 304 characters where Windows file systems commonly allow 255,
// and characters that Windows forbids in names.
TEST(WindowsFiles, OpenErrors) {
  Folder f;
  testing::put_file(f / "file", "x");
  fs::create_directory(f / "dir");
  struct Case {
    std::string name;
    int number;
  } cases[] = {
      {"missing\\out.xyz", 29},
      {"file\\out.xyz", 43},
      {"dir", 30},
      {std::string(300, 'n') + ".xyz", 43},
      {"a<b>.xyz", 43},
  };
  for (const auto& c : cases) {
    const std::string p = f / c.name;
    OutputChannel ch(kUnitData, 64);
    try {
      open_output(ch, p);
      // Reached only if open_output returns; the expected way out is a FatalError that carries the
      // number and the path exactly as passed in.
      ADD_FAILURE() << c.name << " was opened";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.number, c.number) << c.name;
      EXPECT_EQ(e.file, p);
    }
  }
  InputChannel in(kUnitData, 64);
  try {
    open_input(in, f / "missing.log");
    ADD_FAILURE() << "a missing file was opened";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 29);
  }
  // The failed open of "file\out.xyz" must leave the file itself untouched.
  EXPECT_EQ(slurp(f / "file"), "x");
}

TEST(WindowsFiles, ExistenceAndKind) {
  Folder f;
  testing::put_file(f / "file", "x");
  fs::create_directory(f / "dir");
  EXPECT_EQ(os::file_kind(f / "file"), os::FileKind::regular);
  EXPECT_EQ(os::file_kind(f / "dir"), os::FileKind::folder);
  EXPECT_EQ(os::file_kind(f / "missing"), os::FileKind::missing);
  EXPECT_EQ(os::file_kind(""), os::FileKind::missing);
  EXPECT_TRUE(names_existing_file(f / "file"));
  EXPECT_FALSE(names_existing_file(f / "dir"));
  EXPECT_FALSE(names_existing_file(f / "file\\x"));
  // A device counts as existing although no folder lists it, whereas a folder, which does exist,
  // does not count as a file.
  EXPECT_TRUE(names_existing_file("NUL"));
}

// Lines end with a line feed alone, a Ctrl-Z byte is data, and a name in
// any script works.
TEST(WindowsFiles, BytesAsTheyStandUnderAnyName) {
  Folder f;
  fs::create_directory(fs::u8path(f / "\xe6\x95\xb0\xe6\x8d\xae"));  // a folder named in Chinese
  const std::string p = f / "\xe6\x95\xb0\xe6\x8d\xae\\\xc3\xbc.xyz";
  OutputChannel out(kUnitData, 64);
  open_output(out, p);
  out.write_line("a");
  // The literal is split because "c" is a hexadecimal digit: written together, the escape would
  // swallow it.
  out.write_line(
      std::string("b\x1a"
                  "c"));
  // A blank line is one space and a line feed, not an empty line, as the bytes compared below
  // show.
  out.write_blank_line();
  out.close();
  EXPECT_EQ(slurp(p),
            "a\nb\x1a"
            "c\n \n");
  ASSERT_TRUE(names_existing_file(p));
  InputChannel in(kUnitData, 64);
  open_input(in, p);
  EXPECT_EQ(in.read_line(), "a");
  EXPECT_EQ(in.read_line(),
            "b\x1a"
            "c");
  EXPECT_EQ(in.read_line(), " ");
  std::string_view line;
  // The line feed at the end of the file closes the last line and does not start another, empty
  // one.
  EXPECT_FALSE(in.next_line(line));
  in.close();
}

TEST(WindowsFiles, OffsetsBeyond4GiB) {
  Folder f;
  const std::string p = f / "big";
  const std::uint64_t at = (std::uint64_t(5) << 30) + 3;
  os::Opened w = os::open_replacing(p);
  ASSERT_NE(w.handle, os::kNoHandle);
  // Sparse where the file system allows it, so that nothing is written
  // before the offset.
  DWORD got = 0;
  ::DeviceIoControl(reinterpret_cast<HANDLE>(w.handle), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0,
                    &got, nullptr);
  // Moving past the end does not itself lengthen the file; the write that follows does, to at + 4
  // bytes.
  ASSERT_TRUE(os::seek(w.handle, at));
  ASSERT_EQ(os::write(w.handle, "far\n", 4), 4);
  ASSERT_TRUE(os::close(w.handle));
  os::Opened r = os::open_for_reading(p);
  ASSERT_NE(r.handle, os::kNoHandle);
  EXPECT_EQ(os::file_size(r.handle), at + 4);
  ASSERT_TRUE(os::seek(r.handle, at));
  char buf[8];
  // Eight bytes are asked for and four are left, so the read comes back short; the next one
  // returns 0, which means the end of the file and not an error.
  ASSERT_EQ(os::read(r.handle, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "far\n");
  EXPECT_EQ(os::read(r.handle, buf, sizeof buf), 0);
  EXPECT_TRUE(os::close(r.handle));
}

#endif  // _WIN32

}  // namespace
}  // namespace vx
