#include "jotbook/log_file.h"

#include <map>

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

bool writeAll(HANDLE h, const std::string& line) {
    DWORD written = 0;
    return WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}

void closeLog(HANDLE h) { CloseHandle(h); }

// Fails when `to` exists.
bool renameTo(const fs::path& from, const fs::path& to) { return MoveFileExW(from.c_str(), to.c_str(), 0) != 0; }

bool removeFile(const fs::path& file) { return DeleteFileW(file.c_str()) != 0; }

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

bool writeAll(int fd, const std::string& line) {
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void closeLog(int fd) { ::close(fd); }

// Fails when `to` exists; every writer that renames holds the lock.
bool renameTo(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const fs::path& file) { return ::unlink(file.c_str()) == 0; }

constexpr int kNoLog = -1;
using Log = int;

#endif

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
    int free = 1;  // the lowest free generation
    while (free <= keep && present(generation(file, free))) ++free;
    if (free > keep) {
        if (!removeFile(generation(file, keep))) return;
        free = keep;
    }
    for (int n = free - 1; n >= 1; --n)
        if (!renameTo(generation(file, n), generation(file, n + 1))) return;
    renameTo(aside, generation(file, 1));
}

}  // namespace

namespace {

struct DropCounts {
    std::mutex mutex;
    std::map<fs::path, std::uintmax_t> count;
};

DropCounts& dropCounts() {
    static DropCounts counts;  // lives as long as the process: kept counts are reported
    return counts;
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
    const WriterLock lock(file);
    Log log = openLog(file);
    if (log == kNoLog) return false;
    std::uintmax_t size = sizeOf(log);
    if (lock.held() && size > 0 && size + line.size() > rotation.maxBytes) {
        closeLog(log);
        rotate(file, rotation.keep);  // when refused, the file stays and grows to the hard limit
        log = openLog(file);
        if (log == kNoLog) return false;
        size = sizeOf(log);
    }
    const bool written = size + line.size() <= rotation.hardMaxBytes && writeAll(log, line);
    closeLog(log);
    return written;
}

}  // namespace jotbook
