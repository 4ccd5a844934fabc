// Test words with the line each family prints for them, so that what a word
// is in every family is written down, not only in the one a case is about.
// Covers the forms the enhanced cores add, the words where the enhanced and
// classic sets part, and the classic edge cases they must keep.

// lib
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"
#include "listing/Printer.h"
#include "processor/Processor.h"

// Std
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

// The columns, in the order of FamilyNames: the 12- and 14-bit families,
// which come first. The 16-bit core's words have their own table
// (Pic18InstructionSetTest), their addresses being bytes.
constexpr std::array<std::string_view, 8> Columns = {
    "PIC16xx (14bit)",
    "PIC16xx (12bit)",
    "PIC14xx",
    "PIC12xx",
    "PIC10xx",
    "PIC16F1xxx (enhanced 14bit)",
    "PIC16F18xxx (enhanced 14bit, 64 banks)",
    "PIC16F5xx (enhanced 12bit)",
};

struct WordCase {
    std::uint32_t word;
    std::uint32_t address; // matters only to BRA
    // Each line without its four leading blanks; "" where no line is printed.
    std::array<std::string_view, 8> lines;
};

// clang-format off
const WordCase WordCases[] = {
    //                 16xx 14bit           16xx 12bit          PIC14xx               PIC12xx               PIC10xx             F1xxx enhanced          F18xxx 64 banks         F5xx enhanced 12bit
    {0x0000, 0x100, {"NOP",               "NOP",              "NOP",                "NOP",                "NOP",              "NOP",                  "NOP",                  "NOP"}},
    {0x0001, 0x100, {"DW 0x0001",         "DW 0x0001",        "DW 0x0001",          "DW 0x0001",          "DW 0x0001",        "RESET",                "RESET",                "DW 0x0001"}},
    {0x0008, 0x100, {"RETURN",            "DW 0x0008",        "RETURN",             "RETURN",             "DW 0x0008",        "RETURN",               "RETURN",               "DW 0x0008"}},
    {0x000A, 0x100, {"DW 0x000A",         "DW 0x000A",        "DW 0x000A",          "DW 0x000A",          "DW 0x000A",        "CALLW",                "CALLW",                "DW 0x000A"}},
    {0x000B, 0x100, {"DW 0x000B",         "DW 0x000B",        "DW 0x000B",          "DW 0x000B",          "DW 0x000B",        "BRW",                  "BRW",                  "DW 0x000B"}},
    // The indirect forms with pre/post increment/decrement, and the
    // enhanced baseline's MOVLB, RETURN and RETFIE on the same low words.
    {0x0012, 0x100, {"DW 0x0012",         "DW 0x0012",        "DW 0x0012",          "DW 0x0012",          "DW 0x0012",        "MOVIW FSR0++",         "MOVIW FSR0++",         "MOVLB 0x02"}},
    {0x0014, 0x100, {"DW 0x0014",         "DW 0x0014",        "DW 0x0014",          "DW 0x0014",          "DW 0x0014",        "MOVIW ++FSR1",         "MOVIW ++FSR1",         "MOVLB 0x04"}},
    {0x0017, 0x100, {"DW 0x0017",         "DW 0x0017",        "DW 0x0017",          "DW 0x0017",          "DW 0x0017",        "MOVIW FSR1--",         "MOVIW FSR1--",         "MOVLB 0x07"}},
    {0x0018, 0x100, {"DW 0x0018",         "DW 0x0018",        "DW 0x0018",          "DW 0x0018",          "DW 0x0018",        "MOVWI ++FSR0",         "MOVWI ++FSR0",         "DW 0x0018"}},
    {0x001D, 0x100, {"DW 0x001D",         "DW 0x001D",        "DW 0x001D",          "DW 0x001D",          "DW 0x001D",        "MOVWI --FSR1",         "MOVWI --FSR1",         "DW 0x001D"}},
    {0x001E, 0x100, {"DW 0x001E",         "DW 0x001E",        "DW 0x001E",          "DW 0x001E",          "DW 0x001E",        "MOVWI FSR1++",         "MOVWI FSR1++",         "RETURN"}},
    {0x001F, 0x100, {"DW 0x001F",         "DW 0x001F",        "DW 0x001F",          "DW 0x001F",          "DW 0x001F",        "MOVWI FSR1--",         "MOVWI FSR1--",         "RETFIE"}},
    // MOVLB: five bits at 0x0020, six bits at 0x0140 on the 64-bank parts,
    // where the older cores had NOP's and CLRW's free bits.
    {0x0025, 0x100, {"DW 0x0025",         "MOVWF 0x05",       "DW 0x0025",          "DW 0x0025",          "MOVWF 0x05",       "MOVLB 0x05",           "DW 0x0025",            "MOVWF 0x05"}},
    {0x003F, 0x100, {"DW 0x003F",         "MOVWF 0x1F",       "DW 0x003F",          "DW 0x003F",          "MOVWF 0x1F",       "MOVLB 0x1F",           "DW 0x003F",            "MOVWF 0x1F"}},
    {0x0020, 0x100, {"DW 0x0020",         "MOVWF 0x00",       "NOP",                "NOP",                "MOVWF 0x00",       "MOVLB 0x00",           "DW 0x0020",            "MOVWF 0x00"}},
    {0x0140, 0x100, {"DW 0x0140",         "ANDWF 0x00, W",    "CLRW",               "CLRW",               "ANDWF 0x00, W",    "DW 0x0140",            "MOVLB 0x00",           "ANDWF 0x00, W"}},
    {0x017E, 0x100, {"DW 0x017E",         "ANDWF 0x1E, F",    "CLRW",               "CLRW",               "ANDWF 0x1E, F",    "DW 0x017E",            "MOVLB 0x3E",           "ANDWF 0x1E, F"}},
    // NOP with free bits only in the older mid-range set.
    {0x0040, 0x100, {"DW 0x0040",         "CLRW",             "NOP",                "NOP",                "CLRW",             "DW 0x0040",            "DW 0x0040",            "CLRW"}},
    {0x0061, 0x100, {"DW 0x0061",         "CLRF 0x01",        "DW 0x0061",          "DW 0x0061",          "CLRF 0x01",        "DW 0x0061",            "DW 0x0061",            "CLRF 0x01"}},
    // OPTION and TRIS, kept by the enhanced cores.
    {0x0062, 0x100, {"OPTION",            "CLRF 0x02",        "DW 0x0062",          "DW 0x0062",          "CLRF 0x02",        "OPTION",               "OPTION",               "CLRF 0x02"}},
    {0x0065, 0x100, {"TRIS 0x05",         "CLRF 0x05",        "DW 0x0065",          "DW 0x0065",          "CLRF 0x05",        "TRIS 0x05",            "TRIS 0x05",            "CLRF 0x05"}},
    {0x0002, 0x100, {"DW 0x0002",         "OPTION",           "DW 0x0002",          "DW 0x0002",          "OPTION",           "DW 0x0002",            "DW 0x0002",            "OPTION"}},
    {0x0005, 0x100, {"DW 0x0005",         "TRIS 0x05",        "DW 0x0005",          "DW 0x0005",          "DW 0x0005",        "DW 0x0005",            "DW 0x0005",            "TRIS 0x05"}},
    // CLRW: 0x0100 on the mid-range core, 0x0103 on the enhanced one.
    {0x0100, 0x100, {"CLRW",              "IORWF 0x00, W",    "CLRW",               "CLRW",               "IORWF 0x00, W",    "DW 0x0100",            "DW 0x0100",            "IORWF 0x00, W"}},
    {0x0103, 0x100, {"DW 0x0103",         "IORWF 0x03, W",    "CLRW",               "CLRW",               "IORWF 0x03, W",    "CLRW",                 "CLRW",                 "IORWF 0x03, W"}},
    // ADDFSR and MOVLP; a 12-bit set sees only the low 12 bits.
    {0x3100, 0x100, {"DW 0x3100",         "IORWF 0x00, W",    "DW 0x3100",          "DW 0x3100",          "IORWF 0x00, W",    "ADDFSR FSR0, 0x00",    "ADDFSR FSR0, 0x00",    "IORWF 0x00, W"}},
    {0x311F, 0x100, {"DW 0x311F",         "IORWF 0x1F, W",    "DW 0x311F",          "DW 0x311F",          "IORWF 0x1F, W",    "ADDFSR FSR0, 0x1F",    "ADDFSR FSR0, 0x1F",    "IORWF 0x1F, W"}},
    {0x3120, 0x100, {"DW 0x3120",         "IORWF 0x00, F",    "DW 0x3120",          "DW 0x3120",          "IORWF 0x00, F",    "ADDFSR FSR0, -0x20",   "ADDFSR FSR0, -0x20",   "IORWF 0x00, F"}},
    {0x317F, 0x100, {"DW 0x317F",         "ANDWF 0x1F, F",    "DW 0x317F",          "DW 0x317F",          "ANDWF 0x1F, F",    "ADDFSR FSR1, -0x01",   "ADDFSR FSR1, -0x01",   "ANDWF 0x1F, F"}},
    {0x3180, 0x100, {"DW 0x3180",         "XORWF 0x00, W",    "DW 0x3180",          "DW 0x3180",          "XORWF 0x00, W",    "MOVLP 0x00",           "MOVLP 0x00",           "XORWF 0x00, W"}},
    {0x31FF, 0x100, {"DW 0x31FF",         "ADDWF 0x1F, F",    "DW 0x31FF",          "DW 0x31FF",          "ADDWF 0x1F, F",    "MOVLP 0x7F",           "MOVLP 0x7F",           "ADDWF 0x1F, F"}},
    // BRA prints its target: the word's address + 1 + the signed distance.
    {0x3200, 0x100, {"DW 0x3200",         "MOVF 0x00, W",     "DW 0x3200",          "DW 0x3200",          "MOVF 0x00, W",     "BRA 0x0101",           "BRA 0x0101",           "MOVF 0x00, W"}},
    {0x32FF, 0x100, {"DW 0x32FF",         "DECFSZ 0x1F, F",   "DW 0x32FF",          "DW 0x32FF",          "DECFSZ 0x1F, F",   "BRA 0x0200",           "BRA 0x0200",           "DECFSZ 0x1F, F"}},
    {0x33FF, 0x100, {"DW 0x33FF",         "INCFSZ 0x1F, F",   "DW 0x33FF",          "DW 0x33FF",          "INCFSZ 0x1F, F",   "BRA 0x0100",           "BRA 0x0100",           "INCFSZ 0x1F, F"}},
    {0x3300, 0x100, {"DW 0x3300",         "RRF 0x00, W",      "DW 0x3300",          "DW 0x3300",          "RRF 0x00, W",      "BRA 0x0001",           "BRA 0x0001",           "RRF 0x00, W"}},
    {0x3300, 0x0FF, {"DW 0x3300",         "RRF 0x00, W",      "DW 0x3300",          "DW 0x3300",          "RRF 0x00, W",      "BRA 0x0000",           "BRA 0x0000",           "RRF 0x00, W"}},
    // Back past address 0: no address to name, so the distance from the line.
    {0x3300, 0x000, {"DW 0x3300",         "RRF 0x00, W",      "DW 0x3300",          "DW 0x3300",          "RRF 0x00, W",      "BRA $-0xFF",           "BRA $-0xFF",           "RRF 0x00, W"}},
    {0x33FE, 0x000, {"DW 0x33FE",         "INCFSZ 0x1E, F",   "DW 0x33FE",          "DW 0x33FE",          "INCFSZ 0x1E, F",   "BRA $-0x01",           "BRA $-0x01",           "INCFSZ 0x1E, F"}},
    {0x3200, 0x7FFF, {"DW 0x3200",        "MOVF 0x00, W",     "DW 0x3200",          "DW 0x3200",          "MOVF 0x00, W",     "BRA 0x8000",           "BRA 0x8000",           "MOVF 0x00, W"}},
    // The shifts and the carry forms are file/destination instructions.
    {0x3520, 0x100, {"DW 0x3520",         "BSF 0x00, 0x01",   "DW 0x3520",          "DW 0x3520",          "BSF 0x00, 0x01",   "LSLF 0x20, W",         "LSLF 0x20, W",         "BSF 0x00, 0x01"}},
    {0x36A0, 0x100, {"DW 0x36A0",         "BTFSC 0x00, 0x05", "DW 0x36A0",          "DW 0x36A0",          "BTFSC 0x00, 0x05", "LSRF 0x20, F",         "LSRF 0x20, F",         "BTFSC 0x00, 0x05"}},
    {0x37FF, 0x100, {"DW 0x37FF",         "BTFSS 0x1F, 0x07", "DW 0x37FF",          "DW 0x37FF",          "BTFSS 0x1F, 0x07", "ASRF 0x7F, F",         "ASRF 0x7F, F",         "BTFSS 0x1F, 0x07"}},
    {0x3B85, 0x100, {"DW 0x3B85",         "GOTO 0x0185",      "DW 0x3B85",          "DW 0x3B85",          "GOTO 0x0185",      "SUBWFB 0x05, F",       "SUBWFB 0x05, F",       "GOTO 0x0185"}},
    {0x3D00, 0x100, {"DW 0x3D00",         "IORLW 0x00",       "DW 0x3D00",          "DW 0x3D00",          "IORLW 0x00",       "ADDWFC 0x00, W",       "ADDWFC 0x00, W",       "IORLW 0x00"}},
    // k[FSRn] with a signed offset, where the older mid-range set has ADDLW.
    {0x3F00, 0x100, {"DW 0x3F00",         "XORLW 0x00",       "ADDLW 0x00",         "ADDLW 0x00",         "XORLW 0x00",       "MOVIW 0x00[FSR0]",     "MOVIW 0x00[FSR0]",     "XORLW 0x00"}},
    {0x3F60, 0x100, {"DW 0x3F60",         "XORLW 0x60",       "ADDLW 0x60",         "ADDLW 0x60",         "XORLW 0x60",       "MOVIW -0x20[FSR1]",    "MOVIW -0x20[FSR1]",    "XORLW 0x60"}},
    {0x3F9F, 0x100, {"DW 0x3F9F",         "XORLW 0x9F",       "ADDLW 0x9F",         "ADDLW 0x9F",         "XORLW 0x9F",       "MOVWI 0x1F[FSR0]",     "MOVWI 0x1F[FSR0]",     "XORLW 0x9F"}},
    {0x3FBF, 0x100, {"DW 0x3FBF",         "XORLW 0xBF",       "ADDLW 0xBF",         "ADDLW 0xBF",         "XORLW 0xBF",       "MOVWI -0x01[FSR0]",    "MOVWI -0x01[FSR0]",    "XORLW 0xBF"}},
    {0x3FFE, 0x100, {"DW 0x3FFE",         "XORLW 0xFE",       "ADDLW 0xFE",         "ADDLW 0xFE",         "XORLW 0xFE",       "MOVWI -0x02[FSR1]",    "MOVWI -0x02[FSR1]",    "XORLW 0xFE"}},
    // The erased word is blank before it is MOVWI -1[FSR1] or XORLW 0xFF.
    {0x3FFF, 0x100, {"",                  "FILL 0x3FFF, 1",   "",                   "",                   "FILL 0x3FFF, 1",   "",                     "",                     "FILL 0x3FFF, 1"}},
    {0x0FFF, 0x100, {"INCFSZ 0x7F, F",    "FILL 0xFFF, 1",    "INCFSZ 0x7F, F",     "INCFSZ 0x7F, F",     "FILL 0xFFF, 1",    "INCFSZ 0x7F, F",       "INCFSZ 0x7F, F",       "FILL 0xFFF, 1"}},
    {0xFFFF, 0x100, {"FILL 0xFFFF, 1",    "FILL 0xFFFF, 1",   "FILL 0xFFFF, 1",     "FILL 0xFFFF, 1",     "FILL 0xFFFF, 1",   "FILL 0xFFFF, 1",       "FILL 0xFFFF, 1",       "FILL 0xFFFF, 1"}},
    {0x2000, 0x100, {"CALL 0x0000",       "NOP",              "CALL 0x0000",        "CALL 0x0000",        "NOP",              "CALL 0x0000",          "CALL 0x0000",          "NOP"}},
    {0x2FFF, 0x100, {"GOTO 0x07FF",       "FILL 0x2FFF, 1",   "GOTO 0x07FF",        "GOTO 0x07FF",        "FILL 0x2FFF, 1",   "GOTO 0x07FF",          "GOTO 0x07FF",          "FILL 0x2FFF, 1"}},
    {0x3E05, 0x100, {"ADDLW 0x05",        "ANDLW 0x05",       "ADDLW 0x05",         "ADDLW 0x05",         "ANDLW 0x05",       "ADDLW 0x05",           "ADDLW 0x05",           "ANDLW 0x05"}},
};
// clang-format on

