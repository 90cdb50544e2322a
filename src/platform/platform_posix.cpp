// POSIX side of the platform layer: stand-ins for the two Win32 code page
// conversions, and reading a naming file that refuses anything but a regular
// file.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pcbtrans::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length in units of a NUL-terminated text, terminator included.
template <class Unit>
int terminatedLength(const Unit* text) {
    int n = 0;
    while (text[n] != 0) ++n;
    return n + 1;
}

// Decodes one character from [p, end) and advances p. An ill-formed sequence
// yields U+FFFD and consumes its maximal well-formed prefix (at least one byte),
// as Windows does.
char32_t decodeUtf8(const unsigned char*& p, const unsigned char* end) {
    const unsigned char lead = *p++;
    if (lead < 0x80) return lead;
    int more;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return kReplacement;
    }
    for (int i = 0; i < more; ++i, lo = 0x80, hi = 0xBF) {
        if (p == end || *p < lo || *p > hi) return kReplacement;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return cp;
}

// Copies `out` into the caller's buffer the Win32 way: no buffer asks for the
// size, a buffer too small is a failure.
template <class Unit>
int deliver(const std::basic_string<Unit>& out, Unit* buffer, int capacity) {
    const int needed = static_cast<int>(out.size());
    if (buffer == nullptr || capacity == 0) return needed;
    if (capacity < needed) return 0;
    std::memcpy(buffer, out.data(), out.size() * sizeof(Unit));
    return needed;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int multiByteLen, WCHAR* wide, int wideLen) {
    if (codePage != CP_UTF8 || flags != 0 || multiByte == nullptr || wideLen < 0) return 0;
    if (multiByteLen < 0) multiByteLen = terminatedLength(multiByte);
    auto p = reinterpret_cast<const unsigned char*>(multiByte);
    const auto end = p + multiByteLen;
    std::u16string out;
    out.reserve(static_cast<std::size_t>(multiByteLen));
    while (p != end) {
        const char32_t cp = decodeUtf8(p, end);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return deliver(out, wide, wideLen);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideLen, char* multiByte, int multiByteLen,
                        const char* defaultChar, int* usedDefaultChar) {
    if (codePage != CP_ACP || flags != 0 || wide == nullptr || multiByteLen < 0 || defaultChar != nullptr ||
        usedDefaultChar != nullptr)
        return 0;
    if (wideLen < 0) wideLen = terminatedLength(wide);

    // nl_langinfo follows the calling thread's locale (uselocale) in glibc.
    const iconv_t cd =
        iconv_open(nl_langinfo(CODESET), __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-16LE" : "UTF-16BE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;

    std::string out;
    char chunk[256];
    auto in = const_cast<char*>(reinterpret_cast<const char*>(wide));
    std::size_t inLeft = static_cast<std::size_t>(wideLen) * sizeof(WCHAR);
    while (inLeft > 0) {
        char* dst = chunk;
        std::size_t dstLeft = sizeof chunk;
        const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(chunk, static_cast<std::size_t>(dst - chunk));
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // Not representable (EILSEQ) or cut off (EINVAL): one '?' per character.
        out.push_back('?');
        const auto unit = *reinterpret_cast<const char16_t*>(in);
        std::size_t skip = sizeof(char16_t);
        if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 2 * sizeof(char16_t)) {
            const auto next = *reinterpret_cast<const char16_t*>(in + sizeof(char16_t));
            if (next >= 0xDC00 && next <= 0xDFFF) skip *= 2;
        }
        skip = skip < inLeft ? skip : inLeft;
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return deliver(out, multiByte, multiByteLen);
}

NamingFile openNamingFile(const char* path) {
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever;
    // it is refused below anyway, and it changes nothing for a regular file.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        errno = error;
        return {};
    }
    return NamingFile(fd, static_cast<std::uint64_t>(st.st_size));
}

int threadError() { return errno; }
void setThreadError(int error) { errno = error; }

// Narrow paths are the bytes themselves.
bool opensWide(const char*) { return false; }
NamingFile openNamingFileWide(const char*) { return {}; }

long long NamingFile::readRaw(char* buffer, std::size_t capacity) {
    if (left_ < capacity) capacity = static_cast<std::size_t>(left_);
    if (capacity == 0) return 0;
    ssize_t n;
    while ((n = ::read(handle_, buffer, capacity)) < 0 && errno == EINTR) {
    }
    if (n > 0) left_ -= static_cast<std::uint64_t>(n);
    return n;
}

// The bytes as they are: a text stream changes nothing here.
long long NamingFile::read(char* buffer, std::size_t capacity) { return readRaw(buffer, capacity); }

void NamingFile::close() {
    if (handle_ != kClosed) ::close(std::exchange(handle_, kClosed));
}

}  // namespace pcbtrans::platform
