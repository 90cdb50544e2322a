// Diagnosis of a naming file: the JSON library reads the bytes as the lookup
// does (through its event interface, with an iterator that notes where it
// is); a failure is then explained from what the bytes hold around it, and a
// file that reads is checked entry by entry.
#include "diagnostics.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>
#include <utf8.h>

#include "encoding.h"

namespace tool {
namespace {

using nlohmann::json;

// The literal is split into plain hex escapes and compared as bytes. The library skips this mark
// itself but counts its three bytes, so offsets here include it as well.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Byte offsets to what an editor shows. The byte-order mark is not shown.
class Lines {
public:
    // Only a view is kept, so the bytes must outlive this object. starts_ holds the offset at
    // which each line begins, in ascending order and never empty, which the binary search in at()
    // relies on.
    explicit Lines(std::string_view bytes) : bytes_(bytes) {
        starts_.push_back(bytes.substr(0, 3) == kBom ? 3 : 0);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n') starts_.push_back(i + 1);
    }

    Position at(std::size_t offset) const {
        offset = std::min(offset, bytes_.size());
        // Searching from the second entry on means that next - 1 exists even for an offset before
        // the first start, as inside a byte-order mark. The index of next is then the line number,
        // counted from 1.
        const auto next = std::upper_bound(starts_.begin() + 1, starts_.end(), offset);
        // An offset of 0 to 2 in a file with a byte-order mark lies before the line start of 3;
        // taking the smaller keeps the range first..last from running backwards.
        const std::size_t start = std::min(*(next - 1), offset);
        // Characters up to the offset; anything not UTF-8 counts a byte each.
        const char* first = bytes_.data() + start;
        const char* last = bytes_.data() + offset;
        const char* valid = utf8::find_invalid(first, last);
        // utf8::distance throws on ill-formed input, so it gets only the stretch that find_invalid
        // accepted. A three-byte Chinese character there counts as one column, while each byte
        // from the first invalid one on counts as one.
        const auto chars = static_cast<std::size_t>(utf8::distance(first, valid)) + static_cast<std::size_t>(last - valid);
        return {static_cast<std::size_t>(next - starts_.begin()), chars + 1};
    }

private:
    std::string_view bytes_;
    std::vector<std::size_t> starts_;
};

// "U+FF1A"
std::string codePoint(std::uint32_t cp) {
    // The longest result for a 32-bit value is "U+" with eight hex digits and the NUL, 11 bytes,
    // so 16 are enough.
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
}

// utf8::append throws for a value that is not a valid code point; the callers pass what utf8::next
// has just decoded.
std::string encode(std::uint32_t cp) {
    std::string out;
    utf8::append(cp, std::back_inserter(out));
    return out;
}

// Dumping as JSON escapes quotes and control characters, so a key cannot break up the message.
// With ensure_ascii false Chinese stays readable, and the replace handler puts U+FFFD for
// ill-formed bytes where the default handler would throw.
std::string quoted(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

// Builds an empty value of the type to ask the library for its name. The three number types all
// come out as "a number"; null takes no article.
std::string typeName(json::value_t t) {
    const std::string name = json(t).type_name();
    if (name == "null") return name;
    return (name == "object" || name == "array" ? "an " : "a ") + name;
}

// Exactly the four characters that JSON allows between tokens. std::isspace would also take
// vertical tab and form feed, which the library rejects.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that an input method or a word processor puts where JSON wants
// plain ASCII punctuation or white space.
struct LookAlike {
    std::uint32_t cp;
    const char* name;
    const char* belongs;  // "" where nothing belongs
};
// Searched from top to bottom by code point in syntaxProblem. The first character of belongs
// selects the message there: NUL asks for deletion, a space for a plain space, and the rest name
// the ASCII character to type.
constexpr LookAlike kLookAlikes[] = {
    {0xFF1A, "full-width colon", ":"},
    {0xFF0C, "full-width comma", ","},
    {0x3001, "ideographic comma", ","},
    {0xFF1B, "full-width semicolon", ","},
    {0x201C, "left double quotation mark", "\""},
    {0x201D, "right double quotation mark", "\""},
    {0x2018, "left single quotation mark", "\""},
    {0x2019, "right single quotation mark", "\""},
    {0xFF02, "full-width quotation mark", "\""},
    {0xFF5B, "full-width left curly bracket", "{"},
    {0xFF5D, "full-width right curly bracket", "}"},
    {0xFF3B, "full-width left square bracket", "["},
    {0xFF3D, "full-width right square bracket", "]"},
    {0x3010, "left black lenticular bracket", "["},
    {0x3011, "right black lenticular bracket", "]"},
    {0xFF0D, "full-width hyphen-minus", "-"},
    {0x2212, "minus sign", "-"},
    {0x3000, "ideographic space", " "},
    {0x00A0, "no-break space", " "},
    {0x200B, "zero-width space", ""},
    {0xFEFF, "zero-width no-break space (a byte-order mark inside the file)", ""},
};

// Where the JSON library has got to in the bytes: the offset of the last byte
// it read, and where the last string began (a key is reported at its quote).
struct Tracker {
    // Also the number of bytes read so far, so next - 1 is the byte read last. Collector uses that
    // for brackets, and diagnose() starts there to look for text after the value.
    std::size_t next = 0;  // offset of the next byte to read
    std::size_t lastStringStart = 0;
    bool inString = false;
    bool escaped = false;

    // Called once for each byte, in order. It follows strings the way the lexer does: in "a\"b"
    // the backslash sets escaped, the next quote only clears it, and the last quote ends the
    // string. Without that, the inner quote would end the string and the final one would be taken
    // for the start of another.
    void advance(char c) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
            // Stored before next moves on, so it is the offset of the opening quote itself. It
            // stays valid after the string ends, until another one opens, which is what lets key()
            // read it afterwards.
            lastStringStart = next;
        }
        ++next;
    }
};

// An input iterator over the bytes that moves the tracker along.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    CountingIterator() = default;
    // The tracker is shared by pointer, since iterators are passed by value and the library works
    // on its own copies; the progress made through a copy still reaches the tracker that
    // diagnose() holds.
    CountingIterator(const char* p, Tracker* tracker) : p_(p), tracker_(tracker) {}

