// The page's requests, checked and answered; see editor.h.
#include "editor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "line/line.h"
#include "diagnostics.h"
#include "files.h"
#include "messages.h"
#include "operations.h"
#include "platform/local_page.h"

#include "page_files.h"  // kPageHtml, kPageJs, kPageCss: the page, embedded at build time

namespace tool::edit {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The policy lets scripts and styles load only from this server's own origin, so the page's script
// and style are answered as files of their own, /app.js and /app.css. Under it a script written
// inline in the page's HTML would not run.
const Header kResponseHeaders[5] = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
};

// The differences of all the digits are gathered with OR before the answer is given. Leaving the
// loop at the first wrong digit would make the time taken tell how many leading digits were right.
bool sameSecret(std::string_view given, std::string_view secret) {
    if (given.size() != secret.size()) return false;  // the length is no secret: 32 digits
    unsigned char differs = 0;
    for (std::size_t i = 0; i < secret.size(); ++i) differs |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return differs == 0;
}

// An empty result means that no random bytes were to be had. The caller has to check for that
// before it builds an Editor, because sameSecret() holds two empty strings equal.
std::string newToken() {
    unsigned char bytes[16];
    if (!pcbtrans::os::randomBytes(bytes, sizeof bytes)) return {};
    return hexOf(bytes, sizeof bytes);
}

namespace {

// dump() in its default mode throws on text that is not UTF-8, so the cells must be UTF-8 already.
// Those of a request are, since json::parse() refuses other bytes.
std::string quoted(const std::string& text) { return json(text).dump(); }

// A file's bytes as the page holds them to say which version it started
// from: each byte one character U+0000 to U+00FF, so that a file that is not
// UTF-8 (GBK, UTF-16) comes back exactly as it was.
std::string versionOf(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Byte 0xE9, for example, gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9, the UTF-8
            // form of U+00E9. Two bytes are enough for each value from 0x80 to 0xFF.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

Response reply(int status, const json& body) {
    Response r;
    r.status = status;
    // A text that is not UTF-8 cannot reach here from a request (the parser
    // refuses it) but may from a file: it is sent mended, never thrown.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

// A request whose values are not what the page sends: refused as it is,
// never coerced into something else.
struct BadValue {
    // Goes into the message of the 400 answer that handle() gives. BadValue has no base class, so
    // a handler for std::exception does not catch it; it needs a clause of its own.
    std::string field;
};

// Accepts a JSON integer from `low` to `high`, both included; 3.0 is refused because the parser
// holds it as a floating-point number. `low` must not be above 0 and `high` not below it, as an
// unsigned value is compared with `high` alone.
long long wholeNumber(const json& v, const char* field, long long low, long long high) {
    if (!v.is_number_integer()) throw BadValue{field};
    // The parser keeps non-negative integers as unsigned. They are compared as unsigned, since a
    // value above the range of long long would turn negative in the conversion and could slip
    // under `high`.
    if (v.is_number_unsigned() ? v.get<unsigned long long>() > static_cast<unsigned long long>(high)
                               : v.get<long long>() < low || v.get<long long>() > high)
        throw BadValue{field};
    return v.get<long long>();
}

std::string textOf(const json& v, const char* field) {
    if (!v.is_string()) throw BadValue{field};
    return v.get<std::string>();
}

// versionOf() undone; anything else the page could not have been given.
std::string bytesOfVersion(const std::string& text, const char* field) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            // ASCII stands for itself. Otherwise only the lead bytes 0xC2 and 0xC3 can occur,
            // because they cover U+0080 to U+00FF; a higher lead byte means a character that
            // versionOf() never writes.
            out += text[i];
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) {
            // The pair 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9 again. The ++i inside the expression
            // takes the second byte, so the loop goes on after the pair.
            out += static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        } else {
            throw BadValue{field};
        }
    }
    return out;
}

// The reference points into `object` and holds only as long as that does. A missing name is
// answered like a wrong value, with the name in the message.
const json& member(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) throw BadValue{name};
    return *it;
}

// Absent counts as false, but a value of another type is refused: the string "true" or the number
// 1 must not pass for a consent.
bool flag(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) return false;
    if (!it->is_boolean()) throw BadValue{name};
    return it->get<bool>();
}

// The consents a deploy request gives ({"consents": {"removeTypes": true, …}}),
// each on its own.
DeployConsents consentsOf(const json& body) {
    DeployConsents given;
    const auto c = body.find("consents");
    if (c == body.end()) return given;
    if (!c->is_object()) throw BadValue{"consents"};
    given.despiteWarnings = flag(*c, "despiteWarnings");
    given.removeTypes = flag(*c, "removeTypes");
    given.noTypes = flag(*c, "noTypes");
    return given;
}

// A short page in both languages, for a browser that came to the wrong
// address: what to do instead.
Response refusalPage(int status, const Message& m = say<Msg::PageUseAddress>()) {
    Response r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    // The message goes into the HTML without escaping. The callers pass fixed texts of the
    // catalogue only; text taken from a request must not be put here.
    r.body =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>pcbtrans</title></head><body>\n<p "
        "lang=\"zh-CN\">" +
        m.in(Language::Chinese) + "</p>\n<p lang=\"en\">" + m.in(Language::English) + "</p>\n</body></html>\n";
    return r;
}

