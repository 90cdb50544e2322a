// The steps of replacing a naming file, the same on every platform; see
// replace_file.h for the order and why, file_ops.h for what differs.
#include "replace_file.h"

#include "file_ops.h"
#include "messages.h"
#include "platform/backoff.h"
#include "platform/generations.h"
#include "platform/os.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <system_error>

namespace tool {

namespace fs = std::filesystem;

std::string fileops::utf8(const fs::path& p) { return p.u8string(); }

Message fileops::lockHeldBy(const LockHolder& holder, const fs::path& target, const fs::path& lockFile,
                            const std::string& self) {
    const std::string process = holder.process.empty() ? "?" : holder.process;
    if (onAnotherComputer(holder, self))
        return say<Msg::LockHeldOn>(process, holder.computer, utf8(target), utf8(lockFile));
    return say<Msg::LockHeld>(process, utf8(target));
}

Message errorCodeText(const std::error_code& ec) {
    if (ec.category() == std::system_category()) return systemErrorText(static_cast<unsigned long>(ec.value()));
    return ec.message();
}

fs::path backupOf(const fs::path& target, int generation) {
    fs::path name = target.filename();
    name += generation == 0 ? std::string(".bak") : ".bak." + std::to_string(generation);
    return target.parent_path() / name;
}

std::string fileTimeText(fs::file_time_type t) {
    // file_time_type's clock differs between standard libraries; its distance
    // to now is the same on all.
    const auto now = std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                            t - fs::file_time_type::clock::now());
    const std::tm local = pcbtrans::os::localTime(std::chrono::system_clock::to_time_t(now));
    std::ostringstream ss;
    ss << std::put_time(&local, "%Y-%m-%d %H:%M:%S");
    return ss.str();
}

namespace {

using namespace fileops;

void step(const ReplaceHooks& hooks, int n) {
    if (hooks.afterStep) hooks.afterStep(n);
}

// Temporary files are TARGET.pcbtrans-KINDPID.tmp, a name of this process's
// own: "new-" the new file, "part-" the copy of the previous version while it
// is written, "bak-" that copy once complete, waiting to become TARGET.bak;
// "bak-rN-" the same during a rollback of generation N, which leaves the
// backups once the rename over the target is done.
const std::string kTemporaryPrefix = ".pcbtrans-";
const std::string kTemporarySuffix = ".tmp";
const std::string kPendingBackup = "bak-";

std::string pendingKind(int restoring) {
    return restoring >= 0 ? kPendingBackup + "r" + std::to_string(restoring) + "-" : kPendingBackup;
}

// The generation a pending copy's name says its rollback put back, or -1.
int restoredGenerationOf(const std::string& kindAndPid) {
    if (kindAndPid.size() < 3 || kindAndPid[0] != 'r' || kindAndPid[1] < '0' || kindAndPid[1] > '9' ||
        kindAndPid[2] != '-')
        return -1;
    return kindAndPid[1] - '0';
}

fs::path temporaryFor(const fs::path& target, const std::string& kind) {
    fs::path name = target.filename();
    name += kTemporaryPrefix + kind + std::to_string(pcbtrans::os::processId()) + kTemporarySuffix;
    return target.parent_path() / name;
}

// Asked of the test's hooks before a system call that can fail; an error
// number they give is that call's failure.
std::error_code injected(const ReplaceHooks& hooks, const char* call) {
    const int e = hooks.fault ? hooks.fault(call) : 0;
    return e ? std::error_code(e, std::generic_category()) : std::error_code();
}

// Removes a file of the program's own (a backup, a temporary file) that
// kept the target's attributes: on Windows a read-only one is made writable
// first, or the version it holds would stay twice.
bool removeOwn(const fs::path& file, std::error_code& ec, const ReplaceHooks& hooks = {}) {
    if ((ec = injected(hooks, "unlink"))) return false;
    if (fs::remove(file, ec)) return true;
#if defined(_WIN32)
    std::error_code ignored;
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add, ignored);
    return fs::remove(file, ec);
#else
    return false;
#endif
}

