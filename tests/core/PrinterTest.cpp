// The one printer: every operand of every instruction form reaches the line
// through the symbolizer, the memory view's rows, and the frame every listing shares (equates,
// banners, org blocks, the trailer, the progress pace).

// lib
#include "listing/Printer.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"

// Std
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

constexpr std::array<std::string_view, 14> RoleNames = {
    "Literal",     "PageLiteral", "BankLiteral", "Target", "Relative",  "File",   "Bit",
    "Destination", "Access",      "Fast",        "Fsr",    "FsrNumber", "Offset", "StackOffset",
};

// Writes every operand as <Role:number>, so that the line shows which text
// came through the symbolizer and as what.
class TaggingSymbolizer final : public OperandSymbolizer {
public:
    std::string_view Symbolize(const DecodedInstruction & /*decoded*/,
                               const InstructionOperand &operand) override
    {
        text_.assign("<")
            .append(RoleNames.at(static_cast<std::size_t>(operand.role)))
            .append(":")
            .append(operand.number)
            .append(">");
        return text_;
    }

private:
    std::string text_;
};

// The line without the tags' role prefixes and brackets.
std::string Untagged(std::string_view tagged)
{
    std::string out;
    for (std::size_t i = 0; i < tagged.size(); ++i) {
        if (tagged[i] == '<') {
            i = tagged.find(':', i);
        } else if (tagged[i] != '>') {
            out.push_back(tagged[i]);
        }
    }
    return out;
}

// What stands outside the tags from position from on.
std::string OutsideTags(std::string_view tagged, std::size_t from)
{
    std::string out;
    bool inside = false;
    for (std::size_t i = from; i < tagged.size(); ++i) {
        inside = tagged[i] == '<' || (inside && tagged[i] != '>');
        if (!inside && tagged[i] != '>') {
            out.push_back(tagged[i]);
        }
    }
    return out;
}

std::optional<std::string> Tagged(const InstructionSet &set, const DecodedInstruction &decoded,
                                  std::uint32_t word, std::size_t column = 0)
{
    TaggingSymbolizer symbolizer;
    std::string line = "kept";
    if (!AppendInstruction(line, set, decoded, word, symbolizer, column)) {
        EXPECT_EQ(line, "kept");
        return std::nullopt;
    }
    EXPECT_EQ(line.substr(0, 4), "kept");
    return line.substr(4);
}

// Over every word of every family: the symbolizer sees each operand's
// plain text (the tags wrapped around it give back the plain line), and
// nothing but separators reaches an operand field without passing through
// it. A second word that an assembler writes follows every 16-bit word, so
// that the two-word forms print their operands.
TEST(Printer, EveryOperandOfEveryFormPassesThroughTheSymbolizer)
{
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        const auto family = static_cast<Family>(i);
        const InstructionSet &set = InstructionSetOf(family);
        SCOPED_TRACE(FamilyName(family));
        const std::uint32_t words = std::uint32_t{1} << set.wordWidth;
        const std::uint32_t second = 0xF123;
        std::size_t tags = 0;
        for (std::uint32_t word = 0; word < words; ++word) {
            const std::uint32_t address = 0x40;
            const DecodedInstruction decoded =
                set.wordWidth == 16 ? DecodeInstructionPair(&set, word, &second, address)
                                    : DecodeInstruction(&set, word, address);
            std::string plain;
            const bool printed = FormatInstruction(set, decoded, word, plain);
            const std::optional<std::string> tagged = Tagged(set, decoded, word);
            ASSERT_EQ(tagged.has_value(), printed) << word;
            if (!printed) {
                continue;
            }
            ASSERT_EQ(Untagged(*tagged), plain) << word;
            const bool data = plain.starts_with("    DW ") || plain.starts_with("    FILL ");
            if (data) {
                EXPECT_EQ(*tagged, plain) << word; // data has no operands to name
                continue;
            }
            // After the row's mnemonic.
            const std::size_t operands = 4 + std::strlen(decoded.entry->mnemonic.data());
            EXPECT_EQ(OutsideTags(*tagged, operands).find_first_not_of(" ,[]+-"), std::string::npos)
                << word << ": " << *tagged;
            tags += static_cast<std::size_t>(std::count(tagged->begin(), tagged->end(), '<'));
        }
        EXPECT_GT(tags, 0u);
    }
}

