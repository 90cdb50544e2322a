// The character slips of a naming file, all in one pass, before its
// structure is looked at: an operator mends them in one round.
#include <algorithm>
#include <cstdio>

#include <utf8.h>

#include "diagnostics_detail.h"

namespace tool::detail {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The UTF-8 character at `at` and its length in bytes; false when the bytes
// there are not UTF-8.
bool characterAt(std::string_view b, std::size_t at, std::uint32_t& cp, std::size_t& length) {
    const char* first = b.data() + at;
    const char* window = b.data() + std::min(b.size(), at + 4);
    if (utf8::find_invalid(first, window) == first) return false;
    const char* it = first;
    cp = static_cast<std::uint32_t>(utf8::next(it, window));
    length = static_cast<std::size_t>(it - first);
    return true;
}

class Scanner {
public:
    explicit Scanner(std::string_view b) : b_(b) { scan_.repaired.assign(b.data(), b.size()); }

    LexicalScan run() {
        i_ = b_.substr(0, 3) == kBom ? 3 : 0;
        while (i_ < b_.size()) {
            if (text_ != None)
                inText();
            else
                outside();
        }
        scan_.endsInText = text_ != None;
        if (scan_.endsInText) slip(textStart_, say<Msg::TextNeverClosed>());
        return std::move(scan_);
    }

private:
    // How the text being read began: with '"', with a single quote, or with
    // a look-alike quotation mark (which a plain '"' or another look-alike
    // then ends).
    enum Opener { None, Plain, Single, LookAlikeQuote };

    void slip(std::size_t at, Message text, bool byQuotes = false, std::optional<Edit> edit = std::nullopt) {
        scan_.slips.push_back({at, std::move(text), byQuotes, std::move(edit)});
    }
    // A slip mended by replacing bytes [from, to) with `with`.
    void slip(std::size_t from, std::size_t to, Message text, std::string with, bool byQuotes = false) {
        slip(from, std::move(text), byQuotes, Edit{from, to - from, std::move(with)});
    }

    // Replaces bytes [from, to) by `with` and spaces after it.
    void repair(std::size_t from, std::size_t to, std::string_view with = {}) {
        for (std::size_t k = from; k < to; ++k) scan_.repaired[k] = k - from < with.size() ? with[k - from] : ' ';
    }

