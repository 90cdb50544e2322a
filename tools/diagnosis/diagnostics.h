// What `check` finds in a naming file, in words an operator can act on, at the
// place an editor shows: nothing here prints or reads files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

struct Diagnostic {
    Position at;
    Severity severity;
    Message text;
    bool repeatedName = false;  // a top-level name, or an entry's "en" or "cn", that appears again later
    std::optional<Edit> edit;   // where the text names one certain mend
};

// Deeper than any naming file needs: warned about, and left alone by fmt,
// whose rewriting would have to go as deep.
constexpr std::size_t kSaneDepth = 100;

struct Diagnosis {
    std::vector<Diagnostic> found;   // in the order of the file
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
