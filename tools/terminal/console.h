// The command line and the terminal, as UTF-8 whatever the platform: on
// Windows the arguments come from the system as UTF-16, a console is written
// as Unicode (Chinese shows right under code page 936), a pipe or file gets
// UTF-8 bytes.
#pragma once

#include <string>
#include <vector>

namespace tool {

std::vector<std::string> utf8Arguments(int argc, char** argv);

// Whether the program has a console window of its own that closes when it
// ends: started from Explorer, not from a command prompt. Never on POSIX.
bool ownsItsConsole();
// Waits until a key is pressed on that console.
void waitForKey();
// Whether standard output is a terminal (a console window), not a pipe or file.
bool outputIsTerminal();

// For its lifetime, std::cout and std::cerr reach a console as Unicode.
class Console {
public:
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

private:
    struct Impl;
    Impl* impl_ = nullptr;
};

}  // namespace tool