    char operator*() const { return *p_; }
    // Only the increment reports a byte; reading through operator* does not, so a byte looked at
    // twice is counted once. The byte is passed on before p_ moves past it.
    CountingIterator& operator++() {
        tracker_->advance(*p_);
        ++p_;
        return *this;
    }
    // The returned copy keeps the old place in the bytes, but the shared tracker has already moved
    // on.
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    // Equality looks at the place in the bytes alone, as an end iterator needs no progress of its
    // own.
    bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
    bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

private:
    const char* p_ = nullptr;
    Tracker* tracker_ = nullptr;
};

// One occurrence of "en" or "cn" in an entry.
struct Text {
    // Offset of the quote that opens the key "en" or "cn", not of its value.
    std::size_t at;
    json::value_t type = json::value_t::null;
    std::string value;  // when a string
};

// One occurrence of a top-level member.
struct Member {
    std::string key;
    std::size_t at;
    // Set when the value's event arrives, after key() has created the member. If reading stops
    // between the two, it is still null.
    json::value_t type = json::value_t::null;
    std::map<std::string, std::vector<Text>> texts;  // "en" and "cn", every occurrence
};

// What the JSON library reported when it stopped.
struct Failure {
    // A count, so the offset of the failing byte is position - 1. At the end of input the library
    // counts the end as a read too, which makes this one more than the size.
    std::size_t position;  // bytes read, the failing one included
    std::string what;
    bool outOfRange = false;
};

// Collects the members and their texts as the events stream by.
class Collector {
public:
    // The tracker must be the one that the iterators advance, and must outlive the collector:
    // events carry no offsets, so they are taken from it while the event runs.
    explicit Collector(Tracker& tracker) : tracker_(tracker) {}

