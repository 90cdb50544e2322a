// Recognising a file saved in the Chinese ANSI code page, with the platform's
// own converter (iconv on POSIX, MultiByteToWideChar on Windows).
#pragma once

#include <string_view>

namespace tool {

// Whether `bytes` decode as GBK (code page 936) without a single invalid
// sequence.
bool decodesAsGbk(std::string_view bytes);

}  // namespace tool
