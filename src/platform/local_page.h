// What the operator tool's local page asks of the operating system: a
// secret from its random generator, the user's browser, and a port no other
// program can share. Apart from os.h so that the libraries the hosts load
// never link the system's network or shell libraries.
#pragma once

#include <cstddef>
#include <string>

namespace pcbtrans::os {

// `size` bytes from the system's random generator (getrandom,
// BCryptGenRandom); false when it gives none.
bool randomBytes(void* out, std::size_t size);

// Opens `url` in the user's default browser (ShellExecuteW, xdg-open)
// without waiting for it; false when that cannot be started.
bool openInBrowser(const std::string& url);

// Before bind: on Windows no other socket may bind this port while it is
// held (SO_EXCLUSIVEADDRUSE); elsewhere binding an address in use already
// fails. `socket` is the native handle.
bool takePortExclusively(unsigned long long socket);

}  // namespace pcbtrans::os
