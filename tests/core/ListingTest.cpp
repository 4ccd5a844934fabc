// The disassembly listing: its text as the document makes it for both front
// ends, the listing model and the sinks, and the golden listings of every
// family.

// lib
#include "listing/Listing.h"
#include "BuildConfig.h"
#include "TestSupport.h"
#include "commands/Document.h"
#include "image/HexReader.h"
#include "isa/InstructionSet.h"
#include "listing/Printer.h"

// Std
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

// The golden listings were made with this text in the header.
constexpr const char *FixedDate = "12/13/2026 7:23:00 PM";

using test::ImageOf;

const InstructionSet *Set(std::string_view family)
{
    return FindInstructionSet(family);
}

// The listing a FileSink writes, read back from a temporary file; empty
// (with a failure) where no temporary file can be made.
std::string ListedThroughFile(const ProgramMemory &memory, const InstructionSet &set,
                              const ListingHeader &header, Progress *progress = nullptr)
{
    std::FILE *file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr) {
        return {};
    }
    {
        FileSink sink(file);
        WriteListing(memory, set, header, sink, progress);
        EXPECT_TRUE(sink.Finish());
    }
    std::rewind(file);
    std::string back;
    char block[1 << 16];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
        back.append(block, n);
    }
    std::fclose(file);
    return back;
}

// The lines after the 22 header lines.
std::vector<std::string> CodeSection(const std::vector<std::string> &lines)
{
    EXPECT_GE(lines.size(), 22u);
    return {lines.begin() + std::min<std::size_t>(22, lines.size()), lines.end()};
}

// The lines of a listing.
std::vector<std::string> LinesOf(const Listing &listing)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < listing.LineCount(); ++i) {
        lines.emplace_back(listing.Text(i));
    }
    return lines;
}

// The plain listing of the words as the family, for the processor as typed.
std::vector<std::string> List(const std::vector<std::uint32_t> &words, std::string_view family,
                              const std::string &processor = {}, Progress *progress = nullptr)
{
    const auto memory = ImageOf(words);
    Document document(*memory);
    document.Choose(FamilyNamed(family).value(), processor);
    const Result<Disassembly> made = document.Disassemble({}, FixedDate, progress);
    EXPECT_TRUE(made);
    return made ? LinesOf(*made->listing) : std::vector<std::string>{};
}

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------- text

TEST(Listing, HeaderLines)
{
    const Lines lines = List({}, "PIC16xx (14bit)", "16F84A");
    const std::string rule = ";--------------------------------------------------------";
    ASSERT_EQ(rule.size(), 57u);
    const Lines expected = {
        rule,
        ";",
        "; Created By: Orvane",
        ";",
        std::string("; Version: ") + ProgramVersion,
        ";",
        std::string("; Created On: ") + FixedDate,
        ";",
        rule,
        "; Processor Type",
        rule,
        "    LIST P=16F84A",
        "",
        rule,
        "; Equ",
        rule,
        "W                            EQU     H'0000'",
        "F                            EQU     H'0001'",
        "",
        rule,
        "; Code",
        rule,
        // An empty image: no org block, just the trailer.
        "",
        "    END",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(lines[16].size(), 44u);
    EXPECT_EQ(lines[17].size(), 44u);
}

TEST(Listing, ProcessorNameAsTyped)
{
    for (const std::string &name :
         {std::string(), std::string("p16f628a"), std::string(3000, 'X')}) {
        const Lines lines = List({0x3000}, "PIC16xx (14bit)", name);
        ASSERT_GT(lines.size(), 11u);
        EXPECT_EQ(lines[11], "    LIST P=" + name);
    }
}

struct ListingCase {
    std::string name;
    std::string family;
    std::vector<std::uint32_t> words;
    Lines code;
};

void PrintTo(const ListingCase &c, std::ostream *os)
{
    *os << c.name;
}

class ListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingTest, CodeSection)
{
    const ListingCase &c = GetParam();
    EXPECT_EQ(CodeSection(List(c.words, c.family)), c.code);
}

