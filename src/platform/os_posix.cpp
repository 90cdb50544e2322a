// POSIX side of the operating-system layer.
#include "platform/os.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pcbtrans::os {

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }
unsigned long threadId() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }

std::filesystem::path pathFromUtf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

unsigned long lastErrorCode() { return static_cast<unsigned long>(errno); }

std::string errorText(unsigned long code) {
    std::string text = std::strerror(static_cast<int>(code));
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

bool writeAll(int fd, const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = 0;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

int openLockFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

TryLock tryLockFile(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return TryLock::Locked;
    return errno == EWOULDBLOCK || errno == EINTR ? TryLock::Busy : TryLock::Failed;
}

bool stillNamed(int fd, const std::filesystem::path& file) {
    struct stat mine {}, named {};
    return ::fstat(fd, &mine) == 0 && ::lstat(file.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

}  // namespace pcbtrans::os
