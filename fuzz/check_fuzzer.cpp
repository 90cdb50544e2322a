// Fuzz target: any bytes as a naming file, checked as an operator's `check`
// would. It must not crash; a file the library cannot read is never called
// free of errors; a file without errors gets no edit; and the edits applied,
// the mended file holds to the same rules. What the tool says hosts get is
// what their lookups give, and fmt's layout keeps it.
#include <algorithm>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/naming.h"
#include "diagnostics.h"
#include "support/host_view.h"

namespace {

// Whether the library's lookup reads the bytes without an error of the JSON
// library (a parse error for the file, or a type error for any entry).
bool libraryReads(const std::string& bytes) {
    nlohmann::json config;
    try {
        std::istringstream in(bytes);
        in >> config;
    } catch (const std::exception&) {
        return false;
    }
    if (!config.is_object()) return true;
    for (const auto& item : config.items()) {
        const auto type = pcbtrans::detail::defectTypeOf(item.key());
        if (type && !differential::outcomeOf(differential::libraryLookup, bytes, *type).error.empty()) return false;
    }
    return true;
}

[[noreturn]] void fail(const char* what, const std::string& bytes) {
    std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(std::min<std::size_t>(bytes.size(), 400)), bytes.data());
    std::abort();
}

// Whether two host views are the same types with the same texts, and the
// same keys left out.
bool sameView(const std::optional<tool::NamingTypes>& a, const std::optional<tool::NamingTypes>& b) {
    if (!a || !b) return !a && !b;
    if (a->leftOut != b->leftOut || a->allFound != b->allFound || a->rows.size() != b->rows.size()) return false;
    for (const auto& [type, row] : a->rows) {
        const auto other = b->rows.find(type);
        if (other == b->rows.end() || other->second.en != row.en || other->second.cn != row.cn) return false;
    }
    return true;
}

// fmt's layout of a file without errors has none either, gives hosts the
// same, and is its own layout.
void checkLayout(const std::string& bytes) {
    const std::string laid = tool::canonicalForm(bytes);
    if (tool::diagnose(laid).count(tool::Severity::Error) > 0) fail("fmt's layout has errors", bytes);
    if (!sameView(tool::typesOf(bytes), tool::typesOf(laid))) fail("fmt's layout gives hosts something else", bytes);
    if (tool::canonicalForm(laid) != laid) fail("fmt's layout is not its own layout", bytes);
}

void checkRules(const std::string& bytes, std::vector<tool::Edit>& edits) {
    const tool::Diagnosis d = tool::diagnose(bytes);
    const bool errors = d.count(tool::Severity::Error) > 0;
    if (!errors && !d.tooDeep) checkLayout(bytes);
    if (!libraryReads(bytes) && !errors) fail("check calls a file the library cannot read free of errors", bytes);
    for (const auto& f : d.found) {
        if (!f.edit) continue;
        if (!errors) fail("an edit for a file without errors", bytes);
        if (f.edit->offset + f.edit->remove > bytes.size()) fail("an edit beyond the file", bytes);
        edits.push_back(*f.edit);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const int probes[] = {7, -2, 0};
    if (const std::string differs = host_view::disagreement(bytes, probes); !differs.empty())
        fail(("what the tool says hosts get is not what they get: " + differs).c_str(), bytes);
    std::vector<tool::Edit> edits;
    checkRules(bytes, edits);
    bytes = tool::applyEdits(std::move(bytes), edits);
    std::vector<tool::Edit> next;
    if (!edits.empty()) checkRules(bytes, next);
    return 0;
}