// The page's texts in `language`, by name, %1 … left for the page.
json pageTexts(Language language) {
    json texts = json::object();
    const bool chinese = language == Language::Chinese;
    for (const CatalogueEntry* e = catalogueBegin(); e != catalogueEnd(); ++e) {
        const std::string name = e->name;
        // The prefix of a catalogue name decides whether the page receives the text. A new text
        // for the page needs one of these prefixes or has to be named here, else the page will not
        // find it in `texts`.
        if (name.rfind("Page", 0) == 0 || name.rfind("Header", 0) == 0 || name.rfind("History", 0) == 0 ||
            name.rfind("Line", 0) == 0 || name == "ChangesNone" || name == "ListSeparator")
            texts[name] = chinese ? e->chinese : e->english;
    }
    return texts;
}

// The number travels as a string, so that a row here has the same shape as one from rowsOf():
// number, English, Chinese.
json rowJson(const Row& r) { return json::array({std::to_string(r.code), r.en, r.cn}); }

json changesJson(const ops::Changes& c) {
    json out{{"added", json::array()}, {"removed", json::array()}, {"changed", json::array()}};
    for (const Row& r : c.added) out["added"].push_back(rowJson(r));
    for (const Row& r : c.removed) out["removed"].push_back(rowJson(r));
    // A changed row is sent as five strings: its number, the English and Chinese as they were,
    // then the English and Chinese as they are now.
    for (const auto& [was, now] : c.changed)
        out["changed"].push_back(json::array({std::to_string(now.code), was.en, was.cn, now.en, now.cn}));
    return out;
}

// The first three names are the keys consentsOf() looks for in a request, so a page can send back
// the name it was given. Rename them in both places or the consent is read as not given.
const char* consentName(ops::Consent c) {
    switch (c) {
    case ops::Consent::DespiteWarnings: return "despiteWarnings";
    case ops::Consent::RemoveTypes: return "removeTypes";
    case ops::Consent::NoTypes: return "noTypes";
    case ops::Consent::NotSwapped: return "notSwapped";
    }
    return "";
}

// These words are what the page receives as `outcome`. api() writes "refused" itself for a
// rollback without a backup, so that word has to stay the same in both places.
const char* outcomeName(ops::Outcome o) {
    switch (o) {
    case ops::Outcome::Done: return "done";
    case ops::Outcome::Ready: return "ready";
    case ops::Outcome::NothingToDo: return "nothing";
    case ops::Outcome::NeedsConsent: return "consent";
    case ops::Outcome::Conflict: return "conflict";
    case ops::Outcome::Refused: return "refused";
    case ops::Outcome::Failed: return "failed";
    }
    return "";
}

// The table's rows of a naming file: one for each member of its top-level
// object (a repeated one at its first place with its last value, as the JSON
// library reads it), in the file's order; the texts of "en" and "cn" where
// they are strings. `others` counts the members of entries besides those
// two, which the table does not keep. A file that is no JSON object cannot
// be shown as a table at all (`table` false).
struct Loaded {
    json rows = json::array();
    std::size_t others = 0;
    bool table = false;
};

Loaded rowsOf(const std::string& bytes) {
    Loaded out;
    const auto members = membersOf(bytes);
    if (!members) return out;
    out.table = true;
    // `kept` holds pointers into `members`, which therefore has to stay alive and unchanged until
    // the last row is built.
    const std::vector<const Member*> kept = eachNameOnce(*members);
    std::vector<std::string_view> keys;
    for (const Member* m : kept) keys.push_back(m->key);
    for (const std::size_t i : fileOrder(keys)) {
        const Member& m = *kept[i];
        std::string texts[2];
        // An entry that is no object, such as "9": 5, still gets its row, with both texts empty,
        // so the operator sees the number and can fill it in.
        if (m.type == json::value_t::object) {
            for (int k = 0; k < 2; ++k) {
                const auto found = m.texts.find(k == 0 ? "en" : "cn");
                if (found == m.texts.end()) continue;
                // back() is the last value when "en" or "cn" is repeated within the entry. One
                // that is not a string leaves its cell empty and is counted in `others`, because
                // the table cannot keep it.
                if (found->second.back().type == json::value_t::string)
                    texts[k] = found->second.back().value;
                else
                    ++out.others;
            }
            // A set, so that a name repeated within one entry counts once. The count matters
            // because bytesOfTable() writes back "en" and "cn" alone.
            std::set<std::string_view> names;
            for (const auto& [name, at] : m.otherNames) names.insert(name);
            out.others += names.size();
        }
        out.rows.push_back(json::array({m.key, texts[0], texts[1]}));
    }
    return out;
}

// The rows a request sends: [[id, number, English, Chinese], …].
struct SentRows {
    // Runs parallel to `cells`: ids[k] is the page's own id for the row in cells[k].
    // TableBytes::order holds these same indices, which is how a place in the bytes finds its way
    // back to a row of the page.
    std::vector<long long> ids;
    std::vector<std::array<std::string, 3>> cells;
};

SentRows sentRows(const json& body) {
    SentRows out;
    const json& rows = member(body, "rows");
    if (!rows.is_array()) throw BadValue{"rows"};
    for (const auto& r : rows) {
        if (!r.is_array() || r.size() != 4) throw BadValue{"rows"};
        out.ids.push_back(wholeNumber(r[0], "rows", 0, (1LL << 53) - 1));  // what a page's number holds exactly
        out.cells.push_back({textOf(r[1], "rows"), textOf(r[2], "rows"), textOf(r[3], "rows")});
    }
    return out;
}

