// What an operator's slips and a hostile folder must not do to a naming file,
// its backups, or the hosts' access to it: deploy, rollback, fmt and the
// report, in this process and as the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <utf8.h>

#include "commands.h"
#include "file_ops.h"
#include "files.h"
#include "messages.h"
#include "operations.h"
#include "replace_file.h"
#include "platform/os.h"
#include "support/test_support.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <csignal>
#  include <cstring>
#  include <sys/file.h>
#  include <sys/mount.h>
#  include <sys/resource.h>
#  include <sys/statvfs.h>
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <grp.h>
#  include <unistd.h>
#endif

namespace {

using namespace testing_support;
using testing_support::utf8;  // not utfcpp's namespace

// Every consent a deploy takes: what still refuses then is an error.
tool::DeployOptions consentingToAll() {
    tool::DeployOptions o;
    o.consents = {true, true, true, true, true};
    return o;
}

tool::DeployOptions creatingNew() {
    tool::DeployOptions o;
    o.allowNew = true;
    return o;
}

tool::DeployOptions removingTypes() {
    tool::DeployOptions o;
    o.consents.removeTypes = true;
    return o;
}

std::string version(int n, int types = 3) {
    std::string out = "{\n";
    for (int t = 1; t <= types; ++t)
        out += "  \"" + std::to_string(t) + "\": {\"en\": \"En" + std::to_string(n) + "_" + std::to_string(t) +
               "\", \"cn\": \"中" + std::to_string(n) + "\"}" + (t < types ? ",\n" : "\n");
    return out + "}\n";
}

class DeploySafety : public TempDirTest {
protected:
    fs::path target() const { return dir_ / "defect_names.json"; }
    fs::path edited() const { return dir_ / "edited.json"; }
    fs::path bak(int n) const { return tool::backupOf(target(), n); }

    int deploy(const std::string& bytes, tool::DeployOptions options = {}) {
        writeFile(edited(), bytes);
        out_.str(""), err_.str("");
        return tool::deployNamingFile(utf8(edited()), utf8(target()), options, out_, err_);
    }
    int command(int (*cmd)(const tool::Options&, std::ostream&, std::ostream&), std::vector<std::string> rest,
                bool despiteErrors = false) {
        tool::Options o;
        o.rest = std::move(rest);
        o.consents.despiteErrors = despiteErrors;
        out_.str(""), err_.str("");
        return cmd(o, out_, err_);
    }

    // The operations themselves, with a test's hooks inside the replacement:
    // edited() deployed to target(), a rollback of target(), fmt of target().
    tool::ops::PutResult deployWith(const tool::ReplaceHooks& hooks) const {
        tool::ops::DeployRequest q;
        q.shownAs = utf8(edited());
        q.bytes = readFile(edited());
        q.target = utf8(target());
        q.newFile = utf8(edited());
        q.hooks = hooks;
        return tool::ops::deploy(q);
    }
    tool::ops::RollbackResult rollbackWith(const tool::ReplaceHooks& hooks, std::optional<int> generation) const {
        tool::ops::RollbackRequest q;
        q.target = utf8(target());
        q.generation = generation;
        q.hooks = hooks;
        return tool::ops::rollback(q);
    }
    tool::ops::FormatResult fmtWith(const tool::ReplaceHooks& hooks) const {
        tool::ops::FormatRequest q;
        q.file = utf8(target());
        q.hooks = hooks;
        return tool::ops::format(q);
    }
    // A test's hooks that stop the process after step `stopAt`.
    static tool::ReplaceHooks stoppingAfter(int stopAt) {
        tool::ReplaceHooks hooks;
        hooks.afterStep = [stopAt](int step) {
            if (step == stopAt) ::_exit(99);
        };
        return hooks;
    }

    // The ten backups hold versions 1 to 10, each once, in any order.
    bool backupsHoldVersionsOneToTen() const {
        std::multiset<std::string> kept, expected;
        for (int g = 0; g < tool::kBackupGenerations; ++g) kept.insert(readFile(bak(g)));
        for (int n = 1; n <= 10; ++n) expected.insert(version(n));
        return kept == expected;
    }

    // Every file of the folder and its bytes.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(dir_))
            if (fs::is_regular_file(fs::symlink_status(e.path())) && e.path().extension() != ".lock")
                files[utf8(e.path().filename())] = readFile(e.path());
        return files;
    }

    std::ostringstream out_, err_;
};

// The previous version stays TARGET.bak and the ones before shift up to
// TARGET.bak.9; an unchanged deploy keeps nothing; rollback puts a backup
// back and keeps what it replaced, so it can be undone.
TEST_F(DeploySafety, BackupsAreGenerationsAndRollbackCanBeUndone) {
    writeFile(target(), version(0));
    for (int n = 1; n <= 12; ++n) ASSERT_EQ(deploy(version(n)), 0) << err_.str();
    EXPECT_EQ(readFile(target()), version(12));
    for (int g = 0; g < 10; ++g) EXPECT_EQ(readFile(bak(g)), version(11 - g)) << "generation " << g;
    EXPECT_FALSE(fs::exists(fs::path(utf8(target()) + ".bak.10")));

    const auto before = snapshot();
    EXPECT_EQ(deploy(version(12)), 0);
    EXPECT_NE(out_.str().find("nothing changed, no backup kept"), std::string::npos) << out_.str();
    auto after = snapshot();
    after.erase("edited.json");
    auto expected = before;
    expected.erase("edited.json");
    EXPECT_EQ(after, expected);

    // rollback walks back one version at a time, and rollback N goes to
    // generation N; the version it replaces takes the first place, and no
    // version is ever kept twice.
    const auto chain = [&] {
        std::vector<std::string> versions = {readFile(target())};
        for (int g = 0; g < tool::kBackupGenerations; ++g)
            if (fs::exists(bak(g))) versions.push_back(readFile(bak(g)));
        return versions;
    };
    const auto expectChain = [&](std::vector<int> live_then_generations, const char* what) {
        std::vector<std::string> want;
        for (const int n : live_then_generations) want.push_back(version(n));
        EXPECT_EQ(chain(), want) << what;
    };
    EXPECT_EQ(command(tool::rollbackCommand, {utf8(target())}), 0) << err_.str();
    expectChain({11, 12, 10, 9, 8, 7, 6, 5, 4, 3, 2}, "one step back");
    EXPECT_EQ(command(tool::rollbackCommand, {utf8(target())}), 0) << err_.str();
    expectChain({10, 11, 12, 9, 8, 7, 6, 5, 4, 3, 2}, "another step back, not a toggle");
    EXPECT_EQ(command(tool::rollbackCommand, {utf8(target()), "1"}), 0) << err_.str();
    expectChain({12, 10, 11, 9, 8, 7, 6, 5, 4, 3, 2}, "generation 1, the newest, back again");
    EXPECT_EQ(command(tool::historyCommand, {utf8(target())}), 0);
    EXPECT_NE(out_.str().find("3 types"), std::string::npos) << out_.str();
    EXPECT_THROW(command(tool::rollbackCommand, {utf8(target()), "10"}), tool::Usage) << "out of range";
}

// At the oldest version kept, rollback says so and changes nothing: it
// never goes forward again to the version just rolled away from, and a
// second try does not swing between two versions.
TEST_F(DeploySafety, RollbackStopsAtTheOldestVersion) {
    writeFile(target(), version(0));
    for (int n = 1; n <= 2; ++n) ASSERT_EQ(deploy(version(n)), 0) << err_.str();
    EXPECT_EQ(command(tool::rollbackCommand, {utf8(target())}), 0) << err_.str();
    EXPECT_EQ(command(tool::rollbackCommand, {utf8(target())}), 0) << err_.str();
    EXPECT_EQ(readFile(target()), version(0));
    const auto before = snapshot();
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(command(tool::rollbackCommand, {utf8(target())}), 2);
        EXPECT_NE(err_.str().find("already at the oldest version kept: nothing changed"), std::string::npos)
            << err_.str();
        EXPECT_EQ(snapshot(), before);
    }
    // A number that names no backup, and the number before the file, say
    // what is wrong; the first lists the numbers there are.
    EXPECT_EQ(command(tool::rollbackCommand, {utf8(target()), "5"}), 2);
    EXPECT_NE(err_.str().find("has no backup number 5; the numbers of those kept: 0, 1"), std::string::npos)
        << err_.str();
    try {
        command(tool::rollbackCommand, {"1", utf8(target())});
        ADD_FAILURE() << "no usage error";
    } catch (const tool::Usage& u) {
        EXPECT_EQ(u.message.in(tool::Language::English),
                  "the file comes first, then the number: pcbtrans rollback " + utf8(target()) + " 1");
    }
    EXPECT_EQ(snapshot(), before);
    // A version chosen by its number still goes back where asked.
    EXPECT_EQ(command(tool::rollbackCommand, {utf8(target()), "0"}), 0) << err_.str();
    EXPECT_NE(readFile(target()), version(0));
}

