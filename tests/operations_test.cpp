// deploy, rollback and history as values: the kinds and details they
// return, whatever the language, and the guards that keep a target whole
// when something changes it meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "operations.h"
#include "replace_file.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using testing_support::utf8;
namespace ops = tool::ops;

const std::string kTwo = R"({"1": {"en": "MissingComponent", "cn": "缺件"}, "6": {"en": "Tombstone", "cn": "立碑"}})";
const std::string kOneWarned = R"({"1": {"en": " MissingComponent", "cn": "缺件"}})";  // a space before the name
const std::string kThree =
    R"({"1": {"en": "MissingComponent", "cn": "缺件"}, "6": {"en": "Tombstone", "cn": "立碑"}, "9": {"en": "Bridge", "cn": "连锡"}})";

class Operations : public TempDirTest {
protected:
    std::string target() const { return utf8(dir_ / "defect_names.json"); }
    ops::DeployRequest request(const std::string& bytes) const {
        ops::DeployRequest q;
        q.shownAs = "page";
        q.bytes = bytes;
        q.target = target();
        return q;
    }
};

// A deploy that needs several consents names them all, with the types it
// would remove, and changes nothing; given them all, it goes.
TEST_F(Operations, EveryConsentNeededIsNamedAtOnce) {
    writeFile(target(), kTwo);
    ops::DeployRequest q = request(kOneWarned);
    const ops::PutResult r = ops::deploy(q);
    ASSERT_EQ(r.outcome, ops::Outcome::NeedsConsent);
    ASSERT_EQ(r.consents.size(), 2u);
    EXPECT_EQ(r.consents[0].consent, ops::Consent::DespiteWarnings);
    EXPECT_EQ(r.consents[1].consent, ops::Consent::RemoveTypes);
    ASSERT_EQ(r.consents[1].removed.size(), 1u);
    EXPECT_EQ(r.consents[1].removed[0].code, 6);
    EXPECT_EQ(readFile(target()), kTwo);
    EXPECT_FALSE(fs::exists(tool::backupOf(target(), 0)));

    q.options.consents.despiteWarnings = q.options.consents.removeTypes = true;
    const ops::PutResult done = ops::deploy(q);
    EXPECT_EQ(done.outcome, ops::Outcome::Done);
    EXPECT_TRUE(done.keptAsBackup);
    EXPECT_EQ(done.types, 1u);
    EXPECT_EQ(done.changes.removed.size(), 1u);
    EXPECT_EQ(done.changes.changed.size(), 1u);
    EXPECT_EQ(readFile(target()), kOneWarned);
    EXPECT_EQ(readFile(tool::backupOf(target(), 0)), kTwo);
}

// Each kind of result, by its kind and not its words: a file with errors, the
// same bytes again, a target that is a folder, no types at all.
TEST_F(Operations, ResultKinds) {
    writeFile(target(), kTwo);
    struct Case {
        const char* what;
        std::string bytes;
        ops::Outcome outcome;
    };
    for (const Case& c : {Case{"errors", "{\"1\": {\"en\": \"a\", \"cn\": }}", ops::Outcome::Refused},
                          Case{"the same bytes", kTwo, ops::Outcome::NothingToDo},
                          Case{"no types", "{}", ops::Outcome::NeedsConsent}}) {
        SCOPED_TRACE(c.what);
        const ops::PutResult r = ops::deploy(request(c.bytes));
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(readFile(target()), kTwo);
    }
    ops::DeployRequest q = request(kThree);
    q.target = utf8(dir_);
    const ops::PutResult folder = ops::deploy(q);
    EXPECT_EQ(folder.outcome, ops::Outcome::Refused);
    EXPECT_EQ(folder.problems.size(), 1u);
    EXPECT_FALSE(folder.check) << "a target that cannot be one is refused before the new bytes are judged";
}

// A caller that says what it started from (a page) never overwrites a
// version deployed meanwhile: a conflict, with the version now live.
TEST_F(Operations, AVersionDeployedMeanwhileIsAConflict) {
    writeFile(target(), kTwo);
    ops::DeployRequest other = request(kThree);
    ASSERT_EQ(ops::deploy(other).outcome, ops::Outcome::Done);
    ops::DeployRequest q = request(
        R"({"1": {"en": "Missing", "cn": "缺件"}, "6": {"en": "Tombstone", "cn": "立碑"}, "9": {"en": "Bridge", "cn": "连锡"}})");
    q.startedFrom = kTwo;
    const ops::PutResult r = ops::deploy(q);
    EXPECT_EQ(r.outcome, ops::Outcome::Conflict);
    EXPECT_EQ(r.live, kThree);
    EXPECT_EQ(readFile(target()), kThree);
    q.startedFrom = kThree;
    EXPECT_EQ(ops::deploy(q).outcome, ops::Outcome::Done);
}

