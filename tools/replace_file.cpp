// The steps of replacing a naming file; see replace_file.h for the order and why.
#include "replace_file.h"

#include "messages.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#  include <windows.h>
#  include <aclapi.h>
#else
#  include <cerrno>
#  include <csignal>
#  include <cstdio>
#  include <cstring>
#  include <fcntl.h>
#  include <sys/file.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace tool {

namespace fs = std::filesystem;

std::function<void(int)> replaceStepHook;

fs::path backupOf(const fs::path& target, int generation) {
    fs::path name = target.filename();
    name += generation == 0 ? std::string(".bak") : ".bak." + std::to_string(generation);
    return target.parent_path() / name;
}

std::string fileTimeText(fs::file_time_type t) {
    // file_time_type's clock differs between standard libraries; its distance
    // to now is the same on all.
    const auto now = std::chrono::system_clock::now() +
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(t - fs::file_time_type::clock::now());
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    std::ostringstream ss;
    ss << std::put_time(&local, "%Y-%m-%d %H:%M:%S");
    return ss.str();
}

#if defined(_WIN32)

std::optional<long long> writeTimeOf(const fs::path& file) {
    const HANDLE h = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    FILETIME written{};
    const bool ok = GetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return static_cast<long long>((static_cast<unsigned long long>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
}

bool copyWriteTime(const fs::path& from, const fs::path& to) {
    const HANDLE source = CreateFileW(from.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (source == INVALID_HANDLE_VALUE) return false;
    FILETIME written{};
    const bool read = GetFileTime(source, nullptr, nullptr, &written);
    CloseHandle(source);
    if (!read) return false;
    const HANDLE target = CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (target == INVALID_HANDLE_VALUE) return false;
    const bool ok = SetFileTime(target, nullptr, nullptr, &written);
    CloseHandle(target);
    return ok;
}

#else

std::optional<long long> writeTimeOf(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool copyWriteTime(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

#endif

namespace {

std::string utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

void step(int n) {
    if (replaceStepHook) replaceStepHook(n);
}

// Temporary files are TARGET.pcbtrans-KINDPID.tmp, a name of this process's
// own: "new-" the new file, "part-" the copy of the previous version while it
// is written, "bak-" that copy once complete, waiting to become TARGET.bak.
const std::string kTemporaryPrefix = ".pcbtrans-";
const std::string kTemporarySuffix = ".tmp";
const std::string kPendingBackup = "bak-";

unsigned long processId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

fs::path temporaryFor(const fs::path& target, const std::string& kind) {
    fs::path name = target.filename();
    name += kTemporaryPrefix + kind + std::to_string(processId()) + kTemporarySuffix;
    return target.parent_path() / name;
}

bool present(const fs::path& file) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(file, ec));
}

#if defined(_WIN32)

std::wstring wide(const fs::path& p) { return p.wstring(); }

// A new file, written and flushed; CREATE_NEW never opens what is there.
bool writeDurably(const fs::path& file, std::string_view bytes, std::string& error) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const std::string why = lastSystemError();
        error = say(Msg::CannotCreate, {utf8(file), why});
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0;
    if (!ok) {
        const std::string why = lastSystemError();
        error = say(Msg::CannotWrite, {utf8(file), why});
    } else if (written != bytes.size()) {
        ok = false;
        // Windows (and Wine) report a full disk as a write that stops short.
        ULARGE_INTEGER free{};
        const fs::path folder = fs::absolute(file).parent_path();
        if (GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) && free.QuadPart < bytes.size() - written)
            error = say(Msg::CannotWrite, {utf8(file), say(Msg::DiskFull)});
        else
            error = say(Msg::ShortWrite, {utf8(file), std::to_string(written), std::to_string(bytes.size())});
    } else if (!FlushFileBuffers(h)) {
        ok = false;
        const std::string why = lastSystemError();
        error = say(Msg::CannotWrite, {utf8(file), why});
    }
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
        if (!SetFileAttributesW(file.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept))
            warnings.push_back(say(Msg::RightsNotKept, {utf8(target)}));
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
// writable for it first, and read-only again when it fails.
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

// A rename onto a name that must be free: it never replaces anything.
bool moveToFree(const fs::path& from, const fs::path& to, std::string& error) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const std::string why = lastSystemError();
    error = say(Msg::CannotRename, {utf8(from), utf8(to), why});
    return false;
}

void syncFolder(const fs::path&, std::vector<std::string>&) {}  // MOVEFILE_WRITE_THROUGH did it

// The bytes of a plain file, never through a link (a reparse point).
std::optional<std::string> plainBytes(const fs::path& file) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    std::optional<std::string> out;
    if (GetFileInformationByHandle(h, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        out.emplace();
        char buffer[65536];
        DWORD n = 0;
        BOOL ok = TRUE;
        while ((ok = ReadFile(h, buffer, sizeof buffer, &n, nullptr)) && n > 0) out->append(buffer, n);
        if (!ok) out.reset();
    }
    CloseHandle(h);
    return out;
}

#else

bool writeAll(int fd, std::string_view bytes, const fs::path& file, std::string& error) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string why = lastSystemError();
            error = say(Msg::CannotWrite, {utf8(file), why});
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
// target's mode, and its owner and group where this process may set them; a
// file that had no target gets what the folder and the umask give a new one.
bool writeDurably(const fs::path& file, std::string_view bytes, const fs::path& target,
                  std::vector<std::string>& warnings, std::string& error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const std::string why = lastSystemError();
        error = say(Msg::CannotCreate, {utf8(file), why});
        return false;
    }
    const auto fail = [&](Msg m) {
        const std::string why = lastSystemError();
        error = say(m, {utf8(file), why});
        return false;
    };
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
        // After fchown, which may clear set-id bits. Left 0600, hosts of other
        // users could not read the file: a failure here is a failed write.
        if (::fchmod(fd, st.st_mode & 07777) != 0) ok = fail(Msg::CannotWrite);
    } else if (ok) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) ok = fail(Msg::CannotWrite);  // as a file created anew
    }
    if (ok && ::fsync(fd) != 0) ok = fail(Msg::CannotWrite);
    if (::close(fd) != 0 && ok) ok = fail(Msg::CannotWrite);
    return ok;
}