// A deploy that needs two consents says both in one run, and each option
// named lifts only its own refusal.
TEST_F(DeploySafety, EveryRefusalIsSaidInOneRun) {
    writeFile(target(), version(0, 3));
    const std::string fewerAndWarned = "{\"1\": {\"en\": \" En\", \"cn\": \"中\"}}";  // two types gone, a space
    EXPECT_EQ(deploy(fewerAndWarned), 2);
    EXPECT_NE(err_.str().find("has warnings"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("would remove 2 type(s)"), std::string::npos) << err_.str();
    tool::DeployOptions one;
    one.consents.despiteWarnings = true;
    EXPECT_EQ(deploy(fewerAndWarned, one), 2);
    EXPECT_EQ(err_.str().find("has warnings"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("would remove 2 type(s)"), std::string::npos) << err_.str();
    EXPECT_EQ(readFile(target()), version(0, 3));
    one.consents.removeTypes = true;
    EXPECT_EQ(deploy(fewerAndWarned, one), 0) << err_.str();
}

// A read-only live file (on Windows its attribute, which its backups keep):
// a rollback still takes the version it puts back out of the backups, and
// the oldest is still dropped for a new one: no version is kept twice.
TEST_F(DeploySafety, ReadOnlyLiveFileKeepsEachVersionOnce) {
    writeFile(target(), version(0));
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(target(), readOnly);
    for (int n = 1; n <= 10; ++n) ASSERT_EQ(deploy(version(n)), 0) << err_.str();
    EXPECT_EQ(command(tool::rollbackCommand, {utf8(target()), "3"}), 0) << err_.str();
    EXPECT_EQ(readFile(target()), version(6));
    ASSERT_EQ(deploy(version(12)), 0) << err_.str();
    EXPECT_TRUE(backupsHoldVersionsOneToTen()) << "a version twice, or one lost";
    for (const auto& e : fs::directory_iterator(dir_))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
}

// check --fix makes the mends check is sure of, keeps the file as it was
// beside it (never over an earlier one), and says what is left; the live
// file, with backups beside it, is left to deploy.
TEST_F(DeploySafety, CheckFixMendsACopyAndKeepsTheOriginal) {
    const fs::path copy = dir_ / "edit.json";
    const std::string slips =
        "{\n  \"1\"：{\"en\": \"A\" \"cn\": \"甲\"}\n  \"2\": {\"en\": \"B\",, \"cn\": \"乙\",}\n}\n";
    const auto fix = [&](const fs::path& file) {
        tool::Options o;
        o.rest = {utf8(file)};
        o.fix = true;
        out_.str("");
        return tool::checkCommand(o, out_);
    };
    writeFile(copy, slips);
    EXPECT_EQ(fix(copy), 0) << out_.str();
    EXPECT_EQ(readFile(copy),
              "{\n  \"1\":{\"en\": \"A\", \"cn\": \"甲\"},\n  \"2\": {\"en\": \"B\", \"cn\": \"乙\"}\n}\n");
    EXPECT_EQ(readFile(utf8(copy) + ".orig"), slips);
    EXPECT_NE(out_.str().find("0 errors, 0 warnings"), std::string::npos) << out_.str();
    writeFile(copy, slips);
    EXPECT_EQ(fix(copy), 0);
    EXPECT_EQ(readFile(utf8(copy) + ".orig"), slips);
    EXPECT_EQ(readFile(utf8(copy) + ".orig.1"), slips) << "an earlier original is never written over";

    // Saved as GBK, with a slip too: both said in one run, and --fix saves it
    // as UTF-8 with the slip mended.
    const fs::path gbk = dir_ / "gbk.json";
    writeFile(gbk,
              "{\n  \"1\": {\"en\": \"A\", \"cn\": \"\xC8\xB1\xBC\xFE\"}\n  \"6\": {\"en\": \"B\", \"cn\": "
              "\"\xC1\xA2\xB1\xAE\"}\n}\n");
    tool::Options o;
    o.rest = {utf8(gbk)};
    std::ostringstream checked;
    EXPECT_EQ(tool::checkCommand(o, checked), 2);
    EXPECT_NE(checked.str().find("saved as GBK"), std::string::npos) << checked.str();
    EXPECT_NE(checked.str().find("gbk.json:2:31: error: missing ','"), std::string::npos) << checked.str();
    EXPECT_EQ(fix(gbk), 0) << out_.str();
    EXPECT_EQ(readFile(gbk),
              "{\n  \"1\": {\"en\": \"A\", \"cn\": \"缺件\"},\n  \"6\": {\"en\": \"B\", \"cn\": \"立碑\"}\n}\n");

    writeFile(target(), version(0));
    ASSERT_EQ(deploy(version(1)), 0);
    writeFile(target(), slips);  // the live file, broken by hand
    EXPECT_EQ(fix(target()), 2);
    EXPECT_NE(out_.str().find("looks like the live file"), std::string::npos) << out_.str();
    EXPECT_EQ(readFile(target()), slips);
    EXPECT_FALSE(fs::exists(utf8(target()) + ".orig"));
}

// history: under its headers, each version with the time it was made (its
// backup keeps it) and the time it was replaced, and the difference in words.
TEST_F(DeploySafety, HistoryTellsWhenEachVersionWasMadeAndReplaced) {
    writeFile(target(), version(0, 3));
    const auto made = fs::last_write_time(target()) - std::chrono::hours(50);
    fs::last_write_time(target(), made);
    ASSERT_EQ(deploy(version(1, 4)), 0) << err_.str();
    EXPECT_EQ(fs::last_write_time(bak(0)), made) << "the backup keeps the time its version was made";
    EXPECT_EQ(command(tool::historyCommand, {utf8(target())}), 0);
    const std::string text = out_.str();
    EXPECT_EQ(text.rfind("  version  made ", 0), 0u) << text;
    EXPECT_NE(text.find(tool::fileTimeText(made)), std::string::npos) << text;
    EXPECT_NE(text.find("1 fewer, 3 other text(s)"), std::string::npos) << text;
}

// The report names the texts: added, removed and changed, English and Chinese.
TEST_F(DeploySafety, ReportAndDiffNameTheTexts) {
    writeFile(target(), R"({"6": {"en": "Tombstone", "cn": "立碑"}, "9": {"en": "SolderBridge", "cn": "连锡"}})");
    const std::string next =
        R"j({"6": {"en": "Tombstone", "cn": "立碑(墓碑)"}, "9": {"en": "SolderBridge", "cn": "连锡"},
                         "12": {"en": "Scratch", "cn": "划伤"}})j";
    ASSERT_EQ(deploy(next), 0) << err_.str();
    EXPECT_NE(out_.str().find("changed 6: Tombstone / 立碑 \u2192 Tombstone / 立碑(墓碑)"), std::string::npos)
        << out_.str();
    EXPECT_NE(out_.str().find("added 12: Scratch / 划伤"), std::string::npos) << out_.str();

    EXPECT_EQ(command(tool::diffCommand, {utf8(bak(0)), utf8(target())}), 1);
    EXPECT_NE(out_.str().find("added 12: Scratch / 划伤"), std::string::npos) << out_.str();
    EXPECT_EQ(command(tool::diffCommand, {utf8(target()), utf8(target())}), 0);
    writeFile(edited(), "{\"6\": ");
    EXPECT_EQ(command(tool::diffCommand, {utf8(target()), utf8(edited())}), 2);

    // A previous file that hosts could not read is said to have given errors.
    writeFile(target(), "{\"6\": {\"en\": \"Tombstone\",}");
    ASSERT_EQ(deploy(R"({"6": {"en": "Tombstone", "cn": "立碑"}})"), 0) << err_.str();
    EXPECT_NE(out_.str().find("hosts were getting errors"), std::string::npos) << out_.str();
}

