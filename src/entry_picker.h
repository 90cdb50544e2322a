// The JSON library's event handler that picks one entry out of a naming file
// as it goes by. Header-only, so that the benchmarks can time the one-pass
// reading from a stream beside the library's own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "pcbtrans_detail.h"

namespace pcbtrans::detail {

// Keeps, out of the event stream of one JSON value, just what the lookup of
// `key` needs; everything else is dropped as it goes by.
class EntryPicker {
    using json = nlohmann::json;

public:
    explicit EntryPicker(const std::string& key) : key_(key) {}

    std::optional<Entry>& entry() { return entry_; }

    bool null() { return scalar([] { return json(nullptr); }); }
    bool boolean(bool v) { return scalar([v] { return json(v); }); }
    bool number_integer(json::number_integer_t v) { return scalar([v] { return json(v); }); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar([v] { return json(v); }); }
    bool number_float(json::number_float_t v, const std::string&) {
        return scalar([v] { return json(v); });
    }
    bool string(std::string& v) { return scalar([&v] { return json(std::move(v)); }); }
    bool binary(json::binary_t&) { return scalar([] { return json::binary({}); }); }

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        if (depth_ == 1) {
            inEntry_ = topIsObject_ && k == key_;
            if (inEntry_) entry_.emplace();  // a repeated name replaces the earlier member
            slot_ = nullptr;
        } else if (depth_ == 2 && inEntry_ && entry_->isObject) {
            slot_ = k == "en" ? &entry_->en : k == "cn" ? &entry_->cn : nullptr;
        }
        return true;
    }

    // The parser's own exception objects, rethrown with their real types.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        throw ex;
    }

private:
    // The member of the entry that the value now starting belongs to, if any.
    std::optional<json>* target() const {
        return depth_ == 2 && inEntry_ && entry_->isObject ? slot_ : nullptr;
    }

    template <class Make>
    bool scalar(Make make) {
        if (auto* t = target()) *t = make();
        return true;
    }

    bool open(json::value_t type) {
        if (depth_ == 0) {
            topIsObject_ = type == json::value_t::object;
        } else if (depth_ == 1 && inEntry_) {
            entry_->isObject = type == json::value_t::object;
        } else if (auto* t = target()) {
            *t = json(type);  // only the type matters: the lookup wants strings
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    const std::string& key_;
    std::optional<Entry> entry_;
    std::optional<json>* slot_ = nullptr;
    std::size_t depth_ = 0;
    bool topIsObject_ = false;
    bool inEntry_ = false;
};

}  // namespace pcbtrans::detail
