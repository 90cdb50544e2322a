// `pcbtrans check`: reads a naming file through the JSON library's event
// interface, with an input iterator that counts lines and columns, and reports
// what would make the library throw, fall back or ignore text.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "naming_file.h"

namespace tool {
namespace {

using nlohmann::json;

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;  // of the last byte read, counted in bytes as the JSON library does
    bool operator<(const Position& o) const {
        return line != o.line ? line < o.line : column < o.column;
    }
};

// Where the reading has got to. Besides the position of the last byte read it
// notes where the last string began, so that a key is reported at its opening
// quote, and where the first value began.
struct Tracker {
    Position at;
    Position lastStringStart;
    std::optional<Position> firstValue;
    bool inString = false;
    bool escaped = false;

    void advance(char c) {
        if (c == '\n') {
            ++at.line;
            at.column = 0;
        } else {
            ++at.column;
        }
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
            lastStringStart = at;
        }
        if (!firstValue && c != ' ' && c != '\t' && c != '\n' && c != '\r' &&
            static_cast<unsigned char>(c) < 0x80)  // a byte-order mark is not the value
            firstValue = at;
    }
};

// An input iterator over a stream buffer that moves the tracker along.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    CountingIterator() = default;
    CountingIterator(std::istreambuf_iterator<char> it, Tracker* tracker) : it_(it), tracker_(tracker) {}

    char operator*() const { return *it_; }
    CountingIterator& operator++() {
        tracker_->advance(*it_);
        ++it_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& o) const { return it_ == o.it_; }
    bool operator!=(const CountingIterator& o) const { return !(it_ == o.it_); }

private:
    std::istreambuf_iterator<char> it_;
    Tracker* tracker_ = nullptr;
};

struct Diagnostic {
    Position at;
    bool error;
    std::string text;
};