bool present(const fs::path& file) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(file, ec));
}

// Puts `copy` in as TARGET.bak: the generations up to the first free one
// shift up by one, each onto a free name. With all ten there, the oldest is
// dropped first, and the report says so. After a rollback of generation N
// the shift ends at N instead: that backup holds the version now live
// (`live`), and only a file that still holds it is removed to make room. One
// that cannot be read, holds something else or cannot be removed stops the
// shift, so that no other version is dropped in its place: the copy waits,
// and the next run settles it.
bool keepAmongBackups(const fs::path& target, const fs::path& copy, ReplaceReport& report, Message& error,
                      int& stepNumber, const ReplaceHooks& hooks, Restoring restoring,
                      const std::optional<std::string>& live) {
    const auto nameOf = [&](int n) { return backupOf(target, n); };
    const bool rollingBack = restoring.generation >= 0;
    const auto drop = [&](const fs::path& last) {
        std::error_code ec;
        const auto made = fs::last_write_time(last, ec);
        if (rollingBack) {
            const std::error_code unread = injected(hooks, "read");
            const auto held = unread ? std::nullopt : plainBytes(last);
            if (!held || !live || *held != *live) {
                error = say<Msg::RestoredBackupNotLive>(utf8(last));
                return false;
            }
        }
        if (!removeOwn(last, ec, hooks)) {
            error = say<Msg::CannotRemove>(utf8(last), errorCodeText(ec));
            return false;
        }
        if (!rollingBack)
            report.notes.push_back(say<Msg::BackupDropped>(std::to_string(kBackupGenerations - 1), utf8(last),
                                                           ec ? std::string("?") : fileTimeText(made)));
        step(hooks, ++stepNumber);
        return true;
    };
    const auto move = [&](const fs::path& from, const fs::path& to) {
        if (!moveToFree(from, to, error, hooks)) return false;
        step(hooks, ++stepNumber);
        return true;
    };
    const int last = rollingBack ? restoring.generation : kBackupGenerations - 1;
    if (!pcbtrans::os::makeRoomForNewest(0, last, nameOf, present, drop, move)) return false;
    if (!moveToFree(copy, backupOf(target, 0), error, hooks)) return false;
    step(hooks, ++stepNumber);
    return true;
}

}  // namespace

// Under the lock no other run is writing: every temporary file of the
// target's is left by a run that was killed or could not finish.
void settleInterrupted(const fs::path& target, ReplaceReport& report, const ReplaceHooks& hooks) {
    const auto prefix = utf8(target.filename()) + kTemporaryPrefix;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    struct Pending {
        fs::file_time_type made;
        fs::path copy;
        int restored;
        bool operator<(const Pending& o) const { return made < o.made; }
    };
    std::vector<Pending> pending;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8(it->path().filename());
        if (name.size() <= prefix.size() + kTemporarySuffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - kTemporarySuffix.size(), kTemporarySuffix.size(), kTemporarySuffix) != 0)
            continue;
        std::error_code e;
        if (!madeByThisUser(it->path())) {
            report.warnings.push_back(say<Msg::NotMadeByUs>(utf8(it->path())));
            continue;
        }
        if (name.compare(prefix.size(), kPendingBackup.size(), kPendingBackup) == 0)
            pending.push_back({fs::last_write_time(it->path(), e), it->path(),
                               restoredGenerationOf(name.substr(prefix.size() + kPendingBackup.size()))});
        else
            fs::remove(it->path(), e);
    }
    if (pending.empty()) return;
    std::sort(pending.begin(), pending.end());  // the oldest first, as they were made
    const auto live = plainBytes(target);
    for (const auto& p : pending) {
        const auto bytes = plainBytes(p.copy);
        std::error_code e;
        if (!bytes || bytes == live || bytes == plainBytes(backupOf(target, 0))) {
            fs::remove(p.copy, e);
            continue;
        }
        // Otherwise a rollback's copy means its rename happened: the version
        // it put back is live, and leaves the backups as it would have.
        Message error;
        int ignored = 0;
        if (keepAmongBackups(target, p.copy, report, error, ignored, hooks, Restoring{p.restored}, live))
            report.notes.push_back(say<Msg::BackupCompleted>(utf8(backupOf(target, 0))));
        else
            report.warnings.push_back(say<Msg::BackupPending>(utf8(p.copy), error));
    }
}