// The bytes a deploy from the page puts in place: the table's, in fmt's
// layout once they have no errors.
std::string deployedBytes(const TableBytes& t, const Diagnosis& d) {
    // Bytes that still have errors are passed on as they are. Review, deploy and the line's runs
    // all take their bytes from here, so what is reviewed is what would be put in place.
    return d.count(Severity::Error) == 0 ? canonicalForm(t.bytes) : t.bytes;
}

json said(const std::vector<Message>& all, Language language) {
    json out = json::array();
    for (const Message& m : all) out.push_back(m.in(language));
    return out;
}

// The cell a certain mend of check changes, and to what: the edit made on
// the row's line [from, to) of the table's bytes, read back as that entry.
// Nothing when it reaches beyond the line or changes more than one cell.
std::optional<std::pair<Cell, std::string>> cellMend(const Edit& edit, const std::string& bytes, std::size_t from,
                                                     std::size_t to, const std::array<std::string, 3>& cells) {
    // Offsets of the edit count from the start of the whole table's bytes. Only an edit that lies
    // wholly in this row's line can be tried on the line alone.
    if (edit.offset < from || edit.offset + edit.remove > to) return std::nullopt;
    std::string line = bytes.substr(from, to - from);
    line.replace(edit.offset - from, edit.remove, edit.insert);
    while (!line.empty() && (line.back() == ',' || line.back() == ' ')) line.pop_back();
    // With the comma after it gone, the line `"9": {"en": "Scratch", "cn": "划痕"}` becomes an
    // object of one entry once it stands in braces. The last argument turns exceptions off: text
    // that does not parse gives a discarded value, which the next test rejects as no object.
    const json entry = json::parse("{" + line + "}", nullptr, false);
    if (!entry.is_object() || entry.size() != 1) return std::nullopt;
    const auto it = entry.begin();
    const json& texts = it.value();
    if (!texts.is_object() || !texts.contains("en") || !texts.contains("cn") || !texts["en"].is_string() ||
        !texts["cn"].is_string())
        return std::nullopt;
    const std::array<std::string, 3> now = {it.key(), texts["en"].get<std::string>(), texts["cn"].get<std::string>()};
    static const Cell kCells[] = {Cell::Number, Cell::English, Cell::Chinese};
    std::optional<std::pair<Cell, std::string>> changed;
    // The cells read back are compared with those the page sent. With a trailing space removed
    // from the English, only index 1 differs and the result is that cell with its new text. A
    // second difference gives nothing, and so does an edit that leaves all three as they were.
    for (std::size_t c = 0; c < 3; ++c) {
        if (now[c] == cells[c]) continue;
        if (changed) return std::nullopt;
        changed = std::make_pair(kCells[c], now[c]);
    }
    return changed;
}

// A finding in the table's words: a place in the table's bytes ("28:3",
// "第 28 行第 3 列") becomes the row it is on, by its defect number.
Message inTableWords(const Message& m, const std::map<std::size_t, std::size_t>& rowOfLine,
                     const std::vector<std::array<std::string, 3>>& cells) {
    // A message without an id is plain text and not from the catalogue; it has no arguments to
    // rewrite.
    if (!m.id()) return m;
    if (*m.id() == Msg::Place && m.args().size() == 2) {
        // The first argument of a place is its line, taken as digits. A line on which no row
        // stands, such as the opening brace, is not in the map, and the place is then left as it
        // was.
        const std::string line = m.args()[0].in(Language::English);
        const auto at = rowOfLine.find(static_cast<std::size_t>(std::strtoull(line.c_str(), nullptr, 10)));
        if (at == rowOfLine.end()) return m;
        const std::string& number = cells[at->second][0];
        return number.empty() ? say<Msg::PageRowWithoutNumber>() : say<Msg::PageRowOf>(number);
    }
    std::vector<Message> args;
    // The arguments are rewritten first, so that a place nested at any depth is already in the
    // table's words when the message around it is built again.
    for (const Message& a : m.args()) args.push_back(inTableWords(a, rowOfLine, cells));
    // A text's finding names its column and its row's number, not the
    // member and the entry of the file.
    static const std::pair<Msg, Msg> kColumnWords[] = {
        {Msg::TextEmpty, Msg::PageTextEmpty},
        {Msg::TextLeadingSpace, Msg::PageTextLeadingSpace},
        {Msg::TextTrailingSpace, Msg::PageTextTrailingSpace},
        {Msg::TextBothSpace, Msg::PageTextBothSpace},
        {Msg::TextControl, Msg::PageTextControl},
        {Msg::TextRepeated, Msg::PageTextRepeated},
        {Msg::TextInvisible, Msg::PageTextInvisible},
    };
    // … and those that name the column already: only the row's number.
    static const std::pair<Msg, Msg> kRowWords[] = {
        {Msg::TextChinesePunctuation, Msg::PageTextChinesePunctuation},
        {Msg::TextChineseInEnglish, Msg::PageTextChineseInEnglish},
        {Msg::TextNoChinese, Msg::PageTextNoChinese},
    };
    // Takes the quotes off a key as the file shows it: "9" with its quotes becomes 9, put into the
    // page's wording for a defect number. A text without a quote at both ends is used unchanged.
    const auto defectNumber = [](const Message& key) {
        std::string text = key.in(Language::English);
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        return say<Msg::PageDefectNumber>(text);
    };
    if (*m.id() == Msg::KeyEmpty) return say<Msg::PageKeyEmpty>();
    // Messages of this list carry the key as their first argument. Those of the list below carry
    // the member's name first and the key second, hence the two loops.
    for (const auto& [file, page] : kRowWords) {
        if (*m.id() != file || args.empty()) continue;
        args[0] = defectNumber(args[0]);
        return Message::of(page, std::move(args));
    }
    for (const auto& [file, page] : kColumnWords) {
        if (*m.id() != file || args.size() < 2) continue;
        const std::string member = args[0].in(Language::English);
        // A member other than the two columns has no name in the table. Leaving the loop keeps the
        // original message, with its places already rewritten.
        if (member != "en" && member != "cn") break;
        args[0] = say(member == "en" ? Msg::PageColumnEn : Msg::PageColumnCn);
        args[1] = defectNumber(args[1]);
        return Message::of(page, std::move(args));
    }
    // Messages in neither list keep their id and wording, and take only the rewritten arguments.
    return Message::of(*m.id(), std::move(args));
}