    // The character at i_ when it is not ASCII; 0 (and a slip) when the bytes
    // are not UTF-8.
    std::uint32_t decode(std::size_t& length) {
        std::uint32_t cp = 0;
        if (characterAt(b_, i_, cp, length)) return cp;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(b_[i_])));
        slip(i_, say<Msg::NotUtf8Byte>(hex));
        length = 1;
        return 0;
    }

    void outside() {
        const char c = b_[i_];
        if (c == '"') return open(Plain, 1);
        if (c == '\'') {
            slip(i_, i_ + 1, say<Msg::SingleQuote>(), "\"");
            repair(i_, i_ + 1, "\"");
            return open(Single, 1);
        }
        if (c == '/' && i_ + 1 < b_.size() && (b_[i_ + 1] == '/' || b_[i_ + 1] == '*')) return comment();
        if (static_cast<unsigned char>(c) < 0x80) return void(++i_);
        std::size_t length = 0;
        const std::uint32_t cp = decode(length);
        if (cp == 0) return repair(i_, i_ + length), void(i_ += length);
        if (const LookAlike* look = lookAlike(cp)) {
            const char belongs[2] = {look->belongs, '\0'};
            slip(i_, i_ + length, lookAlikeText(*look), belongs);
            repair(i_, i_ + length, belongs);
            if (isQuoteLike(cp)) return open(LookAlikeQuote, length);
            return void(i_ += length);
        }
        // Words outside quotes: the run of such characters, quoted in the repair.
        const std::size_t start = i_;
        i_ += length;
        std::uint32_t next = 0;
        std::size_t nextLength = 0;
        while (i_ < b_.size() && static_cast<unsigned char>(b_[i_]) >= 0x80 && characterAt(b_, i_, next, nextLength) &&
               lookAlike(next) == nullptr)
            i_ += nextLength;
        const std::string word(b_.substr(start, i_ - start));
        slip(start, i_, say<Msg::OutsideQuotes>(word), "\"" + word + "\"", true);
        repair(start, i_, "\"");
        scan_.repaired[i_ - 1] = '"';
    }

    void comment() {
        const bool line = b_[i_ + 1] == '/';
        std::size_t end = line ? b_.find('\n', i_) : b_.find("*/", i_ + 2);
        end = end == std::string_view::npos ? b_.size() : line ? end : end + 2;
        std::size_t from = i_;  // with the blanks before it, to the end of a line comment
        while (line && from > 0 && (b_[from - 1] == ' ' || b_[from - 1] == '\t')) --from;
        std::size_t to = end;
        if (line && to > from && b_[to - 1] == '\r') --to;
        slip(i_, say<Msg::Comment>(), false, Edit{from, to - from, {}});
        for (std::size_t k = i_; k < end; ++k)
            if (b_[k] != '\n' && b_[k] != '\r') scan_.repaired[k] = ' ';
        i_ = end;
    }

    void open(Opener how, std::size_t length) {
        text_ = how;
        textStart_ = i_;
        i_ += length;
    }

    void inText() {
        const char c = b_[i_];
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || (c == '\'' && text_ == Single)) {
            if (c == '\'') slip(i_, i_ + 1, say<Msg::SingleQuote>(), "\""), repair(i_, i_ + 1, "\"");
            text_ = None;
            return void(++i_);
        }
        if (c == '\\') return escape();
        if (c == '\n' || c == '\r') return endAtLine();
        if (u < 0x20) {
            slip(i_, i_ + 1, say<Msg::ControlInText>(controlName(u)), c == '\t' ? " " : "");
            repair(i_, i_ + 1);
            return void(++i_);
        }
        if (u < 0x80) return void(++i_);
        std::size_t length = 0;
        const std::uint32_t cp = decode(length);
        if (cp == 0)
            repair(i_, i_ + length, "?");
        else if (text_ == LookAlikeQuote && isQuoteLike(cp)) {
            slip(i_, i_ + length, lookAlikeText(*lookAlike(cp)), "\"");
            repair(i_, i_ + length, "\"");
            text_ = None;
        }
        i_ += length;
    }

    // A text that runs to the end of its line. Its quote most likely belongs
    // before the brackets and commas that end the line ("缺件},"), so the
    // repair moves those one byte on, over the line break, and closes the
    // text before them; the structure goes on from there.
    void endAtLine() {
        if (brokenByEnter()) return;
        std::size_t end = i_;
        while (end > textStart_ + 1 && std::string_view(",}] \t").find(b_[end - 1]) != std::string_view::npos) --end;
        // "偏移”}," : the text was closed, with a Chinese quotation mark. That
        // mark is the one to replace; a '"' after it would keep it in the text.
        for (std::size_t length = 2; length <= 4 && end >= textStart_ + 1 + length; ++length) {
            std::uint32_t cp = 0;
            std::size_t got = 0;
            if (characterAt(b_, end - length, cp, got) && got == length && isQuoteLike(cp) && lookAlike(cp)) {
                slip(end - length, end, lookAlikeText(*lookAlike(cp)), "\"");
                repair(end - length, end, "\"");
                text_ = None;
                ++i_;
                return;
            }
        }
        slip(end, end, say<Msg::TextNotClosedOnLine>(), "\"", true);
        for (std::size_t k = i_; k > end; --k) scan_.repaired[k] = b_[k - 1];
        scan_.repaired[end] = '"';
        text_ = None;
        ++i_;
    }

    // An Enter pressed inside a text: it goes on at the start of the next
    // line and is closed there, before a ',', '}' or ':'. Said as that, with
    // the line break to delete; the reading goes on inside the text.
    bool brokenByEnter() {
        if (std::string_view(",}] \t").find(b_[i_ - 1]) != std::string_view::npos) return false;
        const std::size_t breakEnd = b_[i_] == '\r' && i_ + 1 < b_.size() && b_[i_ + 1] == '\n' ? i_ + 2 : i_ + 1;
        if (b_[i_] == '\r' && breakEnd == i_ + 1) return false;
        const std::size_t lineEnd = std::min(b_.find('\n', breakEnd), b_.size());
        for (std::size_t k = breakEnd; k < lineEnd; ++k) {
            if (b_[k] == '\\') {
                ++k;
                continue;
            }
            if (b_[k] != '"') continue;
            std::size_t after = k + 1;
            while (after < lineEnd && (b_[after] == ' ' || b_[after] == '\t')) ++after;
            if (after == lineEnd || std::string_view(",}:").find(b_[after]) == std::string_view::npos) return false;
            slip(i_, breakEnd, say<Msg::TextBrokenByEnter>(), "", true);
            repair(i_, breakEnd);  // a space each, inside the text: the reading goes on
            i_ = breakEnd;
            return true;
        }
        return false;
    }

    void escape() {
        const char next = i_ + 1 < b_.size() ? b_[i_ + 1] : '\0';
        if (next == 'u') {
            std::size_t k = i_ + 2;
            while (k < b_.size() && k < i_ + 6 && isHex(b_[k])) ++k;
            if (k == i_ + 6) return void(i_ += 6);
            slip(i_, say<Msg::BadUnicodeEscape>());
            repair(i_, i_ + 2);
            return void(i_ += 2);
        }
        if (next != '\0' && std::string_view("\"\\/bfnrt").find(next) != std::string_view::npos) return void(i_ += 2);
        slip(i_, i_, say<Msg::BadEscape>(), "\\");
        repair(i_, i_ + 1);
        ++i_;  // what follows is read as a character of the text
    }

    std::string_view b_;
    LexicalScan scan_;
    std::size_t i_ = 0;
    Opener text_ = None;
    std::size_t textStart_ = 0;
};

}  // namespace

LexicalScan scanCharacters(std::string_view bytes) { return Scanner(bytes).run(); }

}  // namespace tool::detail
