// The operator's commands on one-line (minified) naming files of 1,000,
// 10,000 and 100,000 entries: `check` of a clean file, of one with a warning
// in every entry, and of one with a mistake of structure in every entry (a
// pair of Chinese quotes, which check mends to read on), and `fmt`'s
// rewriting. Each must grow with the file, not with its square; the figures
// go in the README.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "commands.h"
#include "diagnostics.h"
#include "editor.h"

namespace {

enum class Slip { None, Space, ChineseQuotes };

// {"0":{"en":"E0","cn":"中0"},…} on one line; a space before each Chinese
// text (a warning per entry), or Chinese quotes around each English name.
std::string oneLine(int entries, Slip slip = Slip::None) {
    std::string out = "{";
    for (int i = 0; i < entries; ++i) {
        if (i > 0) out += ',';
        const std::string n = std::to_string(i);
        const std::string en = slip == Slip::ChineseQuotes ? "\xe2\x80\x9c"
                                                             "E" +
                                                                 n + "\xe2\x80\x9d"
                                                           : "\"E" + n + "\"";
        out += "\"" + n + "\":{\"en\":" + en + ",\"cn\":\"" + (slip == Slip::Space ? " " : "") + "中" + n + "\"}";
    }
    return out + "}";
}

void check(benchmark::State& state, Slip slip) {
    const std::string bytes = oneLine(static_cast<int>(state.range(0)), slip);
    for (auto _ : state) {
        const tool::Diagnosis d = tool::diagnose(bytes);
        benchmark::DoNotOptimize(d.found.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void checkClean(benchmark::State& state) { check(state, Slip::None); }
void checkWarningPerEntry(benchmark::State& state) { check(state, Slip::Space); }
void checkMendPerEntry(benchmark::State& state) { check(state, Slip::ChineseQuotes); }

void fmtCheck(benchmark::State& state) {
    const std::string bytes = oneLine(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(tool::printCheck("names.json", bytes, out, false));
        benchmark::DoNotOptimize(tool::canonicalForm(bytes).size());
    }
}

// The editor's check of a table as the page sends it after a keystroke
// (4,096 rows, one with a slip): the whole request, from its JSON to the
// findings' JSON.
void pageCheck(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    std::string body = "{\"rows\": [";
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        body += (i ? "," : "") + std::string("[") + n + ",\"" + n + "\",\"Defect" + n + (i == rows / 2 ? " " : "") +
                "\",\"缺陷" + n + "\"]";
    }
    body += "]}";
    tool::edit::Editor editor("unused.json", std::string(32, 'a'), 8123, tool::Language::Chinese);
    tool::edit::Request r;
    r.method = "POST";
    r.target = "/t/" + std::string(32, 'a') + "/api/check";
    r.host = "127.0.0.1:8123";
    r.contentType = "application/json";
    r.body = body;
    for (auto _ : state) {
        const tool::edit::Response answer = editor.handle(r);
        if (answer.status != 200) state.SkipWithError(answer.body.c_str());
        benchmark::DoNotOptimize(answer.body.size());
    }
}

}  // namespace

BENCHMARK(pageCheck)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(checkClean)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(checkWarningPerEntry)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(checkMendPerEntry)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(fmtCheck)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
