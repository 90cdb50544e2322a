// The two-argument Jotbook::put hands entries to the logging library.
#include <logging/jotbook.h>

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "support/recorder.h"

namespace {

TEST(JotbookFacade, PassesTheDebugLogThenWhereThenMessage) {
    // Clears what earlier tests in this program may have recorded, as the comparison below is with
    // the whole list.
    takeRecordedPuts();
    Jotbook::put("transDefectEnumToString", "Open C:\\aoi\\\xe7\xbc\xba.json failed!\n");
    // Empty arguments must still produce an entry.
    Jotbook::put("", "");
    const std::vector<RecordedPut> expected = {
        {"DebugMessage/Veldrin.log", "transDefectEnumToString", "Open C:\\aoi\\\xe7\xbc\xba.json failed!\n"},
        {"DebugMessage/Veldrin.log", "", ""},
    };
    EXPECT_EQ(takeRecordedPuts(), expected);
}

TEST(JotbookFacade, AssignmentReturnsTheLeftObject) {
    // An empty class has no state to compare, so only the returned address is left to check.
    static_assert(std::is_empty_v<Jotbook>);
    Jotbook a, b;
    EXPECT_EQ(&(a = b), &a);
    EXPECT_EQ(&(a = std::move(b)), &a);
}

}  // namespace
