// The naming files the deploy tests put in place hold one pair for type 7,
// "EnN" and "名N"; a host must only ever see one of them whole.
#pragma once

#include <pcbtrans.h>

#include <chrono>
#include <string>
#include <thread>

namespace testing_support {

constexpr const char* kPairCn = "\xe5\x90\x8d";  // 名

inline bool isDeployedPair(bool found, const std::string& en, const std::string& cn) {
    return found && en.size() > 2 && cn.size() > 3 && en.compare(0, 2, "En") == 0 && cn.compare(0, 3, kPairCn) == 0 &&
           en.substr(2) == cn.substr(3);
}

struct Lookups {
    long calls = 0;
    long failures = 0;  // false, an exception, or not a whole deployed pair
};

// Looks type 7 up in `path` as a host does, a millisecond between calls,
// until `stop()` says so.
template <class Stop>
Lookups lookUpUntil(const std::string& path, Stop stop) {
    Lookups counted;
    while (!stop()) {
        std::string en, cn;
        bool found = false;
        try {
            found = transDefectEnumToString(path.c_str(), PCBDefectType{7}, en, cn);
        } catch (...) {
        }
        ++counted.calls;
        if (!isDeployedPair(found, en, cn)) ++counted.failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return counted;
}

}  // namespace testing_support
