// `pcbtrans deploy NEW TARGET`: the operator's one safe step from an edited
// naming file to the one hosts read; `rollback`, `history` and `diff` around
// it. The operations decide (operations.h); these print what they return.

#include "arguments.h"
#include "commands.h"
#include "diagnostics.h"
#include "files.h"
#include "messages.h"
#include "operations.h"
#include "replace_file.h"

namespace tool {
namespace {

namespace fs = std::filesystem;
using ops::Changes;
using ops::Outcome;

std::string texts(const Row& row) { return row.en + " / " + row.cn; }

// "  changed 6: Tombstone / 立碑 → Tombstone / 立碑(墓碑)", one line a type.
void printChanges(const Changes& c, std::ostream& out) {
    // When nothing changed the three lists are empty, so this line stands alone.
    if (c.none()) out << say<Msg::ChangesNone>() << '\n';
    for (const Row& r : c.added) out << say<Msg::ChangeAdded>(std::to_string(r.code), texts(r)) << '\n';
    for (const Row& r : c.removed) out << say<Msg::ChangeRemoved>(std::to_string(r.code), texts(r)) << '\n';
    for (const auto& [was, now] : c.changed)
        out << say<Msg::ChangeChanged>(std::to_string(now.code), texts(was), texts(now)) << '\n';
}

// Notes go to `out` and warnings to `err`, each warning tied to the target file. Rollback and
// history call it ahead of their own report, so what was settled first is also read first.
void printSettled(const std::string& target, const std::vector<Message>& notes, const std::vector<Message>& warnings,
                  std::ostream& out, std::ostream& err) {
    for (const auto& n : notes) out << n << '\n';
    for (const auto& w : warnings) err << fileWarning(target, w) << '\n';
}

// Each consent a deploy needs, in one run: what it would do, and the option
// that allows it.
void printConsents(const ops::PutResult& r, const std::string& newFile, const std::string& target, std::ostream& err) {
    // Goes through all the consents before returning, so an operator who lacks two options learns
    // of both in one run. Everything goes to `err`, since the deploy did not go ahead.
    for (const auto& c : r.consents) {
        switch (c.consent) {
        case ops::Consent::NoTypes: err << "pcbtrans: " << say<Msg::NewNamesNone>(newFile, target) << '\n'; break;
        case ops::Consent::DespiteWarnings:
            err << "pcbtrans: " << say<Msg::NewHasWarnings>(newFile, target) << '\n';
            break;
        // Three parts in order: how many types would go, one line for each of them, then the line
        // on how to allow it.
        case ops::Consent::RemoveTypes:
            err << "pcbtrans: " << say<Msg::WouldRemove>(newFile, std::to_string(c.removed.size()), target) << '\n';
            for (const Row& row : c.removed) err << say<Msg::RemovedType>(std::to_string(row.code), texts(row)) << '\n';
            err << "pcbtrans: " << say<Msg::UnchangedForceRemoves>(target) << '\n';
            break;
        case ops::Consent::NotSwapped: err << "pcbtrans: " << say<Msg::Swapped>(target, newFile) << '\n'; break;
        }
    }
}

// The end of a deploy or rollback that went ahead: the report, or why the
// replacement failed.
int printPut(const ops::PutResult& r, const Message& what, const std::string& target, std::ostream& out,
             std::ostream& err) {
    // A failed replacement still prints its notes, as they may tell what was done before it
    // failed, and then the problems on `err`. No types or changes are reported in that case.
    if (r.outcome == Outcome::Failed) {
        for (const auto& n : r.notes) out << n << '\n';
        for (const auto& p : r.problems) err << "pcbtrans: " << p << '\n';
        return kFailure;
    }
    // Warnings here do not touch the status: a deploy that went ahead returns kSuccess with or
    // without them.
    for (const auto& w : r.warnings) err << fileWarning(target, w) << '\n';
    const std::string types = std::to_string(r.types);
    // The ".bak" name is mentioned just when keptAsBackup is set, so the report does not point to
    // a backup that this run did not make.
    out << (r.keptAsBackup ? say<Msg::PutKeptAs>(what, types, target + ".bak") : say<Msg::PutTypes>(what, types))
        << '\n';
    for (const auto& n : r.notes) out << n << '\n';
    if (r.previousBroken) out << say<Msg::PreviousBroken>() << '\n';
    printChanges(r.changes, out);
    return kSuccess;
}

}  // namespace

// Reads the new file, lets ops::deploy decide and act, then turns the outcome into messages and an
// exit status. Refused and NeedsConsent give kFailure, NothingToDo gives kSuccess, and the rest is
// left to printPut.
int deployNamingFile(const std::string& newFile, const std::string& target, const DeployOptions& options,
                     std::ostream& out, std::ostream& err) {
    const auto bytes = readOrReport(newFile, err);
    // readOrReport has already written why the file cannot be read; the line added here speaks of
    // the target.
    if (!bytes) {
        err << "pcbtrans: " << say<Msg::NewUnreadable>(target) << '\n';
        return kFailure;
    }
    ops::DeployRequest q;
    q.shownAs = newFile;
    q.bytes = *bytes;
    q.target = target;
    q.options = options;
    q.newFile = newFile;
    const ops::PutResult r = ops::deploy(q);
    // Printed before the outcome is looked at, so a refusal or a missing consent comes after the
    // findings that may explain it. The false asks for the summary line as well.
    if (r.check) printCheck(newFile, *r.check, out, false);
    switch (r.outcome) {
    case Outcome::Refused:
        for (const auto& p : r.problems) err << "pcbtrans: " << p << '\n';
        return kFailure;
    case Outcome::NeedsConsent: printConsents(r, newFile, target, err); return kFailure;
    case Outcome::NothingToDo: out << say<Msg::AlreadyHolds>(target, newFile) << '\n'; return kSuccess;
    case Outcome::Conflict:  // only a caller that says what it started from
    case Outcome::Ready:     // only a dry run
    case Outcome::Failed:
    case Outcome::Done: break;
    }
    // printPut treats each outcome but Failed as a deploy that went ahead. A new outcome that
    // means anything else needs its own case in the switch above.
    return printPut(r, say<Msg::DeployedTo>(newFile, target), target, out, err);
}

int deployCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 2) throw Usage{say<Msg::DeployNeedsTwo>()};
    // The braces fill DeployOptions by position, so consents, backup and allowNew must stay in the
    // order of its members. Two flags swapped there would still compile.
    return deployNamingFile(o.rest[0], o.rest[1], {o.consents, o.backup, o.allowNew}, out, err);
}

