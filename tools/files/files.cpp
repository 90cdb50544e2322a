#include "files.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "file_ops.h"
#include "replace_file.h"
#include "messages.h"

namespace tool {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) { return fs::u8path(utf8); }

// Edits (insert, delete, replace a character) that turn `a` into `b`.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::optional<fs::path> missingFolderOf(const fs::path& file) {
    fs::path folder = file.parent_path();
    std::optional<fs::path> missing;
    std::error_code ec;
    // The outermost folder that is not there: "D:\aoi" when D:\aoi\x\y.json is asked.
    while (!folder.empty() && !fs::exists(folder, ec) && folder != folder.root_path()) {
        missing = folder;
        folder = folder.parent_path();
    }
    if (!folder.empty() && folder == folder.root_path() && !fs::exists(folder, ec)) missing = folder;  // a drive
    return missing;
}

namespace {

// The names this program gives its own files beside a target: NAME.lock,
// NAME.bak and NAME.bak.N, NAME.pcbtrans-….tmp.
bool isToolsOwnFile(const std::string& name) {
    const auto endsWith = [&](const std::string& end) {
        return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    if (endsWith(".lock") || endsWith(".bak") || (endsWith(".tmp") && name.find(".pcbtrans-") != std::string::npos))
        return true;
    const auto bak = name.rfind(".bak.");
    return bak != std::string::npos && bak + 5 < name.size() &&
           name.find_first_not_of("0123456789", bak + 5) == std::string::npos;
}

}  // namespace

FileRead readFile(const std::string& utf8Path, Links links) {
    const fs::path path = pathOf(utf8Path);
    std::error_code ec;
    const auto st = links == Links::Follow ? fs::status(path, ec) : fs::symlink_status(path, ec);
    if (!fs::exists(st)) {
        if (ec && ec != std::errc::no_such_file_or_directory)
            return {std::nullopt, say<Msg::CannotBeRead>(errorCodeText(ec))};
        // Notepad saves "names.json" as "names.json.txt" unless told otherwise.
        const std::string txt = utf8Path + ".txt";
        std::error_code txtError;
        if (fs::is_regular_file(pathOf(txt), txtError)) return {std::nullopt, say<Msg::NoSuchFileButTxt>(txt)};
        if (const auto missing = missingFolderOf(path))
            return {std::nullopt, say<Msg::NoSuchFolder>(missing->u8string())};
        // A typo in the name: the files of that folder whose names are a
        // slip or two away, nearest first; never the program's own lock,
        // temporary and backup files, which are not what anyone means.
        std::vector<std::pair<std::size_t, std::string>> nearby;
        std::error_code e;
        const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        const std::string wanted = path.filename().u8string();
        for (fs::directory_iterator it(folder, e), end; !e && it != end; it.increment(e)) {
            const std::string name = it->path().filename().u8string();
            std::error_code kind;
            if (isToolsOwnFile(name) || fs::is_directory(it->symlink_status(kind))) continue;
            if (const std::size_t d = editDistance(name, wanted); d <= 3) nearby.emplace_back(d, name);
        }
        std::sort(nearby.begin(), nearby.end());
        if (nearby.empty()) {  // where it looked: a bare name is looked for in the current folder
            std::error_code a;
            const fs::path where = fs::absolute(folder, a).lexically_normal();
            std::string shown = (a ? folder : where).u8string();
            if (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\')) shown.pop_back();
            return {std::nullopt, say<Msg::NoSuchFileIn>(shown)};
        }
        std::string listed;
        for (std::size_t i = 0; i < nearby.size() && i < 3; ++i) listed += (i > 0 ? " " : "") + nearby[i].second;
        if (nearby.size() > 3) listed += " ...";
        return {std::nullopt, say<Msg::NoSuchFileNear>(listed)};
    }
    if (fs::is_symlink(st)) {
        std::error_code e;
        return {std::nullopt, say<Msg::IsLinkLeftAlone>(fs::read_symlink(path, e).u8string())};
    }
    if (fs::is_directory(st)) return {std::nullopt, say<Msg::IsFolder>()};
    if (!fs::is_regular_file(st)) return {std::nullopt, say<Msg::NotRegular>()};
    return fileops::readWhole(path, links);
}

}  // namespace tool
