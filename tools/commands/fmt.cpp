// `pcbtrans fmt [--check] FILE...`: each file in the layout of
// canonicalForm (operations/layout.cpp), in place, as ops::format does it.
#include "commands.h"
#include "diagnostics.h"
#include "files.h"
#include "messages.h"
#include "operations.h"

namespace tool {

int fmtCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.empty()) throw Usage{say<Msg::FmtNeedsFile>()};
    int worst = kSuccess;
    for (const auto& file : o.rest) {
        ops::FormatRequest q;
        q.file = file;
        q.checkOnly = o.checkOnly;
        const ops::FormatResult r = ops::format(q);
        const auto fail = [&](const Message& m) {
            err << m << '\n';
            worst = kFailure;
        };
        const auto failWith = [&](const Message& problem) {
            err << file << ": " << say<Msg::WordError>() << ": " << problem << '\n';
            worst = kFailure;
        };
        for (const auto& w : r.warnings) err << file << ": " << say<Msg::WordWarning>() << ": " << w << '\n';
        switch (r.outcome) {
        case ops::FormatOutcome::Unreadable: failWith(r.problem); break;
        case ops::FormatOutcome::HasErrors:
            printErrors(file, *r.check, err);
            fail(say<Msg::FmtHasErrors>(file));
            break;
        case ops::FormatOutcome::RepeatedNames:
            for (const auto& f : r.check->found)
                if (f.repeatedName)
                    err << file << ':' << f.at.line << ':' << f.at.column << ": " << say<Msg::WordWarning>() << ": "
                        << f.text << '\n';
            fail(say<Msg::FmtRepeated>(file));
            break;
        case ops::FormatOutcome::TooDeep: fail(say<Msg::FmtTooDeep>(file, std::to_string(kSaneDepth))); break;
        case ops::FormatOutcome::Already: out << say<Msg::FmtAlready>(file) << '\n'; break;
        case ops::FormatOutcome::WouldChange:
            out << say<Msg::FmtWouldChange>(file) << '\n';
            worst = std::max(worst, kWouldChange);
            break;
        case ops::FormatOutcome::IsLink: failWith(say<Msg::FmtIsLink>(file, r.linkTo)); break;
        case ops::FormatOutcome::Failed: failWith(r.problem); break;
        case ops::FormatOutcome::Done: out << say<Msg::FmtDone>(file) << '\n'; break;
        }
    }
    return worst;
}

}  // namespace tool
