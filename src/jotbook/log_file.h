// The file side of the logging library: one whole line appended per entry,
// and the file rotated before it grows past its size limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace jotbook {

struct Rotation {
    std::uintmax_t maxBytes = 10u << 20;         // a file is rotated before it would grow past this
    int keep = 5;                                // NAME.1.log (newest) … NAME.5.log (oldest) are kept
    std::uintmax_t hardMaxBytes = 2 * maxBytes;  // never grown past, rotated or not
    std::chrono::milliseconds lockWait{500};     // the longest wait for other writers, in all
};

// The name of generation `n` of `file`: app.log gives app.1.log for 1.
std::filesystem::path generation(const std::filesystem::path& file, int n);

// Appends `line` to `file` in one write, holding a lock that every writer,
// thread or process, takes first (POSIX: a lock on the file itself; Windows:
// a mutex named after it, see writeLockName); so the size check and the
// write are one step, and the size bounds below hold for any number of
// writers. A writer whose line would take a non-empty file past
// `rotation.maxBytes` also takes the rotation lock (POSIX: the file NAME.lock
// beside it), shifts the generations up by one (the oldest is dropped),
// renames the file to generation 1 and starts a new one. So no entry is
// split, lost from the retained files or written twice, and no two writers
// rotate the same generation. Where the file cannot be rotated (a read-only
// folder, a rename refused, the file held open by another program) the line
// is still appended, up to `rotation.hardMaxBytes`; a line that would take
// the file past that is dropped. No lock is waited for longer than
// `rotation.lockWait` in all: a writer that another process keeps waiting
// (one holding a lock on the file forever, a host paused in a debugger)
// drops its line instead of hanging. A log or lock file that is a symbolic
// link is never opened. Returns whether the line was written; reports
// nothing else.
bool appendLine(const std::filesystem::path& file, const std::string& line, const Rotation& rotation);

#if defined(_WIN32)
// The name of the mutex in whose turns the writers of `file` write.
std::wstring writeLockName(const std::filesystem::path& file);
#endif

// appendLine, keeping count, in this process, of the lines of `file` that
// could not be written: the next line that is written is preceded, in the
// same write, by `note(count)`, a whole line that says how many were dropped.
template <class Note>
bool appendCounted(const std::filesystem::path& file, const std::string& line, const Rotation& rotation, Note note);

// The count of appendCounted: taken (and reset) before a write, given back
// with the line itself when the write fails.
std::uintmax_t takeDropped(const std::filesystem::path& file);
void addDropped(const std::filesystem::path& file, std::uintmax_t count);

template <class Note>
bool appendCounted(const std::filesystem::path& file, const std::string& line, const Rotation& rotation, Note note) {
    const std::uintmax_t dropped = takeDropped(file);
    if (appendLine(file, dropped == 0 ? line : note(dropped) + line, rotation)) return true;
    addDropped(file, dropped + 1);
    return false;
}

}  // namespace jotbook
