// The tool's view of what hosts get from a naming file (list, deploy, diff
// and the page show it), against the library's own lookups of the same
// bytes.
#pragma once

#include <cstddef>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "operations.h"
#include "differential.h"

namespace host_view {

// Empty when the view agrees with the lookups (every listed type, each of
// `probes` that is not listed, the keys no type is looked up by), else what
// differs.
template <std::size_t N>
std::string disagreement(const std::string& bytes, const int (&probes)[N]) {
    using differential::libraryLookup;
    using differential::Outcome;
    using differential::outcomeOf;
    std::ostringstream why;
    const auto view = tool::typesOf(bytes);
    nlohmann::json config;
    try {
        std::istringstream fin(bytes);
        fin >> config;
    } catch (const nlohmann::json::exception&) {
        // Bytes that are not JSON: hosts get an error for every type.
        if (view) why << "a view of bytes that are not JSON";
        const Outcome got = outcomeOf(libraryLookup, bytes, probes[0]);
        if (!got.malformed) why << "bytes the reference cannot read, but the lookup gives " << got;
        return why.str();
    }
    if (!view) {
        // No object, or a text that is not a string: the lookup of one type throws.
        if (!config.is_object()) return {};
        for (const auto& item : config.items()) {
            const auto type = pcbtrans::detail::defectTypeOf(item.key());
            if (type && !outcomeOf(libraryLookup, bytes, *type).error.empty()) return {};
        }
        return "no view, though every lookup answers";
    }
    if (!config.is_object()) return "a view of a file whose top level is no object";
    std::set<std::string> leftOut;
    for (const auto& item : config.items())
        if (!pcbtrans::detail::defectTypeOf(item.key())) leftOut.insert(item.key());
    if (std::set<std::string>(view->leftOut.begin(), view->leftOut.end()) != leftOut ||
        view->leftOut.size() != leftOut.size())
        why << "the keys left out differ\n";
    bool allFound = true;
    for (const auto& [type, row] : view->rows) {
        const Outcome got = outcomeOf(libraryLookup, bytes, type);
        allFound = allFound && got.result;
        if (got.en != row.en || got.cn != row.cn || !got.error.empty())
            why << "type " << type << ": in the view " << row.en << " / " << row.cn << ", lookup " << got << '\n';
    }
    if (allFound != view->allFound) why << "allFound is " << view->allFound << ", the lookups say " << allFound << '\n';
    Outcome fallback;
    fallback.en = "Unkonwn";
    fallback.cn = "\xe6\x9c\xaa\xe9\x85\x8d\xe7\xbd\xae\xe7\xbc\xba\xe9\x99\xb7\xe5\x90\x8d";
    for (const int type : probes) {
        if (view->rows.count(type)) continue;
        const Outcome got = outcomeOf(libraryLookup, bytes, type);
        if (got != fallback) why << "type " << type << " is not in the view, but the lookup gives " << got << '\n';
    }
    return why.str();
}

}  // namespace host_view