    bool null() { return value(json::value_t::null); }
    bool boolean(bool) { return value(json::value_t::boolean); }
    bool number_integer(json::number_integer_t) { return value(json::value_t::number_integer); }
    bool number_unsigned(json::number_unsigned_t) { return value(json::value_t::number_unsigned); }
    bool number_float(json::number_float_t, const std::string&) { return value(json::value_t::number_float); }
    bool string(std::string& s) { return value(json::value_t::string, &s); }
    // JSON text has no binary values, but the library's event interface requires this method.
    bool binary(json::binary_t&) { return value(json::value_t::binary); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    // The comma expression lowers the depth and then returns true, which tells the library to go
    // on.
    bool end_object() { return --depth_, true; }
    bool end_array() { return --depth_, true; }

    // depth_ counts the containers open around the key, so 1 means a top-level member and 2 a name
    // within an entry. The library sends this event right after reading the string, before the
    // colon, so lastStringStart is still the key's own quote.
    bool key(std::string& k) {
        if (depth_ == 1) {
            members.push_back({k, tracker_.lastStringStart, json::value_t::null, {}});
            // text_ points into the texts of an existing member. Clearing it whenever a member is
            // added means that no value can be stored under an entry already finished.
            text_ = nullptr;
        } else if (depth_ == 2 && !members.empty() && members.back().type == json::value_t::object &&
                   (k == "en" || k == "cn")) {
            text_ = &members.back().texts[k];
            text_->push_back({tracker_.lastStringStart, json::value_t::null, {}});
        } else if (depth_ == 2) {
            // Another name in the entry, such as "note", must not have its value stored as the
            // text of "en" or "cn".
            text_ = nullptr;
        }
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception& ex) {
        // The library passes the exception with its own type, so the template can tell a number
        // overflow from a syntax error at compile time. Returning false ends the reading without a
        // throw.
        failure = Failure{position, ex.what(), std::is_same_v<Exception, json::out_of_range>};
        return false;
    }

    // Stays discarded until the first value begins; diagnose() checks for a failure before it
    // relies on this.
    json::value_t top = json::value_t::discarded;
    std::vector<Member> members;
    std::optional<Failure> failure;

private:
    // Files a value by the depth of its parent: 0 is the top-level value, 1 the value of a member,
    // 2 the value of "en" or "cn" when key() has just set text_. Deeper values, and elements of a
    // top-level array, are ignored.
    bool value(json::value_t type, std::string* s = nullptr) {
        if (depth_ == 0) top = type;
        else if (depth_ == 1 && top == json::value_t::object) members.back().type = type;
        else if (depth_ == 2 && text_ != nullptr) {
            text_->back().type = type;
            // Takes the characters out of the library's buffer, which it offers as a non-const
            // reference for this purpose.
            if (s != nullptr) text_->back().value = std::move(*s);
            // One key takes one value. Without the reset, a later event at the same depth could
            // overwrite it.
            text_ = nullptr;
        }
        return true;
    }

    bool open(json::value_t type) {
        // Must come before the depth is raised, because the container is itself a value of its
        // parent. For {"1": {"en": "A"}} the outer brace sets top at depth 0, the inner brace sets
        // the type of member "1" at depth 1, and "A" is stored at depth 2.
        value(type);
        // The bracket is the byte read last when this event arrives, hence next - 1.
        if (++depth_ == kSaneDepth + 1) deepAt = tracker_.next - 1;
        maxDepth = std::max(maxDepth, depth_);
        return true;
    }

public:
    std::size_t maxDepth = 0;
    std::size_t deepAt = 0;  // where nesting first went past kSaneDepth

private:

    Tracker& tracker_;
    std::size_t depth_ = 0;
    std::vector<Text>* text_ = nullptr;
};

// ---- Files that are not UTF-8 text ------------------------------------------

// "UTF-16 LE", "UTF-32 BE", … from a byte-order mark or from where the NUL
// bytes fall; nullopt for anything else.
std::optional<std::string> wideEncoding(std::string_view b) {
    // The UTF-32 LE mark begins with the two bytes of the UTF-16 LE mark, so it has to be tested
    // first. The explicit length 4 is needed because a plain literal would end at its first NUL.
    if (b.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) return "UTF-32 LE";
    if (b.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) return "UTF-32 BE";
    if (b.substr(0, 2) == "\xFF\xFE") return "UTF-16 LE";
    if (b.substr(0, 2) == "\xFE\xFF") return "UTF-16 BE";
    // Without a mark: JSON is mostly ASCII, whose wide forms put NULs at
    // fixed places.
    const std::size_t n = std::min<std::size_t>(b.size(), 4096) / 4 * 4;
    // Fewer than four bytes give no full group to count, and with quarter at 0 the ratio tests
    // below would hold trivially.
    if (n == 0) return std::nullopt;
    std::size_t zero[4] = {0, 0, 0, 0};
    // Counts NULs by their place within groups of four bytes. In UTF-32 LE '{' is 7B 00 00 00, so
    // places 1 to 3 fill up; in UTF-16 LE it is 7B 00, so places 1 and 3 do.
    for (std::size_t i = 0; i < n; ++i) zero[i % 4] += b[i] == '\0';
    const std::size_t quarter = n / 4;
    // At least 90 percent of the groups, against at most 10 percent for rarely. For 400 bytes
    // quarter is 100, so mostly needs 90 NULs and rarely allows 10.
    auto mostly = [&](std::size_t z) { return z * 10 >= quarter * 9; };
    auto rarely = [&](std::size_t z) { return z * 10 <= quarter; };
    if (rarely(zero[0]) && mostly(zero[1]) && mostly(zero[2]) && mostly(zero[3])) return "UTF-32 LE";
    if (mostly(zero[0]) && mostly(zero[1]) && mostly(zero[2]) && rarely(zero[3])) return "UTF-32 BE";
    // The bar for UTF-16 is lower, as Chinese characters have no NUL byte: 400 bytes hold 200
    // units, and 100 of them with a NUL high byte are enough.
    if (rarely(zero[0] + zero[2]) && zero[1] + zero[3] >= quarter) return "UTF-16 LE";
    if (rarely(zero[1] + zero[3]) && zero[0] + zero[2] >= quarter) return "UTF-16 BE";
    return std::nullopt;
}

// The file as a whole is something else than UTF-8 JSON text.
std::optional<Diagnostic> encodingProblem(std::string_view bytes, std::size_t failedAt, const Lines& lines) {
    if (bytes.empty())
        return Diagnostic{{1, 1}, Severity::Error,
                          "the file is empty (zero bytes): a naming file holds one JSON object, "
                          "such as {\"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"}}"};
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; }))
        return Diagnostic{{1, 1}, Severity::Error,
                          "the file holds only NUL bytes (" + std::to_string(bytes.size()) +
                              "), no text: it was not written out; save it again as UTF-8"};
    if (const auto wide = wideEncoding(bytes))
        return Diagnostic{{1, 1}, Severity::Error,
                          "the file is saved as " + *wide +
                              "; save it as UTF-8 (in Notepad: Save As, Encoding \"UTF-8\")"};
    const char* first = bytes.data();
    const char* invalid = utf8::find_invalid(first, first + bytes.size());
    const auto offset = static_cast<std::size_t>(invalid - first);
    // If failedAt is 10, the library stopped at offset 9. An ill-formed sequence that starts at 10
    // or later was not reached and cannot be the reason; one at 9 or before is reported.
    if (offset == bytes.size() || offset >= failedAt) return std::nullopt;  // not where it stopped
    // Judges the whole file, so it comes before the message about one byte, which would say less
    // about how to repair the file.
    if (decodesAsGbk(bytes))
        return Diagnostic{lines.at(offset), Severity::Error,
                          "the file looks saved as GBK (\"ANSI\", code page 936), not UTF-8; save it as "
                          "UTF-8 (in Notepad: Save As, Encoding \"UTF-8\")"};
    char hex[8];
    // The inner cast to unsigned char keeps a byte of 0x80 or more from being sign-extended, which
    // would print more digits than the two expected.
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(*invalid)));
    return Diagnostic{lines.at(offset), Severity::Error,
                      std::string("a byte that is not UTF-8 (") + hex + "): save the file as UTF-8"};
}

