// The defect lookup beside its floor, the bare read of its file (open, read
// and close with the system's own calls), and the status lookup beside its
// two string assignments: ratios measured in one run, on any platform. Google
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
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Floor (a): the file's bytes, and nothing done with them.
void bareRead(const std::string& path, std::vector<char>& buffer) {
    std::size_t total = 0;
#if defined(_WIN32)
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    DWORD got = 0;
    while (ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) total += got;
    CloseHandle(h);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
#endif
    sink = sink + total;
}

const char* const kSample[][2] = {
    {"MissingComponent", "缺件"},   {"Shift", "偏移"},        {"Skew", "歪斜"},
    {"WrongPolarity", "极性反"},    {"WrongPart", "错件"},    {"Tombstone", "立碑"},
    {"Billboard", "侧立"},          {"UpsideDown", "反贴"},   {"SolderBridge", "连锡"},
    {"InsufficientSolder", "少锡"}, {"ExcessSolder", "多锡"}, {"LiftedLead", "翘脚"},
};

// Entries like the shipped sample, each with one extra member; `variant`
// changes one text, so that files of one size differ in their bytes.
std::string namingFile(int entries, int variant) {
    std::string out = "{\n";
    for (int i = 0; i < entries; ++i) {
        const auto& s = kSample[i % (sizeof kSample / sizeof kSample[0])];
        const std::string en = i == 0 ? s[0] + std::to_string(variant) : s[0];
        out += "  \"" + std::to_string(i) + "\": { \"en\": \"" + en + "\", \"cn\": \"" + s[1] +
               "\", \"severity\": " + std::to_string(i % 3) + " }" + (i + 1 < entries ? ",\n" : "\n");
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

    std::printf("entries   bytes   floor (a)   unchanged file        a different file each call\n");
    std::vector<char> buffer(1 << 16);
    for (const int n : {16, 256, 4096}) {
        std::vector<std::string> paths;
        for (int v = 0; v < 8; ++v) {
            paths.push_back((dir / ("names" + std::to_string(n) + "-" + std::to_string(v) + ".json")).string());
            std::ofstream(paths.back(), std::ios::binary) << namingFile(n, v);
        }
        const auto type = static_cast<PCBDefectType>(n / 2);
        const double floorA = nanosPerCall([&] { bareRead(paths[0], buffer); });
        const double same =
            nanosPerCall([&] { sink = sink + transDefectEnumToString(paths[0].c_str(), type, en, cn); });
        std::size_t next = 0;
        const double changing = nanosPerCall([&] {
            sink = sink + transDefectEnumToString(paths[next].c_str(), type, en, cn);
            next = (next + 1) % paths.size();
        });
        std::printf("%7d %7ju %9.1f us %8.1f us = %5.2f x %8.1f us = %5.2f x\n", n,
                    static_cast<std::uintmax_t>(fs::file_size(paths[0])), floorA / 1000, same / 1000, same / floorA,
                    changing / 1000, changing / floorA);
    }
    fs::remove_all(dir);
    return 0;
}
