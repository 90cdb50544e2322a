// check speaks in its own words: whatever a naming file holds, what an
// operator reads never repeats the JSON library's English messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "messages.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// Words of the JSON library's messages (parse_error, type_error and the rest).
const char* const kLibraryWords[] = {"syntax error",   "parse error", "while parsing", "last read",      "unexpected",
                                     "json.exception", "type_error",  "type must be",  "invalid literal"};

void expectOwnWords(const std::string& bytes, const std::string& what) {
    for (const auto language : {tool::Language::English, tool::Language::Chinese}) {
        std::ostringstream out;
        tool::setLanguage(out, language);
        tool::printCheck("names.json", bytes, out, false);
        for (const char* word : kLibraryWords)
            ASSERT_EQ(out.str().find(word), std::string::npos) << what << ":\n" << out.str();
    }
}

// The sample naming file with one character deleted or replaced at every
// seventh place: the slips of a hurried edit.
TEST(CheckWords, MutatedNamingFiles) {
    const std::string sample = readFile(u8path(PCBTRANS_SAMPLE));
    for (std::size_t i = 0; i < sample.size(); i += 7) {
        std::string deleted = sample;
        deleted.erase(i, 1);
        expectOwnWords(deleted, "deleted at " + std::to_string(i));
        for (const char c : {';', '}', 'x', '"', ':', ','}) {
            std::string replaced = sample;
            replaced[i] = c;
            expectOwnWords(replaced, std::string("'") + c + "' at " + std::to_string(i));
        }
        if (HasFatalFailure()) return;
    }
}

TEST(CheckWords, JsonConformanceCorpus) {
    const char* dir = std::getenv("PCBTRANS_JSON_TEST_SUITE");
    if (dir == nullptr || !fs::is_directory(u8path(dir)))
        PCBTRANS_SKIP_OUTSIDE_CI("set PCBTRANS_JSON_TEST_SUITE to JSONTestSuite/test_parsing to run this");
    for (const auto& item : fs::directory_iterator(u8path(dir))) {
        const std::string bytes = readFile(item.path());
        const std::string name = item.path().filename().string();
        expectOwnWords(bytes, name);
        expectOwnWords("{\"7\": {\"en\": \"e\", \"cn\": " + bytes + "}}", name + " as a text");
        if (HasFatalFailure()) return;
    }
}

}  // namespace

namespace {

// A finding's line on a terminal: the caret under its column, wide
// characters counted two; nothing that could act on the terminal is shown.
TEST(CheckSource, LineWithACaret) {
    const struct {
        const char* what;
        std::string bytes;
        std::size_t line, column;
        std::string shown;
    } cases[] = {
        {"ASCII", "{\n  \"1\": {\"en\": \"A\" \"cn\": \"b\"}\n}\n", 2, 18,
         "  2 |   \"1\": {\"en\": \"A\" \"cn\": \"b\"}\n    |                  ^\n"},
        {"Chinese before the column", "\xEF\xBB\xBF{\"1\": {\"cn\": \"缺件”}}\r\n", 1, 16,
         "  1 | {\"1\": {\"cn\": \"缺件”}}\n    |                 ^\n"},
        {"an escape and a tab", "{\"1\": {\"en\": \"\x1b[2J\t\"}}", 1, 15,
         "  1 | {\"1\": {\"en\": \"?[2J \"}}\n    |               ^\n"},
        {"a byte that is not UTF-8", "{\"\xff\": 1}", 1, 3, "  1 | {\"?\": 1}\n    |   ^\n"},
        {"a line past the end", "{}\n", 7, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tool::sourceWithCaret(c.bytes, c.line, c.column), c.shown);
    }
    const std::string longLine = "{\"1\": {\"en\": \"" + std::string(300, 'x') + "\", \"cn\" \"b\"}}";
    const std::string cut = tool::sourceWithCaret(longLine, 1, 318);
    EXPECT_LT(cut.size(), 260u);
    EXPECT_EQ(cut.find("…"), 6u) << cut;
}

}  // namespace
