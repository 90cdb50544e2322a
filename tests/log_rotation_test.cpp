// The log file's rotation: generations shift up, the oldest goes, and many
// writers in threads and processes never split, lose or repeat an entry.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jotbook/log_file.h"
#include "support/test_support.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/wait.h>
#  include <unistd.h>
#endif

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

// A line longer than the limit gets a file of its own; one longer than the
// hard limit is dropped.
TEST_F(LogRotation, ALineLongerThanTheLimitGetsAFileOfItsOwn) {
    const fs::path log = dir_ / "app.log";
    const std::string big(300, 'x');
    const jotbook::Rotation rotation{100, 5, 400};
    EXPECT_TRUE(jotbook::appendLine(log, "small\n", rotation));
    EXPECT_TRUE(jotbook::appendLine(log, big + '\n', rotation));
    EXPECT_FALSE(jotbook::appendLine(log, std::string(400, 'y') + '\n', rotation));
    EXPECT_TRUE(jotbook::appendLine(log, "after\n", rotation));
    EXPECT_EQ(linesOf(log), std::vector<std::string>{"after"});
    EXPECT_EQ(linesOf(generation(log, 1)), std::vector<std::string>{big});
    EXPECT_EQ(linesOf(generation(log, 2)), std::vector<std::string>{"small"});
}

// What keeps a log from rotating: on Windows a log viewer holding the file
// without delete sharing; on POSIX a folder the writer may not change.
class BlockedRotation {
public:
    explicit BlockedRotation(const fs::path& log) : log_(log) {
#if defined(_WIN32)
        viewer_ = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        std::ofstream{log};
        const auto rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
        fs::permissions(log, rw);
        fs::permissions(log.parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
#endif
    }
    ~BlockedRotation() { unblock(); }
    BlockedRotation(const BlockedRotation&) = delete;
    BlockedRotation& operator=(const BlockedRotation&) = delete;
    void unblock() {
#if defined(_WIN32)
        if (viewer_ != INVALID_HANDLE_VALUE) CloseHandle(viewer_);
        viewer_ = INVALID_HANDLE_VALUE;
#else
        fs::permissions(log_.parent_path(), fs::perms::all);
#endif
    }

private:
    fs::path log_;
#if defined(_WIN32)
    HANDLE viewer_ = INVALID_HANDLE_VALUE;
#endif
};

// Runs `scenario(unblock)`, whose `unblock()` lifts the block, as a writer
// that the block applies to: when the test runs as root, whom no folder mode
// stops, in a child process that is nobody, the parent lifting the block when
// asked. Returns what the scenario returned.
template <class Scenario>
bool asBlockedWriter(BlockedRotation& blocked, Scenario scenario) {
#if !defined(_WIN32)
    if (::geteuid() == 0) {
        int ask[2], done[2];
        if (::pipe(ask) != 0 || ::pipe(done) != 0) return false;
        const pid_t child = ::fork();
        if (child == 0) {
            char c = 'u';
            const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && scenario([&] {
                if (::write(ask[1], &c, 1) != 1 || ::read(done[0], &c, 1) != 1) ::_exit(2);
            });
            ::_exit(ok ? 0 : 1);
        }
        ::close(ask[1]);
        ::close(done[0]);
        char c = 0;
        if (::read(ask[0], &c, 1) == 1) {
            blocked.unblock();
            if (::write(done[1], &c, 1) != 1) return false;
        }
        ::close(ask[0]);
        ::close(done[1]);
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
#endif
    return scenario([&] { blocked.unblock(); });
}

// When the log cannot be rotated it grows to its hard limit and no further:
// later lines are dropped and counted, and the first line written once
// rotation works again says how many.
TEST_F(LogRotation, UnrotatableLogStopsAtTheHardLimitAndCountsWhatItDrops) {
    const fs::path folder = dir_ / "logs";
    fs::create_directories(folder);
    const fs::path log = folder / "app.log";
    const jotbook::Rotation rotation{1000, 5, 2000};
    const std::string line = std::string(99, 'x') + '\n';
    const auto note = [](std::uintmax_t n) { return "dropped " + std::to_string(n) + "\n"; };

    BlockedRotation blocked(log);
    EXPECT_TRUE(asBlockedWriter(blocked, [&](auto unblock) {
        int written = 0;
        for (int i = 0; i < 300; ++i) written += jotbook::appendCounted(log, line, rotation, note);
        // 20 lines fit below the hard limit; nothing else in the folder grew.
        std::uintmax_t folderBytes = 0;
        for (const auto& entry : fs::directory_iterator(folder)) folderBytes += entry.file_size();
        if (written != 20 || fs::file_size(log) != 2000 || folderBytes != 2000) return false;
        unblock();
        return jotbook::appendCounted(log, "after\n", rotation, note);
    }));
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += line;
    EXPECT_EQ(readFile(generation(log, 1)), twenty);
    EXPECT_EQ(linesOf(log), (std::vector<std::string>{"dropped 280", "after"}));
    EXPECT_FALSE(fs::exists(generation(log, 0)));
    EXPECT_FALSE(fs::exists(generation(log, 2)));
}

// A generation held open (a viewer on Windows; a name that cannot be
// replaced elsewhere) stops the shift where it stands: no generation is lost
// however often rotation is tried, and it goes on once the hold is gone.
TEST_F(LogRotation, StuckGenerationLosesNothing) {
    const fs::path log = dir_ / "app.log";
    const jotbook::Rotation rotation{100, 3, 1000};
    const auto lineOf = [](int i) {
        std::string line = "line " + std::to_string(i);
        line.resize(49, '.');
        return line + '\n';
    };
    int i = 0;
    for (; i < 8; ++i) ASSERT_TRUE(jotbook::appendLine(log, lineOf(i), rotation));  // app.log, .1, .2, .3: full
    const std::string first = readFile(generation(log, 1));
    const std::string second = readFile(generation(log, 2));
#if defined(_WIN32)
    const HANDLE viewer = CreateFileW(generation(log, 2).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
#else
    // A folder in the way of generation 2's next name cannot be replaced.
    const fs::path third = generation(log, 3);
    fs::remove(third);
    fs::create_directories(third / "in the way");
#endif
    for (int n = 0; n < 30; ++n, ++i) jotbook::appendLine(log, lineOf(i), rotation);
    EXPECT_EQ(readFile(generation(log, 2)), second) << "the stuck generation stays";
    EXPECT_EQ(readFile(generation(log, 0)), lineOf(6) + lineOf(7)) << "the file moved aside";
    EXPECT_EQ(readFile(generation(log, 1)), first);
    EXPECT_LE(fs::file_size(log), rotation.hardMaxBytes);
#if defined(_WIN32)
    CloseHandle(viewer);
#else
    fs::remove_all(third);
#endif
    // The rotation left half done goes on: the aside file and the stuck
    // generation move up, then the full file rotates.
    for (int n = 0; n < 3; ++n, ++i) jotbook::appendLine(log, lineOf(i), rotation);
    EXPECT_FALSE(fs::exists(generation(log, 0)));
    EXPECT_FALSE(fs::exists(generation(log, 4)));
    EXPECT_EQ(readFile(generation(log, 3)), first);
    EXPECT_EQ(readFile(generation(log, 2)), lineOf(6) + lineOf(7));
    EXPECT_EQ(linesOf(log).back(), lineOf(i - 1).substr(0, 49));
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
