#include "jotbook/log_file.h"

#include "platform/os.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <cstdio>
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace jotbook {

namespace fs = std::filesystem;

fs::path generation(const fs::path& file, int n) {
    fs::path name = file.stem();
    name += "." + std::to_string(n);
    name += file.extension();
    return file.parent_path() / name;
}

#if defined(_WIN32)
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
#endif

namespace {

// A pause between two tries for a lock: short at first, then up to 2 ms.
class Backoff {
public:
    explicit Backoff(std::chrono::milliseconds bound) : deadline_(std::chrono::steady_clock::now() + bound) {}
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    // Waits a little; false once the bound has passed.
    bool pause() {
        if (std::chrono::steady_clock::now() >= deadline_) return false;
        std::this_thread::sleep_for(step_);
        step_ = std::min<std::chrono::microseconds>(step_ * 2, std::chrono::milliseconds(2));
        return true;
    }

private:
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::microseconds step_{50};
};

#if defined(_WIN32)

// Writers of one log take turns on a mutex named after it: the system
// queues the waiters, where file locks under Wine could only be polled, and
// no reader of the log or its folder can hold it.
class FileTurn {
public:
    FileTurn(const fs::path& file, const Backoff& backoff) {
        h_ = CreateMutexW(nullptr, FALSE, writeLockName(file).c_str());
        // A mutex this user may not open (another user's, in the same
        // session): the entry is written as without any lock rather than
        // lost, within the hard limit still checked against the file.
        if (h_ == nullptr) {
            held_ = true;
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(backoff.deadline() -
                                                                               std::chrono::steady_clock::now());
        const DWORD r = WaitForSingleObject(h_, static_cast<DWORD>(std::max<long long>(0, left.count())));
        held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;  // abandoned: its holder died; every step can be resumed
    }
    ~FileTurn() {
        if (h_ != nullptr) {
            if (held_) ReleaseMutex(h_);
            CloseHandle(h_);
        }
    }
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;
    bool held() const { return held_; }

private:
    HANDLE h_ = nullptr;
    bool held_ = false;
};

// Rotation happens in the writer's turn: nothing more to take.
struct RotationLock {
    RotationLock(const fs::path&, Backoff&) {}
    bool held() const { return true; }
};

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

// The log opened for appending only, so the system puts each write at the
// end, and shared fully, so that it can be renamed while others read it; a
// link (a reparse point) is never opened, and never written through.
HANDLE openLog(const fs::path& file) {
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

// Whether `h` is still the file of that name, not one rotated away.
bool stillNamed(HANDLE h, const fs::path& file) {
    const HANDLE named = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = sameFile(h, named);
    CloseHandle(named);
    return same;
}

// The writer's turn excludes the others already, and the log is opened in
// it: never one that another writer has rotated away.
bool lockLog(HANDLE, Backoff&) { return true; }
bool stillNamedAfterLock(HANDLE, const fs::path&) { return true; }

std::uintmax_t sizeOf(HANDLE h) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(h, &size) ? static_cast<std::uintmax_t>(size.QuadPart) : 0;
}

bool writeAll(HANDLE h, const std::string& line) {
    DWORD written = 0;
    return WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}

void closeLog(HANDLE h) { CloseHandle(h); }  // releases its lock

// Fails when `to` exists.
bool renameTo(const fs::path& from, const fs::path& to) { return MoveFileExW(from.c_str(), to.c_str(), 0) != 0; }

bool removeFile(const fs::path& file) { return DeleteFileW(file.c_str()) != 0; }

const HANDLE kNoLog = INVALID_HANDLE_VALUE;
using Log = HANDLE;

#else

// Each entry opens its files anew, so the lock (flock) keeps out the other
// threads of this process too.
bool lockFd(int fd, Backoff& backoff) {
    for (;;) {
        const auto tried = pcbtrans::os::tryLockFile(fd);
        if (tried == pcbtrans::os::TryLock::Locked) return true;
        if (tried == pcbtrans::os::TryLock::Failed || !backoff.pause()) return false;
    }
}

// The rotation lock, NAME.lock beside the log.
class RotationLock {
public:
    RotationLock(const fs::path& file, Backoff& backoff) {
        fd_ = pcbtrans::os::openLockFile(fs::path(file) += ".lock");
        if (fd_ >= 0 && !lockFd(fd_, backoff)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RotationLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    RotationLock(const RotationLock&) = delete;
    RotationLock& operator=(const RotationLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// O_APPEND: the kernel places each write at the end whole. 0666 before the
// umask, as any new file; never through a link.
int openLog(const fs::path& file) {
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
}

bool stillNamed(int fd, const fs::path& file) { return pcbtrans::os::stillNamed(fd, file); }

bool lockLog(int fd, Backoff& backoff) { return lockFd(fd, backoff); }
bool stillNamedAfterLock(int fd, const fs::path& file) { return stillNamed(fd, file); }

// The lock on the log itself excludes the other writers.
struct FileTurn {
    FileTurn(const fs::path&, const Backoff&) {}
    bool held() const { return true; }
};

std::uintmax_t sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

bool writeAll(int fd, const std::string& line) {
    std::size_t written = 0;
    return pcbtrans::os::writeAll(fd, line.data(), line.size(), written);
}

void closeLog(int fd) { ::close(fd); }  // releases its lock

// Fails when `to` exists; every writer that renames holds the lock.
bool renameTo(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const fs::path& file) { return ::unlink(file.c_str()) == 0; }

constexpr int kNoLog = -1;
using Log = int;

#endif

// The log, open and locked, and still the file of its name (a writer that
// waited while another rotated it away opens the new one); kNoLog when it
// cannot be opened, or not locked within `backoff`'s bound.
Log openLocked(const fs::path& file, Backoff& backoff) {
    for (;;) {
        const Log log = openLog(file);
        if (log == kNoLog) return kNoLog;
        if (!lockLog(log, backoff)) {
            closeLog(log);
            return kNoLog;
        }
        if (stillNamedAfterLock(log, file)) return log;
        closeLog(log);
    }
}

bool present(const fs::path& file) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(file, ec));
}

// Moves the file to generation 1 and the generations up by one, dropping the
// oldest. Each step renames onto a free name, so a step that fails (a file
// held open without delete sharing, a folder that refuses) stops there with
// nothing lost, and a later rotation goes on from that point: the file is
// first moved aside to generation 0, and only a full set of generations
// drops its oldest.
void rotate(const fs::path& file, int keep) {
    if (keep < 1) return;
    const fs::path aside = generation(file, 0);
    if (!present(aside)) renameTo(file, aside);  // else an earlier rotation's, placed first
    if (!present(aside)) return;
    int free = 1;  // the lowest free generation
    while (free <= keep && present(generation(file, free))) ++free;
    if (free > keep) {
        if (!removeFile(generation(file, keep))) return;
        free = keep;
    }
    for (int n = free - 1; n >= 1; --n)
        if (!renameTo(generation(file, n), generation(file, n + 1))) return;
    renameTo(aside, generation(file, 1));
}

}  // namespace

namespace {

struct DropCounts {
    std::mutex mutex;
    std::map<fs::path, std::uintmax_t> count;
};

DropCounts& dropCounts() {
    // Never destroyed: a host's static destructor may still log at exit.
    static DropCounts* const counts = new DropCounts;
    return *counts;
}

}  // namespace

std::uintmax_t takeDropped(const fs::path& file) {
    auto& counts = dropCounts();
    const std::lock_guard<std::mutex> lock(counts.mutex);
    if (counts.count.empty()) return 0;
    const auto it = counts.count.find(file);
    if (it == counts.count.end()) return 0;
    const std::uintmax_t n = it->second;
    counts.count.erase(it);
    return n;
}

void addDropped(const fs::path& file, std::uintmax_t count) {
    auto& counts = dropCounts();
    const std::lock_guard<std::mutex> lock(counts.mutex);
    counts.count[file] += count;
}

#if !defined(_WIN32)
namespace {

// The threads of this process take turns before they try the file's lock:
// they wait in line, not in a race of tries, and only one of them at a time
// meets the other processes. (On Windows the system queues them on the
// writers' mutex.) A condition variable, timed by the system clock, rather
// than a timed mutex: ThreadSanitizer knows the calls it makes.
class Turn {
public:
    explicit Turn(const Backoff& backoff) {
        Line& line = theLine();
        const auto left = backoff.deadline() - std::chrono::steady_clock::now();
        const auto until = std::chrono::system_clock::now() +
                           std::chrono::duration_cast<std::chrono::system_clock::duration>(left);
        std::unique_lock<std::mutex> lock(line.mutex);
        held_ = line.free.wait_until(lock, until, [&] { return !line.busy; });
        if (held_) line.busy = true;
    }
    ~Turn() {
        if (!held_) return;
        Line& line = theLine();
        {
            const std::lock_guard<std::mutex> lock(line.mutex);
            line.busy = false;
        }
        line.free.notify_one();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    bool held() const { return held_; }

private:
    struct Line {
        std::mutex mutex;
        std::condition_variable free;
        bool busy = false;
    };
    // Never destroyed: a host's static destructor may still log at exit.
    static Line& theLine() {
        static Line* const line = new Line;
        return *line;
    }
    bool held_ = false;
};

}  // namespace
#endif

bool appendLine(const fs::path& file, const std::string& line, const Rotation& rotation) {
    Backoff backoff(rotation.lockWait);
#if !defined(_WIN32)
    const Turn turn(backoff);
    if (!turn.held()) return false;
#endif
    const FileTurn fileTurn(file, backoff);
    if (!fileTurn.held()) return false;
    Log log = openLocked(file, backoff);
    if (log == kNoLog) return false;
    std::uintmax_t size = sizeOf(log);
    if (size > 0 && size + line.size() > rotation.maxBytes) {
        // Rotated under the log's lock and the rotation lock both, so that no
        // two writers shift the same generations; the log's lock is let go
        // once the file has moved, and the new one locked.
        bool rotated = false;
        {
            const RotationLock rotating(file, backoff);
            if (rotating.held()) {
                rotate(file, rotation.keep);
                rotated = !stillNamed(log, file);
            }
        }
        if (rotated) {  // else it stays, and grows to the hard limit
            closeLog(log);
            log = openLocked(file, backoff);
            if (log == kNoLog) return false;
            size = sizeOf(log);
        }
    }
    const bool written = size + line.size() <= rotation.hardMaxBytes && writeAll(log, line);
    closeLog(log);
    return written;
}

}  // namespace jotbook