// The findings of the table's bytes, each on the row its member is and the
// cell the diagnosis says, with the certain mend of that cell.
json checkJson(const SentRows& rows, const TableBytes& t, const Diagnosis& d, Language language) {
    std::map<std::size_t, std::size_t> rowOfLine;
    for (std::size_t k = 0; k < t.order.size(); ++k) rowOfLine[k + 2] = t.order[k];
    json findings = json::array();
    for (const auto& f : d.found) {
        json item = findingJson(f, inTableWords(f.text, rowOfLine, rows.cells), language, d.members);
        item["row"] = nullptr;
        // The members were read from t.bytes, one for each row written, so a member's index is
        // also its position in t.order. A finding that belongs to no member keeps a null row.
        if (f.member && *f.member < t.order.size() && *f.member < d.members.size()) {
            const std::size_t row = t.order[*f.member];
            item["row"] = rows.ids[row];
            if (f.edit) {
                const std::size_t at = d.members[*f.member].at;
                // The bounds of the member's own line. One is always found at the end, as each row
                // is followed by a line break before the closing brace. This depends on
                // bytesOfTable() never spreading a row over two lines.
                const std::size_t from = t.bytes.rfind('\n', at) + 1, to = t.bytes.find('\n', at);
                if (const auto mend = cellMend(*f.edit, t.bytes, from, to, rows.cells[row]))
                    item["mend"] = {{"cell", cellName(mend->first)}, {"value", mend->second}};
            }
        }
        findings.push_back(std::move(item));
    }
    // The rows in the order of the file: the page shows them so and repeats
    // no rule of its own.
    json order = json::array();
    for (const std::size_t row : t.order) order.push_back(rows.ids[row]);
    return json{{"findings", findings},
                {"errors", d.count(Severity::Error)},
                {"warnings", d.count(Severity::Warning)},
                {"order", std::move(order)}};
}

// A file the table cannot show: its errors, as check places them in the
// file, and the program's certain mends, when they make a table of it.
json brokenJson(const std::string& bytes, Language language) {
    constexpr std::size_t kShown = 20;
    const Diagnosis d = diagnose(bytes);
    json out{{"errors", json::array()}, {"more", 0}, {"mend", nullptr}};
    std::size_t errors = 0;
    for (const auto& f : d.found) {
        if (f.severity != Severity::Error) continue;
        // The loop goes on past the limit to count the rest: of 23 errors, 20 are sent and `more`
        // says 3.
        if (++errors > kShown) continue;
        // A file saved as GBK or UTF-16 is placed in its text (Notepad's lines).
        out["errors"].push_back(
            say<Msg::FileAndProblem>(say<Msg::Place>(std::to_string(f.at.line), std::to_string(f.at.column)), f.text)
                .in(language));
    }
    out["more"] = errors > kShown ? errors - kShown : 0;
    // The mends are tried on a copy of the bytes. They are offered only when the result reads as a
    // table and a second diagnosis finds no error in it; otherwise `mend` stays null and the page
    // has the errors alone.
    const ops::Mended m = ops::mended(bytes, d);
    if (m.mends.empty()) return out;
    Loaded after = rowsOf(m.bytes);
    if (!after.table || diagnose(m.bytes).count(Severity::Error) > 0) return out;
    out["mend"] = {{"mends", said(m.mends, language)}, {"rows", std::move(after.rows)}, {"others", after.others}};
    return out;
}

// The common answer of deploy and rollback. The lists are always there, if empty, while `live` and
// `rows` are added only when the result carries the bytes of the live file.
json putJson(const ops::PutResult& r, Language language) {
    json out{{"outcome", outcomeName(r.outcome)},
             {"problems", said(r.problems, language)},
             {"warnings", said(r.warnings, language)},
             {"notes", said(r.notes, language)},
             {"consents", json::array()},
             {"changes", changesJson(r.changes)},
             {"busy", r.busy}};
    for (const auto& c : r.consents) {
        json removed = json::array();
        for (const Row& row : c.removed) removed.push_back(rowJson(row));
        out["consents"].push_back({{"consent", consentName(c.consent)}, {"removed", removed}});
    }
    if (r.live) {
        // In the form that a later review or deploy sends back as `startedFrom`.
        out["live"] = versionOf(*r.live);
        out["rows"] = rowsOf(*r.live).rows;
    }
    return out;
}

}  // namespace

