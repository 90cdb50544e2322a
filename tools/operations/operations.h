// What the operator's commands do, as functions over values: check, diff,
// fix, fmt, deploy, rollback and history take paths, bytes and the consents
// given, and return what was done or why not, for a command to print or a
// page to show. None prints, exits, reads the language or throws a usage
// error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "messages.h"
#include "output.h"
#include "replace_file.h"

namespace tool {

// What an operator allows a deploy or rollback that it would refuse
// otherwise, each given on its own, so that allowing one never allows
// another. Nothing lets a file with errors be deployed.
struct DeployConsents {
    bool despiteWarnings = false;  // --despite-warnings: NEW has warnings
    bool removeTypes = false;      // --remove-types: NEW lacks types TARGET has
    bool noTypes = false;          // --no-types: NEW names no type at all
    bool notSwapped = false;       // --not-swapped: NEW looks like the live file
    bool despiteErrors = false;    // --despite-errors: rollback to a backup that has errors
};

// How a deploy goes about it.
struct DeployOptions {
    DeployConsents consents;
    bool backup = true;     // keep the replaced version as TARGET.bak
    bool allowNew = false;  // create a TARGET that does not exist
};

// The types of a naming file's top-level object that hosts can look up, with
// the texts they get (fallbacks included), and the keys they never can.
struct NamingTypes {
    std::map<std::int32_t, Row> rows;
    std::vector<std::string> leftOut;
    bool allFound = true;
};
// What hosts get from a naming file's members, by the lookup's rule for an
// entry; nullopt when the lookup would throw for them (a text that is not a
// string).
std::optional<NamingTypes> hostView(const std::vector<Member>& members);
// The same from its bytes, or from their diagnosis (the same reading);
// nullopt too when the lookup throws for the file (malformed JSON) or its top
// level is not an object.
std::optional<NamingTypes> typesOf(const std::string& bytes);
std::optional<NamingTypes> hostView(const Diagnosis& d);

// The layout fmt gives a naming file that has no errors.
std::string canonicalForm(const std::string& bytes);

}  // namespace tool

