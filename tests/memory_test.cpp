// The defect lookup against the memory it is given: what one call holds at
// most, whatever the file, and a heap that runs out anywhere in the call.
// This program replaces operator new to count and to refuse; the library's
// internals are linked into it, so every allocation of a call comes here.
#include <pcbtrans.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>

#include "support/recorder.h"
#include "support/test_support.h"

namespace {

// Live bytes and their peak since the last reset; and, while `limited`, the
// bytes still to be given before every request is refused.
std::atomic<long long> liveBytes{0}, peakBytes{0};
std::atomic<bool> limited{false};
std::atomic<long long> bytesLeft{0};

void* allocate(std::size_t n) noexcept {
    if (limited) {
        long long left = bytesLeft;
        do {
            if (static_cast<long long>(n) > left) return nullptr;
        } while (!bytesLeft.compare_exchange_weak(left, left - static_cast<long long>(n)));
    }
    void* p = std::malloc(n + sizeof(std::max_align_t));
    if (p == nullptr) return nullptr;
    *static_cast<std::size_t*>(p) = n;
    const long long now = liveBytes += static_cast<long long>(n);
    for (long long peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
    }
    return static_cast<char*>(p) + sizeof(std::max_align_t);
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    void* base = static_cast<char*>(p) - sizeof(std::max_align_t);
    liveBytes -= static_cast<long long>(*static_cast<std::size_t*>(base));
    std::free(base);
}

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

using namespace testing_support;

class Memory : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        takeRecordedPuts();
    }
    void TearDown() override {
        limited = false;
        TempDirTest::TearDown();
    }
    fs::path file() const { return dir_ / "defect_names.json"; }
};

// Most heap that one lookup held at once.
long long peakOf(const std::string& path, int type, bool& threw) {
    std::string en, cn;
    const long long before = liveBytes;
    peakBytes = before;
    threw = false;
    try {
        transDefectEnumToString(path.c_str(), static_cast<PCBDefectType>(type), en, cn);
    } catch (const nlohmann::json::exception&) {
        threw = true;
    }
    return peakBytes - before;
}

// A call holds its file once, and nothing of a file larger than the bound: a
// sparse 2 GiB or a terabyte after the entry is refused by its size, before
// anything is read or asked for; 4 MiB of entries are held whole, once, and
// the next call takes no new memory for them.
TEST_F(Memory, OneCallHoldsItsFileOnceAndNothingOfOneTooLarge) {
    const std::string path = utf8(file());
    bool threw = false;
    for (const std::uint64_t size : {std::uint64_t{2} << 30, std::uint64_t{1} << 40}) {
        writeFile(file(), R"({"7": {"en": "Tombstone", "cn": "x"}})");
        std::error_code ec;
        fs::resize_file(file(), size, ec);
        if (ec) PCBTRANS_SKIP_OUTSIDE_CI("cannot make a sparse file of " + std::to_string(size) + " bytes here");
        EXPECT_LT(peakOf(path, 7, threw), 4096);
        EXPECT_FALSE(threw);
        const auto puts = takeRecordedPuts();
        ASSERT_EQ(puts.size(), 1u);
        EXPECT_EQ(puts[0].message, "Open " + path + " failed! It holds " + std::to_string(size) +
                                       " bytes, more than the 67108864 a naming file may hold.");
    }

    std::string many = "{";
    for (int i = 0; many.size() < (4u << 20); ++i)
        many += "\"" + std::to_string(i) + "\": {\"en\": \"Tombstone\", \"cn\": \"x\", \"severity\": 2},\n";
    many += "\"-1\": {\"en\": \"Last\", \"cn\": \"y\"}}";
    writeFile(file(), many);
    const long long peak = peakOf(path, -1, threw);
    EXPECT_GE(peak, static_cast<long long>(many.size()));
    EXPECT_LT(peak, static_cast<long long>(many.size()) + 4096);
    EXPECT_FALSE(threw);
    // The next call reads into the same memory, kept for it.
    EXPECT_LT(peakOf(path, -1, threw), 4096);
    EXPECT_TRUE(takeRecordedPuts().empty());
}

// With the heap exhausted (0, 16 and 256 KB left for the whole call, whose
// answer needs 512 KB), the call returns false, throws nothing, and logs
// the file as not read for want of memory when there is memory for that.
// A missing file likewise. The outputs are left as they were.
TEST_F(Memory, ExhaustedHeapIsFalseNeverAnException) {
    const std::string present = utf8(file());
    const std::string missing = utf8(dir_ / "missing.json");
    writeFile(file(), R"({"7": {"en": "Tombstone", "cn": ")" + std::string(512 * 1024, 'x') + "\"}}");
    const std::string prefixes[] = {"Open " + present + " failed! Not enough memory", "Open " + missing + " failed!"};
    for (const long long left : {0LL, 16LL * 1024, 256LL * 1024}) {
        for (int which = 0; which < 2; ++which) {
            const std::string& path = which == 0 ? present : missing;
            SCOPED_TRACE(path + " with " + std::to_string(left) + " bytes left");
            std::string en = "previous English", cn = "previous Chinese";
            bool result = true;
            bytesLeft = left;
            limited = true;
            EXPECT_NO_THROW(result = transDefectEnumToString(path.c_str(), static_cast<PCBDefectType>(7), en, cn));
            limited = false;
            EXPECT_FALSE(result);
            EXPECT_EQ(en, "previous English");
            EXPECT_EQ(cn, "previous Chinese");
            const auto puts = takeRecordedPuts();
            ASSERT_LE(puts.size(), 1u);
            if (!puts.empty()) {
                EXPECT_EQ(puts[0].message.rfind(prefixes[which], 0), 0u) << puts[0].message;
            }
        }
    }
    // Nothing of the refused calls stays behind: the next call is whole.
    std::string en, cn;
    EXPECT_TRUE(transDefectEnumToString(present.c_str(), static_cast<PCBDefectType>(7), en, cn));
    EXPECT_EQ(cn.size(), 512u * 1024);
}

}  // namespace
