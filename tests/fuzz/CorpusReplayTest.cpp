// lib
#include "HexInputCheck.h"
#include "SettingsInputCheck.h"

// GTest
#include <gtest/gtest.h>

// Std
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvane::fuzz {
namespace {

namespace fs = std::filesystem;

// Lists only the regular files directly inside the folder, sorted so the test instances keep a
// stable order and stable names. A folder that is missing or cannot be read sets the error_code
// and gives an empty list instead of throwing.
std::vector<fs::path> CorpusFiles(const char *folder = ORVANE_FUZZ_CORPUS_DIR)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The fuzzer's seeds run through the same checks with the normal compiler, so
// a regression in the reader shows up without a fuzzing build.
class CorpusReplayTest : public testing::TestWithParam<fs::path> {};

// Reads the seed as raw bytes. A file that cannot be opened fails the test and yields an empty
// string.
std::string ReadSeed(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Test names may hold only letters, digits and underscores, so every other character of the stem
// becomes an underscore; a stem "crlf-mixed.1" gives "crlf_mixed_1".
std::string SeedName(const testing::TestParamInfo<fs::path> &info)
{
    std::string name = info.param.stem().string();
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

TEST_P(CorpusReplayTest, HoldsEveryCheck)
{
    const std::string bytes = ReadSeed(GetParam());
    // An empty string means every check held; anything else is the fault text, which the failed
    // comparison prints.
    EXPECT_EQ(CheckHexInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()),
              "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, CorpusReplayTest, testing::ValuesIn(CorpusFiles()), SeedName);

class SettingsReplayTest : public testing::TestWithParam<fs::path> {};

TEST_P(SettingsReplayTest, HoldsEveryCheck)
{
    const std::string bytes = ReadSeed(GetParam());
    EXPECT_EQ(
        CheckSettingsInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, SettingsReplayTest,
                         testing::ValuesIn(CorpusFiles(ORVANE_FUZZ_SETTINGS_CORPUS_DIR)), SeedName);

// The replay suites run one test per file found, so this test is what demands at least ten seeds
// in each folder.
TEST(CorpusReplay, CorpusIsThere)
{
    EXPECT_GE(CorpusFiles().size(), 10u) << "seed corpus missing from " << ORVANE_FUZZ_CORPUS_DIR;
    EXPECT_GE(CorpusFiles(ORVANE_FUZZ_SETTINGS_CORPUS_DIR).size(), 10u)
        << "seed corpus missing from " << ORVANE_FUZZ_SETTINGS_CORPUS_DIR;
}

} // namespace
} // namespace orvane::fuzz
