// Putting a new naming file in place while hosts read the old one: written
// beside it, flushed to disk, then renamed over it in one step, with the
// target's permissions, and the previous version kept among the backups.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The backups of TARGET: TARGET.bak (generation 0, the newest), then
// TARGET.bak.1 … TARGET.bak.9 (the oldest).
constexpr int kBackupGenerations = 10;
std::filesystem::path backupOf(const std::filesystem::path& target, int generation);

// The one deploy, rollback or fmt at a time for a target: an exclusive lock
// on TARGET.lock, beside it, which names the process holding it. A second
// one waits up to `wait`, then gives up; `error` then names the holder.
class TargetLock {
public:
    TargetLock(const std::filesystem::path& target, double waitSeconds, std::string& error);
    ~TargetLock();
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;
    bool held() const { return held_; }

private:
    bool held_ = false;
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
    std::string problem;                          // cannot be looked at
};
TargetState stateOf(const std::filesystem::path& target);

// Replaces `target` with `bytes`; the caller holds the target's lock:
//  - temporary files that a killed run left beside `target` are removed;
//  - the new file is written to a temporary file with `target`'s permissions
//    (POSIX: mode, and owner and group where this process may set them;
//    Windows: its security descriptor and attributes) and flushed to disk;
//  - with `previous` (the bytes `target` held when it was read), `target` is
//    confirmed to hold them still, else nothing changes; with `keepBackup`
//    too, a backup of them is written the same way, the backups shift up one
//    generation (the oldest is dropped) and it is renamed to TARGET.bak;
//  - the new file is renamed over `target`.
// Every write goes to a new file and every move is a rename, so no link in
// the folder is ever written through. Any failure before the renames leaves
// `target` and every backup as they were. `warnings` gets what was kept
// only in part (an owner this process may not set).
bool replaceFile(const std::filesystem::path& target, std::string_view bytes,
                 const std::optional<std::string>& previous, bool keepBackup, std::string& error,
                 std::vector<std::string>& warnings);

// The operating system's text for its last error (errno, GetLastError), in
// UTF-8 on one line; "no space left on the drive" for a full disk.
std::string lastSystemError();
std::string systemErrorText(unsigned long code);

}  // namespace tool
