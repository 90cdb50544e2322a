// `pcbtrans deploy`: the operator's one safe step from an edited naming file
// to the one hosts read.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "naming_file.h"
#include "replace_file.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> readBytes(const fs::path& file) {
    std::ifstream fin(file, std::ios::binary);
    if (!fin.is_open()) return std::nullopt;
    std::ostringstream ss;
    ss << fin.rdbuf();
    if (fin.bad()) return std::nullopt;
    return ss.str();
}

// The types hosts get from `bytes`; empty for a file they cannot read.
NamingTypes typesOfBytes(const std::string& bytes) {
    try {
        return typesOf(nlohmann::json::parse(bytes, nullptr, true, false));
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

void listTypes(std::ostream& out, const char* what, const std::vector<std::int32_t>& types) {
    if (types.empty()) return;
    out << "  " << what << ':';
    for (const auto t : types) out << ' ' << t;
    out << '\n';
}

}  // namespace

int deployNamingFile(const std::string& newFile, const std::string& target, bool force, bool backup,
                     std::ostream& out, std::ostream& err) {
    const CheckResult checked = checkNamingFile(newFile, out, false);
    if (checked == CheckResult::Errors) {
        err << "pcbtrans: " << newFile << " has errors; " << target << " is unchanged\n";
        return 2;
    }
    if (checked == CheckResult::Warnings && !force) {
        err << "pcbtrans: " << newFile << " has warnings; " << target
            << " is unchanged (--force deploys it anyway)\n";
        return 2;
    }
    const auto bytes = readBytes(newFile);
    if (!bytes) {
        err << "pcbtrans: cannot read " << newFile << "; " << target << " is unchanged\n";
        return 2;
    }
    const fs::path targetPath(target);
    const NamingTypes before = typesOfBytes(readBytes(targetPath).value_or(""));
    const NamingTypes after = typesOfBytes(*bytes);

    std::error_code ec;
    const bool hadTarget = fs::exists(targetPath, ec);
    const fs::path backupPath = fs::path(target + ".bak");
    std::string error;
    if (!replaceFile(targetPath, *bytes, backup ? &backupPath : nullptr, error)) {
        err << "pcbtrans: " << error << "; " << target << " is unchanged\n";
        return 2;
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
    if (backup && hadTarget) out << "; the previous one is kept as " << backupPath.u8string();
    out << '\n';
    if (added.empty() && removed.empty() && changed.empty()) out << "  no type added, removed or changed\n";
    listTypes(out, "added", added);
    listTypes(out, "removed", removed);
    listTypes(out, "texts changed", changed);
    return 0;
}

}  // namespace tool
