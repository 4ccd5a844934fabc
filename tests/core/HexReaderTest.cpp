// lib
#include "image/HexReader.h"
#include "TestSupport.h"

// Std
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// POSIX
#include <sys/stat.h>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::TempDir;

// A well-formed record line (without line end) with its checksum.
std::string Record(std::uint32_t type, std::uint32_t address, const std::vector<std::uint8_t> &data)
{
    return test::HexRecord(type, address, data);
}

std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first = 0)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

struct Loaded {
    bool ok = false;
    std::unique_ptr<ProgramMemory> memory = std::make_unique<ProgramMemory>();
    std::vector<std::pair<std::string, std::string>> messages;
};

Loaded LoadText(const std::string &content)
{
    TempDir dir;
    const std::string path = dir.Write("in.hex", content);
    Loaded result;
    const Result<HexRead> read = ReadHex(path, *result.memory);
    result.ok = read.HasValue();
    if (read) {
        for (const RecordError &error : read->errors) {
            result.messages.emplace_back(error.Text(), ParserErrorCaption);
        }
    }
    return result;
}

struct WordAt {
    std::uint32_t index;
    std::uint32_t value;
};

struct ReaderCase {
    std::string name;
    std::string content;
    std::uint32_t usedCount;
    std::vector<WordAt> words; // checked; every other word below usedCount + 16 must be blank
    std::vector<std::string> messages;
};

void PrintTo(const ReaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, LoadsWordsAndReports)
{
    const ReaderCase &c = GetParam();
    const Loaded loaded = LoadText(c.content);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.memory->usedCount, c.usedCount);

    std::vector<std::string> texts;
    for (const auto &[text, caption] : loaded.messages) {
        EXPECT_EQ(caption, "Parser Error");
        texts.push_back(text);
    }
    EXPECT_EQ(texts, c.messages);

    std::vector<std::uint32_t> expected(MemoryWords, BlankWord);
    for (const WordAt &w : c.words) {
        expected[w.index] = w.value;
    }
    for (std::uint32_t i = 0; i < MemoryWords; ++i) {
        if (loaded.memory->words[i] != expected[i]) {
            ADD_FAILURE() << "word 0x" << std::hex << i << " is 0x" << loaded.memory->words[i]
                          << ", expected 0x" << expected[i];
            break;
        }
    }
}

std::vector<WordAt> WordsFrom(std::uint32_t start, const std::vector<std::uint8_t> &bytes)
{
    std::vector<WordAt> words;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        words.push_back({start + static_cast<std::uint32_t>(i / 2),
                         static_cast<std::uint32_t>(bytes[i] | (bytes[i + 1] << 8))});
    }
    return words;
}

