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

// Opens `file` (UTF-8) in the user's default browser (ShellExecuteW,
// xdg-open) without waiting for it; false when that cannot be started. What
// is passed is on the browser's command line, which other users of the
// system can read: a file, never a secret.
bool openInBrowser(const std::string& file);

// A file only this user can read, in a new folder of its own that only this
// user can enter (POSIX: 0700 under $XDG_RUNTIME_DIR or the temporary folder,
// the file 0600; Windows: under the user's temporary folder in the profile,
// with its default rights), removed with its folder when this goes.
class PrivateFile {
public:
    PrivateFile(const std::string& name, const std::string& bytes);
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;
    // Its path in UTF-8; empty when it could not be made.
    const std::string& path() const { return path_; }

private:
    std::string folder_, path_;
};

// Before bind: on Windows no other socket may bind this port while it is
// held (SO_EXCLUSIVEADDRUSE); elsewhere binding an address in use already
// fails. `socket` is the native handle.
bool takePortExclusively(unsigned long long socket);

}  // namespace pcbtrans::os
