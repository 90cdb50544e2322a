#include "files.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace tool {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) { return fs::u8path(utf8); }

FileRead readFile(const std::string& utf8Path) {
    const fs::path path = pathOf(utf8Path);
    std::error_code ec;
    const auto st = fs::status(path, ec);
    if (!fs::exists(st)) return {std::nullopt, ec && ec != std::errc::no_such_file_or_directory
                                                   ? "cannot be read: " + ec.message()
                                                   : "no such file"};
    if (fs::is_directory(st)) return {std::nullopt, "is a folder, not a file"};
    if (!fs::is_regular_file(st)) return {std::nullopt, "is not a regular file"};
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return {std::nullopt, "cannot be opened (no permission, or in use)"};
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return {std::nullopt, "cannot be read"};
    return {ss.str(), {}};
}

std::optional<std::string> readOrReport(const std::string& utf8Path, std::ostream& err) {
    FileRead read = readFile(utf8Path);
    if (!read.bytes) err << utf8Path << ": error: " << read.problem << '\n';
    return std::move(read.bytes);
}

}  // namespace tool
