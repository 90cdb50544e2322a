// Defect names from the naming file, against a recording stand-in for the
// logging library.
#include <pcbtrans.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/inotify.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#include "support/recorder.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

const char* const kTombstoneCn = "\xe7\xab\x8b\xe7\xa2\x91";  // 立碑
const char* const kUnknownEn = "Unkonwn";
const char* const kUnconfiguredCn =
    "\xe6\x9c\xaa\xe9\x85\x8d\xe7\xbd\xae\xe7\xbc\xba\xe9\x99\xb7\xe5\x90\x8d";      // 未配置缺陷名
const char* const kFolderUtf8 = "\xe7\xbc\xba\xe9\x99\xb7\xe5\x90\x8d\xe7\xa7\xb0";  // 缺陷名称
[[maybe_unused]] const char* const kFolderGbk = "\xc8\xb1\xcf\xdd\xc3\xfb\xb3\xc6";  // 缺陷名称 in GBK

const std::string kSeven = R"({"7": {"en": "Tombstone", "cn": ")" + std::string(kTombstoneCn) + R"("}})";

class DefectText : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        takeRecordedPuts();
    }

    // Writes `content` as the naming file and looks `type` up in it.
    bool lookup(const std::string& content, int type) {
        writeFile(file(), content);
        return transDefectEnumToString(utf8(file()).c_str(), static_cast<PCBDefectType>(type), en_, cn_);
    }

    fs::path file() const { return dir_ / "defect_names.json"; }

    std::string en_ = "previous English";
    std::string cn_ = "previous Chinese";
};

struct Case {
    const char* what;
    std::string content;
    int type;
    bool result;
    std::string en;
    std::string cn;
};

TEST_F(DefectText, TextsFromTheFileOrFallbacks) {
    const std::string tomb = kTombstoneCn;
    const Case cases[] = {
        {"entry with both texts", kSeven, 7, true, "Tombstone", tomb},
        {"no entry for the type", kSeven, 8, false, kUnknownEn, kUnconfiguredCn},
        {"negative type", R"({"-2": {"en": "Minus", "cn": "x"}})", -2, true, "Minus", "x"},
        {"lowest type", R"({"-2147483648": {"en": "Low", "cn": "y"}})", INT32_MIN, true, "Low", "y"},
        {"plus sign is not the key", R"({"+7": {"en": "a", "cn": "b"}})", 7, false, kUnknownEn, kUnconfiguredCn},
        {"leading zero is not the key", R"({"07": {"en": "a", "cn": "b"}})", 7, false, kUnknownEn, kUnconfiguredCn},
        {"only en", R"({"7": {"en": "Tombstone"}})", 7, false, "Tombstone", kUnconfiguredCn},
        {"only cn", R"({"7": {"cn": ")" + tomb + R"("}})", 7, false, kUnknownEn, tomb},
        {"top-level array", R"([{"7": {"en": "a", "cn": "b"}}])", 7, false, kUnknownEn, kUnconfiguredCn},
        {"top-level string", R"("7")", 7, false, kUnknownEn, kUnconfiguredCn},
        {"entry is a string", R"({"7": "Tombstone"})", 7, false, kUnknownEn, kUnconfiguredCn},
        {"entry is an array", R"({"7": ["en", "cn"]})", 7, false, kUnknownEn, kUnconfiguredCn},
        {"nested names are not the entry's", R"({"7": {"x": {"en": "a", "cn": "b"}}})", 7, false, kUnknownEn,
         kUnconfiguredCn},
        {"other members ignored", R"({"1": 5, "7": {"id": 3, "en": "T", "cn": "c", "more": [1]}, "8": null})", 7, true,
         "T", "c"},
        {"escapes resolved", R"({"7": {"en": "Tomb\"stone\"", "cn": "\u7acb\u7891"}})", 7, true, "Tomb\"stone\"", tomb},
        {"empty texts are texts", R"({"7": {"en": "", "cn": ""}})", 7, true, "", ""},
        {"byte-order mark", "\xef\xbb\xbf" + kSeven, 7, true, "Tombstone", tomb},
        {"last repeated entry wins", R"({"7": {"en": "old", "cn": "old"}, "7": {"en": "new"}})", 7, false, "new",
         kUnconfiguredCn},
        {"last repeated text wins", R"({"7": {"en": "old", "cn": "c", "en": "new"}})", 7, true, "new", "c"},
        {"text after the value ignored", kSeven + R"( {"7": {"en": "second"}} garbage [)", 7, true, "Tombstone", tomb},
        {"deep nesting elsewhere",
         "{\"1\": " + std::string(5000, '[') + std::string(5000, ']') + ", " + kSeven.substr(1), 7, true, "Tombstone",
         tomb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        en_ = "previous English", cn_ = "previous Chinese";
        EXPECT_EQ(lookup(c.content, c.type), c.result);
        EXPECT_EQ(en_, c.en);
        EXPECT_EQ(cn_, c.cn);
    }
    EXPECT_TRUE(takeRecordedPuts().empty()) << "a file that opened is never logged";
}