int rollbackCommand(const Options& o, std::ostream& out, std::ostream& err) {
    // Mistakes in the arguments are thrown from here down to the range check, before ops::rollback
    // is called, so a mistyped command changes no file.
    if (o.rest.empty() || o.rest.size() > 2) throw Usage{say<Msg::RollbackNeeds>()};
    // "rollback 1 FILE": the number first.
    if (o.rest.size() == 2 && parseCode(o.rest[0]) && !parseCode(o.rest[1]))
        throw Usage{say<Msg::RollbackSwapped>(o.rest[1], o.rest[0])};
    ops::RollbackRequest q;
    q.target = o.rest[0];
    q.despiteErrors = o.consents.despiteErrors;
    // Without a number q.generation keeps its default, and the choice of backup is left to
    // ops::rollback.
    if (o.rest.size() == 2) {
        const auto n = parseCode(o.rest[1]);
        // Backups are numbered from 0, so kBackupGenerations itself is already out of range and
        // the message names one less as the highest. `n` is tested for a value before it is
        // dereferenced.
        if (!n || *n < 0 || *n >= kBackupGenerations)
            throw Usage{say<Msg::BackupNumberRange>(std::to_string(kBackupGenerations - 1))};
        q.generation = *n;
    }
    const std::string& target = q.target;
    const ops::RollbackResult r = ops::rollback(q);
    // Comes before the refusals, so what was settled is reported even when the rollback itself is
    // turned down.
    printSettled(target, r.settled, r.settleWarnings, out, err);
    switch (r.refusal) {
    case ops::RollbackRefusal::AtOldest:
        err << "pcbtrans: " << say<Msg::RollbackAtOldest>(target) << '\n';
        return kFailure;
    case ops::RollbackRefusal::NoSuchBackup: {
        // Taken in the language of `err`, because the list it joins is printed there and not on
        // `out`.
        const std::string separator = say<Msg::ListSeparator>().in(languageOf(err));
        std::string kept;
        // The separator goes before each number but the first: backups 0, 2 and 3 become "0, 2, 3"
        // with a comma as separator. An empty result selects the NoBackups message below.
        for (const int n : r.kept) kept += (kept.empty() ? "" : separator) + std::to_string(n);
        err << "pcbtrans: "
            << say<Msg::NoSuchBackup>(target, std::to_string(r.generation),
                                      kept.empty() ? say<Msg::NoBackups>() : Message(kept))
            << '\n';
        return kFailure;
    }
    // These problems belong to the backup, so they are reported under r.backup and not under the
    // target's name.
    case ops::RollbackRefusal::BackupUnreadable:
        for (const auto& p : r.put.problems) err << fileError(r.backup, p) << '\n';
        return kFailure;
    // Leaves the switch without a message, so that the check of the backup, if there is one, is
    // printed below before the outcome is judged.
    case ops::RollbackRefusal::BackupHasErrors:
    case ops::RollbackRefusal::None: break;
    }
    if (r.put.check) printCheck(r.backup, *r.put.check, out, false);
    switch (r.put.outcome) {
    case Outcome::Refused:
        for (const auto& p : r.put.problems) err << "pcbtrans: " << p << '\n';
        return kFailure;
    case Outcome::NothingToDo: out << say<Msg::AlreadyHoldsBackup>(target, r.backup) << '\n'; return kSuccess;
    default: break;
    }
    return printPut(r.put, say<Msg::PutBack>(r.backup, target), target, out, err);
}