TargetState stateOf(const fs::path& target) {
    TargetState state;
    std::error_code ec;
    const auto st = fs::symlink_status(target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        state.problem = errorCodeText(ec);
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

TargetLock::TargetLock(const fs::path& target) : target_(target), file_(target) { file_ += ".lock"; }

bool acquire(TargetLock& lock, LockPolicy policy, Message& error) {
    pcbtrans::os::Backoff backoff(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(policy.waitSeconds)),
                                  std::chrono::milliseconds(20));
    for (;;) {
        const TargetLock::Try tried = lock.tryAcquire(error);
        if (tried != TargetLock::Try::Busy) return tried == TargetLock::Try::Held;
        if (!backoff.pause()) return false;
    }
}

bool replaceFile(const fs::path& target, std::string_view bytes, const std::optional<std::string>& previous,
                 bool keepBackup, Message& error, ReplaceReport& report, Restoring restoring,
                 const ReplaceHooks& hooks) {
    settleInterrupted(target, report, hooks);
    const fs::path fresh = temporaryFor(target, "new-");
    const fs::path part = temporaryFor(target, "part-");
    const fs::path kept = temporaryFor(target, pendingKind(restoring.generation));
    std::error_code ec;
    auto giveUp = [&] {
        fs::remove(fresh, ec);
        fs::remove(part, ec);
        fs::remove(kept, ec);
        return false;
    };
    int stepNumber = 0;
    if (!writeLike(fresh, bytes, target, say<Msg::NewVersionOf>(utf8(target)), report.warnings, error, hooks))
        return giveUp();
    const fs::path restored = restoring.generation >= 0 ? backupOf(target, restoring.generation) : fs::path();
    if (!restored.empty()) copyWriteTime(restored, fresh);
    step(hooks, ++stepNumber);
    const bool backup = previous && keepBackup;
    if (backup) {
        std::vector<Message> same;  // the warnings of the new file again
        if (!writeLike(part, *previous, target, say<Msg::BackupCopyOf>(utf8(target)), same, error, hooks))
            return giveUp();
        // The copy keeps the time of the version it holds, so that history
        // and rollback can tell when each version was made.
        copyWriteTime(target, part);
        step(hooks, ++stepNumber);
        if (!moveToFree(part, kept, error, hooks)) return giveUp();
        step(hooks, ++stepNumber);
    }
    if (previous) {
        const auto now = plainBytes(target);
        if (!now || *now != *previous) {
            error = say<Msg::ChangedMeanwhile>(utf8(target));
            return giveUp();
        }
    }
    if (!renameOver(fresh, target, error, hooks)) return giveUp();  // nothing has changed until here
    step(hooks, ++stepNumber);
    std::vector<Message> unsynced;
    syncFolder(target.parent_path(), unsynced);
    if (backup) {
        Message why;
        if (keepAmongBackups(target, kept, report, why, stepNumber, hooks, restoring, std::string(bytes)))
            report.keptAsBackup = true;
        else
            report.warnings.push_back(say<Msg::BackupPending>(utf8(kept), why));
        syncFolder(target.parent_path(), unsynced);
    }
    if (!unsynced.empty()) report.warnings.push_back(unsynced.front());
    return true;
}

}  // namespace tool
