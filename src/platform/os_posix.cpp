// POSIX side of the operating-system layer.
#include "platform/os.h"

#include <cerrno>
#include <cstring>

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

}  // namespace pcbtrans::os
