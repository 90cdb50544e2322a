// The library's reading (fast parser, the JSON library's fallback) against the
// straightforward one, on hostile and generated naming files: every observable
// detail must agree, and the fast parser never takes what the JSON library
// rejects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/differential.h"
#include "support/generated_files.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using differential::fastAccepts;
using differential::libraryLookup;
using differential::onePassLookup;
using differential::Outcome;
using differential::outcomeOf;
using differential::referenceLookup;
using generated::mutate;
using generated::namingFile;
using generated::Rng;

// Each of these numbers also stands among the keys namingFile draws from, in its plain decimal
// spelling, so generated files hold entries for them as well as files without. 2147483647 is the
// largest 32-bit int.
const int kTypes[] = {7, -2, 0, 1, 2147483647};

void expectSameOutcomes(const std::string& bytes) {
    for (const int type : kTypes) {
        const Outcome want = outcomeOf(referenceLookup, bytes, type);
        const Outcome got = outcomeOf(libraryLookup, bytes, type);
        ASSERT_EQ(got, want) << "type " << type << ", file: " << bytes.substr(0, 200);
        ASSERT_EQ(outcomeOf(onePassLookup, bytes, type), want) << "type " << type << ", file: " << bytes.substr(0, 200);
        if (want.malformed) {
            ASSERT_FALSE(fastAccepts(bytes, type)) << "fast parser too loose on: " << bytes.substr(0, 200);
        }
    }
}

TEST(Differential, GeneratedNamingFilesAndMutations) {
    Rng rng(20261222);
    for (int i = 0; i < 4000; ++i) {
        const std::string file = namingFile(rng);
        expectSameOutcomes(file);
        expectSameOutcomes(mutate(rng, file));
        // Without this, one disagreement would be followed by thousands more of the same kind.
        if (HasFatalFailure()) return;
    }
}

TEST(Differential, JsonConformanceCorpus) {
    const char* dir = std::getenv("PCBTRANS_JSON_TEST_SUITE");
    // The null test comes first, so u8path is not called without a string.
    if (dir == nullptr || !fs::is_directory(testing_support::u8path(dir)))
        PCBTRANS_SKIP_OUTSIDE_CI("set PCBTRANS_JSON_TEST_SUITE to JSONTestSuite/test_parsing to run this");
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(testing_support::u8path(dir))) {
        SCOPED_TRACE(item.path().filename().string());
        const std::string bytes = testing_support::readFile(item.path());
        expectSameOutcomes(bytes);
        // The same value as an entry, and as the text of an entry.
        expectSameOutcomes("{\"7\": " + bytes + "}");
        expectSameOutcomes("{\"7\": {\"en\": \"e\", \"cn\": " + bytes + "}}");
        if (HasFatalFailure()) return;
        ++files;
    }
    // An empty or partly unpacked folder would otherwise pass with little or nothing compared.
    EXPECT_GT(files, 300u) << "the corpus looks incomplete";
}

