// The entries of a naming file that parses: what makes a type fall back,
// never be found, or show wrong to the operators at the line.
#include <algorithm>
#include <charconv>
#include <iterator>

#include <utf8.h>

#include "core/naming.h"
#include "diagnostics_detail.h"

namespace tool::detail {
namespace {

using nlohmann::json;

// One character in these ranges is enough, and they include full-width forms, so a lone '：'
// (U+FF1A) counts. utf8::next throws on malformed bytes, so the text must already be valid UTF-8.
bool hasCjk(const std::string& text) {
    for (auto it = text.begin(); it != text.end();) {
        const auto cp = utf8::next(it, text.end());
        if ((cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) ||
            (cp >= 0x20000 && cp <= 0x3FFFD))
            return true;
    }
    return false;
}

bool isBlank(std::uint32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000 || cp == 0xA0; }

// Chinese characters proper (the unified ideographs and their extensions).
bool isHan(std::uint32_t cp) {
    return (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// What an English name holds where a Chinese input method typed something
// else: the ASCII meant for Chinese punctuation, full-width forms and the
// ideographic space; 0 for anything else.
char asciiMeant(std::uint32_t cp) {
    switch (cp) {
    case 0x3000: return ' ';
    case 0x3001: return ',';  // 、
    case 0x3002: return '.';  // 。
    case 0x3010: return '[';  // 【
    case 0x3011: return ']';
    case 0x300A: return '<';  // 《
    case 0x300B: return '>';
    case 0x201C:
    case 0x201D: return '"';
    case 0x2018:
    case 0x2019: return '\'';
    default: break;
    }
    if (cp >= 0xFF01 && cp <= 0xFF5E) return static_cast<char>(cp - 0xFEE0);  // ！ to ～, full-width ASCII
    return 0;
}

// Characters that take no room where they stand: zero-width spaces and
// joiners, the word joiner, a byte-order mark inside a text, the soft hyphen.
bool isInvisible(std::uint32_t cp) {
    return (cp >= 0x200B && cp <= 0x200F) || cp == 0x2060 || cp == 0xFEFF || cp == 0x00AD || cp == 0x180E;
}

std::string shownCharacter(std::uint32_t cp) { return jsonQuoted(encode(cp)) + " (" + codePoint(cp) + ")"; }

// What a key that cannot be looked up is: a type written another way
// (" 9", "9 ", "+9", "09", "9.0", "-0", full-width "９"), whose lookup key is
// `meant`; a number no type has (out of the 32-bit range, not whole, or
// empty); or no number at all.
struct KeyReading {
    enum Kind { Meant, Empty, NotAType, NoNumber } kind = NoNumber;
    std::string meant;
};

KeyReading readKey(const std::string& key) {
    std::string plain;
    for (auto it = key.begin(); it != key.end();) {
        const auto cp = utf8::next(it, key.end());
        if (cp >= 0xFF10 && cp <= 0xFF19)
            plain += static_cast<char>('0' + (cp - 0xFF10));  // full-width digits
        else if (cp == 0xFF0D || cp == 0x2212)
            plain += '-';
        else if (cp == 0xFF0B)
            plain += '+';
        else if (cp == 0xFF0E)
            plain += '.';
        else if (!isBlank(cp))
            utf8::append(cp, std::back_inserter(plain));
    }
    if (plain.empty()) return {KeyReading::Empty, {}};
    const char* first = plain.data();
    const char* last = plain.data() + plain.size();
    if (*first == '+') ++first;
    if (first == last) return {KeyReading::NoNumber, {}};
    // Digits, and after a point only zeros, make a whole number.
    const char* point = std::find(first, last, '.');
    const bool digits =
        std::all_of(first + (first != last && *first == '-'), point, [](char c) { return c >= '0' && c <= '9'; }) &&
        std::all_of(point + (point != last), last, [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || point == first + (*first == '-')) return {KeyReading::NoNumber, {}};
    const bool whole = std::all_of(point + (point != last), last, [](char c) { return c == '0'; });
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(first, point, v);
    if (!whole || ec != std::errc() || end != point || v < INT32_MIN || v > INT32_MAX)
        return {KeyReading::NotAType, {}};
    return {KeyReading::Meant, std::to_string(v)};
}

// Past the closing quote of the JSON string at `at` of `bytes`.
std::size_t stringEnd(std::string_view bytes, std::size_t at) {
    for (std::size_t i = at + 1; i < bytes.size(); ++i) {
        if (bytes[i] == '\\')
            ++i;
        else if (bytes[i] == '"')
            return i + 1;
    }
    return bytes.size();
}

class EntryChecks {
public:
    EntryChecks(std::string_view bytes, const Lines& lines, std::vector<Diagnostic>& out)
        : bytes_(bytes), lines_(lines), out_(out) {}

    void run(const std::vector<Member>& members) {
        first_ = members.data();
        std::map<std::string, std::vector<const Member*>> byKey;
        for (const auto& m : members) byKey[m.key].push_back(&m);
        std::map<std::string, const Member*> englishNames;  // in file order of the kept members
        std::vector<const Member*> kept;
        for (const auto& [key, all] : byKey) {
            for (std::size_t i = 0; i + 1 < all.size(); ++i) {
                of(*all[i]);
                warn(all[i]->at, say<Msg::KeyRepeated>(jsonQuoted(key), lines_.where(all.back()->at)), Cell::Number)
                    .repeatedName = true;
            }
            kept.push_back(all.back());
        }
        std::sort(kept.begin(), kept.end(), [](const Member* a, const Member* b) { return a->at < b->at; });
        for (const Member* m : kept) {
            of(*m);
            entry(*m, englishNames, byKey);
        }
    }

private:
    // The member the findings from now on are about.
    void of(const Member& m) { member_ = static_cast<std::size_t>(&m - first_); }

    Diagnostic& add(std::size_t at, Severity severity, Message text, Cell cell) {
        Diagnostic& d = out_.emplace_back(Diagnostic{lines_.at(at), severity, std::move(text), false, std::nullopt});
        d.cell = cell;
        d.member = member_;
        return d;
    }
    Diagnostic& warn(std::size_t at, Message text, Cell cell) {
        return add(at, Severity::Warning, std::move(text), cell);
    }
    static Cell cellOf(const std::string& name) { return name == "en" ? Cell::English : Cell::Chinese; }

    void entry(const Member& m, std::map<std::string, const Member*>& englishNames,
               const std::map<std::string, std::vector<const Member*>>& byKey) {
        const std::string key = jsonQuoted(m.key);
        if (!isLookupKey(m.key)) {
            badKey(m, byKey);
            return;
        }
        if (m.type != json::value_t::object) {
            warn(m.at, say<Msg::EntryNotObject>(key, typeName(m.type)), Cell::Row);
            return;
        }
        const Text* texts[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i) {
            const std::string name = i == 0 ? "en" : "cn";
            const auto found = m.texts.find(name);
            if (found == m.texts.end()) {
                // "CN", "cn ", "ch": the name meant, misspelt, is where to look.
                // A guess, however likely: a warning, without an edit, which
                // only what is certain gets.
                if (const auto* near = misspelt(m, name)) {
                    warn(near->second, say<Msg::NameMisspelt>(jsonQuoted(near->first), name, key), cellOf(name));
                } else {
                    warn(m.at,
                         say<Msg::EntryLacksText>(
                             key, name,
                             jsonQuoted(i == 0 ? pcbtrans::detail::kUnknownEn : pcbtrans::detail::kUnknownDefectCn)),
                         cellOf(name));
                }
                continue;
            }
            const auto& all = found->second;
            for (std::size_t k = 0; k + 1 < all.size(); ++k)  // fmt would keep only the last: refused like a key
                warn(all[k].at, say<Msg::TextRepeated>(name, key, lines_.where(all.back().at)), cellOf(name))
                    .repeatedName = true;
            const Text& t = all.back();
            if (t.type != json::value_t::string) {
                add(t.at, Severity::Error, say<Msg::TextNotString>(name, key, typeName(t.type)), cellOf(name));
                continue;
            }
            texts[i] = &t;
            text(name, key, t);
        }
        const Text* en = texts[0];
        const Text* cn = texts[1];
        const bool swapped = en != nullptr && cn != nullptr && hasCjk(en->value) && !hasCjk(cn->value);
        if (swapped) warn(m.at, say<Msg::TextsSwapped>(key), Cell::Row);
        if (en != nullptr && !swapped) englishSlips(key, *en);
        if (cn != nullptr && !swapped && !cn->value.empty() && !hasHan(cn->value))
            warn(cn->at, say<Msg::TextNoChinese>(key), Cell::Chinese);
        if (en != nullptr && !en->value.empty()) {
            const auto [first, fresh] = englishNames.emplace(en->value, &m);
            if (!fresh)
                warn(en->at,
                     say<Msg::SameEnglish>(jsonQuoted(en->value), jsonQuoted(first->second->key),
                                           lines_.where(first->second->at)),
                     Cell::English);
        }
    }

    // A key no host finds. One that means a number is an error: the operator
    // meant a type, which would stay "Unkonwn". Its certain mend is the
    // number as hosts look it up, unless another entry has that key already
    // (which of the two is meant is the operator's to say). A key that is no
    // number at all is a warning: a note, say, that hosts pass over.
    void badKey(const Member& m, const std::map<std::string, std::vector<const Member*>>& byKey) {
        const std::string key = jsonQuoted(m.key);
        const KeyReading r = readKey(m.key);
        if (r.kind == KeyReading::NoNumber) {
            warn(m.at, say<Msg::KeyNeverLookedUp>(key), Cell::Number);
            return;
        }
        Diagnostic& d = add(m.at, Severity::Error,
                            r.kind == KeyReading::Meant   ? say<Msg::KeyWriteItAs>(key, r.meant)
                            : r.kind == KeyReading::Empty ? say<Msg::KeyEmpty>(key)
                                                          : say<Msg::KeyOutOfRange>(key),
                            Cell::Number);
        if (r.kind == KeyReading::Meant && byKey.count(r.meant) == 0) {
            d.edit.emplace(m.at, stringEnd(bytes_, m.at) - m.at, "\"" + r.meant + "\"");
            d.edit->at = d.at;
        }
    }

    // A member of the entry whose name is `name` mistyped: in another case,
    // with spaces around it, or a letter off ("ch"); not one that is the
    // other text's name.
    static const std::pair<std::string, std::size_t>* misspelt(const Member& m, const std::string& name) {
        for (const auto& other : m.otherNames) {
            std::string plain;
            for (const char c : other.first)
                if (c != ' ' && c != '\t') plain += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            const std::string& rival = name == "en" ? "cn" : "en";
            // True when exactly one of the two letters matches: for "cn", "ch" shares the 'c' and
            // qualifies, "hc" shares none and doesn't. Without the rival test "en" would pass as a
            // mistyped "cn", since they share the 'n'.
            const bool oneLetterOff =
                plain.size() == 2 && plain != rival && (plain[0] == name[0]) != (plain[1] == name[1]);
            if (plain == name || oneLetterOff) return &other;
        }
        return nullptr;
    }

    void text(const std::string& name, const std::string& key, const Text& t) {
        if (t.value.empty()) {
            warn(t.at, say<Msg::TextEmpty>(name, key), cellOf(name));
            return;
        }
        auto it = t.value.begin();
        const auto firstCp = utf8::peek_next(it, t.value.end());
        auto back = t.value.end();
        const auto lastCp = utf8::prior(back, t.value.begin());
        if (isBlank(firstCp) || isBlank(lastCp))
            warn(t.at,
                 say(isBlank(firstCp) ? isBlank(lastCp) ? Msg::TextBothSpace : Msg::TextLeadingSpace
                                      : Msg::TextTrailingSpace,
                     {name, key}),
                 cellOf(name));
        for (const char c : t.value)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                warn(t.at, say<Msg::TextControl>(name, key, controlName(static_cast<unsigned char>(c))), cellOf(name));
                break;
            }
        for (auto at = t.value.begin(); at != t.value.end();) {
            const std::uint32_t cp = utf8::unchecked::next(at);
            if (isInvisible(cp)) {
                warn(t.at, say<Msg::TextInvisible>(name, key, codePoint(cp)), cellOf(name));
                break;
            }
        }
        // A bidirectional control shows the text after it in another order
        // than it is stored: "evil" can be made to read "live".
        for (auto at = t.value.begin(); at != t.value.end();) {
            const std::uint32_t cp = utf8::unchecked::next(at);
            if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
                warn(t.at, say<Msg::TextBidi>(name, key, codePoint(cp)), cellOf(name));
                break;
            }
        }
    }

    static bool hasHan(const std::string& text) {
        for (auto at = text.begin(); at != text.end();)
            if (isHan(utf8::unchecked::next(at))) return true;
        return false;
    }

    // What a Chinese input method leaves in an English name: its punctuation
    // or full-width letters (the ASCII meant said), Chinese characters.
    void englishSlips(const std::string& key, const Text& en) {
        bool punctuation = false, han = false;
        for (auto at = en.value.begin(); at != en.value.end();) {
            const std::uint32_t cp = utf8::unchecked::next(at);
            if (const char meant = asciiMeant(cp); meant != 0 && !punctuation) {
                warn(en.at,
                     say<Msg::TextChinesePunctuation>(key, shownCharacter(cp), jsonQuoted(std::string(1, meant))),
                     Cell::English);
                punctuation = true;
            } else if (isHan(cp) && !han) {
                warn(en.at, say<Msg::TextChineseInEnglish>(key, jsonQuoted(en.value)), Cell::English);
                han = true;
            }
        }
    }

    std::string_view bytes_;
    const Lines& lines_;
    std::vector<Diagnostic>& out_;
    const Member* first_ = nullptr;
    std::size_t member_ = 0;
};

}  // namespace

void checkEntries(std::string_view bytes, const std::vector<Member>& members, const Lines& lines,
                  std::vector<Diagnostic>& out) {
    EntryChecks(bytes, lines, out).run(members);
}

}  // namespace tool::detail