std::vector<ReaderCase> ReaderCases()
{
    const std::string eof = ":00000001FF\n";
    std::vector<ReaderCase> cases = {
        {"OneWord", ":020000000028D6\n" + eof, 1, {{0, 0x2800}}, {}},
        {"LowerCaseDigits", ":020000000028d6\n:00000001ff\n", 1, {{0, 0x2800}}, {}},
        {"ByteAddressHalved", ":020020000030AE\n", 0x11, {{0x10, 0x3000}}, {}},
        {"TwoWordsAt0x10",
         Record(0, 0x20, {0x55, 0x30, 0x34, 0x12}) + "\n",
         0x12,
         {{0x10, 0x3055}, {0x11, 0x1234}},
         {}},
        {"WordFFFFIsNotCut", Record(0, 0, {0xFF, 0xFF}) + "\n", 1, {{0, 0xFFFF}}, {}},
        {"BadChecksumOnLineThree",
         ":020000000028D6\n:020002000130CB\n:020004000230FF\n:020006000330C5\n",
         4,
         {{0, 0x2800}, {1, 0x3001}, {3, 0x3003}},
         {"Checksum error at line 3"}},
        {"EveryLineCounts",
         "\n; comment\nxyz\n\n:020000000028D7\n",
         0,
         {},
         {"Checksum error at line 5"}},
        {"SeveralBadRecords",
         ":020000000028D7\n:020000000028D6\n:020000000028D5\n",
         1,
         {{0, 0x2800}},
         {"Checksum error at line 1", "Checksum error at line 3"}},
        {"ExtendedAddressZero", ":020000040000FA\n:020000000028D6\n", 1, {{0, 0x2800}}, {}},
        {"ExtendedAddressOne",
         ":020000040001F9\n:020000000028D6\n",
         0x8001,
         {{0x8000, 0x2800}},
         {}},
        {"ExtendedAddressWithBadChecksumIsIgnored",
         ":020000040001F8\n:020000000028D6\n",
         1,
         {{0, 0x2800}},
         {"Checksum error at line 1"}},
        {"RecordsAfterEndOfFile", eof + ":020000000028D6\n", 1, {{0, 0x2800}}, {}},
        {"EmptyDataRecordRaisesUsedCount", ":00001000F0\n", 8, {}, {}},
        {"EmptyDataRecordBelowKeepsMax",
         ":020020000030AE\n:00001000F0\n",
         0x11,
         {{0x10, 0x3000}},
         {}},
        {"LaterRecordOverwrites",
         ":020000000028D6\n" + Record(0, 0, {0x01, 0x30}) + "\n",
         1,
         {{0, 0x3001}},
         {}},
        {"BadLastLineReportedOnce",
         ":020000000028D6\n:020002000130CC\n",
         1,
         {{0, 0x2800}},
         {"Checksum error at line 2"}},
        {"BadLastLineWithoutLineEnd",
         ":020000000028D6\n:020002000130CC",
         1,
         {{0, 0x2800}},
         {"Checksum error at line 2"}},
        {"NoDataRecords", ":020000040000FA\n" + eof, 0, {}, {}},
        {"EmptyFile", "", 0, {}, {}},
        {"OnlyBlankLines", "\n\n\r\n\n", 0, {}, {}},
        {"CrLfLineEnds", ":020000000028D6\r\n:00000001FF\r\n", 1, {{0, 0x2800}}, {}},
        // A record shorter than its count says, or holding a character that
        // is no hex digit, is bad, however its checksum works out; nothing of
        // it is stored. The first fault in the line is named.
        {"TruncatedRecord",
         ":0200000000\n:020002000130CB\n",
         2,
         {{1, 0x3001}},
         {"Record too short for its count at line 1"}},
        {"LoneMark",
         ":\n:020002000130CB\n",
         2,
         {{1, 0x3001}},
         {"Record too short for its count at line 1"}},
        // Its missing checksum would read as 0, which an empty record at 0 sums to.
        {"EmptyRecordWithoutChecksum",
         ":00000000\n",
         0,
         {},
         {"Record too short for its count at line 1"}},
        {"EndOfFileCutShort", ":00000001F\n", 0, {}, {"Record too short for its count at line 1"}},
        {"ExtendedAddressCutShort",
         ":0200000400\n:020000000028D6\n",
         1,
         {{0, 0x2800}},
         {"Record too short for its count at line 1"}},
        {"NonHexDigitsThatStillSum",
         ":02000000ZZZZFE\n",
         0,
         {},
         {"Not a hexadecimal digit in column 10 at line 1"}},
        {"NonHexDigitInData",
         ":02000000002GD6\n",
         0,
         {},
         {"Not a hexadecimal digit in column 13 at line 1"}},
        {"NonHexDigitInCount",
         ":0Z0000000028D6\n",
         0,
         {},
         {"Not a hexadecimal digit in column 3 at line 1"}},
        {"NonHexDigitInAddress",
         ":02000G000028D6\n",
         0,
         {},
         {"Not a hexadecimal digit in column 7 at line 1"}},
        {"NonHexDigitInType",
         ":0200000Z0028D6\n",
         0,
         {},
         {"Not a hexadecimal digit in column 9 at line 1"}},
        {"NonHexDigitInChecksum",
         ":020000000028D?\n",
         0,
         {},
         {"Not a hexadecimal digit in column 15 at line 1"}},
        {"BlankInsideRecord",
         ":02000000 028D6\n",
         0,
         {},
         {"Not a hexadecimal digit in column 10 at line 1"}},
        {"NonHexDigitBeforeTheLineEnds",
         ":02000000002G\n",
         0,
         {},
         {"Not a hexadecimal digit in column 13 at line 1"}},
        {"NonHexExtendedAddressIsIgnored",
         ":0200000400X1F9\n:020000000028D6\n",
         1,
         {{0, 0x2800}},
         {"Not a hexadecimal digit in column 12 at line 1"}},
        // What follows the checksum is no part of the record.
        {"TextAfterTheChecksum", ":020000000028D6 ; reset\n", 1, {{0, 0x2800}}, {}},
        {"MixedDamage",
         ":020000000028D6\n:02000200013OCB\n:020004000230FF\n:0200\n:020008000430C2\n",
         5,
         {{0, 0x2800}, {4, 0x3004}},
         {"Not a hexadecimal digit in column 13 at line 2", "Checksum error at line 3",
          "Record too short for its count at line 4"}},
        {"OtherRecordTypesAreChecked",
         Record(2, 0, {0x10, 0x00}) + "\n" + Record(3, 0, {0, 0, 0x38, 0}) + "\n" +
             Record(5, 0, {0, 0, 0, 0xCD}) + "\n:020000021000EB\n",
         0,
         {},
         {"Checksum error at line 4"}},
        // Odd byte counts: the checksum covers every byte; the last forms no word.
        {"OddByteCount", Record(0, 0, {0x01, 0x30, 0x77}) + "\n", 1, {{0, 0x3001}}, {}},
        {"OddByteCountBadChecksum", ":03000000013077FF\n", 0, {}, {"Checksum error at line 1"}},
    };

    const std::vector<std::uint8_t> sixteen = Bytes(32, 0x10);
    cases.push_back({"ThirtyTwoByteRecord",
                     Record(0, 0x40, sixteen) + "\n",
                     0x30,
                     WordsFrom(0x20, sixteen),
                     {}});
    const std::vector<std::uint8_t> longest = Bytes(255, 1);
    cases.push_back({"TwoHundredFiftyFiveByteRecord",
                     Record(0, 0, longest) + "\n",
                     127,
                     WordsFrom(0, longest),
                     {}});

    // Byte address 0x100000 is word 0x80000, one past the image.
    const std::string upper = Record(4, 0, {0x00, 0x10}) + "\n";
    cases.push_back({"RecordPastTheEndIsDropped",
                     ":020000000028D6\n" + upper + Record(0, 0, {1, 2, 3, 4}) + "\n" +
                         Record(0, 0x10, {1, 2}) + "\n",
                     MemoryWords,
                     {{0, 0x2800}},
                     {"Address out of range at line 3"}});
    const std::vector<std::uint8_t> straddle = Bytes(8, 0x21);
    std::vector<WordAt> kept = WordsFrom(MemoryWords - 2, straddle);
    kept.resize(2);
    cases.push_back({"RecordAcrossTheEndKeepsWhatFits",
                     Record(4, 0, {0x00, 0x0F}) + "\n" + Record(0, 0xFFFC, straddle) + "\n",
                     MemoryWords,
                     kept,
                     {"Address out of range at line 2"}});
    cases.push_back({"HighestExtendedAddress",
                     Record(4, 0, {0xFF, 0xFF}) + "\n" + Record(0, 0xFFFE, {1, 2}) + "\n" +
                         ":00FFFF00"
                         "02\n",
                     MemoryWords,
                     {},
                     {"Address out of range at line 2"}});

    // A line far longer than any record: its fields are read at their places
    // and what follows the checksum is ignored; it is still one line.
    cases.push_back({"VeryLongLineAfterValidRecord",
                     ":020000000028D6" + std::string(5000, 'A') + "\n:020002000130CC\n",
                     1,
                     {{0, 0x2800}},
                     {"Checksum error at line 2"}});
    cases.push_back(
        {"VeryLongGarbageLine",
         ":" + std::string(5000, '7') + "\n" + std::string(5000, 'x') + "\n:020002000130CC\n",
         0,
         {},
         {"Checksum error at line 1", "Checksum error at line 3"}});
    // A NUL byte does not end a line, and a line far longer than any record
    // (several read blocks) still counts once.
    cases.push_back({"NulByteInsideALine",
                     std::string("\0:02\0\n", 6) + ":020002000130CC\n",
                     0,
                     {},
                     {"Checksum error at line 2"}});
    // CR, LF and CR LF each end a line, once; the line numbers in messages
    // count each line once whatever ends it.
    const std::string good0 = ":020000000028D6";
    const std::string good1 = ":020002000130CB";
    const std::string bad2 = ":020004000230FF";
    const std::vector<WordAt> words01 = {{0, 0x2800}, {1, 0x3001}};
    for (const auto &[name, eol] : std::vector<std::pair<std::string, std::string>>{
             {"Lf", "\n"}, {"CrLf", "\r\n"}, {"CrOnly", "\r"}}) {
        cases.push_back({"LineEnds" + name,
                         good0 + eol + good1 + eol + bad2 + eol + eof,
                         2,
                         words01,
                         {"Checksum error at line 3"}});
    }
    cases.push_back({"MixedLineEnds",
                     good0 + "\r" + good1 + "\r\n\n" + bad2 + "\n\r" + eof,
                     2,
                     words01,
                     {"Checksum error at line 4"}});
    // "\n\r" is two line ends; "\r\r\n" is two as well.
    cases.push_back({"LfCrIsTwoLines", "\n\r\r\n" + bad2, 0, {}, {"Checksum error at line 4"}});
    cases.push_back(
        {"ByteOrderMarkSkipped", "\xEF\xBB\xBF" + good0 + "\n" + good1 + "\n", 2, words01, {}});
    cases.push_back({"ByteOrderMarkOnly", "\xEF\xBB\xBF", 0, {}, {}});
    // Only at the very start: elsewhere it is a line that does not start
    // with ':', and so is skipped.
    cases.push_back({"ByteOrderMarkLaterIsALine",
                     good0 + "\n\xEF\xBB\xBF" + good1 + "\n" + bad2 + "\n",
                     1,
                     {{0, 0x2800}},
                     {"Checksum error at line 3"}});
    // The reader takes the file in blocks of 64 KiB: a CR LF split across two
    // blocks is still one line end.
    const std::string filler = ";" + std::string((1 << 16) - 2, ' ');
    cases.push_back({"CrLfAcrossReadBlocks",
                     filler + "\r\n" + bad2 + "\r\n" + good1 + "\r\n",
                     2,
                     {{1, 0x3001}},
                     {"Checksum error at line 2"}});
    cases.push_back({"LineLongerThanSeveralReadBlocks",
                     ":020000000028D6" + std::string(300000, ';') + "\n:020002000130CC\n",
                     1,
                     {{0, 0x2800}},
                     {"Checksum error at line 2"}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderTest, ::testing::ValuesIn(ReaderCases()),
                         [](const auto &info) { return info.param.name; });

TEST(ReaderFailures, FileThatCannotBeOpenedChangesNothing)
{
    TempDir dir;
    const std::string missing = dir.File("missing.hex");
    const std::string directory = dir.Path().string();
    for (const std::string &path : {missing, directory, std::string()}) {
        SCOPED_TRACE(path);
        auto memory = std::make_unique<ProgramMemory>();
        memory->words[5] = 0x1234;
        memory->usedCount = 77;
        const Result<HexRead> read = ReadHex(path, *memory);
        ASSERT_FALSE(read);
        EXPECT_FALSE(read.Error().empty());
        EXPECT_EQ(memory->usedCount, 77u);
        EXPECT_EQ(memory->words[5], 0x1234u);
    }
}

TEST(ReaderFailures, OnlyARegularFileIsRead)
{
    // A device can be endless and a FIFO can wait for ever for a writer:
    // neither is read, and the message says why.
    TempDir dir;
    const std::string fifo = dir.File("fifo.hex");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {std::string("/dev/zero"), std::string("/dev/null"), fifo}) {
        SCOPED_TRACE(path);
        auto memory = std::make_unique<ProgramMemory>();
        memory->usedCount = 77;
        const Result<HexRead> read = ReadHex(path, *memory);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.Error(), NotRegularFileText);
        EXPECT_EQ(memory->usedCount, 77u);
    }
}

