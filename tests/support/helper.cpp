// A second process for the tests: a host looking defects up while the naming
// file is replaced, or a writer pushing entries into a small rotating log.
//
//   pcbtrans_test_helper lookup PATH STOPFILE REPORT
//       looks type 7 up in PATH, a millisecond between calls, until STOPFILE
//       exists; every answer must be a whole deployed pair ("EnN", "CnN").
//       Writes "calls C failures F" to REPORT; exit 0 when F is 0.
//   pcbtrans_test_helper log FILE WRITER COUNT MAXBYTES
//       appends COUNT lines "WRITER SEQ ..." to FILE rotated at MAXBYTES.
//   pcbtrans_test_helper grow FILE STOPFILE
//       appends 64 KiB of spaces to FILE every millisecond until STOPFILE
//       exists (at most 256 MiB).
#include <pcbtrans.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>

#include "jotbook/log_file.h"
#include "support/deployed_pair.h"

namespace {

namespace fs = std::filesystem;

int lookup(const std::string& path, const fs::path& stop, const fs::path& report) {
    const auto counted = testing_support::lookUpUntil(path, [&] { return fs::exists(stop); });
    std::ofstream(report) << "calls " << counted.calls << " failures " << counted.failures << '\n';
    return counted.failures == 0 ? 0 : 1;
}

int log(const fs::path& file, const std::string& writer, long count, std::uintmax_t maxBytes) {
    const std::string padding(60, '.');
    for (long i = 0; i < count; ++i)
        jotbook::appendLine(file, writer + ' ' + std::to_string(i) + ' ' + padding + '\n', {maxBytes, 5});
    return 0;
}

int grow(const fs::path& file, const fs::path& stop) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    const std::string chunk(64 << 10, ' ');
    for (int i = 0; i < 4096 && !fs::exists(stop); ++i) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())).flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "lookup" && argc == 5) return lookup(argv[2], argv[3], argv[4]);
    if (command == "grow" && argc == 4) return grow(argv[2], argv[3]);
    if (command == "log" && argc == 6) return log(argv[2], argv[3], std::stol(argv[4]), std::stoull(argv[5]));
    return 2;
}
