// cmd leaves "*.json" to the program: file arguments are expanded as a POSIX
// shell would expand them, on every platform the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands.h"
#include "support/test_support.h"
#include "wildcards.h"

namespace {

using namespace testing_support;

class Wildcards : public TempDirTest {
protected:
    std::string at(const std::string& name) const { return (dir_ / name).u8string(); }
};

TEST_F(Wildcards, ExpandInNameOrderAndLeaveTheRest) {
    for (const char* name : {"b.json", "a.json", "A2.JSON", "c.txt", "名称.json"}) writeFile(dir_ / u8path(name), "{}");
    // Matches take the place of their pattern, so c.txt follows all the JSON names. The pattern
    // after "--" is expected back as it stands, although it matches no file.
    const std::vector<std::string> got =
        tool::expandWildcards({"--quiet", at("*.json"), at("?.txt"), "--", at("*.none")}).args;
    // Matching ignores case but the order does not: A (0x41) sorts before a (0x61), and the
    // Chinese name comes after every ASCII one.
    const std::vector<std::string> want = {
        "--quiet",   at("A2.JSON"), at("a.json"), at("b.json"), (dir_ / u8path("名称.json")).u8string(),
        at("c.txt"), "--",          at("*.none")};
    EXPECT_EQ(got, want);
}

TEST_F(Wildcards, APatternThatMatchesNothingIsAnError) {
    writeFile(dir_ / "a.txt", "{}");
    // Two patterns match nothing here. Only the first is reported, and neither is left among the
    // arguments.
    const tool::Expanded got = tool::expandWildcards({at("*.txt"), at("*.json"), at("*.none")});
    EXPECT_EQ(got.unmatched, at("*.json")) << "the first pattern that matches nothing";
    EXPECT_EQ(got.args, std::vector<std::string>{at("a.txt")});
}

TEST(WildcardMatch, StarsQuestionMarksAndCase) {
    const struct {
        const char32_t* pattern;
        const char32_t* name;
        // The pattern must cover the whole name: *.json fails on names.json.txt. A star may stand
        // for nothing, a question mark needs one character. In axxbyyc the stars of a*b*c take xx
        // and yy; axxbyy has no c left for the end.
        bool match;
    } cases[] = {
        {U"*.json", U"names.json", true},
        {U"*.json", U"names.json.txt", false},
        {U"n?mes.*", U"NAMES.JSON", true},
        {U"*", U"", true},
        {U"?", U"", false},
        {U"*名称*", U"缺陷名称.json", true},
        {U"a*b*c", U"axxbyyc", true},
        {U"a*b*c", U"axxbyy", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool::matchesWildcard(c.pattern, c.name), c.match)
            << std::u32string(c.pattern).size() << " " << std::u32string(c.name).size();
}

}  // namespace
