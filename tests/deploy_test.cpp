// `pcbtrans deploy` while hosts read the naming file: in eight of this
// process's threads and in another process, with the real library and logging
// library.
// The hundreds of deploys run in this process (a Wine process takes most of
// a second to start); some run as the program, as an operator runs it.
#include <pcbtrans.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include "commands.h"
#include "replace_file.h"
#include "support/deployed_pair.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

class Deploy : public TempDirTest {
protected:
    int deploy(const std::vector<std::string>& args) { return run(programBeside("pcbtrans"), args); }
};

// Deployed pair n: "EnN" / "名N", with a padding that changes the file's size
// (and removes types now and then: the deploys are forced).
std::string namingFile(int n) {
    std::string out = "{\n";
    for (int i = 0; i < n % 7 * 20; ++i) {
        const std::string t = std::to_string(100 + i);
        out += "  \"" + t + "\": {\"en\": \"Pad" + t + "\", \"cn\": \"垫" + t + "\"},\n";
    }
    return out + "  \"7\": {\"en\": \"En" + std::to_string(n) + "\", \"cn\": \"" + kPairCn + std::to_string(n) +
           "\"}\n}\n";
}

TEST_F(Deploy, HundredsOfDeploysDuringLookups) {
    const fs::path target = dir_ / "defect_names.json";
    const fs::path next = dir_ / "edited.json";
    writeFile(target, namingFile(0));
    const std::string path = utf8(target);

    std::atomic<bool> stop{false};
    std::atomic<long> calls{0}, failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&] {
            const auto counted = lookUpUntil(path, [&] { return stop.load(); });
            calls += counted.calls;
            failures += counted.failures;
        });
    const fs::path stopFile = dir_ / "stop", report = dir_ / "report.txt";
    Process host(programBeside("pcbtrans_test_helper"), {"lookup", path, utf8(stopFile), utf8(report)});

    int failedDeploys = 0;
    const int deploys = 300;
    for (int n = 1; n <= deploys; ++n) {
        writeFile(next, namingFile(n));
        std::ostringstream out, err;
        tool::DeployOptions removing;  // the files grow and shrink
        removing.consents.removeTypes = true;
        const int rc = n % 30 == 0 ? deploy({"deploy", "--remove-types", utf8(next), path})
                                   : tool::deployNamingFile(utf8(next), path, removing, out, err);
        if (rc != 0 && ++failedDeploys <= 3) ADD_FAILURE() << "deploy " << n << " failed (" << rc << "): " << err.str();
    }
    writeFile(stopFile, "");
    stop = true;
    for (auto& r : readers) r.join();

    EXPECT_EQ(failedDeploys, 0);
    EXPECT_EQ(failures.load(), 0) << "of " << calls.load() << " lookups in this process";
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(host.wait(), 0) << readFile(report);
    EXPECT_EQ(readFile(target), namingFile(deploys));
    // Each of the last versions once, in order.
    for (int g = 0; g < tool::kBackupGenerations; ++g)
        EXPECT_EQ(readFile(tool::backupOf(target, g)), namingFile(deploys - 1 - g)) << "generation " << g;
    for (const auto& item : fs::directory_iterator(dir_))
        EXPECT_NE(item.path().extension(), ".tmp") << "temporary file left: " << item.path();
}

// A refused deploy changes nothing: the target keeps its bytes, no backup or
// temporary file appears. Each refusal is lifted by its own consent alone;
// errors are never deployed, whatever is consented to.
TEST_F(Deploy, RefusedDeployLeavesTheTargetAlone) {
    const fs::path target = dir_ / "defect_names.json";
    const std::string before = namingFile(1);
    writeFile(target, before);
    const fs::path broken = dir_ / "broken.json", warned = dir_ / "warned.json";
    writeFile(broken, "{\"7\": {\"en\": \"En2\", \"cn\": \"Cn2\"},}");
    writeFile(warned, "{\"seven\": {\"en\": \"En2\", \"cn\": \"Cn2\"}}");

    EXPECT_EQ(deploy({"deploy", utf8(broken), utf8(target)}), 2);
    EXPECT_EQ(deploy({"deploy", "--despite-warnings", "--remove-types", "--no-types", "--not-swapped", utf8(broken),
                      utf8(target)}),
              2);
    EXPECT_EQ(deploy({"deploy", utf8(warned), utf8(target)}), 2);
    EXPECT_EQ(deploy({"deploy", "--despite-warnings", utf8(warned), utf8(target)}), 2) << "no types: another consent";
    EXPECT_EQ(deploy({"deploy", "--force", utf8(warned), utf8(target)}), 2) << "--force is gone";
    EXPECT_EQ(deploy({"deploy", utf8(dir_ / "missing.json"), utf8(target)}), 2);
    EXPECT_EQ(readFile(target), before);
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(dir_)) ++files, (void)item;
    EXPECT_EQ(files, 3u) << "only the target and the two edited files";

    EXPECT_EQ(deploy({"deploy", "--no-types", "--no-backup", utf8(warned), utf8(target)}), 2) << "and it removes types";
    EXPECT_EQ(deploy({"deploy", "--no-types", "--remove-types", "--no-backup", utf8(warned), utf8(target)}), 0);
    EXPECT_EQ(readFile(target), readFile(warned));
    EXPECT_FALSE(fs::exists(fs::path(utf8(target) + ".bak")));
}

}  // namespace