// A broken file throws the JSON library's parse error; the outputs stay.
TEST_F(DefectText, MalformedFileThrowsParseError) {
    const std::string broken[] = {"",
                                  "   \n\t",
                                  R"({"7": {"en": "Tomb)",
                                  R"({"7": {"en": "a", "cn": "b"},})",
                                  "// comment\n" + kSeven,
                                  "{'7': 1}",
                                  "\xef\xbb\xbf"};
    for (const auto& content : broken) {
        SCOPED_TRACE(content);
        EXPECT_THROW(lookup(content, 7), nlohmann::json::parse_error);
        EXPECT_EQ(en_, "previous English");
        EXPECT_EQ(cn_, "previous Chinese");
    }
    EXPECT_TRUE(takeRecordedPuts().empty());
}

TEST_F(DefectText, NonStringTextThrowsTypeError) {
    EXPECT_THROW(lookup(R"({"7": {"en": "Tombstone", "cn": 12}})", 7), nlohmann::json::type_error);
    EXPECT_EQ(en_, "previous English");
    EXPECT_EQ(cn_, "previous Chinese");

    // "cn" is read before "en": it has been assigned when "en" throws.
    try {
        lookup(R"({"7": {"en": ["Tombstone"], "cn": "c"}})", 7);
        FAIL() << "expected a type error";
    } catch (const nlohmann::json::type_error& e) {
        EXPECT_STREQ(e.what(), "[json.exception.type_error.302] type must be string, but is array");
    }
    EXPECT_EQ(en_, "previous English");
    EXPECT_EQ(cn_, "c");
}

// A file that cannot be opened is logged once, with the path as passed, and
// leaves the outputs alone. Only a regular file is a naming file: a folder,
// a device or a FIFO (which would block a plain open forever) is not.
TEST_F(DefectText, UnopenableFileIsLogged) {
    std::vector<std::string> paths = {utf8(dir_ / "missing.json"), utf8(dir_)};
#if defined(_WIN32)
    paths.push_back("NUL");
#else
    paths.push_back("/dev/null");
    const std::string fifo = utf8(dir_ / "fifo.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    paths.push_back(fifo);
#endif
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(transDefectEnumToString(path.c_str(), static_cast<PCBDefectType>(7), en_, cn_));
        EXPECT_EQ(en_, "previous English");
        EXPECT_EQ(cn_, "previous Chinese");
        const std::vector<RecordedPut> expected = {
            {"DebugMessage/Veldrin.log", "transDefectEnumToString", "Open " + path + " failed!"}};
        EXPECT_EQ(takeRecordedPuts(), expected);
    }
}