const Lines Org0 = {"", "    org    0x0", ""};

Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<ListingCase> ListingCases()
{
    const Lines end = {"", "    END"};
    return {
        {"WorkedExample14Bit",
         "PIC16xx (14bit)",
         {0x2805, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3020},
         Join({Org0, {"    GOTO 0x0005", "", "    org    0x5", "", "    MOVLW 0x20"}, end})},
        {"WorkedExample12Bit",
         "PIC16xx (12bit)",
         {0x0A05, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x0C20},
         Join({Org0,
               {"    GOTO 0x0005", "    FILL 0x3FFF, 1", "    FILL 0x3FFF, 1", "    FILL 0x3FFF, 1",
                "    FILL 0x3FFF, 1", "", "    org    0x5", "", "    MOVLW 0x20"},
               end})},
        {"BlankWordAtAddressZero",
         "PIC16xx (14bit)",
         {0x3FFF, 0x3001},
         Join({Org0, {"", "    org    0x1", "", "    MOVLW 0x01"}, end})},
        {"OnlyBlankWords", "PIC14xx", {0x3FFF, 0x3FFF}, Join({Org0, end})},
        {"FFFFIsABlankWordThatPrints",
         "PIC16xx (14bit)",
         {0x3001, 0xFFFF, 0x3002},
         Join({Org0,
               {"    MOVLW 0x01", "    FILL 0xFFFF, 1", "", "    org    0x2", "", "    MOVLW 0x02"},
               end})},
        {"TwelveBitErasedWord",
         "PIC10xx",
         {0x0C01, 0x0FFF, 0x0C02},
         Join({Org0,
               {"    MOVLW 0x01", "    FILL 0xFFF, 1", "", "    org    0x2", "", "    MOVLW 0x02"},
               end})},
        // A word no row matches stays in its place as data, and ends a blank
        // run like an instruction.
        {"UnmatchedWordBetweenInstructions",
         "PIC16xx (14bit)",
         {0x3001, 0x0020, 0x3002},
         Join({Org0, {"    MOVLW 0x01", "    DW 0x0020", "    MOVLW 0x02"}, end})},
        {"UnmatchedWordAfterBlankRun",
         "PIC16xx (14bit)",
         {0x3001, 0x3FFF, 0x0040, 0x3002},
         Join({Org0,
               {"    MOVLW 0x01", "", "    org    0x2", "", "    DW 0x0040", "    MOVLW 0x02"},
               end})},
        {"UnmatchedWordAtAddressZero",
         "PIC10xx",
         {0x0005, 0x0C01},
         Join({Org0, {"    DW 0x0005", "    MOVLW 0x01"}, end})},
        {"DestinationLetters",
         "PIC16xx (14bit)",
         {0x0786, 0x0706},
         Join({Org0, {"    ADDWF 0x06, F", "    ADDWF 0x06, W"}, end})},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ListingTest, ::testing::ValuesIn(ListingCases()),
                         [](const auto &info) { return info.param.name; });

TEST(Listing, OrgAddressesAreLowerCaseHex)
{
    std::vector<std::uint32_t> words(0x1B, 0x3FFF);
    words[0] = 0x3001;
    words[0x1A] = 0x3002;
    const Lines code = CodeSection(List(words, "PIC16xx (14bit)"));
    EXPECT_EQ(code, Join({Org0,
                          {"    MOVLW 0x01", "", "    org    0x1a", "", "    MOVLW 0x02", "",
                           "    END"}}));
}

TEST(Listing, ProgressBarAndRepeatability)
{
    struct Case {
        std::uint32_t used;
        int max;
        int steps;
    };
    // One step per pass at every address that is a multiple of 16; blank
    // words step too.
    for (const Case c : {Case{1, 0, 2}, Case{16, 2, 2}, Case{17, 2, 4}, Case{40, 5, 6}}) {
        SCOPED_TRACE(c.used);
        std::vector<std::uint32_t> words(c.used, 0x3FFF);
        words[0] = 0x0020;
        test::CountedProgress progress;
        const Lines first = List(words, "PIC16xx (14bit)", {}, &progress);
        EXPECT_EQ(progress.announced, c.max);
        EXPECT_EQ(progress.taken, c.steps);
        EXPECT_EQ(List(words, "PIC16xx (14bit)", {}, &progress), first);
        EXPECT_EQ(progress.starts, 2);
    }
}

TEST(Listing, RefillsTheStorageAndTouchesNothingElse)
{
    const auto memory = ImageOf({0x3001, 0x0020});
    const std::uint32_t before = memory->words[1];
    auto storage = std::make_shared<Listing>();
    storage->Line(LineKind::Comment, NoAddress, "old line");
    Document document(*memory);
    document.Choose(Family::Pic16xx14Bit, "");
    const Result<Disassembly> made = document.Disassemble({}, FixedDate, nullptr, storage);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->listing, storage) << "a listing nobody else holds is filled again";
    EXPECT_EQ(made->listing->Text(0), ";--------------------------------------------------------");
    EXPECT_EQ(document.LastListing(), made->listing);
    EXPECT_EQ(memory->words[1], before);
    EXPECT_EQ(made->model, nullptr) << "a plain listing builds no model";
}

