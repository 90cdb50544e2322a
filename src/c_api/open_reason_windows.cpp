// The lookup's reason is the thread's last Win32 error.
#include "c_api/open_reason.h"

#include <cerrno>

#include <windows.h>

namespace pcbtrans::c_api {

// Translates the thread's last Win32 error into portable errno values, so it must run before
// another Win32 call replaces that error.
int openReason() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DIRECTORY: return EISDIR;
    case ERROR_BAD_FILE_TYPE: return ENODEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    // ERROR_SUCCESS also ends up here as EIO, so the result means something only after a failed
    // lookup.
    default: return EIO;
    }
}

}  // namespace pcbtrans::c_api