// ---- Explaining where the JSON library stopped ------------------------------

// The library's message without its tag and position: "syntax error while
// parsing object - unexpected '}'; expected string literal".
std::string detailOf(const std::string& what) {
    std::string text = what;
    if (const auto tag = text.find("] "); text.rfind("[json.exception.", 0) == 0 && tag != std::string::npos)
        text.erase(0, tag + 2);
    if (text.rfind("parse error at line ", 0) == 0)
        if (const auto colon = text.find(": "); colon != std::string::npos) text.erase(0, colon + 2);
    if (text.rfind("parse error: ", 0) == 0) text.erase(0, 13);
    return text;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Offsets of the brackets still open at the end of the bytes, outside strings.
std::vector<std::pair<std::size_t, char>> openBrackets(std::string_view b) {
    std::vector<std::pair<std::size_t, char>> open;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const char c = b[i];
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"' || c == '\n') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            open.emplace_back(i, c);
        } else if ((c == '}' || c == ']') && !open.empty()) {
            open.pop_back();
        }
    }
    return open;
}

// The last byte before `offset` that is not white space.
std::optional<std::size_t> previousNonSpace(std::string_view b, std::size_t offset) {
    while (offset > 0)
        if (!isSpace(b[--offset])) return offset;
    return std::nullopt;
}

// Matches the library's own wording for a token that begins a value. If that wording changes, the
// match fails and syntaxProblem ends up at its general message.
bool startsValue(const std::string& detail) {
    for (const char* token : {"unexpected string literal", "unexpected number literal", "unexpected '{'",
                              "unexpected '['", "unexpected true literal", "unexpected false literal",
                              "unexpected null literal"})
        if (contains(detail, token)) return true;
    return false;
}

std::string controlName(std::uint32_t cp) {
    switch (cp) {
    case '\t': return "a tab (U+0009)";
    case '\n': return "a line break (U+000A)";
    case '\r': return "a carriage return (U+000D)";
    default: return "a control character (" + codePoint(cp) + ")";
    }
}

