// `pcbtrans check FILE...`: every mistake in naming files, before they are
// deployed. A file that cannot be read gets its line and the others go on.
#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "diagnostics.h"
#include "files.h"
#include "messages.h"
#include "output.h"
#include "file_ops.h"
#include "replace_file.h"

namespace tool {

// Maps the cell a finding is about to the word used in JSON. The switch has no default label, so a
// compiler that warns about unhandled enumerators points here when Cell gains one.
const char* cellName(Cell c) {
    switch (c) {
    case Cell::File: return "file";
    case Cell::Row: return "entry";
    case Cell::Number: return "number";
    case Cell::English: return "en";
    case Cell::Chinese: return "cn";
    }
    return "file";
}

// `f` supplies place, severity, cell and edit, while the wording comes from `text`, so a caller
// may pass words other than f.text. "key" starts as null and stays null for a finding without a
// member; "edit" is left out altogether when there is none, so readers must test for it.
nlohmann::json findingJson(const Diagnostic& f, const Message& text, Language language,
                           const std::vector<Member>& members) {
    nlohmann::json item = {{"line", f.at.line},
                           {"column", f.at.column},
                           {"severity", f.severity == Severity::Error ? "error" : "warning"},
                           {"text", text.in(language)},
                           {"cell", cellName(f.cell)},
                           {"key", nullptr}};
    // f.member is an index, so `members` has to be the list of the same diagnosis that produced
    // `f`. An index past its end leaves the key null instead of reading out of bounds.
    if (f.member && *f.member < members.size()) item["key"] = members[*f.member].key;
    if (f.edit)
        item["edit"] = {{"offset", f.edit->offset},
                        {"line", f.edit->at.line},
                        {"column", f.edit->at.column},
                        {"remove", f.edit->remove},
                        {"insert", f.edit->insert}};
    return item;
}

namespace {

// The singular serves exactly 1; zero takes the plural, so no errors reads with Msg::CountErrors
// just as 2 errors do.
Message count(std::size_t n, Msg one, Msg many) { return say(n == 1 ? one : many, {std::to_string(n)}); }

// check's exit status for one file: errors, warnings only, or clean.
int statusOf(const Diagnosis& d) {
    // Errors outrank warnings: 2 errors and 5 warnings give 2, no errors and 3 warnings give 1,
    // neither gives 0. The worse status is the larger number, which the std::max calls below
    // depend on when they combine several files.
    return d.count(Severity::Error) > 0 ? kFailure : d.count(Severity::Warning) > 0 ? kWarningsOnly : kSuccess;
}

}  // namespace

void printFinding(const std::string& file, const Diagnostic& d, std::ostream& out) {
    out << file << ':' << d.at.line << ':' << d.at.column << ": "
        << say(d.severity == Severity::Error ? Msg::WordError : Msg::WordWarning) << ": " << d.text << '\n';
}

// Passes no source on, so the findings are printed without carets.
int printCheck(const std::string& file, const std::string& bytes, std::ostream& out, bool quiet) {
    return printCheck(file, diagnose(bytes), out, quiet);
}

// A non-empty `source` must hold the very bytes `d` was made from, since the line and column of
// each finding are looked up in it. An empty view means no carets, so an empty file gets none
// either.
int printCheck(const std::string& file, const Diagnosis& d, std::ostream& out, bool quiet, std::string_view source) {
    for (const auto& found : d.found) {
        printFinding(file, found, out);
        if (!source.empty()) out << sourceWithCaret(source, found.at.line, found.at.column);
    }
    // The summary's wording for entries turns on entriesUntilError first. When reading stopped
    // early, 0 entries gets a message of its own and 12 becomes "at least" 12, because more may
    // follow the error. Otherwise the number is complete, and readMended picks the wording.
    const std::size_t errors = d.count(Severity::Error), warnings = d.count(Severity::Warning);
    // Entries as read to the end, as read to the end once mended, or up to
    // where the reading stopped.
    const Message entries = !d.entriesUntilError
                                ? (d.readMended ? count(d.entries, Msg::CountEntryMended, Msg::CountEntriesMended)
                                                : count(d.entries, Msg::CountEntry, Msg::CountEntries))
                            : d.entries == 0 ? say<Msg::CountNoEntryBeforeError>()
                                             : say<Msg::CountAtLeastEntries>(std::to_string(d.entries));
    // `quiet` drops the summary line alone; the findings above are printed and the status is
    // returned either way.
    if (!quiet)
        out << say<Msg::CheckSummary>(file, entries, count(errors, Msg::CountError, Msg::CountErrors),
                                      count(warnings, Msg::CountWarning, Msg::CountWarnings))
            << '\n';
    return statusOf(d);
}

// Keeps the order of d.found and passes over warnings; a diagnosis without errors prints nothing.
void printErrors(const std::string& file, const Diagnosis& d, std::ostream& err) {
    for (const auto& found : d.found)
        if (found.severity == Severity::Error) printFinding(file, found, err);
}

void printErrors(const std::string& file, const std::string& bytes, std::ostream& err) {
    printErrors(file, diagnose(bytes), err);
}

namespace {

// One file's findings for a program or an editor: each with its place and,
// where the mend is certain, the edit (bytes to remove at an offset of the
// file as read, and the text to put there).
nlohmann::json checkRecord(const std::string& file, int& worst, Language language) {
    // Builds one file's record and raises `worst`, which the caller shares across files. A later
    // clean file cannot lower it, since it is set to kFailure, the highest status, or goes through
    // std::max.
    nlohmann::json record = {{"file", file}};
    const ops::CheckResult checked = ops::check(file);
    // An unreadable file gives a record with just "file" and "unreadable"; the counts and "found"
    // are absent, so a reader has to look for "unreadable" first.
    if (!checked.diagnosis) {
        record["unreadable"] = fileError(file, checked.problem).in(language);
        worst = kFailure;
        return record;
    }
    const Diagnosis& d = *checked.diagnosis;
    nlohmann::json found = nlohmann::json::array();
    for (const auto& f : d.found) found.push_back(findingJson(f, f.text, language, d.members));
    const std::size_t errors = d.count(Severity::Error), warnings = d.count(Severity::Warning);
    record["entries"] = d.entries;
    record["entriesUntilError"] = d.entriesUntilError;
    record["errors"] = errors;
    record["warnings"] = warnings;
    record["found"] = std::move(found);
    worst = std::max(worst, statusOf(d));
    return record;
}

}  // namespace

namespace {

// check --fix FILE (ops::fix), then what is left.
int fixFile(const std::string& file, const std::string& bytes, const Diagnosis& d, const Options& o,
            std::ostream& out) {
    // The request carries the bytes and diagnosis already at hand, so the mends are worked out
    // from the same reading that the reports below describe.
    ops::FixRequest q;
    q.file = file;
    q.bytes = bytes;
    q.diagnosis = d;
    const ops::FixResult r = ops::fix(q);
    // Returns a view into its argument and copies nothing, so the string has to outlive the
    // printing. Both `bytes` and r.fixed last until the function returns.
    const auto source = [&](const std::string& b) { return o.showSource ? std::string_view(b) : std::string_view(); };
    switch (r.outcome) {
    // The findings are still shown, but the result is kFailure even where the check itself would
    // give 0 or 1, because the requested fix was refused.
    case ops::FixOutcome::LiveFile:
        printCheck(file, d, out, o.quiet, source(bytes));
        out << say<Msg::FixLiveFile>(file) << '\n';
        return kFailure;
    // The status is the check's own: a file whose errors have no mend ends with 2, and a clean one
    // with 0.
    case ops::FixOutcome::NothingToMend: {
        const int status = printCheck(file, d, out, o.quiet, source(bytes));
        out << say<Msg::FixNothing>(file) << '\n';
        return status;
    }
    case ops::FixOutcome::Failed: out << fileError(file, r.problem) << '\n'; return kFailure;
    case ops::FixOutcome::Done: break;
    }
    out << say<Msg::FixDone>(file, std::to_string(r.mends), r.kept) << '\n';
    // The status describes the file after mending, so one whose errors were all mended and that
    // has no warnings left returns 0. r.after is paired with r.fixed here, as the carets must
    // point into the mended text and not the old bytes.
    return printCheck(file, r.after, out, o.quiet, source(r.fixed));
}

}  // namespace

// The usage checks come before any file is opened, so a wrong combination of options cannot leave
// some of the files already fixed. The result is the worst status among the files: 0, 2 and 1 give
// 2.
int checkCommand(const Options& o, std::ostream& out) {
    if (o.rest.empty()) throw Usage{say<Msg::CheckNeedsFile>()};
    if (o.format == Format::Tsv) throw Usage{say<Msg::CheckFormats>()};
    if (o.fix && o.format != Format::Table) throw Usage{say<Msg::FixFormats>()};
    int worst = kSuccess;
    if (o.format == Format::Json) {
        nlohmann::json files = nlohmann::json::array();
        for (const auto& file : o.rest) files.push_back(checkRecord(file, worst, languageOf(out)));
        // By default dump throws on a string that is not valid UTF-8, and a file name or a key may
        // hold such bytes. The replace handler writes U+FFFD for them, so one bad string does not
        // cost the whole report.
        out << files.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return worst;
    }
    for (const auto& file : o.rest) {
        const ops::CheckResult checked = ops::check(file);
        if (!checked.bytes) {
            out << fileError(file, checked.problem) << '\n';
            worst = kFailure;
            continue;
        }
        // Refers into `checked`, which lives until the end of this round of the loop, so the view
        // handed to printCheck stays valid. From here on the code counts on ops::check giving a
        // diagnosis whenever it gives bytes.
        const std::string& bytes = *checked.bytes;
        if (o.fix) {
            worst = std::max(worst, fixFile(file, bytes, *checked.diagnosis, o, out));
            continue;
        }
        // On a terminal, each finding with its line and a caret under it, as
        // compilers show theirs; the FILE:LINE:COL: line stays first.
        worst = std::max(worst, printCheck(file, *checked.diagnosis, out, o.quiet,
                                           o.showSource ? std::string_view(bytes) : std::string_view()));
    }
    return worst;
}

}  // namespace tool
