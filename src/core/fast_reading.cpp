// The fast reading of a naming file: Boost.JSON's validating event parser
// picks the entry from the bytes in memory. It must never accept what the JSON
// library rejects; where its defaults are looser (numbers beyond double) it is
// made to give up, and the caller reads the bytes again with the JSON library.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/entry_picker.h"
#include "core/naming.h"

namespace pcbtrans::detail {
namespace {

namespace bj = boost::json;
using nlohmann::json;

// Far deeper than any naming file; a deeper one takes the JSON library's road,
// which has no depth limit of its own.
constexpr std::size_t kMaxDepth = 64;

// Whether the JSON library, which converts with std::strtod after putting the
// locale's decimal point in place of '.', finds `text` beyond double.
bool overflowsAsTheJsonLibraryReads(std::string text) {
    const char point = *std::localeconv()->decimal_point;
    if (point != '.')
        for (auto& c : text)
            if (c == '.') c = point;
    return !std::isfinite(std::strtod(text.c_str(), nullptr));
}

// Boost.JSON's event handler for the lookup.
class FastPicker {
public:
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

    explicit FastPicker(const std::string& key) : track_(key) {}

    std::optional<Entry>& entry() { return track_.entry(); }

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }
    bool on_object_begin(bj::error_code&) { return track_.open(json::value_t::object), true; }
    bool on_array_begin(bj::error_code&) { return track_.open(json::value_t::array), true; }
    bool on_object_end(std::size_t, bj::error_code&) { return track_.close(), true; }
    bool on_array_end(std::size_t, bj::error_code&) { return track_.close(), true; }

    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        if (track_.keyMatters()) part_.append(s.data(), s.size());
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        if (!track_.keyMatters()) return true;
        std::string_view name(s.data(), s.size());
        if (!part_.empty()) name = part_.append(name);  // the key came in pieces
        track_.key(name);
        part_.clear();
        return true;
    }

    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
        if (track_.target() != nullptr) part_.append(s.data(), s.size());
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
        if (auto* t = track_.target()) {
            part_.append(s.data(), s.size());
            *t = json(std::move(part_));
            part_ = std::string();
        }
        return true;
    }

    bool on_number_part(bj::string_view s, bj::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t, bj::string_view, bj::error_code&) {
        return scalar(json::value_t::number_integer);
    }
    bool on_uint64(std::uint64_t, bj::string_view, bj::error_code&) {
        return scalar(json::value_t::number_unsigned);
    }
    // Boost.JSON makes infinity of a number beyond double; the JSON library
    // throws out_of_range for it. Only texts near the limit are converted again.
    bool on_double(double d, bj::string_view s, bj::error_code& ec) {
        if (!std::isfinite(d) ||
            (std::fabs(d) > 1e308 && overflowsAsTheJsonLibraryReads(number_.append(s.data(), s.size())))) {
            ec = bj::error::exponent_overflow;
            return false;
        }
        return scalar(json::value_t::number_float);
    }
    bool on_bool(bool, bj::error_code&) { return scalar(json::value_t::boolean); }
    bool on_null(bj::error_code&) { return scalar(json::value_t::null); }

    // Comments are off in the parse options; these are never called.
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

private:
    bool scalar(json::value_t type) {
        number_.clear();
        if (auto* t = track_.target()) *t = json(type);  // only the type matters: the lookup wants strings
        return true;
    }

    EntryTrack track_;
    std::string part_;    // a key or string that arrives in pieces
    std::string number_;  // likewise a number's text
};

}  // namespace

bool readEntryFast(std::string_view bytes, const std::string& key, std::optional<Entry>& entry) {
    // One leading byte-order mark is skipped, as the JSON library does.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.remove_prefix(3);

    bj::parse_options options;  // strict RFC 8259: no comments, no trailing commas, valid UTF-8
    options.max_depth = kMaxDepth;
    bj::basic_parser<FastPicker> parser(options, key);
    bj::error_code ec;
    // Stops after the first complete value; what follows is not looked at.
    parser.write_some(false, bytes.data(), bytes.size(), ec);
    if (ec || !parser.done()) return false;
    entry = std::move(parser.handler().entry());
    if (entry && !entry->isObject) entry.reset();
    return true;
}

}  // namespace pcbtrans::detail
