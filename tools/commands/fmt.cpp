// `pcbtrans fmt [--check] FILE...`: each file in the layout of
// canonicalForm (operations/layout.cpp), in place, as ops::format does it.
#include "commands.h"
#include "diagnostics.h"
#include "files.h"
#include "messages.h"
#include "operations.h"

namespace tool {

// Treats each file on its own and goes on after a bad one, so one run reports on all of them. The
// exit code is the worst result met, not that of the last file.
int fmtCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.empty()) throw Usage{say<Msg::FmtNeedsFile>()};
    int worst = kSuccess;
    for (const auto& file : o.rest) {
        ops::FormatRequest q;
        q.file = file;
        q.checkOnly = o.checkOnly;
        const ops::FormatResult r = ops::format(q);
        // Assigns kFailure outright, so one failed file settles the exit code whatever the others
        // gave.
        const auto fail = [&](const Message& m) {
            err << m << '\n';
            worst = kFailure;
        };
        for (const auto& w : r.warnings) err << fileWarning(file, w) << '\n';
        switch (r.outcome) {
        case ops::FormatOutcome::Unreadable: fail(fileError(file, r.problem)); break;
        // This case and RepeatedNames dereference r.check without a test, so ops::format has to
        // fill it for both outcomes.
        case ops::FormatOutcome::HasErrors:
            printErrors(file, *r.check, err);
            fail(say<Msg::FmtHasErrors>(file));
            break;
        case ops::FormatOutcome::RepeatedNames:
            for (const auto& f : r.check->found)
                if (f.repeatedName) printFinding(file, f, err);
            fail(say<Msg::FmtRepeated>(file));
            break;
        case ops::FormatOutcome::TooDeep: fail(say<Msg::FmtTooDeep>(file, std::to_string(kSaneDepth))); break;
        case ops::FormatOutcome::Already: out << say<Msg::FmtAlready>(file) << '\n'; break;
        case ops::FormatOutcome::WouldChange:
            out << say<Msg::FmtWouldChange>(file) << '\n';
            // std::max and not an assignment, so that a file that would change does not lower a
            // greater code already in worst. This leans on the numeric order of the exit codes.
            worst = std::max(worst, kWouldChange);
            break;
        case ops::FormatOutcome::IsLink: fail(fileError(file, say<Msg::FmtIsLink>(file, r.linkTo))); break;
        case ops::FormatOutcome::Failed: fail(fileError(file, r.problem)); break;
        case ops::FormatOutcome::Done: out << say<Msg::FmtDone>(file) << '\n'; break;
        }
    }
    return worst;
}

}  // namespace tool
