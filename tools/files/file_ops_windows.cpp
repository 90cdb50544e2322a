// Windows side of replacing a file: handles opened with every sharing, a
// rename with POSIX semantics where the system has it, the security
// descriptor kept, and a lock file that goes with its last handle.
#include "file_ops.h"
#include "replace_file.h"

#include "messages.h"
#include "platform/os.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <thread>
#include <utility>

#include <windows.h>
#include <aclapi.h>

namespace tool {

namespace fs = std::filesystem;
using fileops::utf8;

namespace {

// `file` itself (a link, not what it points to), for its times only; any
// other program may go on reading, writing or renaming it.
HANDLE openForItsTimes(const fs::path& file) {
    return CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

std::optional<long long> writeTimeOf(const fs::path& file) {
    const HANDLE h = openForItsTimes(file);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    FILETIME written{};
    const bool ok = GetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return static_cast<long long>((static_cast<unsigned long long>(written.dwHighDateTime) << 32) |
                                  written.dwLowDateTime);
}

std::optional<std::string> placedTimeText(const fs::path& file) {
    const HANDLE h = openForItsTimes(file);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    FILE_BASIC_INFO info{};
    const bool ok = GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) != 0;
    CloseHandle(h);
    if (!ok || info.ChangeTime.QuadPart == 0) return std::nullopt;
    // 100 ns ticks since 1601 to seconds since 1970.
    const auto seconds = static_cast<std::time_t>(info.ChangeTime.QuadPart / 10000000LL - 11644473600LL);
    const std::tm local = pcbtrans::os::localTime(seconds);
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return std::nullopt;
    return std::string(text);
}

bool copyWriteTime(const fs::path& from, const fs::path& to) {
    const auto time = writeTimeOf(from);
    if (!time) return false;
    FILETIME written{};
    written.dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(*time) & 0xFFFFFFFFu);
    written.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(*time) >> 32);
    const HANDLE target =
        CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (target == INVALID_HANDLE_VALUE) return false;
    const bool ok = SetFileTime(target, nullptr, nullptr, &written);
    CloseHandle(target);
    return ok;
}

namespace {

// The holder a lock file names, after its locked first byte.
fileops::LockHolder holderIn(HANDLE h) {
    char holder[300] = {};
    DWORD n = 0;
    OVERLAPPED at{};
    at.Offset = 1;
    if (!ReadFile(h, holder, sizeof holder - 1, &n, &at)) n = 0;
    return fileops::lockHolderOf(std::string_view(holder, n));
}

}  // namespace

TargetLock::Try TargetLock::tryAcquire(Message& error) {
    if (held_) return Try::Held;
    const std::string self = pcbtrans::os::computerName();
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A lock file that names another computer is its holder's: that
    // computer's lock may not reach this one (a share mapped through a client
    // that keeps its locks to itself), and the file is still there, so its
    // holder may still be at work. Looked at first through a handle of its
    // own, which never deletes it.
    if (const HANDLE probe =
            CreateFileW(file_.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        probe != INVALID_HANDLE_VALUE) {
        const fileops::LockHolder left = holderIn(probe);
        CloseHandle(probe);
        if (fileops::onAnotherComputer(left, self)) {
            error = fileops::lockHeldBy(left, target_, file_, self);
            return Try::Busy;
        }
    }
    // Deleted when its last handle closes: nothing stays behind, even after a
    // kill, and a file about to go cannot be opened until it has gone (which
    // counts as busy: its holder is letting go).
    const HANDLE h = CreateFileW(file_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        error = say<Msg::CannotCreateLock>(utf8(file_), systemErrorText(e));
        return e == ERROR_ACCESS_DENIED ? Try::Busy : Try::Failed;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        error = fileops::lockHeldBy(holderIn(h), target_, file_, self);
        CloseHandle(h);
        return Try::Busy;
    }
    handle_ = h;
    const std::string holder = fileops::lockHolderText(pcbtrans::os::processId(), self);
    OVERLAPPED at{};
    at.Offset = 1;
    DWORD n = 0;
    WriteFile(h, holder.data(), static_cast<DWORD>(holder.size()), &n, &at);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(1 + holder.size());
    SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end);
    held_ = true;
    return Try::Held;
}

TargetLock::~TargetLock() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