// Writes the rows in fileOrder()'s order, one to a line, and records in `order` which row each
// line came from. checkJson() and cellMend() rely on this layout; changing the line breaks here
// breaks the way findings are matched to rows. Repeated or empty numbers are written as they are,
// for the diagnosis to report.
TableBytes bytesOfTable(const std::vector<std::array<std::string, 3>>& rows) {
    std::vector<std::string_view> keys;
    keys.reserve(rows.size());
    for (const auto& r : rows) keys.push_back(r[0]);
    TableBytes t;
    t.order = fileOrder(keys);
    if (rows.empty()) {
        // No rows make an empty object, and `order` is then empty as well.
        t.bytes = "{}\n";
        return t;
    }
    t.bytes = "{\n";
    for (std::size_t k = 0; k < t.order.size(); ++k) {
        const auto& r = rows[t.order[k]];
        // A row {"9", "Scratch", "划痕"} becomes `  "9": {"en": "Scratch", "cn": "划痕"}`. Line breaks
        // within a cell are escaped by quoted(), so they cannot split the row's line.
        t.bytes += "  " + quoted(r[0]) + ": {\"en\": " + quoted(r[1]) + ", \"cn\": " + quoted(r[2]) + "}" +
                   (k + 1 < t.order.size() ? ",\n" : "\n");
    }
    t.bytes += "}\n";
    return t;
}

// What the thread of a line run and the page's requests share. Both hold it through a shared_ptr,
// so it outlives whichever ends first. The mutex guards the fields, with one exception: `pcs` is
// changed only while no run is under way, so the running thread may read it without the lock.
struct Editor::LineJob {
    std::mutex mutex;
    bool running = false;
    std::string action;
    std::vector<line::Pc> pcs;
    // As long as `pcs` and indexed like it; an entry stays empty until that PC has answered.
    std::vector<std::optional<line::PcState>> states;  // status: each PC as it answered
    line::LineDeployResult result;                     // review, deploy, rollback
};

// Both clocks start at construction, so an editor that nobody opens still reaches its idle limit.
// Members are initialised in the order the class declares them, so started_ has to be declared
// before the two that copy it.
Editor::Editor(std::string target, std::string token, unsigned short port, Language language, std::string lineFile)
    : target_(std::move(target)),
      token_(std::move(token)),
      lineFile_(std::move(lineFile)),
      lineJob_(std::make_shared<LineJob>()),
      port_(port),
      language_(language),
      started_(Clock::now()),
      lastRequest_(started_),
      lastPage_(started_) {}

std::string Editor::address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/t/" + token_ + "/"; }

// `gone` counts from the page's last "load" or "alive" and applies only after a first one, so a
// slow browser is not taken for a closed page. `idle` counts from the last request of any kind, a
// refused one included.
bool Editor::finished(Clock::time_point now, std::chrono::seconds gone, std::chrono::seconds idle) const {
    if (pageSeen_ && now - lastPage_ > gone) return true;
    return now - lastRequest_ > idle;
}

// Posting the form sends the body "token=" and the token, which is what handle() compares; hex
// digits pass through form encoding unchanged. The script submits it at once, and the button is
// there for a browser that does not run the script.
std::string Editor::entryPage() const {
    const Message m = say<Msg::PageOpening>();
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>pcbtrans</title></head><body>\n"
           "<form method=\"post\" action=\"http://127.0.0.1:" +
           std::to_string(port_) + "/t/\">\n<input type=\"hidden\" name=\"token\" value=\"" + token_ +
           "\">\n<p lang=\"zh-CN\">" + m.in(Language::Chinese) + "</p>\n<p lang=\"en\">" + m.in(Language::English) +
           "</p>\n<button type=\"submit\">" + say<Msg::PageOpen>().in(language_) +
           "</button>\n</form>\n<script>document.forms[0].submit();</script>\n</body></html>\n";
}

// The page, with the address of its own files and requests: the same for
// the address with the token and for the form that posts it.
std::string Editor::pageHtml() const {
    std::string html(kPageHtml);
    const std::string base = "/t/" + token_ + "/";
    // 8 is the length of "{{base}}". The search goes on after the inserted text, so what was put
    // in is not searched again.
    for (std::size_t at = html.find("{{base}}"); at != std::string::npos; at = html.find("{{base}}", at + base.size()))
        html.replace(at, 8, base);
    return html;
}

// Decides from the address, method and headers, without looking at the body. The order is host,
// origin, token, then method and type, so a request without the token learns nothing about which
// addresses exist beneath it.
Admission Editor::admit(const Request& r) const {
    Admission a;
    const std::string path = r.target.substr(0, r.target.find_first_of("?#"));
    // Only chooses the shape of a refusal, JSON for the page's script or HTML for a person. It
    // admits nothing by itself.
    const bool api = path.find("/api/") != std::string::npos;
    const auto refuse = [&](int status, const char* code, const Message& why) {
        if (!api) {
            a.refusal = refusalPage(status, why);
        } else {
            a.refusal = reply(status, json{{"error", code}, {"message", why.in(language_)}});
        }
        return a;
    };
    // Only this address: a page elsewhere whose name was pointed at
    // 127.0.0.1 (DNS rebinding) sends its own name as Host.
    const std::string self = "127.0.0.1:" + std::to_string(port_);
    // A missing or a repeated Host is refused too, since it would leave open which address was
    // meant.
    if (r.hosts != 1 || r.host != self) return refuse(403, "Host", say<Msg::PageUseAddress>());
    const std::string prefix = "/t/";
    // The form of the operator's own page that opens this one: its token in
    // the body, from a file (whose origin is "null").
    if (path == prefix && r.method == "POST") {
        if (!r.origin.empty() && r.origin != "null" && r.origin != "http://" + self)
            return refuse(403, "Origin", say<Msg::PageUseAddress>());
        if (r.contentType.substr(0, r.contentType.find(';')) != "application/x-www-form-urlencoded")
            return refuse(415, "", say<Msg::PageUseAddress>());
        a.bodyLimit = kMaxEntryBytes;
        return a;
    }
    // Here, unlike for the form above, the origin "null" does not pass: the page is served from
    // this address, so its own requests carry this origin or none.
    if (!r.origin.empty() && r.origin != "http://" + self) return refuse(403, "Origin", say<Msg::PageUseAddress>());
    if (path.compare(0, prefix.size(), prefix) != 0) return refuse(404, "token", say<Msg::PageOldAddress>());
    const std::size_t end = path.find('/', prefix.size());
    // For /t/<token>/api/load this compares the part between the second and third slash and leaves
    // "/api/load" in `rest`. Without a slash after the token, `rest` is empty, and handle()
    // answers with a redirect.
    if (!sameSecret(path.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size()),
                    token_))
        return refuse(404, "token", say<Msg::PageOldAddress>());
    const std::string rest = end == std::string::npos ? std::string() : path.substr(end);
    if (rest.compare(0, 5, "/api/") != 0) {
        if (r.method != "GET" && r.method != "HEAD") return refuse(405, "GET", say<Msg::PageUseAddress>());
        return a;
    }
    if (r.method != "POST") return refuse(405, "POST", say<Msg::PageBadRequest>("POST"));
    // Only JSON: no form of another site can post it without asking first.
    const std::string type = r.contentType.substr(0, r.contentType.find(';'));
    if (type != "application/json") return refuse(415, "application/json", say<Msg::PageBadRequest>("JSON"));
    a.bodyLimit = kMaxRequestBytes;
    return a;
}

