// A naming file that does not parse: what the file as a whole is, or the
// first structural mistake, said at the place where it is mended.
#include <algorithm>
#include <cstdio>
#include <cctype>

#include <utf8.h>

#include "diagnostics_detail.h"
#include "platform/os.h"

namespace tool::detail {
namespace {

// "UTF-16 LE", "UTF-32 BE", … from a byte-order mark or from where the NUL
// bytes fall; nullopt for anything else.
std::optional<std::string> wideEncoding(std::string_view b) {
    if (b.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) return "UTF-32 LE";
    if (b.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) return "UTF-32 BE";
    if (b.substr(0, 2) == "\xFF\xFE") return "UTF-16 LE";
    if (b.substr(0, 2) == "\xFE\xFF") return "UTF-16 BE";
    // Without a mark: JSON is mostly ASCII, whose wide forms put NULs at
    // fixed places.
    const std::size_t n = std::min<std::size_t>(b.size(), 4096) / 4 * 4;
    if (n == 0) return std::nullopt;
    std::size_t zero[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) zero[i % 4] += b[i] == '\0';
    const std::size_t quarter = n / 4;
    auto mostly = [&](std::size_t z) { return z * 10 >= quarter * 9; };
    auto rarely = [&](std::size_t z) { return z * 10 <= quarter; };
    if (rarely(zero[0]) && mostly(zero[1]) && mostly(zero[2]) && mostly(zero[3])) return "UTF-32 LE";
    if (mostly(zero[0]) && mostly(zero[1]) && mostly(zero[2]) && rarely(zero[3])) return "UTF-32 BE";
    if (rarely(zero[0] + zero[2]) && zero[1] + zero[3] >= quarter) return "UTF-16 LE";
    if (rarely(zero[1] + zero[3]) && zero[0] + zero[2] >= quarter) return "UTF-16 BE";
    return std::nullopt;
}

bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

char closerOf(char open) { return open == '{' ? '}' : ']'; }

// A bracket the file leaves open before `limit`: the first one that
// indentation or the next key shows was meant to close.
std::optional<Diagnostic> unclosedBefore(std::string_view b, const Lines& lines, std::size_t limit) {
    struct Open {
        std::size_t at;
        char bracket;
        std::size_t indent;  // of the line it opens on
        std::string key;     // the name it is the value of, quoted; "" for none
    };
    std::vector<Open> open;
    std::string lastString;
    bool haveString = false;
    // The place to add the closing bracket: after the last value before
    // `offset`, before its comma.
    // Before a name or a value it needs a ',' too.
    auto report = [&](const Open& o, std::size_t offset) {
        const auto before = previousNonSpace(b, offset);
        const bool hasComma = before && b[*before] == ',';
        const std::size_t at = !before ? 0 : hasComma ? *before : *before + 1;
        const bool needsComma = !hasComma && offset < b.size() && b[offset] != '}' && b[offset] != ']';
        const std::string close = std::string(1, closerOf(o.bracket)) + (needsComma ? "," : "");
        const std::string opened(1, o.bracket);
        const Edit edit{at, 0, close};
        if (open.size() == 2 && !o.key.empty())
            return errorAt(lines, at, say<Msg::EntryNotClosed>(o.key, close, opened, lines.where(o.at)), edit);
        return errorAt(lines, at, say<Msg::BracketNotClosed>(opened, lines.where(o.at), close), edit);
    };
    for (std::size_t i = 0; i < b.size() && i <= limit; ++i) {
        const char c = b[i];
        if (c == '"') {
            const std::size_t start = i;
            std::string text;
            for (++i; i < b.size() && b[i] != '"' && b[i] != '\n'; ++i) {
                if (b[i] == '\\' && i + 1 < b.size()) ++i;
                text += b[i];
            }
            const auto after =
                std::find_if_not(b.begin() + static_cast<std::ptrdiff_t>(std::min(i + 1, b.size())), b.end(), isSpace);
            const bool isKey = after != b.end() && *after == ':';
            if (isKey && open.size() >= 2 && lines.firstOnLine(start) && lines.indentOf(start) <= open.back().indent)
                return report(open.back(), start);
            // A type's name inside an entry, on one line: the entry ended before it.
            const bool numbered = !text.empty() && std::all_of(text.begin(), text.end(),
                                                               [](char digit) { return digit >= '0' && digit <= '9'; });
            if (isKey && numbered && open.size() == 2 && open[0].bracket == '{' && open[1].bracket == '{' &&
                !open[1].key.empty())
                return report(open.back(), start);
            haveString = isKey;
            lastString = text;
        } else if (c == '{' || c == '[') {
            open.push_back({i, c, lines.indentOf(i), haveString ? jsonQuoted(lastString) : ""});
            haveString = false;
        } else if (c == '}' || c == ']') {
            if (open.size() >= 2 && lines.firstOnLine(i) && lines.indentOf(i) < open.back().indent)
                return report(open.back(), i);
            if (!open.empty()) open.pop_back();
            haveString = false;
        } else if (c == ',') {
            haveString = false;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> decodedText(std::string_view bytes) {
    if (const auto wide = wideEncoding(bytes)) {
        const bool little = *wide == "UTF-16 LE";
        if (!little && *wide != "UTF-16 BE") return std::nullopt;
        std::size_t start = bytes.substr(0, 2) == (little ? "\xFF\xFE" : "\xFE\xFF") ? 2 : 0;
        std::u16string units;
        for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
            const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            units.push_back(static_cast<char16_t>(little ? a | (b << 8) : (a << 8) | b));
        }
        std::string out;
        try {
            utf8::utf16to8(units.begin(), units.end(), std::back_inserter(out));
        } catch (const utf8::exception&) {
            return std::nullopt;
        }
        return out;
    }
    const char* first = bytes.data();
    if (utf8::find_invalid(first, first + bytes.size()) == first + bytes.size()) return std::nullopt;
    return pcbtrans::os::utf8FromGbk(bytes);
}

std::optional<Diagnostic> encodingProblem(std::string_view bytes, std::size_t failedAt, const Lines& lines) {
    if (bytes.empty()) return errorAt(lines, 0, say<Msg::FileEmpty>());
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; }))
        return errorAt(lines, 0, say<Msg::FileOnlyNuls>(std::to_string(bytes.size())));
    if (const auto wide = wideEncoding(bytes)) {
        if (*wide == "UTF-16 LE") return errorAt(lines, 0, say<Msg::FileWideUtf16Le>());
        if (*wide == "UTF-16 BE") return errorAt(lines, 0, say<Msg::FileWideUtf16Be>());
        return errorAt(lines, 0, say<Msg::FileWideOther>(*wide));
    }
    const char* first = bytes.data();
    const auto offset = static_cast<std::size_t>(utf8::find_invalid(first, first + bytes.size()) - first);
    if (offset < bytes.size() && offset < failedAt && pcbtrans::os::decodesAsGbk(bytes))
        return errorAt(lines, offset, say<Msg::FileGbk>());
    return std::nullopt;
}

namespace {

// The item that ends at `last`, as the operator sees it: a text with its
// quotes (its first characters when long), a bracket, a number or a word.
std::string itemEndingAt(std::string_view b, std::size_t last) {
    const char c = b[last];
    if (c == '}' || c == ']') return std::string("'") + c + "'";
    std::size_t first = last;
    if (c == '"') {
        for (first = last; first > 0;) {
            --first;
            std::size_t slashes = 0;
            while (first >= slashes + 1 && b[first - slashes - 1] == '\\') ++slashes;
            if (b[first] == '"' && slashes % 2 == 0) break;
        }
    } else {
        while (first > 0 && (isWordByte(b[first - 1]) || b[first - 1] == '.' || b[first - 1] == '-')) --first;
    }
    std::string item(b.substr(first, last + 1 - first));
    if (item.size() > 24) {  // cut on a character's first byte
        std::size_t cut = 20;
        while (cut > 0 && (static_cast<unsigned char>(item[cut]) & 0xC0) == 0x80) --cut;
        item = item.substr(0, cut) + "…" + (c == '"' ? "\"" : "");
    }
    return item;
}

// The tool's own reading of the tokens, as far as the JSON grammar lets
// them stand: where it stops, what stands there and what belongs there. The
// advice follows from this alone, never from the JSON library's wording.
enum class Expect { Value, ValueOrClose, Name, NameOrClose, Colon, CommaOrClose };
enum class Token { End, Open, Close, Colon, Comma, String, UnclosedString, Number, Literal, Word, Other };

struct Reading {
    bool stopped = false;  // at a token that does not fit (else the value ended)
    std::size_t at = 0;    // where that token starts
    std::size_t end = 0;   // and ends
    Token found = Token::End;
    Expect expected = Expect::Value;
    struct Opened {
        std::size_t at;
        char bracket;
    };
    std::vector<Opened> open;                            // the brackets open there
    std::size_t lastStringStart = 0, lastStringEnd = 0;  // the last text read whole before it
    bool inObject() const { return !open.empty() && open.back().bracket == '{'; }
};

bool startsValue(Token t) {
    return t == Token::String || t == Token::Number || t == Token::Literal || t == Token::Open;
}

// The token at `i` (not white space) and where it ends.
Token tokenAt(std::string_view b, std::size_t i, std::size_t& end) {
    end = i + 1;
    if (i >= b.size()) return end = i, Token::End;
    const char c = b[i];
    if (c == '{' || c == '[') return Token::Open;
    if (c == '}' || c == ']') return Token::Close;
    if (c == ':') return Token::Colon;
    if (c == ',') return Token::Comma;
    if (c == '"') {
        for (std::size_t j = i + 1; j < b.size(); ++j) {
            if (b[j] == '\\')
                ++j;
            else if (b[j] == '"')
                return end = j + 1, Token::String;
            else if (static_cast<unsigned char>(b[j]) < 0x20)
                break;
        }
        return end = b.size(), Token::UnclosedString;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        while (end < b.size() && std::string_view("0123456789+-.eE").find(b[end]) != std::string_view::npos) ++end;
        // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, and nothing else
        std::size_t k = i + (c == '-');
        const auto digits = [&] {
            const std::size_t from = k;
            while (k < end && b[k] >= '0' && b[k] <= '9') ++k;
            return k - from;
        };
        const bool leadingZero = k < end && b[k] == '0';
        bool ok = digits() > 0 && !(leadingZero && k - (i + (c == '-')) > 1);
        if (ok && k < end && b[k] == '.') ++k, ok = digits() > 0;
        if (ok && k < end && (b[k] == 'e' || b[k] == 'E')) {
            ++k;
            if (k < end && (b[k] == '+' || b[k] == '-')) ++k;
            ok = digits() > 0;
        }
        return ok && k == end ? Token::Number : Token::Other;
    }
    if (isWordByte(c)) {
        while (end < b.size() && isWordByte(b[end])) ++end;
        const std::string_view word = b.substr(i, end - i);
        return word == "true" || word == "false" || word == "null" ? Token::Literal : Token::Word;
    }
    return Token::Other;
}

// Reads up to `limit` (a byte offset), or until a token does not fit.
Reading readStructure(std::string_view b, std::size_t limit = std::string_view::npos) {
    Reading r;
    std::size_t i = b.substr(0, 3) == kBom ? 3 : 0;
    const auto afterValue = [&] { r.expected = Expect::CommaOrClose; };
    for (;;) {
        while (i < b.size() && isSpace(b[i])) ++i;
        r.at = i;
        if (i >= limit) return r;
        std::size_t end = 0;
        const Token t = tokenAt(b, i, end);
        r.found = t;
        r.end = end;
        bool fits = false;
        switch (r.expected) {
        case Expect::Value:
        case Expect::ValueOrClose:
            if (startsValue(t)) {
                fits = true;
                if (t == Token::Open) {
                    r.open.push_back({i, b[i]});
                    r.expected = b[i] == '{' ? Expect::NameOrClose : Expect::ValueOrClose;
                } else {
                    afterValue();
                }
            } else if (t == Token::Close && r.expected == Expect::ValueOrClose && b[i] == ']') {
                fits = true;
                r.open.pop_back();
                afterValue();
            }
            break;
        case Expect::Name:
        case Expect::NameOrClose:
            if (t == Token::String) {
                fits = true;
                r.expected = Expect::Colon;
            } else if (t == Token::Close && r.expected == Expect::NameOrClose && b[i] == '}') {
                fits = true;
                r.open.pop_back();
                afterValue();
            }
            break;
        case Expect::Colon:
            if (t == Token::Colon) fits = true, r.expected = Expect::Value;
            break;
        case Expect::CommaOrClose:
            if (t == Token::Comma) {
                fits = true;
                r.expected = r.inObject() ? Expect::Name : Expect::Value;
            } else if (t == Token::Close && b[i] == (r.inObject() ? '}' : ']')) {
                fits = true;
                r.open.pop_back();
                afterValue();
            }
            break;
        }
        if (!fits) return r.stopped = true, r;
        if (t == Token::String) r.lastStringStart = i, r.lastStringEnd = end;
        i = end;
        if (r.open.empty()) return r;  // the first value is complete: the reading ends, as the library's
    }
}

// What belongs where the reading stopped, in the catalogue's words.
Msg whatBelongs(const Reading& r) {
    switch (r.expected) {
    case Expect::Value: return r.open.empty() ? Msg::BelongsFileStart : Msg::BelongsValue;
    case Expect::ValueOrClose: return Msg::BelongsValueOrClose;
    case Expect::Name: return Msg::BelongsName;
    case Expect::NameOrClose: return Msg::BelongsNameOrClose;
    case Expect::Colon: return Msg::BelongsColon;
    case Expect::CommaOrClose:
        if (!r.inObject()) return Msg::BelongsCommaOrBracket;
        return r.open.size() == 1 ? Msg::BelongsCommaOrBrace : Msg::BelongsCommaOrBraceInEntry;
    }
    return Msg::BelongsValue;
}

// A file that ends too soon: the bracket that indentation or the next key
// shows was meant to close, else the innermost one the reading left open.
Diagnostic unclosed(std::string_view b, const Lines& lines, const Reading& r) {
    if (auto found = unclosedBefore(b, lines, b.size())) return std::move(*found);
    if (r.open.empty()) return errorAt(lines, 0, say<Msg::FileOnlySpace>());
    const auto [openedAt, bracket] = r.open.back();
    const auto last = previousNonSpace(b, b.size());
    const std::size_t at = last ? *last + 1 : 0;
    const std::string close(1, closerOf(bracket));
    return errorAt(lines, at, say<Msg::FileEndsOpen>(std::string(1, bracket), lines.where(openedAt), close),
                   Edit{at, 0, close});
}

// The character at `at`, as an operator sees it: 'x', or its name.
Message characterAt(std::string_view b, std::size_t at) {
    if (at >= b.size()) return say<Msg::TheEnd>();
    const auto u = static_cast<unsigned char>(b[at]);
    if (u >= 0x20 && u < 0x7F) return Message("'" + std::string(1, b[at]) + "'");
    if (u < 0x20 || u == 0x7F) return controlName(u);
    std::uint32_t cp = 0;
    const char* it = b.data() + at;
    const char* end = b.data() + std::min(b.size(), at + 4);
    if (utf8::find_invalid(it, end) != it) cp = static_cast<std::uint32_t>(utf8::next(it, end));
    if (cp != 0) return Message("'" + encode(cp) + "' (" + codePoint(cp) + ")");
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(u));
    return say<Msg::NotUtf8Byte>(hex);
}

}  // namespace

