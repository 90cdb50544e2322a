// Windows side of the platform layer: the code page calls are the system's
// own; the naming file is read through a handle that never blocks a
// replacement of the file.
#include "platform/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>


namespace pcbtrans::platform {
namespace {

// A sharing violation lasts as long as some other program holds the file
// without sharing it (an editor saving it, say): usually a moment.
constexpr auto kSharingRetry = std::chrono::milliseconds(20);

template <class Open>
HANDLE openShared(Open open) {
    const auto deadline = std::chrono::steady_clock::now() + kSharingRetry;
    for (;;) {
        const HANDLE h = open();
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
            std::chrono::steady_clock::now() >= deadline)
            return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

// The C runtime's text mode, as a narrow std::ifstream reads, applied to the
// bytes read: CR LF becomes LF and a Ctrl-Z ends the text. Returns the new size.
std::size_t asTextMode(char* data, std::size_t size) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\x1a') break;
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
        data[out++] = c;
    }
    return out;
}

namespace {

NamingFile readOpened(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE) return {};
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{h};
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) return {};

    NamingFile file = readUpTo(
        static_cast<std::uint64_t>(size.QuadPart),
        [h](char* buffer, std::size_t capacity) -> long long {
            DWORD got = 0;
            const auto want = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
            return ReadFile(h, buffer, want, &got, nullptr) ? static_cast<long long>(got) : -1;
        },
        allocateBuffer);
    if (file.outcome == NamingFile::Read)
        file.bytes.shorten(asTextMode(file.bytes.data(), file.bytes.view().size()));
    return file;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

NamingFile readNamingFile(const char* path) {
    // The narrow API reads `path` in the active code page, as the second
    // attempt at opening expects. No security attributes: not inherited. A
    // folder fails here: no backup semantics.
    return readOpened(openShared([path] {
        return CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    }));
}

NamingFile readNamingFileWide(const char* utf8Path) {
    const char* p = utf8Path;
    while (*p != '\0' && static_cast<unsigned char>(*p) < 0x80) ++p;
    if (*p == '\0') return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, nullptr, 0);
    if (n <= 0) return {};
    const auto wide = std::unique_ptr<WCHAR[]>(new (std::nothrow) WCHAR[static_cast<std::size_t>(n)]);
    if (!wide || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, wide.get(), n) != n) return {};
    return readOpened(openShared([&wide] {
        return CreateFileW(wide.get(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr);
    }));
}

}  // namespace pcbtrans::platform