#if !defined(_WIN32)
// A path that is not a regular file is opened once: its re-encoded form is
// the same text, so there is no second attempt to open it again.
TEST_F(DefectText, AsciiFifoIsOpenedOnce) {
    const std::string fifo = utf8(dir_ / "fifo.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

    EXPECT_FALSE(transDefectEnumToString(fifo.c_str(), static_cast<PCBDefectType>(7), en_, cn_));
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (char* p = events; p < events + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++opens;
    ::close(watch);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(takeRecordedPuts().size(), 1u);
}
#endif

// Makes `file` `size` bytes long without using the disk: NULs after what it holds.
bool growSparse(const fs::path& file, std::uint64_t size) {
#if defined(_WIN32)
    // MinGW's resize_file stops at 2 GiB.
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool grown = h != INVALID_HANDLE_VALUE && SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return grown;
#else
    std::error_code ec;
    fs::resize_file(file, size, ec);
    return !ec;
#endif
}

// A file beyond the bound is refused by its size, never read: a terabyte
// after the entry is a file that could not be read, logged with its size,
// the outputs untouched. One at the bound is read whole: 64 MiB of NULs
// after the entry, which the reading never reaches.
TEST_F(DefectText, FilesBeyondTheBoundAreNeverRead) {
    const std::string path = utf8(file());
    writeFile(file(), kSeven);
    if (!growSparse(file(), std::uint64_t{1} << 40)) PCBTRANS_SKIP_OUTSIDE_CI("cannot make a sparse 1 TiB file here");
    EXPECT_FALSE(transDefectEnumToString(path.c_str(), static_cast<PCBDefectType>(7), en_, cn_));
    EXPECT_EQ(en_, "previous English");
    EXPECT_EQ(cn_, "previous Chinese");
    const std::vector<RecordedPut> expected = {
        {"DebugMessage/Veldrin.log", "transDefectEnumToString",
         "Open " + path + " failed! It holds 1099511627776 bytes, more than the 67108864 a naming file may hold."}};
    EXPECT_EQ(takeRecordedPuts(), expected);

    for (const std::uint64_t size : {std::uint64_t{64} << 20, (std::uint64_t{64} << 20) + 1}) {
        writeFile(file(), kSeven);
        ASSERT_TRUE(growSparse(file(), size));
        const bool atTheBound = size == std::uint64_t{64} << 20;
        EXPECT_EQ(transDefectEnumToString(path.c_str(), static_cast<PCBDefectType>(7), en_, cn_), atTheBound) << size;
        EXPECT_EQ(takeRecordedPuts().size(), atTheBound ? 0u : 1u);
    }
    EXPECT_EQ(en_, "Tombstone");
    fs::remove(file());
}

// While another process keeps appending to the file, every call reads it as
// it was when opened: the first value is whole, so the lookup finds its entry.
TEST_F(DefectText, FileGrowingDuringTheCallIsReadAsItWas) {
    writeFile(file(), kSeven);
    const fs::path stop = dir_ / "stop";
    Process writer(programBeside("pcbtrans_test_helper"), {"grow", utf8(file()), utf8(stop)});
    while (fs::file_size(file()) < (1u << 20)) std::this_thread::yield();
    for (int i = 0; i < 10; ++i) {
        en_ = "previous English", cn_ = "previous Chinese";
        EXPECT_TRUE(transDefectEnumToString(utf8(file()).c_str(), static_cast<PCBDefectType>(7), en_, cn_));
        EXPECT_EQ(en_, "Tombstone");
    }
    writeFile(stop, "");
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_TRUE(takeRecordedPuts().empty());
}

TEST_F(DefectText, NullPathIsLoggedNotDereferenced) {
    EXPECT_FALSE(transDefectEnumToString(nullptr, static_cast<PCBDefectType>(7), en_, cn_));
    EXPECT_EQ(en_, "previous English");
    EXPECT_EQ(cn_, "previous Chinese");
    const std::vector<RecordedPut> expected = {
        {"DebugMessage/Veldrin.log", "transDefectEnumToString", "Open (null) failed!"}};
    EXPECT_EQ(takeRecordedPuts(), expected);
}

TEST_F(DefectText, EditedFileTakesEffectOnTheNextCall) {
    EXPECT_TRUE(lookup(kSeven, 7));
    EXPECT_EQ(en_, "Tombstone");
    EXPECT_TRUE(lookup(R"({"7": {"en": "Billboard", "cn": "side"}})", 7));
    EXPECT_EQ(en_, "Billboard");
    EXPECT_EQ(cn_, "side");
    EXPECT_FALSE(lookup("{}", 7));
    EXPECT_EQ(en_, kUnknownEn);
}

// A call reads into memory an earlier call may have used, never into what it
// read: the same file cut short is cut short, whatever came before.
TEST_F(DefectText, ACallNeverSeesTheBytesOfAnEarlierOne) {
    const std::string whole = R"({"7": {"en": "Tombstone", "cn": "x"}})";
    for (std::size_t cut = 1; cut < whole.size(); cut += 7) {
        ASSERT_TRUE(lookup(whole, 7));
        writeFile(file(), whole.substr(0, cut));
        EXPECT_THROW(transDefectEnumToString(utf8(file()).c_str(), static_cast<PCBDefectType>(7), en_, cn_),
                     nlohmann::json::parse_error)
            << cut;
    }
}

// A UTF-8 path that the narrow file API cannot open as passed opens under its
// re-encoded form: a GBK-named folder under a GBK code page.
TEST_F(DefectText, ReencodedPathIsTheSecondAttempt) {
    const ScopedCodePage gbk(ScopedCodePage::Gbk);
    if (!gbk.available()) PCBTRANS_SKIP_OUTSIDE_CI("no GBK code page here (generate zh_CN.GBK with localedef)");
#if defined(_WIN32)
    const fs::path folder = dir_ / u8path(kFolderUtf8);  // what a GBK narrow path names
#else
    const fs::path folder = dir_ / fs::path(std::string(kFolderGbk));
#endif
    fs::create_directories(folder);
    writeFile(folder / "names.json", kSeven);
    const std::string path = utf8(dir_) + "/" + kFolderUtf8 + "/names.json";
    ASSERT_FALSE(fs::exists(fs::path(path))) << "the path as passed must not open";

    EXPECT_TRUE(transDefectEnumToString(path.c_str(), static_cast<PCBDefectType>(7), en_, cn_));
    EXPECT_EQ(en_, "Tombstone");
    EXPECT_EQ(cn_, kTombstoneCn);
    EXPECT_TRUE(takeRecordedPuts().empty());
}

#if defined(_WIN32)
// A character the code page lacks cannot survive re-encoding, so neither
// narrow open reaches the file: the third, through the wide API, does. Only
// when that fails too is the failure logged, under the path as the caller
// wrote it.
TEST_F(DefectText, PathOutsideTheCodePageOpensThroughTheWideApi) {
    const ScopedCodePage gbk(ScopedCodePage::Gbk);
    if (!gbk.available()) PCBTRANS_SKIP_OUTSIDE_CI("active code page is not 936");
    const char* const outside = "\xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2\xf0\x9f\x98\x80";  // Thai, then an emoji
    const fs::path folder = dir_ / u8path(std::string(kFolderUtf8) + outside);
    fs::create_directories(folder);
    writeFile(folder / "names.json", kSeven);
    const std::string path = utf8(folder / "names.json");
    BOOL lossy = FALSE;
    const std::wstring wide = folder.wstring();
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, &lossy), 0);
    ASSERT_TRUE(lossy) << "the folder name must lie outside the code page";

    EXPECT_TRUE(transDefectEnumToString(path.c_str(), static_cast<PCBDefectType>(7), en_, cn_));
    EXPECT_EQ(en_, "Tombstone");
    EXPECT_EQ(cn_, kTombstoneCn);
    EXPECT_TRUE(takeRecordedPuts().empty());

    const std::string missing = utf8(folder / "missing.json");
    en_ = "previous English";
    EXPECT_FALSE(transDefectEnumToString(missing.c_str(), static_cast<PCBDefectType>(7), en_, cn_));
    EXPECT_EQ(en_, "previous English");
    const std::vector<RecordedPut> expected = {
        {"DebugMessage/Veldrin.log", "transDefectEnumToString", "Open " + missing + " failed!"}};
    EXPECT_EQ(takeRecordedPuts(), expected);
}
#endif

}  // namespace
