// Putting a new naming file in place while hosts read the old one: written
// beside it, flushed to disk, then renamed over it in one step, with the
// target's permissions, and the previous version kept among the backups.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "messages.h"

namespace tool {

// The backups of TARGET: TARGET.bak (generation 0, the newest), then
// TARGET.bak.1 … TARGET.bak.9 (the oldest).
constexpr int kBackupGenerations = 10;
std::filesystem::path backupOf(const std::filesystem::path& target, int generation);

// The one deploy, rollback or fmt at a time for a target: an exclusive lock
// on TARGET.lock, beside it, which names the process holding it. The lock
// file is removed when the lock is released, and one that a killed run left
// is taken over (`tookOverFrom` names that run's process). Made unheld;
// tryAcquire is one try that never waits, and acquire() below waits as its
// caller chooses.
class TargetLock {
public:
    explicit TargetLock(const std::filesystem::path& target);
    ~TargetLock();
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;

    enum class Try {
        Held,
        Busy,    // another run holds it: `error` names its process
        Failed,  // the lock file cannot be made or locked: `error` says why
    };
    // One source per platform.
    Try tryAcquire(Message& error);
    bool held() const { return held_; }
    const std::string& tookOverFrom() const { return tookOverFrom_; }

private:
    std::filesystem::path target_;
    bool held_ = false;
    std::string tookOverFrom_;
    std::filesystem::path file_;
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// What is known of a target before it is replaced.
struct TargetState {
    bool exists = false;
    bool isFolder = false;
    std::optional<std::filesystem::path> linkTo;  // a symbolic link, to this
    unsigned long long otherNames = 0;            // hard links besides this name
    Message problem;                              // cannot be looked at
};
TargetState stateOf(const std::filesystem::path& target);

// What a replacement tells the operator besides success or failure.
struct ReplaceReport {
    std::vector<Message> warnings;  // kept only in part (an owner this process may not set)
    std::vector<Message> notes;     // the oldest backup dropped, an interrupted run completed
    bool keptAsBackup = false;      // the previous version is TARGET.bak now
};

// A second deploy of the same target waits this long for the first.
constexpr double kLockWaitSeconds = 10;

// How long a caller waits for another run's lock on the target: a command
// line waits; a page asks once and says it is busy.
struct LockPolicy {
    double waitSeconds = kLockWaitSeconds;  // 0: one try
};

// Tries for `lock` until it is held, or until the policy's time has passed
// with another run holding it (pauses of up to 20 ms between tries); false
// with `error` then, or at once when it cannot be had at all.
bool acquire(TargetLock& lock, LockPolicy policy, Message& error);

// What a test may do inside one replacement; the program passes none.
struct ReplaceHooks {
    // Called after each step with its number (1, 2, …): a test stops the
    // process there, or changes the target behind the replacement's back.
    std::function<void(int step)> afterStep;
    // Asked before each system call that can fail on a sound system
    // (POSIX: "fchmod", "fsync", "rename"; everywhere: "unlink" of a backup
    // or temporary file, "read" of a backup before it is removed); an error
    // number it gives makes that call fail with it.
    std::function<int(const char* call)> fault;
};

// Completes what a killed run of deploy, rollback or fmt left, the caller
// holding the target's lock: a copy of a previous version that did not reach
// the backups goes there (unless the replacement never happened: it is the
// live file), a backup a rollback had already put back leaves them, other
// temporary files are removed. Only files this user made are touched;
// anything else is left as it is and named in a warning. replaceFile does it
// first; rollback and history, before they read the generations.
void settleInterrupted(const std::filesystem::path& target, ReplaceReport& report, const ReplaceHooks& hooks = {});

// Replaces `target` with `bytes`; the caller holds the target's lock:
//  - a previous version that a killed run had not yet put among the backups
//    is put there; its other temporary files are removed;
//  - the new file is written to a temporary file with `target`'s permissions
//    (POSIX: mode, and owner and group where this process may set them;
//    Windows: its security descriptor and attributes) and flushed to disk;
//  - with `previous` (the bytes `target` held when it was read), `target` is
//    confirmed to hold them still, else nothing changes; with `keepBackup`
//    too, a copy of them is written the same way;
//  - the new file is renamed over `target`: the one step hosts see;
//  - only then do the backups shift up one generation (the oldest is
//    dropped, and named in the report, when all ten are there) and the copy
//    becomes TARGET.bak.
// A failure up to the rename over `target` leaves `target` and every backup
// byte for byte as they were. Each backup step renames onto a free name, so
// one that fails or is killed loses nothing: the copy waits under its
// temporary name, a warning says so, and the next replacement completes it.
// No link in the folder is ever written through.
//
// `restoring`: the new bytes are backup generation N, being put back (with
// `keepBackup`). Once they are live, its file leaves the backups and the
// generations before N shift into its gap, the replaced version taking the
// first place: every version is kept once, none twice. A backup N that cannot
// be read or removed then is never made up for by dropping the oldest: the
// shift waits, the replaced version stays under its temporary name (a
// warning says so), and the next run completes both. The live file keeps the
// time that version was made.
struct Restoring {
    int generation = -1;  // none
};
bool replaceFile(const std::filesystem::path& target, std::string_view bytes,
                 const std::optional<std::string>& previous, bool keepBackup, Message& error, ReplaceReport& report,
                 Restoring restoring = {}, const ReplaceHooks& hooks = {});

// The time a file was last written, to the system's full precision (the
// standard library of MinGW keeps only seconds): nanoseconds or 100 ns
// ticks, comparable between files of one system.
std::optional<long long> writeTimeOf(const std::filesystem::path& file);
// Gives `to` the last write time of `from`, to the same precision.
bool copyWriteTime(const std::filesystem::path& from, const std::filesystem::path& to);

// A file time as local time, "2026-12-25 09:30:00".
std::string fileTimeText(std::filesystem::file_time_type t);

// When `file` last took its name (POSIX: its status change time, which a
// rename sets; Windows: its change time), as local time; nullopt where the
// system does not keep it. For the live file: when the version now live was
// put in place, and so when the one before it was replaced.
std::optional<std::string> placedTimeText(const std::filesystem::path& file);

// The operating system's text for its last error (errno, GetLastError), in
// UTF-8 on one line, without a final full stop; "no space left on the drive"
// for a full disk.
Message lastSystemError();
Message systemErrorText(unsigned long code);
// The same for an error the standard library reports (its own message()
// would be in the ANSI code page on Windows).
Message errorCodeText(const std::error_code& ec);

}  // namespace tool
