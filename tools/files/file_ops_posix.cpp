// POSIX side of replacing a file: O_EXCL and O_NOFOLLOW for every file it
// makes or reads, rename(2) for the one step hosts see, flock(2) on a lock
// file its last holder removes.
#include "file_ops.h"
#include "replace_file.h"

#include "messages.h"
#include "platform/os.h"

#include <chrono>
#include <ctime>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {

namespace fs = std::filesystem;
using fileops::utf8;

std::optional<long long> writeTimeOf(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::optional<std::string> placedTimeText(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    const std::tm local = pcbtrans::os::localTime(st.st_ctim.tv_sec);
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return std::nullopt;
    return std::string(text);
}

bool copyWriteTime(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// Whether the process `pid` names is gone: its lock, if any, went with it.
// (On Windows the lock file goes with its last handle: none is left.)
bool processGone(const std::string& pid) {
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) return false;
    const unsigned long id = std::stoul(pid);
    if (id == pcbtrans::os::processId()) return false;
    return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
}

// The process id its holder wrote into the lock file.
std::string holderOf(int fd) {
    char holder[32] = {};
    const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
    return std::string(holder, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

TargetLock::Try TargetLock::tryAcquire(Message& error) {
    if (held_) return Try::Held;
    const std::string self = pcbtrans::os::computerName();
    for (;;) {
        // Shared with the folder's group: another operator takes it next.
        fd_ = pcbtrans::os::openLockFile(file_);
        if (fd_ < 0) {
            const Message why = lastSystemError();
            error = say<Msg::CannotCreateLock>(utf8(file_), why);
            return Try::Failed;
        }
        const auto tried = pcbtrans::os::tryLockFile(fd_);
        if (tried != pcbtrans::os::TryLock::Locked) {
            const Message why = lastSystemError();
            const bool busy = tried == pcbtrans::os::TryLock::Busy;
            error = busy ? fileops::lockHeldBy(fileops::lockHolderOf(holderOf(fd_)), target_, file_, self)
                         : say<Msg::CannotLock>(utf8(file_), why);
            ::close(fd_);
            fd_ = -1;
            return busy ? Try::Busy : Try::Failed;
        }
        // Its last holder removes the file before it lets go: a lock on a
        // file that is no longer the one of that name counts for nothing.
        if (pcbtrans::os::stillNamed(fd_, file_)) break;
        ::close(fd_);
        fd_ = -1;
    }
    const fileops::LockHolder left = fileops::lockHolderOf(holderOf(fd_));
    // A lock taken on another computer may not reach this one (a share
    // through a client that keeps its locks to itself), and its process
    // number says nothing here: its holder may still be at work. Never taken
    // over; the operator is told what to do if that computer runs none.
    if (fileops::onAnotherComputer(left, self)) {
        error = fileops::lockHeldBy(left, target_, file_, self);
        ::close(fd_);
        fd_ = -1;
        return Try::Busy;
    }
    if (processGone(left.process)) tookOverFrom_ = left.process;
    const std::string holder = fileops::lockHolderText(pcbtrans::os::processId(), self);
    if (::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, holder.data(), holder.size(), 0) < 0) {
        // The holder's name is only for the message of a second run.
    }
    held_ = true;
    return Try::Held;
}

TargetLock::~TargetLock() {
    if (fd_ >= 0) {
        // Emptied first: a lock file that cannot be removed (held open over
        // a share) names no one, so the next run takes over nothing.
        if (held_) {
            if (::ftruncate(fd_, 0) != 0) {
                // Removed all the same below.
            }
            ::unlink(file_.c_str());
        }
        ::close(fd_);
    }
}

// The errors an operator meets, in the program's words and language; the
// rest as the system words them.
Message systemErrorText(unsigned long code) {
    switch (code) {
    case ENOSPC:
    case EDQUOT: return say<Msg::DiskFull>();
    case EACCES:
    case EPERM: return say<Msg::NoPermission>();
    case ENOENT: return say<Msg::NoSuchFileOrFolder>();
    case EROFS: return say<Msg::ReadOnlyDrive>();
    case EBUSY:
    case ETXTBSY: return say<Msg::InUse>();
    case EEXIST: return say<Msg::AlreadyExists>();
    default: return pcbtrans::os::errorText(code);
    }
}

Message lastSystemError() { return systemErrorText(pcbtrans::os::lastErrorCode()); }

namespace fileops {

namespace {

// A fault the tests inject, as the call itself would fail: errno set.
bool injected(const ReplaceHooks& hooks, const char* call) {
    if (!hooks.fault) return false;
    const int e = hooks.fault(call);
    if (e != 0) errno = e;
    return e != 0;
}

bool writeAll(int fd, std::string_view bytes, const Message& shownAs, Message& error) {
    std::size_t written = 0;
    if (pcbtrans::os::writeAll(fd, bytes.data(), bytes.size(), written)) return true;
    if (errno == 0) {
        error = say<Msg::ShortWrite>(shownAs, std::to_string(written), std::to_string(bytes.size()));
    } else {
        const Message why = lastSystemError();
        error = say<Msg::CannotWrite>(shownAs, why);
    }
    return false;
}

}  // namespace

// A new file (O_EXCL: never through a link), written and flushed, with the
// target's mode, and its owner and group where this process may set them; a
// file that had no target gets what the folder and the umask give a new one.
bool writeLike(const fs::path& file, std::string_view bytes, const fs::path& target, const Message& shownAs,
               std::vector<Message>& warnings, Message& error, const ReplaceHooks& hooks) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const Message why = lastSystemError();
        error = say<Msg::CannotCreate>(shownAs, why);
        return false;
    }
    const auto fail = [&](Msg m) {
        const Message why = lastSystemError();
        error = say(m, {shownAs, why});
        return false;
    };
    bool ok = writeAll(fd, bytes, shownAs, error);
    struct stat st {};
    if (ok && ::stat(target.c_str(), &st) == 0) {
        struct stat mine {};
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);  // a group of this user's, at least
            if (::fstat(fd, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid))
                warnings.push_back(say<Msg::OwnerNotKeptPosix>(
                    std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid), utf8(target),
                    std::to_string(mine.st_uid) + ":" + std::to_string(mine.st_gid)));
        }
        // After fchown, which may clear set-id bits. Left 0600, hosts of other
        // users could not read the file: a failure here is a failed write.
        if (injected(hooks, "fchmod") || ::fchmod(fd, st.st_mode & 07777) != 0) ok = fail(Msg::CannotWrite);
    } else if (ok) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (injected(hooks, "fchmod") || ::fchmod(fd, 0666 & ~mask) != 0)
            ok = fail(Msg::CannotWrite);  // as a file created anew
    }
    if (ok && (injected(hooks, "fsync") || ::fsync(fd) != 0)) ok = fail(Msg::CannotWrite);
    if (::close(fd) != 0 && ok) ok = fail(Msg::CannotWrite);
    return ok;
}

