// lib
#include "isa/InstructionSet.h"
#include "listing/Printer.h"

// Std
#include <cstring>
#include <string>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

const InstructionSet &SetNamed(std::string_view name)
{
    const InstructionSet *set = FindInstructionSet(name);
    EXPECT_NE(set, nullptr) << name;
    return *set;
}

std::string Mnemonic(const InstructionSet &set, std::uint32_t row)
{
    return row == NoMatch ? std::string("<none>") : std::string(set.entries[row].mnemonic.data());
}

TEST(InstructionSets, ShapeOfEachFamily)
{
    struct Case {
        std::string_view family;
        std::uint32_t wordWidth;
        std::uint32_t count;
    };
    const Case cases[] = {
        {"PIC16xx (14bit)", 14, 38},
        {"PIC16xx (12bit)", 12, 34},
        {"PIC14xx", 14, 36},
        {"PIC12xx", 14, 36},
        {"PIC10xx", 12, 34},
        {"PIC16F1xxx (enhanced 14bit)", 14, 54},
        {"PIC16F18xxx (enhanced 14bit, 64 banks)", 14, 54},
        {"PIC16F5xx (enhanced 12bit)", 12, 37},
        {"PIC18xxx (16bit)", 16, 79},
        {"PIC18xxx (16bit, extended)", 16, 91},
    };
    ASSERT_EQ(std::size(cases), FamilyCount);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        const InstructionSet &set = SetNamed(c.family);
        EXPECT_EQ(set.wordWidth, c.wordWidth);
        EXPECT_EQ(set.count, c.count);
        const std::uint32_t all = LowMask(static_cast<std::uint8_t>(c.wordWidth));
        EXPECT_EQ(set.entries[0].kind, OperandKind::Blank);
        EXPECT_EQ(set.entries[0].mask, all);
        EXPECT_EQ(set.entries[0].value, all);
        EXPECT_STREQ(set.entries[0].mnemonic.data(), "NOP");
        EXPECT_LE(set.count, MaxInstructionRows);
        for (std::uint32_t i = set.count; i < MaxInstructionRows; ++i) {
            const InstructionEntry &unused = set.entries[i];
            EXPECT_EQ(unused.mask, 0u);
            EXPECT_EQ(unused.value, 0u);
            EXPECT_EQ(unused.mnemonic[0], '\0');
        }
    }
}

