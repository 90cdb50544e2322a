// The defect lookup beside its two floors, and the status lookup beside its
// two string assignments: ratios measured in one run, on any platform.
//   floor (a)  the bare read of the file: open, read whole, close, with the
//              system's own calls
//   floor (b)  (a) and the least an exact answer must look at: the structure
//              found (strings, escapes, the structural characters outside
//              strings: one SSE2 pass of 64-byte blocks) and the UTF-8 of its
//              non-ASCII bytes checked (blocks of ASCII skipped 16 bytes at a
//              time, the rest by the table of well-formed sequences)
// Files of 16 to 65,536 entries, one entry a line and indented. Google
// Benchmark is not packaged for MinGW, and under Wine, where opening a file
// costs most, is where the floor matters; so this times itself: each figure
// is the median of 7 runs of about 0.1 s.
//
//   pcbtrans_floor_bench            (Linux)
//   build/mingw/wine-run bin/pcbtrans_floor_bench.exe
#include <pcbtrans.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#  include <emmintrin.h>
#  define FLOOR_SSE2 1
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#  include <intrin.h>
#endif

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

volatile std::size_t sink = 0;

// Nanoseconds per call of `body`, the median of 7 runs.
template <class Body>
double nanosPerCall(Body body) {
    using clock = std::chrono::steady_clock;
    std::vector<double> runs;
    for (int r = 0; r < 7; ++r) {
        long long calls = 0;
        const auto start = clock::now();
        auto now = start;
        while (now - start < std::chrono::milliseconds(100)) {
            for (int i = 0; i < 16; ++i) body();
            calls += 16;
            now = clock::now();
        }
        runs.push_back(std::chrono::duration<double, std::nano>(now - start).count() / static_cast<double>(calls));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Floor (a): the file's bytes, and nothing done with them; `buffer` holds
// the whole file.
std::size_t bareRead(const std::string& path, std::vector<char>& buffer) {
    std::size_t total = 0;
#if defined(_WIN32)
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    DWORD got = 0;
    while (ReadFile(h, buffer.data() + total, static_cast<DWORD>(buffer.size() - total), &got, nullptr) && got > 0)
        total += got;
    CloseHandle(h);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (ssize_t n; (n = ::read(fd, buffer.data() + total, buffer.size() - total)) > 0;)
        total += static_cast<std::size_t>(n);
    ::close(fd);
#endif
    sink = sink + total;
    return total;
}

int popcount64(std::uint64_t x) {
#if defined(_MSC_VER) && !defined(__clang__)
    return static_cast<int>(__popcnt64(x));
#else
    return __builtin_popcountll(x);
#endif
}

int countTrailingZeros(unsigned x) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward(&index, x);
    return static_cast<int>(index);
#else
    return __builtin_ctz(x);
#endif
}

// Whether [p, end) is well-formed UTF-8: ASCII 16 bytes at a time where SSE2
// is, each other character by the table of well-formed sequences.
bool utf8Valid(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
#if FLOOR_SSE2
        if (end - p >= 16) {
            const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            if (high == 0) {
                p += 16;
                continue;
            }
            p += countTrailingZeros(static_cast<unsigned>(high));  // to the first non-ASCII byte
        }
#endif
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            more = 2, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        else
            return false;
        if (end - p <= more) return false;
        for (int i = 1; i <= more; ++i, lo = 0x80, hi = 0xBF)
            if (p[i] < lo || p[i] > hi) return false;
        p += more + 1;
    }
    return true;
}

#if FLOOR_SSE2
// The bytes of 16 equal to `c`, as bits.
std::uint64_t equalBits(__m128i v, char c) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}
#endif

// The structure of [p, p + n): per 64-byte block, the quotes not escaped,
// which bytes are inside strings (a prefix XOR of the quotes), and the
// structural characters outside them; their count, so that nothing is left
// out. With no SSE2, a byte at a time.
std::size_t structure(const char* p, std::size_t n) {
    std::size_t count = 0;
#if FLOOR_SSE2
    std::uint64_t inString = 0, escapedCarry = 0;
    char block[64];
    for (std::size_t at = 0; at < n; at += 64) {
        const char* b = p + at;
        if (n - at < 64) {
            std::memset(block, ' ', sizeof block);
            std::memcpy(block, b, n - at);
            b = block;
        }
        std::uint64_t quotes = 0, backslashes = 0, structurals = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i));
            quotes |= equalBits(v, '"') << (16 * i);
            backslashes |= equalBits(v, '\\') << (16 * i);
            structurals |= (equalBits(v, '{') | equalBits(v, '}') | equalBits(v, '[') | equalBits(v, ']') |
                            equalBits(v, ':') | equalBits(v, ','))
                           << (16 * i);
        }
        // Escaped bytes: those after an odd run of backslashes.
        std::uint64_t escaped = escapedCarry;
        if (backslashes != 0) {
            backslashes &= ~escapedCarry;
            const std::uint64_t followsEscape = backslashes << 1 | escapedCarry;
            const std::uint64_t even = 0x5555555555555555ULL;
            const std::uint64_t oddStarts = backslashes & ~even & ~followsEscape;
            std::uint64_t evenStarts = oddStarts + backslashes;
            const bool carry = evenStarts < oddStarts;
            evenStarts = evenStarts << 1;
            escaped = (even ^ evenStarts) & followsEscape;
            escapedCarry = (carry ? 1 : 0) | ((backslashes >> 63) & ~(escaped >> 63));
            escapedCarry &= 1;
        } else {
            escapedCarry = 0;
        }
        quotes &= ~escaped;
        std::uint64_t x = quotes;
        x ^= x << 1, x ^= x << 2, x ^= x << 4, x ^= x << 8, x ^= x << 16, x ^= x << 32;
        x ^= inString;
        inString = static_cast<std::uint64_t>(-static_cast<std::int64_t>(x >> 63));
        count += static_cast<std::size_t>(popcount64(structurals & ~x)) + static_cast<std::size_t>(popcount64(quotes));
    }