Response Editor::handle(const Request& r) {
    // Set before the request is judged, so a refused one also puts off the idle limit in
    // finished().
    lastRequest_ = Clock::now();
    Admission a = admit(r);
    if (a.refusal) return std::move(*a.refusal);
    if (r.body.size() > a.bodyLimit)
        return reply(413, json{{"error", ""}, {"message", say<Msg::PageTooLarge>().in(language_)}});
    const std::string path = r.target.substr(0, r.target.find_first_of("?#"));
    const auto page = [&] {
        Response out;
        out.contentType = "text/html; charset=utf-8";
        out.body = pageHtml();
        return out;
    };
    if (path == "/t/") {
        const std::string sent = "token=";
        if (r.body.compare(0, sent.size(), sent) != 0 || !sameSecret(r.body.substr(sent.size()), token_))
            return refusalPage(404);
        return page();
    }
    // 3 is the length of "/t/", so this finds the slash that ends the token. admit() has checked
    // the token by now.
    const std::size_t end = path.find('/', 3);
    if (end == std::string::npos) {  // the address without its final '/'
        Response out;
        out.status = 308;
        out.location = path + "/";
        out.contentType = "text/plain; charset=utf-8";
        return out;
    }
    const std::string rest = path.substr(end);
    const auto resource = [&](const char* type, std::string_view bytes) {
        Response out;
        out.contentType = type;
        out.body = std::string(bytes);
        return out;
    };
    if (rest == "/") return page();
    if (rest == "/app.js") return resource("text/javascript; charset=utf-8", kPageJs);
    if (rest == "/app.css") return resource("text/css; charset=utf-8", kPageCss);
    if (rest.compare(0, 5, "/api/") != 0) return refusalPage(404);
    const auto bad = [&](const Message& why) {
        return reply(400, json{{"error", "request"}, {"message", say<Msg::PageBadRequest>(why).in(language_)}});
    };
    try {
        // BadValue and the JSON exceptions thrown anywhere beneath are turned into answers here,
        // so the code of a request can throw without building a reply. parse_error is derived from
        // json::exception and has to be caught before it.
        return api(rest.substr(5), r.body);
    } catch (const BadValue& b) {
        return bad(b.field);
    } catch (const json::parse_error&) {
        return bad(say<Msg::PageNotJson>());
    } catch (const json::exception&) {
        return bad("JSON");
    } catch (const std::bad_alloc&) {
        return reply(413, json{{"error", ""}, {"message", say<Msg::PageTooLarge>().in(language_)}});
    }
}

