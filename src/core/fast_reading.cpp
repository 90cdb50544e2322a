// The fast reading of a naming file: Boost.JSON's validating event parser
// picks the entry from the file's bytes as they are read, piece by piece. It
// must never accept what the JSON library rejects; where its defaults are
// looser (numbers beyond double) it is made to give up, and the caller reads
// the bytes again with the JSON library.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "core/entry_picker.h"
#include "core/naming.h"

namespace pcbtrans::detail {
namespace {

namespace bj = boost::json;
using nlohmann::json;

// Far deeper than any naming file; a deeper one takes the JSON library's road,
// which has no depth limit of its own.
constexpr std::size_t kMaxDepth = 64;
// A number's text is kept while it arrives in pieces, for the overflow test
// below; a longer one takes the JSON library's road, so that the text kept
// stays small whatever the file.
constexpr std::size_t kMaxNumberText = 4096;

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

    explicit FastPicker(const std::string& key) : track_(key), keyCap_(std::max<std::size_t>(key.size(), 2) + 1) {}

    std::optional<Entry>& entry() { return track_.entry(); }

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }
    bool on_object_begin(bj::error_code&) { return track_.open(json::value_t::object), true; }
    bool on_array_begin(bj::error_code&) { return track_.open(json::value_t::array), true; }
    bool on_object_end(std::size_t, bj::error_code&) { return track_.close(), true; }
    bool on_array_end(std::size_t, bj::error_code&) { return track_.close(), true; }

    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        if (track_.keyMatters()) appendKeyPart(s);
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        if (!track_.keyMatters()) return true;
        std::string_view name(s.data(), s.size());
        if (!part_.empty()) {  // the key came in pieces
            appendKeyPart(s);
            name = part_;
        }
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

    bool on_number_part(bj::string_view s, bj::error_code& ec) {
        if (number_.size() + s.size() > kMaxNumberText) {
            ec = bj::error::exponent_overflow;  // any error: the JSON library reads it
            return false;
        }
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t, bj::string_view, bj::error_code&) { return scalar(json::value_t::number_integer); }
    bool on_uint64(std::uint64_t, bj::string_view, bj::error_code&) { return scalar(json::value_t::number_unsigned); }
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
    // Only as much of a key as can tell it from `key`, "en" and "cn": a
    // longer one is cut to one byte more than those, which none of them
    // equals.
    void appendKeyPart(bj::string_view s) {
        part_.append(s.data(), std::min(s.size(), keyCap_ - std::min(keyCap_, part_.size())));
    }

    bool scalar(json::value_t type) {
        number_.clear();
        if (auto* t = track_.target()) *t = json(type);  // only the type matters: the lookup wants strings
        return true;
    }

    EntryTrack track_;
    std::size_t keyCap_;
    std::string part_;    // a key or string that arrives in pieces
    std::string number_;  // likewise a number's text
};

}  // namespace

FastReading readEntryFast(const ByteSource& source, const std::string& key, std::optional<Entry>& entry) {
    const std::size_t capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(source.size, 4, kReadPiece));
    const std::unique_ptr<char[]> buffer(new char[capacity]);

    bj::parse_options options;  // strict RFC 8259: no comments, no trailing commas, valid UTF-8
    options.max_depth = kMaxDepth;
    bj::basic_parser<FastPicker> parser(options, key);
    bj::error_code ec;
    for (bool first = true;; first = false) {
        const long long n = source.read(source.context, buffer.get(), capacity);
        if (n < 0) return FastReading::ReadFailed;
        if (n == 0) {
            parser.write_some(false, nullptr, 0, ec);  // the end: a number at the top ends here
            break;
        }
        const char* data = buffer.get();
        auto size = static_cast<std::size_t>(n);
        if (first && size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
            data += 3;  // one leading byte-order mark is skipped, as the JSON library does
            size -= 3;
        } else if (first && size < 3 && data[0] == '\xEF') {
            return FastReading::GaveUp;  // a mark cut short: the JSON library says what it is
        }
        // Stops after the first complete value; what follows is not read.
        parser.write_some(true, data, size, ec);
        if (ec || parser.done()) break;
    }
    if (ec || !parser.done()) return FastReading::GaveUp;
    entry = std::move(parser.handler().entry());
    if (entry && !entry->isObject) entry.reset();
    return FastReading::Picked;
}

}  // namespace pcbtrans::detail
