// Reading the naming file: the bytes a text stream would give, and on Windows
// a handle that never stands in the way of renaming or deleting the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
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
using pcbtrans::platform::NamingFile;
using pcbtrans::platform::openNamingFile;

class FileReading : public TempDirTest {};

// All the bytes the file gives, in pieces of `piece` bytes at most; nullopt
// when it does not open or a read fails.
std::optional<std::string> readAll(const fs::path& path, std::size_t piece) {
    NamingFile file = openNamingFile(utf8(path).c_str());
    if (!file.isOpen()) return std::nullopt;
    std::string bytes;
    std::vector<char> buffer(piece);
    for (long long n; (n = file.read(buffer.data(), piece)) != 0;) {
        if (n < 0) return std::nullopt;
        EXPECT_LE(static_cast<std::size_t>(n), piece);
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return bytes;
}

// What `std::ifstream fin(path)` gives: on Windows CR LF becomes LF and a
// Ctrl-Z ends the text; on POSIX the bytes as they are. The same in pieces of
// any size, a CR LF split between two of them included.
TEST_F(FileReading, BytesAreWhatATextStreamReads) {
    const std::string contents[] = {
        "",
        "{\"7\": {\"en\": \"a\", \"cn\": \"b\"}}",
        "{\r\n  \"7\": {\"en\": \"a\",\r\n \"cn\": \"b\"}\r\n}\r\n",
        "{\"7\": 1}\r\r\n\r \n\r",
        "{\"7\": {\"en\": \"a\", \"cn\": \"b\"}}\x1a{\"7\": {\"en\": \"after\"}}",
        std::string("\0\r\n\x1a\r", 5),
        "\r\r\r\n\r\x1a",
        std::string(100000, 'x') + "\r\n",
    };
    const fs::path file = dir_ / "names.json";
    for (const auto& content : contents) {
        SCOPED_TRACE(content.substr(0, 40));
        writeFile(file, content);
        std::ifstream fin(file);
        const std::string stream((std::istreambuf_iterator<char>(fin)), std::istreambuf_iterator<char>());
        for (const std::size_t piece : {2, 3, 5, 4096, 1 << 16}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(readAll(file, piece), stream);
        }
    }
}

// A read never goes past the size the file had when it was opened: a file
// that another program appends to meanwhile is read as it was.
TEST_F(FileReading, ReadsNoMoreThanTheSizeAtOpening) {
    const fs::path file = dir_ / "names.json";
    writeFile(file, "0123456789");
    NamingFile opened = openNamingFile(utf8(file).c_str());
    ASSERT_TRUE(opened.isOpen());
    EXPECT_EQ(opened.size(), 10u);
    { std::ofstream(file, std::ios::binary | std::ios::app) << "appended"; }
    char buffer[64];
    std::string bytes;
    for (long long n; (n = opened.read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(bytes, "0123456789");
}

// Only regular files open: a folder does not, nor a missing file; the
// thread's error says which it was.
TEST_F(FileReading, OnlyRegularFilesOpen) {
    using pcbtrans::platform::threadError;
#if defined(_WIN32)
    const int folder = ERROR_DIRECTORY, missing = ERROR_FILE_NOT_FOUND;
#else
    const int folder = EISDIR, missing = ENOENT;
#endif
    EXPECT_FALSE(openNamingFile(utf8(dir_).c_str()).isOpen());
    EXPECT_EQ(threadError(), folder);
    EXPECT_FALSE(openNamingFile(utf8(dir_ / "missing.json").c_str()).isOpen());
    EXPECT_EQ(threadError(), missing);
#if !defined(_WIN32)
    EXPECT_FALSE(openNamingFile("/dev/null").isOpen());
    EXPECT_EQ(threadError(), ENODEV);
#endif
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
                if (readAll(file, 4096)) ++reads;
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
