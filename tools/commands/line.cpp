// `pcbtrans line check|status|deploy|history|rollback LINE`: one naming file
// on a line of PCs. line/line.h decides; this prints what it returns.
#include <map>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "line/line.h"
#include "messages.h"

namespace tool {
namespace {

using nlohmann::json;
using namespace line;

using Table = std::vector<std::vector<std::string>>;

Msg reachWord(Reach r) {
    switch (r) {
    case Reach::Reached: return Msg::LineReached;
    case Reach::NoFile: return Msg::LineNoFile;
    case Reach::OutOfReach: return Msg::LineUnreachable;
    }
    // A value outside the enumerators is shown as out of reach, so it does not pass for a PC that
    // answered.
    return Msg::LineUnreachable;
}

Msg outcomeWord(PcOutcome o) {
    switch (o) {
    case PcOutcome::Pending: return Msg::LinePending;
    case PcOutcome::Switched: return Msg::LineSwitched;
    case PcOutcome::Unchanged: return Msg::LineUnchanged;
    case PcOutcome::Changed: return Msg::LineChanged;
    case PcOutcome::Unknown: return Msg::LineUnknown;
    case PcOutcome::Skipped: return Msg::LineSkipped;
    case PcOutcome::LeftAlone: return Msg::LineLeft;
    case PcOutcome::Missing: return Msg::LineMissing;
    }
    // Falls back to the unknown outcome, which claims neither that the PC was switched nor that it
    // kept its file.
    return Msg::LineUnknown;
}

// Returns the status so that callers can print and leave in one statement. With an empty list it
// prints nothing and still returns kFailure.
int refuse(const std::vector<Message>& problems, const std::string& file, std::ostream& err) {
    for (const Message& p : problems) err << fileError(file, p) << '\n';
    return kFailure;
}

// Zero stands for "not given" and leaves the default that Pace sets itself. The deadline is kept
// in milliseconds, so a timeout of 5 becomes 5000.
Pace paceOf(const Options& o) {
    Pace p;
    if (o.timeoutSeconds > 0) p.deadline = std::chrono::milliseconds(o.timeoutSeconds * 1000);
    if (o.parallel > 0) p.parallel = o.parallel;
    return p;
}

// Surveys the PCs, groups them by the hash of the file each one holds, and prints the same result
// as JSON, TSV or a table with a summary. The status is settled before the format is looked at, so
// it is the same in all three.
int statusOfLine(const Options& o, const std::string& lineFile, std::ostream& out, std::ostream& err) {
    const LineFile lf = readLineFile(lineFile);
    // A line file with problems stops the command before any PC is contacted.
    if (!lf.problems.empty()) return refuse(lf.problems, lineFile, err);
    const Journal journal(lineFile);
    // Read once and passed to each nameOf call, so all the names come from one reading of the
    // journal.
    const std::vector<Run> runs = journal.runs();
    // states[i] belongs to lf.pcs[i]. The loops below pair the two by index, so neither list may
    // be sorted or filtered on its own.
    const std::vector<PcState> states = survey(lf.pcs, paceOf(o));
    // The versions in the order the PCs name them first; "" is no file.
    std::vector<std::string> order;
    // The map finds a group by its hash but is sorted by hash, so `order` keeps the sequence of
    // first appearance. PCs A, B and C with hashes x, y and x give the order x, y, with A and C
    // under x.
    std::map<std::string, std::vector<std::string>> byVersion;
    bool outOfReach = false;
    for (std::size_t i = 0; i < states.size(); ++i) {
        // What such a PC holds is unknown, so it joins no version; it is remembered in the flag
        // instead, which decides the status.
        if (states[i].reach == Reach::OutOfReach) {
            outOfReach = true;
            continue;
        }
        auto& pcs = byVersion[states[i].hash];
        // An empty list means operator[] has just created the group, so the hash is recorded in
        // `order` once, however many PCs share it.
        if (pcs.empty()) order.push_back(states[i].hash);
        pcs.push_back(lf.pcs[i].name);
    }
    // A PC out of reach outranks differing versions. A PC without a file counts as a version of
    // its own, so one beside a PC that has a file gives 1.
    const int rc = outOfReach ? kFailure : order.size() > 1 ? 1 : kSuccess;
    const Language language = languageOf(out);
    const auto word = [&](Msg m) { return say(m).in(language); };
    if (o.format == Format::Json) {
        // "oneVersion" is true exactly when the status is 0, so the JSON and the exit status
        // cannot disagree.
        json j{{"pcs", json::array()}, {"versions", json::array()}, {"oneVersion", order.size() <= 1 && !outOfReach}};
        for (std::size_t i = 0; i < states.size(); ++i) {
            const PcState& s = states[i];
            // Null marks what is absent: an empty hash has neither "hash" nor "version", and
            // "problem" is null when there is nothing to tell. The PCs out of reach are listed
            // here too, though they are in no group under "versions".
            j["pcs"].push_back({{"name", lf.pcs[i].name},
                                {"path", lf.pcs[i].path},
                                {"state", reachName(s.reach)},
                                {"hash", s.hash.empty() ? json(nullptr) : json(s.hash)},
                                {"version", s.hash.empty() ? json(nullptr) : json(journal.nameOf(s.hash, runs))},
                                {"entries", s.entries},
                                {"errors", s.errors},
                                {"problem", s.problem.empty() ? json(nullptr) : json(s.problem.in(language))}});
        }
        for (const auto& v : order)
            j["versions"].push_back({{"hash", v.empty() ? json(nullptr) : json(v)},
                                     {"version", v.empty() ? json(nullptr) : json(journal.nameOf(v, runs))},
                                     {"pcs", byVersion[v]}});
        out << j.dump(2) << '\n';
        return rc;
    }
    Table t;
    t.push_back({word(Msg::LineHeadPc), word(Msg::LineHeadState), word(Msg::LineHeadVersion),
                 word(Msg::LineHeadEntries), word(Msg::LineHeadErrors), word(Msg::LineHeadPath)});
    for (std::size_t i = 0; i < states.size(); ++i) {
        const PcState& s = states[i];
        // A PC that was not read gets "-" for version, entries and errors, so a count nobody took
        // is not mistaken for zero.
        const bool read = s.reach == Reach::Reached;
        std::string where = lf.pcs[i].path;
        if (!s.problem.empty()) where += " (" + s.problem.in(language) + ")";
        t.push_back({lf.pcs[i].name, word(reachWord(s.reach)), read ? journal.nameOf(s.hash, runs) : "-",
                     read ? std::to_string(s.entries) : "-", read ? std::to_string(s.errors) : "-", where});
    }
    if (o.format == Format::Tsv) {
        for (const auto& r : t) {
            // The tab goes before each cell but the first, so a row has no trailing tab. The cells
            // pass through tsvCell, and the header row is printed like the others.
            for (std::size_t i = 0; i < r.size(); ++i) out << (i ? "\t" : "") << tsvCell(r[i]);
            out << '\n';
        }
        return rc;
    }
    printColumns(out, t);
    // One line a version, in the order of first appearance, with its PCs by name. PCs out of reach
    // are missing here, which is why the closing line mentions them.
    for (const auto& v : order) {
        std::string names;
        for (const auto& n : byVersion[v]) names += (names.empty() ? "" : ", ") + n;
        out << say<Msg::LineVersionGroup>(v.empty() ? word(Msg::LineNoFile) : journal.nameOf(v, runs),
                                          std::to_string(byVersion[v].size()), names)
            << '\n';
    }
    // Tests the same conditions in the same order as the status above; the two must be changed
    // together, or the sentence and the exit status part ways.
    out << (outOfReach         ? say<Msg::LineSomeUnreachable>()
            : order.size() > 1 ? say<Msg::LineVersions>(std::to_string(order.size()))
                               : say<Msg::LineOneVersion>())
        << '\n';
    return rc;
}

// Per PC what it holds now, then the one line that sums the run up.
int printRun(const LineDeployResult& r, const std::string& lineFile, std::ostream& out, std::ostream& err) {
    // Serves deploy and rollback alike. The table goes to `out` even for a run that succeeded in
    // part, so the operator sees which PCs hold what before reading the summary.
    const Language language = languageOf(out);
    const auto word = [&](Msg m) { return say(m).in(language); };
    // Opened after the run has returned, so the hashes are named from the journal as it stands
    // now.
    const Journal journal(lineFile);
    const std::vector<Run> runs = journal.runs();
    Table t;
    t.push_back({word(Msg::LineHeadPc), word(Msg::LineHeadOutcome), word(Msg::LineHeadBefore), word(Msg::LineHeadNow),
                 word(Msg::LineHeadSaid)});
    for (const PcRecord& p : r.run.pcs) {
        std::string said;
        for (const Message& m : p.said) said += (said.empty() ? "" : "; ") + m.in(language);
        t.push_back({p.name, word(outcomeWord(p.outcome)), journal.nameOf(p.before, runs),
                     journal.nameOf(p.after, runs), said});
    }
    printColumns(out, t);
    std::size_t switched = 0;
    // The comparison adds 1 or 0, so PCs that were unchanged, skipped or left alone are in the
    // total but not in this number: 3 switched of 5 gives "3" and "5".
    for (const PcRecord& p : r.run.pcs) switched += p.outcome == PcOutcome::Switched;
    if (r.run.kind == "rollback")
        out << say<Msg::LineRollbackSummary>(r.run.id, std::to_string(switched), std::to_string(r.run.pcs.size()),
                                             r.run.of)
            << '\n';
    else
        out << say<Msg::LineRunSummary>(r.run.id, std::to_string(switched), std::to_string(r.run.pcs.size())) << '\n';
    // Partly gives 1, below the 2 of a refusal, where no run is printed. The run's id is part of
    // the message, so the operator can refer to this run later.
    if (r.outcome == LineOutcome::Partly) {
        err << "pcbtrans: " << say<Msg::LinePartly>(lineFile, r.run.id) << '\n';
        return 1;
    }
    return kSuccess;
}

int deployToLineCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 2) throw Usage{say<Msg::LineDeployNeedsTwo>()};
    LineDeployRequest q;
    q.newFile = o.rest[0];
    q.lineFile = o.rest[1];
    q.consents = o.consents;
    q.skipUnreachable = o.skipUnreachable;
    q.maxFailures = o.maxFailures;
    q.note = o.note;
    q.pace = paceOf(o);
    const LineDeployResult r = deployToLine(q);
    switch (r.outcome) {
    case LineOutcome::Refused:
        // The errors of the new file come first, each with its place, and then the problems under
        // the line file's name. Warnings are left out, as they are not what stopped the deploy.
        if (r.check && r.check->count(Severity::Error) > 0) printErrors(q.newFile, *r.check, err);
        return refuse(r.problems, q.lineFile, err);
    case LineOutcome::NothingToDo: out << say<Msg::LineNothingToDo>(q.newFile) << '\n'; return kSuccess;
    case LineOutcome::NeedsConsent:
        // Names each missing consent in one pass, as a deploy to a single target does, and ends
        // with the line that nothing was changed.
        for (const LineConsent& c : r.consents) {
            const std::string pcs = std::to_string(c.pcs.size());
            switch (c.consent) {
            case ops::Consent::DespiteWarnings:
                err << "pcbtrans: " << say<Msg::LineNeedsDespiteWarnings>(q.newFile, pcs) << '\n';
                break;
            case ops::Consent::NoTypes: err << "pcbtrans: " << say<Msg::LineNeedsNoTypes>(q.newFile) << '\n'; break;
            case ops::Consent::NotSwapped: err << "pcbtrans: " << say<Msg::LineNeedsNotSwapped>(pcs) << '\n'; break;
            case ops::Consent::RemoveTypes:
                // Each lost type comes with its own count `n`, so it gets a line of its own; the
                // line on the consent needed follows once, after the last of them.
                for (const auto& [row, n] : c.removed)
                    err << "pcbtrans: "
                        << say<Msg::LineWouldLose>(std::to_string(n), std::to_string(row.code), row.en + " / " + row.cn)
                        << '\n';
                err << "pcbtrans: " << say<Msg::LineNeedsRemoveTypes>() << '\n';
                break;
            }
        }
        err << "pcbtrans: " << say<Msg::LineNothingChanged>() << '\n';
        return kFailure;
    case LineOutcome::Ready:  // a survey alone, which the command never asks for
    case LineOutcome::Done:
    case LineOutcome::Partly: return printRun(r, q.lineFile, out, err);
    }
    // Each case above returns, so this is reached just for a value outside the enumerators, which
    // then counts as a failure.
    return kFailure;
}

