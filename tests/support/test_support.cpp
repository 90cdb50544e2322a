#include "test_support.h"

#include <fstream>
#include <random>
#include <sstream>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <clocale>
#  include <locale.h>
#endif

namespace testing_support {

fs::path u8path(std::string_view utf8) {
#if defined(_WIN32)
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return fs::path(wide);
#else
    return fs::path(std::string(utf8));
#endif
}

std::string utf8(const fs::path& p) {
#if defined(_WIN32)
    const std::wstring wide = p.wstring();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
#else
    return p.string();
#endif
}

void writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << file;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void TempDirTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device rd;
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + "-" +
                       std::to_string(rd());
    for (auto& c : name)
        if (c == '/') c = '_';  // parameterised tests carry slashes
    dir_ = fs::temp_directory_path() / "pcbtrans-tests" / name;
    fs::create_directories(dir_);
}

void TempDirTest::TearDown() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

ScopedCodePage::ScopedCodePage(Kind kind) {
#if defined(_WIN32)
    available_ = GetACP() == (kind == Gbk ? 936u : 65001u);
#else
    const char* const gbk[] = {"zh_CN.GBK", "zh_CN.gbk", nullptr};
    const char* const utf8[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8", nullptr};
    for (const char* const* name = kind == Gbk ? gbk : utf8; *name != nullptr; ++name) {
        locale_t loc = newlocale(LC_CTYPE_MASK, *name, static_cast<locale_t>(0));
        if (loc == static_cast<locale_t>(0)) continue;
        locale_ = loc;
        previous_ = uselocale(loc);
        available_ = true;
        break;
    }
#endif
}

ScopedCodePage::~ScopedCodePage() {
#if !defined(_WIN32)
    if (locale_ != nullptr) {
        uselocale(static_cast<locale_t>(previous_));
        freelocale(static_cast<locale_t>(locale_));
    }
#endif
}

}  // namespace testing_support
