// Windows side of local_page.h.
#include "platform/local_page.h"

#include "platform/os.h"

#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>

namespace pcbtrans::os {

// Asks Windows for random bytes, a browser window and sole use of a port, turning each call's own
// success code into a bool.
bool randomBytes(void* out, std::size_t size) {
    return BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

bool openInBrowser(const std::string& url) {
    const std::wstring wide = wideFromUtf8(url);
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns no real handle: a value above 32 means it started, 32 or less is an
    // error code.
    return result > 32;
}

bool takePortExclusively(unsigned long long socket) {
    const BOOL on = TRUE;
    return setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

}  // namespace pcbtrans::os
