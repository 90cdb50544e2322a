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

    // The same rules as the lookup: a missing text gets its fallback, a
    // non-string one throws the JSON library's type error.
    std::map<std::int32_t, Row> types;
    bool allFound = true;
    for (const auto& [key, entry] : config.items()) {
        if (!isLookupKey(key)) {
            err << "pcbtrans: " << path << ": key \"" << key << "\" can never be looked up; left out\n";
            continue;
        }
        const auto type = static_cast<std::int32_t>(std::stol(key));
        Row row{type, "Unkonwn", "未配置缺陷名"};
        const bool hasCn = entry.is_object() && entry.contains("cn");
        const bool hasEn = entry.is_object() && entry.contains("en");
        if (hasCn) row.cn = entry.at("cn").get<std::string>();
        if (hasEn) row.en = entry.at("en").get<std::string>();
        allFound = allFound && hasCn && hasEn;
        types.emplace(type, std::move(row));
    }

    std::vector<Row> rows;
    for (auto& [type, row] : types) rows.push_back(std::move(row));
    printRows(out, rows, format, "type");
    return allFound ? 0 : 1;
}

}  // namespace tool
