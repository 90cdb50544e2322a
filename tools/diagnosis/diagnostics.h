// What `check` finds in a naming file, in words an operator can act on, at the
// place an editor shows: nothing here prints or reads files.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "messages.h"

namespace tool {

// Line from 1; column from 1, counted in characters (a tab is one).
struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
    bool operator<(const Position& o) const { return line != o.line ? line < o.line : column < o.column; }
};

enum class Severity { Warning, Error };

// The change that mends what a diagnostic says: `remove` bytes at `offset`
// (of the file as read) replaced by `insert`.
struct Edit {
    Edit(std::size_t at_offset, std::size_t bytes_removed, std::string text)
        : offset(at_offset), remove(bytes_removed), insert(std::move(text)) {}
    std::size_t offset;
    std::size_t remove;
    std::string insert;
    Position at;  // where `offset` is for an editor
};

// What a finding is about, in the words of the page's table: the whole
// file, one entry (its row), or one cell of it.
enum class Cell { File, Row, Number, English, Chinese };

struct Diagnostic {
    Diagnostic(Position place, Severity how, Message said, bool repeated = false, std::optional<Edit> mend = {})
        : at(place), severity(how), text(std::move(said)), repeatedName(repeated), edit(std::move(mend)) {}
    Position at;
    Severity severity;
    Message text;
    bool repeatedName = false;  // a top-level name, or an entry's "en" or "cn", that appears again later
    std::optional<Edit> edit;   // where the text names one certain mend
    Cell cell = Cell::File;
    std::optional<std::size_t> member;  // of Diagnosis::members, for all but Cell::File
};

// The one reading of a naming file that check, fmt, the page and the host
// view share, made by the JSON library's reading as the lookup reads it.
// Offsets are of the bytes read.

// One occurrence of "en" or "cn" in an entry.
struct Text {
    std::size_t at;                 // its name's opening quote
    std::size_t valueAt, valueEnd;  // where its value stands
    nlohmann::json::value_t type = nlohmann::json::value_t::null;
    std::string value;  // when a string
};

// One occurrence of a top-level member: a defect's entry when its key is one
// hosts look up.
struct Member {
    std::string key;  // as the JSON library reads it
    std::size_t at;   // the key's opening quote
    nlohmann::json::value_t type = nlohmann::json::value_t::null;
    std::map<std::string, std::vector<Text>> texts;               // "en" and "cn", every occurrence
    std::vector<std::pair<std::string, std::size_t>> otherNames;  // of its own members, with where they are
    // Where its value stands: [valueAt, valueEnd); for an object entry, each
    // of its other members' values too, in the order of otherNames.
    std::size_t valueAt = 0, valueEnd = 0;
    std::vector<std::pair<std::size_t, std::size_t>> otherValues;
};

// The members of `bytes`' top-level object in the order of the file, every
// occurrence of a repeated name; nullopt when the first value does not read
// or is no object.
std::optional<std::vector<Member>> membersOf(std::string_view bytes);
// Each name of `members` once, as the JSON library's reading keeps an
// object: at its first place, with its last value.
std::vector<const Member*> eachNameOnce(const std::vector<Member>& members);

// Deeper than any naming file needs: warned about, and left alone by fmt,
// whose rewriting would have to go as deep.
constexpr std::size_t kSaneDepth = 100;

struct Diagnosis {
    std::vector<Diagnostic> found;   // in the order of the file
    bool object = false;             // the first value reads, and is an object: `members` are all its members
    std::vector<Member> members;     // the findings' `member`
    std::size_t entries = 0;         // members of the top-level object
    bool entriesUntilError = false;  // reading stopped at an error: `entries` counts those before it
    bool stopped = false;            // the JSON reading stopped at a mistake of structure
    bool readMended = false;         // read on past mistakes of structure, as their edits mend them
    // A file saved as GBK or UTF-16: its text in UTF-8, which the findings
    // after the one about the encoding are of (placed as Notepad shows the
    // file; without edits, which diagnose(*decoded) gives for that text).
    std::optional<std::string> decoded;
    bool textAfterValue = false;               // the library never reads it
    std::vector<std::string> typesAfterValue;  // entries in that text: types hosts never find
    bool tooDeep = false;                      // nested beyond kSaneDepth
    std::size_t count(Severity s) const;
};

// Everything wrong with `bytes` as a naming file. Errors are what makes the
// lookup throw or never find a type: bytes that are not UTF-8 JSON (with
// what the file really is, or which character breaks it and what belongs
// there), a top level that is not an object, a text that is not a string.
// Warnings are what makes it fall back or ignore text, and texts that are
// plainly wrong (swapped, one English name on several types, white space
// around them, control characters in them).
Diagnosis diagnose(std::string_view bytes);

// `bytes` with `edits` made, back to front, so that each offset still holds;
// an edit that overlaps one made already is left for the next check. The
// edits made go to `made`, when given, in the order they were made.
std::string applyEdits(std::string bytes, std::vector<Edit> edits, std::vector<Edit>* made = nullptr);

// Whether hosts can ever look `key` up: the decimal text of a 32-bit signed
// integer exactly as std::to_string writes it.
bool isLookupKey(const std::string& key);

// The order of a naming file's keys in fmt's layout, which the page's table
// and its bytes keep too: the keys hosts look up in numeric order, then
// every other key as it stands. Indices into `keys`; each key is read once.
std::vector<std::size_t> fileOrder(const std::vector<std::string_view>& keys);

}  // namespace tool
