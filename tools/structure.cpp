// A naming file that does not parse: what the file as a whole is, or the
// first structural mistake, said at the place where it is mended.
#include <algorithm>
#include <cstdio>
#include <cctype>

#include <utf8.h>

#include "diagnostics_detail.h"
#include "encoding.h"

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

bool startsValue(const std::string& detail) {
    for (const char* token : {"unexpected string literal", "unexpected number literal", "unexpected '{'",
                              "unexpected '['", "unexpected true literal", "unexpected false literal",
                              "unexpected null literal"})
        if (contains(detail, token)) return true;
    return false;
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
            return errorAt(lines, at, say(Msg::EntryNotClosed, {o.key, close, opened, lines.where(o.at)}), edit);
        return errorAt(lines, at, say(Msg::BracketNotClosed, {opened, lines.where(o.at), close}), edit);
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
            const auto after = std::find_if_not(b.begin() + static_cast<std::ptrdiff_t>(std::min(i + 1, b.size())),
                                                b.end(), isSpace);
            const bool isKey = after != b.end() && *after == ':';
            if (isKey && open.size() >= 2 && lines.firstOnLine(start) &&
                lines.indentOf(start) <= open.back().indent)
                return report(open.back(), start);
            // A type's name inside an entry, on one line: the entry ended before it.
            const bool numbered =
                !text.empty() && std::all_of(text.begin(), text.end(), [](char digit) { return digit >= '0' && digit <= '9'; });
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

// The bracket a file that ends too soon leaves open: as above, else the
// innermost at the end.
Diagnostic unclosed(std::string_view b, const Lines& lines) {
    if (auto found = unclosedBefore(b, lines, b.size())) return std::move(*found);
    std::vector<std::pair<std::size_t, char>> open;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const char c = b[i];
        if (c == '"') {
            for (++i; i < b.size() && b[i] != '"' && b[i] != '\n'; ++i)
                if (b[i] == '\\' && i + 1 < b.size()) ++i;
        } else if (c == '{' || c == '[') {
            open.emplace_back(i, c);
        } else if ((c == '}' || c == ']') && !open.empty()) {
            open.pop_back();
        }
    }
    if (open.empty()) return errorAt(lines, 0, say(Msg::FileOnlySpace));
    const auto [openedAt, bracket] = open.back();
    const auto last = previousNonSpace(b, b.size());
    const std::size_t at = last ? *last + 1 : 0;
    const std::string close(1, closerOf(bracket));
    return errorAt(lines, at, say(Msg::FileEndsOpen, {std::string(1, bracket), lines.where(openedAt), close}),
                   Edit{at, 0, close});
}

}  // namespace

std::optional<Diagnostic> encodingProblem(std::string_view bytes, std::size_t failedAt, const Lines& lines) {
    if (bytes.empty()) return errorAt(lines, 0, say(Msg::FileEmpty));
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; }))
        return errorAt(lines, 0, say(Msg::FileOnlyNuls, {std::to_string(bytes.size())}));
    if (const auto wide = wideEncoding(bytes)) {
        if (*wide == "UTF-16 LE") return errorAt(lines, 0, say(Msg::FileWideUtf16Le));
        if (*wide == "UTF-16 BE") return errorAt(lines, 0, say(Msg::FileWideUtf16Be));
        return errorAt(lines, 0, say(Msg::FileWideOther, {*wide}));
    }
    const char* first = bytes.data();
    const auto offset = static_cast<std::size_t>(utf8::find_invalid(first, first + bytes.size()) - first);
    if (offset < bytes.size() && offset < failedAt && decodesAsGbk(bytes))
        return errorAt(lines, offset, say(Msg::FileGbk));
    return std::nullopt;
}

