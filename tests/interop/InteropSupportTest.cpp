// The suite's own judges: if these were lenient, the round trip would pass
// on listings that do not assemble back.

// lib
#include "InteropSupport.h"

// Std
#include <optional>
#include <string>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane::interop {
namespace {

TEST(InteropCompareWord, ClassifiesEveryKindOfReturn)
{
    struct Case {
        const char *family;
        std::uint32_t written;
        std::optional<std::uint32_t> back;
        WordOutcome expected;
    };
    const Case cases[] = {
        {"PIC16xx (14bit)", 0x2805, 0x2805, WordOutcome::Identical},
        {"PIC16xx (14bit)", 0x2805, 0x2806, WordOutcome::Differing},
        {"PIC16xx (14bit)", 0x2805, std::nullopt, WordOutcome::Differing},
        // The blank word of a 14-bit part prints no line, so it may vanish;
        // on a 12-bit part it prints FILL and must come back.
        {"PIC16xx (14bit)", 0x3FFF, std::nullopt, WordOutcome::BlankAbsent},
        {"PIC10xx", 0x0FFF, std::nullopt, WordOutcome::Differing},
        {"PIC10xx", 0x3FFF, std::nullopt, WordOutcome::Differing},
        // Free bits of the PIC14xx/PIC12xx rows.
        {"PIC14xx", 0x0101, 0x0103, WordOutcome::AliasEqual},
        {"PIC12xx", 0x0020, 0x0000, WordOutcome::AliasEqual},
        {"PIC14xx", 0x3F05, 0x3E05, WordOutcome::AliasEqual},
        {"PIC14xx", 0x3F05, 0x3E06, WordOutcome::Differing},
        // The same pair in the strict set: 0x0101 matches no row, so a
        // different word back is a real difference.
        {"PIC16xx (14bit)", 0x0101, 0x0103, WordOutcome::Differing},
        {"PIC16xx (14bit)", 0x0040, 0x0000, WordOutcome::Differing},
        // Bits above the word width are dropped by the assembler.
        {"PIC16xx (14bit)", 0xFF0A, 0x3F0A, WordOutcome::AboveWidth},
        {"PIC10xx", 0x3FEE, 0x0FEE, WordOutcome::AboveWidth},
        {"PIC10xx", 0x3FFF, 0x0FFF, WordOutcome::AboveWidth},
        {"PIC10xx", 0x3FEE, 0x0FEF, WordOutcome::Differing},
        // A word back with bits above the width is never an alias.
        {"PIC14xx", 0x0100, 0x4100, WordOutcome::Differing},
        // Two blank encodings are no instruction, so not aliases of each other.
        {"PIC14xx", 0x3FFF, 0x3EFF, WordOutcome::Differing},
        // The six-bit MOVLB through an assembler that has only the five-bit
        // one keeps the low five bits, and nothing else passes for that.
        {"PIC16F18xxx (enhanced 14bit, 64 banks)", 0x017E, 0x003E, WordOutcome::FiveBitBank},
        {"PIC16F18xxx (enhanced 14bit, 64 banks)", 0x017E, 0x003F, WordOutcome::Differing},
        {"PIC16F18xxx (enhanced 14bit, 64 banks)", 0x017E, 0x017E, WordOutcome::Identical},
        {"PIC16F1xxx (enhanced 14bit)", 0x017E, 0x003E, WordOutcome::Differing},
        {"PIC16F1xxx (enhanced 14bit)", 0x0020, 0x0140, WordOutcome::Differing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.family) + " written " + std::to_string(c.written));
        const InstructionSet *set = FindInstructionSet(c.family);
        ASSERT_NE(set, nullptr);
        const std::uint32_t *back = c.back ? &*c.back : nullptr;
        EXPECT_EQ(CompareWord(*set, c.written, back), c.expected)
            << OutcomeName(CompareWord(*set, c.written, back));
    }
}

