// POSIX side of the operating-system layer.
#include "platform/os.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <iconv.h>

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

// Reads the link the kernel keeps to the running executable. The error_code overload keeps a
// failed read from throwing, and the caller gets an empty path instead.
std::filesystem::path programPath() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }
// The kernel's thread id, not pthread_self: in the main thread it equals processId().
unsigned long threadId() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }

std::string computerName() {
    char name[256] = {};
    // One byte is held back from the zeroed buffer, so a name cut to fit still ends in a NUL.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::filesystem::path pathFromUtf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string userInterfaceLanguage() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to nothing counts as unset, and the next one is tried.
        if (value == nullptr || *value == '\0') continue;
        const std::string_view all(value);
        return std::string(all.substr(0, all.find(':')));  // LANGUAGE is a list, "zh_CN:en"
    }
    return {};
}

std::optional<std::string> utf8FromGbk(std::string_view bytes) {
    const iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(bytes), out;
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char chunk[4096];
    bool ok = true;
    // iconv moves src and srcLeft on, so each round resumes where the last ran out of room. 3000
    // Chinese characters, 6000 bytes of GBK, become 9000 bytes in three rounds: 1365 characters
    // fill 4095 bytes, twice, then 270 are left. Empty input skips the loop and gives an empty
    // string, not nullopt.
    while (ok && srcLeft > 0) {
        char* dst = chunk;
        std::size_t dstLeft = sizeof chunk;
        // E2BIG only asks for another round; EILSEQ and EINVAL are not GBK.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) && errno != E2BIG) ok = false;
        out.append(chunk, sizeof chunk - dstLeft);
    }
    iconv_close(cd);
    return ok ? std::optional<std::string>(std::move(out)) : std::nullopt;
}

// Does the whole conversion and drops the text; false also when iconv offers no GBK converter.
bool decodesAsGbk(std::string_view bytes) { return utf8FromGbk(bytes).has_value(); }

unsigned long lastErrorCode() { return static_cast<unsigned long>(errno); }

std::string errorText(unsigned long code, unsigned short) {
    std::string text = std::strerror(static_cast<int>(code));
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

bool writeAll(int fd, const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (written < size) {
        // A short write is carried on: if 4 of 10 bytes went out, the next call starts at offset 4
        // with 6 left.
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // A write that returns 0 sets no errno, so a stale value would pass for the reason.
            errno = 0;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

int openLockFile(const std::filesystem::path& file) {
    // Without O_CLOEXEC a program started meanwhile would inherit the descriptor and could keep
    // the lock held after this process closes it.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EACCES) {
        // Another user's lock file may still be locked read-only; where there
        // is none, the folder's permission is what failed, not a missing file.
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) errno = EACCES;
    }
    return fd;
}

TryLock tryLockFile(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return TryLock::Locked;
    return errno == EWOULDBLOCK || errno == EINTR ? TryLock::Busy : TryLock::Failed;
}

bool stillNamed(int fd, const std::filesystem::path& file) {
    struct stat mine {
    }, named{};
    // lstat looks at a link itself, not its target, so a link put under the name does not match.
    // Inode numbers are unique only within one device, hence both are compared.
    return ::fstat(fd, &mine) == 0 && ::lstat(file.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

}  // namespace pcbtrans::os
