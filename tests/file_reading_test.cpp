// Reading the naming file: the bytes a text stream would give, and on Windows
// a handle that never stands in the way of renaming or deleting the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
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
using pcbtrans::platform::allocateBuffer;
using pcbtrans::platform::NamingFile;
using pcbtrans::platform::readNamingFile;
using pcbtrans::platform::readUpTo;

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
        const auto read = readNamingFile(utf8(file).c_str());
        ASSERT_EQ(read.outcome, NamingFile::Read);
        EXPECT_EQ(read.bytes.view(), stream);
    }
}

// A read never goes past the size the file had when it was opened: a file
// that another program keeps appending to is read as it was, one that shrinks
// ends early, and no memory is asked for beyond that size.
TEST_F(FileReading, ReadsNoMoreThanTheSizeAtOpening) {
    std::size_t asked = 0;
    const auto endless = [](char* buffer, std::size_t capacity) {
        const std::size_t n = capacity < 7 ? capacity : 7;  // a writer that never stops
        std::fill(buffer, buffer + n, 'x');
        return static_cast<long>(n);
    };
    const auto counting = [&asked](std::size_t n) {
        asked += n;
        return allocateBuffer(n);
    };
    const auto grown = readUpTo(100, endless, counting);
    ASSERT_EQ(grown.outcome, NamingFile::Read);
    EXPECT_EQ(grown.bytes.view(), std::string(100, 'x'));
    EXPECT_EQ(asked, 100u);

    int calls = 0;
    const auto shrunk = readUpTo(100, [&calls](char* buffer, std::size_t) {
        buffer[0] = 'y';
        return ++calls == 1 ? 1L : 0L;  // one byte, then the end
    }, allocateBuffer);
    ASSERT_EQ(shrunk.outcome, NamingFile::Read);
    EXPECT_EQ(shrunk.bytes.view(), "y");

    const auto failing = readUpTo(100, [](char*, std::size_t) { return -1L; }, allocateBuffer);
    EXPECT_EQ(failing.outcome, NamingFile::NotOpened);
}

// No memory for the buffer is TooLarge, with the size, and nothing is read.
TEST_F(FileReading, NoMemoryForTheBufferIsTooLarge) {
    bool read = false;
    const auto file = readUpTo(
        std::uint64_t{1} << 40, [&read](char*, std::size_t) { return read = true, 0L; },
        [](std::size_t) { return std::unique_ptr<char[]>(); });
    EXPECT_EQ(file.outcome, NamingFile::TooLarge);
    EXPECT_EQ(file.size, std::uint64_t{1} << 40);
    EXPECT_FALSE(read);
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
                if (readNamingFile(path.c_str()).outcome == NamingFile::Read) ++reads;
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
