// What the line of PCs asks of the system: the version of a file, as the
// PCs are compared by it (SHA-256 of its bytes), and who runs the program,
// for the journal of runs. One source per platform.
#pragma once

#include <string>
#include <string_view>

namespace tool {

// SHA-256 of `bytes`, as 64 lowercase hexadecimal digits (the system's own
// on Windows, BCrypt; line_os_posix.cpp's elsewhere).
std::string sha256Hex(std::string_view bytes);

// The user this program runs as ("?" when the system cannot tell).
std::string userName();

}  // namespace tool
