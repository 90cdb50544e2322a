// Windows side of the platform layer: the code page calls are the system's
// own; the naming file is read through a handle that never blocks a
// replacement of the file.
#include "platform/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include <fcntl.h>
#include <io.h>

namespace pcbtrans::platform {
namespace {

// A sharing violation lasts as long as some other program holds the file
// without sharing it (an editor saving it, say): usually a moment.
constexpr auto kSharingRetry = std::chrono::milliseconds(20);

HANDLE openShared(const char* path) {
    const auto deadline = std::chrono::steady_clock::now() + kSharingRetry;
    for (;;) {
        // The narrow API reads `path` in the active code page, as the second
        // attempt at opening expects. No security attributes: not inherited.
        const HANDLE h = CreateFileA(path, GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
            std::chrono::steady_clock::now() >= deadline)
            return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

std::optional<FileBytes> readNamingFile(const char* path) {
    const HANDLE h = openShared(path);  // a folder fails here: no backup semantics
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        return std::nullopt;
    }
    // The C runtime's text mode, as a narrow std::ifstream reads: CR LF
    // becomes LF and Ctrl-Z ends the text. The descriptor owns the handle now.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_TEXT);
    if (fd == -1) {
        CloseHandle(h);
        return std::nullopt;
    }
    auto bytes = readToEnd(static_cast<std::size_t>(size.QuadPart), [fd](char* buffer, std::size_t capacity) {
        return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(capacity, 1u << 30)));
    });
    _close(fd);
    return bytes;
}

}  // namespace pcbtrans::platform
