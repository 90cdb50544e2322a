// The one reading of a naming file that check, fmt, the page and the host
// view share: where each member, text and value stands, and which member and
// cell each finding is about.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace {

using tool::Cell;

std::string_view span(std::string_view bytes, std::size_t from, std::size_t to) {
    return bytes.substr(from, to - from);
}

TEST(Model, PlacesOfMembersTextsAndValues) {
    const struct {
        const char* file;
        const char* key;         // of the last member
        const char* value;       // its value, as written
        const char* en;          // the value of its last "en", as written ("" for none)
        const char* otherValue;  // the value of its last other member ("" for none)
    } cases[] = {
        {R"({"7": {"en": "Billboard", "cn": "侧立", "severity": 2}})", "7",
         R"({"en": "Billboard", "cn": "侧立", "severity": 2})", R"("Billboard")", "2"},
        {"{\n  \"5\" :\t{ \"en\" : \"A\" , \"cn\":\"甲\" } ,\n  \"5\": {\"en\": \"B\", \"cn\": \"乙\"}\n}", "5",
         R"({"en": "B", "cn": "乙"})", R"("B")", ""},
        {R"({"8": "Tombstone"})", "8", R"("Tombstone")", "", ""},
        {R"({"9": {"en": "X", "extra": {"a": [1, {"b": null}]}, "cn": "乙"}})", "9",
         R"({"en": "X", "extra": {"a": [1, {"b": null}]}, "cn": "乙"})", R"("X")", R"({"a": [1, {"b": null}]})"},
        {R"({"1": {"n": -1.5e3 , "en": "\u0045", "cn": true}})", "1", R"({"n": -1.5e3 , "en": "\u0045", "cn": true})",
         R"("\u0045")", "-1.5e3"},
        {R"({"x": [1, 2], "2": 3})", "2", "3", "", ""},
        {"\xEF\xBB\xBF{\"3\": {\"en\": \"E\"}} trailing", "3", R"({"en": "E"})", R"("E")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string_view bytes = c.file;
        const auto members = tool::membersOf(bytes);
        ASSERT_TRUE(members.has_value());
        ASSERT_FALSE(members->empty());
        const tool::Member& m = members->back();
        EXPECT_EQ(m.key, c.key);
        EXPECT_EQ(bytes.substr(m.at, m.key.size() + 2), "\"" + m.key + "\"");
        EXPECT_EQ(span(bytes, m.valueAt, m.valueEnd), c.value);
        const auto en = m.texts.find("en");
        if (*c.en == '\0') {
            EXPECT_EQ(en, m.texts.end());
        } else {
            ASSERT_NE(en, m.texts.end());
            EXPECT_EQ(bytes.substr(en->second.back().at, 4), "\"en\"");
            EXPECT_EQ(span(bytes, en->second.back().valueAt, en->second.back().valueEnd), c.en);
        }
        ASSERT_EQ(m.otherValues.size(), m.otherNames.size());
        if (*c.otherValue == '\0') {
            EXPECT_TRUE(m.otherValues.empty());
        } else {
            ASSERT_FALSE(m.otherValues.empty());
            EXPECT_EQ(span(bytes, m.otherValues.back().first, m.otherValues.back().second), c.otherValue);
        }
    }
    // A repeated name is read each time, in the order of the file.
    const auto twice = tool::membersOf(cases[1].file);
    ASSERT_EQ(twice->size(), 2u);
    EXPECT_EQ(twice->front().texts.at("en").back().value, "A");
    // What does not read, or is no object, has no members.
    for (const char* none : {"[1]", "\"x\"", R"({"1": {"en": "A",}})", "", R"({"1": {"en": "A"})"})
        EXPECT_FALSE(tool::membersOf(none).has_value()) << none;
}

TEST(Model, EachFindingSaysItsMemberAndCell) {
    const struct {
        const char* file;
        std::size_t member;  // of the first finding
        Cell cell;
    } cases[] = {
        {R"({"7": {"en": "", "cn": "侧立"}})", 0, Cell::English},
        {R"({"7": {"en": "Billboard", "cn": " 侧立"}})", 0, Cell::Chinese},
        {R"({"7": {"en": "Billboard", "cn": 1}})", 0, Cell::Chinese},
        {R"({"7": {"en": "Billboard"}})", 0, Cell::Chinese},
        {R"({"07": {"en": "Billboard", "cn": "侧立"}})", 0, Cell::Number},
        {R"({"1": {"en": "A", "cn": "甲"}, "8": "Tombstone"})", 1, Cell::Row},
        {R"({"1": {"en": "侧立", "cn": "Billboard"}})", 0, Cell::Row},
        {R"({"1": {"en": "A", "cn": "甲"}, "1": {"en": "B", "cn": "乙"}})", 0, Cell::Number},
        {R"({"1": {"en": "Solder，Bridge", "cn": "连锡"}})", 0, Cell::English},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const tool::Diagnosis d = tool::diagnose(c.file);
        ASSERT_FALSE(d.found.empty());
        EXPECT_EQ(d.found[0].cell, c.cell);
        ASSERT_TRUE(d.found[0].member.has_value());
        EXPECT_EQ(*d.found[0].member, c.member);
        EXPECT_LT(*d.found[0].member, d.members.size());
    }
    // The file as a whole: not an object, no entries, a mistake of structure.
    for (const char* file : {"[1]", "{}", R"({"1": {"en": "A",}})", "{\"1\": {\"en\": \"A\", \"cn\": \"甲\"}}}"}) {
        SCOPED_TRACE(file);
        const tool::Diagnosis d = tool::diagnose(file);
        ASSERT_FALSE(d.found.empty());
        for (const auto& f : d.found) {
            EXPECT_EQ(f.cell, Cell::File);
            EXPECT_FALSE(f.member.has_value());
        }
    }
}

}  // namespace
