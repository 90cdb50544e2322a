// `pcbtrans defect TYPE...`: defect names from a naming file, through the
// library exactly as hosts get them.
#include <pcbtrans.h>

#include "arguments.h"
#include "commands.h"
#include "files.h"
#include "messages.h"

namespace tool {

int defectCommand(const Options& o, std::ostream& out, std::ostream& err) {
    const std::vector<std::int32_t> types = parseCodes(o.rest);
    if (types.empty()) throw Usage{say<Msg::DefectNeedsType>()};
    // Read here first: a file the operator named that cannot be read is
    // reported here, not logged to the hosts' debug log by the library.
    sayNamingFile(o, out, err);
    const auto bytes = readOrReport(o.names, err);
    if (!bytes) return kFailure;
    int rc = kSuccess;
    std::vector<Row> rows;
    for (const auto type : types) {
        Row row{type, {}, {}};
        try {
            if (!transDefectEnumToString(o.names.c_str(), static_cast<PCBDefectType>(type), row.en, row.cn)) {
                // On a failed open the library leaves both texts untouched;
                // every other miss fills in at least one fallback text.
                if (row.en.empty() && row.cn.empty()) {
                    err << fileError(o.names, say<Msg::LibraryCannotOpen>()) << '\n';
                    return kFailure;
                }
                rc = kNotFound;
            }
        } catch (const nlohmann::json::exception&) {
            printErrors(o.names, *bytes, err);
            return kFailure;
        }
        rows.push_back(std::move(row));
    }
    printRows(out, rows, o.format, "type");
    return rc;
}

}  // namespace tool
