// Windows side of the log's writing: the writers take turns on a mutex named
// after the log, and the log is a handle opened for appending and shared
// fully, so that it can be renamed while others read it.
#include "jotbook/log_file.h"
#include "jotbook/log_file_os.h"

#include <windows.h>

namespace jotbook {

namespace fs = std::filesystem;

std::wstring writeLockName(const fs::path& file) {
    // FNV-1a of the absolute path, in lower case: one name for one file
    // however the path is spelt.
    std::wstring path = fs::absolute(file).lexically_normal().wstring();
    CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : path) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 1099511628211ull;
    }
    wchar_t text[17];
    for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = L"0123456789abcdef"[hash & 15];
    text[16] = L'\0';
    return std::wstring(L"Local\\jotbook-log-") + text;
}

namespace logos {
namespace {

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

const Log kNoLog = INVALID_HANDLE_VALUE;

// The system queues the waiters, where file locks under Wine could only be
// polled, and no reader of the log or its folder can hold the mutex.
WriterTurn::WriterTurn(const fs::path& file, const Backoff& backoff) {
    const HANDLE h = CreateMutexW(nullptr, FALSE, writeLockName(file).c_str());
    mutex_ = h;
    // A mutex this user may not open (another user's, in the same session):
    // the entry is written as without any lock rather than lost, within the
    // hard limit still checked against the file.
    if (h == nullptr) {
        held_ = true;
        return;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(backoff.deadline() - std::chrono::steady_clock::now());
    const DWORD r = WaitForSingleObject(h, static_cast<DWORD>(std::max<long long>(0, left.count())));
    held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;  // abandoned: its holder died; every step can be resumed
}

WriterTurn::~WriterTurn() {
    if (mutex_ == nullptr) return;
    if (held_) ReleaseMutex(static_cast<HANDLE>(mutex_));
    CloseHandle(static_cast<HANDLE>(mutex_));
}

// Rotation happens in the writer's turn: nothing more to take.
RotationLock::RotationLock(const fs::path&, Backoff&) : held_(true) {}
RotationLock::~RotationLock() = default;

// Appending only, so the system puts each write at the end; a link (a
// reparse point) is never opened, and never written through.
Log openLog(const fs::path& file) {
    const HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (h != INVALID_HANDLE_VALUE &&
        (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// The writer's turn excludes the others already, and the log is opened in
// it: never one that another writer has rotated away.
bool lockLog(Log, Backoff&) { return true; }
bool stillNamedAfterLock(Log, const fs::path&) { return true; }

bool stillNamed(Log h, const fs::path& file) {
    const HANDLE named =
        CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = sameFile(h, named);
    CloseHandle(named);
    return same;
}

std::uintmax_t sizeOf(Log h) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(h, &size) ? static_cast<std::uintmax_t>(size.QuadPart) : 0;
}

bool writeAll(Log h, const std::string& line) {
    DWORD written = 0;
    return WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
}

void closeLog(Log h) { CloseHandle(h); }

// The log's handle may only append; a second one, on the same file, cuts it.
void truncateTo(Log h, std::uintmax_t size) {
    const HANDLE writer = ReOpenFile(h, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (writer == INVALID_HANDLE_VALUE) return;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    SetFileInformationByHandle(writer, FileEndOfFileInfo, &end, sizeof end);
    CloseHandle(writer);
}

bool linksTrusted(const fs::path&, fs::path&, std::uintmax_t&) { return true; }

bool renameTo(const fs::path& from, const fs::path& to) { return MoveFileExW(from.c_str(), to.c_str(), 0) != 0; }

bool removeFile(const fs::path& file) { return DeleteFileW(file.c_str()) != 0; }

}  // namespace logos
}  // namespace jotbook
