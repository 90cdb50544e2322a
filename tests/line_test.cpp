// A line of PCs, each a folder here: the line file, status, a deploy to
// all of them with its survey, staging and journal, and rollback of a run.
// (Over real shares: tests/line/.)
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "line/line.h"
#include "line/line_os.h"
#include "replace_file.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
namespace line = tool::line;

// The lengths sit where the padding changes the number of blocks. Padding adds at least 9 bytes,
// one marker and 8 of length: 55 + 9 = 64 still fits one block, 56 needs a second, 119 + 9 = 128
// fills two exactly and 120 needs a third. The million bytes cover a long run of blocks, and the
// last case shows that the UTF-8 bytes of a text are what is hashed.
TEST(LineOs, Sha256AsTheStandardAndOtherImplementationsGiveIt) {
    const struct {
        std::string bytes;
        const char* hash;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Around the block of 64 bytes and its 8 bytes of length.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"缺件", "7193191d0a32128c51be2bd7ece436b9e2de382246db9de5d65d502040445669"},
    };
    for (const auto& c : cases) EXPECT_EQ(tool::sha256Hex(c.bytes), c.hash) << c.bytes.size() << " bytes";
    // Which name comes back depends on the account running the test, so only an empty one fails.
    EXPECT_NE(tool::userName(), "");
}

TEST(LineFile, OnePcALineAndNothingTwice) {
    // One input holds what editors leave in such a file: a byte order mark, CRLF and LF endings, a
    // comment, a blank line, blanks or a tab before the path, blanks around a line, and a last
    // line with no line end.
    const line::LineFile ok = line::parseLineFile(
        "\xEF\xBB\xBF# line 3, hall B\r\n\r\nAOI-01  \\\\AOI-01\\aoi\\defect_names.json\r\n"
        "  AOI-02\t/mnt/aoi 02/defect_names.json  \r\nAOI-03 x");
    // The streamed text is evaluated only when the check fails, that is when there is a first
    // problem to show.
    ASSERT_TRUE(ok.problems.empty()) << ok.problems.front().in(tool::Language::English);
    ASSERT_EQ(ok.pcs.size(), 3u);
    EXPECT_EQ(ok.pcs[0].name, "AOI-01");
    EXPECT_EQ(ok.pcs[0].path, "\\\\AOI-01\\aoi\\defect_names.json");
    EXPECT_EQ(ok.pcs[1].path, "/mnt/aoi 02/defect_names.json") << "the rest of the line, spaces inside kept";
    EXPECT_EQ(ok.pcs[1].lineNumber, 4u);

    // Names are compared without regard to case, and the message quotes the second spelling. In
    // the last case C8 B1 happens to form a valid two-byte character; it is the BC after it, a
    // continuation byte with nothing to continue, that makes the line invalid.
    const struct {
        const char* bytes;
        const char* said;
    } refused[] = {
        {"AOI-01 /a/x.json\naoi-01 /b/x.json\n", "line 2: the name aoi-01 again (as on line 1)"},
        {"AOI-01 /a/x.json\nAOI-02 /a/x.json\n", "line 2: the path /a/x.json again (as on line 1)"},
        {"AOI-01\n", "line 1: AOI-01 has no path after its name"},
        {"# nothing\n\n", "the line file names no PC"},
        {"AOI-01 /a/\xC8\xB1\xBC.json\n", "not UTF-8"},  // GBK, as Notepad saves ANSI
    };
    for (const auto& c : refused) {
        const line::LineFile f = line::parseLineFile(c.bytes);
        ASSERT_FALSE(f.problems.empty()) << c.bytes;
        EXPECT_NE(f.problems.front().in(tool::Language::English).find(c.said), std::string::npos)
            << f.problems.front().in(tool::Language::English);
    }
}

// A naming file whose version is chosen by n: type 6's Chinese name ends in n exclamation marks,
// so each n gives other bytes and another hash while the types stay the same. n must not be
// negative, as the cast would make it a huge length. The text ends in a line break, a brace and a
// line break, which ConsentsAreAskedForOnceForTheLine relies on to cut it open.
std::string names(int n) {
    return "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"},\n  \"6\": {\"en\": \"Tombstone\", \"cn\": "
           "\"立碑" +
           std::string(static_cast<std::size_t>(n), '!') + "\"}\n}\n";
}