// ---------------------------------------------------------------- golden files

// Whole listings of one fixture per family, compared with reviewed golden
// files. Each fixture's HEX file is written from its word list; see
// tests/data/golden/README.md for refreshing them.
TEST(Listing, GoldenFilePerFamily)
{
    struct Case {
        const char *file;
        const char *family;
        const char *processor;
    };
    const Case cases[] = {
        {"pic16xx_14bit", "PIC16xx (14bit)", "16F877A"},
        {"pic16xx_12bit", "PIC16xx (12bit)", "16F57"},
        {"pic14xx", "PIC14xx", "14000"},
        {"pic12xx", "PIC12xx", "12F675"},
        {"pic10xx", "PIC10xx", "10F200"},
        {"pic16f1xxx", "PIC16F1xxx (enhanced 14bit)", "16F1847"},
        {"pic16f18xxx", "PIC16F18xxx (enhanced 14bit, 64 banks)", "16F18446"},
        {"pic16f5xx", "PIC16F5xx (enhanced 12bit)", "16F527"},
    };
    const std::filesystem::path dir = test::GoldenDir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const auto words = test::ReadWordList(dir / (std::string(c.file) + ".words"));
        ASSERT_FALSE(words.empty());
        test::ExpectGolden(dir / (std::string(c.file) + ".hex"), test::HexText(words, 8, true));

        Document document;
        const Result<LoadReport> read =
            document.Load((dir / (std::string(c.file) + ".hex")).string());
        ASSERT_TRUE(read) << read.Error();
        EXPECT_EQ(read->badRecords, 0u);
        EXPECT_EQ(read->format, HexFormat::IntelHex);
        for (const auto &[address, word] : words) {
            EXPECT_EQ(document.Memory().words[address], word) << address;
        }
        document.Choose(FamilyNamed(c.family).value(), c.processor);
        const Result<Disassembly> made = document.Disassemble({}, FixedDate);
        ASSERT_TRUE(made);
        test::ExpectGolden(dir / (std::string(c.file) + ".lst"),
                           std::string(made->listing->Bytes()));
    }
}

// ---------------------------------------------------------------- model and sinks

