// The straightforward reading of a naming file (the whole document with
// `fin >> config`, then the lookup), kept as the reference that the library's
// one-pass reading must match byte for byte: result, both texts, and the
// exception's type and message.
#pragma once

#include <exception>
#include <sstream>
#include <string>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "pcbtrans_detail.h"

namespace differential {

inline bool referenceLookup(std::istream& fin, int type, std::string& enName, std::string& cnName) {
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

inline bool libraryLookup(std::istream& fin, int type, std::string& enName, std::string& cnName) {
    const auto entry = pcbtrans::detail::readEntry(fin, std::to_string(type));
    return pcbtrans::detail::applyEntry(entry, enName, cnName);
}

// Everything a caller can observe of one lookup.
struct Outcome {
    bool result = false;
    std::string en = "previous English";
    std::string cn = "previous Chinese";
    std::string error;  // dynamic type and what() of an exception

    bool operator==(const Outcome& o) const {
        return result == o.result && en == o.en && cn == o.cn && error == o.error;
    }
    bool operator!=(const Outcome& o) const { return !(*this == o); }
};

template <class Lookup>
Outcome outcomeOf(Lookup lookup, const std::string& bytes, int type) {
    Outcome o;
    std::istringstream in(bytes);
    try {
        o.result = lookup(in, type, o.en, o.cn);
    } catch (const std::exception& e) {
        o.error = std::string(typeid(e).name()) + ": " + e.what();
    }
    return o;
}

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{result " << o.result << ", en \"" << o.en << "\", cn \"" << o.cn << "\", error \""
              << o.error << "\"}";
}

}  // namespace differential
