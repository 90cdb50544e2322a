// Both operations beside the floors they cannot beat, measured in one run,
// then the ratios that matter. Naming files of 16, 256 and 4096 entries are
// generated in a temporary folder.
//
//   status        a hit (the last row, the whole walk) and a miss, against the
//                 two string assignments they perform
//   defect        a type that is in the file and one that is not, against
//     floor (a)   opening the file and reading its bytes through a stream
//     bare read   the same with the system's own open, read and close: the
//                 physical floor of a call that reads its file every time
//     one-pass    the JSON library's event parser picking the entry from a
//                 file stream: the reading before the fast parser, and what
//                 the library still falls back on
//     document    the whole file into a JSON value (`fin >> config`), then the
//                 lookup: the straightforward reading
//     validate    the JSON library's own streaming validation: sax_parse over
//                 a file stream with a handler that keeps nothing, the outside
//                 measure of the lookup's speed
//
// Peak heap bytes during one call are counted by replacing operator new.
#include <pcbtrans.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/entry_picker.h"

namespace {

// Heap accounting: live bytes and their peak since the last reset.
std::atomic<long long> liveBytes{0}, peakBytes{0};

void resetPeak() { peakBytes = liveBytes.load(); }

}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n + sizeof(std::max_align_t));
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    const long long now = liveBytes += static_cast<long long>(n);
    for (long long peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
    }
    return static_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    void* base = static_cast<char*>(p) - sizeof(std::max_align_t);
    liveBytes -= static_cast<long long>(*static_cast<std::size_t*>(base));
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kSample[][2] = {
    {"MissingComponent", "缺件"},   {"Shift", "偏移"},        {"Skew", "歪斜"},
    {"WrongPolarity", "极性反"},    {"WrongPart", "错件"},    {"Tombstone", "立碑"},
    {"Billboard", "侧立"},          {"UpsideDown", "反贴"},   {"SolderBridge", "连锡"},
    {"InsufficientSolder", "少锡"}, {"ExcessSolder", "多锡"}, {"LiftedLead", "翘脚"},
};

// Entries like the shipped sample, each with one extra member.
std::string namingFile(int entries) {
    std::string out = "{\n";
    for (int i = 0; i < entries; ++i) {
        const auto& s = kSample[i % (sizeof kSample / sizeof kSample[0])];
        out += "  \"" + std::to_string(i) + "\": { \"en\": \"" + s[0] + "\", \"cn\": \"" + s[1] +
               "\", \"severity\": " + std::to_string(i % 3) + " }" + (i + 1 < entries ? ",\n" : "\n");
    }
    return out + "}\n";
}

// Runs `call` as the benchmark's body and reports the most heap it held at once.
template <class Call>
void withPeakHeap(benchmark::State& state, Call call) {
    long long peak = 0;
    for (auto _ : state) {
        resetPeak();
        const long long before = liveBytes;
        call();
        peak = std::max(peak, peakBytes - before);
    }
    state.counters["peak_heap_B"] = static_cast<double>(peak);
}

void statusCall(benchmark::State& state, int code) {
    std::string en, cn;
    for (auto _ : state) {
        benchmark::DoNotOptimize(transPCBStatusEnumToString(static_cast<PCBStatus>(code), en, cn));
        benchmark::ClobberMemory();
    }
}

void statusFloor(benchmark::State& state, const char* enText, const char* cnText) {
    std::string en, cn;
    for (auto _ : state) {
        benchmark::DoNotOptimize(enText);
        benchmark::DoNotOptimize(cnText);
        en = enText;
        cn = cnText;
        benchmark::ClobberMemory();
    }
}

void defectCall(benchmark::State& state, std::string path, int type) {
    std::string en, cn;
    withPeakHeap(state, [&] {
        benchmark::DoNotOptimize(transDefectEnumToString(path.c_str(), static_cast<PCBDefectType>(type), en, cn));
    });
}

void floorRead(benchmark::State& state, std::string path) {
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        std::ifstream fin(path);
        std::size_t total = 0;
        while (fin.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || fin.gcount() > 0)
            total += static_cast<std::size_t>(fin.gcount());
        benchmark::DoNotOptimize(total);
    }
}

void bareRead(benchmark::State& state, std::string path) {
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t total = 0;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
}

void onePass(benchmark::State& state, std::string path, int type) {
    const std::string key = std::to_string(type);
    withPeakHeap(state, [&] {
        std::ifstream fin(path);
        pcbtrans::detail::EntryPicker picker(key);
        json::sax_parse(fin, &picker, json::input_format_t::json, false);
        benchmark::DoNotOptimize(picker.entry());
    });
}

// Takes every event and keeps nothing.
struct NullHandler {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool key(std::string&) { return true; }
    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }
};

