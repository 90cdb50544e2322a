#include "output.h"

#include "messages.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>
#include <utf8.h>

namespace tool {
namespace {

// Code points outside these ranges count as one column, combining marks and controls included.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::string hexOf(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) out += digits[bytes[i] >> 4], out += digits[bytes[i] & 15];
    return out;
}

// TSV cells cannot hold tabs or line breaks; they become spaces.
std::string tsvCell(const std::string& text) {
    std::string cell = text;
    std::replace_if(
        cell.begin(), cell.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return cell;
}

void printColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& r : rows)
        for (std::size_t i = 0; i + 1 < r.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], displayWidth(r[i]));
        }
    for (const auto& r : rows) {
        std::string l = " ";
        for (std::size_t i = 0; i < r.size(); ++i) {
            l += ' ' + r[i];
            if (i + 1 < r.size()) l += std::string(widths[i] - displayWidth(r[i]) + 1, ' ');
        }
        l.erase(l.find_last_not_of(' ') + 1);
        out << l << '\n';
    }
}

std::optional<Format> parseFormat(std::string_view name) {
    if (name == "table") return Format::Table;
    if (name == "tsv") return Format::Tsv;
    if (name == "json") return Format::Json;
    return std::nullopt;
}

std::size_t displayWidth(std::string_view text) {
    // A text that is not UTF-8 (a file's, say) is measured as its replacement.
    std::string valid;
    // utf8::next throws on malformed input, so the replacement has to come first. Each U+FFFD it
    // inserts counts one column.
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
    std::size_t width = 0;
    for (auto it = valid.begin(); it != valid.end();) width += isWide(utf8::next(it, valid.end())) ? 2 : 1;
    return width;
}

std::string sourceWithCaret(std::string_view bytes, std::size_t line, std::size_t column) {
    std::size_t start = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (std::size_t n = 1; n < line && start != std::string_view::npos; ++n) {
        start = bytes.find('\n', start);
        if (start != std::string_view::npos) ++start;
    }
    // A start equal to the size passes: it is the empty line after a final newline, or an empty
    // text.
    if (start == std::string_view::npos || start > bytes.size()) return {};
    std::string_view text = bytes.substr(start, bytes.find('\n', start) - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // The line as characters, each safe to print; a tab is one column, as
    // check counts it.
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0xE7 >> 4 is 14, so three bytes. A stray
        // continuation byte gives 0.
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size() ||
            !utf8::is_valid(text.begin() + static_cast<std::ptrdiff_t>(i),
                            text.begin() + static_cast<std::ptrdiff_t>(i + length))) {
            // Only one byte is consumed, so a valid character right after a broken sequence is
            // still shown.
            chars.push_back("?");
            ++i;
            continue;
        }
        std::string one(text.substr(i, length));
        auto it = one.begin();
        const std::uint32_t cp = utf8::next(it, one.end());
        if (cp == '\t')
            one = " ";
        else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0x2028 || cp == 0x2029 ||
                 (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069))
            one = "?";  // control characters, and the marks that reorder what follows them
        chars.push_back(std::move(one));
        i += length;
    }
    // At most 100 characters, the column among them.
    const std::size_t at = std::min(column == 0 ? 0 : column - 1, chars.size());
    // The caret may stand one past the last character, since `at` is capped at the size. For
    // column 81 of a long line, `at` is 80 and characters 20 to 119 are shown.
    std::size_t from = at > 60 ? at - 60 : 0;
    const std::size_t to = std::min(chars.size(), from + 100);
    // `before` mirrors what is printed left of the caret, with one space for the one-column
    // ellipsis; its display width becomes the caret's indent.
    std::string shown = from > 0 ? "…" : "", before = from > 0 ? " " : "";
    for (std::size_t i = from; i < to; ++i) {
        shown += chars[i];
        if (i < at) before += chars[i];
    }
    if (to < chars.size()) shown += "…";
    const std::string number = std::to_string(line);
    return "  " + number + " | " + shown + "\n  " + std::string(number.size(), ' ') + " | " +
           std::string(displayWidth(before), ' ') + "^\n";
}

void printRows(std::ostream& out, const std::vector<Row>& rows, Format format, const std::string& codeName) {
    switch (format) {
    case Format::Json: {
        auto list = nlohmann::json::array();
        for (const auto& r : rows) list.push_back({{codeName, r.code}, {"en", r.en}, {"cn", r.cn}});
        // Invalid UTF-8 in a file's texts is replaced, never a reason to fail.
        out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return;
    }
    case Format::Tsv:
        out << codeName << "\ten\tcn\n";
        for (const auto& r : rows) out << r.code << '\t' << tsvCell(r.en) << '\t' << tsvCell(r.cn) << '\n';
        return;
    case Format::Table: {
        // For a person: the headers in the user's language, aligned by the
        // width the characters take on a console.
        const Language language = languageOf(out);
        // The id is chosen at run time, so this needs the form of say that takes it as a value.
        const std::string codeHeader = say(codeName == "status" ? Msg::HeaderCode : Msg::HeaderType).in(language);
        const std::string enHeader = say<Msg::HeaderEn>().in(language), cnHeader = say<Msg::HeaderCn>().in(language);
        // Starting from the headers and widening over every row keeps the unsigned subtractions in
        // `line` from wrapping below zero.
        std::size_t codeWidth = displayWidth(codeHeader), enWidth = displayWidth(enHeader);
        for (const auto& r : rows) {
            codeWidth = std::max(codeWidth, std::to_string(r.code).size());
            enWidth = std::max(enWidth, displayWidth(r.en));
        }
        // Codes are right-aligned and English names left-aligned; the last column needs no
        // padding, so its width is never measured.
        auto line = [&](const std::string& code, const std::string& en, const std::string& cn) {
            out << std::string(codeWidth - displayWidth(code), ' ') << code << "  " << en
                << std::string(enWidth - displayWidth(en), ' ') << "  " << cn << '\n';
        };
        line(codeHeader, enHeader, cnHeader);
        for (const auto& r : rows) line(std::to_string(r.code), r.en, r.cn);
        return;
    }
    }
}

}  // namespace tool