// What each operand is, per form: the role a symbolic listing names it by.
TEST(Printer, OperandRolesPerForm)
{
    struct Case {
        Family family;
        std::uint32_t word;
        std::optional<std::uint32_t> second;
        std::uint32_t address;
        std::string_view expected;
    };
    const Case cases[] = {
        {Family::Pic16xx14Bit, 0x1683, {}, 0, "    BSF <File:0x03>, <Bit:0x05>"},
        {Family::Pic16xx14Bit, 0x0782, {}, 0, "    ADDWF <File:0x02>, <Destination:F>"},
        {Family::Pic16xx14Bit, 0x0086, {}, 0, "    MOVWF <File:0x06>"},
        {Family::Pic16xx14Bit, 0x3441, {}, 0, "    RETLW <Literal:0x41>"},
        {Family::Pic16xx14Bit, 0x2804, {}, 0, "    GOTO <Target:0x0004>"},
        {Family::Pic16xx14Bit, 0x2104, {}, 0, "    CALL <Target:0x0104>"},
        {Family::Pic16xx14Bit, 0x0008, {}, 0, "    RETURN"},
        {Family::Pic16xx12Bit, 0x05A3, {}, 0, "    BSF <File:0x03>, <Bit:0x05>"},
        {Family::Pic16xx12Bit, 0x0FFF, {}, 0, "    FILL 0xFFF, 1"},
        {Family::Pic16xx12Bit, 0x0006, {}, 0, "    TRIS <Literal:0x06>"},
        {Family::Pic16F1xxx, 0x0021, {}, 0, "    MOVLB <BankLiteral:0x01>"},
        {Family::Pic16F1xxx, 0x3181, {}, 0, "    MOVLP <PageLiteral:0x01>"},
        {Family::Pic16F1xxx, 0x3160, {}, 0, "    ADDFSR <Fsr:FSR1>, <Offset:-0x20>"},
        {Family::Pic16F1xxx, 0x0010, {}, 0, "    MOVIW ++<Fsr:FSR0>"},
        {Family::Pic16F1xxx, 0x0017, {}, 0, "    MOVIW <Fsr:FSR1>--"},
        {Family::Pic16F1xxx, 0x3F45, {}, 0, "    MOVIW <Offset:0x05>[<Fsr:FSR1>]"},
        {Family::Pic16F1xxx, 0x3201, {}, 0x10, "    BRA <Relative:0x0012>"},
        // A branch back past address 0 keeps its distance from the line.
        {Family::Pic16F1xxx, 0x33FD, {}, 0, "    BRA <Relative:$-0x02>"},
        {Family::Pic18, 0x6E20, {}, 0, "    MOVWF <File:0x20>, <Access:ACCESS>"},
        {Family::Pic18, 0x8780, {}, 0, "    BSF <File:0x80>, <Bit:0x03>, <Access:BANKED>"},
        {Family::Pic18, 0x2620, {}, 0, "    ADDWF <File:0x20>, <Destination:F>, <Access:ACCESS>"},
        {Family::Pic18Extended, 0x2605, {}, 0, "    ADDWF [<Offset:0x05>], <Destination:F>"},
        {Family::Pic18, 0x0013, {}, 0, "    RETURN <Fast:FAST>"},
        {Family::Pic18, 0x0012, {}, 0, "    RETURN"},
        {Family::Pic18, 0xED80, 0xF000, 0, "    CALL <Target:0x0100>, <Fast:FAST>"},
        {Family::Pic18, 0xC123, 0xF456, 0, "    MOVFF <File:0x123>, <File:0x456>"},
        {Family::Pic18, 0xEE11, 0xF023, 0, "    LFSR <FsrNumber:1>, <Literal:0x123>"},
        {Family::Pic18, 0xD000, {}, 0x10, "    BRA <Relative:0x0012>"},
        {Family::Pic18Extended, 0xEB85, 0xF006, 0,
         "    MOVSS [<StackOffset:0x05>], [<StackOffset:0x06>]"},
        {Family::Pic18Extended, 0xEB05, 0xF123, 0, "    MOVSF [<StackOffset:0x05>], <File:0x123>"},
        {Family::Pic18Extended, 0xE8C5, {}, 0, "    ADDULNK <Literal:0x05>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        const InstructionSet &set = InstructionSetOf(c.family);
        const DecodedInstruction decoded =
            c.second.has_value() ? DecodeInstructionPair(&set, c.word, &*c.second, c.address)
                                 : DecodeInstruction(&set, c.word, c.address);
        EXPECT_EQ(Tagged(set, decoded, c.word), std::string(c.expected));
    }
}

TEST(Printer, OperandColumnPadsAfterTheMnemonicOnly)
{
    const InstructionSet &set = InstructionSetOf(Family::Pic16xx14Bit);
    const auto tagged = [&set](std::uint32_t word, std::size_t column) {
        return Tagged(set, DecodeInstruction(&set, word, 0), word, column);
    };
    EXPECT_EQ(tagged(0x1683, 12), "    BSF     <File:0x03>, <Bit:0x05>");
    // A mnemonic that reaches the column still gets one space.
    EXPECT_EQ(tagged(0x1683, 6), "    BSF <File:0x03>, <Bit:0x05>");
    // No operands, no padding.
    EXPECT_EQ(tagged(0x0008, 12), "    RETURN");
    // A name far longer than a plain line goes through whole.
    class LongNames final : public OperandSymbolizer {
    public:
        std::string_view Symbolize(const DecodedInstruction & /*decoded*/,
                                   const InstructionOperand & /*operand*/) override
        {
            return name;
        }
        std::string name = std::string(300, 'n');
    } longNames;
    std::string line;
    ASSERT_TRUE(
        AppendInstruction(line, set, DecodeInstruction(&set, 0x0086, 0), 0x0086, longNames, 12));
    EXPECT_EQ(line, "    MOVWF   " + longNames.name);
}

// PutHex is printf's "0x%0*X" on each of its paths: the two- and four-digit
// operands, the five-digit addresses of the full image, the rest.
TEST(Printer, HexIsPrintfsUpperCaseHex)
{
    const std::uint32_t values[] = {0,        1,        0x9,        0xA,       0xFF,
                                    0x100,    0xFFFF,   0x10000,    0xABCDE,   0xFFFFF,
                                    0x100000, 0x7FFFFF, 0x12345678, 0xFFFFFFFF};
    for (const std::uint32_t value : values) {
        for (const int digits : {1, 2, 3, 4, 5, 6, 8, 10}) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "0x%0*X", digits, value);
            char out[32];
            const char *end = PutHex(out, value, digits);
            EXPECT_EQ(std::string_view(out, static_cast<std::size_t>(end - out)), expected)
                << value << " " << digits;
        }
    }
}