// A lock file as a run on another computer leaves it (on Windows the holder
// follows the locked first byte).
std::string lockHolder() {
#if defined(_WIN32)
    return "x4711@aoi-hall-b";
#else
    return "4711@aoi-hall-b";
#endif
}

// Each test starts with four PCs that all hold names(0) and a new file names(1). The two differ
// only in one name, so a plain deploy removes no type and needs no consent. PC i is AOI-0i in the
// line file and stands at index i - 1 in a full run's list.
class Line : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::string text = "# the line\n";
        for (int i = 1; i <= 4; ++i) {
            fs::create_directories(pcDir(i));
            writeFile(pcFile(i), names(0));
            text += "AOI-0" + std::to_string(i) + "  " + utf8(pcFile(i)) + "\n";
        }
        writeFile(lineFile(), text);
        writeFile(newFile(), names(1));
    }
    fs::path pcDir(int i) const { return dir_ / ("pc" + std::to_string(i)); }
    fs::path pcFile(int i) const { return pcDir(i) / "defect_names.json"; }
    std::string lineFile() const { return utf8(dir_ / "line.txt"); }
    std::string newFile() const { return utf8(dir_ / "new.json"); }
    // Built anew on each call, so a test can change a field for one run without carrying it into
    // the next.
    line::LineDeployRequest request() const {
        line::LineDeployRequest q;
        q.newFile = newFile();
        q.lineFile = lineFile();
        q.note = "tombstone marked";
        q.pace.deadline = std::chrono::milliseconds(10000);
        return q;
    }
    // Runs the command in this process and returns its exit code. Both streams are emptied first,
    // so what a test finds in them comes from the last command alone.
    int command(std::vector<std::string> args) {
        tool::Options o;
        o.rest = std::move(args);
        out_.str("");
        err_.str("");
        return tool::lineCommand(o, out_, err_);
    }
    // Nothing beside a PC's file but what `expected` names.
    void onlyBeside(int i, const std::vector<std::string>& expected) {
        // A directory is iterated in no fixed order, hence the sort; `expected` must be given in
        // sorted order too. Staged copies, backups and lock files all count as extra entries.
        std::vector<std::string> there;
        for (const auto& e : fs::directory_iterator(pcDir(i))) there.push_back(utf8(e.path().filename()));
        std::sort(there.begin(), there.end());
        EXPECT_EQ(there, expected) << "pc" << i;
    }
    std::ostringstream out_, err_;
};

