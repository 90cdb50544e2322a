// `pcbtrans list`: every defect type of a naming file with the texts hosts get.
#include <utility>

#include <nlohmann/json.hpp>

#include "core/naming.h"

#include "commands.h"
#include "diagnostics.h"
#include "files.h"
#include "messages.h"

namespace tool {

// Nests one message in another: the inner joins the word for an error with the problem, the outer
// puts the file in front. The result is still a Message, so no language is fixed here.
Message fileError(const std::string& file, const Message& problem) {
    return say<Msg::FileAndProblem>(file, say<Msg::FileAndProblem>(say<Msg::WordError>(), problem));
}

Message fileWarning(const std::string& file, const Message& text) {
    return say<Msg::FileAndProblem>(file, say<Msg::FileAndProblem>(say<Msg::WordWarning>(), text));
}

// An empty result means the reason is already on err, so callers only have to stop.
std::optional<std::string> readOrReport(const std::string& utf8Path, std::ostream& err) {
    FileRead read = readFile(utf8Path);
    if (!read.bytes) err << fileError(utf8Path, read.problem) << '\n';
    return std::move(read.bytes);
}

// Only the table format has this line on out. For the other formats it goes to err, so that out
// holds nothing but the rows.
void sayNamingFile(const Options& o, std::ostream& out, std::ostream& err) {
    const Message line = say(o.namesIsSample ? Msg::NamingFileSample : Msg::NamingFileUsed, {o.names});
    (o.format == Format::Table ? out : err) << line << '\n';
}

int listCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (!o.rest.empty()) throw Usage{say<Msg::ListNoArguments>()};
    sayNamingFile(o, out, err);
    const auto bytes = readOrReport(o.names, err);
    if (!bytes) return kFailure;
    const auto types = typesOf(*bytes);
    if (!types) {
        printErrors(o.names, *bytes, err);
        return kFailure;
    }
    for (const auto& key : types->leftOut) err << fileWarning(o.names, say<Msg::KeyLeftOut>(key)) << '\n';

    std::vector<Row> rows;
    for (const auto& [type, row] : types->rows) rows.push_back(row);
    printRows(out, rows, o.format, "type");
    // Entries after a '}' too many: listed nowhere, since hosts never see them.
    const Diagnosis d = diagnose(*bytes);
    // The rows are already printed by now; the errors follow on err and turn the result into
    // kFailure.
    if (d.textAfterValue) {
        printErrors(o.names, d, err);
        return kFailure;
    }
    // An incomplete list is still printed, and the exit code tells that something is missing from
    // it.
    return types->allFound && types->leftOut.empty() ? kSuccess : kNotFound;
}

}  // namespace tool