// Where the two parsers' defaults disagree (cases from the JSON conformance
// corpus and around the limits of double): the library must answer as the JSON
// library does, and the fast parser must give up exactly where it would be
// looser, or where it is stricter by default and the bytes are still JSON.
TEST(Differential, WhereTheParsersDefaultsDisagree) {
    struct Fixture {
        const char* what;
        std::string bytes;
        bool fast;  // the fast parser answers these itself
    };
    const std::string entry = R"({"7": {"en": "e", "cn": "c"}})";
    const Fixture fixtures[] = {
        {"overflow, negative integer form", "[-1e+9999]", false},
        {"overflow, decimal form", "[1.5e+9999]", false},
        {"overflow inside the entry", R"({"7": {"en": "e", "cn": "c", "n": 2e308}})", false},
        {"overflow from a tiny mantissa", R"({"7": {"en": 0.0000000001e319, "cn": "c"}})", false},
        {"overflow without an exponent",
         "{\"7\": {\"en\": \"e\", \"cn\": \"c\", \"n\": " + std::string(310, '9') + "}}", false},
        {"the longest number taken", "{\"7\": {\"en\": \"e\", \"cn\": \"c\", \"n\": -" + std::string(297, '9') + ".5}}",
         true},
        {"the largest double", R"({"7": {"en": "e", "cn": "c", "n": 1.7976931348623157e308}})", false},
        {"underflow is zero, not an error", R"({"7": {"en": "e", "cn": "c", "n": 1e-400}})", false},
        {"numbers beyond 64 bits",
         R"({"7": {"en": "e", "cn": "c", "n": [18446744073709551616, -9223372036854775809]}})", true},
        {"byte-order mark", "\xef\xbb\xbf" + entry, true},
        {"byte-order mark, empty object", "\xef\xbb\xbf{}", true},
        {"byte-order mark cut short", "\xef\xbb" + entry, false},
        {"two byte-order marks", "\xef\xbb\xbf\xef\xbb\xbf" + entry, false},
        {"nesting at the fast parser's limit",
         "{\"1\": " + std::string(63, '[') + std::string(63, ']') + ", " + entry.substr(1), true},
        {"nesting past the fast parser's limit",
         "{\"1\": " + std::string(500, '[') + std::string(500, ']') + ", " + entry.substr(1), false},
        {"a top-level value that is no object", "[{\"7\": {\"en\": \"e\", \"cn\": \"c\"}}]", false},
        {"text after the value: NUL", std::string("{}\0", 3), true},
        {"text after the value: #", R"({"a":"b"}#{})", true},
        {"text after the value: comment", R"({"a":"b"}/**/)", true},
        {"text after the value: invalid UTF-8", entry + "\xff", true},
        {"escapes in the entry's name and texts",
         R"({"\u0037": {"\u0065n": "\ud83d\ude00\"\/\b", "cn": "\u7acb\u7891"}})", true},
        {"lone surrogate escape", R"({"7": {"en": "\ud800", "cn": "c"}})", false},
        {"lone low surrogate escape", R"({"7": {"en": "\udc00x", "cn": "c"}})", false},
        {"overlong UTF-8", "{\"7\": {\"en\": \"\xc0\xaf\", \"cn\": \"c\"}}", false},
        {"UTF-8 surrogate", "{\"7\": {\"en\": \"\xed\xa0\x80\", \"cn\": \"c\"}}", false},
        {"UTF-8 beyond U+10FFFF", "{\"7\": {\"en\": \"\xf4\x90\x80\x80\", \"cn\": \"c\"}}", false},
        {"raw control character", "{\"7\": {\"en\": \"a\tb\", \"cn\": \"c\"}}", false},
        {"NUL inside the file", std::string("{\"7\": {\"en\": \"a\0b\", \"cn\": \"c\"}}", 29), false},
        {"leading zero", R"({"7": {"en": "e", "cn": "c", "n": 01}})", false},
        {"trailing comma", R"({"7": {"en": "e", "cn": "c"},})", false},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.what);
        expectSameOutcomes(f.bytes);
        EXPECT_EQ(fastAccepts(f.bytes, 7), f.fast);
    }
}

