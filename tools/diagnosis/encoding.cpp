/*
 * Both branches let the platform's converter read the whole input and keep only whether it
 * succeeded, not the text it produced.
 */
#include "encoding.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <iconv.h>
#  include <string>
#endif

namespace tool {

#if defined(_WIN32)

bool decodesAsGbk(std::string_view bytes) {
    // MultiByteToWideChar returns 0 for a zero length just as for a failure, so empty input is
    // answered first.
    if (bytes.empty()) return true;
    return MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

#else

bool decodesAsGbk(std::string_view bytes) {
    const iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in(bytes);
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char chunk[4096];
    bool ok = true;
    while (ok && srcLeft > 0) {
        // Every round overwrites the same chunk; iconv itself advances src and srcLeft.
        char* dst = chunk;
        std::size_t dstLeft = sizeof chunk;
        // E2BIG only asks for another round; EILSEQ and EINVAL are not GBK.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) && errno != E2BIG)
            ok = false;
    }
    iconv_close(cd);
    return ok;
}

#endif

}  // namespace tool
