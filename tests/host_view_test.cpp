// What the tool says hosts get from a naming file (list, deploy, diff and
// the page show it) is what the library's lookups give, type by type, on
// generated, mutated and hostile files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/generated_files.h"
#include "support/host_view.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const int kProbes[] = {7, -2, 0, 1, 2147483647};

void expectAgreement(const std::string& bytes) {
    ASSERT_EQ(host_view::disagreement(bytes, kProbes), "") << "file: " << bytes.substr(0, 200);
}

TEST(HostView, IsWhatTheLookupsGiveOnGeneratedFiles) {
    generated::Rng rng(20270103);
    for (int i = 0; i < 3000; ++i) {
        const std::string file = generated::namingFile(rng);
        expectAgreement(file);
        expectAgreement(generated::mutate(rng, file));
        if (HasFatalFailure()) return;
    }
}

TEST(HostView, IsWhatTheLookupsGiveOnTheConformanceCorpus) {
    const char* dir = std::getenv("PCBTRANS_JSON_TEST_SUITE");
    if (dir == nullptr || !fs::is_directory(testing_support::u8path(dir)))
        PCBTRANS_SKIP_OUTSIDE_CI("set PCBTRANS_JSON_TEST_SUITE to JSONTestSuite/test_parsing to run this");
    for (const auto& item : fs::directory_iterator(testing_support::u8path(dir))) {
        SCOPED_TRACE(item.path().filename().string());
        const std::string bytes = testing_support::readFile(item.path());
        expectAgreement(bytes);
        expectAgreement("{\"7\": " + bytes + "}");
        expectAgreement("{\"7\": {\"en\": \"e\", \"cn\": " + bytes + "}}");
        if (HasFatalFailure()) return;
    }
}

}  // namespace