bool renameOver(const fs::path& from, const fs::path& to, std::string& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    const std::string why = lastSystemError();
    error = say(Msg::CannotRename, {utf8(from), utf8(to), why});
    return false;
}

// A rename onto a name that must be free; under the target's lock nobody
// else renames in the folder.
bool moveToFree(const fs::path& from, const fs::path& to, std::string& error) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        error = say(Msg::CannotRename, {utf8(from), utf8(to), systemErrorText(EEXIST)});
        return false;
    }
    return renameOver(from, to, error);
}

// The renames themselves reach the disk with the folder.
void syncFolder(const fs::path& folder, std::vector<std::string>& warnings) {
    const fs::path name = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const std::string why = lastSystemError();
        warnings.push_back(say(Msg::FolderNotSynced, {utf8(name), why}));
    }
    if (fd >= 0) ::close(fd);
}

// The bytes of a plain file, never through a link.
std::optional<std::string> plainBytes(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        out.emplace();
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.reset();
                break;
            }
            out->append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return out;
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

// Puts `copy` in as TARGET.bak: the generations up to the first free one
// shift up by one, each onto a free name; with all ten there, the oldest is
// dropped first, and the report says so.
bool keepAmongBackups(const fs::path& target, const fs::path& copy, ReplaceReport& report, std::string& error,
                      int& stepNumber) {
    int free = 0;
    while (free < kBackupGenerations && present(backupOf(target, free))) ++free;
    if (free == kBackupGenerations) {
        const fs::path oldest = backupOf(target, kBackupGenerations - 1);
        std::error_code ec;
        const auto made = fs::last_write_time(oldest, ec);
        if (!fs::remove(oldest, ec)) {
            error = say(Msg::CannotRemove, {utf8(oldest), ec.message()});
            return false;
        }
        report.notes.push_back(say(Msg::BackupDropped, {std::to_string(kBackupGenerations - 1), utf8(oldest),
                                                        ec ? std::string("?") : fileTimeText(made)}));
        free = kBackupGenerations - 1;
        step(++stepNumber);
    }
    for (int n = free - 1; n >= 0; --n) {
        if (!moveToFree(backupOf(target, n), backupOf(target, n + 1), error)) return false;
        step(++stepNumber);
    }
    if (!moveToFree(copy, backupOf(target, 0), error)) return false;
    step(++stepNumber);
    return true;
}

