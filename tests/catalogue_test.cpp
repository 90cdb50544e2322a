// The program's catalogue: every text in both languages, with the same
// placeholders, and filled in as the translators wrote it.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "messages.h"

namespace {

using namespace tool;

// The placeholders of a text, %1 … %9 ("%%" is none).
std::multiset<char> placeholders(const std::string& text) {
    std::multiset<char> found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%') {
            if (text[i + 1] >= '1' && text[i + 1] <= '9') found.insert(text[i + 1]);
            ++i;
        }
    return found;
}

TEST(Catalogue, EveryTextHasBothLanguagesAndTheSamePlaceholders) {
    for (const CatalogueEntry* e = catalogueBegin(); e != catalogueEnd(); ++e) {
        SCOPED_TRACE(e->name);
        EXPECT_STRNE(e->english, "");
        EXPECT_STRNE(e->chinese, "");
        const auto en = placeholders(e->english), zh = placeholders(e->chinese);
        // The same placeholders, each at least once: a translation may use one twice.
        EXPECT_EQ(std::set<char>(en.begin(), en.end()), std::set<char>(zh.begin(), zh.end()));
        // Numbered from 1 without a gap, so that no argument is dropped.
        char expected = '1';
        for (const char p : std::set<char>(en.begin(), en.end())) EXPECT_EQ(p, expected++);
    }
}

TEST(Catalogue, TextsAreFilledInAndTheLanguageChosen) {
    setLanguage(Language::English);
    EXPECT_EQ(say(Msg::Unchanged, {"disk full", "D:/aoi/names.json"}), "disk full; D:/aoi/names.json is unchanged");
    EXPECT_EQ(say(Msg::KeyWriteItAs, {"\"９\"", "9"}), "key \"９\" can never be looked up: write it as \"9\"");
    setLanguage(Language::Chinese);
    // The Chinese text puts the arguments in its own order.
    EXPECT_EQ(say(Msg::ShortWrite, {"a.json", "10", "20"}), "无法写入 a.json：20 个字节中只写入了 10 个");
    setLanguage(Language::English);

    struct Case { const char* name; std::optional<Language> want; };
    for (const Case& c : {Case{"zh", Language::Chinese}, Case{"zh_CN.UTF-8", Language::Chinese},
                          Case{"zh_TW", Language::Chinese}, Case{"en", Language::English},
                          Case{"en_US.UTF-8", Language::English}, Case{"C", Language::English},
                          Case{"C.UTF-8", Language::English}, Case{"POSIX", Language::English},
                          Case{"de_DE", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(parseLanguage(c.name), c.want) << c.name;
}

}  // namespace