Response Editor::api(const std::string& name, const std::string& text) {
    // An empty body counts as an empty object, so a request without values need not send one.
    const json body = text.empty() ? json::object() : json::parse(text);
    if (!body.is_object()) throw BadValue{"{ }"};
    const auto lang = body.find("lang");
    // A language that is not known falls back to the editor's own, while a `lang` that is no
    // string is refused.
    const Language language = lang == body.end() ? language_ : parseLanguage(textOf(*lang, "lang")).value_or(language_);
    if (name == "alive") {
        pageSeen_ = true;
        lastPage_ = Clock::now();
        return reply(200, json::object());
    }
    if (name == "load") {
        pageSeen_ = true;
        lastPage_ = Clock::now();
        json out{{"target", target_},
                 {"lang", language == Language::Chinese ? "zh" : "en"},
                 {"texts", pageTexts(language)},
                 {"rows", json::array()},
                 {"live", nullptr}};
        if (!lineFile_.empty()) {
            const line::LineFile lf = line::readLineFile(lineFile_);
            json pcs = json::array();
            for (const auto& pc : lf.pcs) pcs.push_back(json::array({pc.name, pc.path}));
            out["line"] = {{"file", lineFile_}, {"pcs", pcs}, {"problems", said(lf.problems, language)}};
        }
        // A file that cannot be read is still answered with 200: the page opens with no rows,
        // `live` null, and the reason in `problem`.
        const FileRead read = readFile(target_);
        if (!read.bytes) {
            out["problem"] = read.problem.in(language);
            return reply(200, out);
        }
        Loaded loaded = rowsOf(*read.bytes);
        // Sent for a broken file as well, so that the page can say which version it started from
        // when it puts a mended table in its place.
        out["live"] = versionOf(*read.bytes);
        out["rows"] = std::move(loaded.rows);
        out["others"] = loaded.others;
        if (!loaded.table) out["broken"] = brokenJson(*read.bytes, language);
        return reply(200, out);
    }
    if (name == "check") {
        const SentRows rows = sentRows(body);
        const TableBytes t = bytesOfTable(rows.cells);
        return reply(200, checkJson(rows, t, diagnose(t.bytes), language));
    }
    if (name == "review" || name == "deploy") {
        const SentRows rows = sentRows(body);
        const TableBytes t = bytesOfTable(rows.cells);
        const Diagnosis d = diagnose(t.bytes);
        ops::DeployRequest q;
        q.shownAs = say<Msg::PageTableName>();
        q.bytes = deployedBytes(t, d);
        q.target = target_;
        q.startedFrom = bytesOfVersion(textOf(member(body, "startedFrom"), "startedFrom"), "startedFrom");
        q.lock.waitSeconds = 0;  // a page is told the file is busy; it never hangs
        // Review and deploy take the same path and differ in this flag alone, so both answers have
        // the same form and the review goes through the same checks.
        q.dryRun = name == "review";
        q.options.consents = consentsOf(body);
        json out = putJson(ops::deploy(q), language);
        out["bytes"] = q.bytes;
        // The rows hosts never find (keys that are no number): said beside
        // the consent that lets them go live.
        out["unseen"] = json::array();
        if (const auto types = hostView(d))  // of the table's bytes: fmt's layout keeps what hosts see
            for (const auto& key : types->leftOut) out["unseen"].push_back(key);
        // Made from `t` and not from q.bytes: the diagnosis, the line numbers and the offsets of
        // the edits belong to the table's bytes, which the layout of fmt may have rearranged.
        out["check"] = checkJson(rows, t, d, language);
        return reply(200, out);
    }
    if (name.rfind("line/", 0) == 0) return lineApi(name.substr(5), body, language);
    if (name == "history") {
        const ops::HistoryResult h = ops::history(target_, LockPolicy{0});
        json out{{"versions", json::array()},
                 {"problems", said(h.problems, language)},
                 {"notes", said(h.settled, language)}};
        if (h.failure) out["failure"] = h.failure->in(language);
        for (const auto& v : h.versions) {
            json item{{"generation", v.generation}, {"file", v.file},   {"made", v.made},
                      {"replaced", v.replaced},     {"types", nullptr}, {"against", nullptr}};
            if (v.types) item["types"] = *v.types;
            if (v.againstLive) {
                item["against"] = {{"added", v.againstLive->added.size()},
                                   {"removed", v.againstLive->removed.size()},
                                   {"changed", v.againstLive->changed.size()}};
                item["changes"] = changesJson(*v.againstLive);  // what a rollback to it changes, for its preview
            }
            out["versions"].push_back(std::move(item));
        }
        return reply(200, out);
    }
    if (name == "rollback") {
        ops::RollbackRequest q;
        q.target = target_;
        // A generation outside 0 to kBackupGenerations - 1 is refused as a bad value before the
        // rollback is tried.
        q.generation =
            static_cast<int>(wholeNumber(member(body, "generation"), "generation", 0, kBackupGenerations - 1));
        q.lock.waitSeconds = 0;
        const ops::RollbackResult r = ops::rollback(q);
        json out = putJson(r.put, language);
        // Sent as the enum's number, so reordering RollbackRefusal changes what the page is told.
        out["refusal"] = static_cast<int>(r.refusal);
        if (r.refusal == ops::RollbackRefusal::NoSuchBackup) out["outcome"] = "refused";
        out["generation"] = r.generation;
        // When the result carries no live bytes, the file is read here so that the page can still
        // show what is in place. If that fails as well, `live` and `rows` are left out.
        if (!r.put.live) {
            if (const FileRead now = readFile(target_); now.bytes) {
                out["live"] = versionOf(*now.bytes);
                out["rows"] = rowsOf(*now.bytes).rows;
            }
        }
        return reply(200, out);
    }
    return reply(404, json{{"error", ""}, {"message", say<Msg::PageBadRequest>(name).in(language)}});
}

namespace {

const char* lineOutcomeName(line::LineOutcome o) {
    switch (o) {
    case line::LineOutcome::Done: return "done";
    case line::LineOutcome::Partly: return "partly";
    case line::LineOutcome::NothingToDo: return "nothing";
    case line::LineOutcome::Ready: return "ready";
    case line::LineOutcome::NeedsConsent: return "consent";
    case line::LineOutcome::Refused: return "refused";
    }
    return "";
}

}  // namespace

