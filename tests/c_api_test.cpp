// The C companion against the C++ calls it wraps, on the same inputs: the
// same texts, the same outcome, the same exception message, offset and id,
// and the same entries in the debug log.
#include <pcbtrans.h>
#include <pcbtrans_c.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

#if !defined(_WIN32)
#  include <sys/stat.h>
#endif

namespace {

using namespace testing_support;

// What one lookup gave, through either interface.
struct Outcome {
    // Only a starting value: fromC sets it at once, and fromCpp sets it on return or in whichever
    // handler catches.
    int code = -1;  // in the C interface's terms
    std::string en, cn, message;
    int id = 0;
    // Stays 0 unless a parse_error gives a byte position, so the C side must also report 0 for the
    // other outcomes.
    unsigned long long offset = 0;
    bool operator==(const Outcome& o) const {
        return code == o.code && en == o.en && cn == o.cn && message == o.message && id == o.id && offset == o.offset;
    }
};

// GoogleTest prints both outcomes through this when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{code " << o.code << ", en \"" << o.en << "\", cn \"" << o.cn << "\", message \"" << o.message
               << "\", id " << o.id << ", offset " << o.offset << "}";
}

// Reads one text and checks the size protocol on the way: a null buffer asks for the size, a
// buffer without room for the terminator is refused, and one byte more succeeds. For "Tombstone"
// the size is 9, so a capacity of 9 fails and 10 works.
std::string textOf(const pcbtrans_names* names, int which) {
    size_t size = 0;
    EXPECT_EQ(pcbtrans_names_text(names, which, nullptr, 0, &size), PCBTRANS_OK);
    std::string text(size, '\0');
    // Filled with 'x' so that the terminator check below can't pass on a zero that was there
    // already.
    std::vector<char> buffer(size + 1, 'x');
    if (size > 0) {
        EXPECT_EQ(pcbtrans_names_text(names, which, buffer.data(), size, nullptr), PCBTRANS_BUFFER_TOO_SMALL);
    }
    EXPECT_EQ(pcbtrans_names_text(names, which, buffer.data(), buffer.size(), nullptr), PCBTRANS_OK);
    EXPECT_EQ(buffer[size], '\0');
    // Copies by size, not up to the first NUL, so a text such as "a\0b" keeps its three bytes.
    text.assign(buffer.data(), size);
    return text;
}

// Takes over `names` and frees it, so the caller must not use it afterwards. Without a result
// object only the code is filled in.
Outcome fromC(int code, pcbtrans_names* names) {
    Outcome o;
    o.code = code;
    if (names == nullptr) return o;
    EXPECT_EQ(pcbtrans_names_code(names), code);
    o.en = textOf(names, PCBTRANS_TEXT_EN);
    o.cn = textOf(names, PCBTRANS_TEXT_CN);
    // Why a file did not open is the companion's own addition (the next test).
    o.message = code == PCBTRANS_FILE_NOT_OPENED ? "" : textOf(names, PCBTRANS_TEXT_MESSAGE);
    o.id = pcbtrans_names_error_id(names);
    o.offset = pcbtrans_names_error_offset(names);
    pcbtrans_names_free(names);
    return o;
}

// The C++ call, told in the C interface's terms; `opened` says whether the
// strings were touched, which is how the C++ caller sees an unopened file.
template <class Call>
Outcome fromCpp(Call call) {
    Outcome o;
    // Both kinds of failure return false, and only the strings tell them apart: an unknown type
    // writes to them, an unopened file leaves them alone. The marker starts with a control
    // character so that no text in these tests equals it.
    const std::string untouched = "\x01untouched";
    std::string en = untouched, cn = untouched;
    try {
        o.code = call(en, cn) ? PCBTRANS_OK : PCBTRANS_NOT_FOUND;
        if (o.code == PCBTRANS_NOT_FOUND && en == untouched && cn == untouched) o.code = PCBTRANS_FILE_NOT_OPENED;
    } catch (const nlohmann::json::parse_error& e) {
        // The two specific handlers must come before the general one, since both types derive from
        // json::exception. Only parse_error carries a byte offset.
        o.code = PCBTRANS_PARSE_ERROR, o.message = e.what(), o.id = e.id, o.offset = e.byte;
    } catch (const nlohmann::json::type_error& e) {
        o.code = PCBTRANS_NAME_TYPE_ERROR, o.message = e.what(), o.id = e.id;
    } catch (const nlohmann::json::exception& e) {  // a number too large: out_of_range 406
        o.code = PCBTRANS_PARSE_ERROR, o.message = e.what(), o.id = e.id;
    }
    // An untouched string counts as empty, which is what the C result holds for it. Text written
    // before an exception is kept and so takes part in the comparison.
    o.en = en == untouched ? "" : en;
    o.cn = cn == untouched ? "" : cn;
    return o;
}

