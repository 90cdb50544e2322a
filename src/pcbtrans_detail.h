// Internal pieces of the translation operations, reachable by the tests and
// the fuzz target; none of this is exported.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pcbtrans::detail {

// Re-encodes NUL-terminated UTF-8 into the system's narrow code page (on POSIX
// the current LC_CTYPE codeset). Null or empty gives "". A character the code
// page lacks becomes its default character, so the result may not name the
// same file; it is only good for a second attempt at opening one.
std::string utf8ToAnsi(const char* text);

// What the lookup needs of a naming file's member for one key: whether it is
// an object, and its "en" and "cn" members when present (the value for a
// string, only the type for anything else).
struct Entry {
    bool isObject = false;
    std::optional<nlohmann::json> en;
    std::optional<nlohmann::json> cn;
};

// Reads one JSON value from `bytes` with the JSON library and keeps only the
// top-level member named `key` (the last one when the name repeats); nullopt
// when there is none or the value is not an object. Throws the JSON library's
// own exceptions for a malformed value; text after the first complete value
// is not read.
std::optional<Entry> readEntry(std::string_view bytes, const std::string& key);

// The same with a faster validating parser. It gives up (returns false, with
// `entry` unspecified) on every input it rejects and on every input the JSON
// library would reject, and otherwise picks exactly the entry readEntry would.
// Strings come out as strings, other values only with their JSON type.
bool readEntryFast(std::string_view bytes, const std::string& key, std::optional<Entry>& entry);

// readEntryFast, and readEntry where that gives up: the answer and every
// exception are the JSON library's.
std::optional<Entry> lookupEntry(std::string_view bytes, const std::string& key);

// Assigns the entry's texts, or the fallback texts for what is missing, and
// tells whether both came from the entry. A non-string text throws
// nlohmann::json::type_error ("cn" is assigned before "en" is looked at).
bool applyEntry(const std::optional<Entry>& entry, std::string& enName, std::string& cnName);

}  // namespace pcbtrans::detail
