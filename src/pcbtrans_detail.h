// Internal pieces of the translation operations, reachable by the tests and
// the fuzz target; none of this is exported.
#pragma once

#include <string>

#include "core/naming.h"

namespace pcbtrans::detail {

// Re-encodes NUL-terminated UTF-8 into the system's narrow code page (on POSIX
// the current LC_CTYPE codeset). Null or empty gives "". A character the code
// page lacks becomes its default character, so the result may not name the
// same file; it is only good for a second attempt at opening one.
std::string utf8ToAnsi(const char* text);

}  // namespace pcbtrans::detail
