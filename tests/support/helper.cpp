// A second process for the tests: a host looking defects up while the naming
// file is replaced, or a writer pushing entries into a small rotating log.
//
//   pcbtrans_test_helper lookup PATH STOPFILE REPORT
//       looks type 7 up in PATH, a millisecond between calls, until STOPFILE
//       exists; every answer must be a whole deployed pair ("EnN", "名N").
//       Writes "calls C failures F" to REPORT; exit 0 when F is 0.
//   pcbtrans_test_helper log FILE WRITER COUNT MAXBYTES
//       appends COUNT lines "WRITER SEQ ..." to FILE rotated at MAXBYTES.
//   pcbtrans_test_helper log FILE WRITER COUNT MAXBYTES HARDMAX THREADS
//       the same from THREADS threads, with the hard limit HARDMAX.
//   pcbtrans_test_helper hold FILE READY STOPFILE
//       opens FILE for reading only and locks all of it (shared flock on
//       POSIX, LockFileEx on Windows), creates READY, and keeps the lock
//       until STOPFILE exists: another user's reader that never lets go.
//   pcbtrans_test_helper hold-turn FILE READY STOPFILE
//       the same with the writers' turn of the log FILE (Windows only).
//   pcbtrans_test_helper grow FILE STOPFILE
//       appends 64 KiB of spaces to FILE every millisecond until STOPFILE
//       exists (at most 256 MiB).
#include <pcbtrans.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <sys/file.h>
#  include <unistd.h>
#endif

#include "jotbook/log_file.h"
#include "support/deployed_pair.h"

namespace {

namespace fs = std::filesystem;

// The tests of many writers count every entry: these writers wait as long as
// it takes, not the short wait a host gets.
jotbook::Rotation patient(std::uintmax_t maxBytes, std::uintmax_t hardMax) {
    return {maxBytes, 5, hardMax, std::chrono::seconds(60)};
}

int lookup(const std::string& path, const fs::path& stop, const fs::path& report) {
    const auto counted = testing_support::lookUpUntil(path, [&] { return fs::exists(stop); });
    std::ofstream(report) << "calls " << counted.calls << " failures " << counted.failures << '\n';
    return counted.failures == 0 ? 0 : 1;
}

int log(const fs::path& file, const std::string& writer, long count, std::uintmax_t maxBytes) {
    const std::string padding(60, '.');
    for (long i = 0; i < count; ++i)
        jotbook::appendLine(file, writer + ' ' + std::to_string(i) + ' ' + padding + '\n',
                            patient(maxBytes, 2 * maxBytes));
    return 0;
}

int logThreads(const fs::path& file, const std::string& writer, long count, std::uintmax_t maxBytes,
               std::uintmax_t hardMax, int threads) {
    const std::string padding(10000, '.');
    std::vector<std::thread> all;
    for (int t = 0; t < threads; ++t)
        all.emplace_back([&, t] {
            const jotbook::Rotation rotation = patient(maxBytes, hardMax);
            for (long i = 0; i < count; ++i)
                jotbook::appendLine(
                    file, writer + '.' + std::to_string(t) + ' ' + std::to_string(i) + ' ' + padding + '\n', rotation);
        });
    for (auto& t : all) t.join();
    return 0;
}

int hold(const fs::path& file, const fs::path& ready, const fs::path& stop) {
#if defined(_WIN32)
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED all{};
    if (h == INVALID_HANDLE_VALUE || !LockFileEx(h, 0, 0, MAXDWORD, MAXDWORD, &all)) return 1;
#else
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_SH) != 0) return 1;
#endif
    std::ofstream{ready};
    while (!fs::exists(stop)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

#if defined(_WIN32)
int holdTurn(const fs::path& file, const fs::path& ready, const fs::path& stop) {
    const HANDLE h = CreateMutexW(nullptr, FALSE, jotbook::writeLockName(file).c_str());
    if (h == nullptr || WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) return 1;
    std::ofstream{ready};
    while (!fs::exists(stop)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ReleaseMutex(h);
    return 0;
}
#endif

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
    if (command == "log" && argc == 8)
        return logThreads(argv[2], argv[3], std::stol(argv[4]), std::stoull(argv[5]), std::stoull(argv[6]),
                          std::stoi(argv[7]));
    if (command == "hold" && argc == 5) return hold(argv[2], argv[3], argv[4]);
#if defined(_WIN32)
    if (command == "hold-turn" && argc == 5) return holdTurn(argv[2], argv[3], argv[4]);
#endif
    if (command == "grow" && argc == 4) return grow(argv[2], argv[3]);
    if (command == "log" && argc == 6) return log(argv[2], argv[3], std::stol(argv[4]), std::stoull(argv[5]));
    return 2;
}
