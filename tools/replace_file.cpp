#include "replace_file.h"

#include "messages.h"

#include <chrono>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#  include <windows.h>
#  include <aclapi.h>
#  include <vector>
#else
#  include <cerrno>
#  include <cstdio>
#  include <cstring>
#  include <fcntl.h>
#  include <sys/file.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace tool {

namespace fs = std::filesystem;

fs::path backupOf(const fs::path& target, int generation) {
    fs::path name = target.filename();
    name += generation == 0 ? std::string(".bak") : ".bak." + std::to_string(generation);
    return target.parent_path() / name;
}

namespace {

std::string utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Temporary files are TARGET.pcbtrans-PID.tmp: a name of this process's own.
const std::string kTemporaryPrefix = ".pcbtrans-";
const std::string kTemporarySuffix = ".tmp";

fs::path temporaryFor(const fs::path& target, const std::string& what) {
#if defined(_WIN32)
    const auto pid = GetCurrentProcessId();
#else
    const auto pid = ::getpid();
#endif
    fs::path name = target.filename();
    name += kTemporaryPrefix + what + std::to_string(pid) + kTemporarySuffix;
    return target.parent_path() / name;
}

// Under the lock no other run is writing: every temporary file of the
// target's is left by a run that was killed.
void removeLeftTemporaries(const fs::path& target) {
    const auto prefix = utf8(target.filename()) + kTemporaryPrefix;
    std::error_code ec;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8(it->path().filename());
        if (name.size() > prefix.size() + kTemporarySuffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - kTemporarySuffix.size(), kTemporarySuffix.size(), kTemporarySuffix) == 0) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

#if defined(_WIN32)

std::wstring wide(const fs::path& p) { return p.wstring(); }

// A new file, written and flushed; CREATE_NEW never opens what is there.
bool writeDurably(const fs::path& file, std::string_view bytes, std::string& error) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = say(Msg::CannotCreate, {utf8(file), lastSystemError()});
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0;
    if (!ok) error = say(Msg::CannotWrite, {utf8(file), lastSystemError()});
    else if (written != bytes.size())
        ok = false, error = say(Msg::ShortWrite, {utf8(file), std::to_string(written), std::to_string(bytes.size())});
    else if (!FlushFileBuffers(h))
        ok = false, error = say(Msg::CannotWrite, {utf8(file), lastSystemError()});
    CloseHandle(h);
    return ok;
}

// The target's security descriptor (owner, group, access list) and
// attributes onto `file`, as ReplaceFileW keeps them. The owner needs a
// privilege: without it the rest is kept, with a warning.
void copyPermissions(const fs::path& target, const fs::path& file, std::vector<std::string>& warnings) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PSID owner = nullptr, group = nullptr;
    PACL dacl = nullptr;
    std::wstring from = wide(target);  // some SDK headers take a non-const name
    if (GetNamedSecurityInfoW(from.data(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, &group, &dacl, nullptr, &sd) == ERROR_SUCCESS) {
        std::wstring name = wide(file);
        if (SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                  nullptr) != ERROR_SUCCESS)
            warnings.push_back(say(Msg::RightsNotKept, {utf8(target)}));
        if (SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                                  owner, group, nullptr, nullptr) != ERROR_SUCCESS) {
            // Only a different owner needs keeping.
            PSID mine = nullptr;
            PSECURITY_DESCRIPTOR own = nullptr;
            if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &mine, nullptr, nullptr,
                                      nullptr, &own) == ERROR_SUCCESS &&
                !EqualSid(mine, owner))
                warnings.push_back(say(Msg::OwnerNotKeptWindows, {utf8(target)}));
            if (own) LocalFree(own);
        }
        LocalFree(sd);
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_READONLY);
        SetFileAttributesW(file.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept);
    }
}

// FileRenameInfoEx (Windows 10 1709), which the MinGW headers declare only
// for a newer target than the DLLs need.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kIgnoreReadOnly = 0x4;  // FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE

