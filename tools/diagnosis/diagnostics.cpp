// Diagnosis of a naming file: the JSON library reads the bytes as the lookup
// does (through its event interface, with an iterator that notes where it
// is). A file that reads is checked entry by entry (entries.cpp). One that
// does not gets every character slip at once (lexical.cpp), then the first
// mistake of structure in what is left (structure.cpp).
#include "diagnostics.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <type_traits>
#include <unordered_map>

#include <utf8.h>

#include "core/naming.h"
#include "diagnostics_detail.h"

namespace tool {
namespace detail {

using nlohmann::json;

Lines::Lines(std::string_view bytes) : bytes_(bytes) {
    constexpr std::size_t kEvery = 256;
    starts_.push_back(bytes.substr(0, 3) == kBom ? 3 : 0);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n') starts_.push_back(i + 1);
    for (std::size_t n = 0; n < starts_.size(); ++n) {
        const char* const first = bytes.data() + starts_[n];
        const char* const end = bytes.data() + (n + 1 < starts_.size() ? starts_[n + 1] : bytes.size());
        const char* const invalid = utf8::find_invalid(first, end);
        std::size_t chars = 0;
        const char* last = first;  // of the latest checkpoint
        checkpoints_.push_back({starts_[n], 0, true});
        for (const char* it = first; it < invalid;) {
            utf8::unchecked::next(it);
            ++chars;
            if (it < invalid && static_cast<std::size_t>(it - last) >= kEvery) {
                checkpoints_.push_back({static_cast<std::size_t>(it - bytes.data()), chars, true});
                last = it;
            }
        }
        if (invalid < end) checkpoints_.push_back({static_cast<std::size_t>(invalid - bytes.data()), chars, false});
    }
}

std::size_t Lines::lineStart(std::size_t offset) const {
    return *(std::upper_bound(starts_.begin() + 1, starts_.end(), offset) - 1);
}

Position Lines::at(std::size_t offset) const {
    offset = std::min(offset, bytes_.size());
    const auto next = std::upper_bound(starts_.begin() + 1, starts_.end(), offset);
    const auto line = static_cast<std::size_t>(next - starts_.begin());
    if (offset < *(next - 1)) return {line, 1};  // inside the byte-order mark
    // Characters up to the offset; anything after the line's first byte that
    // is not UTF-8 counts a byte each.
    const auto cp = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset,
                                     [](std::size_t o, const Checkpoint& c) { return o < c.at; }) -
                    1;
    if (!cp->valid) return {line, cp->chars + (offset - cp->at) + 1};
    const char* first = bytes_.data() + cp->at;
    const char* last = bytes_.data() + offset;
    const char* valid = utf8::find_invalid(first, last);
    const auto chars = static_cast<std::size_t>(utf8::distance(first, valid)) + static_cast<std::size_t>(last - valid);
    return {line, cp->chars + chars + 1};
}

std::size_t Lines::offsetOf(Position p) const {
    std::size_t i = starts_[std::min(std::max<std::size_t>(p.line, 1), starts_.size()) - 1];
    for (std::size_t column = 1; column < p.column && i < bytes_.size() && bytes_[i] != '\n'; ++column) {
        const auto c = static_cast<unsigned char>(bytes_[i]);
        i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    }
    return std::min(i, bytes_.size());
}

Message Lines::where(std::size_t offset) const {
    const Position p = at(offset);
    return say<Msg::Place>(std::to_string(p.line), std::to_string(p.column));
}

std::size_t Lines::indentOf(std::size_t offset) const {
    const std::size_t start = lineStart(std::min(offset, bytes_.size()));
    std::size_t i = start;
    while (i < bytes_.size() && (bytes_[i] == ' ' || bytes_[i] == '\t')) ++i;
    return i - start;
}

bool Lines::firstOnLine(std::size_t offset) const {
    offset = std::min(offset, bytes_.size());
    const std::size_t start = std::min(lineStart(offset), offset);
    return start + indentOf(offset) >= offset;  // the white space that begins the line reaches it
}

std::optional<std::size_t> previousNonSpace(std::string_view b, std::size_t offset) {
    offset = std::min(offset, b.size());
    while (offset > 0)
        if (!isSpace(b[--offset])) return offset;
    return std::nullopt;
}

std::string codePoint(std::uint32_t cp) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
}