// The whole-line form of the DW lines: each word as PutHex writes it, a
// separator after each, the digits of every nibble value in every place.
TEST(Printer, EightHexWordsAreWhatPutHexWrites)
{
    const std::uint32_t rows[][8] = {
        {0x0000, 0x0009, 0x000A, 0x000F, 0x0010, 0x00FF, 0x0100, 0xFFFF},
        {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x3FFE, 0x3FFF, 0x8000, 0x7FFF},
        {0xA5A5, 0x5A5A, 0x0F0F, 0xF0F0, 0x00A0, 0x0A00, 0xA000, 0x2000},
    };
    for (const auto &words : rows) {
        std::string expected;
        for (const std::uint32_t word : words) {
            char hex[16];
            expected.append(hex, static_cast<std::size_t>(PutHex(hex, word, 4) - hex)).append(", ");
        }
        char out[80];
        std::memset(out, '#', sizeof out);
        const char *end = PutEightHexWords(out, words);
        EXPECT_EQ(std::string_view(out, static_cast<std::size_t>(end - out)), expected);
        EXPECT_EQ(out[64], '#'); // nothing past the 64 characters
    }
}

TEST(Printer, LineBufferKeepsItsTextAsItGrowsAndOpensComments)
{
    LineBuffer line;
    line.append("    NOP");
    line.OpenComment(40);
    EXPECT_EQ(line.View(), "    NOP" + std::string(33, ' ') + "; ");
    // A text at the column or past it gets one space.
    line.assign(std::string(40, 'x')).OpenComment(40);
    EXPECT_EQ(line.View(), std::string(40, 'x') + " ; ");
    line.clear();
    line.OpenComment(0);
    EXPECT_EQ(line.View(), " ; ");
    // Far past the first room: what was written stays.
    std::string expected;
    line.clear();
    for (int i = 0; i < 200; ++i) {
        line.AppendHex(static_cast<std::uint32_t>(i), 4).push_back(',');
        line.AppendDecimal(static_cast<std::uint64_t>(i) * 1000003);
        char hex[16];
        expected
            .append(hex,
                    static_cast<std::size_t>(PutHex(hex, static_cast<std::uint32_t>(i), 4) - hex))
            .append(",")
            .append(std::to_string(static_cast<std::uint64_t>(i) * 1000003));
    }
    line.append(std::string(1000, 'y')).append(3, 'z');
    expected.append(1000, 'y').append(3, 'z');
    EXPECT_EQ(line.View(), expected);
    line.resize(5);
    EXPECT_EQ(line.View(), expected.substr(0, 5));
}

