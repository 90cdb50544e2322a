// The few calls that differ between Windows and POSIX: the Win32 code page
// conversions (real on Windows, stood in for elsewhere) and opening the naming
// file by its narrow path.
#pragma once

#include <fstream>

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace pcbtrans::platform {

#if defined(_WIN32)
using ::MultiByteToWideChar;
using ::WideCharToMultiByte;
#else
using UINT = unsigned int;
using DWORD = unsigned long;
using WCHAR = char16_t;
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Stand-ins for the Win32 calls, for the arguments the path conversion passes:
// no flags; CP_UTF8 to UTF-16 (an ill-formed sequence becomes U+FFFD); UTF-16
// to CP_ACP, which here is the calling thread's LC_CTYPE codeset (a character
// it cannot hold becomes '?'). A length of -1 means NUL-terminated, terminator
// converted too; no output buffer asks for the size needed. Both return the
// number of units written or needed, or 0 on failure (buffer too small,
// unsupported code page or flags).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int multiByteLen,
                        WCHAR* wide, int wideLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideLen,
                        char* multiByte, int multiByteLen, const char* defaultChar,
                        int* usedDefaultChar);
#endif

// Opens `fin` on the narrow `path` as a text stream. A directory is not a
// naming file: on POSIX it would open, so it is closed again.
void openForReading(std::ifstream& fin, const char* path);

}  // namespace pcbtrans::platform