// The Line view: one run at a time (status, review, deploy, rollback) in a
// thread of its own; `line/progress` tells how far it is, PC by PC.
Response Editor::lineApi(const std::string& name, const json& body, Language language) {
    if (lineFile_.empty()) return reply(404, json{{"error", ""}, {"message", say<Msg::PageNoLine>().in(language)}});
    const std::shared_ptr<LineJob> job = lineJob_;
    const line::Journal journal(lineFile_);
    if (name == "progress") {
        // Fetched before the lock is taken, so that the running thread does not wait for it when
        // it reports a PC.
        const std::vector<line::Run> runs = journal.runs();
        const std::lock_guard<std::mutex> lock(job->mutex);
        json out{{"running", job->running}, {"action", job->action}, {"pcs", json::array()}};
        if (job->action == "status") {
            for (std::size_t i = 0; i < job->pcs.size(); ++i) {
                json pc{{"name", job->pcs[i].name}, {"path", job->pcs[i].path}, {"state", nullptr}};
                if (const auto& s = job->states[i]) {
                    pc["state"] = line::reachName(s->reach);
                    pc["version"] = s->hash.empty() ? json(nullptr) : json(journal.nameOf(s->hash, runs));
                    pc["hash"] = s->hash;
                    pc["entries"] = s->entries;
                    pc["errors"] = s->errors;
                    pc["problem"] = s->problem.in(language);
                }
                out["pcs"].push_back(std::move(pc));
            }
            return reply(200, out);
        }
        // While a run is under way only its `run` is kept up to date; outcome, problems and
        // consents come with the final result. The page has to look at `running` before it trusts
        // them.
        const line::LineDeployResult& r = job->result;
        out["outcome"] = lineOutcomeName(r.outcome);
        out["problems"] = said(r.problems, language);
        out["run"] = r.run.id;
        out["consents"] = json::array();
        for (const auto& c : r.consents) {
            json removed = json::array();
            for (const auto& [row, n] : c.removed)
                removed.push_back(json::array({std::to_string(row.code), row.en, row.cn, n}));
            out["consents"].push_back({{"consent", consentName(c.consent)}, {"pcs", c.pcs}, {"removed", removed}});
        }
        for (const auto& p : r.run.pcs)
            out["pcs"].push_back({{"name", p.name},
                                  {"path", p.path},
                                  {"outcome", line::outcomeName(p.outcome)},
                                  {"before", journal.nameOf(p.before, runs)},
                                  {"after", journal.nameOf(p.after, runs)},
                                  {"said", said(p.said, language)}});
        return reply(200, out);
    }
    if (name != "start")
        return reply(404, json{{"error", ""}, {"message", say<Msg::PageBadRequest>(name).in(language)}});
    // The whole request is read and checked before the job is touched, so a bad value leaves a run
    // under way, and the last result, as they are.
    const std::string action = textOf(member(body, "action"), "action");
    line::LineDeployRequest deploy;
    line::LineRollbackRequest rollback;
    if (action == "review" || action == "deploy") {
        const SentRows rows = sentRows(body);
        const TableBytes t = bytesOfTable(rows.cells);
        const Diagnosis d = diagnose(t.bytes);
        deploy.newFile = say<Msg::PageTableName>().in(language);
        deploy.bytes = deployedBytes(t, d);
        deploy.lineFile = lineFile_;
        deploy.surveyOnly = action == "review";
        deploy.note = body.contains("note") ? textOf(body["note"], "note") : std::string();
        deploy.consents = consentsOf(body);
        deploy.skipUnreachable = flag(body, "skipUnreachable");
    } else if (action == "rollback") {
        rollback.lineFile = lineFile_;
        rollback.runId = body.contains("run") ? textOf(body["run"], "run") : std::string();
    } else if (action != "status") {
        throw BadValue{"action"};
    }
    {
        // The test and the claim are made under one lock, so of two starts at the same moment one
        // gets the run and the other is told it is busy. The old states and result are cleared
        // here, before the page can ask for progress.
        const std::lock_guard<std::mutex> lock(job->mutex);
        if (job->running) return reply(200, json{{"busy", true}});
        job->running = true;
        job->action = action;
        job->pcs = line::readLineFile(lineFile_).pcs;
        job->states.assign(job->pcs.size(), std::nullopt);
        job->result = {};
    }
    const std::string file = lineFile_;
    // The thread is detached and may outlive the editor, so it takes copies and the shared job and
    // never `this`. The lambda is mutable because `deploy` is given its progress callback inside
    // it.
    std::thread([job, action, deploy, rollback, file]() mutable {
        line::LineDeployResult r;
        try {
            if (action == "status") {
                // Runs without the lock, so progress can be asked for meanwhile; the callback
                // takes it just long enough to store one PC's state.
                const auto all = line::survey(job->pcs, line::Pace{}, [&](std::size_t i, const line::PcState& s) {
                    const std::lock_guard<std::mutex> lock(job->mutex);
                    job->states[i] = s;
                });
                const std::lock_guard<std::mutex> lock(job->mutex);
                for (std::size_t i = 0; i < all.size(); ++i) job->states[i] = all[i];
            } else {
                const auto progress = [&](const line::Run& run) {
                    const std::lock_guard<std::mutex> lock(job->mutex);
                    job->result.run = run;
                };
                deploy.progress = progress;
                r = action == "rollback" ? line::rollbackLine(rollback) : line::deployToLine(deploy);
            }
        } catch (const std::exception&) {
            // An exception that left the thread would end the whole program. It becomes a problem
            // in the result, which the page shows like any other.
            r.problems.push_back(say<Msg::PageLineFailed>());
        }
        // The result and the end of `running` are set under the same lock: a page that sees the
        // run finished also sees its final result. A status run leaves `result` alone, as its
        // answers are in `states`.
        const std::lock_guard<std::mutex> lock(job->mutex);
        if (action != "status") job->result = std::move(r);
        job->running = false;
    }).detach();
    // Says only that the run has begun; how it goes is asked for with line/progress.
    return reply(200, json{{"busy", false}});
}

}  // namespace tool::edit