class CApi : public TempDirTest {
protected:
    void SetUp() override {
        // The base class goes first, because dir_ is used just below.
        TempDirTest::SetUp();
        previous_ = fs::current_path();
        fs::current_path(dir_);  // the debug log goes into the test's folder
    }
    void TearDown() override {
        // Leaves dir_ before the base class finishes with it: Windows won't remove a folder that
        // is a process's current one.
        fs::current_path(previous_);
        TempDirTest::TearDown();
    }
    // Counts newlines, one for each entry. No log file yet counts as 0, so a test can take a count
    // before anything was logged.
    std::size_t logEntries() const {
        const fs::path log = dir_ / "DebugMessage" / "Veldrin.log";
        if (!fs::exists(log)) return 0;
        const std::string text = readFile(log);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    // Both interfaces on `path` for each type: the same outcome and log entries.
    void expectSame(const std::string& path, const std::string& what) {
        // 7 and -2 are keys in the "found" naming file; 0 and the two limits of int are not, and
        // the limits also try the longest keys an int can give.
        for (const int type : {7, -2, 0, INT_MAX, INT_MIN}) {
            const std::size_t before = logEntries();
            const Outcome cpp = fromCpp([&](std::string& en, std::string& cn) {
                return transDefectEnumToString(path.c_str(), static_cast<PCBDefectType>(type), en, cn);
            });
            const std::size_t between = logEntries();
            pcbtrans_names* names = nullptr;
            const int code = pcbtrans_defect_names(path.c_str(), type, &names);
            const Outcome c = fromC(code, names);
            ASSERT_EQ(c, cpp) << what << ", type " << type;
            // Compares what each call added, not totals. For a missing file the counts run 0, 1,
            // 2, so both differences are 1. That is why the C++ call, the middle count and the C
            // call must stay in this order.
            ASSERT_EQ(logEntries() - between, between - before) << what << ", type " << type;
        }
    }
    // Writes over the same file for each input, so a lookup that returned earlier contents would
    // show up as a difference from the expected entries only where a test pins them; the
    // comparison itself covers the two interfaces.
    void expectSameBytes(const std::string& bytes, const std::string& what) {
        const fs::path file = dir_ / "names.json";
        writeFile(file, bytes);
        expectSame(utf8(file), what);
    }
    // The current folder belongs to the whole process, so it has to be put back for the tests that
    // follow.
    fs::path previous_;
};

TEST_F(CApi, StatusCodesAsTheCppCall) {
    std::vector<int> codes = {INT_MIN, INT_MIN + 1, INT_MAX};
    // 34 codes in all: the limits of int and -20 to 10, which takes in known codes such as -16 and
    // unknown ones such as 5.
    for (int s = -20; s <= 10; ++s) codes.push_back(s);
    for (const int s : codes) {
        const Outcome cpp = fromCpp([s](std::string& en, std::string& cn) {
            return transPCBStatusEnumToString(static_cast<PCBStatus>(s), en, cn);
        });
        pcbtrans_names* names = nullptr;
        const int code = pcbtrans_status_names(s, &names);
        EXPECT_EQ(fromC(code, names), cpp) << "status " << s;
    }
    // The comparison above would pass if both interfaces were wrong in the same way, so a known
    // and an unknown code are checked against fixed texts. The unknown one also gives a result
    // object, which has to be freed.
    pcbtrans_names* names = nullptr;
    ASSERT_EQ(pcbtrans_status_names(-16, &names), PCBTRANS_OK);
    EXPECT_EQ(textOf(names, PCBTRANS_TEXT_EN), "OfflineDataInvalid");
    pcbtrans_names_free(names);
    ASSERT_EQ(pcbtrans_status_names(5, &names), PCBTRANS_NOT_FOUND);
    EXPECT_EQ(textOf(names, PCBTRANS_TEXT_CN), "未知状态码");
    pcbtrans_names_free(names);
}

// A table of naming files: every outcome of the lookup.
TEST_F(CApi, NamingFilesAsTheCppCall) {
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"found", R"({"7": {"en": "Tombstone", "cn": "立碑"}, "-2": {"en": "Minus", "cn": "负"}})"},
        {"only en", R"({"7": {"en": "Tombstone"}})"},
        {"only cn", R"({"7": {"cn": "立碑"}})"},
        {"empty texts", R"({"7": {"en": "", "cn": ""}})"},
        {"a NUL in a text", R"({"7": {"en": "a\u0000b", "cn": "c"}})"},
        {"cn a number", R"({"7": {"en": "Tombstone", "cn": 12}})"},
        {"en a number", R"({"7": {"en": 12, "cn": "立碑"}})"},
        {"entry a string", R"({"7": "Tombstone"})"},
        {"top-level array", R"([{"7": {"en": "a", "cn": "b"}}])"},
        {"empty file", ""},
        {"white space", " \n\t "},
        {"cut off", R"({"7": {"en": "Tombstone", "cn": "立)"},
        {"text after the value", R"({"7": {"en": "a", "cn": "b"}} {"7": 1})"},
        {"byte-order mark", "\xEF\xBB\xBF{\"7\": {\"en\": \"a\", \"cn\": \"b\"}}"},
        {"not UTF-8", "{\"7\": {\"en\": \"\xC3\x28\", \"cn\": \"b\"}}"},
        {"a number too large", R"({"7": {"en": "a", "cn": "b", "x": 1e99999}})"},
    };
    for (const auto& f : files) expectSameBytes(f.bytes, f.what);
    expectSame(utf8(dir_ / "missing.json"), "a missing file");
    expectSame(utf8(dir_), "a folder");
    // expectSame only asks that both interfaces log equally. This total also shows that the files
    // in the table, which do open, add no entries.
    EXPECT_EQ(logEntries(), 20u) << "a log entry for each unopened lookup (2 paths x 5 types x 2 interfaces)";
}