// One rename that replaces `to` even while readers have it open (they open
// it with delete sharing): POSIX semantics.
bool renameWithPosixSemantics(const fs::path& from, const fs::path& to) {
    const HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

// Where that is refused (older Windows, Wine), a plain replacing rename. It
// fails while a reader has the old file open, which lookups do only for the
// moment of a read, so it is retried for a while; a read-only target is made
// writable for it first.
bool renameOver(const fs::path& from, const fs::path& to, std::string& error) {
    if (renameWithPosixSemantics(from, to)) return true;
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD e = GetLastError();
        if ((e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED) || std::chrono::steady_clock::now() >= deadline) {
            error = say(Msg::CannotRename, {utf8(from), utf8(to), systemErrorText(e)});
            if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(to.c_str(), attributes);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void syncFolder(const fs::path&) {}  // MOVEFILE_WRITE_THROUGH did it

#else

bool writeAll(int fd, std::string_view bytes, const fs::path& file, std::string& error) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = say(Msg::CannotWrite, {utf8(file), lastSystemError()});
            return false;
        }
        if (n == 0) {
            error = say(Msg::ShortWrite, {utf8(file), std::to_string(bytes.size() - left), std::to_string(bytes.size())});
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// A new file (O_EXCL: never through a link), written and flushed, with the
// target's mode, and its owner and group where this process may set them.
bool writeDurably(const fs::path& file, std::string_view bytes, const fs::path& target,
                  std::vector<std::string>& warnings, std::string& error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = say(Msg::CannotCreate, {utf8(file), lastSystemError()});
        return false;
    }
    bool ok = writeAll(fd, bytes, file, error);
    struct stat st {};
    if (ok && ::stat(target.c_str(), &st) == 0) {
        struct stat mine {};
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);  // a group of this user's, at least
            if (::fstat(fd, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid))
                warnings.push_back(say(Msg::OwnerNotKeptPosix,
                                       {std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid), utf8(target),
                                        std::to_string(mine.st_uid) + ":" + std::to_string(mine.st_gid)}));
        }
        ::fchmod(fd, st.st_mode & 07777);  // after fchown, which may clear set-id bits
    } else if (ok) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0644 & ~mask);  // as a file created anew
    }
    if (ok && ::fsync(fd) != 0) {
        error = say(Msg::CannotWrite, {utf8(file), lastSystemError()});
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = say(Msg::CannotWrite, {utf8(file), lastSystemError()});
        ok = false;
    }
    return ok;
}

bool renameOver(const fs::path& from, const fs::path& to, std::string& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = say(Msg::CannotRename, {utf8(from), utf8(to), lastSystemError()});
    return false;
}

// The renames themselves reach the disk with the folder.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

#endif

bool writeLike(const fs::path& file, std::string_view bytes, const fs::path& target, std::vector<std::string>& warnings,
               std::string& error) {
#if defined(_WIN32)
    if (!writeDurably(file, bytes, error)) return false;
    std::error_code ec;
    if (fs::exists(target, ec)) copyPermissions(target, file, warnings);
    return true;
#else
    return writeDurably(file, bytes, target, warnings, error);
#endif
}

std::optional<std::string> bytesOf(const fs::path& file) {
#if defined(_WIN32)
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string out;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    CloseHandle(h);
    return out;
#else
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
#endif
}

}  // namespace

TargetState stateOf(const fs::path& target) {
    TargetState state;
    std::error_code ec;
    const auto st = fs::symlink_status(target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        state.problem = ec.message();
        return state;
    }
    if (!fs::exists(st)) return state;
    state.exists = true;
    if (fs::is_symlink(st)) {
        state.linkTo = fs::read_symlink(target, ec);
        return state;
    }
    state.isFolder = fs::is_directory(st);
    if (!state.isFolder) {
        const auto links = fs::hard_link_count(target, ec);
        if (!ec && links > 1) state.otherNames = links - 1;
    }
    return state;
}

