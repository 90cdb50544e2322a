// Jotbook: one-line entries appended to a log file.
#pragma once

#include <string>

#include <pcbtrans_export.h>

// The logging library that does the writing is a shared library of its own.
#if defined(_WIN32)
#  if defined(JOTBOOK_EXPORTS)
#    define JOTBOOK_API __declspec(dllexport)
#  else
#    define JOTBOOK_API __declspec(dllimport)
#  endif
#else
#  define JOTBOOK_API __attribute__((visibility("default")))
#endif

class Jotbook {
public:
    Jotbook() = default;
    Jotbook(const Jotbook&) = default;
    Jotbook(Jotbook&&) = default;
    // Defined out of line so that they are real exported functions everywhere.
    PCBTRANS_API Jotbook& operator=(const Jotbook&);
    PCBTRANS_API Jotbook& operator=(Jotbook&&) noexcept;

    // Writes one entry to the application's debug log, "DebugMessage/Veldrin.log"
    // relative to the current directory. Thread-safe; a log that cannot be
    // written loses the entry and reports nothing.
    PCBTRANS_API static void put(const std::string& where, const std::string& message);

    // Appends one line (time, process, thread, where, message) to `logFile`,
    // creating missing folders. Control characters are escaped, so an entry is
    // always one line. Each entry is a single append write under a lock that
    // all writers share (the file `logFile`.lock): threads and processes never
    // interleave. Before the file would grow past 10 MiB it is rotated: NAME.log
    // becomes NAME.1.log, older ones shift up to NAME.5.log and the oldest is
    // dropped, so one log takes about 60 MiB. A file that cannot be rotated
    // never grows past 20 MiB: further entries are dropped and counted, and
    // the next entry written says how many. Never throws; when the file
    // cannot be written the entry is dropped.
    JOTBOOK_API static void put(const std::string& logFile, const std::string& where, const std::string& message);
};
