// Operator tools for defect naming files: `check` finds every mistake before
// a file is deployed, `list` prints what hosts will get from it.
#pragma once

#include <ostream>
#include <string>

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

// Whether hosts can ever look `key` up: the decimal text of a 32-bit signed
// integer exactly as std::to_string writes it.
bool isLookupKey(const std::string& key);

}  // namespace tool
