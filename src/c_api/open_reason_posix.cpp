// The lookup's reason is errno itself.
#include "c_api/open_reason.h"

#include <cerrno>

namespace pcbtrans::c_api {

// Groups errno into the few reported values, so it must run before another call changes errno.
int openReason() {
    switch (const int error = errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ENOENT;
    case EACCES:
    case EPERM: return EACCES;
    case EISDIR:
    case ENODEV:
    case ENOMEM:
    case EFBIG: return error;
    // An errno of 0 also gives EIO.
    default: return EIO;
    }
}

}  // namespace pcbtrans::c_api
