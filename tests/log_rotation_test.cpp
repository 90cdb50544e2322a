// The log file's rotation: generations shift up, the oldest goes, and many
// writers in threads and processes never split, lose or repeat an entry.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jotbook/log_file.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using jotbook::generation;

class LogRotation : public TempDirTest {};

std::vector<std::string> linesOf(const fs::path& file) {
    std::istringstream in(readFile(file));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST_F(LogRotation, GenerationsShiftUpAndTheOldestIsDropped) {
    const fs::path log = dir_ / "app.log";
    // 40-byte lines, 100-byte files: two lines a file.
    for (int i = 0; i < 20; ++i) {
        std::string line = "line " + std::to_string(i);
        line.resize(39, '.');
        jotbook::appendLine(log, line + '\n', {100, 5});
    }
    auto expect = [](int first) {
        std::vector<std::string> want;
        for (int i = first; i < first + 2; ++i) {
            std::string line = "line " + std::to_string(i);
            line.resize(39, '.');
            want.push_back(line);
        }
        return want;
    };
    EXPECT_EQ(generation(log, 1), dir_ / "app.1.log");
    EXPECT_EQ(linesOf(log), expect(18));
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(linesOf(generation(log, n)), expect(18 - 2 * n)) << "generation " << n;
    EXPECT_FALSE(fs::exists(generation(log, 6)));
}

TEST_F(LogRotation, ALineLongerThanTheLimitStillGetsWritten) {
    const fs::path log = dir_ / "app.log";
    const std::string big(300, 'x');
    jotbook::appendLine(log, "small\n", {100, 5});
    jotbook::appendLine(log, big + '\n', {100, 5});
    jotbook::appendLine(log, "after\n", {100, 5});
    EXPECT_EQ(linesOf(log), std::vector<std::string>{"after"});
    EXPECT_EQ(linesOf(generation(log, 1)), std::vector<std::string>{big});
    EXPECT_EQ(linesOf(generation(log, 2)), std::vector<std::string>{"small"});
}

// Writers in this process's threads and in other processes push the log past
// its limit again and again: the files stay within the limit, every line is
// whole, and every entry is there once, in its writer's order. (The limit is
// set so that no generation needs dropping: then a lost entry shows.)
TEST_F(LogRotation, ManyWritersInThreadsAndProcesses) {
    const fs::path log = dir_ / "app.log";
    const std::uintmax_t maxBytes = 320 * 1024;
    const long count = 3000;  // 7 writers of ~75-byte lines: 1.55 MB, four to five files' worth
    const std::string padding(60, '.');

    std::vector<std::unique_ptr<Process>> processes;
    for (int p = 0; p < 3; ++p)
        processes.push_back(std::make_unique<Process>(
            programBeside("pcbtrans_test_helper"),
            std::vector<std::string>{"log", utf8(log), "process" + std::to_string(p), std::to_string(count),
                                     std::to_string(maxBytes)}));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const std::string writer = "thread" + std::to_string(t);
            for (long i = 0; i < count; ++i)
                jotbook::appendLine(log, writer + ' ' + std::to_string(i) + ' ' + padding + '\n', {maxBytes, 5});
        });
    for (auto& t : threads) t.join();
    for (auto& p : processes) EXPECT_EQ(p->wait(), 0);

    ASSERT_TRUE(fs::exists(generation(log, 4))) << "rotated at least four times";
    EXPECT_FALSE(fs::exists(generation(log, 6)));
    const std::regex entry(R"((\w+) (\d+) \.{60})");
    std::map<std::string, std::vector<long>> seen;  // writer: its sequence numbers, oldest file first
    std::uintmax_t retained = 0;
    for (int n = 5; n >= 0; --n) {
        const fs::path file = n == 0 ? log : generation(log, n);
        if (n == 5 && !fs::exists(file)) continue;
        EXPECT_LE(fs::file_size(file), maxBytes) << file;
        retained += fs::file_size(file);
        for (const auto& line : linesOf(file)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, entry)) << "torn line in " << file << ": " << line.substr(0, 80);
            seen[m[1].str()].push_back(std::stol(m[2].str()));
        }
    }
    EXPECT_LE(retained, 6 * maxBytes);
    EXPECT_EQ(seen.size(), 7u);
    for (const auto& [writer, numbers] : seen) {
        SCOPED_TRACE(writer);
        ASSERT_EQ(numbers.size(), static_cast<std::size_t>(count)) << "an entry lost or written twice";
        for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<long>(i));
    }
}

}  // namespace
