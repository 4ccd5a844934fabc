// The document both front ends drive, and the Result its fallible calls
// return: what a load read, what a validation counted, what a listing told.

// lib
#include "commands/Document.h"
#include "Result.h"
#include "TestSupport.h"
#include "analysis/Validation.h"

// Std
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::HexRecord;
using test::HexRecords;
using test::TempDir;
using Words = std::map<std::uint32_t, std::uint32_t>;

Result<int> Halve(int value)
{
    if (value % 2 != 0) {
        return Fail("odd");
    }
    return value / 2;
}

Result<void> Refuse(bool refuse)
{
    if (refuse) {
        return Fail(std::string("refused"));
    }
    return {};
}

TEST(Result, HoldsAValueOrTheReason)
{
    const Result<int> half = Halve(8);
    ASSERT_TRUE(half);
    EXPECT_EQ(*half, 4);
    const Result<int> odd = Halve(7);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.Error(), "odd");
    EXPECT_EQ(odd.ValueOr(-1), -1);
    // A value of the error's own type is a value, not a failure.
    const Result<std::string> text = std::string("odd");
    EXPECT_TRUE(text);
    EXPECT_TRUE(Refuse(false));
    EXPECT_EQ(Refuse(true).Error(), "refused");
}

// A file of good records around bad ones: each bad record comes back with its
// line and cause, the good ones are stored and counted, and a dropped data
// record whose place still reads is handed back as lost.
TEST(Document, LoadHandsBackEachBadRecord)
{
    const std::string good = HexRecord(0, 0, {0x05, 0x30, 0x06, 0x30}); // two words at 0
    std::string badChecksum = HexRecord(0, 0x10, {0x07, 0x30});
    badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
    std::string notADigit = HexRecord(0, 0x20, {0x08, 0x30});
    notADigit[10] = 'G';
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        std::uint64_t words;
        std::uint64_t records;
        std::vector<RecordError> errors;
        std::vector<std::uint32_t> lostAt; // word addresses
    };
    const Case cases[] = {
        {"all good", {good}, 2, 1, {}, {}},
        {"a checksum", {good, badChecksum}, 2, 1, {{2, RecordFault::Checksum, 0}}, {0x08}},
        {"not a digit, in its column",
         {notADigit, good},
         2,
         1,
         {{1, RecordFault::NotADigit, 11}},
         {0x10}},
        {"too short for its count", {":0400000005"}, 0, 0, {{1, RecordFault::TooShort, 0}}, {0}},
        {"lines that are no record are skipped, and counted",
         {"", "text", good, badChecksum, notADigit},
         2,
         1,
         {{4, RecordFault::Checksum, 0}, {5, RecordFault::NotADigit, 11}},
         {0x08, 0x10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string text;
        for (const std::string &line : c.lines) {
            text += line + "\n";
        }
        text += ":00000001FF\n";
        Document document;
        const Result<LoadReport> read = document.Load(dir.Write("in.hex", text));
        ASSERT_TRUE(read) << read.Error();
        EXPECT_EQ(read->words, c.words);
        EXPECT_EQ(read->records, c.records);
        EXPECT_EQ(read->badRecords, c.errors.size());
        EXPECT_EQ(read->errors, c.errors);
        ASSERT_EQ(read->lost.size(), c.lostAt.size());
        for (std::size_t i = 0; i < c.lostAt.size(); ++i) {
            EXPECT_EQ(read->lost[i].address, c.lostAt[i]);
            EXPECT_EQ(read->lost[i].line, c.errors[i].line);
        }
        EXPECT_EQ(document.Path(), dir.File("in.hex"));
    }
}

TEST(Document, RecordErrorsReadAsTheReaderWordsThem)
{
    EXPECT_EQ((RecordError{3, RecordFault::Checksum, 0}).Text(), "Checksum error at line 3");
    EXPECT_EQ((RecordError{4, RecordFault::NotADigit, 9}).Text(),
              "Not a hexadecimal digit in column 9 at line 4");
    EXPECT_EQ((RecordError{5, RecordFault::TooShort, 0}).Text(),
              "Record too short for its count at line 5");
    EXPECT_EQ((RecordError{6, RecordFault::OutOfRange, 0}).Text(),
              "Address out of range at line 6");
}

// A file that cannot be read is refused with the cause and leaves no image
// of an earlier file behind.
TEST(Document, LoadRefusedLeavesABlankImage)
{
    TempDir dir;
    Document document;
    ASSERT_TRUE(document.Load(dir.Write("in.hex", test::HexText(Words{{0, 0x3005}}))));
    EXPECT_EQ(document.Memory().usedCount, 1u);
    const Result<LoadReport> read = document.Load(dir.File("missing.hex"));
    ASSERT_FALSE(read);
    EXPECT_NE(read.Error().find("No such file"), std::string::npos) << read.Error();
    EXPECT_EQ(document.Memory().usedCount, 0u);
    EXPECT_EQ(document.Memory().words[0], BlankWord);
    EXPECT_TRUE(document.Path().empty());
    EXPECT_FALSE(document.Load(dir.Path().string())); // a folder
}

// Validation counts per region of the core's map where no part is named:
// program words (and those no row matches), config, ID and EEPROM words, and
// those outside; without regions, every used word counts.
TEST(Document, ValidateCountsPerRegion)
{
    struct Case {
        const char *name;
        Family family;
        std::map<std::uint32_t, std::uint32_t> words;
        std::uint32_t plainUnmatched;
        // Program words unmatched, program, config, ID, EEPROM, outside.
        std::array<std::uint32_t, 6> regions;
        std::optional<std::uint32_t> firstOutside;
    };
    const Case cases[] = {
        {"mid-range: program, ID, config and EEPROM",
         Family::Pic16xx14Bit,
         {{0, 0x3005}, {1, 0x0020}, {0x2000, 0x0001}, {0x2007, 0x3F72}, {0x2100, 0x0042}},
         // 0x0020 and the ID, config and EEPROM words match no row.
         4,
         {1, 2, 1, 1, 1, 0},
         std::nullopt},
        {"mid-range: a word past every region",
         Family::Pic16xx14Bit,
         {{0, 0x3005}, {0x3000, 0x3005}},
         0,
         {0, 1, 0, 0, 0, 1},
         0x3000},
        {"baseline: ID and config",
         Family::Pic16xx12Bit,
         {{0, 0x0C05}, {0x800, 0x0001}, {0xFFF, 0x0FFA}},
         1,
         {0, 1, 1, 1, 0, 0},
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Document document;
        ASSERT_TRUE(document.Load(dir.Write("in.hex", test::HexText(c.words))));
        document.Choose(c.family, "");
        const Result<ValidationReport> plain = document.Validate(false);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->unmatched, c.plainUnmatched);
        EXPECT_FALSE(plain->regions);
        const Result<ValidationReport> byRegion = document.Validate(true);
        ASSERT_TRUE(byRegion) << byRegion.Error();
        ASSERT_TRUE(byRegion->regions);
        const RegionCounts &r = *byRegion->regions;
        EXPECT_EQ((std::array<std::uint32_t, 6>{r.programUnmatched, r.program, r.config, r.id,
                                                r.eeprom, r.outside}),
                  c.regions);
        EXPECT_EQ(r.firstOutside, c.firstOutside);
        EXPECT_EQ(byRegion->unmatched, r.programUnmatched);
        EXPECT_EQ(byRegion->OutsideWarning().empty(), r.outside == 0);
    }
}

// A name that is no part is refused the same way by validation and by the
// listing, before anything is counted or written.
TEST(Document, RefusesWhatIsNoPart)
{
    Document document;
    document.Choose(Family::Pic16xx14Bit, "Z80");
    const Result<ValidationReport> counted = document.Validate(true);
    ASSERT_FALSE(counted);
    EXPECT_NE(counted.Error().find("Unknown processor Z80"), std::string::npos);
    ListingRequest request;
    request.symbolic = true;
    const Result<Disassembly> made = document.Disassemble(request, "today");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.Error(), counted.Error());
    EXPECT_EQ(document.LastListing(), nullptr);
    // The plain listing names no part, so it refuses none.
    EXPECT_TRUE(document.Disassemble(ListingRequest{}, "today"));
}