namespace {

// "1 more type, 2 other texts" against the live file, in words; empty when
// nothing differs.
std::string differenceInWords(const Changes& c, Language language) {
    std::string out;
    // Adds one phrase for each kind of difference and skips a count of zero. With 1 added, 0
    // removed and 2 changed, two phrases are joined by one separator; with three zeros the string
    // stays empty, which the caller reads as "same".
    const auto part = [&](std::size_t n, Msg m) {
        if (n == 0) return;
        out += (out.empty() ? "" : say<Msg::ListSeparator>().in(language)) + say(m, {std::to_string(n)}).in(language);
    };
    part(c.added.size(), Msg::HistoryMore);
    part(c.removed.size(), Msg::HistoryFewer);
    part(c.changed.size(), Msg::HistoryOtherTexts);
    return out;
}

}  // namespace

int historyCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 1) throw Usage{say<Msg::HistoryNeedsTarget>()};
    const std::string& target = o.rest[0];
    const ops::HistoryResult h = ops::history(target);
    // A failure ends the command before the table is begun, so `out` gets no header without rows.
    if (h.failure) {
        err << fileError(target, *h.failure) << '\n';
        return kFailure;
    }
    printSettled(target, h.settled, h.settleWarnings, out, err);
    const Language language = languageOf(out);
    const auto word = [&](Msg m) { return say(m).in(language); };
    std::vector<std::vector<std::string>> rows{{word(Msg::HistoryVersion), word(Msg::HistoryMade),
                                                word(Msg::HistoryReplaced), word(Msg::HistoryCount),
                                                word(Msg::HistoryAgainstLive), word(Msg::HistoryFile)}};
    for (const auto& v : h.versions) {
        // Three cases share this column: "-" when no comparison was made, the words for the
        // differences, or HistorySame when a comparison was made and found none.
        std::string against = "-";
        if (v.againstLive) {
            against = differenceInWords(*v.againstLive, language);
            if (against.empty()) against = say<Msg::HistorySame>().in(language);
        }
        // A negative generation marks the live file: it is shown by a word instead of a number,
        // and its comparison with itself as "-". A version without a count of types is shown as
        // having errors.
        rows.push_back(
            {v.generation < 0 ? say<Msg::HistoryLive>().in(language) : std::to_string(v.generation), v.made,
             v.replaced.empty() ? "-" : v.replaced,
             (v.types ? say<Msg::HistoryTypes>(std::to_string(*v.types)) : say<Msg::HistoryErrors>()).in(language),
             v.generation < 0 ? "-" : against, v.file});
    }
    printColumns(out, rows);
    for (const auto& p : h.problems) out << "  " << p << '\n';
    // One version alone is taken as the live file without backups, so the closing line says there
    // are none instead of hinting at what to do with them.
    if (h.versions.size() == 1)
        out << say<Msg::HistoryNone>(target) << '\n';
    else
        out << say<Msg::HistoryHint>(target) << '\n';
    return kSuccess;
}

int diffCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 2) throw Usage{say<Msg::DiffNeedsTwo>()};
    const ops::DiffResult r = ops::diff(o.rest[0], o.rest[1]);
    // failedSide is negative when both files were read; otherwise it is 0 or 1 and serves directly
    // as the index into the two arguments.
    if (r.failedSide >= 0) {
        const std::string& file = o.rest[static_cast<std::size_t>(r.failedSide)];
        // A file that was read but has errors gets each error with its place; one that gave no
        // diagnosis gets the single problem.
        if (r.errors)
            printErrors(file, *r.errors, err);
        else
            err << fileError(file, r.problem) << '\n';
        return kFailure;
    }
    out << say<Msg::DiffHeader>(o.rest[0], o.rest[1]) << '\n';
    printChanges(r.changes, out);
    // Follows the same changes that were just printed. A difference gives 1 and a file that failed
    // gives 2, so a script can tell the two apart.
    return r.changes.none() ? kSuccess : kDiffers;
}

}  // namespace tool
