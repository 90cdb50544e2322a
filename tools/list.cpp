// `pcbtrans list`: every defect type of a naming file with the texts hosts get.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "naming_file.h"

namespace tool {

int listNamingFile(const std::string& path, Format format, std::ostream& out, std::ostream& err) {
    std::ifstream fin(path);
    if (!fin.is_open()) {
        err << "pcbtrans: cannot open naming file " << path << '\n';
        return 2;
    }
    nlohmann::json config;
    fin >> config;  // reading stops after the first value, as in the library
    if (!config.is_object()) {
        err << "pcbtrans: " << path << ": the top-level value is " << config.type_name()
            << ", not an object\n";
        return 2;
    }

    const NamingTypes types = typesOf(config);
    for (const auto& key : types.leftOut)
        err << "pcbtrans: " << path << ": key \"" << key << "\" can never be looked up; left out\n";

    std::vector<Row> rows;
    for (const auto& [type, row] : types.rows) rows.push_back(row);
    printRows(out, rows, format, "type");
    return types.allFound ? 0 : 1;
}

NamingTypes typesOf(const nlohmann::json& config) {
    // The same rules as the lookup: a missing text gets its fallback, a
    // non-string one throws the JSON library's type error.
    NamingTypes types;
    if (!config.is_object()) return types;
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

}  // namespace tool