// Every row's field widths make up the word, the value lies inside the mask,
// the mask stays inside the word, and the widths are the ones its kind has:
// opcode/literal/bit/dest/file/FSR number. The enhanced forms occur in one
// word width only; the other column is what FieldLayoutOf gives regardless.
TEST(InstructionSets, RowLayoutsAreConsistent)
{
    struct Layout {
        OperandKind kind;
        std::uint8_t w12[6];
        std::uint8_t w14[6];
    };
    const Layout layouts[] = {
        {OperandKind::Literal, {4, 8, 0, 0, 0, 0}, {6, 8, 0, 0, 0, 0}},
        {OperandKind::CallTarget, {4, 8, 0, 0, 0, 0}, {3, 11, 0, 0, 0, 0}},
        {OperandKind::GotoTarget, {3, 9, 0, 0, 0, 0}, {3, 11, 0, 0, 0, 0}},
        {OperandKind::FileBit, {4, 0, 3, 0, 5, 0}, {4, 0, 3, 0, 7, 0}},
        {OperandKind::FileDest, {6, 0, 0, 1, 5, 0}, {6, 0, 0, 1, 7, 0}},
        {OperandKind::FileOnly, {7, 0, 0, 0, 5, 0}, {7, 0, 0, 0, 7, 0}},
        {OperandKind::NoOperand, {12, 0, 0, 0, 0, 0}, {14, 0, 0, 0, 0, 0}},
        {OperandKind::Blank, {12, 0, 0, 0, 0, 0}, {14, 0, 0, 0, 0, 0}},
        {OperandKind::BankSelect, {9, 3, 0, 0, 0, 0}, {9, 5, 0, 0, 0, 0}},
        {OperandKind::WideBankSelect, {6, 6, 0, 0, 0, 0}, {8, 6, 0, 0, 0, 0}},
        {OperandKind::PageSelect, {5, 7, 0, 0, 0, 0}, {7, 7, 0, 0, 0, 0}},
        {OperandKind::RelativeTarget, {3, 9, 0, 0, 0, 0}, {5, 9, 0, 0, 0, 0}},
        {OperandKind::FsrAdd, {5, 6, 0, 0, 0, 1}, {7, 6, 0, 0, 0, 1}},
        {OperandKind::IndirectModify, {9, 2, 0, 0, 0, 1}, {11, 2, 0, 0, 0, 1}},
        {OperandKind::IndirectOffset, {5, 6, 0, 0, 0, 1}, {7, 6, 0, 0, 0, 1}},
        {OperandKind::Port, {9, 3, 0, 0, 0, 0}, {11, 3, 0, 0, 0, 0}},
    };
    for (std::string_view family : FamilyNames) {
        const InstructionSet &set = SetNamed(family);
        if (set.wordWidth == 16) {
            continue; // its fields lie otherwise: Pic18InstructionSetTest
        }
        for (std::uint32_t i = 0; i < set.count; ++i) {
            const InstructionEntry &e = set.entries[i];
            SCOPED_TRACE(std::string(family) + " row " + std::to_string(i) + " " +
                         e.mnemonic.data());
            EXPECT_EQ(e.opcodeBits + e.literalBits + e.bitNumberBits + e.destBits + e.fileBits +
                          e.fsrBits,
                      set.wordWidth);
            // The mask covers exactly the opcode bits, but where a row ignores
            // bits (the older mid-range CLRW, NOP, ADDLW).
            if (e.kind != OperandKind::NoOperand && e.kind != OperandKind::Blank &&
                FindInstructionSet("PIC14xx") != &set && FindInstructionSet("PIC12xx") != &set) {
                EXPECT_EQ(e.mask,
                          LowMask(static_cast<std::uint8_t>(set.wordWidth)) &
                              ~LowMask(static_cast<std::uint8_t>(set.wordWidth - e.opcodeBits)));
            }
            EXPECT_EQ(e.value & ~e.mask, 0u);
            EXPECT_EQ(e.mask & ~LowMask(static_cast<std::uint8_t>(set.wordWidth)), 0u);
            EXPECT_LE(std::strlen(e.mnemonic.data()), 9u);
            bool found = false;
            for (const Layout &layout : layouts) {
                if (layout.kind != e.kind) {
                    continue;
                }
                found = true;
                const std::uint8_t *w = set.wordWidth == 12 ? layout.w12 : layout.w14;
                const std::uint8_t actual[6] = {e.opcodeBits, e.literalBits, e.bitNumberBits,
                                                e.destBits,   e.fileBits,    e.fsrBits};
                for (int f = 0; f < 6; ++f) {
                    EXPECT_EQ(actual[f], w[f]) << "field " << f;
                }
            }
            EXPECT_TRUE(found);
        }
    }
}

// The search takes the first match, so an earlier row must never swallow the
// words of a later one. Only the blank row is allowed to stand over another
// encoding (0xFFF as XORLW, 0x3FFF as ADDLW).
TEST(InstructionSets, NoRowHidesALaterOneExceptTheBlankRow)
{
    for (std::string_view family : FamilyNames) {
        const InstructionSet &set = SetNamed(family);
        for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
            int matches = 0;
            for (std::uint32_t i = 1; i < set.count; ++i) {
                if (RowMatches(set.entries[i], word)) {
                    ++matches;
                }
            }
            ASSERT_LE(matches, 1) << family << " word 0x" << std::hex << word;
        }
    }
}

// The table from word to row must give what the walk over the rows gives,
// for every 16-bit word of every family, and agree with FieldLayoutOf.
TEST(InstructionSets, DecodeTableEqualsTheSearchByRows)
{
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        const InstructionSet &set = InstructionSetOf(static_cast<Family>(i));
        for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
            ASSERT_EQ(LookupInstruction(&set, word), LookupInstructionByRows(&set, word))
                << FamilyNames[i] << " word 0x" << std::hex << word;
        }
        for (std::uint32_t r = 0; r < set.count; ++r) {
            const InstructionEntry &e = set.entries[r];
            EXPECT_EQ((FieldLayout{e.opcodeBits, e.literalBits, e.bitNumberBits, e.destBits,
                                   e.fileBits, e.fsrBits, e.accessBits}),
                      FieldLayoutOf(e.kind, set.wordWidth));
        }
    }
}