// The target changed by another program between the deploy's read and its
// rename: nothing is replaced, the other program's bytes stay, and no
// backup is shifted.
TEST_F(Operations, TargetChangedBeforeTheRenameIsLeftAsTheOtherProgramMadeIt) {
    writeFile(target(), kTwo);
    const std::string meanwhile = R"({"1": {"en": "Other", "cn": "别的"}})";
    ops::DeployRequest q = request(kThree);
    q.hooks.afterStep = [&](int step) {
        if (step == 1) writeFile(target(), meanwhile);  // the new file is written, the rename is to come
    };
    const ops::PutResult r = ops::deploy(q);
    EXPECT_EQ(r.outcome, ops::Outcome::Failed);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].id(), tool::Msg::Unchanged);
    ASSERT_FALSE(r.problems[0].args().empty());
    EXPECT_EQ(r.problems[0].args()[0].id(), tool::Msg::ChangedMeanwhile);
    EXPECT_EQ(readFile(target()), meanwhile);
    EXPECT_FALSE(fs::exists(tool::backupOf(target(), 0)));
    for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// The target is looked at again once the lock is had: replaced by a link
// (Windows: a folder) while this deploy waited for another run, it is
// refused, not written over.
TEST_F(Operations, TargetIsLookedAtAgainUnderTheLock) {
    writeFile(target(), kTwo);
    tool::Message error;
    auto held = std::make_unique<tool::TargetLock>(tool::pathOf(target()));
    ASSERT_EQ(held->tryAcquire(error), tool::TargetLock::Try::Held) << error;
    std::atomic<bool> finished{false};
    ops::PutResult r;
    std::thread deploying([&] {
        r = ops::deploy(request(kThree));
        finished = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the deploy is waiting for the lock
    ASSERT_FALSE(finished) << "the deploy did not wait for the lock";
    fs::remove(target());
#if defined(_WIN32)
    fs::create_directory(target());
#else
    writeFile(dir_ / "elsewhere.json", kTwo);
    fs::create_symlink(dir_ / "elsewhere.json", target());
#endif
    held.reset();
    deploying.join();
    EXPECT_EQ(r.outcome, ops::Outcome::Refused);
    ASSERT_EQ(r.problems.size(), 1u);
#if defined(_WIN32)
    EXPECT_EQ(r.problems[0].id(), tool::Msg::TargetIsFolder);
    EXPECT_TRUE(fs::is_directory(target()));
#else
    EXPECT_EQ(r.problems[0].id(), tool::Msg::TargetIsLink);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(target())));
    EXPECT_EQ(readFile(dir_ / "elsewhere.json"), kTwo);
#endif
}

// A caller that may not wait (a page) is told at once that another run holds
// the target.
TEST_F(Operations, LockPolicyTryOnce) {
    writeFile(target(), kTwo);
    tool::Message error;
    tool::TargetLock held(tool::pathOf(target()));
    ASSERT_EQ(held.tryAcquire(error), tool::TargetLock::Try::Held) << error;
    ops::DeployRequest q = request(kThree);
    q.lock.waitSeconds = 0;
    const auto started = std::chrono::steady_clock::now();
    const ops::PutResult r = ops::deploy(q);
    EXPECT_EQ(r.outcome, ops::Outcome::Failed);
    EXPECT_TRUE(r.busy);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].args()[0].id(), tool::Msg::LockHeld);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(readFile(target()), kTwo);
}

