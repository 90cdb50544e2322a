// The log's appending and rotation, the same on every platform; what the
// system does for them is in log_file_os.h.
#include "jotbook/log_file.h"

#include "jotbook/log_file_os.h"
#include "platform/generations.h"

#include <map>
#include <mutex>
#include <system_error>

namespace jotbook {

namespace fs = std::filesystem;

fs::path generation(const fs::path& file, int n) {
    fs::path name = file.stem();
    name += "." + std::to_string(n);
    name += file.extension();
    return file.parent_path() / name;
}

namespace {

using namespace logos;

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
    const auto nameOf = [&](int n) { return generation(file, n); };
    if (pcbtrans::os::makeRoomForNewest(1, keep, nameOf, present, removeFile, renameTo))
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

bool appendLine(const fs::path& file, const std::string& line, const Rotation& rotation) {
    logos::Backoff backoff(rotation.lockWait);
    const logos::WriterTurn turn(file, backoff);
    if (!turn.held()) return false;
    logos::Log log = openLocked(file, backoff);
    if (log == logos::kNoLog) return false;
    std::uintmax_t size = logos::sizeOf(log);
    if (size > 0 && size + line.size() > rotation.maxBytes) {
        // Rotated under the log's lock and the rotation lock both, so that no
        // two writers shift the same generations; the log's lock is let go
        // once the file has moved, and the new one locked.
        bool rotated = false;
        {
            const logos::RotationLock rotating(file, backoff);
            if (rotating.held()) {
                rotate(file, rotation.keep);
                rotated = !logos::stillNamed(log, file);
            }
        }
        if (rotated) {  // else it stays, and grows to the hard limit
            logos::closeLog(log);
            log = openLocked(file, backoff);
            if (log == logos::kNoLog) return false;
            size = logos::sizeOf(log);
        }
    }
    if (size + line.size() > rotation.hardMaxBytes) {
        logos::closeLog(log);
        return false;
    }
    const bool written = logos::writeAll(log, line);
    if (!written) logos::truncateTo(log, size);  // a part written before the disk filled up
    logos::closeLog(log);
    return written;
}

}  // namespace jotbook
