// Windows side of the platform layer: the code page calls are the system's own.
#include "platform/platform.h"

namespace pcbtrans::platform {

// The narrow path goes through the active code page, as the second attempt at
// opening the naming file expects; a directory does not open here.
void openForReading(std::ifstream& fin, const char* path) { fin.open(path); }

}  // namespace pcbtrans::platform
