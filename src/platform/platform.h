// The few calls that differ between Windows and POSIX: the Win32 code page
// conversions (real on Windows, stood in for elsewhere) and reading the naming
// file by its narrow path.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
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
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int multiByteLen, WCHAR* wide, int wideLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideLen, char* multiByte, int multiByteLen,
                        const char* defaultChar, int* usedDefaultChar);
#endif

// A naming file opened for reading, closed when it goes: never read past the
// size it had when it was opened (a file another program keeps writing is
// read as it was; one that shrinks ends early). Nothing here throws; a
// failure leaves its reason in the thread's error (see threadError).
class NamingFile {
public:
#if defined(_WIN32)
    using Handle = HANDLE;
#else
    using Handle = int;
#endif
    NamingFile() = default;
    NamingFile(Handle handle, std::uint64_t size) : handle_(handle), size_(size), left_(size) {}
    NamingFile(NamingFile&& other) noexcept { *this = std::move(other); }
    NamingFile& operator=(NamingFile&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, kClosed);
            size_ = other.size_;
            left_ = other.left_;
            pendingCr_ = other.pendingCr_;
            ended_ = other.ended_;
        }
        return *this;
    }
    NamingFile(const NamingFile&) = delete;
    NamingFile& operator=(const NamingFile&) = delete;
    ~NamingFile() { close(); }

    bool isOpen() const { return handle_ != kClosed; }
    std::uint64_t size() const { return size_; }  // when it was opened

    // The next bytes as this platform's text stream gives them (on Windows CR
    // LF becomes LF and a Ctrl-Z ends the text), at most `capacity` of them;
    // 0 at the end, -1 when reading failed. `capacity` is at least 2.
    long long read(char* buffer, std::size_t capacity);
    void close();

private:
#if defined(_WIN32)
    static inline const Handle kClosed = INVALID_HANDLE_VALUE;
#else
    static constexpr Handle kClosed = -1;
#endif
    long long readRaw(char* buffer, std::size_t capacity);

    Handle handle_ = kClosed;
    std::uint64_t size_ = 0;
    std::uint64_t left_ = 0;  // of the size at opening
    bool pendingCr_ = false;  // Windows: a CR held back until the next byte is known
    bool ended_ = false;      // Windows: a Ctrl-Z was read
};

// The reason the calling thread's last failing call left (errno; on Windows
// GetLastError()), and setting it back: a lookup that did not read its file
// returns with the reason of its last attempt there, for the C companion.
// A folder is EISDIR (ERROR_DIRECTORY), anything else that is no regular
// file ENODEV (ERROR_BAD_FILE_TYPE).
int threadError();
void setThreadError(int error);
#if defined(_WIN32)
constexpr int kErrorTooLarge = ERROR_FILE_TOO_LARGE;
constexpr int kErrorNoMemory = ERROR_NOT_ENOUGH_MEMORY;
#else
constexpr int kErrorTooLarge = EFBIG;
constexpr int kErrorNoMemory = ENOMEM;
#endif

// Opens the file at the narrow `path`. Only a regular file counts: a folder,
// FIFO, socket or device is not opened, as is a file that is missing or
// cannot be read. On Windows the file is opened with read, write and delete
// sharing and a handle that child processes do not inherit, so that readers
// never stand in the way of a replacement; a sharing violation on opening is
// retried for a few milliseconds.
NamingFile openNamingFile(const char* path);

// On Windows, the same with `utf8Path` opened through the wide API: the one
// way to a path with characters that the ANSI code page cannot hold (a
// Japanese folder name on a Chinese system). Only for a path opensWide
// accepts: UTF-8 that is not plain ASCII (the narrow opens tried that
// already), on Windows (elsewhere narrow paths are the bytes themselves).
bool opensWide(const char* utf8Path);
NamingFile openNamingFileWide(const char* utf8Path);

}  // namespace pcbtrans::platform