// JSONTestSuite's files, as naming files, as entries and as texts.
TEST_F(CApi, JsonConformanceCorpusAsTheCppCall) {
    const char* dir = std::getenv("PCBTRANS_JSON_TEST_SUITE");
    if (dir == nullptr || !fs::is_directory(u8path(dir)))
        PCBTRANS_SKIP_OUTSIDE_CI("set PCBTRANS_JSON_TEST_SUITE to JSONTestSuite/test_parsing to run this");
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(u8path(dir))) {
        const std::string bytes = readFile(item.path());
        const std::string name = item.path().filename().string();
        expectSameBytes(bytes, name);
        // Puts the raw bytes where the "cn" text belongs. A file holding [1] gives {"7": {"en":
        // "e", "cn": [1]}}, valid JSON with the wrong type, while a malformed file breaks the
        // whole document.
        expectSameBytes("{\"7\": {\"en\": \"e\", \"cn\": " + bytes + "}}", name + " as a text");
        // A failed ASSERT leaves only the helper it is in, so the loop has to stop itself.
        if (HasFatalFailure()) return;
        ++files;
    }
    EXPECT_GT(files, 300u) << "the corpus looks incomplete";
}

TEST_F(CApi, ArgumentsAndCodes) {
    // A non-null value that is never dereferenced: the null check below then proves that the
    // failing call cleared it.
    pcbtrans_names* names = reinterpret_cast<pcbtrans_names*>(1);
    EXPECT_EQ(pcbtrans_defect_names(nullptr, 7, &names), PCBTRANS_INVALID_ARGUMENT);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(pcbtrans_defect_names("x.json", 7, nullptr), PCBTRANS_INVALID_ARGUMENT);
    EXPECT_EQ(pcbtrans_status_names(0, nullptr), PCBTRANS_INVALID_ARGUMENT);
    // "x.json" doesn't exist in the test's folder, so a lookup that went ahead would have left an
    // entry.
    EXPECT_EQ(logEntries(), 0u) << "an invalid argument reaches no lookup";
    ASSERT_EQ(pcbtrans_status_names(0, &names), PCBTRANS_OK);
    // "Initial" needs 8 bytes with its terminator. The call must fail and still report the size,
    // 7.
    char small[4];
    size_t size = 0;
    EXPECT_EQ(pcbtrans_names_text(names, PCBTRANS_TEXT_EN, small, sizeof small, &size), PCBTRANS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, std::strlen("Initial"));
    EXPECT_EQ(pcbtrans_names_text(names, 3, nullptr, 0, &size), PCBTRANS_INVALID_ARGUMENT);
    // A null buffer is accepted only with a capacity of 0, as a question for the size.
    EXPECT_EQ(pcbtrans_names_text(names, PCBTRANS_TEXT_EN, nullptr, 8, &size), PCBTRANS_INVALID_ARGUMENT);
    EXPECT_EQ(pcbtrans_names_text(nullptr, PCBTRANS_TEXT_EN, small, sizeof small, &size), PCBTRANS_INVALID_ARGUMENT);
    pcbtrans_names_free(names);
    pcbtrans_names_free(nullptr);
    // Relies on the codes running without gaps from OK to INTERNAL_ERROR. -1 stands for an unknown
    // code, whose text no real code may share.
    for (int code = PCBTRANS_OK; code <= PCBTRANS_INTERNAL_ERROR; ++code)
        EXPECT_STRNE(pcbtrans_code_text(code), pcbtrans_code_text(-1)) << code;
    // The macros come from the headers and the functions from the library, so this catches a
    // mismatched pair.
    EXPECT_STREQ(pcbtrans_version(), PCBTRANS_VERSION_TEXT);
    EXPECT_EQ(pcbtrans_abi_version(), PCBTRANS_C_ABI_VERSION);
}