TEST(ListingModel, KindsAndAddressesOfEveryLine)
{
    // GOTO 5, a blank word, a word no row describes after it, 0xFFFF (a blank
    // word that prints), MOVLW.
    const auto memory = ImageOf({0x2805, 0x3FFF, 0x0020, 0xFFFF, 0x3020});
    Listing listing;
    WriteListing(*memory, *Set("PIC16xx (14bit)"), {"16F84A", FixedDate}, listing);
    ASSERT_EQ(listing.LineCount(), 22u + 13u + 2u);
    EXPECT_EQ(listing.Kind(0), LineKind::Comment);
    EXPECT_EQ(listing.Kind(11), LineKind::Processor);
    EXPECT_EQ(listing.Kind(16), LineKind::Equate);
    for (std::size_t i = 0; i < 22; ++i) {
        EXPECT_EQ(listing.Address(i), NoAddress) << i;
    }
    struct Expected {
        LineKind kind;
        std::uint32_t address;
        const char *text;
    };
    const Expected code[] = {
        {LineKind::Blank, NoAddress, ""},
        {LineKind::Org, 0, "    org    0x0"},
        {LineKind::Blank, NoAddress, ""},
        {LineKind::Instruction, 0, "    GOTO 0x0005"},
        {LineKind::Blank, NoAddress, ""},
        {LineKind::Org, 2, "    org    0x2"},
        {LineKind::Blank, NoAddress, ""},
        {LineKind::Data, 2, "    DW 0x0020"},
        {LineKind::Fill, 3, "    FILL 0xFFFF, 1"},
        {LineKind::Blank, NoAddress, ""},
        {LineKind::Org, 4, "    org    0x4"},
        {LineKind::Blank, NoAddress, ""},
        {LineKind::Instruction, 4, "    MOVLW 0x20"},
    };
    for (std::size_t i = 0; i < std::size(code); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listing.Kind(22 + i), code[i].kind);
        EXPECT_EQ(listing.Address(22 + i), code[i].address);
        EXPECT_EQ(listing.Text(22 + i), code[i].text);
    }
    EXPECT_EQ(listing.Kind(listing.LineCount() - 1), LineKind::End);
    EXPECT_EQ(listing.Text(listing.LineCount()), "");

    // Go to address: the first line of the word, or of the next word that
    // has a line.
    EXPECT_EQ(listing.LineOfAddress(0), 23u);
    EXPECT_EQ(listing.LineOfAddress(1), 27u); // blank and lineless: the org of 2
    EXPECT_EQ(listing.LineOfAddress(3), 30u);
    EXPECT_EQ(listing.LineOfAddress(4), 32u);
    EXPECT_EQ(listing.LineOfAddress(5), listing.LineCount());
}

TEST(ListingModel, SinksAgreeByteForByte)
{
    const auto memory = ImageOf(test::RandomWords(5000, 7, 16));
    const InstructionSet &set = *Set("PIC16xx (12bit)");
    const ListingHeader header{"16F57", FixedDate};

    Listing listing;
    WriteListing(*memory, set, header, listing);
    StringSink text;
    WriteListing(*memory, set, header, text);
    EXPECT_EQ(listing.Bytes(), text.text);
    EXPECT_EQ(listing.WidestLine(), 57u); // the rule line

    StringSink replayed;
    listing.WriteTo(replayed);
    EXPECT_EQ(replayed.text, text.text);

    test::TempDir dir;
    std::FILE *file = std::fopen(dir.File("sink.lst").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        FileSink sink(file);
        WriteListing(*memory, set, header, sink);
        EXPECT_TRUE(sink.Finish());
    }
    std::fclose(file);
    EXPECT_EQ(test::ReadAll(dir.File("sink.lst")), text.text);

    ASSERT_TRUE(WriteListingFile(dir.File("saved.lst"), listing));
    EXPECT_EQ(test::ReadAll(dir.File("saved.lst")), text.text);
}

TEST(ListingModel, FileSinkTakesALineLongerThanItsBlock)
{
    const std::string processor(300000, 'P');
    const auto memory = ImageOf({0x3001});
    StringSink text;
    WriteListing(*memory, *Set("PIC16xx (14bit)"), {processor, FixedDate}, text);
    EXPECT_EQ(ListedThroughFile(*memory, *Set("PIC16xx (14bit)"), {processor, FixedDate}),
              text.text);
}