// Works through the causes in order and returns at the first that fits; several later tests rely
// on earlier ones having returned. Expects non-empty bytes that are valid UTF-8 up to the failure,
// which encodingProblem has established before.
Diagnostic syntaxProblem(std::string_view b, const Failure& f, const Tracker& tracker, const Lines& lines) {
    const std::string detail = detailOf(f.what);
    // Turns the count into an offset and keeps it on a real byte. At the end of a 10-byte file the
    // library reports 11, which gives 10 and is lowered to 9.
    const std::size_t culprit = std::min(f.position > 0 ? f.position - 1 : 0, b.empty() ? 0 : b.size() - 1);
    auto error = [&](std::size_t offset, std::string text) {
        return Diagnostic{lines.at(offset), Severity::Error, std::move(text)};
    };
    // This exception reports a number, not a grammar error, so none of the wording tests below
    // apply to it.
    if (f.outOfRange)
        return error(tracker.next > 0 ? tracker.next - 1 : 0,
                     "a number too large for the JSON library (" + detail +
                         "): the lookup throws out_of_range; write a smaller number or a text");

    const bool atEnd = contains(detail, "unexpected end of input") || f.position > b.size();
    // Has to come before the end-of-input case: a string without its closing quote also runs to
    // the end of the bytes, and the blame would otherwise fall on an open bracket.
    if (contains(detail, "missing closing quote"))
        return error(tracker.lastStringStart, "this text is never closed: add the closing '\"'");
    if (atEnd) {
        // The innermost open bracket is named, as it is the one that must be closed first. For
        // {"1": {"en": "A" that is the second brace.
        const auto open = openBrackets(b);
        if (!open.empty())
            return error(open.back().first, std::string("the file ends before this '") + open.back().second +
                                                "' is closed: add what is missing and the '" +
                                                (open.back().second == '{' ? "}" : "]") + "' that ends it");
        return error(culprit, "the file holds no JSON value, only white space: a naming file holds one "
                              "JSON object, such as {\"1\": {\"en\": \"MissingComponent\", \"cn\": \"缺件\"}}");
    }

    // A character beyond ASCII outside a text (inside one it would be valid).
    const auto lead = static_cast<unsigned char>(b[culprit]);
    // A set high bit means a byte of a multi-byte character. The failing byte may be a later one
    // of these, so the start is found by stepping back over bytes of the form 10xxxxxx; the
    // full-width colon, for one, is EF BC 9A.
    if (lead >= 0x80) {
        std::size_t start = culprit;
        while (start > 0 && (static_cast<unsigned char>(b[start]) & 0xC0) == 0x80) --start;
        const char* it = b.data() + start;
        // utf8::next throws on ill-formed input; encodingProblem has ruled that out for the
        // character the library stopped at.
        const auto cp = static_cast<std::uint32_t>(utf8::next(it, b.data() + b.size()));
        // The two zero-width characters would show as empty quotes, so they are given by name and
        // code point alone.
        const std::string shown = cp == 0x200B || cp == 0xFEFF ? "" : " '" + encode(cp) + "'";
        for (const auto& look : kLookAlikes)
            if (look.cp == cp) {
                if (*look.belongs == '\0')
                    return error(start, std::string(look.name) + " (" + codePoint(cp) + ") where nothing belongs: delete it");
                if (*look.belongs == ' ')
                    return error(start, std::string(look.name) + shown + " (" + codePoint(cp) +
                                            ") where a plain space belongs: type it with the input method in English mode, or delete it");
                return error(start, std::string(look.name) + shown + " (" + codePoint(cp) + ") where '" + look.belongs +
                                        "' belongs: type '" + look.belongs +
                                        "' with the input method in English mode");
            }
        return error(start, "'" + encode(cp) + "' (" + codePoint(cp) +
                                ") outside quotes: names and texts are written in double quotes, like \"立碑\"");
    }

    const char c = b[culprit];
    if (contains(detail, "invalid string: control character")) {
        // The library stops at the line break, but the place to repair is the text that was left
        // open, so the opening quote is reported.
        if (c == '\n' || c == '\r')
            return error(tracker.lastStringStart,
                         "this text is not closed on its line: add the closing '\"' (a text cannot go on over a line break)");
        return error(culprit, controlName(static_cast<unsigned char>(c)) + " inside a text: write it as " +
                                  (c == '\t' ? std::string("\\t") : "\\u00" + codePoint(static_cast<unsigned char>(c)).substr(4)) +
                                  ", or remove it");
    }
    // The library stops at the character after the backslash; one step back points at the
    // backslash itself.
    if (contains(detail, "forbidden character after backslash"))
        return error(culprit - 1, "'\\' starts an escape such as \\n or \\\": write a backslash itself as \\\\ "
                                  "(as in a Windows path, C:\\\\aoi)");
    // A slash can also be the failing byte of a bad string, where it starts no comment, hence the
    // second condition.
    if (c == '/' && !contains(detail, "invalid string"))
        return error(culprit, "comments are not allowed in JSON: remove it");
    if (c == '\'')
        return error(culprit, "a single quote where '\"' belongs: names and texts are written in double quotes");

    // A value where ',' or the closing bracket belongs: the comma before it
    // is missing, at the end of the member or element before.
    if ((contains(detail, "expected '}'") || contains(detail, "expected ']'")) && startsValue(detail)) {
        // For a string the library stops at the closing quote, so the start comes from the
        // tracker. In {"1": 5 "2": 6} it stops at offset 10, the string starts at 8, the last byte
        // before it that is not a space is the 5 at 6, and the comma is reported at 7. A bracket
        // is a single byte and already its own start.
        std::size_t start = culprit;
        if (contains(detail, "string literal")) start = tracker.lastStringStart;
        else if (c != '{' && c != '[')
            while (start > 0 && std::isalnum(static_cast<unsigned char>(b[start - 1]))) --start;
        if (const auto end = previousNonSpace(b, start))
            return error(*end + 1, contains(detail, "parsing object") ? "missing ',' after this member"
                                                                       : "missing ',' after this element");
    }
    // A closing bracket right after a comma.
    if (c == '}' || c == ']')
        if (const auto before = previousNonSpace(b, culprit); before && b[*before] == ',')
            return error(*before, std::string("trailing ',' before '") + c + "': remove it (JSON has no comma after the last " +
                                      (c == '}' ? "member)" : "element)"));
    if (contains(detail, "parsing object key") && (std::isalnum(static_cast<unsigned char>(c)) || c == '-')) {
        // The failing byte can lie inside the name, so the word is widened both ways. In {name: 1}
        // the library takes the n for the start of null and stops at the a, offset 2; widening
        // gives offsets 1 to 4, the whole of "name".
        std::size_t start = culprit, end = culprit;
        while (start > 0 && std::isalnum(static_cast<unsigned char>(b[start - 1]))) --start;
        while (end + 1 < b.size() && std::isalnum(static_cast<unsigned char>(b[end + 1]))) ++end;
        return error(start, "a name without double quotes: write it as \"" + std::string(b.substr(start, end - start + 1)) + "\"");
    }
    if (contains(detail, "invalid literal") && std::isalpha(static_cast<unsigned char>(b[culprit > 0 ? culprit - 1 : 0]))) {
        // The library compares letter by letter and stops at the first that differs, which may be
        // just past the word. In [tru] it stops at the bracket, offset 4, and the word is taken
        // from offset 1 up to there.
        std::size_t start = culprit;
        while (start > 0 && std::isalnum(static_cast<unsigned char>(b[start - 1]))) --start;
        const std::string word(b.substr(start, culprit - start));
        return error(start, "'" + word + "' is not a JSON value: write a text in double quotes (\"" + word +
                                "\"), a number, true, false or null");
    }
    if (contains(detail, "parsing object separator"))
        return error(culprit, "':' belongs here, between a name and its value");
    // Reached when no explanation above fits; the library's own wording is better than none.
    return error(culprit, "not valid JSON here: " + detail);
}