void validate(benchmark::State& state, std::string path) {
    for (auto _ : state) {
        std::ifstream fin(path);
        NullHandler handler;
        benchmark::DoNotOptimize(json::sax_parse(fin, &handler, json::input_format_t::json, false));
    }
}

void straightforward(benchmark::State& state, std::string path, int type) {
    std::string en, cn;
    withPeakHeap(state, [&] {
        json config;
        {
            std::ifstream fin(path);
            fin >> config;
        }
        const std::string key = std::to_string(type);
        bool found = false;
        if (config.is_object() && config.contains(key)) {
            const json& entry = config.at(key);
            if (entry.is_object() && entry.contains("cn")) cn = entry.at("cn").get<std::string>();
            if (entry.is_object() && entry.contains("en")) en = entry.at("en").get<std::string>(), found = true;
        }
        benchmark::DoNotOptimize(found);
    });
}

// Console output as usual, and each run's time per iteration kept by name.
class Recorder : public benchmark::ConsoleReporter {
public:
    Recorder() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration ? !times.count(r.run_name.str()) : r.aggregate_name == "median")
                times[r.run_name.str()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = fs::temp_directory_path() / ("pcbtrans-bench-" + std::to_string(std::rand()));
    fs::create_directories(dir);
    const int sizes[] = {16, 256, 4096};

    benchmark::RegisterBenchmark("status/hit", statusCall, 4);
    benchmark::RegisterBenchmark("status/miss", statusCall, 5);
    benchmark::RegisterBenchmark("status/floor_hit", statusFloor, "WindowEmpty", "相机内没有检测窗口");
    benchmark::RegisterBenchmark("status/floor_miss", statusFloor, "Unkonwn", "未知状态码");
    for (const int n : sizes) {
        const std::string path = (dir / ("names" + std::to_string(n) + ".json")).string();
        std::ofstream(path, std::ios::binary) << namingFile(n);
        const std::string s = "/" + std::to_string(n);
        const int middle = n / 2;
        benchmark::RegisterBenchmark(("defect/found" + s).c_str(), defectCall, path, middle);
        benchmark::RegisterBenchmark(("defect/missing" + s).c_str(), defectCall, path, -1);
        benchmark::RegisterBenchmark(("floor_a_read" + s).c_str(), floorRead, path);
        benchmark::RegisterBenchmark(("bare_read" + s).c_str(), bareRead, path);
        benchmark::RegisterBenchmark(("one_pass" + s).c_str(), onePass, path, middle);
        benchmark::RegisterBenchmark(("document" + s).c_str(), straightforward, path, middle);
        benchmark::RegisterBenchmark(("validate" + s).c_str(), validate, path);
    }

    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    fs::remove_all(dir);

    auto& t = recorder.times;
    auto ratio = [&](const std::string& a, const std::string& b) {
        return t.count(a) && t.count(b) && t[b] > 0 ? t[a] / t[b] : 0.0;
    };
    std::printf("\nratios (same run)                                    target\n");
    std::printf("status hit  / its two assignments   %6.2f             <= 2\n",
                ratio("status/hit", "status/floor_hit"));
    std::printf("status miss / its two assignments   %6.2f             <= 2\n",
                ratio("status/miss", "status/floor_miss"));
    std::printf("entries  lookup/one-pass (found, missing)  lookup/(a) (found, missing)  one-pass/(a)  document/(a)\n");
    for (const int n : sizes) {
        const std::string s = "/" + std::to_string(n);
        std::printf("%5d    %5.2f  %5.2f                       %5.2f  %5.2f                 %6.2f        %6.2f\n", n,
                    ratio("defect/found" + s, "one_pass" + s), ratio("defect/missing" + s, "one_pass" + s),
                    ratio("defect/found" + s, "floor_a_read" + s), ratio("defect/missing" + s, "floor_a_read" + s),
                    ratio("one_pass" + s, "floor_a_read" + s), ratio("document" + s, "floor_a_read" + s));
    }
    std::printf("entries  lookup/bare read (found, missing)\n");
    for (const int n : sizes) {
        const std::string s = "/" + std::to_string(n);
        std::printf("%5d    %5.2f  %5.2f\n", n, ratio("defect/found" + s, "bare_read" + s),
                    ratio("defect/missing" + s, "bare_read" + s));
    }
    std::printf("entries  lookup/validate (found, missing)\n");
    for (const int n : sizes) {
        const std::string s = "/" + std::to_string(n);
        std::printf("%5d    %5.2f  %5.2f\n", n, ratio("defect/found" + s, "validate" + s),
                    ratio("defect/missing" + s, "validate" + s));
    }
    std::printf("targets: lookup/one-pass and lookup/validate <= 0.35 at 256 entries, <= 0.30 at 4096\n");
    return 0;
}
