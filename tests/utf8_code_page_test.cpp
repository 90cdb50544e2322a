// Re-encoding a UTF-8 path where the narrow code page is UTF-8 itself. On
// Windows this runs in a program of its own, whose manifest asks for that
// code page, since the other tests need the system's (936 in the Wine prefix).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "pcbtrans_detail.h"
#include "support/test_support.h"

namespace {

using pcbtrans::detail::utf8ToAnsi;
using testing_support::ScopedCodePage;

TEST(Utf8ToAnsi, Utf8CodePageKeepsTheText) {
    const ScopedCodePage utf8(ScopedCodePage::Utf8);
    if (!utf8.available()) PCBTRANS_SKIP_OUTSIDE_CI("the narrow code page is not UTF-8 here");
    const char* const text = "/data/\xe7\xbc\xba\xe9\x99\xb7/\xf0\x9f\x98\x80.json";  // /data/缺陷/😀.json
    EXPECT_EQ(utf8ToAnsi(text), text);
    // Ill-formed bytes become U+FFFD (EF BF BD) and the text around them
    // stays. How many per sequence is the system's choice: glibc gives one per
    // byte of an encoded surrogate, Wine two for three bytes.
    const struct {
        const char* in;
        std::size_t fewest, most;  // replacement characters
    } illFormed[] = {
        {"a\xff"
         "b",
         1, 1},
        {"a\xe7\xbc"
         "b",
         1, 1},  // cut-off three-byte sequence
        {"a\xc0\xaf"
         "b",
         1, 2},  // overlong
        {"a\xed\xa0\x80"
         "b",
         1, 3},  // surrogate
    };
    const std::string replacement = "\xef\xbf\xbd";
    for (const auto& c : illFormed) {
        SCOPED_TRACE(c.in);
        const std::string out = utf8ToAnsi(c.in);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out.front(), 'a');
        EXPECT_EQ(out.back(), 'b');
        const std::string middle = out.substr(1, out.size() - 2);
        std::size_t n = 0;
        const std::size_t width = replacement.size();
        while ((n + 1) * width <= middle.size() && middle.compare(n * width, width, replacement) == 0) ++n;
        EXPECT_EQ(middle.size(), n * width) << "only replacement characters between a and b: " << out;
        EXPECT_GE(n, c.fewest);
        EXPECT_LE(n, c.most);
    }
}

}  // namespace