// The listing and what it tells: an annotation file beside the HEX that is
// refused comes back with its line, and the listing is made without it.
TEST(Document, DisassembleTellsItsNotes)
{
    TempDir dir;
    const std::string hex = dir.Write("in.hex", test::HexText(Words{{0, 0x3005}, {1, 0x2801}}));
    Document document;
    ASSERT_TRUE(document.Load(hex));
    document.Choose(Family::Pic16xx14Bit, "");
    struct Case {
        const char *name;
        const char *annotations; // nullptr: no file
        bool refused;
        int line;
    };
    for (const Case c :
         {Case{"no file", nullptr, false, 0},
          Case{"a good file", "[labels]\n0x0001 = \"spin\"\n", false, 0},
          Case{"a broken file", "[labels]\n0x0001 = \"spin\"\n0x0000 = \"open\n", true, 3}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(DefaultAnnotationsPath(hex));
        if (c.annotations != nullptr) {
            dir.Write("in.hex.orvane.toml", c.annotations);
        }
        ListingRequest request;
        request.symbolic = true;
        const Result<Disassembly> made = document.Disassemble(request, "today");
        ASSERT_TRUE(made) << made.Error();
        ASSERT_NE(made->listing, nullptr);
        EXPECT_EQ(made->listing, document.LastListing());
        EXPECT_NE(made->model, nullptr);
        EXPECT_EQ(made->plan.annotationsPath, DefaultAnnotationsPath(hex));
        EXPECT_EQ(made->plan.annotationsError.has_value(), c.refused);
        if (c.refused) {
            EXPECT_EQ(made->plan.annotationsError->line, c.line);
        }
        EXPECT_EQ(made->plan.annotations.has_value(), c.annotations != nullptr && !c.refused);
        const std::string text(made->listing->Bytes());
        EXPECT_EQ(text.find("spin") != std::string::npos, c.annotations != nullptr && !c.refused);
    }
}

} // namespace
} // namespace orvane