// The exit code tells the states apart: 0 for one version on the line, 1 for several, 2 when a PC
// cannot be read. At the end PC 3 still differs and PC 4 is gone, and 2 wins over 1.
TEST_F(Line, StatusGroupsThePcsByVersion) {
    EXPECT_EQ(command({"status", lineFile()}), 0) << out_.str();
    EXPECT_NE(out_.str().find("the line holds one version"), std::string::npos) << out_.str();
    writeFile(pcFile(3), names(2));
    EXPECT_EQ(command({"status", lineFile()}), 1);
    const std::string hash = tool::sha256Hex(names(2));
    EXPECT_NE(out_.str().find("  " + hash.substr(0, 12) + ": 1 PC(s): AOI-03"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("AOI-01, AOI-02, AOI-04"), std::string::npos) << out_.str();
    fs::remove_all(pcDir(4));
    EXPECT_EQ(command({"status", lineFile()}), 2) << "a PC out of reach";
    EXPECT_NE(out_.str().find("out of reach"), std::string::npos) << out_.str();
}

TEST_F(Line, APcOutOfReachChangesNoPc) {
    // A missing folder stands for a PC that cannot be reached.
    fs::remove_all(pcDir(3));
    const line::LineDeployResult r = line::deployToLine(request());
    EXPECT_EQ(r.outcome, line::LineOutcome::Refused);
    for (int i : {1, 2, 4}) {
        EXPECT_EQ(readFile(pcFile(i)), names(0));
        onlyBeside(i, {"defect_names.json"});
    }
    EXPECT_FALSE(fs::exists(lineFile() + ".runs")) << "no run began";

    // Told to go on without it, the others switch and it is named.
    line::LineDeployRequest q = request();
    q.skipUnreachable = true;
    const line::LineDeployResult skipped = line::deployToLine(q);
    EXPECT_EQ(skipped.outcome, line::LineOutcome::Partly);
    // The skipped PC keeps its place in the run, so index 2 is still AOI-03.
    ASSERT_EQ(skipped.run.pcs.size(), 4u);
    EXPECT_EQ(skipped.run.pcs[2].outcome, line::PcOutcome::Skipped);
    for (int i : {1, 2, 4}) EXPECT_EQ(readFile(pcFile(i)), names(1));
}

TEST_F(Line, DeployToAllKeepsEveryBackupAndJournalsTheRun) {
    const line::LineDeployResult r = line::deployToLine(request());
    ASSERT_EQ(r.outcome, line::LineOutcome::Done);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(readFile(pcFile(i)), names(1));
        EXPECT_EQ(readFile(tool::backupOf(utf8(pcFile(i)), 0)), names(0));
        onlyBeside(i, {"defect_names.json", "defect_names.json.bak"});  // nothing staged left behind
    }
    // A journal opened afresh from the line file's path, so what it returns was stored by the run
    // and not merely kept in the result.
    const line::Journal journal(lineFile());
    const auto runs = journal.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, r.run.id);
    EXPECT_EQ(runs[0].note, "tombstone marked");
    EXPECT_EQ(runs[0].version, tool::sha256Hex(names(1)));
    for (const auto& p : runs[0].pcs) {
        EXPECT_EQ(p.outcome, line::PcOutcome::Switched);
        EXPECT_EQ(p.before, tool::sha256Hex(names(0)));
        EXPECT_EQ(p.after, tool::sha256Hex(names(1)));
    }
    EXPECT_EQ(journal.version(tool::sha256Hex(names(0))), names(0)) << "what a rollback puts back";
    EXPECT_EQ(command({"status", lineFile()}), 0);
    EXPECT_NE(out_.str().find(r.run.id + ": 4 PC(s)"), std::string::npos) << out_.str();
    // Every PC now holds the new file's bytes, so the same request finds nothing to switch.
    EXPECT_EQ(line::deployToLine(request()).outcome, line::LineOutcome::NothingToDo);
}

// The consents are gathered over the line, and nothing changes without them.
TEST_F(Line, ConsentsAreAskedForOnceForTheLine) {
    writeFile(newFile(), "{\n  \"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"}\n}\n");
    // Dropping the last 3 characters of names(0), the closing brace and the line breaks around it,
    // leaves the object open for type 9. PC 2 thus has types 1, 6 and 9, the other PCs 1 and 6,
    // and the new file only 1.
    writeFile(pcFile(2),
              names(0).substr(0, names(0).size() - 3) + ",\n  \"9\": {\"en\": \"Skew\", \"cn\": \"偏移\"}\n}\n");
    const line::LineDeployResult r = line::deployToLine(request());
    ASSERT_EQ(r.outcome, line::LineOutcome::NeedsConsent);
    // One consent covers both removals on all four PCs; each removed type is paired with the
    // number of PCs that would lose it.
    ASSERT_EQ(r.consents.size(), 1u);
    EXPECT_EQ(r.consents[0].pcs.size(), 4u);
    ASSERT_EQ(r.consents[0].removed.size(), 2u);
    EXPECT_EQ(r.consents[0].removed[0].first.code, 6);
    EXPECT_EQ(r.consents[0].removed[0].second, 4u) << "4 PCs would lose type 6";
    EXPECT_EQ(r.consents[0].removed[1].second, 1u) << "1 PC would lose type 9";
    for (int i = 1; i <= 4; ++i) onlyBeside(i, {"defect_names.json"});
    line::LineDeployRequest q = request();
    q.consents.removeTypes = true;
    EXPECT_EQ(line::deployToLine(q).outcome, line::LineOutcome::Done);
}