TargetLock::TargetLock(const fs::path& target, double waitSeconds, std::string& error) {
    fs::path lock = target;
    lock += ".lock";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
#if defined(_WIN32)
    const HANDLE h = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = say(Msg::CannotCreateLock, {utf8(lock), lastSystemError()});
        return;
    }
    handle_ = h;
    for (;;) {
        OVERLAPPED whole{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            char holder[32] = {};
            DWORD n = 0;
            OVERLAPPED at{};
            at.Offset = 1;
            ReadFile(h, holder, sizeof holder - 1, &n, &at);
            error = say(Msg::LockHeld, {std::string(holder, n), utf8(target)});
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The holder's process id, after the locked first byte.
    const std::string pid = std::to_string(GetCurrentProcessId());
    OVERLAPPED at{};
    at.Offset = 1;
    DWORD n = 0;
    WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &n, &at);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(1 + pid.size());
    SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end);
    held_ = true;
#else
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) {
        error = say(Msg::CannotCreateLock, {utf8(lock), lastSystemError()});
        return;
    }
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = say(Msg::CannotLock, {utf8(lock), lastSystemError()});
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            char holder[32] = {};
            const ssize_t n = ::pread(fd_, holder, sizeof holder - 1, 0);
            error = say(Msg::LockHeld, {std::string(holder, n > 0 ? static_cast<std::size_t>(n) : 0), utf8(target)});
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
        // The holder's id is only for the message of a second run.
    }
    held_ = true;
#endif
}

TargetLock::~TargetLock() {
#if defined(_WIN32)
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
#else
    if (fd_ >= 0) ::close(fd_);
#endif
}

bool replaceFile(const fs::path& target, std::string_view bytes, const std::optional<std::string>& previous,
                 bool keepBackup, std::string& error, std::vector<std::string>& warnings) {
    removeLeftTemporaries(target);
    const fs::path fresh = temporaryFor(target, "new-");
    const fs::path kept = temporaryFor(target, "bak-");
    std::error_code ec;
    auto giveUp = [&] {
        fs::remove(fresh, ec);
        fs::remove(kept, ec);
        return false;
    };
    if (!writeLike(fresh, bytes, target, warnings, error)) return giveUp();
    const bool backup = previous && keepBackup;
    if (backup) {
        std::vector<std::string> same;  // the warnings of the new file again
        if (!writeLike(kept, *previous, target, same, error)) return giveUp();
    }
    if (previous) {
        const auto now = bytesOf(target);
        if (!now || *now != *previous) {
            error = say(Msg::ChangedMeanwhile, {utf8(target)});
            return giveUp();
        }
    }
    if (backup) {
        // Renames only: the oldest is replaced, a missing generation is no error.
        for (int n = kBackupGenerations - 2; n >= 0; --n) {
            const fs::path from = backupOf(target, n);
            if (fs::exists(fs::symlink_status(from, ec)) && !renameOver(from, backupOf(target, n + 1), error))
                return giveUp();
        }
        if (!renameOver(kept, backupOf(target, 0), error)) return giveUp();
    }
    if (!renameOver(fresh, target, error)) return giveUp();
    syncFolder(target.parent_path());
    return true;
}

#if defined(_WIN32)

std::string systemErrorText(unsigned long code) {
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return say(Msg::DiskFull);
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text != nullptr) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), size, nullptr, nullptr);
    }
    if (text != nullptr) LocalFree(text);
    // One line: no line breaks, no trailing space or full stop.
    for (auto& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    if (out.empty()) out = say(Msg::SystemError, {std::to_string(code)});
    return out;
}

std::string lastSystemError() { return systemErrorText(GetLastError()); }

#else

std::string systemErrorText(unsigned long code) {
    if (code == ENOSPC || code == EDQUOT) return say(Msg::DiskFull);
    return std::strerror(static_cast<int>(code));
}

std::string lastSystemError() { return systemErrorText(static_cast<unsigned long>(errno)); }

#endif

}  // namespace tool
