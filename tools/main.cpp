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
#include "guide_text.h"
#include "files.h"
#include "messages.h"

#include "platform/os.h"
#include "wildcards.h"

namespace {

namespace fs = std::filesystem;
using namespace tool;

fs::path programDir() { return pcbtrans::os::programPath().parent_path(); }

// File arguments as a POSIX shell would have given them: cmd leaves "*.json"
// as it is.
std::vector<std::string> filesOf(const std::vector<std::string>& args) {
    if (pcbtrans::os::kShellExpandsWildcards) return args;
    Expanded expanded = expandWildcards(args);
    if (expanded.unmatched) throw Usage{say<Msg::NoMatch>(*expanded.unmatched)};
    return std::move(expanded.args);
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

// `message`, with "(did you mean 'list'?)" for a slip of at most two
// characters.
Message didYouMean(Message message, const std::string& given, const std::vector<std::string>& known) {
    const std::string* best = nullptr;
    std::size_t distance = 3;
    for (const auto& k : known)
        if (const std::size_t d = editDistance(given, k); d < distance) best = &k, distance = d;
    return best != nullptr ? say<Msg::DidYouMean>(message, *best) : message;
}

// Which options a command takes.
enum Takes {
    kNames = 1,
    kFormat = 2,
    kQuiet = 4,
    kDeploy = 8,
    kCheck = 16,
    kForce = 32,
    kEdit = 64,
    kFix = 128,
    kLine = 256
};

// A whole number from `low` to `high` given to `option`.
long long countOf(const std::string& option, const std::string& value, long long low, long long high) {
    const auto n = parseCode(value);
    if (!n || *n < low || *n > high) throw Usage{say<Msg::LineBadCount>(option, value)};
    return *n;
}

Options parseOptions(const std::vector<std::string>& args, int takes) {
    Options o;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 == args.size()) throw Usage{say<Msg::NeedsValue>(a)};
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
            if (!f) throw Usage{say<Msg::UnknownFormat>(args[i])};
            o.format = *f;
        } else if ((takes & kQuiet) && a == "--quiet") {
            o.quiet = true;
        } else if ((takes & kFix) && a == "--fix") {
            o.fix = true;
        } else if ((takes & kCheck) && a == "--check") {
            o.checkOnly = true;
        } else if ((takes & (kDeploy | kForce)) && a == "--force") {
            throw Usage{say((takes & kDeploy) ? Msg::ForceGoneDeploy : Msg::ForceGoneRollback)};
        } else if ((takes & kDeploy) && a == "--despite-warnings") {
            o.consents.despiteWarnings = true;
        } else if ((takes & kDeploy) && a == "--remove-types") {
            o.consents.removeTypes = true;
        } else if ((takes & kDeploy) && a == "--no-types") {
            o.consents.noTypes = true;
        } else if ((takes & kDeploy) && a == "--not-swapped") {
            o.consents.notSwapped = true;
        } else if ((takes & kForce) && a == "--despite-errors") {
            o.consents.despiteErrors = true;
        } else if ((takes & kDeploy) && a == "--new") {
            o.allowNew = true;
        } else if ((takes & kDeploy) && a == "--no-backup") {
            o.backup = false;
        } else if ((takes & kEdit) && a == "--port") {
            const auto port = parseCode(value());
            if (!port || *port < 1 || *port > 65535) throw Usage{say<Msg::EditBadPort>(args[i])};
            o.port = static_cast<unsigned short>(*port);
        } else if ((takes & kEdit) && a == "--no-browser") {
            o.noBrowser = true;
        } else if ((takes & kEdit) && a == "--line") {
            o.lineFile = value();
        } else if ((takes & kLine) && a == "--parallel") {
            o.parallel = static_cast<std::size_t>(countOf(a, value(), 1, 256));
        } else if ((takes & kLine) && a == "--max-failures") {
            o.maxFailures = static_cast<std::size_t>(countOf(a, value(), 1, 100000));
        } else if ((takes & kLine) && a == "--timeout") {
            o.timeoutSeconds = countOf(a, value(), 1, 3600);
        } else if ((takes & kLine) && a == "--skip-unreachable") {
            o.skipUnreachable = true;
        } else if ((takes & kLine) && a == "--note") {
            o.note = value();
        } else {
            std::vector<std::string> known;
            if (takes & kNames) known.push_back("--names");
            if (takes & kFormat) known.push_back("--format");
            if (takes & kQuiet) known.push_back("--quiet");
            if (takes & kCheck) known.push_back("--check");
            if (takes & kFix) known.push_back("--fix");
            if (takes & kForce) known.push_back("--despite-errors");
            if (takes & kEdit) known.insert(known.end(), {"--port", "--no-browser", "--line"});
            if (takes & kLine)
                known.insert(known.end(),
                             {"--parallel", "--max-failures", "--timeout", "--skip-unreachable", "--note"});
            if (takes & kDeploy)
                known.insert(known.end(), {"--new", "--no-backup", "--despite-warnings", "--remove-types", "--no-types",
                                           "--not-swapped"});
            known.push_back("--lang");
            throw Usage{didYouMean(say<Msg::UnknownOption>(a), a, known)};
        }
    }
    if ((takes & kNames) && o.names.empty()) {
        o.names = defaultNamesFile();
        o.namesIsSample = true;
    }
    return o;
}