// ---------------------------------------------------------------- the frame

std::vector<std::pair<LineKind, std::string>> LinesOf(const Listing &listing)
{
    std::vector<std::pair<LineKind, std::string>> out;
    for (std::size_t i = 0; i < listing.LineCount(); ++i) {
        out.emplace_back(listing.Kind(i), std::string(listing.Text(i)));
    }
    return out;
}

TEST(Printer, MemoryViewRows)
{
    struct Case {
        std::uint32_t address;
        std::uint32_t word;
        const char *row;
    };
    for (const Case c : {Case{0, 0x3FFF, "00000:     0x3FFF"}, Case{12, 0x283, "00012:     0x0283"},
                         Case{123456, 0xFFFF, "123456:     0xFFFF"},
                         Case{MemoryWords - 1, 0, "524287:     0x0000"}}) {
        EXPECT_EQ(FormatMemoryRow(c.address, c.word), c.row);
    }
}

TEST(ListingFrame, EquatesPadTheNameToColumn29AndKeepEveryDigit)
{
    struct Case {
        std::string name;
        std::uint32_t value;
        std::string expected;
    };
    const std::string name28(28, 'a');
    const std::string name29(29, 'b');
    const Case cases[] = {
        {"W", 0, "W                            EQU     H'0000'"},
        {"FSR1", 6, "FSR1                         EQU     H'0006'"},
        {name28, 0xABCD, name28 + " EQU     H'ABCD'"},
        {name29, 0x1F, name29 + " EQU     H'001F'"},
        {"WIDE", 0x12345, "WIDE                         EQU     H'12345'"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EquLine(c.name, c.value), c.expected);
        Listing listing;
        WriteEquate(listing, c.name, c.value);
        EXPECT_EQ(LinesOf(listing),
                  (std::vector<std::pair<LineKind, std::string>>{{LineKind::Equate, c.expected}}));
    }
    // A name longer than any line buffer.
    const std::string huge(500, 'h');
    Listing listing;
    WriteEquate(listing, huge, 1);
    EXPECT_EQ(listing.Text(0), huge + " EQU     H'0001'");
}

TEST(ListingFrame, BannerOrgBlockAndTrailer)
{
    Listing listing;
    WriteBanner(listing, "Code");
    WriteBanner(listing, std::string(400, 't'));
    WriteOrgBlock(listing, 0x1A);
    WriteTrailer(listing);
    using Lines = std::vector<std::pair<LineKind, std::string>>;
    const std::string rule(RuleLine);
    EXPECT_EQ(LinesOf(listing), (Lines{
                                    {LineKind::Comment, rule},
                                    {LineKind::Comment, "; Code"},
                                    {LineKind::Comment, rule},
                                    {LineKind::Comment, rule},
                                    {LineKind::Comment, "; " + std::string(400, 't')},
                                    {LineKind::Comment, rule},
                                    {LineKind::Blank, ""},
                                    {LineKind::Org, "    org    0x1a"},
                                    {LineKind::Blank, ""},
                                    {LineKind::Blank, ""},
                                    {LineKind::End, "    END"},
                                }));
    // Only the org line stands for a word.
    EXPECT_EQ(listing.Address(7), 0x1Au);
    EXPECT_EQ(listing.Address(6), NoAddress);
    EXPECT_EQ(listing.LineOfAddress(0x1A), 7u);
}

struct CountingProgress final : Progress {
    void Start(int steps) override
    {
        ++starts;
        announced = steps;
    }
    void Step() override { ++steps; }
    int starts = 0;
    int announced = -1;
    int steps = 0;
};

TEST(ListingFrame, ProgressPace)
{
    struct Case {
        std::uint64_t total;
        std::uint32_t unit;
        std::vector<std::uint64_t> reached;
        int announced;
        int steps;
    };
    const Case cases[] = {
        {0, 16, {0}, 0, 0},
        {1, 16, {1}, 0, 2},
        {17, 16, {1, 2, 16, 17}, 2, 4},
        // Positions may jump and repeat; each unit steps once.
        {100, 32, {40, 40, 10, 100}, 6, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        CountingProgress progress;
        ProgressPace pace(&progress, c.total, c.unit);
        for (const std::uint64_t position : c.reached) {
            pace.Reach(position);
        }
        EXPECT_EQ(progress.starts, 1);
        EXPECT_EQ(progress.announced, c.announced);
        EXPECT_EQ(progress.steps, c.steps);
    }
    ProgressPace none(nullptr, 100, 16);
    none.Reach(100); // no progress to tell: nothing happens
}

} // namespace
} // namespace orvane
