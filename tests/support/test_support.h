// Helpers shared by the test programs: a fresh folder per test, file I/O, and
// switching the narrow code page that path re-encoding targets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Skips the test where what it needs is missing, except in CI
// (PCBTRANS_REQUIRE_ALL set), where every test must run: there it fails.
#define PCBTRANS_SKIP_OUTSIDE_CI(why)                                    \
  do {                                                                   \
    if (std::getenv("PCBTRANS_REQUIRE_ALL") != nullptr) FAIL() << (why); \
    GTEST_SKIP() << (why);                                               \
  } while (false)

namespace testing_support {

namespace fs = std::filesystem;

// UTF-8 bytes as a path, whatever the platform's narrow encoding.
fs::path u8path(std::string_view utf8);

// The path as the narrow UTF-8 text that the library's callers pass.
std::string utf8(const fs::path& p);

void writeFile(const fs::path& file, std::string_view bytes);
std::string readFile(const fs::path& file);

// A program in the folder of the running test program (".exe" added on
// Windows): the tool and the test helper.
fs::path programBeside(const std::string& name);

// Another process running `program` with `args` (UTF-8), its standard output
// and error thrown away. The destructor waits for it.
class Process {
public:
    Process(const fs::path& program, const std::vector<std::string>& args);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    int wait();  // its exit status; -1 when it did not start or did not exit normally

private:
    std::intptr_t handle_ = -1;  // pid, or the process HANDLE
    int status_ = -1;
    bool waited_ = false;
};

// Runs `program` to its end: its exit status.
int run(const fs::path& program, const std::vector<std::string>& args);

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
    [[maybe_unused]] void* previous_ = nullptr;  // locale_t on POSIX
    [[maybe_unused]] void* locale_ = nullptr;
};

}  // namespace testing_support