namespace tool::ops {

// The types added, removed and changed from one version to the next, as
// hosts see them.
struct Changes {
    std::vector<Row> added, removed;
    std::vector<std::pair<Row, Row>> changed;  // before, after
    bool none() const { return added.empty() && removed.empty() && changed.empty(); }
};
Changes changesBetween(const NamingTypes& before, const NamingTypes& after);

// A refusal that the operator may lift, each by its own consent.
enum class Consent { DespiteWarnings, RemoveTypes, NoTypes, NotSwapped };
struct ConsentNeeded {
    Consent consent;
    std::vector<Row> removed;  // RemoveTypes: the types hosts would lose
};

struct DeployRequest {
    Message shownAs;  // the new version's name in messages: its file, or the page's
    std::string bytes;
    std::string target;
    DeployOptions options;
    // A file on disk: it must not be the target itself, and backups beside
    // it and none beside the target tell swapped arguments.
    std::optional<std::string> newFile;
    // The bytes of the target the caller started from (a page's loaded
    // file): another version live by now is a conflict, never overwritten.
    std::optional<std::string> startedFrom;
    LockPolicy lock;
    // Decide only: every refusal and the changes, with nothing put in place
    // (a page's review before its deploy).
    bool dryRun = false;
    ReplaceHooks hooks;  // a test's, inside the replacement
    // The diagnosis of `bytes`, when the caller made it already (a line's
    // deploy checks its new version once for every PC).
    std::shared_ptr<const Diagnosis> checked;
};

enum class Outcome {
    Done,          // in place (or put back)
    Ready,         // a dry run that would go ahead
    NothingToDo,   // the target holds these bytes already
    NeedsConsent,  // `consents` lists what would allow it
    Conflict,      // the target is not what the caller started from
    Refused,       // errors, or a target that cannot be a naming file
    Failed,        // the replacement failed: the target is unchanged
};

// What a deploy or rollback did; the printing of the commands is built from it.
struct PutResult {
    Outcome outcome = Outcome::Refused;
    std::optional<Diagnosis> check;  // of the new bytes, once they were checked
    std::vector<ConsentNeeded> consents;
    std::vector<Message> problems;    // why it was refused or failed, one sentence each
    std::vector<Message> warnings;    // about the target (hard links, what could not be kept)
    std::vector<Message> notes;       // an interrupted run completed, the oldest backup dropped
    std::optional<std::string> live;  // the target's bytes now (a conflict: the other version)
    std::size_t types = 0;            // types of the new version
    bool keptAsBackup = false;
    bool previousBroken = false;  // hosts were getting errors from the replaced version
    bool busy = false;            // another run held the target's lock
    Changes changes;              // against the version replaced; a conflict: what the other deploy changed
};

PutResult deploy(const DeployRequest& r);

struct RollbackRequest {
    std::string target;
    std::optional<int> generation;  // none: one step back in time
    bool despiteErrors = false;
    LockPolicy lock;
    ReplaceHooks hooks;  // a test's, inside the replacement
};

enum class RollbackRefusal { None, AtOldest, NoSuchBackup, BackupUnreadable, BackupHasErrors };

struct RollbackResult {
    PutResult put;
    RollbackRefusal refusal = RollbackRefusal::None;
    int generation = 0;            // the backup put back, or asked for
    std::string backup;            // its file
    std::vector<int> kept;         // NoSuchBackup: the numbers there are
    std::vector<Message> settled;  // notes of an interrupted run completed first
    std::vector<Message> settleWarnings;
};

RollbackResult rollback(const RollbackRequest& r);

// One version of a target: the live file, or backup `generation`.
struct Version {
    int generation = -1;  // -1: the live file
    std::string file;
    std::string made;                    // local time it was made, "2026-12-25 09:30:00"
    std::string replaced;                // when the next version in time was made; empty: the newest
    std::optional<std::size_t> types;    // none: hosts get errors from it
    std::optional<Changes> againstLive;  // none: one of the two cannot be read
};

struct HistoryResult {
    std::vector<Version> versions;  // the live one first, then the backups by number
    std::vector<Message> problems;  // backups that are there and cannot be read, with why
    std::vector<Message> settled, settleWarnings;
    std::optional<Message> failure;  // the live file cannot be read, or the lock not had
};

HistoryResult history(const std::string& target, LockPolicy lock = {});

// fmt of one file: its layout made canonicalForm's, in place, under its
// lock, and only if nobody changed it meanwhile; never for a file whose
// rewriting would change what hosts get or drop what it holds.
enum class FormatOutcome {
    Done,
    Already,        // in that layout (a lock a killed fmt left is taken over)
    WouldChange,    // checkOnly: it is not
    Unreadable,     // `problem` says why
    HasErrors,      // `check` has them (text after the value, which fmt would drop, is one)
    RepeatedNames,  // fmt would keep only the last: `check` has them
    TooDeep,
    IsLink,  // a rename over the link would replace it: `linkTo`
    Failed,  // the replacement or its lock: `problem` says why
};
struct FormatRequest {
    std::string file;
    bool checkOnly = false;  // only say whether it is in that layout
    LockPolicy lock;
    ReplaceHooks hooks;  // a test's, inside the replacement
};
struct FormatResult {
    FormatOutcome outcome = FormatOutcome::Failed;
    std::optional<Diagnosis> check;
    Message problem;
    std::string linkTo;
    std::vector<Message> warnings;  // hard links, what could not be kept
};
FormatResult format(const FormatRequest& q);

// check of a file: its bytes as read and what check finds in them, or why
// it cannot be read. (Of bytes alone: diagnose().)
struct CheckResult {
    std::optional<std::string> bytes;
    Message problem;  // no bytes: why
    std::optional<Diagnosis> diagnosis;
};
CheckResult check(const std::string& file);

// diff of two naming files as hosts read them, or the first side that
// cannot be compared: unreadable (`problem`), or one hosts get errors from
// (`errors` has them).
struct DiffResult {
    int failedSide = -1;  // 0 or 1; -1: both compared
    Message problem;
    std::optional<Diagnosis> errors;
    Changes changes;  // from the first to the second
};
DiffResult diff(const std::string& first, const std::string& second);

// The mends check is sure of, made in `bytes` (a file saved as GBK or
// UTF-16 recoded as UTF-8 first): the bytes after them, and what each mend
// mends, as check says it, in the order of the file.
struct Mended {
    std::string bytes;
    std::vector<Message> mends;
};
Mended mended(const std::string& bytes, const Diagnosis& d);

// check --fix: the mends check is sure of, made in a copy that takes the
// file's place under its lock; the file as it was is kept beside it as
// FILE.orig (or FILE.orig.N, never over one). A file saved as GBK or UTF-16
// is saved as UTF-8. Never a file with backups beside it: that is the live
// file, which only deploy replaces.
enum class FixOutcome {
    Done,
    NothingToMend,  // no certain mend; unchanged
    LiveFile,       // backups beside it; unchanged
    Failed,         // the copy, the lock or the replacement: `problem`
};
struct FixRequest {
    std::string file;
    std::string bytes;    // as read
    Diagnosis diagnosis;  // what check found in them (ops::check)
    LockPolicy lock;
    ReplaceHooks hooks;  // a test's, inside the replacement
};
struct FixResult {
    FixOutcome outcome = FixOutcome::Failed;
    std::string fixed;  // Done: the bytes in place now
    Diagnosis after;    // Done: of them
    std::size_t mends = 0;
    std::string kept;  // Done: where the file as it was is
    Message problem;
};
FixResult fix(const FixRequest& q);

// A target that cannot be deployed to or edited: why, as deploy says it.
std::optional<Message> targetProblem(const std::string& target, bool allowNew);

}  // namespace tool::ops