// "pcbtrans 1.0.0 (commit …)", then what it was built with.
std::string versionText(Language language) {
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
    return "pcbtrans " PCBTRANS_VERSION_TEXT " (commit " PCBTRANS_COMMIT ")\n" +
           say<Msg::VersionCompiler>(compiler).in(language) + "\n" +
           say<Msg::VersionJson>("nlohmann/json " PCBTRANS_JSON_VERSION_TEXT).in(language) + "\n";
}

// The commands: each parses its options and calls its operation in its own
// source file (tools/commands/, tools/edit/); its usage lines are its own
// text in the catalogue, and the usage text is made from this table. Adding
// a command touches this table, its file and the catalogue.
struct Command {
    const char* name;
    Msg usage;           // its lines of the usage text
    bool pathArguments;  // its arguments name files: a path with spaces must be quoted
    int (*run)(const std::vector<std::string>& args);
};

const char* guideText(Language language);

const Command kCommandTable[] = {
    {"status", Msg::UsageStatus, false,
     [](const std::vector<std::string>& a) { return statusCommand(parseOptions(a, kFormat), std::cout); }},
    {"defect", Msg::UsageDefect, true,
     [](const std::vector<std::string>& a) {
         return defectCommand(parseOptions(a, kNames | kFormat), std::cout, std::cerr);
     }},
    {"list", Msg::UsageList, true,
     [](const std::vector<std::string>& a) {
         return listCommand(parseOptions(a, kNames | kFormat), std::cout, std::cerr);
     }},
    {"check", Msg::UsageCheck, true,
     [](const std::vector<std::string>& a) {
         Options o = parseOptions(filesOf(a), kQuiet | kFormat | kFix);
         o.showSource = o.format == Format::Table && outputIsTerminal();
         return checkCommand(o, std::cout);
     }},
    {"fmt", Msg::UsageFmt, true,
     [](const std::vector<std::string>& a) {
         return fmtCommand(parseOptions(filesOf(a), kCheck), std::cout, std::cerr);
     }},
    {"deploy", Msg::UsageDeploy, true,
     [](const std::vector<std::string>& a) { return deployCommand(parseOptions(a, kDeploy), std::cout, std::cerr); }},
    {"rollback", Msg::UsageRollback, true,
     [](const std::vector<std::string>& a) { return rollbackCommand(parseOptions(a, kForce), std::cout, std::cerr); }},
    {"history", Msg::UsageHistory, true,
     [](const std::vector<std::string>& a) { return historyCommand(parseOptions(a, 0), std::cout, std::cerr); }},
    {"diff", Msg::UsageDiff, true,
     [](const std::vector<std::string>& a) { return diffCommand(parseOptions(a, 0), std::cout, std::cerr); }},
    {"edit", Msg::UsageEdit, true,
     [](const std::vector<std::string>& a) { return editCommand(parseOptions(a, kEdit), std::cout, std::cerr); }},
    {"line", Msg::UsageLine, true,
     [](const std::vector<std::string>& a) {
         return lineCommand(parseOptions(a, kLine | kDeploy | kFormat), std::cout, std::cerr);
     }},
    {"guide", Msg::UsageGuide, false,
     [](const std::vector<std::string>& a) {
         if (!a.empty()) throw Usage{say<Msg::GuideNoArguments>()};
         std::cout << guideText(languageOf(std::cout));
         return kSuccess;
     }},
};

// The usage text: its head, each command's lines in the table's order, then
// the options and the exit statuses.
std::string usageText(Language language) {
    std::string text = say<Msg::UsageHead>().in(language);
    for (const auto& c : kCommandTable) text += say(c.usage).in(language);
    return text + say<Msg::UsageTail>().in(language);
}

const Command* commandNamed(const std::string& name) {
    for (const auto& c : kCommandTable)
        if (name == c.name) return &c;
    return nullptr;
}

