// Replays every input kept in fuzz/regressions through the fuzz target that it once broke, so the
// ordinary sanitizer build keeps guarding the fixes without clang or libFuzzer.
#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One folder per target, named after its fuzzer program; one file per input.
const fs::path RegressionsFolder = fs::path(QUORVEL_FUZZ_REGRESSIONS);

struct Regression {
    std::string target;
    fs::path input;
};

std::vector<Regression> findRegressions() {
    std::vector<Regression> regressions;
    for (const fs::directory_entry& folder : fs::directory_iterator(RegressionsFolder)) {
        for (const fs::directory_entry& file : fs::directory_iterator(folder.path())) {
            regressions.push_back({folder.path().filename().string(), file.path()});
        }
    }
    std::sort(regressions.begin(), regressions.end(),
              [](const Regression& a, const Regression& b) { return a.input < b.input; });
    return regressions;
}

// Test names allow letters, digits and underscores only.
std::string testName(const testing::TestParamInfo<Regression>& info) {
    std::string name = info.param.target + "_" + info.param.input.filename().string();
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
    return name;
}

class FuzzRegressionTest : public testing::TestWithParam<Regression> {};

TEST_P(FuzzRegressionTest, RunsCleanThroughItsTarget) {
    const auto& targets = QuorvelFuzz::targetsByName();
    const auto target = targets.find(GetParam().target);
    ASSERT_NE(target, targets.end()) << "no fuzz target is named " << GetParam().target;
    std::ifstream file(GetParam().input, std::ios::binary);
    ASSERT_TRUE(file) << GetParam().input;
    const std::string input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    target->second(input);
}

INSTANTIATE_TEST_SUITE_P(Regressions, FuzzRegressionTest, testing::ValuesIn(findRegressions()), testName);

} // namespace
