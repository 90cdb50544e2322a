// The commands of the pcbtrans program, one source file each; main.cpp only
// parses the command line and calls them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "messages.h"
#include "operations.h"
#include "output.h"

namespace tool {

// Exit statuses: 0 and 2 mean the same for every command; 1 is a command's
// own "not quite", named for each.
constexpr int kSuccess = 0;
constexpr int kNotFound = 1;      // status, defect, list: a code the lookup does not find (a fallback)
constexpr int kWarningsOnly = 1;  // check: warnings and no errors
constexpr int kWouldChange = 1;   // fmt --check: not in fmt's layout
constexpr int kDiffers = 1;       // diff: the two files give hosts different texts
constexpr int kFailure = 2;       // bad usage; a file that cannot be read or has errors; a change refused or failed

// A mistake on the command line: one line, then a pointer to --help.
struct Usage {
    Message message;
};

struct Options {
    std::string names;           // --names, or the shipped sample
    bool namesIsSample = false;  // no --names: the sample is read
    Format format = Format::Table;
    bool quiet = false;
    DeployConsents consents;  // deploy, rollback: one flag for each refusal they lift
    bool backup = true;
    bool checkOnly = false;        // fmt --check
    bool allowNew = false;         // deploy --new
    unsigned short port = 0;       // edit --port; 0: a free one
    bool noBrowser = false;        // edit --no-browser
    std::string lineFile;          // edit --line LINE
    bool showSource = false;       // check: each finding's line with a caret (a terminal)
    bool fix = false;              // check --fix
    std::size_t parallel = 0;      // line: --parallel N; 0: the default
    bool skipUnreachable = false;  // line deploy --skip-unreachable
    std::size_t maxFailures = 0;   // line deploy --max-failures K; 0: no limit
    std::string note;              // line deploy --note TEXT
    long long timeoutSeconds = 0;  // line: --timeout S for each PC; 0: the default
    std::vector<std::string> rest;
};

// Which naming file a command reads, and whether it is the shipped sample:
// on `out` before a table a person reads, on `err` before a machine format.
void sayNamingFile(const Options& o, std::ostream& out, std::ostream& err);

// "FILE: error: PROBLEM" and "FILE: warning: TEXT": what is wrong with a
// file, as every command says it.
Message fileError(const std::string& file, const Message& problem);
Message fileWarning(const std::string& file, const Message& text);

// The whole file; or nullopt, once fileError(FILE, why) is on `err`.
std::optional<std::string> readOrReport(const std::string& utf8Path, std::ostream& err);

int statusCommand(const Options& o, std::ostream& out);
int defectCommand(const Options& o, std::ostream& out, std::ostream& err);
int listCommand(const Options& o, std::ostream& out, std::ostream& err);
int checkCommand(const Options& o, std::ostream& out);
int deployCommand(const Options& o, std::ostream& out, std::ostream& err);
int fmtCommand(const Options& o, std::ostream& out, std::ostream& err);
int rollbackCommand(const Options& o, std::ostream& out, std::ostream& err);
int historyCommand(const Options& o, std::ostream& out, std::ostream& err);
int diffCommand(const Options& o, std::ostream& out, std::ostream& err);
int editCommand(const Options& o, std::ostream& out, std::ostream& err);
int lineCommand(const Options& o, std::ostream& out, std::ostream& err);

// Checks one naming file's bytes and prints every diagnostic as
// "FILE:LINE:COLUMN: error|warning: text", then (unless quiet) a summary.
// 0 clean, 1 warnings only, 2 errors.
int printCheck(const std::string& file, const std::string& bytes, std::ostream& out, bool quiet);
// With `source` (the bytes checked), each finding's line with a caret under it.
int printCheck(const std::string& file, const Diagnosis& d, std::ostream& out, bool quiet,
               std::string_view source = {});

// One finding as `check --format json` gives it, and the page too (which
// adds its row and the cell's mend): line, column, severity, `text` (in
// `language`), the cell it is about ("file", "entry", "number", "en", "cn"),
// the key of its member (null for the file) and the edit that mends it, when
// there is one. `members` are those the diagnosis read.
const char* cellName(Cell c);
nlohmann::json findingJson(const Diagnostic& f, const Message& text, Language language,
                           const std::vector<Member>& members);

// One finding: "FILE:LINE:COLUMN: error|warning: text".
void printFinding(const std::string& file, const Diagnostic& d, std::ostream& out);

// Only the errors, for commands that cannot go on.
void printErrors(const std::string& file, const std::string& bytes, std::ostream& err);
void printErrors(const std::string& file, const Diagnosis& d, std::ostream& err);

// Puts `newFile` in place of `target` while hosts read it (see deploy.cpp).
int deployNamingFile(const std::string& newFile, const std::string& target, const DeployOptions& options,
                     std::ostream& out, std::ostream& err);

}  // namespace tool
