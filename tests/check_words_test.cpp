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
const char* const kLibraryWords[] = {"syntax error", "parse error", "while parsing", "last read", "unexpected",
                                     "json.exception", "type_error", "type must be", "invalid literal"};

void expectOwnWords(const std::string& bytes, const std::string& what) {
    for (const auto language : {tool::Language::English, tool::Language::Chinese}) {
        tool::setLanguage(language);
        std::ostringstream out;
        tool::printCheck("names.json", bytes, out, false);
        for (const char* word : kLibraryWords)
            ASSERT_EQ(out.str().find(word), std::string::npos) << what << ":\n" << out.str();
    }
    tool::setLanguage(tool::Language::English);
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
