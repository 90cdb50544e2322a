// `pcbtrans deploy NEW TARGET`: the operator's one safe step from an edited
// naming file to the one hosts read.
#include "commands.h"
#include "files.h"
#include "replace_file.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

void listTypes(std::ostream& out, const char* what, const std::vector<std::int32_t>& types) {
    if (types.empty()) return;
    out << "  " << what << ':';
    for (const auto t : types) out << ' ' << t;
    out << '\n';
}

}  // namespace

int deployNamingFile(const std::string& newFile, const std::string& target, bool force, bool backup,
                     std::ostream& out, std::ostream& err) {
    const auto bytes = readOrReport(newFile, err);
    if (!bytes) {
        err << "pcbtrans: " << target << " is unchanged\n";
        return kFailure;
    }
    const int checked = printCheck(newFile, *bytes, out, false);
    if (checked == kFailure) {
        err << "pcbtrans: " << newFile << " has errors; " << target << " is unchanged\n";
        return kFailure;
    }
    if (checked == kNotFound && !force) {
        err << "pcbtrans: " << newFile << " has warnings; " << target
            << " is unchanged (--force deploys it anyway)\n";
        return kFailure;
    }
    const fs::path targetPath = pathOf(target);
    const FileRead previous = readFile(target);
    // None for a previous file that hosts cannot read.
    const NamingTypes before = typesOf(previous.bytes.value_or("")).value_or(NamingTypes{});
    const NamingTypes after = typesOf(*bytes).value_or(NamingTypes{});

    const fs::path backupPath = pathOf(target + ".bak");
    std::string error;
    if (!replaceFile(targetPath, *bytes, backup ? &backupPath : nullptr, error)) {
        err << "pcbtrans: " << error << "; " << target << " is unchanged\n";
        return kFailure;
    }

    std::vector<std::int32_t> added, removed, changed;
    for (const auto& [type, row] : after.rows) {
        const auto old = before.rows.find(type);
        if (old == before.rows.end()) added.push_back(type);
        else if (old->second.en != row.en || old->second.cn != row.cn) changed.push_back(type);
    }
    for (const auto& [type, row] : before.rows)
        if (!after.rows.count(type)) removed.push_back(type);
    out << "deployed " << newFile << " to " << target << ": " << after.rows.size() << " types";
    if (backup && previous.bytes) out << "; the previous one is kept as " << target << ".bak";
    out << '\n';
    if (added.empty() && removed.empty() && changed.empty()) out << "  no type added, removed or changed\n";
    listTypes(out, "added", added);
    listTypes(out, "removed", removed);
    listTypes(out, "texts changed", changed);
    return kAllFound;
}

int deployCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.rest.size() != 2) throw Usage{"deploy needs NEW and TARGET"};
    return deployNamingFile(o.rest[0], o.rest[1], o.force, o.backup, out, err);
}

}  // namespace tool
