// pcbtrans: the library's names on the command line.
#include <pcbtrans.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "naming_file.h"
#include "output.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kAllFound = 0;
constexpr int kNotFound = 1;
constexpr int kFailure = 2;  // bad usage, unreadable or malformed file

constexpr const char* kUsage = R"(usage: pcbtrans <command> [options] [arguments]

commands:
  status [--format F] [CODE...]      names of inspection status codes (all when none given)
  defect [--names FILE] [--format F] TYPE...
                                     names of defect types from a naming file
  list [--names FILE] [--format F]   every type of a naming file, in numeric order
  check [--quiet] FILE...            find mistakes in naming files before deploying them
  deploy [--force] [--no-backup] NEW TARGET
                                     check NEW and put it in place of TARGET in one
                                     step, safe while hosts read TARGET
  --help                             this text

  --names FILE   the defect naming file (default: the shipped sample,
                 defect_names.json next to the program or in ../share/pcbtrans)
  --format F     table (default), tsv or json

  --quiet        check prints only the problems, no summary lines
  --force        deploy a file that has warnings (never one with errors)
  --no-backup    deploy without keeping the previous TARGET as TARGET.bak

exit status: 0 every text found (check: no problem; deploy: deployed), 1 some
             text not found (check: warnings only), 2 bad usage, or a naming
             file that cannot be read or is malformed (check: errors; deploy:
             refused or failed, TARGET unchanged)
)";

struct Usage {
    std::string message;
};

std::optional<std::int32_t> parseCode(std::string_view text) {
    std::int32_t value = 0;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

fs::path programDir() {
#if defined(_WIN32)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size()) return fs::path(buffer.substr(0, n)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
#endif
}

// The shipped sample: beside the program in a build tree, under
// share/pcbtrans once installed.
std::string defaultNamesFile() {
    const fs::path dir = programDir();
    const fs::path candidates[] = {dir / "defect_names.json",
                                   dir / ".." / "share" / "pcbtrans" / "defect_names.json"};
    for (const auto& p : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.string();
    }
    return candidates[1].lexically_normal().string();
}

// Options and positional arguments of one command.
struct Arguments {
    std::string names;
    tool::Format format = tool::Format::Table;
    bool quiet = false;
    bool force = false;
    bool backup = true;
    std::vector<std::string> rest;
};

Arguments parseArguments(const std::vector<std::string>& args, bool takesNames, bool takesFormat,
                         bool takesQuiet, bool takesDeploy = false) {
    Arguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 == args.size()) throw Usage{a + " needs a value"};
            return args[++i];
        };
        if (takesNames && a == "--names") {
            parsed.names = value();
        } else if (takesFormat && a == "--format") {
            const auto f = tool::parseFormat(value());
            if (!f) throw Usage{"unknown format '" + args[i] + "' (table, tsv or json)"};
            parsed.format = *f;
        } else if (takesQuiet && a == "--quiet") {
            parsed.quiet = true;
        } else if (takesDeploy && a == "--force") {
            parsed.force = true;
        } else if (takesDeploy && a == "--no-backup") {
            parsed.backup = false;
        } else if (a.size() > 1 && a[0] == '-' && !parseCode(a)) {
            throw Usage{"unknown option " + a};
        } else {
            parsed.rest.push_back(a);
        }
    }
    if (takesNames && parsed.names.empty()) parsed.names = defaultNamesFile();
    return parsed;
}

std::vector<std::int32_t> parseCodes(const std::vector<std::string>& texts) {
    std::vector<std::int32_t> codes;
    for (const auto& t : texts) {
        const auto code = parseCode(t);
        if (!code) throw Usage{"not a 32-bit integer: " + t};
        codes.push_back(*code);
    }
    return codes;
}

int status(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, false, true, false);
    std::vector<std::int32_t> codes = parseCodes(parsed.rest);
    if (codes.empty())
        for (std::int32_t c = -16; c <= 4; ++c) codes.push_back(c);

    int rc = kAllFound;
    std::vector<tool::Row> rows;
    for (const auto code : codes) {
        tool::Row row{code, {}, {}};
        if (!transPCBStatusEnumToString(static_cast<PCBStatus>(code), row.en, row.cn)) rc = kNotFound;
        rows.push_back(std::move(row));
    }
    tool::printRows(std::cout, rows, parsed.format, "status");
    return rc;
}

int defect(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, true, true, false);
    const std::vector<std::int32_t> types = parseCodes(parsed.rest);
    if (types.empty()) throw Usage{"defect needs at least one TYPE"};

    int rc = kAllFound;
    std::vector<tool::Row> rows;
    for (const auto type : types) {
        tool::Row row{type, {}, {}};
        bool found = false;
        try {
            found = transDefectEnumToString(parsed.names.c_str(), static_cast<PCBDefectType>(type),
                                            row.en, row.cn);
        } catch (const nlohmann::json::exception& e) {
            std::cerr << "pcbtrans: " << parsed.names << ": " << e.what() << '\n';
            return kFailure;
        }
        if (!found) {
            // On a failed open the library leaves both texts untouched; every
            // other miss fills in at least one fallback text.
            if (row.en.empty() && row.cn.empty()) {
                std::cerr << "pcbtrans: cannot open naming file " << parsed.names << '\n';
                return kFailure;
            }
            rc = kNotFound;
        }
        rows.push_back(std::move(row));
    }
    tool::printRows(std::cout, rows, parsed.format, "type");
    return rc;
}

int list(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, true, true, false);
    if (!parsed.rest.empty()) throw Usage{"list takes no arguments besides its options"};
    try {
        return tool::listNamingFile(parsed.names, parsed.format, std::cout, std::cerr);
    } catch (const nlohmann::json::exception& e) {
        std::cerr << "pcbtrans: " << parsed.names << ": " << e.what() << '\n';
        return kFailure;
    }
}

int check(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, false, false, true);
    if (parsed.rest.empty()) throw Usage{"check needs at least one FILE"};
    auto worst = tool::CheckResult::Clean;
    for (const auto& file : parsed.rest)
        worst = std::max(worst, tool::checkNamingFile(file, std::cout, parsed.quiet));
    return static_cast<int>(worst);
}

int deploy(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, false, false, false, true);
    if (parsed.rest.size() != 2) throw Usage{"deploy needs NEW and TARGET"};
    return tool::deployNamingFile(parsed.rest[0], parsed.rest[1], parsed.force, parsed.backup, std::cout,
                                  std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    SetConsoleOutputCP(CP_UTF8);
#endif
    const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << kUsage;
            return kAllFound;
        }
        if (command == "status") return status(args);
        if (command == "defect") return defect(args);
        if (command == "list") return list(args);
        if (command == "check") return check(args);
        if (command == "deploy") return deploy(args);
        throw Usage{command.empty() ? "no command given" : "unknown command " + command};
    } catch (const Usage& u) {
        std::cerr << "pcbtrans: " << u.message << "\n\n" << kUsage;
    } catch (const std::exception& e) {
        std::cerr << "pcbtrans: " << e.what() << '\n';
    }
    return kFailure;
}
