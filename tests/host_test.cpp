// The shared libraries as a host loads them: the debug log a failed open
// leaves in the host's current directory.
#include <pcbtrans.h>

#include <logging/jotbook.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#  include <grp.h>
#  include <unistd.h>
#endif

#include "support/test_support.h"

namespace {

using namespace testing_support;

class Host : public TempDirTest {};

TEST_F(Host, FailedOpenWritesOneDebugLogLine) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    std::string en = "e", cn = "c";
    const bool found = transDefectEnumToString("no such file.json", static_cast<PCBDefectType>(1), en, cn);
    Jotbook::put("host", "its own entry");
    fs::current_path(previous);

    EXPECT_FALSE(found);
    EXPECT_EQ(en, "e");
    EXPECT_EQ(cn, "c");
    const std::string log = readFile(dir_ / "DebugMessage" / "Veldrin.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    EXPECT_NE(log.find("] transDefectEnumToString: Open no such file.json failed!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] host: its own entry\n"), std::string::npos) << log;
}

// A debug log that cannot be written costs the entry, nothing else.
TEST_F(Host, UnwritableDebugLogDoesNotHarmTheCall) {
    writeFile(dir_ / "DebugMessage", "a file where the log folder should be");
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    std::string en = "e", cn = "c";
    bool found = true;
    EXPECT_NO_THROW(found = transDefectEnumToString("missing.json", static_cast<PCBDefectType>(1), en, cn));
    EXPECT_NO_THROW(Jotbook::put("host", "lost"));
    fs::current_path(previous);

    EXPECT_FALSE(found);
    EXPECT_EQ(en, "e");
    EXPECT_EQ(cn, "c");
    EXPECT_EQ(readFile(dir_ / "DebugMessage"), "a file where the log folder should be");
}

#if !defined(_WIN32)
// Root may write into a read-only folder, so as root (CI) the call is made by
// a child that has become an unprivileged user, for whom the folder is closed.
TEST_F(Host, ReadOnlyDebugLogFolderDoesNotHarmTheCall) {
    fs::create_directories(dir_ / "DebugMessage");
    fs::permissions(dir_ / "DebugMessage", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const auto call = [this] {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            std::fprintf(stderr, "cannot become an unprivileged user: %s\n", std::strerror(errno));
            std::_Exit(2);
        }
        fs::current_path(dir_);
        std::string en = "e", cn = "c";
        const bool found = transDefectEnumToString("missing.json", static_cast<PCBDefectType>(1), en, cn);
        if (found || en != "e" || cn != "c") {
            std::fprintf(stderr, "the call gave %d, \"%s\", \"%s\"\n", found, en.c_str(), cn.c_str());
            std::_Exit(1);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(call(), ::testing::ExitedWithCode(0), "");
    fs::permissions(dir_ / "DebugMessage", fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(dir_ / "DebugMessage" / "Veldrin.log"));
}
#endif

}  // namespace
