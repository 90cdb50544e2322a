// Runs the fuzz target over files and folders of inputs, without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Feeds each input's bytes to the fuzz target within one process; the target aborts on a broken
// rule, so the closing summary prints only when no input broke one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::size_t inputs = 0;
    auto replay = [&](const fs::path& file) {
        // Binary mode keeps line ends as stored on Windows too.
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
    };
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            // Not recursive: files in subfolders are skipped.
            for (const auto& item : fs::directory_iterator(argv[i]))
                if (item.is_regular_file()) replay(item.path());
        } else {
            replay(argv[i]);
        }
    }
    std::printf("%zu inputs replayed, no difference\n", inputs);
    // An empty folder or no arguments fails the run.
    return inputs > 0 ? 0 : 1;
}
