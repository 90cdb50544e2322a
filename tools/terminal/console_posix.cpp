// A POSIX terminal takes UTF-8 as it is, and the arguments are its bytes.
#include "console.h"

#include <unistd.h>

namespace tool {

std::vector<std::string> utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool ownsItsConsole() { return false; }
bool outputIsTerminal() { return ::isatty(1) == 1; }
void waitForKey() {}

struct Console::Impl {};
Console::Console() = default;
Console::~Console() = default;

}  // namespace tool
