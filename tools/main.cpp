// pcbtrans: the library's names on the command line, and the operator's
// tools for defect naming files. This file parses the command line; each
// command lives in a file of its own.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <pcbtrans.h>

#include "arguments.h"
#include "commands.h"
#include "console.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace tool;

constexpr const char* kUsage = R"(usage: pcbtrans <command> [options] [arguments]

commands:
  status [--format F] [CODE...]      names of inspection status codes (all when none given)
  defect [--names FILE] [--format F] TYPE...
                                     names of defect types from a naming file
  list [--names FILE] [--format F]   every type of a naming file, in numeric order
  check [--quiet] FILE...            find mistakes in naming files before deploying them
  fmt [--check] FILE...              rewrite naming files in one canonical form
  deploy [--force] [--no-backup] [--new] NEW TARGET
                                     check NEW and put it in place of TARGET in one
                                     step, safe while hosts read TARGET; the
                                     previous one becomes TARGET.bak
  rollback [--force] TARGET [N]      put backup N (default 0: TARGET.bak) back
  history TARGET                     the backups of TARGET, against the live file
  diff OLD NEW                       the types added, removed and changed
  --help                             this text
  --version                          version, commit, compiler and JSON library

  --names FILE   the defect naming file (default: the shipped sample,
                 defect_names.json next to the program or in ../share/pcbtrans)
  --format F     table (default), tsv or json
  --quiet        check prints only the problems, no summary lines
  --check        fmt changes nothing and says which files it would change
  --force        deploy a file that has warnings (never one with errors), that
                 removes types, names none, or is older than TARGET; roll back
                 a backup that has errors
  --no-backup    deploy without keeping the previous TARGET as TARGET.bak
  --new          deploy to a TARGET that does not exist yet
  --             ends the options: what follows is a file or a number

exit status: 0 every text found (check: no problem; fmt: formatted; deploy,
             rollback: done or nothing to do; diff: no difference), 1 some
             text not found (check: warnings only; fmt --check: a file is not
             formatted; list: a key left out; diff: different), 2 bad usage,
             or a naming file that cannot be read or has errors (deploy,
             rollback: refused or failed, TARGET unchanged)
)";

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
    const fs::path candidates[] = {dir / "defect_names.json", dir / ".." / "share" / "pcbtrans" / "defect_names.json"};
    for (const auto& p : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.u8string();
    }
    return candidates[1].lexically_normal().u8string();
}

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

// " (did you mean 'list'?)" for a slip of at most two characters, else "".
std::string didYouMean(const std::string& given, const std::vector<std::string>& known) {
    const std::string* best = nullptr;
    std::size_t distance = 3;
    for (const auto& k : known)
        if (const std::size_t d = editDistance(given, k); d < distance) best = &k, distance = d;
    return best != nullptr ? " (did you mean '" + *best + "'?)" : "";
}

// Which options a command takes.
enum Takes { kNames = 1, kFormat = 2, kQuiet = 4, kDeploy = 8, kCheck = 16, kForce = 32 };

Options parseOptions(const std::vector<std::string>& args, int takes) {
    Options o;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 == args.size()) throw Usage{a + " needs a value"};
            return args[++i];
        };
        if (optionsEnded || a.size() < 2 || a[0] != '-' || parseCode(a)) {
            o.rest.push_back(a);  // a file, a number such as -3, or "-" itself
        } else if (a == "--") {
            optionsEnded = true;
        } else if ((takes & kNames) && a == "--names") {
            o.names = value();
        } else if ((takes & kFormat) && a == "--format") {
            const auto f = parseFormat(value());
            if (!f) throw Usage{"unknown format '" + args[i] + "' (table, tsv or json)"};
            o.format = *f;
        } else if ((takes & kQuiet) && a == "--quiet") {
            o.quiet = true;
        } else if ((takes & kCheck) && a == "--check") {
            o.checkOnly = true;
        } else if ((takes & (kDeploy | kForce)) && a == "--force") {
            o.force = true;
        } else if ((takes & kDeploy) && a == "--new") {
            o.allowNew = true;
        } else if ((takes & kDeploy) && a == "--no-backup") {
            o.backup = false;
        } else {
            std::vector<std::string> known;
            if (takes & kNames) known.push_back("--names");
            if (takes & kFormat) known.push_back("--format");
            if (takes & kQuiet) known.push_back("--quiet");
            if (takes & kCheck) known.push_back("--check");
            if (takes & (kDeploy | kForce)) known.push_back("--force");
            if (takes & kDeploy) known.insert(known.end(), {"--new", "--no-backup"});
            throw Usage{"unknown option " + a + didYouMean(a, known)};
        }
    }
    if ((takes & kNames) && o.names.empty()) o.names = defaultNamesFile();
    return o;
}