// A strict row fixes every bit of the word that is not an operand: its mask
// and its operand fields together make up the whole word. Only the rows the
// older mid-range parts relax leave bits free.
TEST(InstructionSets, StrictRowsCoverTheWord)
{
    const auto relaxed = [](std::string_view family, std::string_view mnemonic) {
        return (family == "PIC14xx" || family == "PIC12xx") &&
               (mnemonic == "ADDLW" || mnemonic == "CLRW" || mnemonic == "NOP");
    };
    for (std::string_view family : FamilyNames) {
        const InstructionSet &set = SetNamed(family);
        if (set.wordWidth == 16) {
            continue; // its fields lie otherwise: Pic18InstructionSetTest
        }
        const std::uint32_t all = LowMask(static_cast<std::uint8_t>(set.wordWidth));
        for (std::uint32_t i = 0; i < set.count; ++i) {
            const InstructionEntry &e = set.entries[i];
            const std::string_view name = e.mnemonic.data();
            SCOPED_TRACE(std::string(family) + " " + std::string(name));
            const std::uint32_t operands = LowMask(e.literalBits) | LowMask(e.fileBits) |
                                           BitRangeMask(e.fileBits, e.bitNumberBits) |
                                           BitRangeMask(e.fileBits, e.destBits) |
                                           BitRangeMask(e.literalBits, e.fsrBits);
            EXPECT_EQ(e.mask & operands, 0u);
            if (i != 0 && relaxed(family, name)) {
                EXPECT_NE(e.mask | operands, all);
            } else {
                EXPECT_EQ(e.mask | operands, all);
            }
        }
    }
}

