/*
 * Keeps each recorded put in one shared list, in arrival order; a single mutex guards it, so
 * threads may record while another takes the list.
 */
#include "recorder.h"

#include <logging/jotbook.h>

#include <mutex>
#include <utility>

namespace {
std::mutex mutex;
std::vector<RecordedPut> calls;
}  // namespace

void Jotbook::put(const std::string& logFile, const std::string& where, const std::string& message) {
    const std::lock_guard<std::mutex> lock(mutex);
    calls.push_back({logFile, where, message});
}

std::vector<RecordedPut> takeRecordedPuts() {
    const std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(calls, {});
}