std::string encode(std::uint32_t cp) {
    std::string out;
    utf8::append(cp, std::back_inserter(out));
    return out;
}

std::string jsonQuoted(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

Message typeName(json::value_t t) {
    switch (t) {
    case json::value_t::null: return say<Msg::TypeNull>();
    case json::value_t::object: return say<Msg::TypeObject>();
    case json::value_t::array: return say<Msg::TypeArray>();
    case json::value_t::string: return say<Msg::TypeString>();
    case json::value_t::boolean: return say<Msg::TypeBoolean>();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return say<Msg::TypeNumber>();
    default: return say<Msg::TypeOther>();
    }
}

Message controlName(std::uint32_t cp) {
    switch (cp) {
    case '\t': return say<Msg::CharTab>();
    case '\n': return say<Msg::CharLineBreak>();
    case '\r': return say<Msg::CharCarriageReturn>();
    default: return say<Msg::CharControl>(codePoint(cp));
    }
}

namespace {

constexpr LookAlike kLookAlikes[] = {
    {0xFF1A, Msg::LookFullwidthColon, ':'},
    {0xFF0C, Msg::LookFullwidthComma, ','},
    {0x3001, Msg::LookIdeographicComma, ','},
    {0xFF1B, Msg::LookFullwidthSemicolon, ','},
    {0x201C, Msg::LookLeftDoubleQuote, '"'},
    {0x201D, Msg::LookRightDoubleQuote, '"'},
    {0x2018, Msg::LookLeftSingleQuote, '"'},
    {0x2019, Msg::LookRightSingleQuote, '"'},
    {0xFF02, Msg::LookFullwidthQuote, '"'},
    {0xFF5B, Msg::LookFullwidthLeftBrace, '{'},
    {0xFF5D, Msg::LookFullwidthRightBrace, '}'},
    {0xFF3B, Msg::LookFullwidthLeftBracket, '['},
    {0xFF3D, Msg::LookFullwidthRightBracket, ']'},
    {0x3010, Msg::LookLeftLenticular, '['},
    {0x3011, Msg::LookRightLenticular, ']'},
    {0xFF0D, Msg::LookFullwidthMinus, '-'},
    {0x2212, Msg::LookMinusSign, '-'},
    {0x3000, Msg::LookIdeographicSpace, ' '},
    {0x00A0, Msg::LookNoBreakSpace, ' '},
    {0x200B, Msg::LookZeroWidthSpace, '\0'},
    {0xFEFF, Msg::LookInnerBom, '\0'},
};

}  // namespace

const LookAlike* lookAlike(std::uint32_t cp) {
    for (const auto& look : kLookAlikes)
        if (look.cp == cp) return &look;
    return nullptr;
}

bool isQuoteLike(std::uint32_t cp) {
    const LookAlike* look = lookAlike(cp);
    return look != nullptr && look->belongs == '"';
}

Message lookAlikeText(const LookAlike& look) {
    const Message name = say(look.name);
    const std::string code = codePoint(look.cp);
    if (look.belongs == '\0') return say<Msg::LookNothingBelongs>(name, code);
    if (look.belongs == ' ') return say<Msg::LookSpaceBelongs>(name, encode(look.cp), code);
    return say<Msg::LookBelongs>(name, encode(look.cp), code, std::string(1, look.belongs));
}

Diagnostic errorAt(const Lines& lines, std::size_t offset, Message text, std::optional<Edit> edit) {
    if (edit) edit->at = lines.at(edit->offset);
    return Diagnostic{lines.at(offset), Severity::Error, std::move(text), false, std::move(edit)};
}

}  // namespace detail