// Works from the journal and does not call readLineFile, so a mistake in the list of PCs does not
// keep the past runs from being shown.
int historyOfLine(const std::string& lineFile, std::ostream& out) {
    const Journal journal(lineFile);
    std::vector<Message> problems;
    // Problems met while reading the journal are collected and printed under the table. They do
    // not hide the runs that could be read, and the status stays kSuccess.
    const std::vector<Run> runs = journal.runs(&problems);
    const Language language = languageOf(out);
    const auto word = [&](Msg m) { return say(m).in(language); };
    Table t;
    t.push_back({word(Msg::LineHeadRun), word(Msg::LineHeadTime), word(Msg::LineHeadWho), word(Msg::LineHeadKind),
                 word(Msg::LineHeadSwitched), word(Msg::LineHeadNote)});
    for (const Run& r : runs) {
        std::size_t switched = 0;
        for (const PcRecord& p : r.pcs) switched += p.outcome == PcOutcome::Switched;
        // A rollback is described by the run it refers to, a deploy by the first 12 characters of
        // its version. A shorter or empty version is shown whole, since substr cuts at the end of
        // the string.
        const std::string kind = r.kind == "rollback" ? say<Msg::LineKindRollback>(r.of).in(language)
                                                      : say<Msg::LineKindDeploy>(r.version.substr(0, 12)).in(language);
        t.push_back({r.id, r.time, r.user + "@" + r.computer, kind,
                     std::to_string(switched) + "/" + std::to_string(r.pcs.size()), r.note});
    }
    printColumns(out, t);
    for (const Message& p : problems) out << "  " << p << '\n';
    if (runs.empty()) out << say<Msg::LineNoRuns>(journal.folder()) << '\n';
    return kSuccess;
}

}  // namespace