namespace {

// What the JSON grammar lets stand at `at`, read from the file up to there
// (brackets open, the token before), in the catalogue's words: the advice
// of last resort never repeats the JSON library's English.
Msg whatBelongsAt(std::string_view b, std::size_t at) {
    std::vector<char> open;
    char before = '\0';  // the last token: a bracket, ',', ':', '"' for a text, 'v' for another value
    bool key = false;    // that text was a name (a ':' follows names)
    for (std::size_t i = b.substr(0, 3) == kBom ? 3 : 0; i < at && i < b.size(); ++i) {
        const char c = b[i];
        if (isSpace(c)) continue;
        if (c == '"') {
            for (++i; i < at && i < b.size() && b[i] != '"'; ++i)
                if (b[i] == '\\') ++i;
            key = !open.empty() && open.back() == '{' && (before == '{' || before == ',');
            before = '"';
        } else if (c == '{' || c == '[') {
            open.push_back(c);
            before = c;
        } else if (c == '}' || c == ']') {
            if (!open.empty()) open.pop_back();
            before = 'v';
        } else if (c == ',' || c == ':') {
            before = c;
        } else if (before != 'v') {
            before = 'v';  // the first byte of a number or a word
        }
    }
    if (open.empty()) return before == '\0' ? Msg::BelongsFileStart : Msg::BelongsNothing;
    const bool inObject = open.back() == '{';
    if (before == ':') return Msg::BelongsValue;
    if (before == '"' && key) return Msg::BelongsColon;
    if (before == '{') return Msg::BelongsNameOrClose;
    if (before == ',') return inObject ? Msg::BelongsName : Msg::BelongsValue;
    if (before == '[') return Msg::BelongsValueOrClose;
    return inObject ? Msg::BelongsCommaOrBrace : Msg::BelongsCommaOrBracket;
}

// The character at `at`, as an operator sees it: 'x', or its name.
std::string characterAt(std::string_view b, std::size_t at) {
    if (at >= b.size()) return say(Msg::TheEnd);
    const auto u = static_cast<unsigned char>(b[at]);
    if (u >= 0x20 && u < 0x7F) return "'" + std::string(1, b[at]) + "'";
    if (u < 0x20 || u == 0x7F) return controlName(u);
    std::uint32_t cp = 0;
    const char* it = b.data() + at;
    const char* end = b.data() + std::min(b.size(), at + 4);
    if (utf8::find_invalid(it, end) != it) cp = static_cast<std::uint32_t>(utf8::next(it, end));
    if (cp != 0) return "'" + encode(cp) + "' (" + codePoint(cp) + ")";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(u));
    return say(Msg::NotUtf8Byte, {hex});
}

}  // namespace