// A file that does not open says why, as an errno value and its text, from
// what the lookup's own opening met: a missing file, a folder, one beyond the
// bound, and on POSIX a FIFO.
TEST_F(CApi, FileNotOpenedSaysWhy) {
    struct Case {
        std::string path;
        // An errno value on Windows too, although threadError() gives a GetLastError() code there.
        int error;
        const char* text;
    };
    // The first two paths differ on Windows, which has separate errors for a missing file and a
    // missing folder; both must arrive as ENOENT.
    std::vector<Case> cases = {
        {utf8(dir_ / "missing.json"), ENOENT, "No such file or directory"},
        {utf8(dir_ / "no folder" / "names.json"), ENOENT, "No such file or directory"},
        {utf8(dir_), EISDIR, "Is a directory"},
        {utf8(dir_ / "large.json"), EFBIG, "File too large"},
    };
    writeFile(dir_ / "large.json", "{}");
    // 67,108,865 bytes, one more than 64 MiB, made by extending the file instead of writing that
    // much data.
    fs::resize_file(dir_ / "large.json", (std::uintmax_t{64} << 20) + 1);
#if !defined(_WIN32)
    // No writer ever opens this FIFO, so an opening that waited for one would hang the test.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    cases.push_back({utf8(dir_ / "fifo"), ENODEV, "Not a regular file"});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        pcbtrans_names* names = nullptr;
        ASSERT_EQ(pcbtrans_defect_names(c.path.c_str(), 7, &names), PCBTRANS_FILE_NOT_OPENED);
        EXPECT_EQ(pcbtrans_names_os_error(names), c.error);
        EXPECT_EQ(textOf(names, PCBTRANS_TEXT_MESSAGE), c.text);
        pcbtrans_names_free(names);
    }
    pcbtrans_names* names = nullptr;
    ASSERT_EQ(pcbtrans_status_names(0, &names), PCBTRANS_OK);
    // A lookup that succeeds must report 0, not an error left on the thread by the failures above.
    EXPECT_EQ(pcbtrans_names_os_error(names), 0);
    pcbtrans_names_free(names);
}

// Lookups from many threads at once, each with its own result.
TEST_F(CApi, ManyThreads) {
    // Written before the first thread starts and left alone afterwards, so the threads only share
    // reads.
    writeFile(dir_ / "names.json", R"({"7": {"en": "Tombstone", "cn": "立碑"}})");
    const std::string path = utf8(dir_ / "names.json");
    std::vector<std::thread> threads;
    // One slot for each thread, so counting needs no lock; the slots are read only after every
    // thread has been joined.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                pcbtrans_names* names = nullptr;
                // Neighbouring threads start on different kinds of lookup and each alternates,
                // giving 100 of each kind per thread.
                const bool defect = (i + t) % 2 == 0;
                const int code =
                    defect ? pcbtrans_defect_names(path.c_str(), 7, &names) : pcbtrans_status_names(2, &names);
                char en[64] = {};
                // The order matters: the text is asked for only after the lookup succeeded, and
                // compared only after it was copied.
                if (code != PCBTRANS_OK ||
                    pcbtrans_names_text(names, PCBTRANS_TEXT_EN, en, sizeof en, nullptr) != PCBTRANS_OK ||
                    std::string(en) != (defect ? "Tombstone" : "Finished"))
                    ++wrong[static_cast<std::size_t>(t)];
                pcbtrans_names_free(names);
            }
        });
    for (auto& t : threads) t.join();
    for (const int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