TEST(EveryFamily, ColumnsAreTheFamiliesInListOrder)
{
    ASSERT_EQ(Columns.size() + 2, FamilyCount);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        EXPECT_EQ(Columns[i], FamilyNames[i]);
    }
    for (std::size_t i = Columns.size(); i < FamilyCount; ++i) {
        EXPECT_EQ(InstructionSetOf(static_cast<Family>(i)).wordWidth, 16u);
    }
}

TEST(EveryFamily, EachWordPrintsItsLineInEveryFamily)
{
    for (const WordCase &c : WordCases) {
        for (std::size_t i = 0; i < Columns.size(); ++i) {
            const InstructionSet &set = InstructionSetOf(static_cast<Family>(i));
            const DecodedInstruction decoded = DecodeInstruction(&set, c.word, c.address);
            std::string line;
            const bool printed = FormatInstruction(set, decoded, c.word, line);
            const std::string expected =
                c.lines[i].empty() ? std::string() : "    " + std::string(c.lines[i]);
            EXPECT_EQ(line, expected) << "word 0x" << std::hex << c.word << " at 0x" << c.address
                                      << " in " << FamilyNames[i];
            EXPECT_EQ(printed, !expected.empty());
        }
    }
}

// The fields behind the text: FSR number, signed offset, branch target.
TEST(EnhancedFields, SignedFieldsAndTargets)
{
    struct Case {
        std::uint32_t word;
        std::uint32_t address;
        std::uint32_t k, n;
        std::int32_t offset;
        std::int64_t target;
    };
    const Case cases[] = {
        {0x3100, 0, 0x00, 0, 0, 0},
        {0x311F, 0, 0x1F, 0, 31, 0},
        {0x3120, 0, 0x20, 0, -32, 0},
        {0x3160, 0, 0x20, 1, -32, 0},
        {0x3F7F, 0, 0x3F, 1, -1, 0},
        {0x0013, 0, 0x3, 0, 0, 0},
        {0x001F, 0, 0x3, 1, 0, 0},
        {0x3200, 0x10, 0x000, 0, 0, 0x11},
        {0x32FF, 0x10, 0x0FF, 0, 255, 0x110},
        {0x3300, 0x10, 0x100, 0, -256, -0xEF},
        {0xF200, 0x10, 0x000, 0, 0, 0x11}, // bits above the word never count
    };
    const InstructionSet &set = InstructionSetOf(Family::Pic16F1xxx);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        const DecodedInstruction d = DecodeInstruction(&set, c.word, c.address);
        ASSERT_NE(d.entry, nullptr);
        EXPECT_EQ(d.k, c.k);
        EXPECT_EQ(d.n, c.n);
        EXPECT_EQ(d.offset, c.offset);
        EXPECT_EQ(d.target, c.target);
    }
}

