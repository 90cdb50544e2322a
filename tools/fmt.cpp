// `pcbtrans fmt [--check] FILE...`: one canonical form for naming files, so
// that two copies compare line by line: entries in numeric order, one a
// line, "en" and "cn" first, texts unescaped UTF-8, the file's line ending.
#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "diagnostics.h"
#include "files.h"
#include "messages.h"
#include "replace_file.h"

namespace tool {
namespace {

using ordered = nlohmann::ordered_json;

std::string dump(const ordered& value) { return value.dump(-1, ' ', false); }

// "{"en": …, "cn": …, then the other members in their order}"
std::string entryText(const ordered& entry) {
    if (!entry.is_object() || entry.empty()) return dump(entry);
    std::vector<const std::string*> order;
    for (const char* name : {"en", "cn"})
        if (const auto it = entry.find(name); it != entry.end()) order.push_back(&it.key());
    for (auto it = entry.begin(); it != entry.end(); ++it)
        if (it.key() != "en" && it.key() != "cn") order.push_back(&it.key());
    std::string out = "{";
    for (const std::string* name : order) {
        if (out.size() > 1) out += ", ";
        out += dump(*name) + ": " + dump(entry.at(*name));
    }
    return out + "}";
}

// The canonical form of a naming file that has no errors.
std::string canonicalForm(const std::string& bytes) {
    std::istringstream in(bytes);
    ordered config;
    in >> config;  // the first value, as the library reads; a repeated name keeps its last value
    const auto lf = bytes.find('\n');
    const std::string eol = lf != std::string::npos && lf > 0 && bytes[lf - 1] == '\r' ? "\r\n" : "\n";

    // Types in numeric order; keys hosts can never look up after them, as they stand.
    std::vector<std::pair<std::int64_t, ordered::const_iterator>> typed;
    std::vector<ordered::const_iterator> others;
    for (auto it = config.cbegin(); it != config.cend(); ++it) {
        if (isLookupKey(it.key())) typed.emplace_back(std::stoll(it.key()), it);
        else others.push_back(it);
    }
    std::stable_sort(typed.begin(), typed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ordered::const_iterator> all;
    for (const auto& t : typed) all.push_back(t.second);
    all.insert(all.end(), others.begin(), others.end());
    if (all.empty()) return "{}" + eol;

    std::string out = "{" + eol;
    for (std::size_t i = 0; i < all.size(); ++i)
        out += "  " + dump(all[i].key()) + ": " + entryText(all[i].value()) + (i + 1 < all.size() ? "," : "") + eol;
    return out + "}" + eol;
}

}  // namespace

int fmtCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.empty()) throw Usage{say(Msg::FmtNeedsFile)};
    int worst = kAllFound;
    for (const auto& file : o.rest) {
        const auto bytes = readOrReport(file, err);
        if (!bytes) {
            worst = kFailure;
            continue;
        }
        const Diagnosis d = diagnose(*bytes);
        if (d.count(Severity::Error) > 0) {
            printErrors(file, d, err);
            err << say(Msg::FmtHasErrors, {file}) << '\n';
            worst = kFailure;
            continue;
        }
        if (d.textAfterValue) {  // fmt would drop it
            err << say(Msg::FmtTextAfter, {file}) << '\n';
            worst = kFailure;
            continue;
        }
        const auto repeated = [](const Diagnostic& f) { return f.repeatedName; };
        if (std::any_of(d.found.begin(), d.found.end(), repeated)) {  // fmt would keep only the last: the operator chooses
            for (const auto& f : d.found)
                if (f.repeatedName)
                    err << file << ':' << f.at.line << ':' << f.at.column << ": warning: " << f.text << '\n';
            err << say(Msg::FmtRepeated, {file}) << '\n';
            worst = kFailure;
            continue;
        }
        if (d.tooDeep) {
            err << say(Msg::FmtTooDeep, {file, std::to_string(kSaneDepth)}) << '\n';
            worst = kFailure;
            continue;
        }
        const std::string canonical = canonicalForm(*bytes);
        if (canonical == *bytes) {
            if (o.checkOnly) out << say(Msg::FmtAlready, {file}) << '\n';
            continue;
        }
        if (o.checkOnly) {
            out << say(Msg::FmtWouldChange, {file}) << '\n';
            worst = std::max(worst, kNotFound);
            continue;
        }
        // As deploy does: under the file's lock, with its permissions, and only
        // if nobody changed it meanwhile. No backup: only the layout changes.
        std::string error;
        ReplaceReport report;
        const TargetLock lock(pathOf(file), 10, error);
        if (!lock.held() || !replaceFile(pathOf(file), canonical, *bytes, false, error, report)) {
            err << file << ": error: " << error << '\n';
            worst = kFailure;
            continue;
        }
        for (const auto& w : report.warnings) err << file << ": warning: " << w << '\n';
        out << say(Msg::FmtDone, {file}) << '\n';
    }
    return worst;
}

}  // namespace tool