namespace {

using namespace detail;
using nlohmann::json;

// Where the JSON library has got to in the bytes: the offset of the next
// byte it reads, and where the last string began and ended (a key is
// reported at its quote).
struct Tracker {
    std::size_t next = 0;
    std::size_t lastStringStart = 0;
    std::size_t lastStringEnd = 0;
    bool inString = false;
    bool escaped = false;

    void advance(char c) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false, lastStringEnd = next + 1;
        } else if (c == '"') {
            inString = true;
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
    CountingIterator(const char* p, Tracker* tracker) : p_(p), tracker_(tracker) {}

    char operator*() const { return *p_; }
    CountingIterator& operator++() {
        tracker_->advance(*p_);
        ++p_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
    bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

private:
    const char* p_ = nullptr;
    Tracker* tracker_ = nullptr;
};

// Collects the members, their texts and where their values stand as the
// events stream by.
class Collector {
public:
    Collector(std::string_view bytes, Tracker& tracker) : bytes_(bytes), tracker_(tracker) {}

    bool null() { return value(json::value_t::null); }
    bool boolean(bool) { return value(json::value_t::boolean); }
    bool number_integer(json::number_integer_t) { return value(json::value_t::number_integer); }
    bool number_unsigned(json::number_unsigned_t) { return value(json::value_t::number_unsigned); }
    bool number_float(json::number_float_t, const std::string&) { return value(json::value_t::number_float); }
    bool string(std::string& s) { return value(json::value_t::string, &s); }
    bool binary(json::binary_t&) { return value(json::value_t::binary); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        // The value begins after the ':' that follows the name.
        std::size_t at = tracker_.lastStringEnd;
        while (at < bytes_.size() && (isSpace(bytes_[at]) || bytes_[at] == ':')) ++at;
        valueAt_ = at;
        if (depth_ == 1) {
            members.push_back({k, tracker_.lastStringStart, json::value_t::null, {}, {}, at, at, {}});
            text_ = nullptr;
            memberOpen_ = true;
        } else if (depth_ == 2 && !members.empty() && members.back().type == json::value_t::object &&
                   (k == "en" || k == "cn")) {
            text_ = &members.back().texts[k];
            text_->push_back({tracker_.lastStringStart, at, at, json::value_t::null, {}});
            openEnd_ = &text_->back().valueEnd;
        } else if (depth_ == 2) {
            text_ = nullptr;
            if (!members.empty()) {
                members.back().otherNames.emplace_back(k, tracker_.lastStringStart);
                members.back().otherValues.emplace_back(at, at);
                openEnd_ = &members.back().otherValues.back().second;
            }
        }
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception&) {
        failure = Failure{position, std::is_same_v<Exception, json::out_of_range>};
        return false;
    }

    json::value_t top = json::value_t::discarded;
    std::vector<Member> members;
    std::optional<Failure> failure;
    std::size_t maxDepth = 0;
    std::size_t deepAt = 0;  // where nesting first went past kSaneDepth

private:
    bool value(json::value_t type, std::string* s = nullptr) {
        if (depth_ == 0)
            top = type;
        else if (depth_ == 1 && top == json::value_t::object)
            members.back().type = type;
        else if (depth_ == 2 && text_ != nullptr) {
            text_->back().type = type;
            if (s != nullptr) text_->back().value = std::move(*s);
            text_ = nullptr;
        }
        if (type != json::value_t::object && type != json::value_t::array) ended(scalarEnd(type));
        return true;
    }

    bool open(json::value_t type) {
        value(type);
        if (++depth_ == kSaneDepth + 1) deepAt = tracker_.next - 1;
        maxDepth = std::max(maxDepth, depth_);
        return true;
    }

    bool close() {
        --depth_;
        ended(tracker_.next);  // just past the bracket: nothing after it is read yet
        return true;
    }

    // Past a string (its closing quote) or the other scalar at valueAt_.
    std::size_t scalarEnd(json::value_t type) const {
        if (type == json::value_t::string) return tracker_.lastStringEnd;
        std::size_t end = valueAt_;
        while (end < bytes_.size() && (std::isalnum(static_cast<unsigned char>(bytes_[end])) || bytes_[end] == '-' ||
                                       bytes_[end] == '+' || bytes_[end] == '.'))
            ++end;
        return end;
    }

    // A value that is a member of the container at depth_ ended at `end`: a
    // top-level member's, or one of an entry's.
    void ended(std::size_t end) {
        if (depth_ == 1 && memberOpen_) {
            members.back().valueEnd = end;
            memberOpen_ = false;
        } else if (depth_ == 2 && openEnd_ != nullptr) {
            *openEnd_ = end;  // its vector grows at the next name only
            openEnd_ = nullptr;
        }
    }

    std::string_view bytes_;
    Tracker& tracker_;
    std::size_t depth_ = 0;
    std::size_t valueAt_ = 0;  // of the member whose name came last
    std::vector<Text>* text_ = nullptr;
    bool memberOpen_ = false;         // the last top-level member's value has not ended yet
    std::size_t* openEnd_ = nullptr;  // where the end of the entry's member now read goes
};

// One reading of `bytes`, which must outlive it.
struct Parsed {
    explicit Parsed(std::string_view b) : bytes(b), collector(b, tracker) {}
    std::string_view bytes;
    Tracker tracker;
    Collector collector;
};

// Not strict, as the library reads: the first complete value counts.
void parse(Parsed& p) {
    CountingIterator first(p.bytes.data(), &p.tracker), last(p.bytes.data() + p.bytes.size(), &p.tracker);
    json::sax_parse(first, last, &p.collector, json::input_format_t::json, false);
}

// The entries a mended reading found, into `d`: all of them when that
// reading got through, else at least those before its error.
void countFrom(const Parsed& reading, Diagnosis& d) {
    if (reading.collector.top != json::value_t::object) return;
    d.entries = std::max(d.entries, reading.collector.members.size());
    if (!reading.collector.failure) d.entriesUntilError = false;
}

// The same for `bytes` read with `edit` made.
void countMended(std::string_view bytes, const Edit& edit, Diagnosis& d) {
    std::string mended(bytes);
    mended.replace(edit.offset, edit.remove, edit.insert);
    Parsed again(mended);
    parse(again);
    countFrom(again, d);
}

// A file that does not parse: every character slip, then the first
// structural mistake in the bytes with the slips mended.
void explainFailure(std::string_view bytes, const Failure& failure, const Lines& lines, Diagnosis& d) {
    if (const auto encoding = encodingProblem(bytes, failure.position, lines)) {
        d.found.push_back(*encoding);
        d.decoded = decodedText(bytes);
        return;
    }
    const LexicalScan scan = scanCharacters(bytes);
    if (scan.slips.empty()) {
        d.found.push_back(structuralProblem(bytes, failure, lines));
        if (d.found.back().edit) countMended(bytes, *d.found.back().edit, d);
        return;
    }
    Parsed mended(scan.repaired);
    if (!scan.endsInText) parse(mended);
    // With the slips mended the value may end earlier: what follows it is
    // never read, so it is no error.
    const std::size_t end = mended.collector.failure || scan.endsInText ? bytes.size() : mended.tracker.next;
    std::optional<Diagnostic> structural;
    if (mended.collector.failure) structural = structuralProblem(scan.repaired, *mended.collector.failure, lines);
    // The entries the file holds, as read with its slips mended and the
    // mistake of structure too where its mend is certain.
    if (structural && structural->edit)
        countMended(scan.repaired, *structural->edit, d);
    else if (!scan.endsInText)
        countFrom(mended, d);
    for (const auto& s : scan.slips) {
        if (s.at >= end) continue;
        Diagnostic found = errorAt(lines, s.at, s.text, s.edit);
        // A quote missing before them on their line, which the structure
        // shows: they are its doing, not slips of their own.
        if (s.byQuotes && structural && found.at.line == structural->at.line && structural->at < found.at) continue;
        d.found.push_back(std::move(found));
    }
    const auto sameSpot = [&](const Diagnostic& f) { return !(f.at < structural->at) && !(structural->at < f.at); };
    if (structural && std::none_of(d.found.begin(), d.found.end(), sameSpot)) d.found.push_back(std::move(*structural));
    // The file does not read, whatever the mending made of it: never a clean report.
    if (d.found.empty()) d.found.push_back(structuralProblem(bytes, failure, lines));
}

}  // namespace

std::size_t Diagnosis::count(Severity s) const {
    return static_cast<std::size_t>(
        std::count_if(found.begin(), found.end(), [s](const Diagnostic& d) { return d.severity == s; }));
}

std::string applyEdits(std::string bytes, std::vector<Edit> edits, std::vector<Edit>* made) {
    // Chosen back to front; then written front to back in one pass, since a
    // replacement in place would move the rest of the file for every edit.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset > b.offset; });
    std::vector<const Edit*> taken;
    std::size_t limit = bytes.size();
    for (const auto& e : edits) {
        if (e.offset + e.remove > limit) continue;
        limit = e.offset;
        taken.push_back(&e);
        if (made != nullptr) made->push_back(e);
    }
    if (taken.empty()) return bytes;
    std::string out;
    std::size_t next = 0;
    for (auto e = taken.rbegin(); e != taken.rend(); ++e) {
        out.append(bytes, next, (*e)->offset - next);
        out += (*e)->insert;
        next = (*e)->offset + (*e)->remove;
    }
    out.append(bytes, next, std::string::npos);
    return out;
}

std::optional<std::vector<Member>> membersOf(std::string_view bytes) {
    Parsed p(bytes);
    parse(p);
    if (p.collector.failure || p.collector.top != json::value_t::object) return std::nullopt;
    return std::move(p.collector.members);
}

std::vector<const Member*> eachNameOnce(const std::vector<Member>& members) {
    std::vector<const Member*> kept;
    std::unordered_map<std::string_view, std::size_t> placeOf;
    for (const Member& m : members) {
        const auto [at, fresh] = placeOf.emplace(m.key, kept.size());
        if (fresh)
            kept.push_back(&m);
        else
            kept[at->second] = &m;
    }
    return kept;
}

bool isLookupKey(const std::string& key) { return pcbtrans::detail::defectTypeOf(key).has_value(); }

std::vector<std::size_t> fileOrder(const std::vector<std::string_view>& keys) {
    std::vector<std::pair<std::pair<int, std::int64_t>, std::size_t>> ranked;
    ranked.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto type = pcbtrans::detail::defectTypeOf(std::string(keys[i]));
        ranked.push_back({type ? std::make_pair(0, std::int64_t{*type}) : std::make_pair(1, std::int64_t{0}), i});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> order;
    order.reserve(ranked.size());
    for (const auto& r : ranked) order.push_back(r.second);
    return order;
}

namespace {

// The lookup keys of the members in `rest`, the text after a value, read as
// if it went on inside the top-level object: "…}, "6": {…}, "9": …".
std::vector<std::string> typesIn(std::string_view rest) {
    std::vector<std::string> out;
    int depth = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        else if (c == '"') {
            const std::size_t start = i + 1;
            for (++i; i < rest.size() && rest[i] != '"'; ++i)
                if (rest[i] == '\\') ++i;
            const std::string text(rest.substr(start, std::min(i, rest.size()) - start));
            std::size_t j = i + 1;
            while (j < rest.size() && detail::isSpace(rest[j])) ++j;
            if (depth == 0 && j < rest.size() && rest[j] == ':' && isLookupKey(text)) out.push_back(text);
        }
    }
    return out;
}

// One reading: up to the first mistake of structure, where the JSON reading
// stops.
Diagnosis diagnoseOnce(std::string_view bytes) {
    const Lines lines(bytes);
    Parsed parsed(bytes);
    parse(parsed);
    Collector& collector = parsed.collector;

    Diagnosis d;
    d.entries = collector.members.size();
    if (collector.failure) {
        d.entriesUntilError = d.stopped = true;
        explainFailure(bytes, *collector.failure, lines, d);
        return d;
    }
    std::size_t topAt = bytes.substr(0, 3) == kBom ? 3 : 0;
    while (topAt < bytes.size() && isSpace(bytes[topAt])) ++topAt;
    const std::size_t valueEnd = parsed.tracker.next;
    const auto afterValue =
        std::find_if_not(bytes.begin() + static_cast<std::ptrdiff_t>(valueEnd), bytes.end(), isSpace);
    if (collector.top != json::value_t::object) {
        // "1": {…} with no '{' before it: a text, then a ':'.
        if (collector.top == json::value_t::string && afterValue != bytes.end() && *afterValue == ':') {
            d.found.push_back(errorAt(lines, topAt, say<Msg::TopMissingBrace>()));
            return d;
        }
        d.found.push_back(errorAt(lines, topAt, say<Msg::TopNotObject>(typeName(collector.top))));
    } else if (collector.members.empty()) {
        d.found.push_back({lines.at(topAt), Severity::Warning, say<Msg::NoEntries>(), false, std::nullopt});
    }
    checkEntries(bytes, collector.members, lines, d.found);
    d.object = collector.top == json::value_t::object;
    d.members = std::move(collector.members);
    if (collector.maxDepth > kSaneDepth) {
        d.tooDeep = true;
        d.found.push_back({lines.at(collector.deepAt), Severity::Warning,
                           say<Msg::TooDeep>(std::to_string(kSaneDepth), std::to_string(collector.maxDepth)), false,
                           std::nullopt});
    }
    // Whatever follows the value is never read by the library: entries
    // there (after a '}' too many) are types hosts never find.
    if (afterValue != bytes.end()) {
        d.textAfterValue = true;
        d.typesAfterValue = typesIn(bytes.substr(static_cast<std::size_t>(afterValue - bytes.begin())));
        if (d.typesAfterValue.empty()) {
            d.found.push_back(
                errorAt(lines, static_cast<std::size_t>(afterValue - bytes.begin()), say<Msg::TextAfterValue>()));
        } else {
            std::string listed;
            for (const auto& t : d.typesAfterValue) listed += (listed.empty() ? "" : ", ") + t;
            // At the '}' that ended the value: the one to delete, when it is one
            // too many (the members go on after it, from a ',').
            std::optional<Edit> edit;
            if (*afterValue == ',' && bytes[valueEnd - 1] == '}') edit = Edit{valueEnd - 1, 1, {}};
            d.found.push_back(errorAt(lines, valueEnd - 1, say<Msg::TypesAfterValue>(listed), edit));
        }
    }
    std::stable_sort(d.found.begin(), d.found.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.at < b.at; });
    return d;
}

