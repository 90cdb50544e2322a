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

bool openInBrowser(const std::string& file) {
    const std::wstring wide = wideFromUtf8(file);
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

// The user's temporary folder is in the profile, whose rights give it to
// the user (and the administrators and the system) alone; a folder and a
// file made there without a security descriptor of their own inherit them.
PrivateFile::PrivateFile(const std::string& name, const std::string& bytes) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    unsigned char random[8];
    if (n == 0 || n > MAX_PATH || !randomBytes(random, sizeof random)) return;
    std::wstring folder = std::wstring(temp, n) + L"pcbtrans-";
    for (const unsigned char b : random) folder += L"0123456789abcdef"[b >> 4], folder += L"0123456789abcdef"[b & 15];
    if (!CreateDirectoryW(folder.c_str(), nullptr)) return;
    folder_ = utf8FromWide(folder);
    const std::wstring file = folder + L"\\" + wideFromUtf8(name);
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    if (ok && written == bytes.size())
        path_ = utf8FromWide(file);
    else
        DeleteFileW(file.c_str());
}

PrivateFile::~PrivateFile() {
    if (!path_.empty()) DeleteFileW(wideFromUtf8(path_).c_str());
    if (!folder_.empty()) RemoveDirectoryW(wideFromUtf8(folder_).c_str());
}

bool takePortExclusively(unsigned long long socket) {
    const BOOL on = TRUE;
    return setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

}  // namespace pcbtrans::os
