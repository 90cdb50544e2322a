// The few calls that differ between Windows and POSIX: the Win32 code page
// conversions (real on Windows, stood in for elsewhere) and reading the naming
// file by its narrow path.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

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

// The bytes of a naming file, as a text stream on this platform would give
// them (on Windows CR LF becomes LF and a Ctrl-Z ends the text).
class FileBytes {
public:
    FileBytes(std::unique_ptr<char[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}
    std::string_view view() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;  // not zero-filled first: the read fills it
    std::size_t size_;
};

// Reads to the end with `read(buffer, capacity)`, which gives the bytes read,
// 0 at the end, or a negative number on failure (nullopt then). `sizeHint`,
// the file's size, is the first capacity; a file that grows meanwhile is
// followed.
template <class Read>
std::optional<FileBytes> readToEnd(std::size_t sizeHint, Read read) {
    std::size_t capacity = sizeHint + 1;
    auto data = std::unique_ptr<char[]>(new char[capacity]);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            auto bigger = std::unique_ptr<char[]>(new char[capacity * 2]);
            std::copy(data.get(), data.get() + size, bigger.get());
            data = std::move(bigger);
            capacity *= 2;
        }
        const auto n = read(data.get() + size, capacity - size);
        if (n == 0) return FileBytes(std::move(data), size);
        if (n < 0) return std::nullopt;
        size += static_cast<std::size_t>(n);
    }
}

// Reads the whole file at the narrow `path` and closes it before returning, so
// that a lookup holds the file open only for the read itself. Only a regular
// file counts: a folder, FIFO, socket or device gives nullopt at once, as does
// a file that is missing or cannot be read. On Windows the file is opened
// with read, write and delete sharing and a handle that child processes do not
// inherit, so that readers never stand in the way of a replacement; a sharing
// violation on opening is retried for a few milliseconds.
std::optional<FileBytes> readNamingFile(const char* path);

}  // namespace pcbtrans::platform