// A PC changed after the survey is left alone, and said to be; the others
// switch. Rolling back the run leaves alone a PC changed since.
TEST_F(Line, PcsChangedMeanwhileAreLeftAloneByDeployAndRollback) {
    line::LineDeployRequest q = request();
    // The hook runs between the survey and the switching, so the survey saw names(0) on PC 2 and
    // the switch meets names(5).
    q.beforeSwitch = [&] { writeFile(pcFile(2), names(5)); };
    const line::LineDeployResult r = line::deployToLine(q);
    ASSERT_EQ(r.outcome, line::LineOutcome::Partly);
    EXPECT_EQ(r.run.pcs[1].outcome, line::PcOutcome::LeftAlone);
    EXPECT_EQ(readFile(pcFile(2)), names(5));
    for (int i : {1, 3, 4}) EXPECT_EQ(readFile(pcFile(i)), names(1));

    writeFile(pcFile(4), names(7));  // a colleague's deploy on one PC since
    // No run is named, so the latest one is undone; `of` below confirms which.
    line::LineRollbackRequest back;
    back.lineFile = lineFile();
    const line::LineDeployResult undone = line::rollbackLine(back);
    EXPECT_EQ(undone.outcome, line::LineOutcome::Partly);
    EXPECT_EQ(undone.run.of, r.run.id);
    for (int i : {1, 3}) EXPECT_EQ(readFile(pcFile(i)), names(0));
    EXPECT_EQ(readFile(pcFile(2)), names(5)) << "never switched by the run: not the run's to undo";
    EXPECT_EQ(readFile(pcFile(4)), names(7));
    // PC 2 was never switched and has no entry in the rollback, so the three entries are AOI-01,
    // AOI-03 and AOI-04, the last at index 2.
    ASSERT_EQ(undone.run.pcs.size(), 3u);
    EXPECT_EQ(undone.run.pcs[2].name, "AOI-04");
    EXPECT_EQ(undone.run.pcs[2].outcome, line::PcOutcome::LeftAlone);
    EXPECT_EQ(readFile(tool::backupOf(utf8(pcFile(1)), 0)), names(1)) << "the rollback keeps what it replaced";

    EXPECT_EQ(command({"history", lineFile()}), 0);
    EXPECT_NE(out_.str().find(r.run.id), std::string::npos);
    EXPECT_NE(out_.str().find("rollback of " + r.run.id), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("tombstone marked"), std::string::npos);
}

// Once K PCs failed to switch, the others are not tried, and say why.
TEST_F(Line, MaxFailuresStopsTheSwitching) {
    line::LineDeployRequest q = request();
    // One PC at a time, in order: PC 1 fails and reaches the limit of 1 before PC 2 is begun. With
    // more in parallel, others could already have switched.
    q.pace.parallel = 1;
    q.maxFailures = 1;
    // After the survey another computer's run takes PC 1's lock.
    q.beforeSwitch = [&] { writeFile(utf8(pcFile(1)) + ".lock", lockHolder()); };
    const line::LineDeployResult r = line::deployToLine(q);
    // The run had begun, so it ends as Partly rather than Refused, although no PC was switched.
    ASSERT_EQ(r.outcome, line::LineOutcome::Partly);
    EXPECT_EQ(r.run.pcs[0].outcome, line::PcOutcome::Unchanged);
    for (int i = 2; i <= 4; ++i) {
        const auto& p = r.run.pcs[static_cast<std::size_t>(i - 1)];
        EXPECT_EQ(p.outcome, line::PcOutcome::Unchanged) << p.name;
        ASSERT_FALSE(p.said.empty()) << p.name;
        // PC 1 and the PCs never tried share the outcome Unchanged; the last message is what tells
        // them apart.
        EXPECT_NE(p.said.back().in(tool::Language::English).find("stopped after 1 failures"), std::string::npos);
        EXPECT_EQ(readFile(pcFile(i)), names(0));
    }
}

// Another computer's deploy holds a PC's lock: the run is refused before
// anything changes, and the message names that computer.
TEST_F(Line, ALockOfAnotherComputerStopsTheRun) {
    const std::string holder = lockHolder();
    writeFile(utf8(pcFile(3)) + ".lock", holder);
    tool::Options o;
    o.rest = {"deploy", newFile(), lineFile()};
    EXPECT_EQ(tool::lineCommand(o, out_, err_), 2);
    EXPECT_NE(err_.str().find("aoi-hall-b"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("nothing was changed on any PC"), std::string::npos) << err_.str();
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(readFile(pcFile(i)), names(0));
    // The lock belongs to the other computer's run, so the refused run must neither remove nor
    // rewrite it.
    EXPECT_EQ(readFile(utf8(pcFile(3)) + ".lock"), holder);
}

}  // namespace
