// `pcbtrans check FILE...`: every mistake in naming files, before they are
// deployed. A file that cannot be read gets its line and the others go on.
#include <algorithm>

#include "commands.h"
#include "diagnostics.h"
#include "files.h"
#include "messages.h"

namespace tool {
namespace {

// Only exactly one takes the singular; zero takes the plural form.
std::string count(std::size_t n, Msg one, Msg many) { return say(n == 1 ? one : many, {std::to_string(n)}); }

void print(const std::string& file, const Diagnostic& d, std::ostream& out) {
    out << file << ':' << d.at.line << ':' << d.at.column << ": "
        << say(d.severity == Severity::Error ? Msg::WordError : Msg::WordWarning) << ": " << d.text << '\n';
}

}  // namespace

int printCheck(const std::string& file, const std::string& bytes, std::ostream& out, bool quiet) {
    const Diagnosis d = diagnose(bytes);
    for (const auto& found : d.found) print(file, found, out);
    // Counted even when quiet, because the return value depends on both numbers.
    const std::size_t errors = d.count(Severity::Error), warnings = d.count(Severity::Warning);
    if (!quiet)
        out << say(Msg::CheckSummary, {file,
                                       d.entriesUntilError ? say(Msg::CountAtLeastEntries, {std::to_string(d.entries)})
                                                           : count(d.entries, Msg::CountEntry, Msg::CountEntries),
                                       count(errors, Msg::CountError, Msg::CountErrors),
                                       count(warnings, Msg::CountWarning, Msg::CountWarnings)})
            << '\n';
    // Errors outweigh warnings: two warnings and one error give kFailure, the warnings alone
    // kNotFound, which serves here as the status 1.
    return errors > 0 ? kFailure : warnings > 0 ? kNotFound : kAllFound;
}

void printErrors(const std::string& file, const Diagnosis& d, std::ostream& err) {
    // Warnings are dropped without a word, so a file that has only warnings prints nothing.
    for (const auto& found : d.found)
        if (found.severity == Severity::Error) print(file, found, err);
}

void printErrors(const std::string& file, const std::string& bytes, std::ostream& err) {
    printErrors(file, diagnose(bytes), err);
}

int checkCommand(const Options& o, std::ostream& out) {
    if (o.rest.empty()) throw Usage{say(Msg::CheckNeedsFile)};
    int worst = kAllFound;
    for (const auto& file : o.rest) {
        const auto bytes = readOrReport(file, out);
        // The statuses grow with severity, so the maximum is the worst so far. An unreadable file
        // sets kFailure (2) directly, its reason already on out, and no later file can lower that:
        // warnings, unreadable, clean gives 1, 2, 2.
        worst = bytes ? std::max(worst, printCheck(file, *bytes, out, o.quiet)) : kFailure;
    }
    return worst;
}

}  // namespace tool