#else
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false, ++count;
        } else if (c == '"') {
            inString = true, ++count;
        } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',') {
            ++count;
        }
    }
#endif
    return count;
}

// Floor (b).
void structureRead(const std::string& path, std::vector<char>& buffer) {
    const std::size_t n = bareRead(path, buffer);
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    sink = sink + structure(buffer.data(), n) + (utf8Valid(bytes, bytes + n) ? 1 : 0);
}

const char* const kSample[][2] = {
    {"MissingComponent", "缺件"},   {"Shift", "偏移"},        {"Skew", "歪斜"},
    {"WrongPolarity", "极性反"},    {"WrongPart", "错件"},    {"Tombstone", "立碑"},
    {"Billboard", "侧立"},          {"UpsideDown", "反贴"},   {"SolderBridge", "连锡"},
    {"InsufficientSolder", "少锡"}, {"ExcessSolder", "多锡"}, {"LiftedLead", "翘脚"},
};

// Entries like the shipped sample, each with one extra member, one entry a
// line or indented as JSON writers indent; `variant` changes one text, so
// that files of one size differ in their bytes.
std::string namingFile(int entries, int variant, bool indented) {
    std::string out = "{\n";
    for (int i = 0; i < entries; ++i) {
        const auto& s = kSample[i % (sizeof kSample / sizeof kSample[0])];
        const std::string en = i == 0 ? s[0] + std::to_string(variant) : s[0];
        const std::string key = std::to_string(i), severity = std::to_string(i % 3);
        if (indented)
            out += "    \"" + key + "\": {\n        \"en\": \"" + en + "\",\n        \"cn\": \"" + s[1] +
                   "\",\n        \"severity\": " + severity + "\n    }";
        else
            out += "  \"" + key + "\": { \"en\": \"" + en + "\", \"cn\": \"" + s[1] + "\", \"severity\": " + severity +
                   " }";
        out += i + 1 < entries ? ",\n" : "\n";
    }
    return out + "}\n";
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "pcbtrans-floor-bench";
    fs::create_directories(dir);
    std::string en, cn;

    const double statusHit =
        nanosPerCall([&] { sink = sink + transPCBStatusEnumToString(PCBStatus::WindowEmpty, en, cn); });
    const double statusMiss =
        nanosPerCall([&] { sink = sink + transPCBStatusEnumToString(static_cast<PCBStatus>(5), en, cn); });
    const char* volatile hitEn = "WindowEmpty";
    const char* volatile hitCn = "相机内没有检测窗口";
    const char* volatile missEn = "Unkonwn";
    const char* volatile missCn = "未知状态码";
    const double floorHit = nanosPerCall([&] { en = hitEn, cn = hitCn, sink = sink + en.size(); });
    const double floorMiss = nanosPerCall([&] { cn = missCn, en = missEn, sink = sink + en.size(); });
    std::printf("status   hit %6.1f ns = %4.2f x its two assignments; miss %6.1f ns = %4.2f x\n", statusHit,
                statusHit / floorHit, statusMiss, statusMiss / floorMiss);

    std::printf("shape     entries     bytes  floor (a)  floor (b)       the call       a different file each call\n");
    std::vector<char> buffer;
    for (const bool indented : {false, true}) {
        for (const int n : {16, 256, 4096, 65536}) {
            std::vector<std::string> paths;
            for (int v = 0; v < 8; ++v) {
                paths.push_back((dir / ("names" + std::to_string(n) + "-" + std::to_string(v) + ".json")).string());
                std::ofstream(paths.back(), std::ios::binary) << namingFile(n, v, indented);
            }
            buffer.assign(static_cast<std::size_t>(fs::file_size(paths[0])) + 64, 0);
            const auto type = static_cast<PCBDefectType>(n / 2);
            const double floorA = nanosPerCall([&] { bareRead(paths[0], buffer); });
            const double floorB = nanosPerCall([&] { structureRead(paths[0], buffer); });
            const double same =
                nanosPerCall([&] { sink = sink + transDefectEnumToString(paths[0].c_str(), type, en, cn); });
            std::size_t next = 0;
            const double changing = nanosPerCall([&] {
                sink = sink + transDefectEnumToString(paths[next].c_str(), type, en, cn);
                next = (next + 1) % paths.size();
            });
            std::printf(
                "%-8s %8d %9ju %8.1f us %8.1f us %8.1f us = %5.2f x b  %8.1f us = %5.2f x b   (b = %4.2f x a)\n",
                indented ? "indented" : "a line", n, static_cast<std::uintmax_t>(fs::file_size(paths[0])),
                floorA / 1000, floorB / 1000, same / 1000, same / floorB, changing / 1000, changing / floorB,
                floorB / floorA);
        }
    }
    fs::remove_all(dir);
    return 0;
}