std::string quoted(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

// "a string", "an object", "null", … for the messages.
std::string typeName(json::value_t t) {
    const std::string name = json(t).type_name();
    if (name == "null") return name;
    return (name == "object" || name == "array" ? "an " : "a ") + name;
}

std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string where(const Position& p) { return std::to_string(p.line) + ":" + std::to_string(p.column); }

// One occurrence of "en" or "cn" in an entry.
struct Text {
    Position at;
    json::value_t type = json::value_t::null;
    bool empty = false;
};

// One occurrence of a top-level member.
struct Member {
    std::string key;
    Position at;
    json::value_t type = json::value_t::null;
    std::map<std::string, std::vector<Text>> texts;  // "en" and "cn", every occurrence
};

// Collects the members and their texts as the events stream by.
class Collector {
public:
    explicit Collector(Tracker& tracker) : tracker_(tracker) {}

    bool null() { return value(json::value_t::null); }
    bool boolean(bool) { return value(json::value_t::boolean); }
    bool number_integer(json::number_integer_t) { return value(json::value_t::number_integer); }
    bool number_unsigned(json::number_unsigned_t) { return value(json::value_t::number_unsigned); }
    bool number_float(json::number_float_t, const std::string&) { return value(json::value_t::number_float); }
    bool string(std::string& s) { return value(json::value_t::string, s.empty()); }
    bool binary(json::binary_t&) { return value(json::value_t::binary); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return --depth_, true; }
    bool end_array() { return --depth_, true; }

    bool key(std::string& k) {
        if (depth_ == 1) {
            members.push_back({k, tracker_.lastStringStart, json::value_t::null, {}});
            text_ = nullptr;
        } else if (depth_ == 2 && !members.empty() && members.back().type == json::value_t::object &&
                   (k == "en" || k == "cn")) {
            text_ = &members.back().texts[k];
            text_->push_back({tracker_.lastStringStart});
        } else if (depth_ == 2) {
            text_ = nullptr;
        }
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        failure = ex.what();
        return false;
    }

    json::value_t top = json::value_t::discarded;
    std::vector<Member> members;
    std::optional<std::string> failure;

private:
    bool value(json::value_t type, bool empty = false) {
        if (depth_ == 0) top = type;
        else if (depth_ == 1 && top == json::value_t::object) members.back().type = type;
        else if (depth_ == 2 && text_ != nullptr) {
            text_->back().type = type;
            text_->back().empty = empty;
            text_ = nullptr;
        }
        return true;
    }

    bool open(json::value_t type) {
        value(type);
        ++depth_;
        return true;
    }

    Tracker& tracker_;
    std::size_t depth_ = 0;
    std::vector<Text>* text_ = nullptr;
};

const Member& position(const Member* m) { return *m; }
const Text& position(const Text& t) { return t; }

std::string lookupHint(const std::string& key) {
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

// Warnings for every occurrence but the last, which the JSON library keeps.
template <class Occurrence>
void repeated(const std::vector<Occurrence>& all, const std::string& name, std::vector<Diagnostic>& out) {
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        out.push_back({position(all[i]).at, false,
                       name + " is repeated; the one at " + where(position(all.back()).at) +
                           " wins, the JSON library keeps only the last"});
}

void diagnoseMembers(const Collector& c, std::vector<Diagnostic>& out) {
    std::map<std::string, std::vector<const Member*>> byKey;
    for (const auto& m : c.members) byKey[m.key].push_back(&m);

    for (const auto& [key, all] : byKey) {
        repeated(all, "key " + quoted(key), out);

        const Member& m = *all.back();
        if (!isLookupKey(key)) {
            out.push_back({m.at, false,
                           "key " + quoted(key) + " can never be looked up: types are written as"
                           " decimal 32-bit integers, no sign, spaces or leading zeros" + lookupHint(key)});
            continue;
        }
        if (m.type != json::value_t::object) {
            out.push_back({m.at, false,
                           "entry " + quoted(key) + " is " + typeName(m.type) +
                               ", not an object: the type gets the fallback texts"});
            continue;
        }
        for (const char* name : {"en", "cn"}) {
            const auto found = m.texts.find(name);
            if (found == m.texts.end()) {
                out.push_back({m.at, false,
                               "entry " + quoted(key) + " has no \"" + name + "\": the type gets the fallback " +
                                   (std::string(name) == "en" ? "\"Unkonwn\"" : "\"未配置缺陷名\"")});
                continue;
            }
            const std::string what = std::string("\"") + name + "\" of entry " + quoted(key);
            repeated(found->second, what, out);
            const Text& t = found->second.back();
            if (t.type != json::value_t::string)
                out.push_back({t.at, true, what + " is " + typeName(t.type) +
                                               ", not a string: the lookup throws a type error"});
            else if (t.empty)
                out.push_back({t.at, false, what + " is empty"});
        }
    }
}

}  // namespace

bool isLookupKey(const std::string& key) {
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
    return ec == std::errc() && end == key.data() + key.size() && std::to_string(v) == key;
}

CheckResult checkNamingFile(const std::string& path, std::ostream& out, bool quiet) {
    std::ifstream fin(path, std::ios::binary);
    if (!fin.is_open()) {
        out << path << ": error: cannot open the file\n";
        return CheckResult::Errors;
    }

    Tracker tracker;
    Collector collector(tracker);
    CountingIterator first(std::istreambuf_iterator<char>(fin), &tracker), last;
    // Not strict, as the library reads: the first complete value counts.
    json::sax_parse(first, last, &collector, json::input_format_t::json, false);

    std::vector<Diagnostic> found;
    if (collector.failure) {
        found.push_back({tracker.at, true, *collector.failure});
    } else {
        if (collector.top != json::value_t::object)
            found.push_back({tracker.firstValue.value_or(Position{1, 1}), true,
                             "the top-level value is " + typeName(collector.top) +
                                 ", not an object: no type can be found"});
        diagnoseMembers(collector, found);
        // Whatever follows the value is never read by the library.
        for (std::istreambuf_iterator<char> it(fin), end; it != end; ++it) {
            tracker.advance(*it);
            if (*it != ' ' && *it != '\t' && *it != '\n' && *it != '\r') {
                found.push_back({tracker.at, false, "text after the first complete value is ignored"});
                break;
            }
        }
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.at < b.at; });
    std::size_t errors = 0;
    for (const auto& d : found) {
        errors += d.error;
        out << path << ':' << d.at.line << ':' << std::max<std::size_t>(d.at.column, 1) << ": "
            << (d.error ? "error" : "warning") << ": " << d.text << '\n';
    }
    const std::size_t warnings = found.size() - errors;
    if (!quiet)
        out << path << ": " << count(collector.members.size(), "entry", "entries") << ", "
            << count(errors, "error", "errors") << ", "
            << count(warnings, "warning", "warnings") << '\n';
    return errors > 0 ? CheckResult::Errors : warnings > 0 ? CheckResult::Warnings : CheckResult::Clean;
}

}  // namespace tool