bool renameOver(const fs::path& from, const fs::path& to, Message& error, const ReplaceHooks& hooks) {
    if (!injected(hooks, "rename") && std::rename(from.c_str(), to.c_str()) == 0) return true;
    const Message why = lastSystemError();
    error = say<Msg::CannotRename>(utf8(from), utf8(to), why);
    return false;
}

// A rename onto a name that must be free; under the target's lock nobody
// else renames in the folder.
bool moveToFree(const fs::path& from, const fs::path& to, Message& error, const ReplaceHooks& hooks) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        error = say<Msg::CannotRename>(utf8(from), utf8(to), systemErrorText(EEXIST));
        return false;
    }
    return renameOver(from, to, error, hooks);
}

// The renames themselves reach the disk with the folder.
void syncFolder(const fs::path& folder, std::vector<Message>& warnings) {
    const fs::path name = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const Message why = lastSystemError();
        warnings.push_back(say<Msg::FolderNotSynced>(utf8(name), why));
    }
    if (fd >= 0) ::close(fd);
}

bool madeByThisUser(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

FileRead readWhole(const fs::path& path, Links links) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return {std::nullopt, say(errno == ELOOP ? Msg::NotRegular : Msg::CannotOpen)};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {std::nullopt, say<Msg::NotRegular>()};
    }
    FileRead read =
        readAll(static_cast<std::uintmax_t>(info.st_size), [&](char* buffer, std::size_t capacity) -> long long {
            for (;;) {
                const ssize_t n = ::read(fd, buffer, capacity);
                if (n < 0 && errno == EINTR) continue;
                return n;
            }
        });
    ::close(fd);
    return read;
}

}  // namespace fileops

}  // namespace tool
