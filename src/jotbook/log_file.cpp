#include "jotbook/log_file.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <cstdio>
#  include <fcntl.h>
#  include <sys/file.h>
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

namespace {

#if defined(_WIN32)

// Held for the whole of one entry; closing the handle releases the lock.
class WriterLock {
public:
    explicit WriterLock(const fs::path& file) {
        const fs::path lock = fs::path(file) += ".lock";
        h_ = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED whole{};
        if (h_ != INVALID_HANDLE_VALUE && !LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
            CloseHandle(h_);
            h_ = INVALID_HANDLE_VALUE;
        }
    }
    ~WriterLock() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    bool held() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// The log is opened for appending only, so the system puts each write at the
// end, and shared fully, so that it can be renamed while others read it.
HANDLE openLog(const fs::path& file) {
    return CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::uintmax_t sizeOf(HANDLE h) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(h, &size) ? static_cast<std::uintmax_t>(size.QuadPart) : 0;
}

void writeAll(HANDLE h, const std::string& line) {
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void closeLog(HANDLE h) { CloseHandle(h); }

void renameOver(const fs::path& from, const fs::path& to) {
    MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

const HANDLE kNoLog = INVALID_HANDLE_VALUE;
using Log = HANDLE;

#else

class WriterLock {
public:
    explicit WriterLock(const fs::path& file) {
        const fs::path lock = fs::path(file) += ".lock";
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // flock, not fcntl: it excludes other threads of this process too,
        // since each entry opens the lock file anew.
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~WriterLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// O_APPEND: the kernel places each write at the end whole.
int openLog(const fs::path& file) { return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }

std::uintmax_t sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

void writeAll(int fd, const std::string& line) {
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void closeLog(int fd) { ::close(fd); }

void renameOver(const fs::path& from, const fs::path& to) { std::rename(from.c_str(), to.c_str()); }

constexpr int kNoLog = -1;
using Log = int;

#endif

// Renaming over an existing generation replaces it; a missing one is no error.
void rotate(const fs::path& file, int keep) {
    for (int n = keep - 1; n >= 1; --n) renameOver(generation(file, n), generation(file, n + 1));
    if (keep >= 1) renameOver(file, generation(file, 1));
}

}  // namespace

void appendLine(const fs::path& file, const std::string& line, const Rotation& rotation) {
    const WriterLock lock(file);
    Log log = openLog(file);
    if (log == kNoLog) return;
    const std::uintmax_t size = sizeOf(log);
    if (lock.held() && size > 0 && size + line.size() > rotation.maxBytes) {
        closeLog(log);
        rotate(file, rotation.keep);
        log = openLog(file);
        if (log == kNoLog) return;
    }
    writeAll(log, line);
    closeLog(log);
}

}  // namespace jotbook
