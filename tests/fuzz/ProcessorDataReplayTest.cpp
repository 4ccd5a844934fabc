// lib
#include "ProcessorDataCheck.h"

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

// The error_code overload is used, so a missing corpus folder yields no files instead of throwing.
// Sorting fixes the order of the generated test cases.
std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry &entry :
         fs::directory_iterator(ORVANE_PROCDATA_CORPUS_DIR, ec)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The fuzzer's seeds run through the same checks with the normal compiler, so
// a regression in the reader shows up without a fuzzing build.
class ProcessorDataReplayTest : public testing::TestWithParam<fs::path> {};

// Reads the whole seed as binary; any non-empty result from the check is shown as the failure
// text.
TEST_P(ProcessorDataReplayTest, HoldsEveryCheck)
{
    std::ifstream in(GetParam(), std::ios::binary);
    ASSERT_TRUE(in) << GetParam();
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(
        CheckProcessorDataInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()),
        "");
}

// Test names come from the file stem. Each character that is not a letter or digit becomes '_', so
// "mid-range.inc" yields "mid_range", a name GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Seeds, ProcessorDataReplayTest, testing::ValuesIn(CorpusFiles()),
                         [](const testing::TestParamInfo<fs::path> &info) {
                             std::string name = info.param.stem().string();
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

// An absent corpus gives zero parameterized cases, which pass silently, so the seed count is
// checked on its own and must be at least 8.
TEST(ProcessorDataReplay, CorpusIsThere)
{
    EXPECT_GE(CorpusFiles().size(), 8u)
        << "seed corpus missing from " << ORVANE_PROCDATA_CORPUS_DIR;
}

} // namespace
} // namespace orvane::fuzz