// Dispatches on the first word. The forms below test the number of arguments as well, so "line
// check A B" matches none of them and ends in the usage error at the bottom.
int lineCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.empty()) throw Usage{say<Msg::LineNeedsWhat>()};
    const std::string what = o.rest[0];
    Options rest = o;
    // Drops the word from a copy, as `o` is const, so that "line status FILE" reaches its handler
    // with FILE as the first argument.
    rest.rest.erase(rest.rest.begin());
    // Has to come before the first argument is taken for the line file: deploy names the new file
    // first and the line file second, and checks its own count.
    if (what == "deploy") return deployToLineCommand(rest, out, err);
    if (rest.rest.empty()) throw Usage{say<Msg::LineNeedsFile>(what)};
    // Refers into `rest`, whose list must not be changed from here on.
    const std::string& lineFile = rest.rest[0];
    if (what == "check" && rest.rest.size() == 1) {
        const LineFile lf = readLineFile(lineFile);
        if (!lf.problems.empty()) return refuse(lf.problems, lineFile, err);
        out << say<Msg::LineChecked>(lineFile, std::to_string(lf.pcs.size())) << '\n';
        return kSuccess;
    }
    if (what == "status" && rest.rest.size() == 1) return statusOfLine(rest, lineFile, out, err);
    if (what == "history" && rest.rest.size() == 1) return historyOfLine(lineFile, out);
    if (what == "rollback" && rest.rest.size() <= 2) {
        LineRollbackRequest q;
        q.lineFile = lineFile;
        // Without a second argument runId keeps its default, and which run to undo is left to
        // rollbackLine.
        if (rest.rest.size() == 2) q.runId = rest.rest[1];
        q.pace = paceOf(rest);
        const LineDeployResult r = rollbackLine(q);
        // Refused is the one outcome handled here; the others go to printRun, which gives 1 for
        // Partly and 0 for the rest.
        if (r.outcome == LineOutcome::Refused) return refuse(r.problems, lineFile, err);
        return printRun(r, lineFile, out, err);
    }
    throw Usage{say<Msg::LineNeedsWhat>()};
}

}  // namespace tool