// ---- A file that reads: entry by entry ---------------------------------------

bool hasCjk(const std::string& text) {
    // Steps by code point. utf8::next throws on ill-formed input, but these texts come from the
    // library, which accepts no ill-formed UTF-8 in strings.
    for (auto it = text.begin(); it != text.end();) {
        const auto cp = utf8::next(it, text.end());
        // Wider than ideographs alone: the first range takes in CJK punctuation and kana, and the
        // third the full-width forms, so a text with just a full-width comma counts too.
        if ((cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) ||
            (cp >= 0x20000 && cp <= 0x3FFFD))
            return true;
    }
    return false;
}

bool isBlank(std::uint32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000 || cp == 0xA0; }

std::string where(const Position& p) { return std::to_string(p.line) + ":" + std::to_string(p.column); }

// Gives an addition to the message for a key that isLookupKey refused, or an empty string when the
// key is no whole number. " 7", "+7" and "007" all lead to "7".
std::string lookupHint(const std::string& key) {
    // Reads into 64 bits so that a whole number too large for 32, such as 3000000000, is
    // recognised and named as out of range. One that overflows 64 bits as well gets no hint.
    std::int64_t v = 0;
    const char* first = key.data();
    const char* last = key.data() + key.size();
    while (first != last && (*first == ' ' || *first == '+')) ++first;  // " 7", "+7"
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && end == last) {
        if (v < INT32_MIN || v > INT32_MAX) return " (outside the 32-bit range)";
        return " (write it as \"" + std::to_string(v) + "\")";
    }
    return "";
}

