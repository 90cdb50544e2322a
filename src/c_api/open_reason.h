// Why the lookup just made did not read its naming file, from the reason it
// left in the thread's error, as the errno values the C interface reports.
#pragma once

namespace pcbtrans::c_api {

// ENOENT (missing), EISDIR (a folder), EACCES (no right, or held without
// sharing), ENODEV (no regular file), ENOMEM, EFBIG (too large), or EIO.
int openReason();

}  // namespace pcbtrans::c_api
