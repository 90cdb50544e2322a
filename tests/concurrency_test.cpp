// Calls from many threads at once while an operator replaces the naming file.
#include <pcbtrans.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/recorder.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

class Concurrency : public TempDirTest {};

TEST_F(Concurrency, CallsSeeOneWholeFileOrTheOther) {
    const fs::path file = dir_ / "defect_names.json";
    const std::string oldNames = R"({"7": {"en": "OldEn", "cn": "OldCn"}})";
    const std::string newNames = R"({"9": {"padding": [1, 2, 3]}, "7": {"en": "NewEn", "cn": "NewCn"}})";
    writeFile(file, oldNames);
    const std::string path = utf8(file);
    takeRecordedPuts();

    // Status texts as one thread sees them, for the threads to compare with.
    struct Status {
        bool ok;
        std::string en, cn;
    };
    std::vector<Status> expected;
    for (int code = -17; code <= 5; ++code) {
        Status s;
        s.ok = transPCBStatusEnumToString(static_cast<PCBStatus>(code), s.en, s.cn);
        expected.push_back(s);
    }

    // The readers go on until the writer has landed enough replacements, so
    // that a slow start of the writer thread cannot leave the race untested.
    // The deadline only bounds a writer that never succeeds.
    constexpr int kReplacements = 50;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::atomic<bool> stop{false};
    std::atomic<int> replaced{0};
    std::atomic<int> mixed{0}, failed{0}, statusWrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            std::string en = "OldEn", cn = "OldCn";
            for (int i = 0; i < 300 || (replaced < kReplacements && std::chrono::steady_clock::now() < deadline); ++i) {
                if (t % 2 == 0) {
                    // A failed open must leave the previous, whole pair.
                    if (!transDefectEnumToString(path.c_str(), static_cast<PCBDefectType>(7), en, cn)) ++failed;
                    if (!((en == "OldEn" && cn == "OldCn") || (en == "NewEn" && cn == "NewCn"))) ++mixed;
                    // A host pauses between lookups. Without any pause Wine,
                    // which refuses every rename over an open file, would
                    // almost never let the writer in.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else {
                    const int code = i % 23 - 17;  // the table and a value beyond each end
                    const bool ok = transPCBStatusEnumToString(static_cast<PCBStatus>(code), en, cn);
                    const Status& want = expected[static_cast<std::size_t>(code + 17)];
                    if (ok != want.ok || en != want.en || cn != want.cn) ++statusWrong;
                }
            }
        });
    }

    // Replace by rename, as an editor or a deployment does. Windows (Wine
    // always) may refuse to replace a file that a reader has open at that
    // instant; that attempt is simply retried.
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            const fs::path next = dir_ / ("next" + std::to_string(i % 2) + ".json");
            writeFile(next, i % 2 == 0 ? newNames : oldNames);
            std::error_code ec;
            fs::rename(next, file, ec);
            if (!ec) ++replaced;
            std::this_thread::yield();
        }
    });
    for (auto& r : readers) r.join();
    stop = true;
    writer.join();

    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(statusWrong.load(), 0);
    EXPECT_GE(replaced.load(), kReplacements);
    // A replacement never makes a lookup miss the file.
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(takeRecordedPuts().empty());
}

}  // namespace
