/*
 * Turns a UTF-8 path into the file's whole contents or a worded reason for failing, which
 * readOrReport prints to the caller's stream.
 */
#include "files.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "messages.h"

namespace tool {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) { return fs::u8path(utf8); }

FileRead readFile(const std::string& utf8Path) {
    const fs::path path = pathOf(utf8Path);
    std::error_code ec;
    const auto st = fs::status(path, ec);
    if (!fs::exists(st)) {
        // A status that could not be determined, as behind a folder without access, also counts as
        // not existing; only a plainly missing file goes on to the .txt guess.
        if (ec && ec != std::errc::no_such_file_or_directory) return {std::nullopt, say(Msg::CannotBeRead, {ec.message()})};
        // Notepad saves "names.json" as "names.json.txt" unless told otherwise.
        const std::string txt = utf8Path + ".txt";
        std::error_code txtError;
        if (fs::is_regular_file(pathOf(txt), txtError)) return {std::nullopt, say(Msg::NoSuchFileButTxt, {txt})};
        return {std::nullopt, say(Msg::NoSuchFile)};
    }
    if (fs::is_directory(st)) return {std::nullopt, say(Msg::IsFolder)};
    // Checked before opening, since opening a FIFO could block.
    if (!fs::is_regular_file(st)) return {std::nullopt, say(Msg::NotRegular)};
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return {std::nullopt, say(Msg::CannotOpen)};
    std::ostringstream ss;
    // An empty file sets failbit on ss alone, so it returns an empty string, not a problem.
    ss << in.rdbuf();
    if (in.bad()) return {std::nullopt, say(Msg::ReadFailed)};
    return {ss.str(), {}};
}

std::optional<std::string> readOrReport(const std::string& utf8Path, std::ostream& err) {
    FileRead read = readFile(utf8Path);
    if (!read.bytes) err << utf8Path << ": error: " << read.problem << '\n';
    // A member of a local is not moved implicitly: without std::move the bytes would be copied.
    return std::move(read.bytes);
}

}  // namespace tool