// The enhanced sets are named differences of the classic ones: every row of
// the base keeps its place, and what is added comes after it.
TEST(EnhancedFamilies, BuildOnTheClassicSets)
{
    struct Case {
        Family family;
        Family base;
        std::vector<std::string> changed; // rows in the same place with another encoding
        std::uint32_t added;
    };
    const Case cases[] = {
        {Family::Pic16F1xxx, Family::Pic16xx14Bit, {"CLRW"}, 16},
        {Family::Pic16F18xxx, Family::Pic16F1xxx, {"MOVLB"}, 0},
        {Family::Pic16F5xx, Family::Pic16xx12Bit, {}, 3},
    };
    for (const Case &c : cases) {
        const InstructionSet &set = InstructionSetOf(c.family);
        const InstructionSet &base = InstructionSetOf(c.base);
        SCOPED_TRACE(FamilyNames[static_cast<std::size_t>(c.family)]);
        EXPECT_EQ(set.wordWidth, base.wordWidth);
        ASSERT_EQ(set.count, base.count + c.added);
        for (std::uint32_t i = 0; i < base.count; ++i) {
            const InstructionEntry &a = base.entries[i];
            const InstructionEntry &b = set.entries[i];
            EXPECT_STREQ(a.mnemonic.data(), b.mnemonic.data());
            const bool changed = std::find(c.changed.begin(), c.changed.end(),
                                           std::string(a.mnemonic.data())) != c.changed.end();
            EXPECT_EQ(a.mask == b.mask && a.value == b.value && a.kind == b.kind, !changed)
                << a.mnemonic.data();
        }
    }
}