// Where `offset` of the bytes after `made` (one round of edits, as
// applyEdits made them, back to front) was before them; none inside what an
// edit wrote.
std::optional<std::size_t> beforeEdits(std::size_t offset, const std::vector<Edit>& made) {
    std::ptrdiff_t shift = 0;
    for (auto e = made.rbegin(); e != made.rend(); ++e) {  // front to back
        const auto start = static_cast<std::ptrdiff_t>(e->offset) + shift;
        if (static_cast<std::ptrdiff_t>(offset) < start) break;
        if (static_cast<std::ptrdiff_t>(offset) < start + static_cast<std::ptrdiff_t>(e->insert.size()))
            return std::nullopt;
        shift += static_cast<std::ptrdiff_t>(e->insert.size()) - static_cast<std::ptrdiff_t>(e->remove);
    }
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) - shift);
}

bool breaksLines(std::string_view bytes, const Edit& e) {
    return e.insert.find('\n') != std::string::npos ||
           bytes.substr(e.offset, e.remove).find('\n') != std::string_view::npos;
}

// Rounds of mending before check gives up reading on: far more mistakes of
// structure than a file has when someone has edited it by hand.
constexpr int kMendingRounds = 32;

}  // namespace

// Reading stops at the first mistake of structure; its edit (and those of
// every slip found with it) is certain, so the file is read again as mended,
// and what that reading finds is reported too, at its place in the file as
// it is: every mistake in one run, not one a run. Edits that would add or
// remove a line break end the mending (the places after them would move).
Diagnosis diagnose(std::string_view bytes) {
    Diagnosis d = diagnoseOnce(bytes);
    if (d.decoded && d.decoded->size() <= 4 * bytes.size() + 16) {
        // Saved as GBK or UTF-16: what the file holds, read as UTF-8, is the
        // rest of what to mend, placed as Notepad shows the file. Their edits
        // are for the UTF-8 text, not these bytes: diagnose(*decoded) has them.
        const Diagnosis inner = diagnose(*d.decoded);
        for (Diagnostic f : inner.found) {
            f.edit.reset();
            f.member.reset();  // of the decoded text's reading
            f.cell = Cell::File;
            d.found.push_back(std::move(f));
        }
        d.entries = inner.entries;
        d.entriesUntilError = inner.entriesUntilError;
        d.readMended = true;
        return d;
    }
    if (!d.stopped) return d;
    const Lines original(bytes);
    std::string current(bytes);
    std::vector<std::vector<Edit>> rounds;
    Diagnosis last = d;
    for (int round = 0; round < kMendingRounds && last.stopped; ++round) {
        std::vector<Edit> edits;
        bool certain = true;
        for (const auto& f : last.found)
            if (f.edit) {
                if (breaksLines(current, *f.edit)) certain = false;
                edits.push_back(*f.edit);
            }
        if (edits.empty() || !certain) break;
        std::vector<Edit> made;
        std::string next = applyEdits(current, edits, &made);
        if (made.empty()) break;
        rounds.push_back(std::move(made));
        current = std::move(next);
        last = diagnoseOnce(current);
        const Lines lines(current);
        const auto toOriginal = [&](std::size_t offset) -> std::optional<std::size_t> {
            std::optional<std::size_t> at = offset;
            for (auto r = rounds.rbegin(); at && r != rounds.rend(); ++r) at = beforeEdits(*at, *r);
            return at;
        };
        for (const auto& f : last.found) {
            const auto at = toOriginal(lines.offsetOf(f.at));
            if (!at) continue;  // at what a mend wrote
            Diagnostic g = f;
            g.at = original.at(*at);
            g.member.reset();  // of the mended reading
            g.cell = Cell::File;
            if (g.edit) {
                const auto from = toOriginal(g.edit->offset), to = toOriginal(g.edit->offset + g.edit->remove);
                if (from && to && *to - *from == g.edit->remove) {
                    g.edit->offset = *from;
                    g.edit->at = original.at(*from);
                } else {
                    g.edit.reset();
                }
            }
            const bool known = std::any_of(d.found.begin(), d.found.end(), [&](const Diagnostic& k) {
                return k.at.line == g.at.line && k.at.column == g.at.column && k.text == g.text;
            });
            if (!known) d.found.push_back(std::move(g));
        }
    }
    if (!rounds.empty()) {
        d.readMended = true;
        d.entries = last.entries;
        d.entriesUntilError = last.entriesUntilError;
        d.stopped = true;  // the file as it is
    }
    std::stable_sort(d.found.begin(), d.found.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.at < b.at; });
    return d;
}

}  // namespace tool
