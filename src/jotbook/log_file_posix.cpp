// POSIX side of the log's writing: O_APPEND writes, flock on the log and on
// NAME.lock, the threads of this process queued before they meet the others.
#include "jotbook/log_file_os.h"

#include "platform/os.h"

#include <condition_variable>
#include <mutex>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jotbook::logos {
namespace {

// The threads of this process take turns before they try the log's lock:
// they wait in line, not in a race of tries, and only one of them at a time
// meets the other processes. A condition variable, timed by the system
// clock, rather than a timed mutex: ThreadSanitizer knows the calls it makes.
struct Line {
    std::mutex mutex;
    std::condition_variable free;
    bool busy = false;
};

// Never destroyed: a host's static destructor may still log at exit.
Line& theLine() {
    static Line* const line = new Line;
    return *line;
}

// Each entry opens its files anew, so the lock (flock) keeps out the other
// threads of this process too.
bool lockFd(int fd, Backoff& backoff) {
    for (;;) {
        const auto tried = pcbtrans::os::tryLockFile(fd);
        if (tried == pcbtrans::os::TryLock::Locked) return true;
        if (tried == pcbtrans::os::TryLock::Failed || !backoff.pause()) return false;
    }
}

}  // namespace

const Log kNoLog = -1;

// The lock on the log itself, taken after the turn, excludes the writers of
// other processes.
WriterTurn::WriterTurn(const fs::path&, const Backoff& backoff) {
    Line& line = theLine();
    const auto left = backoff.deadline() - std::chrono::steady_clock::now();
    const auto until =
        std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(left);
    std::unique_lock<std::mutex> lock(line.mutex);
    held_ = line.free.wait_until(lock, until, [&] { return !line.busy; });
    if (held_) line.busy = true;
}

WriterTurn::~WriterTurn() {
    if (!held_) return;
    Line& line = theLine();
    {
        const std::lock_guard<std::mutex> lock(line.mutex);
        line.busy = false;
    }
    line.free.notify_one();
}

RotationLock::RotationLock(const fs::path& file, Backoff& backoff) {
    fd_ = pcbtrans::os::openLockFile(fs::path(file) += ".lock");
    if (fd_ >= 0 && !lockFd(fd_, backoff)) {
        ::close(fd_);
        fd_ = -1;
    }
    held_ = fd_ >= 0;
}

RotationLock::~RotationLock() {
    if (fd_ >= 0) ::close(fd_);
}

// O_APPEND: the kernel places each write at the end whole. Never through a link.
Log openLog(const fs::path& file) {
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
}

bool lockLog(Log fd, Backoff& backoff) { return lockFd(fd, backoff); }
bool stillNamed(Log fd, const fs::path& file) { return pcbtrans::os::stillNamed(fd, file); }
bool stillNamedAfterLock(Log fd, const fs::path& file) { return stillNamed(fd, file); }

std::uintmax_t sizeOf(Log fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

bool writeAll(Log fd, const std::string& line) {
    std::size_t written = 0;
    return pcbtrans::os::writeAll(fd, line.data(), line.size(), written);
}

void closeLog(Log fd) { ::close(fd); }

void truncateTo(Log fd, std::uintmax_t size) {
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0 && errno == EINTR) {
    }
}

bool linksTrusted(const fs::path& file, fs::path& link, std::uintmax_t& owner) {
    const uid_t self = ::geteuid();
    fs::path folder;  // each folder on the way, as the path spells it
    for (auto part = file.begin(); part != file.end(); ++part) {
        if (std::next(part) == file.end()) break;  // the log itself: never opened through a link
        fs::path next = folder / *part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != self) {
            struct stat in {};
            const fs::path where = folder.empty() ? fs::path(".") : folder;
            if (::stat(where.c_str(), &in) != 0 || in.st_uid != st.st_uid) {
                link = next;
                owner = st.st_uid;
                return false;
            }
        }
        folder = std::move(next);
    }
    return true;
}

// Every writer that renames holds the rotation lock.
bool renameTo(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const fs::path& file) { return ::unlink(file.c_str()) == 0; }

}  // namespace jotbook::logos