// The errors an operator meets, in the program's words and language; the
// rest as the system words them, in the program's language where Windows
// has it.
Message systemErrorText(unsigned long code) {
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return say<Msg::DiskFull>();
    case ERROR_ACCESS_DENIED: return say<Msg::NoPermission>();
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return say<Msg::NoSuchFileOrFolder>();
    case ERROR_WRITE_PROTECT: return say<Msg::ReadOnlyDrive>();
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return say<Msg::InUse>();
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return say<Msg::AlreadyExists>();
    default: break;
    }
    // Both languages now: which one is read is known only where it is said.
    std::string english = pcbtrans::os::errorText(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    std::string chinese = pcbtrans::os::errorText(code, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    if (english.empty() && chinese.empty()) return say<Msg::SystemError>(std::to_string(code));
    if (english.empty()) english = chinese;
    if (chinese.empty()) chinese = english;
    return Message::bilingual(std::move(english), std::move(chinese));
}

namespace fileops {

namespace {

// A new file, written and flushed; CREATE_NEW never opens what is there.
bool writeDurably(const fs::path& file, std::string_view bytes, const Message& shownAs, Message& error) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const Message why = lastSystemError();
        error = say<Msg::CannotCreate>(shownAs, why);
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0;
    if (!ok) {
        const Message why = lastSystemError();
        error = say<Msg::CannotWrite>(shownAs, why);
    } else if (written != bytes.size()) {
        ok = false;
        // Windows (and Wine) report a full disk as a write that stops short.
        ULARGE_INTEGER free{};
        const fs::path folder = fs::absolute(file).parent_path();
        if (GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) && free.QuadPart < bytes.size() - written)
            error = say<Msg::CannotWrite>(shownAs, say<Msg::DiskFull>());
        else
            error = say<Msg::ShortWrite>(shownAs, std::to_string(written), std::to_string(bytes.size()));
    } else if (!FlushFileBuffers(h)) {
        ok = false;
        const Message why = lastSystemError();
        error = say<Msg::CannotWrite>(shownAs, why);
    }
    CloseHandle(h);
    return ok;
}

// The target's security descriptor (owner, group, access list) and
// attributes onto `file`, as ReplaceFileW keeps them. The owner needs a
// privilege: without it the rest is kept, with a warning.
void copyPermissions(const fs::path& target, const fs::path& file, std::vector<Message>& warnings) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PSID owner = nullptr, group = nullptr;
    PACL dacl = nullptr;
    std::wstring from = target.wstring();  // some SDK headers take a non-const name
    if (GetNamedSecurityInfoW(from.data(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, &group, &dacl, nullptr, &sd) == ERROR_SUCCESS) {
        std::wstring name = file.wstring();
        if (SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                  nullptr) != ERROR_SUCCESS)
            warnings.push_back(say<Msg::RightsNotKept>(utf8(target)));
        if (SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                                  owner, group, nullptr, nullptr) != ERROR_SUCCESS) {
            // Only a different owner needs keeping.
            PSID mine = nullptr;
            PSECURITY_DESCRIPTOR own = nullptr;
            if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &mine, nullptr, nullptr,
                                      nullptr, &own) == ERROR_SUCCESS &&
                !EqualSid(mine, owner))
                warnings.push_back(say<Msg::OwnerNotKeptWindows>(utf8(target)));
            if (own) LocalFree(own);
        }
        LocalFree(sd);
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_READONLY);
        if (!SetFileAttributesW(file.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept))
            warnings.push_back(say<Msg::RightsNotKept>(utf8(target)));
    }
}

// FileRenameInfoEx (Windows 10 1709), which the MinGW headers declare only
// for a newer target than the DLLs need.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kIgnoreReadOnly = 0x4;  // FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE

// One rename that replaces `to` even while readers have it open (they open
// it with delete sharing): POSIX semantics.
bool renameWithPosixSemantics(const fs::path& from, const fs::path& to) {
    const HANDLE h =
        CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring name = fs::absolute(to).make_preferred().wstring();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS | kIgnoreReadOnly;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::copy(name.begin(), name.end(), info->FileName);
    const bool ok = SetFileInformationByHandle(h, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
    CloseHandle(h);
    return ok;
}

}  // namespace

// Where that is refused (older Windows, Wine), a plain replacing rename. It
// fails while a reader has the old file open, which lookups do only for the
// moment of a read, so it is retried for a while; a read-only target is made
// writable for it first, and read-only again when it fails.
// The hooks' faults are of POSIX calls: none here.
bool renameOver(const fs::path& from, const fs::path& to, Message& error, const ReplaceHooks&) {
    if (renameWithPosixSemantics(from, to)) return true;
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::minstd_rand jitter(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD e = GetLastError();
        if ((e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED) ||
            std::chrono::steady_clock::now() >= deadline) {
            error = say<Msg::CannotRename>(utf8(from), utf8(to), systemErrorText(e));
            if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(to.c_str(), attributes);
            return false;
        }
        // Readers that look the file up on a timer wake on the ticks a fixed
        // pause would wake on, and hold the file just then: pauses of random
        // length, most of them a mere yield, meet the moments between reads.
        std::this_thread::sleep_for(std::chrono::microseconds(jitter() % 4 == 0 ? jitter() % 1500 : 0));
    }
}

// A rename onto a name that must be free: it never replaces anything.
bool moveToFree(const fs::path& from, const fs::path& to, Message& error, const ReplaceHooks&) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const Message why = lastSystemError();
    error = say<Msg::CannotRename>(utf8(from), utf8(to), why);
    return false;
}

bool madeByThisUser(const fs::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

FileRead readWhole(const fs::path& path, Links links) {
    const DWORD flags = links == Links::Follow ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT;
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {std::nullopt, say<Msg::CannotOpen>()};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) ||
        (links == Links::Refuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        return {std::nullopt, say<Msg::NotRegular>()};
    }
    const std::uintmax_t size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    FileRead read = readAll(size, [&](char* buffer, std::size_t capacity) -> long long {
        DWORD n = 0;
        return ReadFile(h, buffer, static_cast<DWORD>(capacity), &n, nullptr) ? static_cast<long long>(n) : -1;
    });
    CloseHandle(h);
    return read;
}

void syncFolder(const fs::path&, std::vector<Message>&) {}  // MOVEFILE_WRITE_THROUGH did it

bool writeLike(const fs::path& file, std::string_view bytes, const fs::path& target, const Message& shownAs,
               std::vector<Message>& warnings, Message& error, const ReplaceHooks&) {
    if (!writeDurably(file, bytes, shownAs, error)) return false;
    std::error_code ec;
    if (fs::exists(target, ec)) copyPermissions(target, file, warnings);
    return true;
}

}  // namespace fileops

Message lastSystemError() { return systemErrorText(pcbtrans::os::lastErrorCode()); }

}  // namespace tool
