// The program's catalogue: every text in both languages, with the same
// placeholders, and filled in as the translators wrote it.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "core/naming.h"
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

// One word for each thing an operator meets (the guide's list of words), and
// no English placeholder or program part inside a Chinese sentence.
// The texts hosts fall back to are quoted as the lookup gives them, in both
// languages: "Unkonwn" (so spelled), never "Unknown".
TEST(Catalogue, FallbackTextsAreTheLookups) {
    const std::string en = pcbtrans::detail::kUnknownEn, cn = pcbtrans::detail::kUnknownDefectCn;
    std::size_t mentions = 0;
    for (const CatalogueEntry* e = catalogueBegin(); e != catalogueEnd(); ++e)
        for (const std::string text : {e->english, e->chinese}) {
            for (auto at = text.find("Unk"); at != std::string::npos; at = text.find("Unk", at + 1), ++mentions)
                EXPECT_EQ(text.compare(at, en.size(), en), 0) << e->name << ": " << text;
            for (auto at = text.find("未配置"); at != std::string::npos; at = text.find("未配置", at + 1), ++mentions)
                EXPECT_EQ(text.compare(at, cn.size(), cn), 0) << e->name << ": " << text;
        }
    EXPECT_GT(mentions, 0u);
}

TEST(Catalogue, ChineseTextsKeepToTheGuidesWords) {
    const struct {
        const char* word;
        const char* instead;
    } retired[] = {
        {"命名文件", "缺陷名称文件"},
        {"类型", "缺陷编号"},
        {"描述", "中文名称"},
        {"库", "主机, 组件"},
        {"NEW", "新文件"},
        {"TARGET", "目标文件"},
        {"OLD", "旧文件"},
        {"FILE", "文件"},
        {"TYPE", "缺陷编号"},
        {"CODE", "状态码"},
        // JSON's words, not the technician's
        {"对象", "花括号括起的内容, 条目"},
        {"数组", "方括号括起的列表"},
        {"值", "内容"},
        {"转义", "反斜杠写法"},
        {"32 位", "-2147483648 到 2147483647"},
        {"接管", "清除"},
    };
    for (const CatalogueEntry* e = catalogueBegin(); e != catalogueEnd(); ++e) {
        std::string text = e->chinese;
        for (const std::string kept : {"缺陷名称文件", "按任意键"})  // the words themselves, and the keyboard's key
            for (auto at = text.find(kept); at != std::string::npos; at = text.find(kept)) text.erase(at, kept.size());
        for (const auto& r : retired)
            EXPECT_EQ(text.find(r.word), std::string::npos)
                << e->name << ": " << e->chinese << "\n(use " << r.instead << ")";
        EXPECT_EQ(text.find("键"), std::string::npos) << e->name << ": " << e->chinese << "\n(use 缺陷编号 or 字段名)";
    }
}

TEST(Catalogue, TextsAreFilledInAndTheLanguageChosen) {
    EXPECT_EQ(say(Msg::Unchanged, {"disk full", "D:/aoi/names.json"}).in(Language::English),
              "disk full; D:/aoi/names.json is unchanged");
    EXPECT_EQ(say(Msg::KeyWriteItAs, {"\"９\"", "9"}).in(Language::English),
              "key \"９\" can never be looked up: write it as \"9\"");
    // The Chinese text puts the arguments in its own order.
    EXPECT_EQ(say(Msg::ShortWrite, {"a.json", "10", "20"}).in(Language::Chinese),
              "无法写入 a.json：20 个字节中只写入了 10 个");

    // A message keeps its id and arguments until it is said, each argument
    // in the reader's language too; two readers get one message each in theirs.
    const Message nested = say<Msg::Unchanged>(say<Msg::DiskFull>(), "D:/aoi/names.json");
    ASSERT_EQ(nested.id(), Msg::Unchanged);
    ASSERT_EQ(nested.args().size(), 2u);
    EXPECT_EQ(nested.args()[0].id(), Msg::DiskFull);
    EXPECT_EQ(nested.args()[1].id(), std::nullopt);
    std::ostringstream english, chinese;
    setLanguage(chinese, Language::Chinese);
    english << nested;
    chinese << nested;
    EXPECT_EQ(english.str(), say<Msg::DiskFull>().in(Language::English) + "; D:/aoi/names.json is unchanged");
    EXPECT_EQ(chinese.str(), nested.in(Language::Chinese));
    EXPECT_NE(chinese.str().find(say<Msg::DiskFull>().in(Language::Chinese)), std::string::npos);
    EXPECT_EQ(Message::bilingual("denied", "拒绝").in(Language::Chinese), "拒绝");
    EXPECT_EQ(Message::bilingual("denied", "拒绝").in(Language::English), "denied");
    EXPECT_TRUE(Message().empty());
    EXPECT_FALSE(say<Msg::DiskFull>().empty());

    struct Case {
        const char* name;
        std::optional<Language> want;
    };
    for (const Case& c :
         {Case{"zh", Language::Chinese}, Case{"zh_CN.UTF-8", Language::Chinese}, Case{"zh_TW", Language::Chinese},
          Case{"en", Language::English}, Case{"en_US.UTF-8", Language::English}, Case{"C", Language::English},
          Case{"C.UTF-8", Language::English}, Case{"POSIX", Language::English}, Case{"de_DE", std::nullopt},
          Case{"", std::nullopt}})
        EXPECT_EQ(parseLanguage(c.name), c.want) << c.name;
}

}  // namespace
