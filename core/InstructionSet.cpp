#include "InstructionSet.h"

// Std
#include <algorithm>
#include <cstdio>
#include <span>

namespace orvane {
namespace {

using K = OperandKind;

// One table row as written below: mnemonic, kind, opcode/literal/bit/dest/file
// widths, mask, value. The bit pattern comments use k literal or address,
// f file register, b bit number, d destination, x a bit the row ignores.
struct Row {
    const char *mnemonic;
    K kind;
    std::uint8_t opcodeBits, literalBits, bitNumberBits, destBits, fileBits;
    std::uint32_t mask, value;
};

// clang-format off
constexpr Row Pic16xx14BitRows[] = {
    {"NOP",       K::Blank,      14, 0, 0, 0, 0, 0x3FFF, 0x3FFF}, // 11 1111 1111 1111 erased word
    {"ADDLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3E00}, // 11 1110 kkkk kkkk
    {"ANDLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3900}, // 11 1001 kkkk kkkk
    {"CALL",      K::CallTarget,  3,11, 0, 0, 0, 0x3800, 0x2000}, // 10 0kkk kkkk kkkk
    {"CLRWDT",    K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0064}, // 00 0000 0110 0100
    {"GOTO",      K::GotoTarget,  3,11, 0, 0, 0, 0x3800, 0x2800}, // 10 1kkk kkkk kkkk
    {"IORLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3800}, // 11 1000 kkkk kkkk
    {"MOVLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3000}, // 11 0000 kkkk kkkk
    {"RETFIE",    K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0009}, // 00 0000 0000 1001
    {"RETLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3400}, // 11 0100 kkkk kkkk
    {"RETURN",    K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0008}, // 00 0000 0000 1000
    {"SLEEP",     K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0063}, // 00 0000 0110 0011
    {"SUBLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3C00}, // 11 1100 kkkk kkkk
    {"XORLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3A00}, // 11 1010 kkkk kkkk
    {"BCF",       K::FileBit,     4, 0, 3, 0, 7, 0x3C00, 0x1000}, // 01 00bb bfff ffff
    {"BSF",       K::FileBit,     4, 0, 3, 0, 7, 0x3C00, 0x1400}, // 01 01bb bfff ffff
    {"BTFSC",     K::FileBit,     4, 0, 3, 0, 7, 0x3C00, 0x1800}, // 01 10bb bfff ffff
    {"BTFSS",     K::FileBit,     4, 0, 3, 0, 7, 0x3C00, 0x1C00}, // 01 11bb bfff ffff
    {"ADDWF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0700}, // 00 0111 dfff ffff
    {"ANDWF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0500}, // 00 0101 dfff ffff
    {"CLRF",      K::FileOnly,    7, 0, 0, 0, 7, 0x3F80, 0x0180}, // 00 0001 1fff ffff
    {"CLRW",      K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0100}, // 00 0001 0000 0000
    {"COMF",      K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0900}, // 00 1001 dfff ffff
    {"DECF",      K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0300}, // 00 0011 dfff ffff
    {"DECFSZ",    K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0B00}, // 00 1011 dfff ffff
    {"INCF",      K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0A00}, // 00 1010 dfff ffff
    {"INCFSZ",    K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0F00}, // 00 1111 dfff ffff
    {"IORWF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0400}, // 00 0100 dfff ffff
    {"MOVF",      K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0800}, // 00 1000 dfff ffff
    {"MOVWF",     K::FileOnly,    7, 0, 0, 0, 7, 0x3F80, 0x0080}, // 00 0000 1fff ffff
    {"NOP",       K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0000}, // 00 0000 0000 0000
    {"RLF",       K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0D00}, // 00 1101 dfff ffff
    {"RRF",       K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0C00}, // 00 1100 dfff ffff
    {"SUBWF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0200}, // 00 0010 dfff ffff
    {"SWAPF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0E00}, // 00 1110 dfff ffff
    {"XORWF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0600}, // 00 0110 dfff ffff
    {"OPTION",    K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0062}, // 00 0000 0110 0010
    {"TRIS 0x05", K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0065}, // 00 0000 0110 0101
    {"TRIS 0x06", K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0066}, // 00 0000 0110 0110
    {"TRIS 0x07", K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0067}, // 00 0000 0110 0111
};

constexpr Row Pic16xx12BitRows[] = {
    {"NOP",       K::Blank,      12, 0, 0, 0, 0, 0x0FFF, 0x0FFF}, // 1111 1111 1111 erased word
    {"ANDLW",     K::Literal,     4, 8, 0, 0, 0, 0x0F00, 0x0E00}, // 1110 kkkk kkkk
    {"CALL",      K::CallTarget,  4, 8, 0, 0, 0, 0x0F00, 0x0900}, // 1001 kkkk kkkk
    {"CLRWDT",    K::NoOperand,  12, 0, 0, 0, 0, 0x0FFF, 0x0004}, // 0000 0000 0100
    {"GOTO",      K::GotoTarget,  3, 9, 0, 0, 0, 0x0E00, 0x0A00}, // 101k kkkk kkkk
    {"IORLW",     K::Literal,     4, 8, 0, 0, 0, 0x0F00, 0x0D00}, // 1101 kkkk kkkk
    {"MOVLW",     K::Literal,     4, 8, 0, 0, 0, 0x0F00, 0x0C00}, // 1100 kkkk kkkk
    {"RETLW",     K::Literal,     4, 8, 0, 0, 0, 0x0F00, 0x0800}, // 1000 kkkk kkkk
    {"SLEEP",     K::NoOperand,  12, 0, 0, 0, 0, 0x0FFF, 0x0003}, // 0000 0000 0011
    {"XORLW",     K::Literal,     4, 8, 0, 0, 0, 0x0F00, 0x0F00}, // 1111 kkkk kkkk
    {"BCF",       K::FileBit,     4, 0, 3, 0, 5, 0x0F00, 0x0400}, // 0100 bbbf ffff
    {"BSF",       K::FileBit,     4, 0, 3, 0, 5, 0x0F00, 0x0500}, // 0101 bbbf ffff
    {"BTFSC",     K::FileBit,     4, 0, 3, 0, 5, 0x0F00, 0x0600}, // 0110 bbbf ffff
    {"BTFSS",     K::FileBit,     4, 0, 3, 0, 5, 0x0F00, 0x0700}, // 0111 bbbf ffff
    {"ADDWF",     K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x01C0}, // 0001 11df ffff
    {"ANDWF",     K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x0140}, // 0001 01df ffff
    {"CLRF",      K::FileOnly,    7, 0, 0, 0, 5, 0x0FE0, 0x0060}, // 0000 011f ffff
    {"CLRW",      K::NoOperand,  12, 0, 0, 0, 0, 0x0FFF, 0x0040}, // 0000 0100 0000
    {"COMF",      K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x0240}, // 0010 01df ffff
    {"DECF",      K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x00C0}, // 0000 11df ffff
    {"DECFSZ",    K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x02C0}, // 0010 11df ffff
    {"INCF",      K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x0280}, // 0010 10df ffff
    {"INCFSZ",    K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x03C0}, // 0011 11df ffff
    {"IORWF",     K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x0100}, // 0001 00df ffff
    {"MOVF",      K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x0200}, // 0010 00df ffff
    {"MOVWF",     K::FileOnly,    7, 0, 0, 0, 5, 0x0FE0, 0x0020}, // 0000 001f ffff
    {"NOP",       K::NoOperand,  12, 0, 0, 0, 0, 0x0FFF, 0x0000}, // 0000 0000 0000
    {"RLF",       K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x0340}, // 0011 01df ffff
    {"RRF",       K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x0300}, // 0011 00df ffff
    {"SUBWF",     K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x0080}, // 0000 10df ffff
    {"SWAPF",     K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x0380}, // 0011 10df ffff
    {"XORWF",     K::FileDest,    6, 0, 0, 1, 5, 0x0FC0, 0x0180}, // 0001 10df ffff
    {"OPTION",    K::NoOperand,  12, 0, 0, 0, 0, 0x0FFF, 0x0002}, // 0000 0000 0010
    {"TRIS 0x05", K::NoOperand,  12, 0, 0, 0, 0, 0x0FFF, 0x0005}, // 0000 0000 0101
    {"TRIS 0x06", K::NoOperand,  12, 0, 0, 0, 0, 0x0FFF, 0x0006}, // 0000 0000 0110
    {"TRIS 0x07", K::NoOperand,  12, 0, 0, 0, 0, 0x0FFF, 0x0007}, // 0000 0000 0111
};

// The mid-range set of the older parts: ADDLW, CLRW and NOP leave bits free
// that later parts fix to zero, and there is no OPTION or TRIS.
constexpr Row Pic14xxRows[] = {
    {"NOP",       K::Blank,      14, 0, 0, 0, 0, 0x3FFF, 0x3FFF}, // 11 1111 1111 1111 erased word
    {"ADDLW",     K::Literal,     6, 8, 0, 0, 0, 0x3E00, 0x3E00}, // 11 111x kkkk kkkk
    {"ANDLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3900}, // 11 1001 kkkk kkkk
    {"CALL",      K::CallTarget,  3,11, 0, 0, 0, 0x3800, 0x2000}, // 10 0kkk kkkk kkkk
    {"CLRWDT",    K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0064}, // 00 0000 0110 0100
    {"GOTO",      K::GotoTarget,  3,11, 0, 0, 0, 0x3800, 0x2800}, // 10 1kkk kkkk kkkk
    {"IORLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3800}, // 11 1000 kkkk kkkk
    {"MOVLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3000}, // 11 0000 kkkk kkkk
    {"RETFIE",    K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0009}, // 00 0000 0000 1001
    {"RETLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3400}, // 11 0100 kkkk kkkk
    {"RETURN",    K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0008}, // 00 0000 0000 1000
    {"SLEEP",     K::NoOperand,  14, 0, 0, 0, 0, 0x3FFF, 0x0063}, // 00 0000 0110 0011
    {"SUBLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3C00}, // 11 1100 kkkk kkkk
    {"XORLW",     K::Literal,     6, 8, 0, 0, 0, 0x3F00, 0x3A00}, // 11 1010 kkkk kkkk
    {"BCF",       K::FileBit,     4, 0, 3, 0, 7, 0x3C00, 0x1000}, // 01 00bb bfff ffff
    {"BSF",       K::FileBit,     4, 0, 3, 0, 7, 0x3C00, 0x1400}, // 01 01bb bfff ffff
    {"BTFSC",     K::FileBit,     4, 0, 3, 0, 7, 0x3C00, 0x1800}, // 01 10bb bfff ffff
    {"BTFSS",     K::FileBit,     4, 0, 3, 0, 7, 0x3C00, 0x1C00}, // 01 11bb bfff ffff
    {"ADDWF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0700}, // 00 0111 dfff ffff
    {"ANDWF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0500}, // 00 0101 dfff ffff
    {"CLRF",      K::FileOnly,    7, 0, 0, 0, 7, 0x3F80, 0x0180}, // 00 0001 1fff ffff
    {"CLRW",      K::NoOperand,  14, 0, 0, 0, 0, 0x3F80, 0x0100}, // 00 0001 0xxx xxxx
    {"COMF",      K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0900}, // 00 1001 dfff ffff
    {"DECF",      K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0300}, // 00 0011 dfff ffff
    {"DECFSZ",    K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0B00}, // 00 1011 dfff ffff
    {"INCF",      K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0A00}, // 00 1010 dfff ffff
    {"INCFSZ",    K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0F00}, // 00 1111 dfff ffff
    {"IORWF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0400}, // 00 0100 dfff ffff
    {"MOVF",      K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0800}, // 00 1000 dfff ffff
    {"MOVWF",     K::FileOnly,    7, 0, 0, 0, 7, 0x3F80, 0x0080}, // 00 0000 1fff ffff
    {"NOP",       K::NoOperand,  14, 0, 0, 0, 0, 0x3F9F, 0x0000}, // 00 0000 0xx0 0000
    {"RLF",       K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0D00}, // 00 1101 dfff ffff
    {"RRF",       K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0C00}, // 00 1100 dfff ffff
    {"SUBWF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0200}, // 00 0010 dfff ffff
    {"SWAPF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0E00}, // 00 1110 dfff ffff
    {"XORWF",     K::FileDest,    6, 0, 0, 1, 7, 0x3F00, 0x0600}, // 00 0110 dfff ffff
};
// clang-format on

// The PIC12xx set is the PIC14xx set row for row; the PIC10xx set is the
// PIC16xx (12bit) set without TRIS 0x05. Both are built from those tables so
// that the relation cannot drift.
constexpr std::size_t Tris05Row12Bit = 33;

InstructionEntry ToEntry(const Row &row)
{
    InstructionEntry entry;
    entry.kind = row.kind;
    entry.opcodeBits = row.opcodeBits;
    entry.literalBits = row.literalBits;
    entry.bitNumberBits = row.bitNumberBits;
    entry.destBits = row.destBits;
    entry.fileBits = row.fileBits;
    entry.mask = row.mask;
    entry.value = row.value;
    const std::string_view text(row.mnemonic);
    std::copy_n(text.begin(), std::min(text.size(), entry.mnemonic.size() - 1),
                entry.mnemonic.begin());
    return entry;
}

InstructionSet BuildSet(std::uint32_t wordWidth, std::span<const Row> rows,
                        std::size_t skipRow = static_cast<std::size_t>(-1))
{
    InstructionSet set;
    set.wordWidth = wordWidth;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != skipRow) {
            set.entries[set.count++] = ToEntry(rows[i]);
        }
    }
    return set;
}

struct AllSets {
    std::array<InstructionSet, FamilyCount> sets;
    AllSets()
        : sets{BuildSet(14, Pic16xx14BitRows), BuildSet(12, Pic16xx12BitRows),
               BuildSet(14, Pic14xxRows), BuildSet(14, Pic14xxRows),
               BuildSet(12, Pic16xx12BitRows, Tris05Row12Bit)}
    {
    }
};

static_assert(std::size(Pic16xx14BitRows) == 40);
static_assert(std::size(Pic16xx12BitRows) == 36);
static_assert(std::size(Pic14xxRows) == 36);

const AllSets &Sets()
{
    static const AllSets sets;
    return sets;
}

char HexDigit(std::uint32_t nibble)
{
    return "0123456789ABCDEF"[nibble & 0xFu];
}

// "0x" followed by value in upper-case hex, at least minDigits digits: the
// same text as printf's "0x%0*X".
void AppendHex(std::string &out, std::uint32_t value, int minDigits)
{
    char digits[8];
    int n = 0;
    do {
        digits[n++] = HexDigit(value);
        value >>= 4;
    } while (value != 0);
    out += "0x";
    for (int i = n; i < minDigits; ++i) {
        out += '0';
    }
    while (n > 0) {
        out += digits[--n];
    }
}

} // namespace

const InstructionSet &InstructionSetOf(Family family)
{
    return Sets().sets[static_cast<std::size_t>(family)];
}

const InstructionSet *FindInstructionSet(std::string_view familyName)
{
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        if (familyName == FamilyNames[i]) {
            return &Sets().sets[i];
        }
    }
    return nullptr;
}

std::uint32_t LookupInstruction(const InstructionSet *set, std::uint32_t word)
{
    if (set == nullptr) {
        return NoMatch;
    }
    for (std::uint32_t i = 0; i < set->count; ++i) {
        const InstructionEntry &entry = set->entries[i];
        if ((word & entry.mask) == entry.value) {
            return i;
        }
    }
    return NoMatch;
}

DecodedInstruction DecodeInstruction(const InstructionSet *set, std::uint32_t word)
{
    DecodedInstruction decoded;
    decoded.row = LookupInstruction(set, word);
    if (decoded.row == NoMatch) {
        return decoded;
    }
    const InstructionEntry &e = set->entries[decoded.row];
    decoded.entry = &e;
    switch (e.kind) {
    case OperandKind::Literal:
    case OperandKind::CallTarget:
    case OperandKind::GotoTarget:
        decoded.k = word & LowMask(e.literalBits);
        break;
    case OperandKind::FileBit:
        decoded.f = word & LowMask(e.fileBits);
        decoded.b = (word & BitRangeMask(e.fileBits, e.bitNumberBits)) >> e.fileBits;
        break;
    case OperandKind::FileDest:
        decoded.f = word & LowMask(e.fileBits);
        decoded.d = (word & BitRangeMask(e.fileBits, e.destBits)) >> e.fileBits;
        break;
    case OperandKind::FileOnly:
        decoded.f = word & LowMask(e.fileBits);
        break;
    case OperandKind::NoOperand:
    case OperandKind::Blank:
        break;
    }
    return decoded;
}

bool FormatInstruction(const InstructionSet &set, const DecodedInstruction &decoded,
                       std::uint32_t word, std::string &out)
{
    out += "    ";
    if (decoded.entry == nullptr) {
        // A word no row describes keeps its place as data, so that everything
        // after it still assembles at its own address.
        out += "DW ";
        AppendHex(out, word, 4);
        return true;
    }
    const InstructionEntry &e = *decoded.entry;
    switch (e.kind) {
    case OperandKind::Literal:
        out += e.mnemonic.data();
        out += ' ';
        AppendHex(out, decoded.k, 2);
        return true;
    case OperandKind::CallTarget:
    case OperandKind::GotoTarget:
        out += e.mnemonic.data();
        out += ' ';
        AppendHex(out, decoded.k, 4);
        return true;
    case OperandKind::NoOperand:
        out += e.mnemonic.data();
        return true;
    case OperandKind::FileBit:
        out += e.mnemonic.data();
        out += ' ';
        AppendHex(out, decoded.f, 2);
        out += ", ";
        AppendHex(out, decoded.b, 2);
        return true;
    case OperandKind::FileDest:
        out += e.mnemonic.data();
        out += ' ';
        AppendHex(out, decoded.f, 2);
        out += decoded.d != 0 ? ", F" : ", W";
        return true;
    case OperandKind::FileOnly:
        out += e.mnemonic.data();
        out += ' ';
        AppendHex(out, decoded.f, 2);
        return true;
    case OperandKind::Blank:
        break;
    }
    // The blank row. A 14-bit part's erased word is simply left out; every
    // other blank word is kept as a FILL with the stored value, unmasked.
    if (set.wordWidth == 14 && word == 0x3FFF) {
        out.resize(out.size() - 4);
        return false;
    }
    out += "FILL ";
    AppendHex(out, word, 2);
    out += ", 1";
    return true;
}

} // namespace orvane