TEST(ReaderFailures, FurtherErrorsAreCounted)
{
    EXPECT_EQ(FurtherErrorsText(1), "1 further error not shown");
    EXPECT_EQ(FurtherErrorsText(5), "5 further errors not shown");
}

TEST(ReaderFailures, BinaryGarbageLoadsWithoutHarm)
{
    std::string garbage;
    std::uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        garbage += static_cast<char>((state >> 16) & 0xFF);
    }
    garbage += std::string("\0:\0\0\n", 5);
    const Loaded loaded = LoadText(garbage);
    EXPECT_TRUE(loaded.ok);
    EXPECT_LE(loaded.memory->usedCount, MemoryWords);
    for (const auto &[text, caption] : loaded.messages) {
        EXPECT_EQ(caption, "Parser Error");
    }
}

TEST(ReaderFailures, LoadStartsFromNothing)
{
    // The extended address and the running maximum do not carry over.
    auto memory = std::make_unique<ProgramMemory>();
    TempDir dir;
    const std::string first = dir.Write("a.hex", ":020000040001F9\n:020000000028D6\n");
    const std::string second = dir.Write("b.hex", ":020000000028D6\n");
    ASSERT_TRUE(ReadHex(first, *memory));
    EXPECT_EQ(memory->usedCount, 0x8001u);
    memory->Clear();
    ASSERT_TRUE(ReadHex(second, *memory));
    EXPECT_EQ(memory->usedCount, 1u);
    EXPECT_EQ(memory->words[0], 0x2800u);
    EXPECT_EQ(memory->words[0x8000], BlankWord);
}