TEST(ListingModel, FileSinkReportsAFailedWrite)
{
    std::FILE *full = std::fopen("/dev/full", "wb");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const auto memory = ImageOf(std::vector<std::uint32_t>(100000, 0x3001));
    FileSink sink(full);
    WriteListing(*memory, *Set("PIC16xx (14bit)"), {"", FixedDate}, sink);
    EXPECT_FALSE(sink.Finish());
    std::fclose(full);
}

// A full image takes the path that looks every word's line up in a table
// made once; every line must still be what the printer makes of its word,
// and the org blocks must stand exactly after the blank runs. Words above 16
// bits (which no HEX file can hold) take the direct path in the same run.
TEST(ListingModel, FullImageLinesAreThePrintersLines)
{
    std::vector<std::uint32_t> words = test::RandomWords(MemoryWords, 3, 16);
    for (std::size_t i = 0; i < words.size(); i += 97) {
        words[i] = 0x3FFF; // runs of blank words, so that org blocks appear
    }
    words[1000] = 0x13FFF;
    words[1001] = 0x10FFF;
    const auto memory = ImageOf(words);
    for (std::string_view family : FamilyNames) {
        SCOPED_TRACE(family);
        const InstructionSet &set = *Set(family);
        if (set.wordWidth == 16) {
            continue; // byte-addressed, two-word lines: Pic18Test
        }
        Listing listing;
        WriteListing(*memory, set, {"X", FixedDate}, listing);
        const auto blank = [&](std::uint32_t a) { return LookupInstruction(&set, words[a]) == 0; };
        std::size_t expectedOrgs = 1;
        for (std::uint32_t a = 1; a < MemoryWords; ++a) {
            expectedOrgs += blank(a - 1) && !blank(a) ? 1 : 0;
        }
        std::uint32_t next = 0; // the next word address that may have a line
        std::size_t orgs = 0;
        // The header, with the equates the set adds.
        for (std::size_t i = 22 + ExtraEquates(set).size(); i + 2 < listing.LineCount(); ++i) {
            const std::uint32_t a = listing.Address(i);
            if (listing.Kind(i) == LineKind::Blank) {
                continue;
            }
            ASSERT_NE(a, NoAddress) << i;
            ASSERT_GE(a, next) << i;
            if (listing.Kind(i) == LineKind::Org) {
                ++orgs;
                ASSERT_TRUE(a == 0 || (blank(a - 1) && !blank(a))) << "org at " << a;
                continue;
            }
            // Every word between the last line and this one printed nothing:
            // only the 14-bit erased word does that.
            for (std::uint32_t skipped = next; skipped < a; ++skipped) {
                ASSERT_TRUE(set.wordWidth == 14 && words[skipped] == 0x3FFF) << skipped;
            }
            std::string expected;
            ASSERT_TRUE(
                FormatInstruction(set, DecodeInstruction(&set, words[a], a), words[a], expected));
            ASSERT_EQ(listing.Text(i), expected) << "address " << a;
            next = a + 1;
        }
        EXPECT_EQ(orgs, expectedOrgs);
        EXPECT_GT(orgs, 1000u);
    }
}