class EntryChecks {
public:
    EntryChecks(const Lines& lines, std::vector<Diagnostic>& out) : lines_(lines), out_(out) {}

    // Groups the occurrences by key, warns about all but the last, and checks the last alone,
    // since that is the one the library keeps. The pointers refer into members, which must stay
    // unchanged during the run.
    void run(const std::vector<Member>& members) {
        std::map<std::string, std::vector<const Member*>> byKey;
        for (const auto& m : members) byKey[m.key].push_back(&m);
        std::map<std::string, const Member*> englishNames;  // in file order of the kept members
        std::vector<const Member*> kept;
        for (const auto& [key, all] : byKey) {
            for (std::size_t i = 0; i + 1 < all.size(); ++i)
                warn(all[i]->at, "key " + quoted(key) + " is repeated; the one at " + where(lines_.at(all.back()->at)) +
                                     " wins, the JSON library keeps only the last")
                    .repeatedName = true;
            // A group is created together with its first element, so back() always has one to
            // return.
            kept.push_back(all.back());
        }
        // The map is ordered by key text, where "10" comes before "2". Sorting by offset restores
        // file order, so that a shared English name is reported at the later entry and refers back
        // to the earlier one.
        std::sort(kept.begin(), kept.end(), [](const Member* a, const Member* b) { return a->at < b->at; });
        for (const Member* m : kept) entry(*m, englishNames);
    }

private:
    // The reference lets the caller set a flag on the new finding. It must be used at once,
    // because the next finding may move the vector's elements.
    Diagnostic& warn(std::size_t at, std::string text) {
        return out_.emplace_back(Diagnostic{lines_.at(at), Severity::Warning, std::move(text)});
    }

    void entry(const Member& m, std::map<std::string, const Member*>& englishNames) {
        const std::string entryName = "entry " + quoted(m.key);
        // No lookup reaches such an entry, so its contents are not checked, and its English name
        // does not count as taken.
        if (!isLookupKey(m.key)) {
            warn(m.at, "key " + quoted(m.key) + " can never be looked up: types are written as decimal 32-bit "
                       "integers, no sign, spaces or leading zeros" + lookupHint(m.key));
            return;
        }
        if (m.type != json::value_t::object) {
            warn(m.at, entryName + " is " + typeName(m.type) + ", not an object: the type gets the fallback texts");
            return;
        }
        // Index 0 is "en" and 1 is "cn". A pointer stays null when the name is absent or its last
        // value is not a string, and the comparisons after the loop skip it then.
        const Text* texts[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i) {
            const std::string name = i == 0 ? "en" : "cn";
            const auto found = m.texts.find(name);
            if (found == m.texts.end()) {
                warn(m.at, entryName + " has no \"" + name + "\": the type gets the fallback " +
                               (i == 0 ? "\"Unkonwn\"" : "\"未配置缺陷名\""));
                continue;
            }
            const std::string what = "\"" + name + "\" of " + entryName;
            const auto& all = found->second;
            for (std::size_t k = 0; k + 1 < all.size(); ++k)
                warn(all[k].at, what + " is repeated; the one at " + where(lines_.at(all.back().at)) +
                                    " wins, the JSON library keeps only the last");
            // The last occurrence decides, as with repeated keys; the earlier ones get the warning
            // about repetition and no check of their value.
            const Text& t = all.back();
            if (t.type != json::value_t::string) {
                // An error and not a warning, because the lookup throws here, while an absent name
                // merely leads to a fallback text.
                out_.push_back({lines_.at(t.at), Severity::Error,
                                what + " is " + typeName(t.type) + ", not a string: the lookup throws a type error"});
                continue;
            }
            texts[i] = &t;
            text(what, t);
        }
        const Text* en = texts[0];
        const Text* cn = texts[1];
        if (en != nullptr && cn != nullptr && hasCjk(en->value) && !hasCjk(cn->value))
            warn(m.at, "the texts of " + entryName + " look swapped: \"en\" holds Chinese and \"cn\" none "
                       "(\"en\" is the English name, \"cn\" the Chinese description)");
        if (en != nullptr && !en->value.empty()) {
            // emplace leaves an existing name as it is, so a third entry with the same name is
            // also compared with the first. Empty names are kept out, or two entries with empty
            // names would be reported as alike on top of the warnings that text() gives.
            const auto [first, fresh] = englishNames.emplace(en->value, &m);
            if (!fresh)
                warn(en->at, "English name " + quoted(en->value) + " is also that of entry " + quoted(first->second->key) +
                                 " (at " + where(lines_.at(first->second->at)) + "): hosts cannot tell the two types apart");
        }
    }

