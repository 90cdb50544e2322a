// The straightforward reading of a naming file (the whole document with
// `fin >> config` from a stream, then the lookup), kept as the reference that
// the library's reading (the fast parser, the JSON library's one-pass reading
// where that gives up) must match byte for byte: result, both texts, and the
// exception's type and message.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "pcbtrans_detail.h"

namespace differential {

inline bool referenceLookup(const std::string& bytes, int type, std::string& enName, std::string& cnName) {
    std::istringstream fin(bytes);
    nlohmann::json config;
    fin >> config;
    bool cnFound = false;
    bool enFound = false;
    const std::string key = std::to_string(type);
    if (config.is_object() && config.contains(key)) {
        const nlohmann::json& entry = config.at(key);
        if (entry.is_object() && entry.contains("cn")) {
            cnName = entry.at("cn").get<std::string>();
            cnFound = true;
        }
        if (entry.is_object() && entry.contains("en")) {
            enName = entry.at("en").get<std::string>();
            enFound = true;
        }
    }
    if (cnFound && enFound) return true;
    if (!cnFound) cnName = "\xe6\x9c\xaa\xe9\x85\x8d\xe7\xbd\xae\xe7\xbc\xba\xe9\x99\xb7\xe5\x90\x8d";  // 未配置缺陷名
    if (!enFound) enName = "Unkonwn";
    return false;
}

inline bool libraryLookup(const std::string& bytes, int type, std::string& enName, std::string& cnName) {
    const auto entry = pcbtrans::detail::lookupEntry(pcbtrans::detail::PaddedBytes(bytes), std::to_string(type));
    return pcbtrans::detail::applyEntry(entry, enName, cnName);
}

// The JSON library's one-pass reading alone, which the library falls back on.
inline bool onePassLookup(const std::string& bytes, int type, std::string& enName, std::string& cnName) {
    const auto entry = pcbtrans::detail::readEntry(bytes, std::to_string(type));
    return pcbtrans::detail::applyEntry(entry, enName, cnName);
}

// Whether the fast parser took the bytes itself rather than giving up.
inline bool fastAccepts(const std::string& bytes, int type) {
    std::optional<pcbtrans::detail::Entry> entry;
    return pcbtrans::detail::readEntryFast(pcbtrans::detail::PaddedBytes(bytes), std::to_string(type), entry) ==
           pcbtrans::detail::FastReading::Picked;
}

// The first stage of the library's reading alone (64 bytes at a time, for
// the usual shape); a lookup as the library's when it takes the bytes.
inline bool blocksAccept(const std::string& bytes, int type) {
    std::optional<pcbtrans::detail::Entry> entry;
    return pcbtrans::detail::readEntryByBlocks(pcbtrans::detail::PaddedBytes(bytes), std::to_string(type), entry) ==
           pcbtrans::detail::FastReading::Picked;
}
inline bool blocksLookup(const std::string& bytes, int type, std::string& enName, std::string& cnName) {
    std::optional<pcbtrans::detail::Entry> entry;
    if (pcbtrans::detail::readEntryByBlocks(pcbtrans::detail::PaddedBytes(bytes), std::to_string(type), entry) !=
        pcbtrans::detail::FastReading::Picked)
        throw std::runtime_error("the block reading gave up");
    return pcbtrans::detail::applyEntry(entry, enName, cnName);
}

// Everything a caller can observe of one lookup.
struct Outcome {
    bool result = false;
    std::string en = "previous English";
    std::string cn = "previous Chinese";
    std::string error;       // dynamic type and what() of an exception
    bool malformed = false;  // the exception says the bytes are not JSON (not a type error)

    bool operator==(const Outcome& o) const {
        return result == o.result && en == o.en && cn == o.cn && error == o.error;
    }
    bool operator!=(const Outcome& o) const { return !(*this == o); }
};

template <class Lookup>
Outcome outcomeOf(Lookup lookup, const std::string& bytes, int type) {
    Outcome o;
    try {
        o.result = lookup(bytes, type, o.en, o.cn);
    } catch (const nlohmann::json::type_error& e) {
        o.error = std::string(typeid(e).name()) + ": " + e.what();
    } catch (const std::exception& e) {
        o.error = std::string(typeid(e).name()) + ": " + e.what();
        o.malformed = true;
    }
    return o;
}

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{result " << o.result << ", en \"" << o.en << "\", cn \"" << o.cn << "\", error \"" << o.error
              << "\"}";
}

}  // namespace differential