Diagnostic structuralProblem(std::string_view b, const Failure& f, const Lines& lines) {
    const std::string detail = detailOf(f.what);
    const std::size_t culprit = std::min(f.position > 0 ? f.position - 1 : 0, b.empty() ? 0 : b.size() - 1);
    auto error = [&](std::size_t offset, Msg m, std::initializer_list<std::string_view> args = {},
                     std::optional<Edit> edit = std::nullopt) {
        return errorAt(lines, offset, say(m, args), std::move(edit));
    };
    auto insert = [](std::size_t offset, std::string text) { return Edit{offset, 0, std::move(text)}; };
    if (f.outOfRange) return error(culprit, Msg::NumberTooLarge);
    if (contains(detail, "missing closing quote")) return error(f.lastStringStart, Msg::TextNeverClosed);
    if (contains(detail, "unexpected end of input") || f.position > b.size()) return unclosed(b, lines);

    const char c = b[culprit];
    const std::string_view lastText =
        f.lastStringEnd > f.lastStringStart + 1 ? b.substr(f.lastStringStart + 1, f.lastStringEnd - f.lastStringStart - 2)
                                                : std::string_view();
    std::size_t wordStart = culprit;
    while (wordStart > 0 && isWordByte(b[wordStart - 1])) --wordStart;
    const auto beforeWord = previousNonSpace(b, wordStart);
    const bool rightAfterText = beforeWord && f.lastStringEnd > 0 && *beforeWord == f.lastStringEnd - 1;

    // "SolderBridge, "cn": …: the text lacks its closing quote, so the next
    // name's opening quote closed it.
    if (rightAfterText && isWordByte(c) && (contains(detail, "expected '}'") || contains(detail, "expected ']'"))) {
        const auto comma = lastText.rfind(',');
        if (comma != std::string_view::npos &&
            std::all_of(lastText.begin() + static_cast<std::ptrdiff_t>(comma) + 1, lastText.end(), isSpace))
            return error(f.lastStringStart + 1 + comma, Msg::ValueNotClosed, {},
                         insert(f.lastStringStart + 1 + comma, "\""));
    }
    // "9: {"en": …: the name lacks its closing quote.
    if (rightAfterText && contains(detail, "object separator")) {
        const auto colon = lastText.find(':');
        if (colon != std::string_view::npos) {
            std::string name(lastText.substr(0, colon));
            while (!name.empty() && isSpace(name.back())) name.pop_back();
            return error(f.lastStringStart + 1 + colon, Msg::KeyNotClosed, {jsonQuoted(name)},
                         insert(f.lastStringStart + 1 + name.size(), "\""));
        }
    }
    // "1": "en": …: the entry's '{' is missing, so "en" was read as its value.
    if (c == ':' && contains(detail, "parsing object") && !contains(detail, "object key"))
        return error(f.lastStringStart, Msg::MissingEntryBrace, {}, insert(f.lastStringStart, "{"));
    if (c == ',')
        if (const auto before = previousNonSpace(b, culprit); before && b[*before] == ',')
            return error(culprit, Msg::DoubledComma, {}, Edit{culprit, 1, {}});
    // A value where ',' or the closing bracket belongs: the comma before it
    // is missing, at the end of the entry or element before.
    if ((contains(detail, "expected '}'") || contains(detail, "expected ']'")) && startsValue(detail)) {
        // A name where the entry should have ended: its '}' is missing, and
        // the ',' after it too.
        if (contains(detail, "string literal"))
            if (auto entryOpen = unclosedBefore(b, lines, f.lastStringStart)) return std::move(*entryOpen);
        std::size_t start = culprit;
        if (contains(detail, "string literal")) start = f.lastStringStart;
        else if (c != '{' && c != '[') start = wordStart;
        if (const auto end = previousNonSpace(b, start))
            return error(*end + 1, Msg::MissingCommaItem, {}, insert(*end + 1, ","));
    }
    if (c == '}' || c == ']')
        if (const auto before = previousNonSpace(b, culprit); before && b[*before] == ',')
            return error(*before, Msg::TrailingComma, {std::string(1, c)}, Edit{*before, 1, {}});
    if (contains(detail, "parsing object key") && (isWordByte(c) || c == '-')) {
        std::size_t end = culprit;
        while (end + 1 < b.size() && isWordByte(b[end + 1])) ++end;
        const std::string word(b.substr(wordStart, end - wordStart + 1));
        return error(wordStart, Msg::UnquotedName, {word}, Edit{wordStart, word.size(), "\"" + word + "\""});
    }
    // A word where a value belongs: a text without its quotes (or true,
    // false or null misspelt, which the quotes turn into a text, too).
    if (isWordByte(c) && !std::isdigit(static_cast<unsigned char>(b[wordStart]))) {
        const Msg belongs = whatBelongsAt(b, wordStart);
        if (belongs == Msg::BelongsValue || belongs == Msg::BelongsValueOrClose) {
            std::size_t end = culprit;
            while (end < b.size() && isWordByte(b[end])) ++end;
            const std::string word(b.substr(wordStart, end - wordStart));
            return error(wordStart, Msg::NotAValue, {word}, Edit{wordStart, word.size(), "\"" + word + "\""});
        }
    }
    if (contains(detail, "invalid literal") && wordStart < culprit)
        return error(wordStart, Msg::NotAValue, {b.substr(wordStart, culprit - wordStart)});  // a text or a number: the operator's choice
    if (contains(detail, "parsing object separator"))
        return error(culprit, Msg::ColonBelongs, {}, c == '=' ? Edit{culprit, 1, ":"} : insert(culprit, ":"));
    // Punctuation of the wrong kind where a ',' or ':' belongs is that one.
    const Msg belongs = whatBelongsAt(b, culprit);
    std::optional<Edit> edit;
    if (c == ';' && (belongs == Msg::BelongsCommaOrBrace || belongs == Msg::BelongsCommaOrBracket))
        edit = Edit{culprit, 1, ","};
    if (c == '=' && belongs == Msg::BelongsColon) edit = Edit{culprit, 1, ":"};
    return error(culprit, Msg::NotValidJson, {characterAt(b, culprit), say(belongs)}, std::move(edit));
}

}  // namespace tool::detail
