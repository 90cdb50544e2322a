// What the logging library and the operator tool ask of the operating system
// alike: local time, the program's path, process and thread ids, UTF-8 paths
// (and UTF-16 on Windows), the user interface's language, GBK, the system's
// error texts, whole writes and lock files (POSIX). One source per platform;
// nothing here allocates more than its result, logs, or throws on its own.
// The editor's needs (a random token, the browser, an exclusive port) are in
// local_page.h, so that the libraries never link the network; the pauses
// between tries for a lock in backoff.h, the numbered generations of a file
// in generations.h (both header-only, the same on every platform).
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pcbtrans::os {

// `t` as local time (localtime_r or localtime_s: no shared buffer).
std::tm localTime(std::time_t t);

// The running program's own file.
std::filesystem::path programPath();

// Whether the shell expands * and ? in arguments (POSIX shells do, cmd does not).
#if defined(_WIN32)
constexpr bool kShellExpandsWildcards = false;
#else
constexpr bool kShellExpandsWildcards = true;
#endif

unsigned long processId();
unsigned long threadId();

// This computer's network name (gethostname; on Windows its DNS host name),
// as the system gives it; empty when it cannot tell.
std::string computerName();

// A path from UTF-8 bytes: on Windows through UTF-16, which every file API
// of the system takes; elsewhere the bytes themselves.
std::filesystem::path pathFromUtf8(std::string_view utf8);

#if defined(_WIN32)
// UTF-8 and UTF-16 into each other; an ill-formed sequence becomes U+FFFD.
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);
#endif

// The user interface's language as the system names it: on Windows "zh" or
// "en" from the user's UI language, elsewhere the first of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG that is set ("zh_CN.UTF-8"); "" for none.
std::string userInterfaceLanguage();

// Whether `bytes` decode as GBK (code page 936) without an error.
bool decodesAsGbk(std::string_view bytes);
// `bytes` decoded as GBK, in UTF-8; nullopt when they are not GBK.
std::optional<std::string> utf8FromGbk(std::string_view bytes);

// The last error of this thread (errno, GetLastError). Read it first, before
// any other call can change it.
unsigned long lastErrorCode();
// The system's text for an error code, in UTF-8 on one line, without a final
// full stop (Western or ideographic); "" where the system has none. On
// Windows in the language `languageId` (a LANGID) where the system has it,
// else in the user's; POSIX ignores it.
std::string errorText(unsigned long code, unsigned short languageId = 0);

#if !defined(_WIN32)
// Writes all of `size` bytes to `fd`, again after an interruption. False when
// a write fails (errno says why) or writes nothing (errno 0); `written` tells
// how far it got.
bool writeAll(int fd, const char* data, std::size_t size, std::size_t& written);

// A lock file beside what it guards: created 0666 before the umask, so that
// the folder's group shares it, or opened read-only where only that is
// allowed (flock needs no more); never through a link. -1 on failure, errno
// says why.
int openLockFile(const std::filesystem::path& file);

// flock(LOCK_EX | LOCK_NB): it excludes other threads of this process too,
// each of which opens the file anew. Busy when another holds it (or a signal
// came), Failed otherwise (errno says why).
enum class TryLock { Locked, Busy, Failed };
TryLock tryLockFile(int fd);

// Whether `fd` is still the file named `file`: not renamed away or removed
// since it was opened (a lock on a file that lost its name counts for nothing).
bool stillNamed(int fd, const std::filesystem::path& file);
#endif

}  // namespace pcbtrans::os