    void text(const std::string& what, const Text& t) {
        // Returning here is required: peek_next and prior below need at least one character and
        // throw on an empty range.
        if (t.value.empty()) {
            warn(t.at, what + " is empty");
            return;
        }
        auto it = t.value.begin();
        const auto firstCp = utf8::peek_next(it, t.value.end());
        auto back = t.value.end();
        // prior moves the iterator it is given, which is why it gets its own copy of the end.
        // Working in code points lets isBlank recognise an ideographic space, which takes three
        // bytes.
        const auto lastCp = utf8::prior(back, t.value.begin());
        if (isBlank(firstCp) || isBlank(lastCp))
            warn(t.at, what + " has " + (isBlank(firstCp) ? isBlank(lastCp) ? "leading and trailing" : "leading" : "trailing") +
                           " white space: hosts show it as it is; remove it");
        for (const char c : t.value)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                // One warning for each text is enough, so the loop stops at the first such
                // character. A tab at either end is also reported as white space above.
                warn(t.at, what + " holds " + controlName(static_cast<unsigned char>(c)) +
                               ", from an escape: hosts show the text on one line as it is; remove it");
                break;
            }
    }

    // Both are references to objects of diagnose(), which outlive the temporary that does the
    // checks.
    const Lines& lines_;
    std::vector<Diagnostic>& out_;
};

}  // namespace

std::size_t Diagnosis::count(Severity s) const {
    return static_cast<std::size_t>(std::count_if(found.begin(), found.end(), [s](const Diagnostic& d) { return d.severity == s; }));
}

// Accepts exactly the form that std::to_string gives for a 32-bit integer. from_chars refuses an
// empty key, a plus sign, leading spaces and overflow; the comparison with the number written back
// refuses the rest. "007" reads as 7, and "7" differs from "007". "-5" is accepted, "-0" is not.
bool isLookupKey(const std::string& key) {
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
    return ec == std::errc() && end == key.data() + key.size() && std::to_string(v) == key;
}

Diagnosis diagnose(std::string_view bytes) {
    // Lines, the tracker and the collector refer to the bytes or to each other, so they are
    // declared in order of use and live until the end of this function.
    const Lines lines(bytes);
    Tracker tracker;
    Collector collector(tracker);
    CountingIterator first(bytes.data(), &tracker), last(bytes.data() + bytes.size(), &tracker);
    // Not strict, as the library reads: the first complete value counts.
    json::sax_parse(first, last, &collector, json::input_format_t::json, false);

    Diagnosis d;
    // Counts occurrences, so a repeated key adds one each time, and after a failure it is the
    // number of members begun before it.
    d.entries = collector.members.size();
    if (collector.failure) {
        // The encoding goes first: syntaxProblem decodes the bytes around the failure and needs
        // them non-empty and well-formed. A failure gives a single finding, as whatever comes
        // after it was not read.
        const auto encoding = encodingProblem(bytes, collector.failure->position, lines);
        d.found.push_back(encoding ? *encoding : syntaxProblem(bytes, *collector.failure, tracker, lines));
        return d;
    }
    if (collector.top != json::value_t::object) {
        // The event for the top-level value carries no offset, so its start is found again by
        // skipping the byte-order mark and white space.
        std::size_t start = bytes.substr(0, 3) == kBom ? 3 : 0;
        while (start < bytes.size() && isSpace(bytes[start])) ++start;
        d.found.push_back({lines.at(start), Severity::Error,
                           "the top-level value is " + typeName(collector.top) + ", not an object: no type can be found"});
    }
    // Also runs when the top-level value is not an object; members is empty then and nothing is
    // added.
    EntryChecks(lines, d.found).run(collector.members);
    if (collector.maxDepth > kSaneDepth) {
        d.tooDeep = true;
        d.found.push_back({lines.at(collector.deepAt), Severity::Warning,
                           "values are nested more than " + std::to_string(kSaneDepth) +
                               " deep here (" + std::to_string(collector.maxDepth) +
                               " in all): no naming file needs that; hosts read it, fmt will not"});
    }
    // Whatever follows the value is never read by the library.
    for (std::size_t i = tracker.next; i < bytes.size(); ++i)
        if (!isSpace(bytes[i])) {
            // Reported once, at the first byte that is not white space; the loop ends there, so
            // further text adds no more findings.
            d.found.push_back({lines.at(i), Severity::Warning, "text after the first complete value is ignored"});
            d.textAfterValue = true;
            break;
        }
    // Findings arrive grouped by check and by key, not by place. The stable sort orders them by
    // position and leaves those at the same position in the order they were found.
    std::stable_sort(d.found.begin(), d.found.end(), [](const Diagnostic& a, const Diagnostic& b) { return a.at < b.at; });
    return d;
}

}  // namespace tool