// Under the lock no other run is writing: every temporary file of the
// target's is left by a run that was killed or could not finish. The copy of
// a previous version that did not reach the backups goes there, unless the
// replacement it was made for never happened (it is the live file) or it is
// there already; the rest is removed.
void settleInterrupted(const fs::path& target, ReplaceReport& report) {
    const auto prefix = utf8(target.filename()) + kTemporaryPrefix;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::vector<std::pair<fs::file_time_type, fs::path>> pending;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8(it->path().filename());
        if (name.size() <= prefix.size() + kTemporarySuffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - kTemporarySuffix.size(), kTemporarySuffix.size(), kTemporarySuffix) != 0)
            continue;
        std::error_code e;
        if (name.compare(prefix.size(), kPendingBackup.size(), kPendingBackup) == 0 &&
            fs::is_regular_file(fs::symlink_status(it->path(), e)))
            pending.emplace_back(fs::last_write_time(it->path(), e), it->path());
        else
            fs::remove(it->path(), e);
    }
    std::sort(pending.begin(), pending.end());  // the oldest first, as they were made
    for (const auto& [made, copy] : pending) {
        const auto bytes = plainBytes(copy);
        std::error_code e;
        if (!bytes || bytes == plainBytes(target) || bytes == plainBytes(backupOf(target, 0))) {
            fs::remove(copy, e);
            continue;
        }
        std::string error;
        int ignored = 0;
        if (keepAmongBackups(target, copy, report, error, ignored))
            report.notes.push_back(say(Msg::BackupCompleted, {utf8(backupOf(target, 0))}));
        else
            report.warnings.push_back(say(Msg::BackupPending, {utf8(copy), error}));
    }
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

#if !defined(_WIN32)
namespace {

// Whether the process `pid` names is gone: its lock, if any, went with it.
// (On Windows the lock file goes with its last handle: none is left.)
bool processGone(const std::string& pid) {
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) return false;
    const unsigned long id = std::stoul(pid);
    if (id == processId()) return false;
    return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
}

}  // namespace
#endif

TargetLock::TargetLock(const fs::path& target, double waitSeconds, std::string& error) {
    file_ = target;
    file_ += ".lock";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    const std::string pid = std::to_string(processId());
#if defined(_WIN32)
    // Deleted when its last handle closes: nothing stays behind, even after a
    // kill, and a file about to go cannot be opened until it has gone.
    for (;;) {
        const HANDLE h = CreateFileW(file_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            if (e == ERROR_ACCESS_DENIED && std::chrono::steady_clock::now() < deadline) {
                pause();
                continue;
            }
            error = say(Msg::CannotCreateLock, {utf8(file_), systemErrorText(e)});
            return;
        }
        handle_ = h;
        break;
    }
    const HANDLE h = static_cast<HANDLE>(handle_);
    for (;;) {
        OVERLAPPED whole{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            char holder[32] = {};
            DWORD n = 0;
            OVERLAPPED at{};
            at.Offset = 1;
            if (!ReadFile(h, holder, sizeof holder - 1, &n, &at)) n = 0;
            error = say(Msg::LockHeld, {std::string(holder, n), utf8(target)});
            return;
        }
        pause();
    }
    // The holder's process id, after the locked first byte.
    OVERLAPPED at{};
    at.Offset = 1;
    DWORD n = 0;
    WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &n, &at);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(1 + pid.size());
    SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end);
    held_ = true;
