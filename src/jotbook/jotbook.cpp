// The logging library: appends one line per entry to a named log file.
#include <logging/jotbook.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <sys/syscall.h>
#  include <unistd.h>
#endif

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

// "2026-12-22 18:40:01.123" in local time.
std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms.count()));
    return text;
}

#if defined(_WIN32)

fs::path toPath(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return fs::path(wide);
}

unsigned long processId() { return GetCurrentProcessId(); }
unsigned long threadId() { return GetCurrentThreadId(); }

// One WriteFile on a handle opened for appending only, so the system puts it
// at the end. The lock over the whole file makes that hold for every writer,
// thread or process, also where appends are not atomic by themselves (Wine).
void appendLine(const fs::path& file, const std::string& line) {
    const HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    OVERLAPPED whole{};
    const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    if (locked) UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(h);
}

#else

fs::path toPath(const std::string& utf8) { return fs::path(utf8); }

unsigned long processId() { return static_cast<unsigned long>(getpid()); }
unsigned long threadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

// One write() with O_APPEND: the kernel places each write at the end whole, so
// entries from threads and processes sharing the file never interleave.
void appendLine(const fs::path& file, const std::string& line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

#endif

}  // namespace

void Jotbook::put(const std::string& logFile, const std::string& where,
                  const std::string& message) {
    try {
        std::string line = timestamp();
        line += " [" + std::to_string(processId()) + ':' + std::to_string(threadId()) + "] ";
        appendEscaped(line, where);
        line += ": ";
        appendEscaped(line, message);
        line += '\n';

        const fs::path file = fs::absolute(toPath(logFile));
        std::error_code ec;
        if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
        appendLine(file, line);
    } catch (...) {
        // A log must never take the host down; the entry is lost.
    }
}