TEST(EnhancedFamilies, OnlyTheEnhancedMidRangeListingDefinesFsrNames)
{
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        const InstructionSet &set = InstructionSetOf(static_cast<Family>(i));
        const bool enhancedMidRange = i == static_cast<std::size_t>(Family::Pic16F1xxx) ||
                                      i == static_cast<std::size_t>(Family::Pic16F18xxx);
        EXPECT_EQ(UsesFsrNames(set), enhancedMidRange) << FamilyNames[i];
        std::vector<std::string> lines;
        for (const Equate &equate : ExtraEquates(set)) {
            lines.push_back(EquLine(equate.name, equate.value));
        }
        if (set.wordWidth == 16) {
            // The 16-bit core's operands name the bank and the return mode.
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[0], "ACCESS                       EQU     H'0000'");
            EXPECT_EQ(lines[2], "FAST                         EQU     H'0001'");
            continue;
        }
        ASSERT_EQ(lines.size(), enhancedMidRange ? 2u : 0u);
        if (enhancedMidRange) {
            EXPECT_EQ(lines[0], "FSR0                         EQU     H'0004'");
            EXPECT_EQ(lines[1], "FSR1                         EQU     H'0006'");
        }
    }
}

// A branch's line names its target, so it cannot come from the lines made
// once per word for large images: the same word at two addresses must give
// two targets, whatever the size of the image.
TEST(EnhancedListing, BranchLinesFollowTheirAddressInSmallAndLargeImages)
{
    const InstructionSet &set = InstructionSetOf(Family::Pic16F1xxx);
    for (const std::uint32_t used : {0x400u, 0x30000u}) {
        SCOPED_TRACE(used);
        auto memory = std::make_unique<ProgramMemory>();
        memory->usedCount = used;
        for (std::uint32_t a = 0; a < used; ++a) {
            memory->words[a] = (a % 2 == 0) ? 0x3200 + (a % 0x200) : 0x3005; // BRA, MOVLW
        }
        Listing listing;
        WriteListing(*memory, set, {"16F1847", "today"}, listing);
        std::uint32_t checked = 0;
        for (std::size_t i = 0; i < listing.LineCount(); ++i) {
            if (listing.Kind(i) != LineKind::Instruction) {
                continue;
            }
            const std::uint32_t a = listing.Address(i);
            std::string expected;
            ASSERT_TRUE(FormatInstruction(set, DecodeInstruction(&set, memory->words[a], a),
                                          memory->words[a], expected));
            ASSERT_EQ(listing.Text(i), expected) << "address 0x" << std::hex << a;
            ++checked;
        }
        EXPECT_EQ(checked, used);
    }
}

// The enhanced mid-range listing names FSR0 and FSR1, so it defines them
// right after W and F; every other header stays as it was.
TEST(EnhancedListing, HeaderDefinesFsrNamesWhereTheSetUsesThem)
{
    const auto memory = std::make_unique<ProgramMemory>();
    memory->usedCount = 0;
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        const InstructionSet &set = InstructionSetOf(static_cast<Family>(i));
        SCOPED_TRACE(FamilyNames[i]);
        Listing listing;
        WriteListing(*memory, set, {"X", "today"}, listing);
        const std::size_t extra = ExtraEquates(set).size();
        ASSERT_EQ(listing.LineCount(), HeaderLineCount + extra + 2);
        EXPECT_EQ(listing.Text(17), "F                            EQU     H'0001'");
        if (UsesFsrNames(set)) {
            EXPECT_EQ(listing.Text(18), "FSR0                         EQU     H'0004'");
            EXPECT_EQ(listing.Text(19), "FSR1                         EQU     H'0006'");
            EXPECT_EQ(listing.Kind(18), LineKind::Equate);
        }
        EXPECT_EQ(listing.Text(18 + extra), "");
        EXPECT_EQ(listing.Text(20 + extra), "; Code");
    }
}

} // namespace
} // namespace orvane
