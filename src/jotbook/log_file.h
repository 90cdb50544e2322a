// The file side of the logging library: one whole line appended per entry,
// and the file rotated before it grows past its size limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace jotbook {

struct Rotation {
    std::uintmax_t maxBytes = 10u << 20;  // a file is rotated before it would grow past this
    int keep = 5;                          // NAME.1.log (newest) … NAME.5.log (oldest) are kept
};

// The name of generation `n` of `file`: app.log gives app.1.log for 1.
std::filesystem::path generation(const std::filesystem::path& file, int n);

// Appends `line` to `file` in one write, under a lock (the file NAME.lock
// beside it) that every writer, thread or process, takes first. Holding it,
// a writer whose line would take a non-empty file past `rotation.maxBytes`
// shifts the generations up by one (the oldest is dropped), renames the file
// to generation 1 and starts a new one. So no entry is split, lost from the
// retained files or written twice, and no two writers rotate the same
// generation. Where the lock cannot be had (a read-only folder, say) the line
// is still appended, without rotating. Reports nothing: a line that cannot be
// written is dropped.
void appendLine(const std::filesystem::path& file, const std::string& line, const Rotation& rotation);

}  // namespace jotbook
