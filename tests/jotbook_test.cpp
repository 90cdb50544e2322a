// The logging library, seen through the file it writes.
#include <logging/jotbook.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jotbook/log_file.h"
#include "support/test_support.h"

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <sys/mount.h>
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <unistd.h>

#  include <cerrno>
#  include <cstring>
#endif

namespace {

using namespace testing_support;

std::vector<std::string> lines(const fs::path& file) {
    std::istringstream in(readFile(file));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// "2026-12-22 18:40:01.123 [pid:tid] where: message"
const std::regex kEntry(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[(\d+):(\d+)\] (.*))");

#if !defined(_WIN32)
constexpr int kProcessId = 2;  // the submatch of kEntry

// Checks that `log` holds `count` whole entries "writer: PAYLOAD", none cut
// or mixed with another, and returns the process or thread ids that wrote them.
std::set<std::string> writersOfWholeEntries(const fs::path& log, std::size_t count, const std::string& payload,
                                            int idField) {
    const auto got = lines(log);
    EXPECT_EQ(got.size(), count);
    std::set<std::string> ids;
    for (const auto& line : got) {
        std::smatch m;
        if (!std::regex_match(line, m, kEntry) || m[4].str() != "writer: " + payload) {
            ADD_FAILURE() << "not a whole entry: " << line.substr(0, 80);
            break;
        }
        ids.insert(m[idField].str());
    }
    return ids;
}
#endif

class JotbookLog : public TempDirTest {};

TEST_F(JotbookLog, OneLinePerEntryWithTimeProcessAndThread) {
    // Missing folders are made; the path is UTF-8, with Chinese folder names.
    const fs::path log = dir_ / u8path("\xe6\x97\xa5\xe5\xbf\x97") / "new" / "app.log";  // 日志/new/app.log
    Jotbook::put(utf8(log), "transDefectEnumToString", "Open C:\\a\\\xe7\xbc\xba.json failed!");
    Jotbook::put(utf8(log), "", "");
    const auto got = lines(log);
    ASSERT_EQ(got.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[0], m, kEntry)) << got[0];
    EXPECT_EQ(m[4].str(), "transDefectEnumToString: Open C:\\a\\\xe7\xbc\xba.json failed!");
    ASSERT_TRUE(std::regex_match(got[1], m, kEntry)) << got[1];
    EXPECT_EQ(m[4].str(), ": ");
    EXPECT_EQ(readFile(log).back(), '\n');
}

TEST_F(JotbookLog, ControlCharactersCannotForgeEntries) {
    const fs::path log = dir_ / "app.log";
    Jotbook::put(utf8(log), "wh\nere", "a\r\nfake entry\t\x01\x7f\x1b[2J end");
    const auto got = lines(log);
    ASSERT_EQ(got.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[0], m, kEntry)) << got[0];
    EXPECT_EQ(m[4].str(), R"(wh\nere: a\r\nfake entry\t\x01\x7f\x1b[2J end)");
}

TEST_F(JotbookLog, RelativePathIsUnderTheCurrentDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    Jotbook::put("DebugMessage/Veldrin.log", "where", "message");
    fs::current_path(previous);
    ASSERT_EQ(lines(dir_ / "DebugMessage" / "Veldrin.log").size(), 1u);
}

// Threads of one process: every line whole, none lost. The writers are given
// a minute to wait for each other, so that a loaded machine (which may keep
// one waiting past the usual limit, and then it drops its line by design)
// cannot make this fail; the limit itself is LogRotation.LockHeldForeverKeepsNoWriterWaiting.
TEST_F(JotbookLog, ThreadsNeverInterleave) {
    const fs::path log = dir_ / "app.log";
    const std::string payload(2000, 'x');  // longer than any stdio buffer split
    jotbook::Rotation patient;
    patient.lockWait = std::chrono::minutes(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                EXPECT_TRUE(jotbook::appendLine(log, "writer " + std::to_string(t) + ": " + payload + "\n", patient));
        });
    for (auto& th : threads) th.join();
    const auto got = lines(log);
    EXPECT_EQ(got.size(), 800u);
    std::map<std::string, int> perWriter;
    for (const auto& line : got) {
        const auto colon = line.find(": ");
        ASSERT_TRUE(colon != std::string::npos && line.substr(colon + 2) == payload)
            << "not whole: " << line.substr(0, 80);
        ++perWriter[line.substr(0, colon)];
    }
    EXPECT_EQ(perWriter.size(), 8u);
    for (const auto& [writer, n] : perWriter) EXPECT_EQ(n, 100) << writer;
}

#if !defined(_WIN32)
TEST_F(JotbookLog, ProcessesNeverInterleave) {
    const std::string log = utf8(dir_ / "app.log");
    const std::string payload(3000, 'p');
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 200; ++i) Jotbook::put(log, "writer", payload);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    EXPECT_EQ(writersOfWholeEntries(dir_ / "app.log", 800, payload, kProcessId).size(), 4u);
}
#endif

