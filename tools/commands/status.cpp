// `pcbtrans status [CODE...]`: the built-in status table.
#include <pcbtrans.h>

#include "arguments.h"
#include "commands.h"
#include "core/status_table.h"

namespace tool {

// Without arguments the codes are taken from the table itself, so both cases go through the same
// library lookup and printing.
int statusCommand(const Options& o, std::ostream& out) {
    std::vector<std::int32_t> codes = parseCodes(o.rest);
    if (codes.empty())
        pcbtrans::detail::forEachStatus([&](const pcbtrans::detail::StatusEntry& row) {
            codes.push_back(static_cast<std::int32_t>(row.status));
            return false;
        });
    int rc = kSuccess;
    std::vector<Row> rows;
    for (const auto code : codes) {
        Row row{code, {}, {}};
        // An unknown code keeps its row and only changes the exit code; the codes after it are
        // still looked up.
        if (!transPCBStatusEnumToString(static_cast<PCBStatus>(code), row.en, row.cn)) rc = kNotFound;
        rows.push_back(std::move(row));
    }
    printRows(out, rows, o.format, "status");
    return rc;
}

}  // namespace tool