// Every kind of byte a string's scan stops at, at every place of the first
// blocks of a string (a key's, a text's, one the lookup skips), and the file
// cut short inside it: the scan loads past where it stops, and past the end.
TEST(Differential, EveryStopOfAStringAtEveryPlace) {
    const std::string stops[] = {"\\\"",         "\\\\",
                                 "\\u7acb",      "\\ud83d\\ude00",
                                 "\\ud83d",      "\\x",
                                 "\xe7\xab\x8b", "\xf0\x9f\x98\x80",
                                 "\xe7\xab",     "\xff",
                                 "\x01",         "\x7f",
                                 "\"",           std::string(1, '\0')};
    for (const std::string& s : stops) {
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                const std::string text = std::string(at, 'a') + s + std::string(length - at, 'b');
                const std::string files[] = {
                    "{\"7\": {\"en\": \"" + text + "\", \"cn\": \"c\"}}",
                    "{\"" + text + "\": 1, \"7\": {\"cn\": \"c\", \"" + text + "\": 2, \"en\": \"e\"}}",
                    "{\"1\": {\"en\": [\"" + text + "\"]}, \"7\": {\"en\": \"e\", \"cn\": \"c\"}}",
                    "{\"7\": {\"en\": \"" + text,
                };
                for (const auto& file : files) expectSameOutcomes(file);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// The shape nearly every naming file has, read 64 bytes at a time: files of
// that shape are taken by that reading, exactly as the JSON library reads
// them; and each byte a slip could put anywhere near the edges of the
// blocks gives the same answers from the library as from the reference.
TEST(Differential, TheBlockReadingOfTheUsualShape) {
    using differential::blocksAccept;
    using differential::blocksLookup;
    const std::string entries =
        R"~("0": {"en": "MissingComponent", "cn": "缺件", "severity": 2}, "7": {"en": "Billboard", "cn": "侧立"},)~"
        R"~( "12": {"cn": "划伤", "en": "Scratch 😀 (deep)", "n": -1.5, "ok": true, "x": null, "y": false},)~"
        R"~( "-3": "Minus", "5": {}, "2147483647": {"en": "Max", "cn": "最大", "en": "Last"}, "note": "{[:,]}",)~"
        R"~( "7": {"en": "Billboard again", "cn": "侧立 again", "severity": 0})~";
    const std::string shaped[] = {
        "{" + entries + "}",
        "\xEF\xBB\xBF{\r\n\t" + entries + "\r\n}\r\n",
        "{\n  \"1\": {\"en\": \"" + std::string(200, 'a') + "\", \"cn\": \"" + std::string(30, 'b') + "\"},\n" +
            entries + "\n}\n",
        "{}",
        " {\"7\": {\"en\": \"e\", \"cn\": \"c\"}} ",
        "{\"7\": {\"en\": \"e\", \"cn\": \"c\"}}" + std::string(300, ' ') + "\n",  // a file that grows as it is read
    };
    for (const auto& file : shaped) {
        SCOPED_TRACE(file.substr(0, 80));
        for (const int type : {7, 0, 12, -3, 5, 2147483647, 1}) {
            ASSERT_TRUE(blocksAccept(file, type)) << "type " << type;
            ASSERT_EQ(outcomeOf(blocksLookup, file, type), outcomeOf(referenceLookup, file, type)) << "type " << type;
        }
        expectSameOutcomes(file);
    }
    // Cut short anywhere, with or without a brace after the cut.
    for (std::size_t length = 0; length < shaped[0].size(); ++length) {
        expectSameOutcomes(shaped[0].substr(0, length));
        expectSameOutcomes(shaped[0].substr(0, length) + "}");
        if (HasFatalFailure()) return;
    }
    // Each scalar, and each white space in a text, at every place across the
    // first block's edge.
    const char* const scalars[] = {"0",   "01",  "10", "-0",  "0.5", "1e5", "12.",   "true",
                                   "tru", "nul", "-",  "007", "-01", "1.0", "falsey"};
    for (std::size_t pad = 0; pad <= 80; ++pad) {
        const std::string before = "{\"7\": {\"en\": \"" + std::string(pad, 'a');
        for (const char* scalar : scalars) expectSameOutcomes(before + "\", \"cn\": \"c\", \"n\": " + scalar + "}}");
        expectSameOutcomes(before + "\", \"cn\": \"c\", \"n\": " + std::string(70, '9') + "}}");
        for (const char* space : {"\t", "\r", "\n", "\r\n"}) {
            expectSameOutcomes(before + space + "\", \"cn\": \"c\"}}");                               // in a text
            expectSameOutcomes(before + "\"," + space + "\"cn\":" + space + "\"c\"}" + space + "}");  // between tokens
        }
        if (HasFatalFailure()) return;
    }
    // Every slip at every place of a few windows across the blocks' edges,
    // each file shifted so that other tokens stand there.
    const std::string slips[] = {"\"",   "\\",   "{",    "}",    "[",        "]",    ":",    ",",  "0",
                                 "1",    "-",    ".",    "e",    "t",        " ",    "\t",   "\n", std::string(1, '\0'),
                                 "\x1f", "\x7f", "\x80", "\xc3", "\xe4\xb8", "\xf0", "\xff", "x",  ""};
    std::size_t taken = 0;
    for (const std::size_t shift : {0u, 9u, 40u}) {
        const std::string base = "{" + std::string(shift, ' ') + entries + "}";
        for (const std::size_t edge : {64u, 128u, 192u, 256u, 320u}) {
            for (std::size_t at = edge - 8; at < edge + 8 && at < base.size(); ++at) {
                for (const std::string& slip : slips) {
                    for (const bool insert : {false, true}) {
                        std::string file = base;
                        if (insert)
                            file.insert(at, slip);
                        else
                            file.replace(at, 1, slip);
                        expectSameOutcomes(file);
                        if (HasFatalFailure()) return;
                        taken += blocksAccept(file, 7) ? 1 : 0;
                    }
                }
            }
        }
    }
    EXPECT_GT(taken, 1000u) << "the slips should leave many files of the shape";
}

// Nesting far beyond any stack: the JSON library's error, or a fallback.
TEST(Differential, DeepNestingNeverOverflows) {
    const std::size_t depth = 1000000;
    const std::string open(depth, '[');
    // A million brackets never closed: the error has to be the JSON library's syntax error for
    // input that ends too soon.
    const Outcome cutOff = outcomeOf(libraryLookup, open, 7);
    EXPECT_NE(cutOff.error.find("parse_error.101"), std::string::npos) << cutOff;
    // Closed, the same brackets are valid JSON without an entry for 7, so the lookup answers false
    // with its fallback text and no parse error.
    const Outcome closed = outcomeOf(libraryLookup, open + std::string(depth, ']'), 7);
    EXPECT_FALSE(closed.result);
    EXPECT_EQ(closed.en, "Unkonwn");
    // Here the nesting is the value of "en" itself, so the file parses and the failure comes from
    // asking an array for a string.
    const Outcome inEntry =
        outcomeOf(libraryLookup, "{\"7\": {\"en\": " + open + std::string(depth, ']') + ", \"cn\": \"c\"}}", 7);
    EXPECT_NE(inEntry.error.find("type must be string, but is array"), std::string::npos) << inEntry;
}

}  // namespace
