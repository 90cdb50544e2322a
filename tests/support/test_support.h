// Helpers shared by the test programs: a fresh folder per test, file I/O, and
// switching the narrow code page that path re-encoding targets.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

namespace fs = std::filesystem;

// UTF-8 bytes as a path, whatever the platform's narrow encoding.
fs::path u8path(std::string_view utf8);

// The path as the narrow UTF-8 text that the library's callers pass.
std::string utf8(const fs::path& p);

void writeFile(const fs::path& file, std::string_view bytes);
std::string readFile(const fs::path& file);

// A folder of its own for each test, removed afterwards, so that `ctest -j`
// runs cannot meet.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    fs::path dir_;
};

// Makes `kind` the narrow encoding of the calling thread for the object's
// lifetime, where it can: on POSIX through the thread's locale, on Windows only
// when the active code page already is that one. `available()` says whether
// it worked; tests skip otherwise.
class ScopedCodePage {
public:
    enum Kind { Gbk, Utf8 };
    explicit ScopedCodePage(Kind kind);
    ~ScopedCodePage();
    ScopedCodePage(const ScopedCodePage&) = delete;
    ScopedCodePage& operator=(const ScopedCodePage&) = delete;
    bool available() const { return available_; }

private:
    bool available_ = false;
    void* previous_ = nullptr;  // locale_t on POSIX
    void* locale_ = nullptr;
};

}  // namespace testing_support
