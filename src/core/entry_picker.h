// The JSON library's event handler that picks one entry out of a naming file
// as it goes by. Header-only, so that the benchmarks can time the one-pass
// reading from a stream beside the library's own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/naming.h"

namespace pcbtrans::detail {

// Where the events of one JSON value stand relative to the entry for `key`,
// whichever parser sends them: it keeps what the lookup needs and drops the
// rest as it goes by.
class EntryTrack {
    using json = nlohmann::json;

public:
    explicit EntryTrack(const std::string& key) : key_(key) {}

    std::optional<Entry>& entry() { return entry_; }

    // Whether a key at this point is one the lookup looks at.
    bool keyMatters() const { return depth_ == 1 || (depth_ == 2 && inEntry_ && entry_->isObject); }

    void key(std::string_view k) {
        if (depth_ == 1) {
            inEntry_ = sameText(k, key_);
            if (inEntry_) entry_.emplace();  // a repeated name replaces the earlier member
            slot_ = nullptr;
        } else if (keyMatters()) {
            slot_ = k == "en" ? &entry_->en : k == "cn" ? &entry_->cn : nullptr;
        }
    }

    // The member of the entry that the value now starting belongs to, if any.
    std::optional<json>* target() const { return depth_ == 2 && inEntry_ && entry_->isObject ? slot_ : nullptr; }

    void open(json::value_t type) {
        if (depth_ == 1 && inEntry_) {
            entry_->isObject = type == json::value_t::object;
        } else if (auto* t = target()) {
            *t = json(type);  // only the type matters: the lookup wants strings
        }
        ++depth_;
    }

    void close() { --depth_; }

private:
    // Names are short: a loop costs less than the call memcmp would be.
    static bool sameText(std::string_view a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    const std::string& key_;
    std::optional<Entry> entry_;
    std::optional<json>* slot_ = nullptr;
    std::size_t depth_ = 0;
    bool inEntry_ = false;
};

// The JSON library's event handler for the lookup.
class EntryPicker {
    using json = nlohmann::json;

public:
    explicit EntryPicker(const std::string& key) : track_(key) {}

    std::optional<Entry>& entry() { return track_.entry(); }

    bool null() {
        return scalar([] { return json(nullptr); });
    }
    bool boolean(bool v) {
        return scalar([v] { return json(v); });
    }
    bool number_integer(json::number_integer_t v) {
        return scalar([v] { return json(v); });
    }
    bool number_unsigned(json::number_unsigned_t v) {
        return scalar([v] { return json(v); });
    }
    bool number_float(json::number_float_t v, const std::string&) {
        return scalar([v] { return json(v); });
    }
    bool string(std::string& v) {
        return scalar([&v] { return json(std::move(v)); });
    }
    bool binary(json::binary_t&) {
        return scalar([] { return json::binary({}); });
    }

    bool start_object(std::size_t) { return track_.open(json::value_t::object), true; }
    bool start_array(std::size_t) { return track_.open(json::value_t::array), true; }
    bool end_object() { return track_.close(), true; }
    bool end_array() { return track_.close(), true; }
    bool key(std::string& k) { return track_.key(k), true; }

    // The parser's own exception objects, rethrown with their real types.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        throw ex;
    }

private:
    template <class Make>
    bool scalar(Make make) {
        if (auto* t = track_.target()) *t = make();
        return true;
    }

    EntryTrack track_;
};

}  // namespace pcbtrans::detail