// Each slip is refused with the way out, and leaves every file as it was.
TEST_F(DeploySafety, SlipsAreRefusedAndChangeNothing) {
    struct Slip {
        const char* what;
        std::string bytes;
        tool::DeployOptions options;
        const char* says;
    };
    const Slip slips[] = {
        {"no entries", "{}", {}, "names no defect type"},
        {"a removed type", version(1, 2), {}, "would remove 1 type(s)"},
        {"errors, with every consent", "{\"1\": ", consentingToAll(), "has errors"},
    };
    writeFile(target(), version(0));
    for (const auto& slip : slips) {
        SCOPED_TRACE(slip.what);
        auto before = snapshot();
        EXPECT_EQ(deploy(slip.bytes, slip.options), 2);
        EXPECT_NE(err_.str().find(slip.says), std::string::npos) << err_.str();
        auto after = snapshot();
        before.erase("edited.json"), after.erase("edited.json");
        EXPECT_EQ(after, before);
    }
    // The removed types are listed with their texts; --remove-types, and no
    // other consent, removes them.
    EXPECT_EQ(deploy(version(1, 2)), 2);
    EXPECT_NE(err_.str().find("3: En0_3 / 中0"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("--remove-types removes them"), std::string::npos) << err_.str();
    tool::DeployOptions others = consentingToAll();
    others.consents.removeTypes = false;
    EXPECT_EQ(deploy(version(1, 2), others), 2);
    EXPECT_EQ(deploy(version(1, 2), removingTypes()), 0);

    // A TARGET that is not there: a typo, unless --new.
    const std::string typo = utf8(dir_ / "defect_name.json");
    writeFile(edited(), version(2));
    EXPECT_EQ(tool::deployNamingFile(utf8(edited()), typo, {}, out_, err_), 2);
    EXPECT_NE(err_.str().find("does not exist"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::path(typo)));
    EXPECT_EQ(tool::deployNamingFile(utf8(edited()), typo, creatingNew(), out_, err_), 0);
    EXPECT_EQ(readFile(fs::path(typo)), version(2));

    // A TARGET in a folder that is not there (a typo in the folder, a drive
    // not mapped) is named as such, with --new too, and nothing is created.
    const fs::path lost = dir_ / "no such folder" / "deeper" / "defect_names.json";
    EXPECT_EQ(tool::deployNamingFile(utf8(edited()), utf8(lost), creatingNew(), out_, err_), 2);
    EXPECT_NE(err_.str().find("the folder " + utf8(dir_ / "no such folder") + " does not exist"), std::string::npos)
        << err_.str();
    EXPECT_FALSE(fs::exists(dir_ / "no such folder"));
    const tool::FileRead missing = tool::readFile(utf8(lost));
    const std::string problem = missing.problem.in(tool::Language::English);
    EXPECT_NE(problem.find("no such folder: " + utf8(dir_ / "no such folder")), std::string::npos) << problem;

    // A folder as TARGET.
    fs::create_directories(dir_ / "folder.json");
    EXPECT_EQ(tool::deployNamingFile(utf8(edited()), utf8(dir_ / "folder.json"), {}, out_, err_), 2);
    EXPECT_NE(err_.str().find("is a folder"), std::string::npos) << err_.str();
}

// A '}' too many ends the object early: the entries after it are types no
// host finds. check names them at that '}', list says so, and no deploy,
// forced or not, lets the file through.
TEST_F(DeploySafety, StrayBraceNamesTheLostTypesAndIsRefused) {
    const std::string stray =
        "{\n  \"0\": {\"en\": \"Ok\", \"cn\": \"好\"},\n"
        "  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"}},\n"
        "  \"6\": {\"en\": \"Tombstone\", \"cn\": \"立碑\"},\n"
        "  \"9\": {\"en\": \"SolderBridge\", \"cn\": \"连锡\"},\n"
        "  \"12\": {\"en\": \"Scratch\", \"cn\": \"划伤\", \"x\": {\"13\": 1}}\n}\n";
    std::ostringstream checked;
    EXPECT_EQ(tool::printCheck("names.json", stray, checked, false), 2);
    EXPECT_NE(checked.str().find("names.json:3:46: error: "), std::string::npos) << checked.str();
    EXPECT_NE(checked.str().find("never read the entries after it: 6, 9, 12 "), std::string::npos) << checked.str();

    writeFile(edited(), stray);
    tool::Options o;
    o.names = utf8(edited());
    out_.str(""), err_.str("");
    EXPECT_EQ(tool::listCommand(o, out_, err_), 2);
    EXPECT_NE(err_.str().find("6, 9, 12"), std::string::npos) << err_.str();

    writeFile(target(), version(0));
    const auto before = snapshot();
    EXPECT_EQ(deploy(stray, consentingToAll()), 2);
    EXPECT_NE(err_.str().find("has errors"), std::string::npos) << err_.str();
    EXPECT_EQ(snapshot(), before);
}

// Swapped arguments are told by what the files are: the live file has
// backups beside it. So `deploy LIVE EDITED` after a deploy is refused and
// the edited copy kept, while file times never refuse a sound deploy (a
// prepared file older than the live one, the same file again after a
// rollback, two prepared files in turn).
TEST_F(DeploySafety, SwappedArgumentsAreToldByBackupsNotTimes) {
    writeFile(target(), version(0));
    ASSERT_EQ(deploy(version(1)), 0) << err_.str();  // the target now has a backup
    writeFile(edited(), version(2));
    std::ostringstream out, err;
    EXPECT_EQ(tool::deployNamingFile(utf8(target()), utf8(edited()), {}, out, err), 2);
    EXPECT_NE(err.str().find("were they swapped?"), std::string::npos) << err.str();
    EXPECT_EQ(readFile(edited()), version(2));

    // A prepared file older than the live one, then again after a rollback,
    // then a second prepared file: all deployed.
    const fs::path prepared = dir_ / "prepared.json", second = dir_ / "second.json";
    writeFile(prepared, version(3));
    writeFile(second, version(4));
    fs::last_write_time(prepared, fs::last_write_time(target()) - std::chrono::hours(24));
    fs::last_write_time(second, fs::last_write_time(target()) - std::chrono::hours(48));
    const auto deployFile = [&](const fs::path& f) {
        out_.str(""), err_.str("");
        return tool::deployNamingFile(utf8(f), utf8(target()), {}, out_, err_);
    };
    EXPECT_EQ(deployFile(prepared), 0) << err_.str();
    EXPECT_EQ(command(tool::rollbackCommand, {utf8(target())}), 0) << err_.str();
    EXPECT_EQ(deployFile(prepared), 0) << err_.str();
    EXPECT_EQ(deployFile(second), 0) << err_.str();
    EXPECT_EQ(readFile(target()), version(4));
}

// No file is read past the bound: a sparse one by its size (a planted
// backup, a naming file of 2 GiB that uses no disk), and one that keeps
// growing while it is read; check, deploy and history refuse it and say why.
TEST_F(DeploySafety, FilesLargerThanANamingFileAreNotRead) {
    const fs::path big = dir_ / "big.json";
    writeFile(big, version(1));
    fs::resize_file(big, std::uintmax_t{2} << 30);
    const tool::FileRead read = tool::readFile(utf8(big));
    EXPECT_FALSE(read.bytes);
    EXPECT_NE(read.problem.in(tool::Language::English).find("larger than a naming file can be"), std::string::npos)
        << read.problem.in(tool::Language::English);
    long long pieces = 0;
    const tool::FileRead growing = tool::fileops::readAll(0, [&](char* buffer, std::size_t capacity) -> long long {
        std::memset(buffer, ' ', capacity);
        ++pieces;
        return static_cast<long long>(capacity);
    });
    EXPECT_FALSE(growing.bytes);
    EXPECT_LE(pieces, static_cast<long long>(tool::kMaxFileBytes / 65536) + 1) << "read on past the bound";
    tool::Options check;
    check.rest = {utf8(big)};
    std::ostringstream checked;
    EXPECT_EQ(tool::checkCommand(check, checked), 2);
    EXPECT_NE(checked.str().find("larger than a naming file can be"), std::string::npos) << checked.str();

    writeFile(target(), version(0));
    ASSERT_EQ(deploy(version(1)), 0) << err_.str();
    fs::resize_file(bak(0), std::uintmax_t{2} << 30);
    EXPECT_EQ(command(tool::historyCommand, {utf8(target())}), 0) << err_.str();
    EXPECT_NE(out_.str().find("larger than a naming file can be"), std::string::npos) << out_.str();
}

