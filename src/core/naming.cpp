// The lookup's reading of an entry, and the listing by the same rule.
#include "core/naming.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <utility>

#include "core/entry_picker.h"

namespace pcbtrans::detail {

std::string defectKey(std::int32_t type) { return std::to_string(type); }

std::optional<std::int32_t> defectTypeOf(const std::string& name) {
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), v);
    if (ec != std::errc() || end != name.data() + name.size() || defectKey(v) != name) return std::nullopt;
    return v;
}

PaddedBytes::PaddedBytes(std::string_view bytes) {
    if (!allocate(bytes.size())) throw std::bad_alloc();
    std::memcpy(data_.get(), bytes.data(), bytes.size());
    setSize(bytes.size());
}

bool PaddedBytes::allocate(std::size_t capacity) noexcept {
    data_.reset(new (std::nothrow) char[capacity + kPadding]);
    capacity_ = data_ ? capacity : 0;
    setSize(0);
    return data_ != nullptr;
}

void PaddedBytes::setSize(std::size_t size) noexcept {
    if (!data_) return;
    size_ = std::min(size, capacity_);
    std::memset(data_.get() + size_, 0, kPadding);
}

std::optional<Entry> readEntry(std::string_view bytes, const std::string& key) {
    EntryPicker picker(key);
    // Not strict: reading stops after the first complete value.
    nlohmann::json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &picker, nlohmann::json::input_format_t::json,
                              false);
    auto entry = std::move(picker.entry());
    if (entry && !entry->isObject) entry.reset();
    return entry;
}

std::optional<Entry> lookupEntry(const PaddedBytes& bytes, const std::string& key) {
    std::optional<Entry> entry;
    if (readEntryFast(bytes, key, entry) == FastReading::Picked) return entry;
    // Rejected: the JSON library says why, or disagrees.
    return readEntry(bytes.view(), key);
}

bool applyEntry(const std::optional<Entry>& entry, std::string& enName, std::string& cnName) {
    bool cnFound = false;
    bool enFound = false;
    if (entry) {
        if (entry->cn) {
            cnName = entry->cn->get<std::string>();
            cnFound = true;
        }
        if (entry->en) {
            enName = entry->en->get<std::string>();
            enFound = true;
        }
    }
    if (cnFound && enFound) return true;
    if (!cnFound) cnName = kUnknownDefectCn;
    if (!enFound) enName = kUnknownEn;
    return false;
}

std::optional<Listing> listTypes(std::string_view bytes) {
    // The whole document; like the lookup's reading it stops after the first
    // value, and a repeated name keeps its last member.
    std::istringstream in{std::string(bytes)};
    nlohmann::json config;
    in >> config;
    if (!config.is_object()) return std::nullopt;
    Listing listing;
    for (const auto& [name, member] : config.items()) {
        const auto type = defectTypeOf(name);
        if (!type) {
            listing.leftOut.push_back(name);
            continue;
        }
        std::optional<Entry> entry;
        if (member.is_object()) {
            entry.emplace();
            entry->isObject = true;
            if (const auto en = member.find("en"); en != member.end()) entry->en = *en;
            if (const auto cn = member.find("cn"); cn != member.end()) entry->cn = *cn;
        }
        ListedType listed;
        listed.found = applyEntry(entry, listed.en, listed.cn);
        listing.types.insert_or_assign(*type, std::move(listed));
    }
    return listing;
}

}  // namespace pcbtrans::detail
