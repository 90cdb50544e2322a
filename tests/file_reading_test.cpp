// Reading the naming file: the bytes a text stream would give, and on Windows
// a handle that never stands in the way of renaming or deleting the file.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

using namespace testing_support;
using pcbtrans::platform::readNamingFile;

class FileReading : public TempDirTest {};

// What `std::ifstream fin(path)` gives: on Windows CR LF becomes LF and a
// Ctrl-Z ends the text; on POSIX the bytes as they are.
TEST_F(FileReading, BytesAreWhatATextStreamReads) {
    const std::string contents[] = {
        "",
        "{\"7\": {\"en\": \"a\", \"cn\": \"b\"}}",
        "{\r\n  \"7\": {\"en\": \"a\",\r\n \"cn\": \"b\"}\r\n}\r\n",
        "{\"7\": 1}\r\r\n\r \n\r",
        "{\"7\": {\"en\": \"a\", \"cn\": \"b\"}}\x1a{\"7\": {\"en\": \"after\"}}",
        std::string("\0\r\n\x1a\r", 5),
        std::string(100000, 'x') + "\r\n",
    };
    const fs::path file = dir_ / "names.json";
    for (const auto& content : contents) {
        SCOPED_TRACE(content.substr(0, 40));
        writeFile(file, content);
        std::ifstream fin(file);
        const std::string stream((std::istreambuf_iterator<char>(fin)), std::istreambuf_iterator<char>());
        const auto bytes = readNamingFile(utf8(file).c_str());
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->view(), stream);
    }
}

#if defined(_WIN32)
std::wstring wide(const fs::path& p) { return p.wstring(); }

// Readers hold the file only with full sharing: while threads read it over
// and over, it can be renamed away, deleted, and another put in its place,
// every time at the first attempt.
TEST_F(FileReading, ReadersNeverBlockRenameOrDelete) {
    const fs::path file = dir_ / "names.json";
    const std::string path = utf8(file);
    writeFile(file, "{\"7\": {\"en\": \"a\", \"cn\": \"b\"}}");
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop)
                if (readNamingFile(path.c_str())) ++reads;
        });

    int renameFailures = 0, deleteFailures = 0, putBackFailures = 0;
    for (int i = 0; i < 100; ++i) {
        const fs::path away = dir_ / ("away" + std::to_string(i) + ".json");
        const fs::path next = dir_ / ("next" + std::to_string(i) + ".json");
        writeFile(next, "{\"7\": {\"en\": \"a\", \"cn\": \"b\"}}");
        if (!MoveFileExW(wide(file).c_str(), wide(away).c_str(), 0)) ++renameFailures;
        if (!DeleteFileW(wide(away).c_str())) ++deleteFailures;
        if (!MoveFileExW(wide(next).c_str(), wide(file).c_str(), 0)) ++putBackFailures;
        Sleep(1);
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(renameFailures, 0);
    EXPECT_EQ(deleteFailures, 0);
    EXPECT_EQ(putBackFailures, 0);
    EXPECT_GT(reads.load(), 0);
}
#endif

}  // namespace
