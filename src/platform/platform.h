// The few calls that differ between Windows and POSIX: the Win32 code page
// conversions (real on Windows, stood in for elsewhere) and reading the naming
// file by its narrow path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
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
    FileBytes() = default;
    FileBytes(std::unique_ptr<char[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}
    std::string_view view() const { return {data_.get(), size_}; }
    char* data() { return data_.get(); }
    void shorten(std::size_t size) { size_ = size < size_ ? size : size_; }

private:
    std::unique_ptr<char[]> data_;  // not zero-filled first: the read fills it
    std::size_t size_ = 0;
};

// What reading a naming file gave: its bytes, or why there are none.
struct NamingFile {
    enum Outcome {
        Read,       // `bytes` holds the file as it was when opened
        NotOpened,  // missing, unreadable, or not a regular file
        TooLarge,   // opened, but there is no memory for its `size` bytes
    };
    Outcome outcome = NotOpened;
    FileBytes bytes;
    std::uint64_t size = 0;  // the file's size when it was opened
};

// Reads the `size` bytes a file had when it was opened with `read(buffer,
// capacity)`, which gives the bytes read, 0 at the end, or a negative number
// on failure (NotOpened then). It never reads more, so a file that grows
// meanwhile is read as it was; one that shrinks ends early. The buffer is
// asked of `allocate(size)`, which gives null when there is no memory for it
// (TooLarge then): nothing here throws.
template <class Read, class Allocate>
NamingFile readUpTo(std::uint64_t size, Read read, Allocate allocate) {
    NamingFile file;
    file.size = size;
    if (size > std::numeric_limits<std::size_t>::max()) {
        file.outcome = NamingFile::TooLarge;
        return file;
    }
    const auto capacity = static_cast<std::size_t>(size);
    std::unique_ptr<char[]> data = allocate(capacity);
    if (!data) {
        file.outcome = NamingFile::TooLarge;
        return file;
    }
    std::size_t got = 0;
    while (got < capacity) {
        const auto n = read(data.get() + got, capacity - got);
        if (n == 0) break;
        if (n < 0) return file;  // NotOpened: unreadable
        got += static_cast<std::size_t>(n);
    }
    file.outcome = NamingFile::Read;
    file.bytes = FileBytes(std::move(data), got);
    return file;
}

// The buffer of readUpTo: null when there is no memory for it.
inline std::unique_ptr<char[]> allocateBuffer(std::size_t size) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[size > 0 ? size : 1]);
}

// Reads the whole file at the narrow `path` and closes it before returning, so
// that a lookup holds the file open only for the read itself. Only a regular
// file counts: a folder, FIFO, socket or device is NotOpened at once, as is a
// file that is missing or cannot be read. On Windows the file is opened with
// read, write and delete sharing and a handle that child processes do not
// inherit, so that readers never stand in the way of a replacement; a sharing
// violation on opening is retried for a few milliseconds.
NamingFile readNamingFile(const char* path);

// On Windows, the same read with `utf8Path` opened through the wide API: the
// one way to a path with characters that the ANSI code page cannot hold (a
// Japanese folder name on a Chinese system). NotOpened for a path that is
// not UTF-8 or is plain ASCII (the narrow opens tried it already), and
// always elsewhere, where narrow paths are the bytes themselves.
NamingFile readNamingFileWide(const char* utf8Path);

}  // namespace pcbtrans::platform