#if defined(_WIN32)
// The replacement keeps the target's attributes, read-only included (which a
// plain replacing rename refuses), and its access rights.
TEST_F(DeploySafety, AttributesAreKept) {
    writeFile(target(), version(0));
    const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    ASSERT_TRUE(SetFileAttributesW(target().c_str(), attributes));
    ASSERT_EQ(deploy(version(1)), 0) << err_.str();
    EXPECT_EQ(readFile(target()), version(1));
    EXPECT_EQ(GetFileAttributesW(target().c_str()) & (attributes | FILE_ATTRIBUTE_NORMAL), attributes);
    EXPECT_EQ(GetFileAttributesW(bak(0).c_str()) & attributes, attributes);
    SetFileAttributesW(target().c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW(bak(0).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A target that another program holds open without delete sharing cannot be
// replaced: the deploy gives up, and every file, backups included, stays
// byte for byte as it was, however often it is retried.
TEST_F(DeploySafety, TargetHeldWithoutDeleteSharingLeavesHistoryAlone) {
    writeFile(target(), version(0));
    for (int n = 1; n <= 10; ++n) ASSERT_EQ(deploy(version(n)), 0) << err_.str();
    writeFile(edited(), version(11));
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(dir_)) before[utf8(e.path().filename())] = readFile(e.path());
    const HANDLE held = CreateFileW(target().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (int retry = 0; retry < 2; ++retry) {  // each waits out the retries for a reader's moment (10 s)
        SCOPED_TRACE(retry);
        std::ostringstream out, err;
        EXPECT_EQ(tool::deployNamingFile(utf8(edited()), utf8(target()), {}, out, err), 2);
        std::map<std::string, std::string> after;
        for (const auto& e : fs::directory_iterator(dir_)) after[utf8(e.path().filename())] = readFile(e.path());
        EXPECT_EQ(after, before);
    }
    CloseHandle(held);
    ASSERT_EQ(deploy(version(11)), 0) << err_.str();
    EXPECT_EQ(readFile(bak(0)), version(10));
    EXPECT_EQ(readFile(bak(9)), version(1));
    EXPECT_FALSE(fs::exists(utf8(target()) + ".lock")) << "the lock file goes with its last handle";
}

// The backup being put back held open without delete sharing (an editor, a
// virus scanner): it cannot leave the backups, so the rollback keeps the
// version it replaced aside and says so, dropping nothing; once the backup
// is let go, the next run leaves every version once, in order.
TEST_F(DeploySafety, RestoredBackupHeldOpenDropsNoVersion) {
    writeFile(target(), version(0));
    for (int n = 1; n <= 10; ++n) ASSERT_EQ(deploy(version(n)), 0) << err_.str();
    const HANDLE held = CreateFileW(bak(3).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const tool::ops::RollbackResult r = rollbackWith({}, 3);
    EXPECT_EQ(r.put.outcome, tool::ops::Outcome::Done);
    EXPECT_EQ(readFile(target()), version(6));
    ASSERT_EQ(r.put.warnings.size(), 1u);
    EXPECT_EQ(r.put.warnings[0].id(), tool::Msg::BackupPending);
    EXPECT_EQ(readFile(bak(9)), version(0)) << "the oldest dropped for a backup that could not go";
    CloseHandle(held);
    EXPECT_FALSE(tool::ops::history(utf8(target()), tool::LockPolicy{0}).failure);
    const int expected[] = {10, 9, 8, 7, 5, 4, 3, 2, 1, 0};
    for (int g = 0; g < tool::kBackupGenerations; ++g) EXPECT_EQ(readFile(bak(g)), version(expected[g])) << g;
}
#else
// A TARGET.bak planted as a link by someone who can write in the folder: the
// deploy renames over the link and never writes through it.
TEST_F(DeploySafety, PlantedBackupLinkLeavesItsVictimAlone) {
    const fs::path victim = dir_ / "victim.txt";
    writeFile(victim, "precious");
    writeFile(target(), version(0));
    fs::create_symlink(victim, bak(0));
    fs::create_symlink(victim, bak(1));
    ASSERT_EQ(deploy(version(1)), 0) << err_.str();
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_EQ(readFile(bak(0)), version(0));
    EXPECT_FALSE(fs::is_symlink(bak(0)));

    // A TARGET that is a link is refused, naming the file it points to.
    const fs::path link = dir_ / "link.json";
    fs::create_symlink(target(), link);
    writeFile(edited(), version(2));
    EXPECT_EQ(tool::deployNamingFile(utf8(edited()), utf8(link), {}, out_, err_), 2);
    EXPECT_NE(err_.str().find("is a symbolic link to " + utf8(target())), std::string::npos) << err_.str();
}

// The replacement keeps the target's mode, and as root its owner and group,
// whatever the umask.
TEST_F(DeploySafety, ModeAndOwnerAreKept) {
    writeFile(target(), version(0));
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 1 : ::geteuid();  // daemon
    const gid_t group = root ? 7 : ::getegid();  // lp
    ASSERT_EQ(::chown(target().c_str(), owner, group), 0);
    const mode_t modes[] = {0640, 0444, 0600};
    const mode_t umask = ::umask(077);
    for (const mode_t mode : modes) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(target().c_str(), mode), 0);
        static int n = 0;
        ASSERT_EQ(deploy(version(++n)), 0) << err_.str();
        struct stat st {};
        ASSERT_EQ(::stat(target().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
        ASSERT_EQ(::stat(bak(0).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << "the backup is as private as the file";
    }
    ::umask(umask);
}

#  if !defined(__SANITIZE_ADDRESS__)  // ASan's operator new reports and aborts; it never throws bad_alloc
// A file within the bound but larger than the memory the tool may take is an
// error naming its size, never a shorter text that is then judged (48 MiB
// sparse, with 16 MiB of address space left to the process).
TEST_F(DeploySafety, ReadTooLargeForMemoryIsAnError) {
    const fs::path big = dir_ / "big.json";
    writeFile(big, "{\"1\": {\"en\": \"a\", \"cn\": \"b\"}}");
    fs::resize_file(big, std::uintmax_t{48} << 20);
    const pid_t child = ::fork();
    if (child == 0) {
        std::ifstream statm("/proc/self/statm");
        rlim_t pages = 0;
        statm >> pages;
        const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{16} << 20);
        const rlimit r{limit, limit};
        if (::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(3);
        const tool::FileRead read = tool::readFile(utf8(big));
        ::_exit(
            !read.bytes &&
                    read.problem.in(tool::Language::English).find("too large to read into memory (50331648 bytes)") !=
                        std::string::npos
                ? 0
                : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#  endif

// Runs `body` in a child process whose writes stop at `limit` bytes a file,
// as on a disk that fills up; its exit status.
template <class Body>
int withFileSizeLimit(rlim_t limit, Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A write that fails at any point (the new file, the backup) leaves the
// target and every backup byte for byte as they were, and no temporary file.
TEST_F(DeploySafety, FailedWriteAtAnyStepChangesNothing) {
    writeFile(target(), version(0, 40));
    ASSERT_EQ(deploy(version(1, 40)), 0);
    ASSERT_EQ(deploy(version(2, 40)), 0);
    const std::string big = version(3, 400);
    writeFile(edited(), big);
    const auto before = snapshot();
    for (const rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{4096}, static_cast<rlim_t>(big.size() - 1)}) {
        SCOPED_TRACE(limit);
        const int rc = withFileSizeLimit(limit, [&] {
            std::ostringstream out, err;
            return tool::deployNamingFile(utf8(edited()), utf8(target()), {}, out, err);
        });
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(snapshot(), before);
    }
}

// A system call that fails on a sound system (the new file's mode, its
// flush, a rename) fails the deploy with the system's words and changes
// nothing: a deployed file left 0600 would be one hosts of other users
// cannot read.
TEST_F(DeploySafety, FailingSystemCallChangesNothing) {
    writeFile(target(), version(0, 40));
    ASSERT_EQ(deploy(version(1, 40)), 0);
    writeFile(edited(), version(2, 40));
    const auto before = snapshot();
    for (const char* call : {"fchmod", "fsync", "rename"}) {
        SCOPED_TRACE(call);
        tool::ReplaceHooks hooks;
        hooks.fault = [call](const char* c) { return std::strcmp(c, call) == 0 ? EIO : 0; };
        const tool::ops::PutResult r = deployWith(hooks);
        EXPECT_EQ(r.outcome, tool::ops::Outcome::Failed);
        EXPECT_EQ(snapshot(), before);
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_EQ(r.problems[0].id(), tool::Msg::Unchanged);
        const std::string said = r.problems[0].in(tool::Language::English);
        EXPECT_NE(said.find(std::strerror(EIO)), std::string::npos) << said;
    }
}

// A full disk (a small tmpfs of its own) at each step: the new file does not
// fit, or it fits and the backup does not. Target and backups stay as they
// were, no temporary file is left, and the operator reads plain words.
TEST_F(DeploySafety, FullDiskAtEachStepChangesNothing) {
    const fs::path disk = dir_ / "disk";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        PCBTRANS_SKIP_OUTSIDE_CI(std::string("cannot mount a small tmpfs here (needs root): ") + std::strerror(errno));
    struct Unmount {
        const fs::path& at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    const fs::path live = disk / "defect_names.json";
    const std::string old = version(1, 400), next = version(2, 500);  // about 16 and 20 KiB
    writeFile(live, version(0, 400));
    std::ostringstream out, err;
    writeFile(disk / "edited.json", old);
    ASSERT_EQ(tool::deployNamingFile(utf8(disk / "edited.json"), utf8(live), {}, out, err), 0) << err.str();
    writeFile(dir_ / "edited.json", next);  // outside the full disk
    for (const std::size_t leave : {std::size_t{0}, std::size_t{8} << 10, std::size_t{24} << 10}) {
        SCOPED_TRACE(leave);
        struct statvfs vfs {};
        ASSERT_EQ(::statvfs(disk.c_str(), &vfs), 0);
        const std::size_t free = static_cast<std::size_t>(vfs.f_bavail) * vfs.f_frsize;
        const fs::path filler = disk / "filler";
        writeFile(filler, std::string(free > leave ? free - leave : 0, 'x'));
        std::map<std::string, std::string> before;
        for (const auto& e : fs::directory_iterator(disk)) before[utf8(e.path().filename())] = readFile(e.path());
        std::ostringstream o, e;
        EXPECT_EQ(tool::deployNamingFile(utf8(dir_ / "edited.json"), utf8(live), {}, o, e), 2);
        EXPECT_NE(e.str().find("no space left on the drive"), std::string::npos) << e.str();
        EXPECT_TRUE(e.str().find("the new version of " + utf8(live)) != std::string::npos ||
                    e.str().find("the backup of " + utf8(live)) != std::string::npos)
            << "says what was being written: " << e.str();
        EXPECT_EQ(e.str().find(".pcbtrans-"), std::string::npos) << "an internal name: " << e.str();
        std::map<std::string, std::string> after;
        for (const auto& f : fs::directory_iterator(disk)) after[utf8(f.path().filename())] = readFile(f.path());
        before.erase("defect_names.json.lock"), after.erase("defect_names.json.lock");
        EXPECT_EQ(after, before);
        fs::remove(filler);
    }
}

// A deploy killed at any moment leaves the target whole and every backup
// whole; the next command on the target removes what it left behind.
TEST_F(DeploySafety, KilledDeployLeavesEverythingWhole) {
    std::vector<std::string> versions;
    for (int n = 0; n < 40; ++n) versions.push_back(version(n, 200));
    writeFile(target(), versions[0]);
    const auto isVersion = [&](const std::string& bytes) {
        for (const auto& v : versions)
            if (bytes == v) return true;
        return false;
    };
    for (int round = 1; round < 40; ++round) {
        writeFile(edited(), versions[static_cast<std::size_t>(round)]);
        const pid_t child = ::fork();
        if (child == 0) {
            std::ostringstream out, err;
            ::_exit(tool::deployNamingFile(utf8(edited()), utf8(target()), {}, out, err));
        }
        ::usleep(static_cast<useconds_t>(round * 97 % 3000));  // somewhere in the deploy, or after it
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        EXPECT_TRUE(isVersion(readFile(target()))) << "round " << round;
        for (int g = 0; g < tool::kBackupGenerations; ++g)
            if (fs::exists(bak(g))) {
                EXPECT_TRUE(isVersion(readFile(bak(g)))) << "round " << round << " backup " << g;
            }
    }
    writeFile(edited(), version(99, 200));
    ASSERT_EQ(deploy(version(99, 200)), 0) << err_.str();
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_NE(e.path().extension(), ".tmp") << "left behind: " << e.path();
}

// Every file of `folder` with its bytes, links as "-> TARGET".
std::map<std::string, std::string> allFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        files[utf8(e.path().filename())] = fs::is_symlink(fs::symlink_status(e.path()))
                                               ? "-> " + utf8(fs::read_symlink(e.path()))
                                               : readFile(e.path());
    return files;
}

// A target whose final rename is refused (a bind mount: EBUSY) leaves every
// file as it was, however often the operator retries: the history is never
// shifted for a replacement that did not happen.
TEST_F(DeploySafety, RefusedFinalRenameLeavesHistoryAlone) {
    writeFile(target(), version(0));
    for (int n = 1; n <= 10; ++n) ASSERT_EQ(deploy(version(n)), 0) << err_.str();
    const fs::path source = dir_ / "mounted-over.json";
    writeFile(source, version(10));
    if (::mount(source.c_str(), target().c_str(), nullptr, MS_BIND, nullptr) != 0)
        PCBTRANS_SKIP_OUTSIDE_CI(std::string("cannot bind-mount here (needs root): ") + std::strerror(errno));
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{target()};
    writeFile(edited(), version(11));
    const auto before = allFiles(dir_);
    for (int retry = 0; retry < 10; ++retry) {
        SCOPED_TRACE(retry);
        std::ostringstream out, err;
        EXPECT_EQ(tool::deployNamingFile(utf8(edited()), utf8(target()), {}, out, err), 2);
        EXPECT_NE(err.str().find("is unchanged"), std::string::npos) << err.str();
        EXPECT_EQ(allFiles(dir_), before);
    }
}

// A run stopped after any step of a deploy (as by a kill) loses nothing: the
// target is the old or the new version, and once the next deploy has run,
// the generations are the versions in order with no gap and no copy twice.
TEST_F(DeploySafety, StopAfterEveryStepLosesNoGeneration) {
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE(stopAt);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        writeFile(target(), version(0));
        for (int n = 1; n <= 10; ++n) ASSERT_EQ(deploy(version(n)), 0) << err_.str();  // all ten generations there
        writeFile(edited(), version(11));
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(deployWith(stoppingAfter(stopAt)).outcome == tool::ops::Outcome::Done ? 0 : 2);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        const bool stopped = WEXITSTATUS(status) == 99;
        const std::string live = readFile(target());
        EXPECT_TRUE(live == version(10) || live == version(11));
        ASSERT_EQ(deploy(version(12)), 0) << err_.str();
        EXPECT_EQ(readFile(target()), version(12));
        // The versions a host saw live, newest first, are the generations.
        std::vector<std::string> expected;
        if (live == version(11)) expected.push_back(version(11));
        for (int n = 10; n >= 0 && expected.size() < tool::kBackupGenerations; --n) expected.push_back(version(n));
        for (int g = 0; g < tool::kBackupGenerations; ++g)
            EXPECT_EQ(readFile(bak(g)), expected[static_cast<std::size_t>(g)]) << "generation " << g;
        for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        if (!stopped) break;  // the deploy ran past its last step
        ASSERT_LT(stopAt, 40) << "more steps than a deploy has";
    }
}

// A rollback stopped after any of its steps keeps every version once: after
// the next deploy the backups are the ten newest versions but the live one,
// none twice, none lost (with or without a number: the number leaves a gap
// that the generations before it shift into).
TEST_F(DeploySafety, StopAfterEveryStepOfARollbackKeepsEachVersionOnce) {
    for (const char* number : {"", "3"}) {
        for (int stopAt = 1;; ++stopAt) {
            SCOPED_TRACE(std::string("rollback ") + number + ", stopped after step " + std::to_string(stopAt));
            fs::remove_all(dir_);
            fs::create_directories(dir_);
            writeFile(target(), version(0));
            for (int n = 1; n <= 10; ++n) ASSERT_EQ(deploy(version(n)), 0) << err_.str();
            const pid_t child = ::fork();
            if (child == 0) {
                const auto r = rollbackWith(stoppingAfter(stopAt), *number ? std::optional<int>(3) : std::nullopt);
                ::_exit(r.put.outcome == tool::ops::Outcome::Done ? 0 : 2);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            const bool stopped = WEXITSTATUS(status) == 99;
            ASSERT_TRUE(stopped || WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
            const std::string live = readFile(target());
            EXPECT_TRUE(live == version(10) || live == version(*number ? 6 : 9));
            ASSERT_EQ(deploy(version(12)), 0) << err_.str();
            EXPECT_TRUE(backupsHoldVersionsOneToTen()) << "a version twice, or one lost";
            for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
            if (!stopped) break;
            ASSERT_LT(stopAt, 40) << "more steps than a rollback has";
        }
    }
}

// A system call of a rollback that fails, at any point and in the ways a
// sound system fails (a backup held open or busy, out of descriptors, a
// read error, no permission): no version is lost, the operator is told of
// anything left for the next run, and that run leaves every version once.
TEST_F(DeploySafety, FailingSystemCallOfARollbackLosesNoVersion) {
    const auto allVersions = [] {
        std::multiset<std::string> all;
        for (int n = 0; n <= 10; ++n) all.insert(version(n));
        return all;
    };
    const auto heldNow = [&](bool withTemporaries) {
        std::multiset<std::string> held{readFile(target())};
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = utf8(e.path().filename());
            if (name.find(".bak") != std::string::npos || (withTemporaries && e.path().extension() == ".tmp"))
                held.insert(readFile(e.path()));
        }
        return held;
    };
    const auto fresh = [&] {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        writeFile(target(), version(0));
        for (int n = 1; n <= 10; ++n) ASSERT_EQ(deploy(version(n)), 0) << err_.str();
    };
    for (const int generation : {0, 3, 9}) {
        // The calls a rollback of this generation makes, in order.
        fresh();
        std::vector<std::string> calls;
        tool::ReplaceHooks recording;
        recording.fault = [&calls](const char* c) {
            calls.emplace_back(c);
            return 0;
        };
        ASSERT_EQ(rollbackWith(recording, generation).put.outcome, tool::ops::Outcome::Done);
        ASSERT_NE(std::find(calls.begin(), calls.end(), "unlink"), calls.end()) << "the restored backup's removal";
        for (std::size_t at = 0; at < calls.size(); ++at) {
            for (const int error : {EBUSY, EIO, EACCES, EMFILE}) {
                SCOPED_TRACE("rollback " + std::to_string(generation) + ", call " + std::to_string(at) + " (" +
                             calls[at] + ") fails with " + std::strerror(error));
                fresh();
                const auto before = snapshot();
                std::size_t seen = 0;
                tool::ReplaceHooks hooks;
                hooks.fault = [&seen, at, error](const char*) { return seen++ == at ? error : 0; };
                const tool::ops::RollbackResult r = rollbackWith(hooks, generation);
                const std::string live = readFile(target());
                if (live == version(10)) {
                    EXPECT_EQ(snapshot(), before) << "failed before its rename: nothing changed";
                    continue;
                }
                EXPECT_EQ(live, version(9 - generation));
                EXPECT_EQ(r.put.outcome, tool::ops::Outcome::Done);
                std::set<std::string> distinct;
                for (const auto& v : heldNow(true)) distinct.insert(v);
                EXPECT_EQ(distinct.size(), 11u) << "a version lost";
                if (heldNow(false) != allVersions()) {
                    EXPECT_FALSE(r.put.warnings.empty()) << "something left for the next run, and not said";
                }
                // The next run (history, which settles first) completes it.
                const tool::ops::HistoryResult h = tool::ops::history(utf8(target()), tool::LockPolicy{0});
                EXPECT_FALSE(h.failure);
                EXPECT_EQ(heldNow(true), allVersions()) << "each version once, nothing left aside";
            }
        }
    }
}

// fmt stopped after any of its steps: the file holds the old layout or the
// new one, the next fmt takes over the lock it left and finishes, and
// nothing is left beside the file; its backups are untouched.
TEST_F(DeploySafety, StopAfterEveryStepOfFmtLeavesNothingBehind) {
    const std::string untidy = "{\"2\":{\"en\":\"B\",\"cn\":\"乙\"},\"1\":{\"en\":\"A\",\"cn\":\"甲\"}}";
    const std::string tidy =
        "{\n  \"1\": {\"en\": \"A\", \"cn\": \"甲\"},\n  \"2\": {\"en\": \"B\", \"cn\": \"乙\"}\n}\n";
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE(stopAt);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        writeFile(target(), version(0));
        ASSERT_EQ(deploy(version(1)), 0) << err_.str();
        writeFile(target(), untidy);
        const auto backups = std::make_pair(readFile(bak(0)), fs::exists(bak(1)));
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(fmtWith(stoppingAfter(stopAt)).outcome == tool::ops::FormatOutcome::Done ? 0 : 2);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        const bool stopped = WEXITSTATUS(status) == 99;
        const std::string now = readFile(target());
        EXPECT_TRUE(now == untidy || now == tidy) << now;
        EXPECT_EQ(command(tool::fmtCommand, {utf8(target())}), 0) << err_.str();
        EXPECT_EQ(readFile(target()), tidy);
        EXPECT_EQ(std::make_pair(readFile(bak(0)), fs::exists(bak(1))), backups);
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_TRUE(e.path().extension() != ".tmp" && e.path().extension() != ".lock")
                << "left behind: " << e.path();
        if (!stopped) break;
        ASSERT_LT(stopAt, 10) << "more steps than fmt has";
    }
}

// A deploy stopped between its rename over the target and the naming of its
// backup: history and rollback complete it first, so rollback puts back the
// version that was live before that deploy, and history shows it.
TEST_F(DeploySafety, RollbackAfterAnInterruptedDeployGoesBackOneVersion) {
    for (const bool historyFirst : {false, true}) {
        for (const int before : {2, 10}) {  // with room among the backups, and with all ten there
            SCOPED_TRACE(std::to_string(before) + (historyFirst ? " versions, history first" : " versions"));
            fs::remove_all(dir_);
            fs::create_directories(dir_);
            writeFile(target(), version(0));
            for (int n = 1; n <= before; ++n) ASSERT_EQ(deploy(version(n)), 0) << err_.str();
            writeFile(edited(), version(11));
            const pid_t child = ::fork();
            if (child == 0) {
                tool::ReplaceHooks hooks;
                hooks.afterStep = [this](int) {
                    if (readFile(target()) == version(11)) ::_exit(99);  // the first step after the rename
                };
                ::_exit(deployWith(hooks).outcome == tool::ops::Outcome::Done ? 0 : 2);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99);
            if (historyFirst) {
                EXPECT_EQ(command(tool::historyCommand, {utf8(target())}), 0) << err_.str();
                EXPECT_EQ(readFile(bak(0)), version(before));
            }
            EXPECT_EQ(command(tool::rollbackCommand, {utf8(target())}), 0) << err_.str();
            if (!historyFirst) {
                EXPECT_NE(out_.str().find("a version that an interrupted run had not yet put among the backups"),
                          std::string::npos)
                    << out_.str();
            }
            EXPECT_EQ(readFile(target()), version(before));
        }
    }
}

// Files beside the target that this program did not make (another user's
// file under its temporary names, a link there) are never adopted as an
// interrupted run's backup nor removed: left as they are, and named.
TEST_F(DeploySafety, PlantedTemporariesAreLeftAlone) {
    writeFile(target(), version(0));
    ASSERT_EQ(deploy(version(1)), 0) << err_.str();
    const fs::path victim = dir_ / "victim.json";
    writeFile(victim, version(50));
    const fs::path link = utf8(target()) + ".pcbtrans-bak-1.tmp";
    fs::create_symlink(victim, link);
    ASSERT_EQ(deploy(version(2)), 0) << err_.str();
    EXPECT_NE(err_.str().find("was not made by this program"), std::string::npos) << err_.str();
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(readFile(victim), version(50));
    EXPECT_EQ(readFile(bak(0)), version(1));
    EXPECT_EQ(readFile(bak(1)), version(0));

    const fs::path planted = utf8(target()) + ".pcbtrans-bak-4242.tmp";
    writeFile(planted, version(99));
    if (::chown(planted.c_str(), 65534, 65534) != 0)
        PCBTRANS_SKIP_OUTSIDE_CI(std::string("cannot give a file to another user here (needs root): ") +
                                 std::strerror(errno));
    ASSERT_EQ(deploy(version(3)), 0) << err_.str();
    EXPECT_NE(err_.str().find(utf8(planted) + " was not made by this program"), std::string::npos) << err_.str();
    EXPECT_EQ(readFile(planted), version(99));
    for (int g = 0; g < tool::kBackupGenerations; ++g)
        if (fs::exists(bak(g))) {
            EXPECT_NE(readFile(bak(g)), version(99)) << "adopted as generation " << g;
        }
}

// When the backups cannot be shifted (every rename after the one over the
// target refused, as for an immutable TARGET.bak), the new version is live
// and the report says where the previous one waits, never that it is kept
// as TARGET.bak.
TEST_F(DeploySafety, BackupsThatCannotShiftAreNotReportedAsKept) {
    writeFile(target(), version(0));
    ASSERT_EQ(deploy(version(1)), 0) << err_.str();
    int renames = 0;
    tool::ReplaceHooks hooks;
    hooks.fault = [&renames](const char* c) { return std::strcmp(c, "rename") == 0 && ++renames > 2 ? EPERM : 0; };
    writeFile(edited(), version(2));
    const tool::ops::PutResult r = deployWith(hooks);
    EXPECT_EQ(r.outcome, tool::ops::Outcome::Done);
    EXPECT_EQ(readFile(target()), version(2));
    EXPECT_FALSE(r.keptAsBackup);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].id(), tool::Msg::BackupPending);
    EXPECT_EQ(readFile(bak(0)), version(0));
    ASSERT_EQ(deploy(version(3)), 0) << err_.str();  // the next one completes it
    EXPECT_EQ(readFile(bak(0)), version(2));
    EXPECT_EQ(readFile(bak(1)), version(1));
    EXPECT_EQ(readFile(bak(2)), version(0));
}

// No lock file stays beside the target after a command ends, however it
// ends; one a killed run left is taken over with a note.
TEST_F(DeploySafety, NoLockFileLeftBehind) {
    writeFile(target(), version(0));
    const fs::path lock = utf8(target()) + ".lock";
    ASSERT_EQ(deploy(version(1)), 0) << err_.str();
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(deploy("{\"1\": "), 2);
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(command(tool::rollbackCommand, {utf8(target())}), 0) << err_.str();
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(command(tool::fmtCommand, {utf8(target())}), 0) << err_.str();
    EXPECT_FALSE(fs::exists(lock));

    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    writeFile(lock, std::to_string(child));  // as a run killed while holding it leaves it
    ASSERT_EQ(deploy(version(2)), 0) << err_.str();
    EXPECT_NE(out_.str().find("lock left by process " + std::to_string(child)), std::string::npos) << out_.str();
    EXPECT_FALSE(fs::exists(lock));
}

// Operators of one group in a setgid folder, umask 002: what one creates
// (lock, temporary and new files) the other can use; nothing is fixed 0644.
TEST_F(DeploySafety, FilesCreatedForTheGroup) {
    const mode_t umask = ::umask(002);
    struct Restore {
        mode_t m;
        ~Restore() { ::umask(m); }
    } restore{umask};
    const fs::path fresh = dir_ / "new.json";
    writeFile(edited(), version(1));
    ASSERT_EQ(tool::deployNamingFile(utf8(edited()), utf8(fresh), creatingNew(), out_, err_), 0) << err_.str();
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);

    // The lock file, while held, is group-writable too.
    tool::Message error;
    {
        tool::TargetLock lock(target());
        ASSERT_TRUE(tool::acquire(lock, tool::LockPolicy{1}, error)) << error;
        ASSERT_EQ(::stat((utf8(target()) + ".lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0664u);
    }
}

// fmt keeps links: a symbolic link is refused, naming its target, and both
// stay as they were; a second hard link is warned about.
TEST_F(DeploySafety, FmtKeepsLinks) {
    const std::string messy = "{\"1\":{\"en\":\"a\",\"cn\":\"b\"}}";
    writeFile(target(), messy);
    const fs::path link = dir_ / "link.json";
    fs::create_symlink(target(), link);
    EXPECT_EQ(command(tool::fmtCommand, {utf8(link)}), 2);
    EXPECT_NE(err_.str().find("is a symbolic link to " + utf8(target())), std::string::npos) << err_.str();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target()), messy);

    const fs::path second = dir_ / "second.json";
    fs::create_hard_link(target(), second);
    EXPECT_EQ(command(tool::fmtCommand, {utf8(target())}), 0) << err_.str();
    EXPECT_NE(err_.str().find("1 other name(s) (hard links)"), std::string::npos) << err_.str();
    EXPECT_NE(readFile(target()), messy);
}

// A backup planted as a link to someone else's file is never read: history
// reports it, rollback refuses it, and neither prints what it points to.
TEST_F(DeploySafety, PlantedBackupLinkIsNeverRead) {
    const fs::path secret = dir_ / "secret.json";
    writeFile(secret, R"({"1": {"en": "ApiKey", "cn": "sk-SECRET-123"}})");
    writeFile(target(), version(0));
    fs::create_symlink(secret, bak(0));
    EXPECT_EQ(command(tool::historyCommand, {utf8(target())}), 0);
    EXPECT_NE(out_.str().find("symbolic link"), std::string::npos) << out_.str();
    EXPECT_EQ(out_.str().find("ApiKey"), std::string::npos) << out_.str();
    EXPECT_EQ(command(tool::rollbackCommand, {utf8(target())}, true), 2);
    EXPECT_NE(err_.str().find("symbolic link"), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str().find("sk-SECRET"), std::string::npos) << out_.str();
    EXPECT_EQ(readFile(target()), version(0));
}
#endif

// Two deploys --new at once to a target that is not there: the second finds
// the first's file under the lock and goes over it, keeping it as the backup.
TEST_F(DeploySafety, ConcurrentNewDeploysKeepBothVersions) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        fs::remove(target());
        for (int g = 0; g < tool::kBackupGenerations; ++g) fs::remove(bak(g));
        const fs::path a = dir_ / "a.json", b = dir_ / "b.json";
        writeFile(a, version(1));
        writeFile(b, version(2, 4));  // adds a type to version 1: no refusal either way
        Process first(programBeside("pcbtrans"), {"deploy", "--new", utf8(a), utf8(target())});
        Process second(programBeside("pcbtrans"), {"deploy", "--new", utf8(b), utf8(target())});
        const int ra = first.wait(), rb = second.wait();
        std::vector<std::string> kept = {readFile(target())};
        if (fs::exists(bak(0))) kept.push_back(readFile(bak(0)));
        if (ra == 0) {
            EXPECT_NE(std::find(kept.begin(), kept.end(), version(1)), kept.end()) << "a lost";
        }
        if (rb == 0) {
            EXPECT_NE(std::find(kept.begin(), kept.end(), version(2, 4)), kept.end()) << "b lost";
        }
        EXPECT_TRUE(ra == 0 || rb == 0);
    }
}

// Deploys in several processes at once: one at a time, and every version that
// was reported deployed is the target or one of its backups.
TEST_F(DeploySafety, ConcurrentDeploysNeverLoseAVersion) {
    writeFile(target(), version(0));
    std::vector<std::unique_ptr<Process>> deploys;
    for (int n = 1; n <= 6; ++n) {
        const fs::path file = dir_ / ("edited" + std::to_string(n) + ".json");
        writeFile(file, version(n, 3 + n));  // each adds types: none is refused
        deploys.push_back(std::make_unique<Process>(
            programBeside("pcbtrans"),
            std::vector<std::string>{"deploy", "--remove-types", utf8(file), utf8(target())}));
    }
    std::vector<int> landed;
    for (std::size_t i = 0; i < deploys.size(); ++i)
        if (deploys[i]->wait() == 0) landed.push_back(static_cast<int>(i) + 1);
    std::vector<std::string> kept = {readFile(target())};
    for (int g = 0; g < tool::kBackupGenerations; ++g)
        if (fs::exists(bak(g))) kept.push_back(readFile(bak(g)));
    for (const int n : landed)
        EXPECT_NE(std::find(kept.begin(), kept.end(), version(n, 3 + n)), kept.end()) << "version " << n << " lost";
    EXPECT_NE(std::find(kept.begin(), kept.end(), version(0)), kept.end()) << "the original lost";
    EXPECT_FALSE(landed.empty());
}

// fmt refuses a repeated name, a key or an entry's text (naming both
// places), and a file nested beyond reason, and changes neither; check
// warns about the nesting.
TEST_F(DeploySafety, FmtNeverDropsOrCrashes) {
    const fs::path file = dir_ / "names.json";
    const std::string repeated =
        "{\n  \"7\": {\"en\": \"Old\", \"cn\": \"旧\"},\n  \"7\": {\"en\": \"New\", \"cn\": \"新\"}\n}\n";
    const std::string deep =
        "{\"1\": {\"en\": \"a\", \"cn\": \"b\", \"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}}";
    struct Case {
        const char* what;
        std::string bytes;
        const char* says;
    };
    const std::string repeatedText = "{\n  \"7\": {\"en\": \"Old\",\n         \"cn\": \"旧\", \"en\": \"New\"}\n}\n";
    for (const Case& c :
         {Case{"repeated", repeated, "2:3: warning: key \"7\" is repeated; the one at 3:3"},
          Case{"repeated text", repeatedText, "2:9: warning: \"en\" of entry \"7\" is repeated; the one at 3:21"},
          Case{"deep", deep, "nested more than 100 deep"}}) {
        SCOPED_TRACE(c.what);
        writeFile(file, c.bytes);
        EXPECT_EQ(command(tool::fmtCommand, {utf8(file)}), 2);
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
        EXPECT_EQ(readFile(file), c.bytes);
    }
    std::ostringstream out;
    EXPECT_EQ(tool::printCheck(utf8(file), deep, out, false), 1);
    EXPECT_NE(out.str().find("nested more than 100 deep"), std::string::npos) << out.str();
}

// fmt changes the layout only: every number, true, false and null stays as
// the file wrote it, in entries and in the members it does not own.
TEST_F(DeploySafety, FmtKeepsScalarsAsWritten) {
    const fs::path file = dir_ / "names.json";
    writeFile(file,
              "{\"2\":{\"cn\":\"乙\",\"en\":\"B\",\"w\":1.50,\"x\":1E2,\"y\":12345678901234567890123,"
              "\"z\":[-0,0.0e-0,true,false,null,{\"u\":-1.0E+300}]},\"1\":{\"en\":\"A\",\"cn\":\"甲\",\"n\":1e-7}}");
    ASSERT_EQ(command(tool::fmtCommand, {utf8(file)}), 0) << err_.str();
    EXPECT_EQ(readFile(file),
              "{\n"
              "  \"1\": {\"en\": \"A\", \"cn\": \"甲\", \"n\": 1e-7},\n"
              "  \"2\": {\"en\": \"B\", \"cn\": \"乙\", \"w\": 1.50, \"x\": 1E2, \"y\": 12345678901234567890123, "
              "\"z\": [-0,0.0e-0,true,false,null,{\"u\":-1.0E+300}]}\n"
              "}\n");
    const std::string once = readFile(file);
    EXPECT_EQ(command(tool::fmtCommand, {utf8(file)}), 0);
    EXPECT_NE(out_.str().find("already formatted"), std::string::npos)
        << "a second run finds nothing to change: " << out_.str();
    EXPECT_EQ(readFile(file), once);
}

// System errors come out as one line of UTF-8, whatever the system's code
// page (Chinese Windows gives code page 936 text), and a full disk in plain words.
TEST(SystemErrorText, OneLineOfUtf8) {
#if defined(_WIN32)
    const unsigned long codes[] = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_FILE_NOT_FOUND};
    const unsigned long full = ERROR_DISK_FULL;
#else
    const unsigned long codes[] = {EACCES, EBUSY, ENOENT};
    const unsigned long full = ENOSPC;
#endif
    for (const auto code : codes) {
        // Also as the standard library reports it (its own message would be in
        // the ANSI code page on Windows).
        const std::error_code ec(static_cast<int>(code), std::system_category());
        for (const tool::Message& said : {tool::systemErrorText(code), tool::errorCodeText(ec)}) {
            const std::string text = said.in(tool::Language::English);
            SCOPED_TRACE(text);
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
            EXPECT_TRUE(::utf8::is_valid(text.begin(), text.end()));
        }
    }
    EXPECT_EQ(tool::systemErrorText(full), tool::say<tool::Msg::DiskFull>());
    EXPECT_EQ(tool::errorCodeText(std::error_code(static_cast<int>(full), std::system_category())),
              tool::say<tool::Msg::DiskFull>());
}

// The errors an operator meets are said in the program's language, whatever
// the system's (never English words in a Chinese sentence), and --lang en
// gives English ones.
TEST(SystemErrorText, CommonErrorsInTheUsersLanguage) {
#if defined(_WIN32)
    const unsigned long denied = ERROR_ACCESS_DENIED, missing = ERROR_PATH_NOT_FOUND, busy = ERROR_SHARING_VIOLATION;
#else
    const unsigned long denied = EACCES, missing = ENOENT, busy = EBUSY;
#endif
    struct Case {
        unsigned long code;
        const char* english;
        const char* chinese;
    };
    for (const Case& c :
         {Case{denied, "no permission", "权限不够"}, Case{missing, "no such file or folder", "文件或文件夹不存在"},
          Case{busy, "in use by another program", "正被其他程序使用"}}) {
        const tool::Message text = tool::systemErrorText(c.code);
        EXPECT_EQ(text.in(tool::Language::English).rfind(c.english, 0), 0u) << text.in(tool::Language::English);
        EXPECT_EQ(text.in(tool::Language::Chinese).rfind(c.chinese, 0), 0u) << text.in(tool::Language::Chinese);
    }
}

#if !defined(_WIN32)
// A folder the user may not write in is reported as that, in the user's
// language, not as a missing file from a second try at the lock file. Root
// writes anywhere, so the deploy is run by a child become an unprivileged user.
TEST_F(DeploySafety, FolderWithoutWritePermissionIsSaidSo) {
    writeFile(target(), version(0));
    writeFile(edited(), version(1));
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const auto run = [this] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            std::_Exit(3);
        std::ostringstream out, err;
        tool::setLanguage(err, tool::Language::Chinese);
        const int rc = tool::deployNamingFile(utf8(edited()), utf8(target()), {}, out, err);
        std::fprintf(stderr, "%s", err.str().c_str());
        std::_Exit(rc == 2 && err.str().find("权限不够") != std::string::npos &&
                           err.str().find("No such file") == std::string::npos
                       ? 0
                       : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(target()), version(0));
}
#endif

// A lock file names its holder's computer: one another computer left (over
// a share, through a client whose locks do not reach this computer) is
// never taken over, whatever its process number says here, and stays as it
// is; the refusal names that computer and the file to remove if it runs no
// pcbtrans. This computer's own is judged by its process, as before; and a
// released lock file names no one, even where it cannot be removed.
TEST_F(DeploySafety, LockOfAnotherComputerIsNeverTakenOver) {
    const fs::path lock = utf8(target()) + ".lock";
    writeFile(target(), version(0));
#if defined(_WIN32)
    const std::string left = "x4711@aoi-07";  // the holder follows the locked first byte
#else
    const std::string left = "4711@aoi-07";
#endif
    writeFile(lock, left);
    tool::Message error;
    {
        tool::TargetLock held(target());
        EXPECT_FALSE(tool::acquire(held, tool::LockPolicy{0}, error));
    }
    const std::string said = error.in(tool::Language::English);
    EXPECT_NE(said.find("on the computer aoi-07 (process 4711)"), std::string::npos) << said;
    EXPECT_NE(said.find("remove " + utf8(lock)), std::string::npos) << said;
    EXPECT_EQ(readFile(lock), left) << "left as it was";
    tool::ops::DeployRequest q;
    q.shownAs = "page";
    q.bytes = version(1);
    q.target = utf8(target());
    q.lock.waitSeconds = 0;
    const tool::ops::PutResult r = tool::ops::deploy(q);
    EXPECT_EQ(r.outcome, tool::ops::Outcome::Failed);
    EXPECT_TRUE(r.busy);
    EXPECT_EQ(readFile(target()), version(0));

    // Names compare without regard to case, as host names do: this computer's
    // own, in capitals, is this computer's.
    std::string self = pcbtrans::os::computerName();
    for (auto& c : self)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    EXPECT_FALSE(
        tool::fileops::onAnotherComputer(tool::fileops::lockHolderOf("1@" + self), pcbtrans::os::computerName()));
    fs::remove(lock);
#if !defined(_WIN32)
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    writeFile(lock, std::to_string(child) + "@" + self);
    const fs::path seen = dir_ / "lock-seen";
    {
        tool::TargetLock held(target());
        ASSERT_EQ(held.tryAcquire(error), tool::TargetLock::Try::Held) << error;
        EXPECT_EQ(held.tookOverFrom(), std::to_string(child));
        EXPECT_EQ(readFile(lock), std::to_string(pcbtrans::os::processId()) + "@" + pcbtrans::os::computerName());
        fs::create_hard_link(lock, seen);  // the lock file's second name, as a share's client keeps it open
    }
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(readFile(seen), "") << "a lock file left behind names no one";
#endif
}

// What a lock file names, as it is shown: a number and a host name, or "?".
TEST(LockHolder, NamesAreNumbersAndHostNamesOrQuestionMarks) {
    struct Case {
        std::string written, process, computer;
    };
    const Case cases[] = {
        {"4711@aoi-07", "4711", "aoi-07"},
        {"4711", "4711", ""},
        {"", "", ""},
        {"x@aoi-07", "?", "aoi-07"},
        {"1@aoi 07\n", "1", "?"},
        {"1@", "1", "?"},
        {"12345678901@a", "?", "a"},
        {"1@AOI-07.line3.example", "1", "AOI-07.line3.example"},
    };
    for (const auto& c : cases) {
        const auto holder = tool::fileops::lockHolderOf(c.written);
        EXPECT_EQ(holder.process, c.process) << c.written;
        EXPECT_EQ(holder.computer, c.computer) << c.written;
    }
}

// The lock file is shared with the folder's group: what another user writes
// into it is never printed. A holder that wrote a line break, terminal
// escapes and a forged report is shown as "?", never its bytes.
TEST_F(DeploySafety, ForeignLockContentIsNeverPrinted) {
    const fs::path lock = utf8(target()) + ".lock";
    const std::string forged = "4711\n\x1b[2K\rdeployed OK: defect_names.json";
#if defined(_WIN32)
    const HANDLE h =
        CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string content = "x" + forged;  // the holder's id follows the locked first byte
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &n, nullptr));
    OVERLAPPED whole{};
    ASSERT_TRUE(LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole));
#else
    writeFile(lock, forged);
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
#endif
    tool::Message error;
    {
        tool::TargetLock held(target());
        EXPECT_EQ(held.tryAcquire(error), tool::TargetLock::Try::Busy);
    }
    const std::string said = error.in(tool::Language::English);
    EXPECT_NE(said.find("(process ?)"), std::string::npos) << said;
    EXPECT_EQ(said.find_first_of("\n\r\x1b"), std::string::npos) << said;
    EXPECT_EQ(said.find("deployed OK"), std::string::npos) << said;
#if defined(_WIN32)
    CloseHandle(h);
#else
    ::close(fd);
#endif
}

}  // namespace
