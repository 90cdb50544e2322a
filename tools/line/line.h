// A line of inspection PCs, each with its own copy of the naming file
// (usually reached over its share): which version each PC runs, one
// version put on all of them, and a journal of those runs to undo one by.
// Values in, values out, like operations.h; the command (commands/line.cpp)
// prints them.
//
// A deploy to the line changes nothing anywhere until every PC has been
// surveyed and has NEW staged beside its file; then each PC switches by the
// one-file deploy, only if it still holds what the survey saw. A PC can
// fail after others switched: the report says what each holds when read
// again, and retry or rollback go on from there.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages.h"
#include "operations.h"

namespace tool::line {

// One PC of a line file: "NAME  PATH".
struct Pc {
    std::string name;
    std::string path;  // its live naming file
    std::size_t lineNumber = 0;
};

// A line file: plain UTF-8 text, one PC a line, its name, white space and
// the path of its naming file (the rest of the line); '#' starts a comment
// line, blank lines are nothing. Repeated names or paths are problems.
struct LineFile {
    std::vector<Pc> pcs;
    std::vector<Message> problems;  // "line 3: …", one each
};
LineFile parseLineFile(std::string_view bytes);
// The file read and parsed; `problems` also says why it cannot be read.
LineFile readLineFile(const std::string& file);

// A PC as read once: out of reach (its folder, or the read, failed or took
// longer than the deadline), without a naming file, or holding one.
enum class Reach { Reached, NoFile, OutOfReach };
struct PcState {
    Reach reach = Reach::OutOfReach;
    std::optional<std::string> bytes;  // Reached
    std::string hash;                  // Reached: SHA-256 of the bytes
    std::size_t entries = 0;           // types hosts can look up
    std::size_t errors = 0;            // what check finds
    Message problem;                   // OutOfReach: why
};

// How long one PC may take for each step before it counts as out of reach,
// and how many are worked on at once.
struct Pace {
    std::chrono::milliseconds deadline{20000};
    std::size_t parallel = 32;
};

// Every PC read at once, each within the deadline; `arrived` (when given)
// sees each PC's state as it comes.
std::vector<PcState> survey(const std::vector<Pc>& pcs, const Pace& pace,
                            const std::function<void(std::size_t, const PcState&)>& arrived = {});

// The journal of runs beside the line file: LINE.runs/RUN.json for each
// run, and LINE.runs/versions/HASH.json for each version seen on a PC
// before a run (what a rollback puts back).
enum class PcOutcome {
    Pending,    // surveyed, not switched yet
    Switched,   // holds NEW now, read again
    Unchanged,  // holds what it held before (refused, failed or stopped)
    Changed,    // holds something else: someone changed it meanwhile
    Unknown,    // out of reach when read again: unknown until read once more
    Skipped,    // out of reach at the survey (--skip-unreachable)
    LeftAlone,  // changed between the survey and the switch, not touched
    Missing,    // holds no naming file now (a replacement over a share cut short)
};
struct PcRecord {
    std::string name, path;
    std::string before, after;  // hashes; empty: no file, or not known
    PcOutcome outcome = PcOutcome::Pending;
    std::vector<Message> said;  // what the one-file deploy said, or why it was left alone
};
struct Run {
    std::string id;    // "20270103-110512-4821": time and a random part
    std::string kind;  // "deploy" or "rollback"
    std::string of;    // a rollback: the run it undid
    std::string time;  // local, "2027-01-03 11:05:12"
    std::string user, computer, note;
    std::string version;  // hash of NEW; a rollback: empty (one version a PC)
    std::vector<PcRecord> pcs;
};
class Journal {
public:
    explicit Journal(const std::string& lineFile);
    std::string folder() const;
    // Every run, the oldest first; runs that cannot be read are left out,
    // each said in `problems`.
    std::vector<Run> runs(std::vector<Message>* problems = nullptr) const;
    std::optional<Run> run(const std::string& id) const;
    bool save(const Run& r, Message& error) const;
    bool keepVersion(const std::string& bytes, const std::string& hash, Message& error) const;
    std::optional<std::string> version(const std::string& hash) const;
    // The short name of a version: the last run that put it on a PC, else
    // the first 12 digits of its hash.
    std::string nameOf(const std::string& hash, const std::vector<Run>& runs) const;

private:
    std::string lineFile_;
};

// A new run's id and who and where it runs.
Run newRun(const std::string& kind, const std::string& note);

struct LineDeployRequest {
    std::string newFile;               // its path, or with `bytes` the name it is shown by
    std::optional<std::string> bytes;  // NEW itself (a page's table), instead of the file
    std::string lineFile;
    DeployConsents consents;
    bool skipUnreachable = false;
    std::size_t maxFailures = 0;  // 0: no limit
    std::string note;
    Pace pace;
    bool surveyOnly = false;  // decide only: the survey and the consents, nothing staged or journaled
    // Called with the run as each PC's record changes (on the calling thread).
    std::function<void(const Run&)> progress;
    // A test's: after every PC is staged, before any switches.
    std::function<void()> beforeSwitch;
};

enum class LineOutcome {
    Done,          // every PC reached holds NEW
    Partly,        // some do not: the report says which and why
    NothingToDo,   // every PC holds NEW already
    Ready,         // surveyOnly: every PC would take it
    NeedsConsent,  // `consents` says what, over the line
    Refused,       // before anything changed anywhere: `problems`
};

struct LineConsent {
    ops::Consent consent;
    std::vector<std::string> pcs;                      // the PCs that need it
    std::vector<std::pair<Row, std::size_t>> removed;  // RemoveTypes: each type and how many PCs lose it
};

struct LineDeployResult {
    LineOutcome outcome = LineOutcome::Refused;
    std::vector<Message> problems;
    std::optional<Diagnosis> check;  // of NEW
    std::vector<LineConsent> consents;
    Run run;  // the journal's record (ids, per PC what it holds now)
};

LineDeployResult deployToLine(const LineDeployRequest& q);

struct LineRollbackRequest {
    std::string lineFile;
    std::string runId;  // empty: the last deploy
    Pace pace;
};
// Every PC the run switched, and that holds what the run put there still,
// gets back the version it held before through the one-file deploy; the
// others are named and left alone. Recorded as a run of its own.
LineDeployResult rollbackLine(const LineRollbackRequest& q);

// The names scripts read: "switched", …; "reached", "no-file", "out-of-reach".
const char* outcomeName(PcOutcome o);
const char* reachName(Reach r);

}  // namespace tool::line