// "pcbtrans 1.0.0 (commit …)", then what it was built with.
std::string versionText() {
    std::string compiler =
#if defined(__clang__) && defined(_MSC_VER)
        "clang-cl " __clang_version__ " (MSVC ABI, Microsoft STL)";
#elif defined(_MSC_VER)
        "MSVC " + std::to_string(_MSC_FULL_VER);
#elif defined(__clang__)
        "clang " __clang_version__;
#elif defined(__GNUC__)
        "GCC " __VERSION__;
#else
        "unknown";
#endif
    return "pcbtrans " PCBTRANS_VERSION_TEXT " (commit " PCBTRANS_COMMIT ")\ncompiler: " + compiler +
           "\nJSON library: nlohmann/json " PCBTRANS_JSON_VERSION_TEXT "\n";
}

int run(const std::vector<std::string>& argv) {
    const std::string command = argv.size() > 1 ? argv[1] : "";
    const std::vector<std::string> args(argv.begin() + (argv.size() > 1 ? 2 : 1), argv.end());
    const auto isHelp = [](const std::string& a) { return a == "--help" || a == "-h" || a == "/?" || a == "-?"; };
    // `pcbtrans COMMAND --help` as much as `pcbtrans --help` (before a "--").
    bool help = command == "help" || isHelp(command);
    for (const auto& a : args) {
        if (a == "--") break;
        help = help || isHelp(a);
    }
    if (help) {
        std::cout << kUsage;
        return kAllFound;
    }
    if (command == "--version" || command == "version") {
        std::cout << versionText();
        return kAllFound;
    }
    if (command == "status") return statusCommand(parseOptions(args, kFormat), std::cout);
    if (command == "defect") return defectCommand(parseOptions(args, kNames | kFormat), std::cout, std::cerr);
    if (command == "list") return listCommand(parseOptions(args, kNames | kFormat), std::cout, std::cerr);
    if (command == "check") return checkCommand(parseOptions(args, kQuiet), std::cout);
    if (command == "fmt") return fmtCommand(parseOptions(args, kCheck), std::cout, std::cerr);
    if (command == "deploy") return deployCommand(parseOptions(args, kDeploy), std::cout, std::cerr);
    if (command == "rollback") return rollbackCommand(parseOptions(args, kForce), std::cout, std::cerr);
    if (command == "history") return historyCommand(parseOptions(args, 0), std::cout, std::cerr);
    if (command == "diff") return diffCommand(parseOptions(args, 0), std::cout, std::cerr);
    throw Usage{command.empty() ? "no command given"
                                : "unknown command " + command +
                                      didYouMean(command, {"status", "defect", "list", "check", "fmt", "deploy",
                                                           "rollback", "history", "diff", "--help", "--version"})};
}

}  // namespace

int main(int argc, char** argv) {
    const Console console;
    try {
        return run(utf8Arguments(argc, argv));
    } catch (const Usage& u) {
        std::cerr << "pcbtrans: " << u.message << "; see 'pcbtrans --help'\n";
    } catch (const std::exception& e) {
        std::cerr << "pcbtrans: " << e.what() << '\n';
    }
    return kFailure;
}