TEST(InstructionSets, FamilyRelations)
{
    const InstructionSet &pic14 = SetNamed("PIC14xx");
    const InstructionSet &pic12 = SetNamed("PIC12xx");
    const InstructionSet &pic16 = SetNamed("PIC16xx (14bit)");
    const InstructionSet &pic16b = SetNamed("PIC16xx (12bit)");
    const InstructionSet &pic10 = SetNamed("PIC10xx");

    ASSERT_EQ(pic12.count, pic14.count);
    for (std::uint32_t i = 0; i < pic14.count; ++i) {
        const InstructionEntry &a = pic14.entries[i];
        const InstructionEntry &b = pic12.entries[i];
        EXPECT_EQ(a.mask, b.mask);
        EXPECT_EQ(a.value, b.value);
        EXPECT_STREQ(a.mnemonic.data(), b.mnemonic.data());
        // The first 36 rows of the 16xx 14-bit set, but for three wider masks.
        const InstructionEntry &c = pic16.entries[i];
        EXPECT_STREQ(a.mnemonic.data(), c.mnemonic.data());
        EXPECT_EQ(a.value, c.value);
        const std::string name = a.mnemonic.data();
        if (i != 0 && (name == "ADDLW" || name == "CLRW" || name == "NOP")) {
            EXPECT_NE(a.mask, c.mask) << name;
        } else {
            EXPECT_EQ(a.mask, c.mask) << name;
        }
    }

    // The PIC10xx set is the 12-bit PIC16xx set with TRIS of PORTA left out.
    ASSERT_EQ(pic10.count, pic16b.count);
    for (std::uint32_t i = 0; i < pic16b.count; ++i) {
        const InstructionEntry &a = pic10.entries[i];
        const InstructionEntry &b = pic16b.entries[i];
        EXPECT_STREQ(a.mnemonic.data(), b.mnemonic.data());
        EXPECT_EQ(a.mask, b.mask);
        EXPECT_EQ(a.value, b.value);
        if (a.id == InstructionId::Tris) {
            EXPECT_EQ(a.ports, 0b1100'0000) << "ports 6 and 7";
            EXPECT_EQ(b.ports, 0b1110'0000) << "ports 5 to 7";
        } else {
            EXPECT_EQ(a.ports, b.ports);
        }
    }
}

TEST(InstructionSets, FamilyNamesMatchExactly)
{
    const std::string_view misses[] = {
        "pic16xx (14bit)", "PIC16xx (14bit) ", " PIC14xx", "PIC16xx", "", "PIC10XX"};
    for (std::string_view name : misses) {
        EXPECT_EQ(FindInstructionSet(name), nullptr) << '"' << name << '"';
    }
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        EXPECT_EQ(FindInstructionSet(FamilyNames[i]), &InstructionSetOf(static_cast<Family>(i)));
    }
}

TEST(Masks, LowMaskAndBitRangeMask)
{
    struct LowCase {
        std::uint8_t n;
        std::uint32_t mask;
    };
    for (const LowCase &c : {LowCase{0, 0}, LowCase{5, 0x1F}, LowCase{7, 0x7F}, LowCase{8, 0xFF},
                             LowCase{9, 0x1FF}, LowCase{11, 0x7FF}, LowCase{32, 0xFFFFFFFF}}) {
        EXPECT_EQ(LowMask(c.n), c.mask) << int(c.n);
    }
    struct RangeCase {
        std::uint8_t first, n;
        std::uint32_t mask;
    };
    for (const RangeCase &c :
         {RangeCase{7, 3, 0x380}, RangeCase{5, 3, 0xE0}, RangeCase{7, 1, 0x80},
          RangeCase{5, 1, 0x20}, RangeCase{0, 0, 0}, RangeCase{9, 0, 0}, RangeCase{200, 0, 0}}) {
        EXPECT_EQ(BitRangeMask(c.first, c.n), c.mask) << int(c.first) << "," << int(c.n);
    }
}

TEST(Lookup, NoSetMatchesNothing)
{
    for (std::uint32_t word : {0x0000u, 0x3FFFu, 0x2800u}) {
        EXPECT_EQ(LookupInstruction(nullptr, word), NoMatch);
    }
}

struct LookupCase {
    std::string_view family;
    std::uint32_t word;
    std::string_view mnemonic; // "<none>" for NoMatch, "<blank>" for row 0
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, FindsTheFirstMatchingRow)
{
    const LookupCase &c = GetParam();
    const InstructionSet &set = SetNamed(c.family);
    const std::uint32_t row = LookupInstruction(&set, c.word);
    if (c.mnemonic == "<blank>") {
        EXPECT_EQ(row, 0u);
    } else {
        EXPECT_EQ(Mnemonic(set, row), c.mnemonic);
        if (row != NoMatch) {
            EXPECT_NE(row, 0u);
            EXPECT_LT(row, set.count);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, LookupTest,
    ::testing::Values(
        // The blank row: the low 12 (or 14) bits all ones, higher bits ignored.
        LookupCase{"PIC16xx (12bit)", 0x0FFF, "<blank>"},
        LookupCase{"PIC16xx (12bit)", 0x3FFF, "<blank>"}, LookupCase{"PIC10xx", 0x0FFF, "<blank>"},
        LookupCase{"PIC10xx", 0xFFFF, "<blank>"}, LookupCase{"PIC16xx (14bit)", 0x3FFF, "<blank>"},
        LookupCase{"PIC16xx (14bit)", 0xFFFF, "<blank>"}, LookupCase{"PIC14xx", 0x3FFF, "<blank>"},
        LookupCase{"PIC12xx", 0xFFFF, "<blank>"},
        // XORLW 0xFF shares the erased encoding in 12-bit sets; 0xFE does not.
        LookupCase{"PIC16xx (12bit)", 0x0FFE, "XORLW"},
        // ADDLW with bit 8 set exists only where the mask leaves it free.
        LookupCase{"PIC14xx", 0x3F05, "ADDLW"}, LookupCase{"PIC12xx", 0x3FFE, "ADDLW"},
        LookupCase{"PIC16xx (14bit)", 0x3F05, "<none>"},
        LookupCase{"PIC16xx (14bit)", 0x3E05, "ADDLW"},
        // NOP and CLRW with free bits in the older mid-range set.
        LookupCase{"PIC14xx", 0x0040, "NOP"}, LookupCase{"PIC14xx", 0x0060, "NOP"},
        LookupCase{"PIC14xx", 0x0020, "NOP"}, LookupCase{"PIC14xx", 0x017F, "CLRW"},
        LookupCase{"PIC16xx (14bit)", 0x0040, "<none>"},
        LookupCase{"PIC16xx (14bit)", 0x0020, "<none>"},
        LookupCase{"PIC16xx (14bit)", 0x0103, "<none>"},
        // OPTION and TRIS only where the family has them.
        LookupCase{"PIC16xx (14bit)", 0x0062, "OPTION"}, LookupCase{"PIC14xx", 0x0062, "<none>"},
        LookupCase{"PIC16xx (14bit)", 0x0065, "TRIS"},
        LookupCase{"PIC16xx (12bit)", 0x0005, "TRIS"}, LookupCase{"PIC10xx", 0x0005, "<none>"},
        LookupCase{"PIC10xx", 0x0006, "TRIS"},
        // TRIS takes only the ports; the other words of its field are other
        // rows' or none.
        LookupCase{"PIC16xx (12bit)", 0x0001, "<none>"},
        LookupCase{"PIC16xx (12bit)", 0x0004, "CLRWDT"},
        LookupCase{"PIC16xx (12bit)", 0x0008, "<none>"},
        LookupCase{"PIC16xx (14bit)", 0x0061, "<none>"},
        LookupCase{"PIC16xx (14bit)", 0x0064, "CLRWDT"},
        LookupCase{"PIC16xx (14bit)", 0x0068, "<none>"},
        LookupCase{"PIC16F1xxx (enhanced 14bit)", 0x0067, "TRIS"},
        LookupCase{"PIC16F5xx (enhanced 12bit)", 0x0005, "TRIS"},
        // Bits above a 12-bit word never decide a match.
        LookupCase{"PIC16xx (12bit)", 0x1006, "TRIS"}, LookupCase{"PIC10xx", 0xF006, "TRIS"},
        // RETFIE and RETURN only in 14-bit sets.
        LookupCase{"PIC16xx (14bit)", 0x0009, "RETFIE"},
        LookupCase{"PIC16xx (12bit)", 0x0009, "<none>"}, LookupCase{"PIC14xx", 0x0008, "RETURN"},
        // CALL in a 12-bit set has an 8-bit field; 0x0A00-0x0BFF are GOTO.
        LookupCase{"PIC16xx (12bit)", 0x09FF, "CALL"},
        LookupCase{"PIC16xx (12bit)", 0x0BFF, "GOTO"},
        LookupCase{"PIC16xx (14bit)", 0x27FF, "CALL"},
        LookupCase{"PIC16xx (14bit)", 0x2FFF, "GOTO"}));

struct DecodeCase {
    std::string_view family;
    std::uint32_t word;
    std::string_view mnemonic;
    std::uint32_t k, f, b, d;
    std::string_view line;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, CutsFieldsAndPrints)
{
    const DecodeCase &c = GetParam();
    const InstructionSet &set = SetNamed(c.family);
    const DecodedInstruction decoded = DecodeInstruction(&set, c.word);
    EXPECT_EQ(Mnemonic(set, decoded.row), c.mnemonic);
    EXPECT_EQ(decoded.k, c.k);
    EXPECT_EQ(decoded.f, c.f);
    EXPECT_EQ(decoded.b, c.b);
    EXPECT_EQ(decoded.d, c.d);
    std::string line;
    const bool printed = FormatInstruction(set, decoded, c.word, line);
    EXPECT_EQ(printed, !c.line.empty());
    EXPECT_EQ(line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, DecodeTest,
    ::testing::Values(
        DecodeCase{"PIC16xx (14bit)", 0x3055, "MOVLW", 0x55, 0, 0, 0, "    MOVLW 0x55"},
        // TRIS's port is its operand, printed as part of its name.
        DecodeCase{"PIC16xx (12bit)", 0x0005, "TRIS", 5, 0, 0, 0, "    TRIS 0x05"},
        DecodeCase{"PIC10xx", 0x0006, "TRIS", 6, 0, 0, 0, "    TRIS 0x06"},
        DecodeCase{"PIC16xx (14bit)", 0x3020, "MOVLW", 0x20, 0, 0, 0, "    MOVLW 0x20"},
        DecodeCase{"PIC16xx (14bit)", 0x2A34, "GOTO", 0x234, 0, 0, 0, "    GOTO 0x0234"},
        DecodeCase{"PIC16xx (14bit)", 0x2805, "GOTO", 0x5, 0, 0, 0, "    GOTO 0x0005"},
        DecodeCase{"PIC16xx (14bit)", 0x2010, "CALL", 0x10, 0, 0, 0, "    CALL 0x0010"},
        DecodeCase{"PIC16xx (14bit)", 0x1683, "BSF", 0, 0x03, 5, 0, "    BSF 0x03, 0x05"},
        DecodeCase{"PIC16xx (14bit)", 0x07A0, "ADDWF", 0, 0x20, 0, 1, "    ADDWF 0x20, F"},
        DecodeCase{"PIC16xx (14bit)", 0x0720, "ADDWF", 0, 0x20, 0, 0, "    ADDWF 0x20, W"},
        DecodeCase{"PIC16xx (14bit)", 0x0786, "ADDWF", 0, 0x06, 0, 1, "    ADDWF 0x06, F"},
        DecodeCase{"PIC16xx (14bit)", 0x00A0, "MOVWF", 0, 0x20, 0, 0, "    MOVWF 0x20"},
        DecodeCase{"PIC16xx (14bit)", 0x0085, "MOVWF", 0, 0x05, 0, 0, "    MOVWF 0x05"},
        DecodeCase{"PIC16xx (14bit)", 0x0008, "RETURN", 0, 0, 0, 0, "    RETURN"},
        DecodeCase{"PIC16xx (14bit)", 0x0067, "TRIS", 7, 0, 0, 0, "    TRIS 0x07"},
        DecodeCase{"PIC16xx (14bit)", 0x01FF, "CLRF", 0, 0x7F, 0, 0, "    CLRF 0x7F"},
        DecodeCase{"PIC14xx", 0x3FFE, "ADDLW", 0xFE, 0, 0, 0, "    ADDLW 0xFE"},
        DecodeCase{"PIC14xx", 0x3F05, "ADDLW", 0x05, 0, 0, 0, "    ADDLW 0x05"},
        DecodeCase{"PIC16xx (12bit)", 0x0912, "CALL", 0x12, 0, 0, 0, "    CALL 0x0012"},
        DecodeCase{"PIC16xx (12bit)", 0x0A34, "GOTO", 0x034, 0, 0, 0, "    GOTO 0x0034"},
        DecodeCase{"PIC16xx (12bit)", 0x0BFF, "GOTO", 0x1FF, 0, 0, 0, "    GOTO 0x01FF"},
        DecodeCase{"PIC16xx (12bit)", 0x0563, "BSF", 0, 0x03, 3, 0, "    BSF 0x03, 0x03"},
        DecodeCase{"PIC16xx (12bit)", 0x01E3, "ADDWF", 0, 0x03, 0, 1, "    ADDWF 0x03, F"},
        DecodeCase{"PIC16xx (12bit)", 0x0023, "MOVWF", 0, 0x03, 0, 0, "    MOVWF 0x03"},
        DecodeCase{"PIC10xx", 0x0C55, "MOVLW", 0x55, 0, 0, 0, "    MOVLW 0x55"},
        // Fields come from inside the word only: higher bits never leak in.
        DecodeCase{"PIC16xx (12bit)", 0xFC55, "MOVLW", 0x55, 0, 0, 0, "    MOVLW 0x55"},
        DecodeCase{"PIC16xx (12bit)", 0xF5FF, "BSF", 0, 0x1F, 7, 0, "    BSF 0x1F, 0x07"},
        // Blank words: a 14-bit part leaves 0x3FFF out; any other blank is a FILL
        // with the stored word, unmasked.
        DecodeCase{"PIC16xx (14bit)", 0x3FFF, "NOP", 0, 0, 0, 0, ""},
        DecodeCase{"PIC16xx (14bit)", 0xFFFF, "NOP", 0, 0, 0, 0, "    FILL 0xFFFF, 1"},
        DecodeCase{"PIC12xx", 0x7FFF, "NOP", 0, 0, 0, 0, "    FILL 0x7FFF, 1"},
        DecodeCase{"PIC16xx (12bit)", 0x0FFF, "NOP", 0, 0, 0, 0, "    FILL 0xFFF, 1"},
        DecodeCase{"PIC10xx", 0x3FFF, "NOP", 0, 0, 0, 0, "    FILL 0x3FFF, 1"},
        // A word no row describes keeps its place as data.
        DecodeCase{"PIC16xx (14bit)", 0x0020, "<none>", 0, 0, 0, 0, "    DW 0x0020"},
        DecodeCase{"PIC16xx (14bit)", 0x3F05, "<none>", 0, 0, 0, 0, "    DW 0x3F05"},
        DecodeCase{"PIC10xx", 0x0005, "<none>", 0, 0, 0, 0, "    DW 0x0005"},
        DecodeCase{"PIC10xx", 0xF001, "<none>", 0, 0, 0, 0, "    DW 0xF001"}));

} // namespace
} // namespace orvane