Diagnostic structuralProblem(std::string_view b, const Failure& f, const Lines& lines) {
    auto error = [&](std::size_t offset, Msg m, std::vector<Message> args = {},
                     std::optional<Edit> edit = std::nullopt) {
        return errorAt(lines, offset, say(m, std::move(args)), std::move(edit));
    };
    auto insert = [](std::size_t offset, std::string text) { return Edit{offset, 0, std::move(text)}; };
    // Where the JSON library stopped: the byte it failed on.
    const std::size_t culprit = std::min(f.position > 0 ? f.position - 1 : 0, b.empty() ? 0 : b.size() - 1);
    if (f.outOfRange) return error(culprit, Msg::NumberTooLarge);
    const Reading r = readStructure(b);
    // The tokens fit where the JSON library stopped (a number it cannot
    // read, say): the place, and what stands there.
    if (!r.stopped)
        return error(culprit, Msg::NotValidJson,
                     {characterAt(b, culprit), say(whatBelongs(readStructure(b, culprit)))});
    if (r.found == Token::UnclosedString) return error(r.at, Msg::TextNeverClosed);
    if (r.found == Token::End) return unclosed(b, lines, r);

    const char c = b[r.at];
    const std::string_view lastText = r.lastStringEnd > r.lastStringStart + 1
                                          ? b.substr(r.lastStringStart + 1, r.lastStringEnd - r.lastStringStart - 2)
                                          : std::string_view();
    const auto before = previousNonSpace(b, r.at);
    const bool rightAfterText = before && r.lastStringEnd > 0 && *before == r.lastStringEnd - 1;

    // "SolderBridge, "cn": …: the text lacks its closing quote, so the next
    // name's opening quote closed it.
    if (rightAfterText && r.found == Token::Word && r.expected == Expect::CommaOrClose) {
        const auto comma = lastText.rfind(',');
        if (comma != std::string_view::npos &&
            std::all_of(lastText.begin() + static_cast<std::ptrdiff_t>(comma) + 1, lastText.end(), isSpace))
            return error(r.lastStringStart + 1 + comma, Msg::ValueNotClosed, {},
                         insert(r.lastStringStart + 1 + comma, "\""));
    }
    // "9: {"en": …: the name lacks its closing quote.
    if (rightAfterText && r.expected == Expect::Colon) {
        const auto colon = lastText.find(':');
        if (colon != std::string_view::npos) {
            std::string name(lastText.substr(0, colon));
            while (!name.empty() && isSpace(name.back())) name.pop_back();
            return error(r.lastStringStart + 1 + colon, Msg::KeyNotClosed, {jsonQuoted(name)},
                         insert(r.lastStringStart + 1 + name.size(), "\""));
        }
    }
    // "1": "en": …: the entry's '{' is missing, so "en" was read as its value.
    if (c == ':' && r.expected == Expect::CommaOrClose && r.inObject())
        return error(r.lastStringStart, Msg::MissingEntryBrace, {}, insert(r.lastStringStart, "{"));
    if (c == ',' && before && b[*before] == ',') return error(r.at, Msg::DoubledComma, {}, Edit{r.at, 1, {}});
    // A value where ',' or the closing bracket belongs: the comma before it
    // is missing, at the end of the entry or element before.
    if (r.expected == Expect::CommaOrClose && startsValue(r.found)) {
        // A name where the entry should have ended: its '}' is missing, and
        // the ',' after it too.
        if (r.found == Token::String)
            if (auto entryOpen = unclosedBefore(b, lines, r.at)) return std::move(*entryOpen);
        if (before)
            return error(*before + 1, Msg::MissingCommaItem, {itemEndingAt(b, *before)}, insert(*before + 1, ","));
    }
    if (r.found == Token::Close && before && b[*before] == ',')
        return error(*before, Msg::TrailingComma, {std::string(1, c)}, Edit{*before, 1, {}});
    if ((r.expected == Expect::Name || r.expected == Expect::NameOrClose) &&
        (r.found == Token::Word || r.found == Token::Literal || r.found == Token::Number)) {
        const std::string word(b.substr(r.at, r.end - r.at));
        return error(r.at, Msg::UnquotedName, {word}, Edit{r.at, word.size(), "\"" + word + "\""});
    }
    // A word where a value belongs: a text without its quotes (or true,
    // false or null misspelt, which the quotes turn into a text, too).
    if (r.found == Token::Word && (r.expected == Expect::Value || r.expected == Expect::ValueOrClose)) {
        const std::string word(b.substr(r.at, r.end - r.at));
        return error(r.at, Msg::NotAValue, {word}, Edit{r.at, word.size(), "\"" + word + "\""});
    }
    if (r.expected == Expect::Colon)
        return error(r.at, Msg::ColonBelongs, {}, c == '=' ? Edit{r.at, 1, ":"} : insert(r.at, ":"));
    // Punctuation of the wrong kind where a ',' belongs is that one.
    std::optional<Edit> edit;
    if (c == ';' && r.expected == Expect::CommaOrClose) edit = Edit{r.at, 1, ","};
    return error(r.at, Msg::NotValidJson, {characterAt(b, r.at), say(whatBelongs(r))}, std::move(edit));
}

}  // namespace tool::detail