TEST_F(JotbookLog, UnwritableLogIsDroppedQuietly) {
    writeFile(dir_ / "file", "not a folder");
    EXPECT_NO_THROW(Jotbook::put(utf8(dir_ / "file" / "app.log"), "where", "message"));
    EXPECT_NO_THROW(Jotbook::put(utf8(dir_), "where", "message"));  // a folder, not a file
    EXPECT_NO_THROW(Jotbook::put("", "where", "message"));
    EXPECT_EQ(readFile(dir_ / "file"), "not a folder");
}

// An entry is as long as it needs and no longer: a message beyond a long
// path's length keeps its start and end, says how much was left out, and
// never splits a UTF-8 character.
TEST_F(JotbookLog, LongMessagesAreShortenedInTheMiddle) {
    const std::string log = utf8(dir_ / "app.log");
    std::string path = "C:/";
    while (path.size() < 200000) path += "检测数据/";
    path += "defect_names.json";
    Jotbook::put(log, "transDefectEnumToString", "Open " + path + " failed!");
    const auto got = lines(dir_ / "app.log");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LT(got[0].size(), 5000u);
    EXPECT_NE(got[0].find("transDefectEnumToString: Open C:/检测数据/"), std::string::npos);
    EXPECT_NE(got[0].find("bytes left out"), std::string::npos);
    EXPECT_EQ(got[0].substr(got[0].size() - 26), "/defect_names.json failed!");
    std::string::size_type bad = 0;
    for (std::size_t i = 0; i < got[0].size(); ++i) {
        const auto c = static_cast<unsigned char>(got[0][i]);
        if ((c & 0xC0) == 0x80 && (i == 0 || (static_cast<unsigned char>(got[0][i - 1]) & 0x80) == 0)) ++bad;
    }
    EXPECT_EQ(bad, 0u) << "a character cut";
}

#if !defined(_WIN32)
// A disk that fills up in the middle of an entry (a small tmpfs of its own,
// full but for the rest of the log's last page): the part written is taken
// back, and once there is room again the next entry, and the count of those
// dropped, start lines of their own.
TEST_F(JotbookLog, FullDiskNeverLeavesHalfAnEntry) {
    const fs::path disk = dir_ / "disk";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        PCBTRANS_SKIP_OUTSIDE_CI(std::string("cannot mount a small tmpfs here (needs root): ") + std::strerror(errno));
    struct Unmount {
        const fs::path& at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    const fs::path log = disk / "app.log";
    Jotbook::put(utf8(log), "writer", "first");
    {
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const std::string page(4096, 'f');
        while (::write(fd, page.data(), page.size()) > 0) {
        }
        ::close(fd);
    }
    Jotbook::put(utf8(log), "writer", std::string(4300, 'x'));  // more than the page has left
    EXPECT_EQ(lines(log).size(), 1u);
    fs::remove(disk / "filler");
    Jotbook::put(utf8(log), "writer", "last");
    const auto got = lines(log);
    ASSERT_EQ(got.size(), 3u) << readFile(log).substr(0, 300);
    for (const auto& line : got) EXPECT_TRUE(std::regex_match(line, kEntry)) << line.substr(0, 120);
    EXPECT_NE(got[0].find("writer: first"), std::string::npos);
    EXPECT_NE(got[1].find("1 entries of this process were dropped"), std::string::npos) << got[1];
    EXPECT_NE(got[2].find("writer: last"), std::string::npos);
}

// A folder on the way to the log that is another user's link, planted where
// the host works, is not followed: nothing is written where it points, the
// call returns as ever, and standard error says so once. A link of the
// host's own user is followed.
TEST_F(JotbookLog, AnotherUsersLinkIsNotFollowed) {
    const fs::path elsewhere = dir_ / "elsewhere";
    const fs::path planted = dir_ / "DebugMessage";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, planted);
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    if (::lchown(planted.c_str(), other, other) != 0)
        PCBTRANS_SKIP_OUTSIDE_CI(std::string("cannot give a link to another user here (needs root): ") +
                                 std::strerror(errno));
    const std::string log = utf8(planted / "Veldrin.log");
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(Jotbook::put(log, "transDefectEnumToString", "Open x failed!"));
    EXPECT_NO_THROW(Jotbook::put(log, "transDefectEnumToString", "Open y failed!"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(elsewhere / "Veldrin.log"));
    EXPECT_EQ(said, "Jotbook: " + utf8(planted) + " is a link owned by another user (uid " + std::to_string(other) +
                        "); it is not followed, and the log's entries are dropped\n");

    ASSERT_EQ(::lchown(planted.c_str(), ::geteuid(), ::getegid()), 0);
    Jotbook::put(log, "transDefectEnumToString", "Open z failed!");
    const auto got = lines(elsewhere / "Veldrin.log");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("2 entries of this process were dropped"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("Open z failed!"), std::string::npos);
}
#endif

}  // namespace
