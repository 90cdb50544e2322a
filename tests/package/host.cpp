// A host of the installed library: checks texts, results, an exception type
// and a debug log entry. Usage: host NAMES.json BROKEN.json
#include <pcbtrans.h>

#include <logging/jotbook.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>

// Failed checks are counted rather than fatal, so the later ones still run; main turns a count
// above zero into exit code 1 and keeps 2 for a wrong argument count.
static int failures = 0;
static void expect(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "FAILED: %s\n", what), ++failures;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string en, cn;
    expect(transPCBStatusEnumToString(PCBStatus::Finished, en, cn) && en == "Finished" &&
               cn == "\xe6\xa3\x80\xe6\xb5\x8b\xe7\xbb\x93\xe6\x9d\x9f",
           "status 2");
    expect(transDefectEnumToString(argv[1], PCBDefectType{12}, en, cn) && en == "SolderBridge" &&
               cn == "\xe8\xbf\x9e\xe9\x94\xa1",
           "defect 12");
    expect(!transDefectEnumToString(argv[1], PCBDefectType{13}, en, cn) && en == "Unkonwn", "defect 13");
    try {
        // The call has to throw: the next line runs only if it returns, and an exception of
        // another type is not caught here and ends the program.
        transDefectEnumToString(argv[2], PCBDefectType{12}, en, cn);
        expect(false, "parse error thrown");
    } catch (const nlohmann::json::parse_error& e) {
        expect(e.id == 101 && e.byte > 0 && e.byte < 100, "parse error: id and byte offset");
    }
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the lookup opens it.
    std::ofstream("number.json") << R"({"12": {"en": "a", "cn": 5}})";
    try {
        transDefectEnumToString("number.json", PCBDefectType{12}, en, cn);
        expect(false, "type error thrown");
    } catch (const nlohmann::json::type_error& caught) {
        const nlohmann::json::type_error e = caught;  // a copy: it needs the very layout
        expect(e.id == 302 && std::string(e.what()).find("type must be string") != std::string::npos, "type error");
    }
    // A missing file leaves the text as it was, unlike defect 13 above, where the fallback
    // replaces it.
    en = "kept";
    expect(!transDefectEnumToString("missing.json", PCBDefectType{1}, en, cn) && en == "kept", "missing file");
    Jotbook a, b;
    expect(&(a = b) == &a, "assignment");
    return failures == 0 ? 0 : 1;
}
