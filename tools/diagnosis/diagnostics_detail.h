// What the parts of the diagnosis share: where an offset is for an editor,
// and the small wordings of characters and values. Not for the commands.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics.h"
#include "messages.h"

namespace tool::detail {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Byte offsets to what an editor shows. The byte-order mark is not shown.
class Lines {
public:
    explicit Lines(std::string_view bytes);
    Position at(std::size_t offset) const;
    // The offset of `p`: the inverse of at() on a line of UTF-8.
    std::size_t offsetOf(Position p) const;
    Message where(std::size_t offset) const;  // "3:8", in a Chinese sentence "第 3 行第 8 列"
    // The columns of white space that begin the line of `offset`, and whether
    // nothing but white space stands before `offset` on it.
    std::size_t indentOf(std::size_t offset) const;
    bool firstOnLine(std::size_t offset) const;

private:
    std::size_t lineStart(std::size_t offset) const;  // of the line that holds `offset`

    // Where counting characters may start: the count from the line's start
    // to `at` (a character boundary), and whether the line is UTF-8 up to
    // there (after its first byte that is not, every byte counts as one).
    // One at each line start and then every few hundred bytes, so that a
    // position costs the same on a one-line file as on a pretty one.
    struct Checkpoint {
        std::size_t at;
        std::size_t chars;
        bool valid;
    };

    std::string_view bytes_;
    std::vector<std::size_t> starts_;
    std::vector<Checkpoint> checkpoints_;
};

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The last byte before `offset` that is not white space.
std::optional<std::size_t> previousNonSpace(std::string_view b, std::size_t offset);

std::string codePoint(std::uint32_t cp);       // "U+FF1A"
std::string encode(std::uint32_t cp);          // as UTF-8
std::string jsonQuoted(const std::string& s);  // as a JSON string, "…"
Message typeName(nlohmann::json::value_t t);
Message controlName(std::uint32_t cp);

// Characters that an input method or a word processor puts where JSON wants
// plain ASCII punctuation or white space.
struct LookAlike {
    std::uint32_t cp;
    Msg name;
    char belongs;  // '\0' where nothing belongs
};
const LookAlike* lookAlike(std::uint32_t cp);
bool isQuoteLike(std::uint32_t cp);

// One error at `offset`, and the edit that mends it when there is one.
Diagnostic errorAt(const Lines& lines, std::size_t offset, Message text, std::optional<Edit> edit = std::nullopt);

// The slip a look-alike character is, said where it stands.
Message lookAlikeText(const LookAlike& look);

// Every character slip of a file that does not parse, in one pass: look-alike
// punctuation, bytes that are not UTF-8, control characters, escapes,
// comments, single quotes, words outside quotes. `repaired` has the same
// length, each slip replaced by what belongs there (padded with spaces), so
// that the structure can be read past them at the same offsets.
struct Slip {
    std::size_t at;
    Message text;
    // Found only because of which quotes open and close texts on its line:
    // a quote missing earlier on the line gives such slips after it.
    bool byQuotes = false;
    std::optional<Edit> edit;
};
struct LexicalScan {
    std::vector<Slip> slips;  // in file order
    std::string repaired;
    bool endsInText = false;  // the file ends inside a text
};
LexicalScan scanCharacters(std::string_view bytes);

// The warnings and errors of the entries of a file that parses (`bytes`),
// into `out`.
void checkEntries(std::string_view bytes, const std::vector<Member>& members, const Lines& lines,
                  std::vector<Diagnostic>& out);

// Where the JSON library stopped reading (its message is never shown: the
// advice comes from the tool's own reading of the tokens).
struct Failure {
    std::size_t position;  // bytes read, the failing one included
    bool outOfRange = false;
};

// The first structural error, in plain words at the place to mend it.
Diagnostic structuralProblem(std::string_view bytes, const Failure& f, const Lines& lines);

// A whole-file encoding problem (empty, NULs, UTF-16/32, GBK), if any.
std::optional<Diagnostic> encodingProblem(std::string_view bytes, std::size_t failedAt, const Lines& lines);
// A file saved as UTF-16 (LE or BE, with or without a byte-order mark) or
// as GBK, in UTF-8; nullopt for anything else.
std::optional<std::string> decodedText(std::string_view bytes);

}  // namespace tool::detail
