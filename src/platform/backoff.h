// The pauses between tries for a lock another holds, for every lock there
// is (the log's, the target's): short at first, doubling up to `longest`,
// until `bound` has passed since the first try.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace pcbtrans::os {

class Backoff {
public:
    explicit Backoff(std::chrono::steady_clock::duration bound,
                     std::chrono::microseconds longest = std::chrono::milliseconds(2))
        : deadline_(std::chrono::steady_clock::now() + bound), longest_(longest) {}
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    // Waits a little; false once the bound has passed (at once for a bound of 0).
    bool pause() {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline_) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step_, deadline_ - now));
        step_ = std::min(step_ * 2, longest_);
        return true;
    }

private:
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::microseconds longest_;
    std::chrono::microseconds step_{50};
};

}  // namespace pcbtrans::os