// Every word that may stand first: the commands, and --help and --version.
const std::vector<std::string> kCommands = [] {
    std::vector<std::string> names;
    for (const auto& c : kCommandTable) names.push_back(c.name);
    names.insert(names.end(), {"--help", "--version"});
    return names;
}();

// The operator's guide (docs/operator-guide.*.txt).
const char* guideText(Language language) { return language == Language::Chinese ? kGuideChinese : kGuideEnglish; }

// The language the program speaks on its streams: the user's, or "--lang zh",
// "--lang=en", which are taken out of the arguments (before a "--").
void speak(Language language) {
    setLanguage(std::cout, language);
    setLanguage(std::cerr, language);
}

std::vector<std::string> chooseLanguage(std::vector<std::string> argv) {
    speak(userLanguage());
    for (std::size_t i = 1; i < argv.size() && argv[i] != "--"; ++i) {
        std::string value;
        std::size_t taken = 1;
        if (argv[i] == "--lang") {
            if (i + 1 == argv.size()) throw Usage{say<Msg::NeedsValue>(argv[i])};
            value = argv[i + 1];
            taken = 2;
        } else if (argv[i].rfind("--lang=", 0) == 0) {
            value = argv[i].substr(7);
        } else {
            continue;
        }
        if (value != "zh" && value != "en") throw Usage{say<Msg::UnknownLanguage>(value)};
        speak(value == "zh" ? Language::Chinese : Language::English);
        argv.erase(argv.begin() + static_cast<std::ptrdiff_t>(i),
                   argv.begin() + static_cast<std::ptrdiff_t>(i + taken));
        --i;
    }
    return argv;
}

// A first argument that is a file rather than a command: a file dragged onto
// the program, or "pcbtrans names.json".
bool looksLikeFile(const std::string& a) {
    if (a.empty() || a[0] == '-') return false;
    const bool pattern = pathOf(a).filename().u8string().find_first_of("*?") != std::string::npos;
    if (pattern && !pcbtrans::os::kShellExpandsWildcards) return true;
    std::error_code ec;
    if (fs::exists(pathOf(a), ec)) return true;
    const std::string ext = pathOf(a).extension().u8string();
    return a.find('/') != std::string::npos || a.find('\\') != std::string::npos || ext == ".json" || ext == ".txt";
}

// An option typed with a Chinese input method on: "——despite-warnings"
// (two em dashes, what Shift+minus gives), "－－new" (full-width hyphens) or
// en dashes, as the ASCII option meant. Only a word of letters and hyphens
// after the dashes is an option; anything else (a file name) stays.
std::string asciiDashes(const std::string& a) {
    static const char* const dashes[] = {"\xe2\x80\x94", "\xef\xbc\x8d", "\xe2\x80\x93", "-"};  // —, －, –
    std::string out;
    std::size_t i = 0;
    for (bool more = true; more && i < a.size();) {
        more = false;
        for (const char* d : dashes) {
            const std::size_t n = std::char_traits<char>::length(d);
            if (a.compare(i, n, d) == 0) {
                out += '-';
                i += n;
                more = true;
                break;
            }
        }
    }
    if (out.empty() || out == std::string(i, '-')) return a;  // nothing but ASCII dashes, or none
    const std::string word = a.substr(i);
    const auto end = word.find('=');
    const std::string name = word.substr(0, end);
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string::npos) return a;
    return out + word;
}

// Words that name an existing file only when joined with spaces, as
// Explorer's "defect_names - 副本.json" typed without quotes arrives: the
// operator is told to quote the path, rather than that its pieces are missing.
void refuseUnquotedSpaces(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i + 1 < args.size() && args[i] != "--"; ++i) {
        std::error_code ec;
        if (fs::exists(pathOf(args[i]), ec)) continue;
        std::string joined = args[i];
        for (std::size_t j = i + 1; j < args.size() && args[j] != "--"; ++j) {
            joined += ' ' + args[j];
            if (fs::is_regular_file(pathOf(joined), ec)) throw Usage{say<Msg::PathNeedsQuotes>(joined)};
        }
    }
}

// The command as typed in another case ("CHECK", "Deploy"), when it is one.
std::string commandOf(const std::string& given) {
    std::string lower = given;
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::find(kCommands.begin(), kCommands.end(), lower) != kCommands.end() ? lower : given;
}

