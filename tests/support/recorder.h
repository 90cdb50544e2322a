// A stand-in for the logging library that records each three-argument
// Jotbook::put instead of writing it.
#pragma once

#include <string>
#include <vector>

#if defined(_WIN32)
#  if defined(JOTBOOK_EXPORTS)
#    define RECORDER_API __declspec(dllexport)
#  else
#    define RECORDER_API __declspec(dllimport)
#  endif
#else
#  define RECORDER_API __attribute__((visibility("default")))
#endif

struct RecordedPut {
    std::string logFile;
    std::string where;
    std::string message;
    bool operator==(const RecordedPut& o) const {
        return logFile == o.logFile && where == o.where && message == o.message;
    }
};

// Returns the calls recorded so far and forgets them.
RECORDER_API std::vector<RecordedPut> takeRecordedPuts();