#else
    for (;;) {
        // 0666 before the umask: another operator of the group takes it next.
        // One who may only read it can still lock it.
        fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0 && errno == EACCES) fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) {
            const std::string why = lastSystemError();
            error = say(Msg::CannotCreateLock, {utf8(file_), why});
            return;
        }
        bool locked = false;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                const std::string why = lastSystemError();
                error = say(Msg::CannotLock, {utf8(file_), why});
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                char holder[32] = {};
                const ssize_t n = ::pread(fd_, holder, sizeof holder - 1, 0);
                error = say(Msg::LockHeld, {std::string(holder, n > 0 ? static_cast<std::size_t>(n) : 0), utf8(target)});
                break;
            }
            pause();
        }
        if (!locked) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        // Its last holder removes the file before it lets go: a lock on a
        // file that is no longer the one of that name counts for nothing.
        struct stat mine {}, named {};
        if (::fstat(fd_, &mine) == 0 && ::lstat(file_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino)
            break;
        ::close(fd_);
        fd_ = -1;
    }
    char before[32] = {};
    const ssize_t n = ::pread(fd_, before, sizeof before - 1, 0);
    const std::string left(before, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (processGone(left)) tookOverFrom_ = left;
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
    if (fd_ >= 0) {
        if (held_) ::unlink(file_.c_str());
        ::close(fd_);
    }
#endif
}

bool replaceFile(const fs::path& target, std::string_view bytes, const std::optional<std::string>& previous,
                 bool keepBackup, std::string& error, ReplaceReport& report, Restoring restoring) {
    settleInterrupted(target, report);
    const fs::path fresh = temporaryFor(target, "new-");
    const fs::path part = temporaryFor(target, "part-");
    const fs::path kept = temporaryFor(target, kPendingBackup);
    std::error_code ec;
    auto giveUp = [&] {
        fs::remove(fresh, ec);
        fs::remove(part, ec);
        fs::remove(kept, ec);
        return false;
    };
    int stepNumber = 0;
    if (!writeLike(fresh, bytes, target, report.warnings, error)) return giveUp();
    const fs::path restored = restoring.generation >= 0 ? backupOf(target, restoring.generation) : fs::path();
    if (!restored.empty()) copyWriteTime(restored, fresh);
    step(++stepNumber);
    const bool backup = previous && keepBackup;
    if (backup) {
        std::vector<std::string> same;  // the warnings of the new file again
        if (!writeLike(part, *previous, target, same, error)) return giveUp();
        // The copy keeps the time of the version it holds, so that history
        // and rollback can tell when each version was made.
        copyWriteTime(target, part);
        step(++stepNumber);
        if (!moveToFree(part, kept, error)) return giveUp();
        step(++stepNumber);
    }
    if (previous) {
        const auto now = plainBytes(target);
        if (!now || *now != *previous) {
            error = say(Msg::ChangedMeanwhile, {utf8(target)});
            return giveUp();
        }
    }
    if (!renameOver(fresh, target, error)) return giveUp();  // nothing has changed until here
    step(++stepNumber);
    std::vector<std::string> unsynced;
    syncFolder(target.parent_path(), unsynced);
    // The restored generation is live now: its backup file goes, leaving the
    // gap that the shift below fills.
    if (!restored.empty() && plainBytes(restored) == std::optional<std::string>(std::string(bytes))) {
        std::error_code ec2;
        fs::remove(restored, ec2);
        step(++stepNumber);
    }
    if (backup) {
        std::string why;
        if (!keepAmongBackups(target, kept, report, why, stepNumber))
            report.warnings.push_back(say(Msg::BackupPending, {utf8(kept), why}));
        syncFolder(target.parent_path(), unsynced);
    }
    if (!unsynced.empty()) report.warnings.push_back(unsynced.front());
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
    // One line: no line breaks, no trailing space or full stop, Western or
    // ideographic, since the program's sentence goes on after it.
    for (auto& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    const std::string ideographicStop = "\xE3\x80\x82";  // 。
    for (bool trimmed = true; trimmed && !out.empty();) {
        trimmed = false;
        while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back(), trimmed = true;
        if (out.size() >= 3 && out.compare(out.size() - 3, 3, ideographicStop) == 0) out.resize(out.size() - 3), trimmed = true;
    }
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
