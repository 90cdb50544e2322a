// What the log's writing asks of the system, for log_file.cpp: the log
// opened for appending, its lock, the writers' turn, renames. One source per
// platform (log_file_posix.cpp, log_file_windows.cpp).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/backoff.h"

namespace jotbook::logos {

namespace fs = std::filesystem;

// The pauses between tries for the log's locks: up to 2 ms each.
using pcbtrans::os::Backoff;

#if defined(_WIN32)
using Log = void*;  // a HANDLE
#else
using Log = int;  // a file descriptor
#endif
extern const Log kNoLog;

// The writer's turn on `file`, within `backoff`'s bound: every writer of the
// log, thread or process, takes it before anything else (POSIX: the threads
// of this process queue, then the lock on the log itself follows; Windows: a
// mutex named after the log, which the system queues).
class WriterTurn {
public:
    WriterTurn(const fs::path& file, const Backoff& backoff);
    ~WriterTurn();
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;
    bool held() const { return held_; }

private:
    bool held_ = false;
#if defined(_WIN32)
    void* mutex_ = nullptr;  // the writers' mutex
#endif
};

// The rotation lock, NAME.lock beside the log (POSIX; on Windows rotation
// happens in the writer's turn, and there is nothing more to take).
class RotationLock {
public:
    RotationLock(const fs::path& file, Backoff& backoff);
    ~RotationLock();
    RotationLock(const RotationLock&) = delete;
    RotationLock& operator=(const RotationLock&) = delete;
    bool held() const { return held_; }

private:
    bool held_ = false;
#if !defined(_WIN32)
    int fd_ = -1;
#endif
};

// The log opened for appending (each write lands whole at the end), created
// 0666 before the umask where it is new; never a link. kNoLog when it cannot be.
Log openLog(const fs::path& file);
// The lock on the log itself (POSIX; on Windows the writer's turn is it).
bool lockLog(Log log, Backoff& backoff);
// Whether `log` is still the file named `file`, not one rotated away; and
// whether it needs asking once the log is locked (POSIX, where the turn is
// taken before the log is opened; not on Windows, where it is opened in it).
bool stillNamed(Log log, const fs::path& file);
bool stillNamedAfterLock(Log log, const fs::path& file);
std::uintmax_t sizeOf(Log log);
bool writeAll(Log log, const std::string& line);
void closeLog(Log log);  // releases its lock
// Cuts `log` back to `size` bytes: a line that a full disk let through only
// in part is taken back, so that the next line starts a line of its own.
void truncateTo(Log log, std::uintmax_t size);
// Whether the folders on the way to `file` may be gone through. A folder that
// is a symbolic link owned by another user than this process's, and not by
// the owner of the folder it stands in, may not: as Linux's protected links
// rule does in sticky folders, but in every folder, since a link planted in a
// shared working folder would send the log where its planter chose. `link`
// and `owner` say which and whose. Always true on Windows.
bool linksTrusted(const fs::path& file, fs::path& link, std::uintmax_t& owner);
// Fails when `to` exists.
bool renameTo(const fs::path& from, const fs::path& to);
bool removeFile(const fs::path& file);

}  // namespace jotbook::logos