// A dropped data record whose count and address still read tells where its
// words belonged, so the window can mark the place; one whose place is not
// known, or that is no data record, tells nothing.
TEST(ReaderFailures, DroppedRecordsTellWhereTheirWordsBelonged)
{
    const std::string good = Record(0x00, 0x0000, Bytes(4));
    const std::string data = Record(0x00, 0x0010, Bytes(8));
    const auto damaged = [](std::string line, std::size_t at, char c) {
        line[at] = c;
        return line;
    };
    const std::string badChecksum = damaged(data, data.size() - 1, data.back() == '0' ? '1' : '0');
    struct Case {
        const char *name;
        std::string content;
        std::vector<LostRecord> lost;
    };
    const Case cases[] = {
        {"checksum", good + "\n" + badChecksum + "\n", {{2, 0x08, 4}}},
        {"digit in the data", good + "\n" + damaged(data, 12, 'x') + "\n", {{2, 0x08, 4}}},
        {"cut short", good + "\n" + data.substr(0, 15) + "\n", {{2, 0x08, 4}}},
        {"above an extended address",
         Record(0x04, 0, {0x00, 0x01}) + "\n" + badChecksum + "\n",
         {{2, 0x8008, 4}}},
        {"digit in the address", good + "\n" + damaged(data, 4, 'g') + "\n", {}},
        {"extended address record", damaged(Record(0x04, 0, {0x00, 0x01}), 14, '0') + "\n", {}},
        {"nothing dropped", good + "\n" + data + "\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("in.hex", c.content);
        auto memory = std::make_unique<ProgramMemory>();
        const Result<HexRead> read = ReadHex(path, *memory);
        ASSERT_TRUE(read);
        const std::vector<LostRecord> &lost = read->lost;
        ASSERT_EQ(lost.size(), c.lost.size());
        for (std::size_t i = 0; i < lost.size(); ++i) {
            EXPECT_EQ(lost[i].line, c.lost[i].line);
            EXPECT_EQ(lost[i].address, c.lost[i].address);
            EXPECT_EQ(lost[i].words, c.lost[i].words);
        }
    }
}

// The texts of the bad records kept, in file order.
std::vector<std::string> MessageTexts(const Loaded &loaded)
{
    std::vector<std::string> texts;
    for (const auto &[text, caption] : loaded.messages) {
        texts.push_back(text);
    }
    return texts;
}

// The record decoder reads sixteen characters at a time: a character that is
// no hex digit is found and named by its column wherever it sits in a block,
// whatever its neighbours in the character set, and the records after it load.
TEST(ReaderDigits, BadCharacterAtEveryColumn)
{
    const std::string record = Record(0x00, 0x0040, Bytes(32, 0x5A)); // 75 characters
    const std::string bad = std::string("/:@G`g \x80\xC6\xE6", 10) + std::string(1, '\0');
    std::string content;
    std::vector<std::string> expected;
    std::uint64_t line = 0;
    for (std::size_t pos = 1; pos < record.size(); ++pos) {
        for (const char c : bad) {
            std::string damaged = record;
            damaged[pos] = c;
            content += damaged + "\n";
            ++line;
            expected.push_back("Not a hexadecimal digit in column " + std::to_string(pos + 1) +
                               " at line " + std::to_string(line));
        }
    }
    content += Record(0x00, 0x0000, {0x01, 0x02}) + "\n";
    const Loaded loaded = LoadText(content);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(MessageTexts(loaded), expected);
    EXPECT_EQ(loaded.memory->words[0], 0x0201u);
    EXPECT_EQ(loaded.memory->words[0x20], BlankWord); // no damaged record was stored
    EXPECT_EQ(loaded.memory->usedCount, 1u);
}

// Every record length, odd ones too, in upper, lower and mixed case: the
// words load alike, and a checksum one off is caught at every length.
TEST(ReaderDigits, EveryLengthInEveryCase)
{
    const auto lower = [](std::string text) {
        for (char &c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    const auto mixed = [](std::string text) {
        for (std::size_t i = 0; i < text.size(); i += 2) {
            text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        }
        return text;
    };
    const std::function<std::string(std::string)> forms[] = {[](std::string text) { return text; },
                                                             lower, mixed};
    for (const auto &form : forms) {
        std::string content;
        std::vector<std::string> expected;
        std::vector<WordAt> words;
        std::uint32_t address = 0;
        std::uint64_t line = 0;
        for (std::size_t count = 0; count <= 255; ++count) {
            const std::vector<std::uint8_t> data =
                Bytes(count, static_cast<std::uint8_t>(0x9F + 7 * count));
            const std::string good = Record(0x00, address, data);
            std::string off = good;
            off.back() = off.back() == '0' ? '1' : '0';
            content += form(good) + "\n" + form(off) + "\n";
            line += 2;
            expected.push_back("Checksum error at line " + std::to_string(line));
            const std::vector<WordAt> these = WordsFrom(address / 2, data);
            words.insert(words.end(), these.begin(), these.end());
            address += static_cast<std::uint32_t>((count + 1) & ~std::size_t{1});
        }
        const Loaded loaded = LoadText(content);
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(MessageTexts(loaded), expected);
        for (const WordAt &w : words) {
            ASSERT_EQ(loaded.memory->words[w.index], w.value) << "word 0x" << std::hex << w.index;
        }
    }
}

// The reader takes the file in blocks of 64 KiB: a record, or the CR and LF
// of its line end, cut by a block's end reads as any other.
TEST(ReaderDigits, RecordsAcrossReadBlocks)
{
    std::vector<std::uint8_t> bytes;
    std::string records;
    for (std::uint32_t address = 0; address < 0xC000; address += 16) {
        const std::vector<std::uint8_t> data =
            Bytes(16, static_cast<std::uint8_t>(address * 5 + address / 256));
        bytes.insert(bytes.end(), data.begin(), data.end());
        records += Record(0x00, address, data) + "\n";
    }
    const std::vector<WordAt> words = WordsFrom(0, bytes);
    for (const std::string ending : {"\n", "\r\n", "\r"}) {
        std::string body;
        for (const char c : records) {
            body += c == '\n' ? ending : std::string(1, c);
        }
        // A leading line of each length moves the records across the block
        // end one character at a time, through a whole record line.
        for (std::size_t pad = 0; pad <= Record(0x00, 0, Bytes(16)).size() + 2; ++pad) {
            SCOPED_TRACE(::testing::Message() << "pad " << pad << ", ending " << ending.size());
            const Loaded loaded = LoadText(std::string(pad, 'x') + ending + body);
            ASSERT_TRUE(loaded.ok);
            EXPECT_TRUE(loaded.messages.empty());
            EXPECT_EQ(loaded.memory->usedCount, 0x6000u);
            for (const WordAt &w : words) {
                ASSERT_EQ(loaded.memory->words[w.index], w.value)
                    << "word 0x" << std::hex << w.index;
            }
        }
    }
}

// The 16-bit core's program bytes are kept a record at a time: runs across a
// 4 KiB page and rewritten bytes count once.
TEST(ReaderDigits, KeptBytesAcrossPages)
{
    const std::string content = Record(0x00, 0x0FF0, Bytes(32, 0x10)) + "\n" +
                                Record(0x00, 0x0FF8, Bytes(16, 0x80)) + "\n" +
                                Record(0x00, 0x103F, Bytes(3, 0xA0)) + "\n";
    TempDir dir;
    const std::string path = dir.Write("in.hex", content);
    auto memory = std::make_unique<ProgramMemory>();
    memory->keepAllBytes = true;
    ASSERT_TRUE(ReadHex(path, *memory));
    EXPECT_EQ(memory->bytes.Count(), 32u + 3u);
    for (std::uint32_t a = 0x0FF0; a < 0x1010; ++a) {
        const std::uint32_t value =
            a >= 0x0FF8 && a < 0x1008 ? 0x80 + (a - 0x0FF8) : 0x10 + (a - 0x0FF0);
        EXPECT_EQ(memory->bytes.At(a), value) << std::hex << a;
    }
    EXPECT_FALSE(memory->bytes.Holds(0x0FEF));
    EXPECT_FALSE(memory->bytes.Holds(0x1010));
    EXPECT_FALSE(memory->bytes.Holds(0x103E));
    EXPECT_EQ(memory->bytes.At(0x1040), 0xA1u);
    EXPECT_EQ(memory->bytes.RunEnd(0x103F), 0x1042u);
}

// Everything a load gives, for holding two loads of the same records against
// each other.
struct FullLoad {
    std::unique_ptr<ProgramMemory> memory = std::make_unique<ProgramMemory>();
    HexRead read;
};

// Written to the folder given, which many loads share.
FullLoad LoadFull(const TempDir &dir, const std::string &content, bool keepAllBytes = false)
{
    const std::string path = dir.Write("in.hex", content);
    FullLoad loaded;
    loaded.memory->keepAllBytes = keepAllBytes;
    Result<HexRead> read = ReadHex(path, *loaded.memory);
    EXPECT_TRUE(read);
    if (read) {
        loaded.read = std::move(*read);
    }
    return loaded;
}

// The same errors, dropped records and words in [0, wordsEnd).
void ExpectSameLoad(const FullLoad &a, const FullLoad &b, std::uint32_t wordsEnd)
{
    EXPECT_EQ(a.read.errors, b.read.errors);
    EXPECT_EQ(a.read.badRecords, b.read.badRecords);
    ASSERT_EQ(a.read.lost.size(), b.read.lost.size());
    for (std::size_t i = 0; i < a.read.lost.size(); ++i) {
        EXPECT_EQ(a.read.lost[i].line, b.read.lost[i].line);
        EXPECT_EQ(a.read.lost[i].address, b.read.lost[i].address);
        EXPECT_EQ(a.read.lost[i].words, b.read.lost[i].words);
    }
    for (std::uint32_t i = 0; i < wordsEnd; ++i) {
        if (a.memory->words[i] != b.memory->words[i]) {
            ADD_FAILURE() << "word 0x" << std::hex << i << ": 0x" << a.memory->words[i]
                          << " against 0x" << b.memory->words[i];
            return;
        }
    }
}

// The usual record (16 bytes, ':10AAAA00', 44 characters with its line end)
// is read whole when the rest of its line and more lie ahead, and line by
// line otherwise: at the end of a file with no line end after it, where no
// line end can be looked for. Each field of it broken in turn, by every hex
// digit and by characters next to the digits in the character set, reads the
// same both ways: the same error at the same line and column, the same place
// of the dropped words, the same words kept.
TEST(ReaderUsualRecords, EveryBrokenFieldReadsAsLineByLine)
{
    const std::string extended = Record(0x04, 0, {0x00, 0x00});
    const std::string before = Record(0x00, 0x0100, Bytes(16, 0x40));
    // Words far above anything the broken record can reach.
    const std::string after = Record(0x04, 0, {0x00, 0x02}) + "\n" +
                              Record(0x00, 0x0000, Bytes(16, 0x70)) + "\n" +
                              Record(0x00, 0x0010, Bytes(16, 0x90)) + "\n:00000001FF\n";
    // Digits that make another count, type, address or checksum, and the
    // characters around the digits and letters.
    const std::string replacements = std::string("0129AFaf/:@G`g \x80\xFF") + std::string(1, '\0');
    const auto lower = [](std::string text) {
        for (char &c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    const std::string usual = Record(0x00, 0x2468, Bytes(16, 0xA7));
    ASSERT_EQ(usual.size(), 43u);
    // Every replacement in the usual form; the characters next to the hex
    // letters in the others.
    const std::string fewer = "0Ff/:@G`g";
    const struct {
        std::string record;
        const char *ending;
        std::string_view replacements;
    } forms[] = {{usual, "\n", replacements}, {lower(usual), "\r\n", fewer}, {usual, "\r", fewer}};
    TempDir dir;
    for (const auto &form : forms) {
        const std::string ending = form.ending;
        for (std::size_t pos = 0; pos < form.record.size(); ++pos) {
            for (const char c : form.replacements) {
                std::string damaged = form.record;
                damaged[pos] = c;
                SCOPED_TRACE(::testing::Message() << damaged << " ending " << ending.size());
                const std::string head = extended + ending + before + ending;
                const FullLoad byLine = LoadFull(dir, head + damaged);
                const FullLoad whole = LoadFull(dir, head + damaged + ending + after);
                ExpectSameLoad(byLine, whole, 0x8010);
                EXPECT_EQ(whole.read.records, byLine.read.records + 2);
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
        }
    }
}

// Characters after the checksum are not part of a record, but keep its line
// from being read whole: files of good records read the same with a space
// after each of them, across 64 KiB pages and up to the top of the image,
// at odd addresses, in every line end and case, and with every byte kept.
TEST(ReaderUsualRecords, FilesReadAsLineByLine)
{
    const auto lines = [](const std::vector<std::string> &records, const std::string &tail,
                          const std::string &ending) {
        std::string text;
        for (const std::string &record : records) {
            text += record + tail + ending;
        }
        return text;
    };
    const auto extended = [](std::uint32_t page) {
        return Record(0x04, 0,
                      {static_cast<std::uint8_t>(page >> 8), static_cast<std::uint8_t>(page)});
    };
    struct Case {
        const char *name;
        std::vector<std::string> records;
        std::uint32_t usedCount;
    };
    const Case cases[] = {
        {"across a 64 KiB page",
         {Record(0x00, 0xFFE0, Bytes(16, 1)), Record(0x00, 0xFFF0, Bytes(16, 2)), extended(1),
          Record(0x00, 0x0000, Bytes(16, 3)), Record(0x00, 0x0010, Bytes(16, 4))},
         0x8010},
        {"at the top of the image and past it",
         {extended(0x000F), Record(0x00, 0xFFE0, Bytes(16, 5)), Record(0x00, 0xFFF0, Bytes(16, 6)),
          Record(0x00, 0xFFF1, Bytes(16, 7)), extended(0x0010), Record(0x00, 0x0000, Bytes(16, 8)),
          Record(0x00, 0x0010, Bytes(16, 9))},
         MemoryWords},
        {"odd addresses and overlaps",
         {Record(0x00, 0x0001, Bytes(16, 10)), Record(0x00, 0x0008, Bytes(16, 11)),
          Record(0x00, 0x0013, Bytes(16, 12)), Record(0x00, 0x0004, Bytes(16, 13))},
         0x11},
        {"the 16-bit core's regions",
         {Record(0x00, 0x0000, Bytes(16, 14)), extended(0x0020),
          Record(0x00, 0x0000, Bytes(16, 15)), extended(0x0030),
          Record(0x00, 0x0000, Bytes(16, 16)), extended(0x00F0),
          Record(0x00, 0x0FF0, Bytes(16, 17))},
         8},
    };
    TempDir dir;
    for (const Case &c : cases) {
        for (const std::string ending : {"\n", "\r\n", "\r"}) {
            for (const bool keepAllBytes : {false, true}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", ending " << ending.size()
                                                  << (keepAllBytes ? ", every byte" : ""));
                const FullLoad whole = LoadFull(dir, lines(c.records, "", ending), keepAllBytes);
                const FullLoad byLine = LoadFull(dir, lines(c.records, " ", ending), keepAllBytes);
                ExpectSameLoad(byLine, whole, MemoryWords);
                EXPECT_EQ(whole.memory->usedCount, c.usedCount);
                EXPECT_EQ(byLine.memory->usedCount, c.usedCount);
                EXPECT_EQ(whole.read.records, byLine.read.records);
                EXPECT_EQ(whole.memory->bytes.Count(), byLine.memory->bytes.Count());
                // Around every place the records above write.
                for (const std::uint32_t at :
                     {0x0u, 0x1FFC0u, 0xFFFC0u, 0x100000u, 0x200000u, 0x300000u, 0xF00FC0u}) {
                    for (std::uint32_t a = at; a < at + 0x80; ++a) {
                        ASSERT_EQ(whole.memory->bytes.Holds(a), byLine.memory->bytes.Holds(a))
                            << std::hex << a;
                        ASSERT_EQ(whole.memory->bytes.At(a), byLine.memory->bytes.At(a))
                            << std::hex << a;
                    }
                }
            }
        }
    }
}

// A bad record every few lines, moved across the end of a read block one
// character at a time: each is reported at its own line whether it, the
// record before it or its line end is cut by the block's end.
TEST(ReaderUsualRecords, BadRecordsAcrossReadBlocks)
{
    std::string records;
    std::vector<std::string> expected;
    std::uint64_t line = 1; // the padding line
    for (std::uint32_t address = 0; address < 0x6000; address += 16) {
        std::string record = Record(0x00, address, Bytes(16, static_cast<std::uint8_t>(address)));
        ++line;
        if (address % (16 * 7) == 0) {
            record.back() = record.back() == '0' ? '1' : '0';
            expected.push_back("Checksum error at line " + std::to_string(line));
        }
        records += record + "\n";
    }
    for (const std::string ending : {"\n", "\r\n"}) {
        std::string body;
        for (const char c : records) {
            body += c == '\n' ? ending : std::string(1, c);
        }
        for (std::size_t pad = 0; pad <= 46; ++pad) {
            SCOPED_TRACE(::testing::Message() << "pad " << pad << ", ending " << ending.size());
            const Loaded loaded = LoadText(std::string(pad, 'x') + ending + body);
            ASSERT_TRUE(loaded.ok);
            EXPECT_EQ(MessageTexts(loaded), expected);
            EXPECT_EQ(loaded.memory->usedCount, 0x3000u);
        }
    }
}

} // namespace
} // namespace orvane