// history and rollback as values: the generations with their counts and
// differences, a rollback by number, and the numbers there are when asked
// for one that is not.
TEST_F(Operations, HistoryAndRollback) {
    writeFile(target(), kTwo);
    ASSERT_EQ(ops::deploy(request(kThree)).outcome, ops::Outcome::Done);
    ops::HistoryResult h = ops::history(target());
    ASSERT_FALSE(h.failure);
    ASSERT_EQ(h.versions.size(), 2u);
    EXPECT_EQ(h.versions[0].generation, -1);
    EXPECT_EQ(h.versions[0].types, 3u);
    EXPECT_EQ(h.versions[1].generation, 0);
    EXPECT_EQ(h.versions[1].types, 2u);
    ASSERT_TRUE(h.versions[1].againstLive);
    EXPECT_EQ(h.versions[1].againstLive->removed.size(), 1u);
    EXPECT_FALSE(h.versions[1].replaced.empty());

    ops::RollbackRequest q;
    q.target = target();
    q.generation = 4;
    const ops::RollbackResult none = ops::rollback(q);
    EXPECT_EQ(none.refusal, ops::RollbackRefusal::NoSuchBackup);
    EXPECT_EQ(none.kept, std::vector<int>{0});
    q.generation = 0;
    const ops::RollbackResult back = ops::rollback(q);
    EXPECT_EQ(back.refusal, ops::RollbackRefusal::None);
    EXPECT_EQ(back.put.outcome, ops::Outcome::Done);
    EXPECT_EQ(readFile(target()), kTwo);
    EXPECT_EQ(readFile(tool::backupOf(target(), 0)), kThree);
    // The version the rollback took off was made after the one put back: it
    // was replaced when the rollback put that one in place.
    h = ops::history(target());
    ASSERT_EQ(h.versions.size(), 2u);
    EXPECT_EQ(h.versions[1].types, 3u);
    EXPECT_FALSE(h.versions[1].replaced.empty()) << "when the rolled-away version was replaced";
}

// fmt as a value: each outcome for the file that gives it, the file
// changed only by Done.
TEST_F(Operations, FormatOutcomes) {
    const std::string tidy = "{\n  \"1\": {\"en\": \"A\", \"cn\": \"甲\"}\n}\n";
    std::string deep = "{\"1\": {\"en\": \"A\", \"cn\": \"甲\", \"x\": ";
    for (std::size_t i = 0; i <= tool::kSaneDepth; ++i) deep += "[";
    for (std::size_t i = 0; i <= tool::kSaneDepth; ++i) deep += "]";
    deep += "}}";
    struct Case {
        const char* what;
        std::string bytes;
        bool checkOnly;
        ops::FormatOutcome outcome;
    };
    for (const Case& c :
         {Case{"tidy", tidy, false, ops::FormatOutcome::Already},
          Case{"untidy, --check", R"({"1":{"en":"A","cn":"甲"}})", true, ops::FormatOutcome::WouldChange},
          Case{"untidy", R"({"1":{"en":"A","cn":"甲"}})", false, ops::FormatOutcome::Done},
          Case{"errors", R"({"1": {"en": "A", "cn": }})", false, ops::FormatOutcome::HasErrors},
          Case{"text after the value", tidy + "{}", false, ops::FormatOutcome::HasErrors},
          Case{"a name twice", R"({"1": {"en": "A", "cn": "甲"}, "1": {"en": "B", "cn": "乙"}})", false,
               ops::FormatOutcome::RepeatedNames},
          Case{"too deep", deep, false, ops::FormatOutcome::TooDeep}}) {
        SCOPED_TRACE(c.what);
        writeFile(target(), c.bytes);
        ops::FormatRequest q;
        q.file = target();
        q.checkOnly = c.checkOnly;
        const ops::FormatResult r = ops::format(q);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(readFile(target()), c.outcome == ops::FormatOutcome::Done ? tidy : c.bytes);
    }
    ops::FormatRequest missing;
    missing.file = utf8(dir_ / "none.json");
    const ops::FormatResult r = ops::format(missing);
    EXPECT_EQ(r.outcome, ops::FormatOutcome::Unreadable);
    EXPECT_FALSE(r.problem.empty());
#if !defined(_WIN32)
    writeFile(dir_ / "real.json", R"({"1":{"en":"A","cn":"甲"}})");
    fs::create_symlink(dir_ / "real.json", dir_ / "link.json");
    ops::FormatRequest link;
    link.file = utf8(dir_ / "link.json");
    EXPECT_EQ(ops::format(link).outcome, ops::FormatOutcome::IsLink);
    EXPECT_EQ(readFile(dir_ / "real.json"), R"({"1":{"en":"A","cn":"甲"}})");
#endif
}

}  // namespace