// A listing written to a file copies each word's line whole from a slot
// straight into the file's block, with one room check for a run of words,
// and leaves to the slower path every word whose line needs its address, no
// row matches, lies above the width, or follows a blank run. Every image
// here must list to exactly what a word-by-word reading of the printer
// gives, with and without a progress bar (which cuts the words into runs
// of sixteen).
TEST(ListingModel, FileSinkListsEveryImageAsThePrinterDoes)
{
    // The lines the listing must hold after its header: made here word by
    // word, with no table.
    const auto expected = [](const InstructionSet &set, const std::vector<std::uint32_t> &words) {
        std::string text;
        bool blankRun = false;
        for (std::uint32_t a = 0; a < words.size(); ++a) {
            const DecodedInstruction decoded = DecodeInstruction(&set, words[a], a);
            const bool blank =
                decoded.entry != nullptr && decoded.entry->kind == OperandKind::Blank;
            if (a == 0 || (blankRun && !blank)) {
                char org[PutLineCapacity];
                text.append("\n").append(org, PutOrg(org, a)).append("\n\n");
            }
            blankRun = blank;
            std::string line;
            if (FormatInstruction(set, decoded, words[a], line)) {
                text.append(line).append("\n");
            }
        }
        return text + "\n    END\n";
    };
    const auto written = [](const ProgramMemory &memory, const InstructionSet &set,
                            Progress *progress) {
        return ListedThroughFile(memory, set, {"X", FixedDate}, progress);
    };

    // The longest 14-bit line, so that a block fills with as few words as it
    // can, and others of every length.
    std::vector<std::uint32_t> longest(3000, 0x0FFF); // INCFSZ 0x7F, F
    std::vector<std::uint32_t> mixed = test::RandomWords(40000, 11, 14);
    std::vector<std::uint32_t> blanks = test::RandomWords(5000, 12, 14);
    for (std::size_t i = 0; i < blanks.size(); i += 1 + i % 13) {
        blanks[i] = 0x3FFF; // runs of one word and of several
    }
    blanks.front() = 0x3FFF;
    blanks.back() = 0x3FFF;
    std::vector<std::uint32_t> outside = test::RandomWords(5000, 13, 16);
    outside[2] = 0x13001; // above 16 bits, which no HEX file holds
    std::vector<std::uint32_t> relative = test::RandomWords(5000, 14, 14);
    for (std::size_t i = 0; i < relative.size(); i += 3) {
        relative[i] = 0x3200 | static_cast<std::uint32_t>(i & 0x1FF); // BRA
    }
    std::vector<std::uint32_t> twelve = test::RandomWords(5000, 15, 12);
    twelve[7] = 0x0FFF; // XORLW 0xFF, not blank on this core

    struct Case {
        const char *name;
        std::string_view family;
        std::vector<std::uint32_t> words;
    };
    const Case cases[] = {
        {"one word", "PIC16xx (14bit)", {0x3001}},
        {"one blank word", "PIC16xx (14bit)", {0x3FFF}},
        {"blank, then a word", "PIC16xx (14bit)", {0x3FFF, 0x3FFF, 0x0064}},
        {"three words, a partial block", "PIC16xx (14bit)", {0x0064, 0x2800, 0x0008}},
        {"the longest lines across many blocks", "PIC16xx (14bit)", longest},
        {"lines of every length across many blocks", "PIC16xx (14bit)", mixed},
        {"blank runs and org blocks", "PIC16xx (14bit)", blanks},
        {"words no row matches and words above the width", "PIC16xx (14bit)", outside},
        {"relative branches", "PIC16F1xxx (enhanced 14bit)", relative},
        {"the 12-bit core", "PIC16xx (12bit)", twelve},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const InstructionSet &set = *Set(c.family);
        const auto memory = ImageOf(c.words);
        StringSink header;
        WriteListingHeader(set, {"X", FixedDate}, header);
        const std::string want = header.text + expected(set, c.words);
        EXPECT_EQ(written(*memory, set, nullptr), want);
        test::CountedProgress progress;
        EXPECT_EQ(written(*memory, set, &progress), want);
        const auto used = static_cast<int>(c.words.size());
        EXPECT_EQ(progress.announced, used / 8);
        EXPECT_EQ(progress.taken, 2 * ((used + 15) / 16));
    }
}

// ---------------------------------------------------------------- the date

TEST(Listing, CreatedOnIsIsoDateAndTimeWhateverTheLocale)
{
    const std::regex iso(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    EXPECT_TRUE(std::regex_match(CurrentDateTimeText(), iso)) << CurrentDateTimeText();

    const char *oldTz = std::getenv("TZ");
    const std::string saved = oldTz != nullptr ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatCreatedOn(1797197405), "2026-12-13 21:30:05");
    setenv("TZ", "Asia/Kolkata", 1); // half an hour off the hour
    tzset();
    EXPECT_EQ(FormatCreatedOn(1797197405), "2026-12-14 03:00:05");
    if (oldTz != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

} // namespace
} // namespace orvane
