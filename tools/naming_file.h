// Operator tools for defect naming files: `check` finds every mistake before
// a file is deployed, `list` prints what hosts will get from it.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "output.h"

namespace tool {

enum class CheckResult { Clean = 0, Warnings = 1, Errors = 2 };

// Diagnoses one naming file as "FILE:LINE:COLUMN: error|warning: text" lines,
// then (unless quiet) a summary line.
CheckResult checkNamingFile(const std::string& path, std::ostream& out, bool quiet);

// Prints every type of a naming file that hosts can look up, in numeric
// order, with the texts they get. Returns 0 when every entry has both texts,
// 1 when one falls back, 2 when the file cannot be read or is not an object;
// a malformed file throws the JSON library's exceptions.
int listNamingFile(const std::string& path, Format format, std::ostream& out, std::ostream& err);

// Puts `newFile` in place of `target` while hosts read it: refuses when
// `check` finds errors, or warnings unless `force`; keeps the previous target
// as TARGET.bak when `backup`; reports the types added, removed and changed.
// 0 deployed, 2 refused or failed (the target untouched).
int deployNamingFile(const std::string& newFile, const std::string& target, bool force, bool backup,
                     std::ostream& out, std::ostream& err);

// The types of a naming file's top-level object that hosts can look up, with
// the texts they get (fallbacks included), and the keys they never can.
// Throws the JSON library's type error for a non-string text, as the lookup.
struct NamingTypes {
    std::map<std::int32_t, Row> rows;
    std::vector<std::string> leftOut;
    bool allFound = true;
};
NamingTypes typesOf(const nlohmann::json& config);

// Whether hosts can ever look `key` up: the decimal text of a 32-bit signed
// integer exactly as std::to_string writes it.
bool isLookupKey(const std::string& key);

}  // namespace tool