// Each refusal of deploy and rollback as its kind and message, nothing
// changed: a new file that is the target, a target that cannot be read,
// new bytes with errors; a backup that cannot be read, one with errors
// (which --despite-errors lets back).
TEST_F(Operations, RefusalKinds) {
    writeFile(target(), kTwo);
    ops::DeployRequest itself = request(kThree);
    itself.newFile = target();
    ops::PutResult r = ops::deploy(itself);
    EXPECT_EQ(r.outcome, ops::Outcome::Refused);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].id(), tool::Msg::NewIsTarget);

    r = ops::deploy(request(R"({"1": {"en": "A", "cn": }})"));
    EXPECT_EQ(r.outcome, ops::Outcome::Refused);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].id(), tool::Msg::NewHasErrors);

    const std::string huge = utf8(dir_ / "huge.json");
    writeFile(huge, kTwo);
    fs::resize_file(huge, tool::kMaxFileBytes + 1);
    ops::DeployRequest onto = request(kThree);
    onto.target = huge;
    r = ops::deploy(onto);
    EXPECT_EQ(r.outcome, ops::Outcome::Refused);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].id(), tool::Msg::TargetUnreadable);
    EXPECT_EQ(fs::file_size(huge), tool::kMaxFileBytes + 1);
    EXPECT_EQ(readFile(target()), kTwo);

    ops::RollbackRequest back;
    back.target = target();
    back.generation = 0;
    fs::create_directory(tool::backupOf(target(), 0));
    ops::RollbackResult rolled = ops::rollback(back);
    EXPECT_EQ(rolled.refusal, ops::RollbackRefusal::BackupUnreadable);
    ASSERT_EQ(rolled.put.problems.size(), 1u);
    EXPECT_EQ(rolled.put.problems[0].id(), tool::Msg::BackupProblem);
    fs::remove(tool::backupOf(target(), 0));

    writeFile(tool::backupOf(target(), 0), R"({"1": {"en": "A", "cn": }})");
    rolled = ops::rollback(back);
    EXPECT_EQ(rolled.refusal, ops::RollbackRefusal::BackupHasErrors);
    EXPECT_EQ(rolled.put.outcome, ops::Outcome::Refused);
    EXPECT_EQ(readFile(target()), kTwo);
    back.despiteErrors = true;
    rolled = ops::rollback(back);
    EXPECT_EQ(rolled.refusal, ops::RollbackRefusal::None);
    EXPECT_EQ(rolled.put.outcome, ops::Outcome::Done);
    EXPECT_EQ(readFile(target()), R"({"1": {"en": "A", "cn": }})");
}

// diff and check --fix as values: the side that cannot be compared and why;
// each outcome of a fix, the file as it was kept beside it.
TEST_F(Operations, DiffAndFix) {
    const std::string a = utf8(dir_ / "a.json"), b = utf8(dir_ / "b.json"), bad = utf8(dir_ / "bad.json");
    writeFile(a, kTwo);
    writeFile(b, kThree);
    writeFile(bad, R"({"1": {"en": "A", "cn": }})");
    const ops::DiffResult changed = ops::diff(a, b);
    EXPECT_EQ(changed.failedSide, -1);
    ASSERT_EQ(changed.changes.added.size(), 1u);
    EXPECT_EQ(changed.changes.added[0].code, 9);
    const ops::DiffResult missing = ops::diff(a, utf8(dir_ / "none.json"));
    EXPECT_EQ(missing.failedSide, 1);
    EXPECT_FALSE(missing.problem.empty());
    EXPECT_FALSE(missing.errors);
    const ops::DiffResult broken = ops::diff(bad, b);
    EXPECT_EQ(broken.failedSide, 0);
    ASSERT_TRUE(broken.errors);
    EXPECT_GT(broken.errors->count(tool::Severity::Error), 0u);

    const std::string slipped = R"({"1": {"en": "A", "cn": "甲"},})";  // a comma too many: a certain mend
    writeFile(a, slipped);
    ops::FixRequest q;
    q.file = a;
    q.bytes = slipped;
    q.diagnosis = tool::diagnose(slipped);
    const ops::FixResult done = ops::fix(q);
    ASSERT_EQ(done.outcome, ops::FixOutcome::Done);
    EXPECT_EQ(done.mends, 1u);
    EXPECT_EQ(readFile(a), done.fixed);
    EXPECT_EQ(done.after.count(tool::Severity::Error), 0u);
    EXPECT_EQ(readFile(done.kept), slipped);
    q.bytes = done.fixed;
    q.diagnosis = done.after;
    EXPECT_EQ(ops::fix(q).outcome, ops::FixOutcome::NothingToMend);
    writeFile(tool::backupOf(a, 0), kTwo);
    q.bytes = slipped;
    q.diagnosis = tool::diagnose(slipped);
    writeFile(a, slipped);
    EXPECT_EQ(ops::fix(q).outcome, ops::FixOutcome::LiveFile);
    EXPECT_EQ(readFile(a), slipped);
}
