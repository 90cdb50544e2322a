// Re-encoding a UTF-8 path into the narrow code page.
#include <gtest/gtest.h>

#include <string>

#include "pcbtrans_detail.h"
#include "support/test_support.h"

namespace {

using pcbtrans::detail::utf8ToAnsi;
using testing_support::ScopedCodePage;

TEST(Utf8ToAnsi, NullAndEmptyGiveEmpty) {
    EXPECT_EQ(utf8ToAnsi(nullptr), "");
    EXPECT_EQ(utf8ToAnsi(""), "");
}

TEST(Utf8ToAnsi, AsciiIsUnchanged) {
    for (const char* text : {"a", "C:\\data\\defect_names.json", "/opt/aoi/names v2.json", "~!@#$%^&*()"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(utf8ToAnsi(text), text);
    }
}

TEST(Utf8ToAnsi, ChineseBecomesGbkBytes) {
    const ScopedCodePage gbk(ScopedCodePage::Gbk);
    if (!gbk.available()) PCBTRANS_SKIP_OUTSIDE_CI("no GBK code page here (generate zh_CN.GBK with localedef)");
    // 缺陷名称/立碑.json
    EXPECT_EQ(utf8ToAnsi("\xe7\xbc\xba\xe9\x99\xb7\xe5\x90\x8d\xe7\xa7\xb0/\xe7\xab\x8b\xe7\xa2\x91.json"),
              "\xc8\xb1\xcf\xdd\xc3\xfb\xb3\xc6/\xc1\xa2\xb1\xae.json");
    // A character GBK lacks becomes the default character (Windows writes one
    // per UTF-16 unit, so an emoji may give two).
    const std::string replaced = utf8ToAnsi("a\xf0\x9f\x98\x80z");  // a😀z
    EXPECT_TRUE(replaced == "a?z" || replaced == "a??z") << replaced;
}

}  // namespace
