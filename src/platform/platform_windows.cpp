// Windows side of the platform layer: the code page calls are the system's
// own; the naming file is read through a handle that never blocks a
// replacement of the file.
#include "platform/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include <emmintrin.h>
#include <intrin.h>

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

// `isFolder` tells a folder from the other reasons for ERROR_ACCESS_DENIED.
template <class IsFolder>
NamingFile opened(HANDLE h, IsFolder isFolder) {
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        SetLastError(error == ERROR_ACCESS_DENIED && isFolder() ? ERROR_DIRECTORY : error);
        return {};
    }
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return {};
    }
    return NamingFile(h, static_cast<std::uint64_t>(size.QuadPart));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isFolderAttribute(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

int threadError() { return static_cast<int>(GetLastError()); }
void setThreadError(int error) { SetLastError(static_cast<DWORD>(error)); }

NamingFile openNamingFile(const char* path) {
    // The narrow API reads `path` in the active code page, as the second
    // attempt at opening expects. No security attributes: not inherited. A
    // folder fails here: no backup semantics.
    return opened(openShared([path] {
                      return CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
                  }),
                  [path] { return isFolderAttribute(GetFileAttributesA(path)); });
}

bool opensWide(const char* utf8Path) {
    const char* p = utf8Path;
    while (*p != '\0' && static_cast<unsigned char>(*p) < 0x80) ++p;
    return *p != '\0' && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, nullptr, 0) > 0;
}

NamingFile openNamingFileWide(const char* utf8Path) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, nullptr, 0);
    if (n <= 0) return {};
    const auto wide = std::unique_ptr<WCHAR[]>(new (std::nothrow) WCHAR[static_cast<std::size_t>(n)]);
    if (!wide) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, wide.get(), n) != n) return {};
    return opened(openShared([&wide] {
                      return CreateFileW(wide.get(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
                  }),
                  [&wide] { return isFolderAttribute(GetFileAttributesW(wide.get())); });
}

long long NamingFile::readRaw(char* buffer, std::size_t capacity) {
    if (left_ < capacity) capacity = static_cast<std::size_t>(left_);
    if (capacity == 0) return 0;
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (!ReadFile(handle_, buffer, want, &got, nullptr)) return -1;
    left_ -= got;
    return got;
}

// The first CR or Ctrl-Z of [p, end), or end: the bytes text mode changes.
// Notepad ends every line with CR LF, so whole runs between them are moved
// at once, found 16 bytes at a time.
const char* nextTextModeByte(const char* p, const char* end) {
    const __m128i cr = _mm_set1_epi8('\r'), ctrlZ = _mm_set1_epi8('\x1a');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, ctrlZ)));
        if (hits != 0) {
            unsigned long first;
            _BitScanForward(&first, static_cast<unsigned long>(hits));
            return p + first;
        }
    }
    while (p < end && *p != '\r' && *p != '\x1a') ++p;
    return p;
}

// The C runtime's text mode, as a narrow std::ifstream reads: CR LF becomes
// LF and a Ctrl-Z ends the text. A CR that ends a piece waits for the next
// byte, which says whether it stays.
long long NamingFile::read(char* buffer, std::size_t capacity) {
    for (;;) {
        if (ended_) return 0;
        std::size_t start = 0;
        if (pendingCr_) buffer[start++] = '\r';  // put back below unless LF follows
        const long long n = readRaw(buffer + start, capacity - start);
        if (n < 0) return -1;
        if (n == 0) {
            pendingCr_ = false;
            return static_cast<long long>(start);
        }
        pendingCr_ = false;
        const char* const end = buffer + start + static_cast<std::size_t>(n);
        const char* from = buffer;
        char* to = buffer;
        for (;;) {
            const char* at = nextTextModeByte(from, end);
            std::memmove(to, from, static_cast<std::size_t>(at - from));
            to += at - from;
            if (at == end) break;
            if (*at == '\x1a') {
                ended_ = true;
                break;
            }
            if (at + 1 == end) {
                pendingCr_ = true;  // a CR whose fate is the next byte's
                break;
            }
            if (at[1] != '\n') *to++ = '\r';  // a CR alone stays
            from = at + 1;
        }
        const auto out = static_cast<long long>(to - buffer);
        if (out > 0 || ended_) return out;
        // Only a held-back CR so far: read on.
    }
}

void NamingFile::close() {
    if (handle_ != kClosed) CloseHandle(std::exchange(handle_, kClosed));
}

}  // namespace pcbtrans::platform
