// The operator's commands on one-line (minified) naming files of 1,000,
// 10,000 and 100,000 entries: `check` of a clean file and of one with a
// warning in every entry, and `fmt`'s rewriting. Each must grow with the
// file, not with its square; the figures go in the README.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "commands.h"
#include "diagnostics.h"

namespace {

// {"0":{"en":"E0","cn":"中0"},…} on one line; `padded` puts a space before
// each Chinese text (a warning per entry).
std::string oneLine(int entries, bool padded) {
    std::string out = "{";
    for (int i = 0; i < entries; ++i) {
        if (i > 0) out += ',';
        const std::string n = std::to_string(i);
        out += "\"" + n + "\":{\"en\":\"E" + n + "\",\"cn\":\"" + (padded ? " " : "") + "中" + n + "\"}";
    }
    return out + "}";
}

void check(benchmark::State& state, bool padded) {
    const std::string bytes = oneLine(static_cast<int>(state.range(0)), padded);
    for (auto _ : state) {
        const tool::Diagnosis d = tool::diagnose(bytes);
        benchmark::DoNotOptimize(d.found.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void checkClean(benchmark::State& state) { check(state, false); }
void checkWarningPerEntry(benchmark::State& state) { check(state, true); }

void fmtCheck(benchmark::State& state) {
    const std::string bytes = oneLine(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(tool::printCheck("names.json", bytes, out, false));
        benchmark::DoNotOptimize(tool::canonicalForm(bytes).size());
    }
}

}  // namespace

BENCHMARK(checkClean)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(checkWarningPerEntry)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(fmtCheck)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