// `pcbtrans COMMAND --help`: that command's lines of the usage text, the
// options it names (deploy: its consents too) and --lang; the whole text for
// no command, or one that is not.
std::string helpFor(const std::string& command, Language language) {
    const std::string usage = usageText(language);
    const Command* entry = commandNamed(command);
    if (entry == nullptr) return usage;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < usage.size(); at = end + 1) {
        end = usage.find('\n', at);
        if (end == std::string::npos) end = usage.size();
        lines.push_back(usage.substr(at, end - at));
    }
    const auto continues = [&](std::size_t i) { return i < lines.size() && lines[i].compare(0, 3, "   ") == 0; };
    std::string out = lines.front().substr(0, lines.front().find("pcbtrans") + 9) + command + '\n';
    const std::string own = say(entry->usage).in(language);
    out += own;
    static const char* const consents[] = {"--despite-warnings", "--remove-types", "--no-types", "--not-swapped"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, 4, "  --") != 0) continue;
        const std::string option = lines[i].substr(2, lines[i].find(' ', 2) - 2);
        const bool consent = std::find(std::begin(consents), std::end(consents), option) != std::end(consents);
        if (option == "--help" || option == "--version" || option == "--") continue;
        const bool named = own.find(option + " ") != std::string::npos || own.find(option + "]") != std::string::npos;
        if (!(named || option == "--lang" || (consent && command == "deploy"))) continue;
        if (consent && option == consents[0]) {  // the consents' heading, the lines before them
            std::size_t from = i;
            while (from > 0 && !lines[from - 1].empty() && lines[from - 1].compare(0, 4, "  --") != 0) --from;
            for (std::size_t j = from; j < i; ++j) out += lines[j] + '\n';
        }
        for (std::size_t j = i; j == i || continues(j); ++j) out += lines[j] + '\n';
    }
    return out + say<Msg::HelpForAll>().in(language) + '\n';
}

int run(const std::vector<std::string>& argv) {
    const std::string command = argv.size() > 1 ? commandOf(argv[1]) : "";
    const std::vector<std::string> args(argv.begin() + (argv.size() > 1 ? 2 : 1), argv.end());
    const auto isHelp = [](const std::string& a) { return a == "--help" || a == "-h" || a == "/?" || a == "-?"; };
    // `pcbtrans COMMAND --help` as much as `pcbtrans --help` (before a "--").
    bool help = command == "help" || isHelp(command);
    for (const auto& a : args) {
        if (a == "--") break;
        help = help || isHelp(a);
    }
    if (help) {
        std::cout << helpFor(command, languageOf(std::cout));
        return kSuccess;
    }
    if (command == "--version" || command == "version") {
        std::cout << versionText(languageOf(std::cout));
        return kSuccess;
    }
    if (const Command* c = commandNamed(command)) {
        if (c->pathArguments) refuseUnquotedSpaces(args);
        return c->run(args);
    }
    // A double click in Explorer: no command, a window of its own. The
    // guide, rather than a usage error, and the window stays open.
    if (command.empty() && ownsItsConsole()) {
        std::cout << guideText(languageOf(std::cout));
        return kSuccess;
    }
    if (looksLikeFile(command)) {
        const std::vector<std::string> files(argv.begin() + 1, argv.end());
        return checkCommand(parseOptions(filesOf(files), kQuiet | kFormat), std::cout);
    }
    if (command.empty()) throw Usage{say<Msg::NoCommand>()};
    // Words for going back that other programs use.
    if (command == "restore" || command == "undo" || command == "revert" || command == "backup" ||
        command == "backups" || command == "versions")
        throw Usage{say<Msg::CommandIsRollback>(command)};
    if (command[0] == '-')  // "--hlep": an option slip, not a command
        throw Usage{didYouMean(say<Msg::UnknownOption>(command), command, {"--help", "--version", "--lang"})};
    throw Usage{didYouMean(say<Msg::UnknownCommand>(command), command, kCommands)};
}

}  // namespace

int main(int argc, char** argv) {
    const Console console;
    int status = kFailure;
    try {
        std::vector<std::string> args = utf8Arguments(argc, argv);
        for (auto& a : args) a = asciiDashes(a);
        status = run(chooseLanguage(args));
    } catch (const Usage& u) {
        std::cerr << "pcbtrans: " << say<Msg::SeeHelp>(u.message) << '\n';
    } catch (const std::exception& e) {
        std::cerr << "pcbtrans: " << e.what() << '\n';
    }
    // Started from Explorer (a file dropped on it, a double click): the
    // window would close before anything could be read.
    if (ownsItsConsole()) {
        std::cout << '\n' << say<Msg::PressAnyKey>() << std::endl;
        waitForKey();
    }
    return status;
}
