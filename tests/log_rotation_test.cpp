// The log file's rotation: generations shift up, the oldest goes, and many
// writers in threads and processes never split, lose or repeat an entry.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <atomic>
#include <cstdlib>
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
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace {

using namespace testing_support;
using jotbook::generation;

class LogRotation : public TempDirTest {};

// Rotation at `maxBytes` for writers that wait for each other as long as it
// takes: the tests of many writers at once count every entry, and under Wine
// a queue of them can outlast the short wait a host gets.
jotbook::Rotation patient(std::uintmax_t maxBytes) {
    jotbook::Rotation r{maxBytes, 5};
    r.lockWait = std::chrono::seconds(60);
    return r;
}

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
#if defined(_WIN32)
    // Under Wine each entry costs milliseconds: fewer entries, smaller files,
    // the same number of rotations.
    const std::uintmax_t maxBytes = 110 * 1024;
    const long count = 1000;  // 7 writers of ~75-byte lines: 525 kB, four to five files' worth
#else
    const std::uintmax_t maxBytes = 320 * 1024;
    const long count = 3000;  // 7 writers of ~75-byte lines: 1.55 MB, four to five files' worth
#endif
    const std::string padding(60, '.');

    std::vector<std::unique_ptr<Process>> processes;
    for (int p = 0; p < 3; ++p)
        processes.push_back(
            std::make_unique<Process>(programBeside("pcbtrans_test_helper"),
                                      std::vector<std::string>{"log", utf8(log), "process" + std::to_string(p),
                                                               std::to_string(count), std::to_string(maxBytes)}));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const std::string writer = "thread" + std::to_string(t);
            for (long i = 0; i < count; ++i)
                jotbook::appendLine(log, writer + ' ' + std::to_string(i) + ' ' + padding + '\n', patient(maxBytes));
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

// Where the log cannot be rotated (POSIX: NAME.lock is a folder, as where
// the folder cannot be written; Windows: a viewer holds the log without
// delete sharing) the hard limit holds for any number of writers at once:
// the size check and the write are one step.
TEST_F(LogRotation, HardLimitHoldsForManyWritersWithoutRotation) {
    const fs::path log = dir_ / "app.log";
#if defined(_WIN32)
    BlockedRotation blocked(log);
#else
    fs::create_directories(fs::path(log) += ".lock");
#endif
    const std::uintmax_t hardMax = 2u << 20;
    std::vector<std::unique_ptr<Process>> processes;
    for (int p = 0; p < 16; ++p)  // 16 × 4 × 10 entries of 10 kB: three times the limit
        processes.push_back(
            std::make_unique<Process>(programBeside("pcbtrans_test_helper"),
                                      std::vector<std::string>{"log", utf8(log), "p" + std::to_string(p), "10", "1024",
                                                               std::to_string(hardMax), "4"}));
    for (auto& p : processes) EXPECT_EQ(p->wait(), 0);
    EXPECT_LE(fs::file_size(log), hardMax);
    EXPECT_GT(fs::file_size(log), hardMax - 20000) << "filled up to the limit";
    EXPECT_FALSE(fs::exists(generation(log, 1)));
    const std::regex entry(R"(p\d+\.\d \d+ \.{10000})");
    for (const auto& line : linesOf(log)) ASSERT_TRUE(std::regex_match(line, entry)) << "torn: " << line.substr(0, 40);
}

// Another user's reader that locks the log or its rotation lock and never
// lets go (or a host paused in a debugger) keeps no writer waiting past the
// bound: the line is dropped and counted, and the next one says so.
TEST_F(LogRotation, LockHeldForeverKeepsNoWriterWaiting) {
    const fs::path log = dir_ / "app.log";
    const jotbook::Rotation rotation{100, 5, 10000, std::chrono::milliseconds(50)};
    ASSERT_TRUE(jotbook::appendLine(log, std::string(99, 'x') + '\n', rotation));  // full: the next line rotates
    struct Hold {
        const char* how;
        fs::path file;
        int written;  // of five lines
    };
    const Hold holds[] = {
#if defined(_WIN32)
        {"hold", log, 5},  // a lock on the log's bytes is no writer's business
        {"hold", fs::path(log) += ".lock", 5},
        {"hold-turn", log, 0},  // the writers' turn itself
#else
        {"hold", log, 0},                       // the log's own lock: no line is written without it
        {"hold", fs::path(log) += ".lock", 5},  // the rotation lock: no rotation, the lines still go in
#endif
    };
    for (const Hold& h : holds) {
        SCOPED_TRACE(std::string(h.how) + " " + utf8(h.file));
        if (!fs::exists(h.file)) writeFile(h.file, "");
        const fs::path ready = dir_ / "ready", stop = dir_ / "stop";
        fs::remove(ready), fs::remove(stop);
        Process holder(programBeside("pcbtrans_test_helper"), {h.how, utf8(h.file), utf8(ready), utf8(stop)});
        while (!fs::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto note = [](std::uintmax_t n) { return "dropped " + std::to_string(n) + "\n"; };
        // Run in a thread of its own: a writer that waited forever fails the
        // test here rather than hang it.
        std::atomic<int> written{-1};
        std::thread writer([&] {
            int n = 0;
            for (int i = 0; i < 5; ++i) n += jotbook::appendCounted(log, "entry\n", rotation, note);
            written = n;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (written < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (written < 0) {
            ADD_FAILURE() << "a writer hangs on a lock held by another process";
            std::_Exit(1);  // the writer still holds this frame's objects
        }
        writer.join();
        EXPECT_EQ(written.load(), h.written);
        writeFile(stop, "");
        EXPECT_EQ(holder.wait(), 0);
        if (h.written == 0) {
            EXPECT_TRUE(jotbook::appendCounted(log, "after\n", rotation, note));
            const auto lines = linesOf(log);
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[lines.size() - 2], "dropped 5");
            EXPECT_EQ(lines.back(), "after");
        }
    }
}

#if !defined(_WIN32)
// A log planted as a link (to a file of someone else's) is never opened:
// nothing is appended to its target.
TEST_F(LogRotation, PlantedLogLinkIsNeverWrittenThrough) {
    const fs::path victim = dir_ / "victim", log = dir_ / "app.log";
    writeFile(victim, "precious\n");
    fs::create_symlink(victim, log);
    EXPECT_FALSE(jotbook::appendLine(log, "entry\n", {}));
    EXPECT_EQ(readFile(victim), "precious\n");
    EXPECT_TRUE(fs::is_symlink(log));
}

// The log and its lock are created for the folder's group where the umask
// allows it (0666 before the umask), so that a second host user can log.
TEST_F(LogRotation, FilesCreatedForTheGroup) {
    const mode_t previous = ::umask(002);
    const fs::path log = dir_ / "app.log";
    const bool written = jotbook::appendLine(log, std::string(60, 'x') + '\n', {100, 5});
    const bool rotated = jotbook::appendLine(log, std::string(60, 'y') + '\n', {100, 5});
    ::umask(previous);
    ASSERT_TRUE(written && rotated);
    for (const fs::path& f : {log, generation(log, 1), fs::path(log) += ".lock"}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0664u) << f;
    }
}
#endif

}  // namespace
