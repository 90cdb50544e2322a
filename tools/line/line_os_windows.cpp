// SHA-256 through the system's cryptography (BCrypt, in every Windows since
// Vista): see line_os.h.
#include "line_os.h"

#include <cstdint>
#include <stdexcept>

#include <windows.h>
#include <bcrypt.h>

#include "output.h"
#include "platform/os.h"

namespace tool {

std::string sha256Hex(std::string_view bytes) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32];
    bool ok = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
              BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
    // BCryptHashData takes a ULONG: a file of more than 4 GiB goes in pieces.
    for (std::size_t at = 0; ok && at < bytes.size();) {
        const ULONG n = static_cast<ULONG>(bytes.size() - at < 0x40000000u ? bytes.size() - at : 0x40000000u);
        ok = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)), n, 0) >= 0;
        at += n;
    }
    ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) >= 0;
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) throw std::runtime_error("SHA-256 is not available from the system");
    return hexOf(digest, sizeof digest);
}

std::string userName() {
    wchar_t name[257] = {};
    DWORD n = 257;
    if (!GetUserNameW(name, &n) || n == 0) return "?";
    return pcbtrans::os::utf8FromWide(std::wstring_view(name, n - 1));
}

}  // namespace tool
