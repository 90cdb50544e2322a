// `pcbtrans list`: every defect type of a naming file with the texts hosts get.
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "diagnostics.h"
#include "files.h"
#include "messages.h"

namespace tool {

namespace {

// The same rules as the lookup: a missing text gets its fallback, a
// non-string one throws the JSON library's type error.
NamingTypes typesOfObject(const nlohmann::json& config) {
    NamingTypes types;
    for (const auto& [key, entry] : config.items()) {
        if (!isLookupKey(key)) {
            types.leftOut.push_back(key);
            continue;
        }
        const auto type = static_cast<std::int32_t>(std::stol(key));
        Row row{type, "Unkonwn", "未配置缺陷名"};
        const bool hasCn = entry.is_object() && entry.contains("cn");
        const bool hasEn = entry.is_object() && entry.contains("en");
        if (hasCn) row.cn = entry.at("cn").get<std::string>();
        if (hasEn) row.en = entry.at("en").get<std::string>();
        types.allFound = types.allFound && hasCn && hasEn;
        types.rows.insert_or_assign(type, std::move(row));
    }
    return types;
}

}  // namespace

std::optional<NamingTypes> typesOf(const std::string& bytes) {
    try {
        std::istringstream in(bytes);
        nlohmann::json config;
        in >> config;  // reading stops after the first value, as in the library
        if (!config.is_object()) return std::nullopt;
        return typesOfObject(config);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void sayNamingFile(const Options& o, std::ostream& out, std::ostream& err) {
    const std::string line = say(o.namesIsSample ? Msg::NamingFileSample : Msg::NamingFileUsed, {o.names});
    (o.format == Format::Table ? out : err) << line << '\n';
}

int listCommand(const Options& o, std::ostream& out, std::ostream& err) {
    if (!o.rest.empty()) throw Usage{say(Msg::ListNoArguments)};
    sayNamingFile(o, out, err);
    const auto bytes = readOrReport(o.names, err);
    if (!bytes) return kFailure;
    const auto types = typesOf(*bytes);
    if (!types) {
        printErrors(o.names, *bytes, err);
        return kFailure;
    }
    for (const auto& key : types->leftOut)
        err << o.names << ": " << say(Msg::WordWarning) << ": " << say(Msg::KeyLeftOut, {key}) << '\n';

    std::vector<Row> rows;
    for (const auto& [type, row] : types->rows) rows.push_back(row);
    printRows(out, rows, o.format, "type");
    // Entries after a '}' too many: listed nowhere, since hosts never see them.
    const Diagnosis d = diagnose(*bytes);
    if (d.textAfterValue) {
        printErrors(o.names, d, err);
        return kFailure;
    }
    return types->allFound && types->leftOut.empty() ? kAllFound : kNotFound;
}

}  // namespace tool
