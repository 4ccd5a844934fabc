// Files in the INHX16 layout (count and address in words, each word high byte
// first) load as such, with no message per line; anything else stays Intel
// HEX with its bad lines reported as before.

// lib
#include "TestSupport.h"
#include "image/HexReader.h"

// Std
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

// One INHX16 data record: the count field counts words.
std::string WordRecord(std::uint32_t wordAddress, const std::vector<std::uint32_t> &words)
{
    std::uint32_t sum =
        static_cast<std::uint32_t>(words.size()) + (wordAddress >> 8) + (wordAddress & 0xFF);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, ":%02X%04X00", static_cast<unsigned>(words.size()),
                  wordAddress);
    std::string line = buffer;
    for (const std::uint32_t word : words) {
        std::snprintf(buffer, sizeof buffer, "%04X", word);
        line += buffer;
        sum += (word >> 8) + (word & 0xFF);
    }
    std::snprintf(buffer, sizeof buffer, "%02X", (0u - sum) & 0xFF);
    return line + buffer;
}

const std::string EndRecord = ":00000001FF";

struct Loaded {
    bool ok = false;
    HexFormat format = HexFormat::IntelHex;
    std::unique_ptr<ProgramMemory> memory = std::make_unique<ProgramMemory>();
    std::vector<std::string> messages;
};

Loaded LoadLines(const std::vector<std::string> &lines)
{
    std::string content;
    for (const std::string &line : lines) {
        content += line + "\r\n";
    }
    test::TempDir dir;
    const std::string path = dir.Write("in.hex", content);
    Loaded result;
    const Result<HexRead> read = ReadHex(path, *result.memory);
    result.ok = read.HasValue();
    if (read) {
        result.format = read->format;
        for (const RecordError &error : read->errors) {
            result.messages.push_back(error.Text());
        }
    }
    return result;
}

TEST(Inhx16, WordCountedFileLoadsWithoutMessages)
{
    const Loaded loaded = LoadLines({
        WordRecord(0x000, {0x0025, 0x0CC0, 0x0002, 0x0CFF, 0x0006, 0x0CFA, 0x0963, 0x0CFA}),
        WordRecord(0x008, {0x0A2D}),
        WordRecord(0xFFF, {0x0FEE}),
        EndRecord,
    });
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.format, HexFormat::Inhx16);
    EXPECT_TRUE(loaded.messages.empty());
    EXPECT_EQ(loaded.memory->words[0x000], 0x0025u);
    EXPECT_EQ(loaded.memory->words[0x001], 0x0CC0u);
    EXPECT_EQ(loaded.memory->words[0x007], 0x0CFAu);
    EXPECT_EQ(loaded.memory->words[0x008], 0x0A2Du);
    EXPECT_EQ(loaded.memory->words[0x009], BlankWord);
    EXPECT_EQ(loaded.memory->words[0xFFF], 0x0FEEu);
    EXPECT_EQ(loaded.memory->usedCount, 0x1000u);
}

// Whenever one data record says the file is not INHX16, every record reads
// as Intel HEX, and each bad line is reported as it always was.
TEST(Inhx16, AnyRecordAgainstTheLayoutKeepsIntelHex)
{
    const std::string wordRecord = WordRecord(0x010, {0x1234, 0x0567});
    std::string broken = WordRecord(0x020, {0x0001});
    broken.back() = broken.back() == '0' ? '1' : '0'; // fails both ways

    struct Case {
        const char *name;
        std::vector<std::string> lines;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"a good byte-counted record",
         {wordRecord, test::HexRecord(0x00, 0x0000, {0x34, 0x12}), wordRecord, EndRecord},
         {"Checksum error at line 1", "Checksum error at line 3"}},
        {"a record bad both ways",
         {wordRecord, broken, EndRecord},
         {"Checksum error at line 1", "Checksum error at line 2"}},
        {"a word-counted record cut short",
         {wordRecord, wordRecord.substr(0, 13), EndRecord},
         {"Checksum error at line 1", "Record too short for its count at line 2"}},
        // The Z would read as the 0 it replaces and make the sum hold.
        {"a word-counted record holding a character no hex digit",
         {wordRecord, wordRecord.substr(0, 13) + "Z" + wordRecord.substr(14), EndRecord},
         {"Checksum error at line 1", "Not a hexadecimal digit in column 14 at line 2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = LoadLines(c.lines);
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.format, HexFormat::IntelHex);
        EXPECT_EQ(loaded.messages, c.messages);
        EXPECT_EQ(loaded.memory->words[0x010], BlankWord);
    }
}

// 255 words take 1031 characters, longer than any Intel HEX record.
TEST(Inhx16, LongestRecordLoadsWhole)
{
    std::vector<std::uint32_t> words(255);
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        words[i] = 0x3000 + i;
    }
    const Loaded loaded = LoadLines({WordRecord(0x100, words), EndRecord});
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.format, HexFormat::Inhx16);
    EXPECT_TRUE(loaded.messages.empty());
    EXPECT_EQ(loaded.memory->words[0x100], 0x3000u);
    EXPECT_EQ(loaded.memory->words[0x1FE], 0x30FEu);
    EXPECT_EQ(loaded.memory->usedCount, 0x1FFu);
}

TEST(Inhx16, FilesWithoutDataRecordsStayIntelHex)
{
    for (const std::vector<std::string> &lines :
         {std::vector<std::string>{EndRecord}, std::vector<std::string>{}}) {
        const Loaded loaded = LoadLines(lines);
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.format, HexFormat::IntelHex);
        EXPECT_EQ(loaded.memory->usedCount, 0u);
    }
}

} // namespace
} // namespace orvane