TEST(InteropHexParse, ReadsWordsAndRejectsBrokenRecords)
{
    struct Case {
        const char *name;
        const char *text;
        std::map<std::uint32_t, std::uint32_t> words;
        int badRecords;
    };
    const Case cases[] = {
        {"one word", ":020000000028D6\n:00000001FF\n", {{0, 0x2800}}, 0},
        {"CRLF and lower case", ":020000000028d6\r\n:00000001ff\r\n", {{0, 0x2800}}, 0},
        {"byte address halves", ":020020000030AE\n", {{0x10, 0x3000}}, 0},
        {"extended address", ":020000040001F9\n:020000000028D6\n", {{0x8000, 0x2800}}, 0},
        {"bad checksum", ":020000000028D7\n:020002000130CB\n", {{1, 0x3001}}, 1},
        {"count does not fit", ":040000000028D6\n", {}, 1},
        {"not a digit", ":02000000002GD6\n", {}, 1},
        {"comment lines", ";PIC16F84A\n:020000000028D6\n", {{0, 0x2800}}, 0},
        // A record that counts words, as INHX16 does, is broken for this reader.
        {"word count", ":010FFF000FEEF4\n", {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HexWords parsed = ParseIntelHex(c.text);
        EXPECT_EQ(parsed.words, c.words);
        EXPECT_EQ(parsed.badRecords, c.badRecords);
    }
}

TEST(InteropReferenceLine, ParsesValuesNotText)
{
    struct Case {
        const char *line;
        bool ok;
        std::uint32_t address;
        std::uint32_t word;
        Instruction instruction;
        bool data;
    };
    const Case cases[] = {
        {"0005:  34a5  retlw   0xa5", true, 0x5, 0x34A5, {"retlw", {0xA5}}, false},
        {"0009:  07a0  addwf   0x20, 0x1", true, 0x9, 0x07A0, {"addwf", {0x20, 1}}, false},
        {"004:  006  tris    0x6", true, 0x4, 0x006, {"tris", {6}}, false},
        {"000d:  0103  clrw", true, 0xD, 0x0103, {"clrw", {}}, false},
        {"2007:  3ff2  dw      0x3ff2", true, 0x2007, 0x3FF2, {"dw", {0x3FF2}}, true},
        {"2100:  50    db      0x50                    ; 'P'",
         true,
         0x2100,
         0x50,
         {"db", {0x50}},
         true},
        {"", false, 0, 0, {}, false},
        {"0010:  1234  movlw   W", false, 0, 0, {}, false},
        // The enhanced forms: decimal offsets with a dot, FSR numbers, targets.
        {"3120:  3120  addfsr  4, -.32", true, 0x3120, 0x3120, {"addfsr", {0, 0xFFFFFFE0}}, false},
        {"3140:  3140  addfsr  6, .0", true, 0x3140, 0x3140, {"addfsr", {1, 0}}, false},
        {"3100:  3100  addfsr  5, .0", false, 0, 0, {}, false},
        {"0010:  0010  moviw   ++0", true, 0x10, 0x0010, {"moviw ++fsr", {0}}, false},
        {"001d:  001d  movwi   --0x1", true, 0x1D, 0x001D, {"movwi --fsr", {1}}, false},
        {"0016:  0016  moviw   0x1++", true, 0x16, 0x0016, {"moviw fsr++", {1}}, false},
        {"3f20:  3f20  moviw   -.32[0]",
         true,
         0x3F20,
         0x3F20,
         {"moviw k[fsr]", {0xFFFFFFE0, 0}},
         false},
        {"3fc0:  3fc0  movwi   .0[1]", true, 0x3FC0, 0x3FC0, {"movwi k[fsr]", {0, 1}}, false},
        {"0000:  0000  moviw   [1]", false, 0, 0, {}, false},
        {"0003:  32ff  bra     0x0103", true, 0x3, 0x32FF, {"bra", {0x103}}, false},
        {"010:  010  movlb   0x0", true, 0x10, 0x010, {"movlb", {0}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ReferenceLine parsed;
        ASSERT_EQ(ParseReferenceLine(c.line, parsed), c.ok);
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(parsed.address, c.address);
        EXPECT_EQ(parsed.word, c.word);
        EXPECT_EQ(parsed.instruction, c.instruction);
        EXPECT_EQ(parsed.data, c.data);
    }
}

// Our side of the decode comparison, in the same terms as the reference.
TEST(InteropReferenceLine, OurDecodingInTheSameTerms)
{
    struct Case {
        const char *family;
        std::uint32_t word;
        Instruction expected;
        std::uint32_t address = 0;
    };
    const Case cases[] = {
        {"PIC16xx (14bit)", 0x07A0, {"addwf", {0x20, 1}}},
        {"PIC16xx (14bit)", 0x0720, {"addwf", {0x20, 0}}},
        {"PIC16xx (14bit)", 0x17A0, {"bsf", {0x20, 7}}},
        {"PIC16xx (14bit)", 0x0066, {"tris", {6}}},
        {"PIC16xx (14bit)", 0x0103, {}},
        {"PIC14xx", 0x0103, {"clrw", {}}},
        {"PIC10xx", 0x0006, {"tris", {6}}},
        {"PIC10xx", 0x0FFF, {"<blank>", {}}},
        {"PIC16xx (12bit)", 0x0A34, {"goto", {0x34}}},
        {"PIC16F1xxx (enhanced 14bit)", 0x3120, {"addfsr", {0, 0xFFFFFFE0}}},
        {"PIC16F1xxx (enhanced 14bit)", 0x0016, {"moviw fsr++", {1}}},
        {"PIC16F1xxx (enhanced 14bit)", 0x3FC0, {"movwi k[fsr]", {0, 1}}},
        {"PIC16F1xxx (enhanced 14bit)", 0x32FF, {"bra", {0x103}}, 3},
        {"PIC16F1xxx (enhanced 14bit)", 0x33FE, {"bra", {0xFFFFFFFF}}, 0},
        {"PIC16F18xxx (enhanced 14bit, 64 banks)", 0x017E, {"movlb", {0x3E}}},
        {"PIC16F18xxx (enhanced 14bit, 64 banks)", 0x003E, {}},
        {"PIC16F5xx (enhanced 12bit)", 0x0017, {"movlb", {7}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.word));
        const InstructionSet *set = FindInstructionSet(c.family);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(OurInstruction(*set, c.word, c.address), c.expected);
    }
}

} // namespace
} // namespace orvane::interop
