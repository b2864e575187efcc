// hold_open.exe FILE MARK SHARING: holds FILE open for writing, as an editor
// or a running job would, letting other programs read it ("read") or nothing
// ("none"); creates MARK once it holds the file and lets go when its
// standard input ends. The end-to-end tests start it under Wine beside
// veltranix.exe.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const DWORD share = std::strcmp(argv[3], "read") == 0 ? FILE_SHARE_READ : 0;
  HANDLE held = ::CreateFileA(argv[1], GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  HANDLE mark = ::CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark == INVALID_HANDLE_VALUE) return 1;
  ::CloseHandle(mark);
  char c;
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got > 0) {
  }
  ::CloseHandle(held);
  return 0;
}
