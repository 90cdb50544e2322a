// The logging library: appends one line per entry to a named log file,
// rotated before it grows past 10 MiB.
#include <logging/jotbook.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "jotbook/log_file.h"
#include "jotbook/log_file_os.h"
#include "platform/os.h"

namespace {

namespace fs = std::filesystem;

// Control characters would split or forge entries; they are written as \r,
// \n, \t or \xHH. Everything else, backslashes and UTF-8 included, stands.
void appendEscaped(std::string& line, const std::string& text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            line += c;
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            line += hex;
        }
    }
}

// The longest `where` and message an entry keeps, in bytes before escaping:
// a caller's path can be of any length, an entry is not. A longer text keeps
// its start and its end, where a path has its drive and its file name.
constexpr std::size_t kMaxWhere = 256;
constexpr std::size_t kMaxMessage = 4352;  // a path of PATH_MAX (4096) bytes, and words around it

// Shortened in the middle, on UTF-8 character boundaries, saying how much.
std::string capped(const std::string& text, std::size_t max) {
    if (text.size() <= max) return text;
    const auto isContinuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    std::size_t head = max / 2;
    while (head > 0 && isContinuation(head)) --head;
    std::size_t tail = text.size() - max / 4;
    while (tail < text.size() && isContinuation(tail)) ++tail;
    return text.substr(0, head) + " [... " + std::to_string(tail - head) + " bytes left out ...] " + text.substr(tail);
}

// "2026-12-22 18:40:01.123" in local time.
std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    const std::tm local = pcbtrans::os::localTime(secs);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms.count()));
    return text;
}

fs::path toPath(const std::string& utf8) { return pcbtrans::os::pathFromUtf8(utf8); }

// "2026-12-22 18:40:01.123 [pid:tid] ", the start of every line.
std::string linePrefix() {
    using namespace pcbtrans;
    return timestamp() + " [" + std::to_string(os::processId()) + ':' + std::to_string(os::threadId()) + "] ";
}

// Said on standard error, once in a process, when a folder on the way to a log
// is another user's link, which is not followed: the entries for that log
// are dropped (and counted) until it is mended.
void sayUntrustedLink(const fs::path& link, std::uintmax_t owner) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    const std::string text = "Jotbook: " + link.string() + " is a link owned by another user (uid " +
                             std::to_string(owner) + "); it is not followed, and the log's entries are dropped\n";
    std::fputs(text.c_str(), stderr);
}

}  // namespace

void Jotbook::put(const std::string& logFile, const std::string& where, const std::string& message) {
    try {
        std::string line = linePrefix();
        appendEscaped(line, capped(where, kMaxWhere));
        line += ": ";
        appendEscaped(line, capped(message, kMaxMessage));
        line += '\n';

        fs::path link;
        std::uintmax_t owner = 0;
        if (!jotbook::logos::linksTrusted(toPath(logFile), link, owner)) {
            sayUntrustedLink(link, owner);
            jotbook::addDropped(fs::absolute(toPath(logFile)), 1);
            return;
        }
        const fs::path file = fs::absolute(toPath(logFile));
        std::error_code ec;
        if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
        jotbook::appendCounted(file, line, jotbook::Rotation{}, [](std::uintmax_t dropped) {
            return linePrefix() + "Jotbook: " + std::to_string(dropped) +
                   " entries of this process were dropped before this one: the log could not be "
                   "rotated and was full, or could not be written\n";
        });
    } catch (...) {
        // A log must never take the host down; the entry is lost.
    }
}
