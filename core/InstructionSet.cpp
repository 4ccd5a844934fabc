#include "InstructionSet.h"

// Std
#include <algorithm>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>

namespace orvane {
namespace {

using K = OperandKind;

// One table row: what varies from row to row. The field layout follows from
// the kind and the set's word width (FieldLayoutOf). The bit pattern comments
// use k literal or address, f file register, b bit number, d destination,
// x a bit the row ignores.
struct Row {
    std::string_view mnemonic;
    K kind;
    std::uint32_t mask, value;
};

// The mid-range set, word width 14, in search order: the blank row first, so
// that 0x3FFF is a blank word and never an instruction.
// clang-format off
constexpr Row MidRangeRows[] = {
    {"NOP",       K::Blank,      0x3FFF, 0x3FFF}, // 11 1111 1111 1111 erased word
    {"ADDLW",     K::Literal,    0x3F00, 0x3E00}, // 11 1110 kkkk kkkk
    {"ANDLW",     K::Literal,    0x3F00, 0x3900}, // 11 1001 kkkk kkkk
    {"CALL",      K::CallTarget, 0x3800, 0x2000}, // 10 0kkk kkkk kkkk
    {"CLRWDT",    K::NoOperand,  0x3FFF, 0x0064}, // 00 0000 0110 0100
    {"GOTO",      K::GotoTarget, 0x3800, 0x2800}, // 10 1kkk kkkk kkkk
    {"IORLW",     K::Literal,    0x3F00, 0x3800}, // 11 1000 kkkk kkkk
    {"MOVLW",     K::Literal,    0x3F00, 0x3000}, // 11 0000 kkkk kkkk
    {"RETFIE",    K::NoOperand,  0x3FFF, 0x0009}, // 00 0000 0000 1001
    {"RETLW",     K::Literal,    0x3F00, 0x3400}, // 11 0100 kkkk kkkk
    {"RETURN",    K::NoOperand,  0x3FFF, 0x0008}, // 00 0000 0000 1000
    {"SLEEP",     K::NoOperand,  0x3FFF, 0x0063}, // 00 0000 0110 0011
    {"SUBLW",     K::Literal,    0x3F00, 0x3C00}, // 11 1100 kkkk kkkk
    {"XORLW",     K::Literal,    0x3F00, 0x3A00}, // 11 1010 kkkk kkkk
    {"BCF",       K::FileBit,    0x3C00, 0x1000}, // 01 00bb bfff ffff
    {"BSF",       K::FileBit,    0x3C00, 0x1400}, // 01 01bb bfff ffff
    {"BTFSC",     K::FileBit,    0x3C00, 0x1800}, // 01 10bb bfff ffff
    {"BTFSS",     K::FileBit,    0x3C00, 0x1C00}, // 01 11bb bfff ffff
    {"ADDWF",     K::FileDest,   0x3F00, 0x0700}, // 00 0111 dfff ffff
    {"ANDWF",     K::FileDest,   0x3F00, 0x0500}, // 00 0101 dfff ffff
    {"CLRF",      K::FileOnly,   0x3F80, 0x0180}, // 00 0001 1fff ffff
    {"CLRW",      K::NoOperand,  0x3FFF, 0x0100}, // 00 0001 0000 0000
    {"COMF",      K::FileDest,   0x3F00, 0x0900}, // 00 1001 dfff ffff
    {"DECF",      K::FileDest,   0x3F00, 0x0300}, // 00 0011 dfff ffff
    {"DECFSZ",    K::FileDest,   0x3F00, 0x0B00}, // 00 1011 dfff ffff
    {"INCF",      K::FileDest,   0x3F00, 0x0A00}, // 00 1010 dfff ffff
    {"INCFSZ",    K::FileDest,   0x3F00, 0x0F00}, // 00 1111 dfff ffff
    {"IORWF",     K::FileDest,   0x3F00, 0x0400}, // 00 0100 dfff ffff
    {"MOVF",      K::FileDest,   0x3F00, 0x0800}, // 00 1000 dfff ffff
    {"MOVWF",     K::FileOnly,   0x3F80, 0x0080}, // 00 0000 1fff ffff
    {"NOP",       K::NoOperand,  0x3FFF, 0x0000}, // 00 0000 0000 0000
    {"RLF",       K::FileDest,   0x3F00, 0x0D00}, // 00 1101 dfff ffff
    {"RRF",       K::FileDest,   0x3F00, 0x0C00}, // 00 1100 dfff ffff
    {"SUBWF",     K::FileDest,   0x3F00, 0x0200}, // 00 0010 dfff ffff
    {"SWAPF",     K::FileDest,   0x3F00, 0x0E00}, // 00 1110 dfff ffff
    {"XORWF",     K::FileDest,   0x3F00, 0x0600}, // 00 0110 dfff ffff
    {"OPTION",    K::NoOperand,  0x3FFF, 0x0062}, // 00 0000 0110 0010
    {"TRIS 0x05", K::NoOperand,  0x3FFF, 0x0065}, // 00 0000 0110 0101
    {"TRIS 0x06", K::NoOperand,  0x3FFF, 0x0066}, // 00 0000 0110 0110
    {"TRIS 0x07", K::NoOperand,  0x3FFF, 0x0067}, // 00 0000 0110 0111
};

// The baseline set, word width 12, in search order; 0xFFF is a blank word
// before it is XORLW 0xFF.
constexpr Row BaselineRows[] = {
    {"NOP",       K::Blank,      0x0FFF, 0x0FFF}, // 1111 1111 1111 erased word
    {"ANDLW",     K::Literal,    0x0F00, 0x0E00}, // 1110 kkkk kkkk
    {"CALL",      K::CallTarget, 0x0F00, 0x0900}, // 1001 kkkk kkkk
    {"CLRWDT",    K::NoOperand,  0x0FFF, 0x0004}, // 0000 0000 0100
    {"GOTO",      K::GotoTarget, 0x0E00, 0x0A00}, // 101k kkkk kkkk
    {"IORLW",     K::Literal,    0x0F00, 0x0D00}, // 1101 kkkk kkkk
    {"MOVLW",     K::Literal,    0x0F00, 0x0C00}, // 1100 kkkk kkkk
    {"RETLW",     K::Literal,    0x0F00, 0x0800}, // 1000 kkkk kkkk
    {"SLEEP",     K::NoOperand,  0x0FFF, 0x0003}, // 0000 0000 0011
    {"XORLW",     K::Literal,    0x0F00, 0x0F00}, // 1111 kkkk kkkk
    {"BCF",       K::FileBit,    0x0F00, 0x0400}, // 0100 bbbf ffff
    {"BSF",       K::FileBit,    0x0F00, 0x0500}, // 0101 bbbf ffff
    {"BTFSC",     K::FileBit,    0x0F00, 0x0600}, // 0110 bbbf ffff
    {"BTFSS",     K::FileBit,    0x0F00, 0x0700}, // 0111 bbbf ffff
    {"ADDWF",     K::FileDest,   0x0FC0, 0x01C0}, // 0001 11df ffff
    {"ANDWF",     K::FileDest,   0x0FC0, 0x0140}, // 0001 01df ffff
    {"CLRF",      K::FileOnly,   0x0FE0, 0x0060}, // 0000 011f ffff
    {"CLRW",      K::NoOperand,  0x0FFF, 0x0040}, // 0000 0100 0000
    {"COMF",      K::FileDest,   0x0FC0, 0x0240}, // 0010 01df ffff
    {"DECF",      K::FileDest,   0x0FC0, 0x00C0}, // 0000 11df ffff
    {"DECFSZ",    K::FileDest,   0x0FC0, 0x02C0}, // 0010 11df ffff
    {"INCF",      K::FileDest,   0x0FC0, 0x0280}, // 0010 10df ffff
    {"INCFSZ",    K::FileDest,   0x0FC0, 0x03C0}, // 0011 11df ffff
    {"IORWF",     K::FileDest,   0x0FC0, 0x0100}, // 0001 00df ffff
    {"MOVF",      K::FileDest,   0x0FC0, 0x0200}, // 0010 00df ffff
    {"MOVWF",     K::FileOnly,   0x0FE0, 0x0020}, // 0000 001f ffff
    {"NOP",       K::NoOperand,  0x0FFF, 0x0000}, // 0000 0000 0000
    {"RLF",       K::FileDest,   0x0FC0, 0x0340}, // 0011 01df ffff
    {"RRF",       K::FileDest,   0x0FC0, 0x0300}, // 0011 00df ffff
    {"SUBWF",     K::FileDest,   0x0FC0, 0x0080}, // 0000 10df ffff
    {"SWAPF",     K::FileDest,   0x0FC0, 0x0380}, // 0011 10df ffff
    {"XORWF",     K::FileDest,   0x0FC0, 0x0180}, // 0001 10df ffff
    {"OPTION",    K::NoOperand,  0x0FFF, 0x0002}, // 0000 0000 0010
    {"TRIS 0x05", K::NoOperand,  0x0FFF, 0x0005}, // 0000 0000 0101
    {"TRIS 0x06", K::NoOperand,  0x0FFF, 0x0006}, // 0000 0000 0110
    {"TRIS 0x07", K::NoOperand,  0x0FFF, 0x0007}, // 0000 0000 0111
};
// What the enhanced mid-range core adds to the mid-range set. Appended after
// its rows; none of them shares a word with an earlier row, but the blank
// row takes 0x3FFF before MOVWI -1[FSR1].
constexpr Row EnhancedMidRangeAdditions[] = {
    {"ADDWFC",    K::FileDest,       0x3F00, 0x3D00}, // 11 1101 dfff ffff
    {"SUBWFB",    K::FileDest,       0x3F00, 0x3B00}, // 11 1011 dfff ffff
    {"LSLF",      K::FileDest,       0x3F00, 0x3500}, // 11 0101 dfff ffff
    {"LSRF",      K::FileDest,       0x3F00, 0x3600}, // 11 0110 dfff ffff
    {"ASRF",      K::FileDest,       0x3F00, 0x3700}, // 11 0111 dfff ffff
    {"MOVLB",     K::BankSelect,     0x3FE0, 0x0020}, // 00 0000 001k kkkk
    {"MOVLP",     K::PageSelect,     0x3F80, 0x3180}, // 11 0001 1kkk kkkk
    {"BRA",       K::RelativeTarget, 0x3E00, 0x3200}, // 11 001k kkkk kkkk
    {"BRW",       K::NoOperand,      0x3FFF, 0x000B}, // 00 0000 0000 1011
    {"CALLW",     K::NoOperand,      0x3FFF, 0x000A}, // 00 0000 0000 1010
    {"RESET",     K::NoOperand,      0x3FFF, 0x0001}, // 00 0000 0000 0001
    {"ADDFSR",    K::FsrAdd,         0x3F80, 0x3100}, // 11 0001 0nkk kkkk
    {"MOVIW",     K::IndirectModify, 0x3FF8, 0x0010}, // 00 0000 0001 0nmm
    {"MOVWI",     K::IndirectModify, 0x3FF8, 0x0018}, // 00 0000 0001 1nmm
    {"MOVIW",     K::IndirectOffset, 0x3F80, 0x3F00}, // 11 1111 0nkk kkkk
    {"MOVWI",     K::IndirectOffset, 0x3F80, 0x3F80}, // 11 1111 1nkk kkkk
};

// The enhanced core encodes CLRW with its two low bits set, as assemblers
// write it; the other encodings stay data.
constexpr Row EnhancedMidRangeChanges[] = {
    {"CLRW",      K::NoOperand,      0x3FFF, 0x0103}, // 00 0001 0000 0011
};

// The parts with 64 banks widen MOVLB to six bits in another place; the
// five-bit form is gone. It lies where older cores had CLRW's free bits, but
// the enhanced CLRW is the single word 0x0103.
constexpr Row WideBankChanges[] = {
    {"MOVLB",     K::WideBankSelect, 0x3FC0, 0x0140}, // 00 0001 01kk kkkk
};

// What the enhanced baseline core adds to the baseline set.
constexpr Row EnhancedBaselineAdditions[] = {
    {"MOVLB",     K::BankSelect,     0x0FF8, 0x0010}, // 0000 0001 0kkk
    {"RETURN",    K::NoOperand,      0x0FFF, 0x001E}, // 0000 0001 1110
    {"RETFIE",    K::NoOperand,      0x0FFF, 0x001F}, // 0000 0001 1111
};
// clang-format on

// A row of the base set whose mask leaves more bits free in a variant. The
// blank row is never changed, so a name that it shares (NOP) means the
// instruction.
struct MaskChange {
    std::string_view mnemonic;
    std::uint32_t mask;
};

// The older mid-range parts: ADDLW, CLRW and NOP leave bits free that later
// parts fix to zero, and there is no OPTION or TRIS.
constexpr MaskChange OlderMidRangeMasks[] = {
    {"ADDLW", 0x3E00}, // 11 111x kkkk kkkk
    {"CLRW", 0x3F80},  // 00 0001 0xxx xxxx
    {"NOP", 0x3F9F},   // 00 0000 0xx0 0000
};
constexpr std::string_view OlderMidRangeMissing[] = {"OPTION", "TRIS 0x05", "TRIS 0x06",
                                                     "TRIS 0x07"};

// The smallest baseline parts have no port A, so no TRIS 0x05.
constexpr std::string_view SmallBaselineMissing[] = {"TRIS 0x05"};

// A family's set: either its own rows, or the set of an earlier family with
// named differences: rows left out, masks relaxed, rows put in the place of
// the row of the same name, rows added at the end. Rows keep their order.
struct FamilyDefinition {
    Family family;
    std::uint32_t wordWidth;
    std::span<const Row> rows = {};
    Family base = Family{};
    std::span<const std::string_view> without = {};
    std::span<const MaskChange> relaxed = {};
    std::span<const Row> replaced = {};
    std::span<const Row> added = {};
};

constexpr FamilyDefinition Definitions[] = {
    {Family::Pic16xx14Bit, 14, MidRangeRows},
    {Family::Pic16xx12Bit, 12, BaselineRows},
    {Family::Pic14xx, 14, {}, Family::Pic16xx14Bit, OlderMidRangeMissing, OlderMidRangeMasks},
    {Family::Pic12xx, 14, {}, Family::Pic14xx},
    {Family::Pic10xx, 12, {}, Family::Pic16xx12Bit, SmallBaselineMissing},
    {.family = Family::Pic16F1xxx,
     .wordWidth = 14,
     .base = Family::Pic16xx14Bit,
     .replaced = EnhancedMidRangeChanges,
     .added = EnhancedMidRangeAdditions},
    {.family = Family::Pic16F18xxx,
     .wordWidth = 14,
     .base = Family::Pic16F1xxx,
     .replaced = WideBankChanges},
    {.family = Family::Pic16F5xx,
     .wordWidth = 12,
     .base = Family::Pic16xx12Bit,
     .added = EnhancedBaselineAdditions},
};
static_assert(std::size(Definitions) == FamilyCount, "one definition per family name");
static_assert([] {
    for (std::size_t i = 0; i < std::size(Definitions); ++i) {
        const FamilyDefinition &d = Definitions[i];
        if (static_cast<std::size_t>(d.family) != i) {
            return false; // definitions in the order of the names
        }
        if (d.rows.empty() && static_cast<std::size_t>(d.base) >= i) {
            return false; // a variant builds on a family defined before it
        }
    }
    return true;
}());

[[noreturn]] void TableFault(const std::string &what)
{
    throw std::logic_error("instruction table: " + what);
}

InstructionEntry ToEntry(const Row &row, std::uint32_t wordWidth)
{
    InstructionEntry entry;
    entry.kind = row.kind;
    const FieldLayout layout = FieldLayoutOf(row.kind, wordWidth);
    entry.opcodeBits = layout.opcodeBits;
    entry.literalBits = layout.literalBits;
    entry.bitNumberBits = layout.bitNumberBits;
    entry.destBits = layout.destBits;
    entry.fileBits = layout.fileBits;
    entry.fsrBits = layout.fsrBits;
    entry.mask = row.mask;
    entry.value = row.value;
    if (row.mnemonic.size() >= entry.mnemonic.size()) {
        TableFault("mnemonic too long: " + std::string(row.mnemonic));
    }
    std::copy(row.mnemonic.begin(), row.mnemonic.end(), entry.mnemonic.begin());
    return entry;
}

// The index of the row named so, the blank row aside.
std::uint32_t RowNamed(const InstructionSet &set, std::string_view mnemonic)
{
    for (std::uint32_t i = 0; i < set.count; ++i) {
        if (set.entries[i].kind != K::Blank && mnemonic == set.entries[i].mnemonic.data()) {
            return i;
        }
    }
    TableFault("no row named " + std::string(mnemonic));
}

// Fills rowOfWord from the last row to the first, so an earlier row
// overwrites a later one and the first match wins: each row visits only the
// words it matches, by counting through the bits its mask leaves free. The
// free bits at the bottom (an operand field) make runs of adjacent words,
// each filled at once, so a table costs a few hundred block fills.
void BuildDecodeTable(InstructionSet &set)
{
    if (set.wordWidth > 16) {
        TableFault("a word width above 16 bits");
    }
    set.tableMask = LowMask(static_cast<std::uint8_t>(set.wordWidth));
    std::fill_n(set.rowOfWord.begin(), set.tableMask + 1, InstructionSet::NoRow);
    for (std::uint32_t i = set.count; i-- > 0;) {
        const InstructionEntry &e = set.entries[i];
        if ((e.mask & ~set.tableMask) != 0 || (e.value & ~e.mask) != 0) {
            TableFault("row " + std::string(e.mnemonic.data()) + " reaches past the word width");
        }
        const std::uint32_t free = ~e.mask & set.tableMask;
        const std::uint32_t run = ((free + 1) & ~free) - 1; // the free bits from bit 0 up
        const std::uint32_t rest = free & ~run;
        std::uint32_t bits = 0;
        do {
            std::fill_n(set.rowOfWord.begin() + (e.value | bits), run + 1,
                        static_cast<std::uint8_t>(i));
            bits = (bits - rest) & rest;
        } while (bits != 0);
    }
}

// Puts the family's rows into an empty set: its own, or those of its base
// (put there first, into the same set) with the named differences. Only rows:
// a variant never needs its base's decode table.
void PutRows(const FamilyDefinition &definition, InstructionSet &set)
{
    if (!definition.rows.empty()) {
        set.wordWidth = definition.wordWidth;
        if (definition.rows.size() > MaxInstructionRows) {
            TableFault("more rows than MaxInstructionRows");
        }
        for (const Row &row : definition.rows) {
            set.entries[set.count++] = ToEntry(row, definition.wordWidth);
        }
    } else {
        PutRows(Definitions[static_cast<std::size_t>(definition.base)], set);
        if (set.wordWidth != definition.wordWidth) {
            TableFault("a variant keeps the word width of its base");
        }
        for (std::string_view mnemonic : definition.without) {
            const std::uint32_t row = RowNamed(set, mnemonic);
            std::move(set.entries.begin() + row + 1, set.entries.begin() + set.count,
                      set.entries.begin() + row);
            set.entries[--set.count] = InstructionEntry{};
        }
        for (const MaskChange &change : definition.relaxed) {
            InstructionEntry &entry = set.entries[RowNamed(set, change.mnemonic)];
            if ((change.mask & ~entry.mask) != 0) {
                TableFault("a relaxed mask only frees bits: " + std::string(change.mnemonic));
            }
            entry.mask = change.mask;
        }
        for (const Row &row : definition.replaced) {
            set.entries[RowNamed(set, row.mnemonic)] = ToEntry(row, definition.wordWidth);
        }
        if (set.count + definition.added.size() > MaxInstructionRows) {
            TableFault("more rows than MaxInstructionRows");
        }
        for (const Row &row : definition.added) {
            set.entries[set.count++] = ToEntry(row, definition.wordWidth);
        }
    }
}

// A family's set is made on its first use, so a command pays for the
// families it reads and for no other; the storage is zero-initialised, so
// an unused set costs no page of memory either.
constinit std::array<InstructionSet, FamilyCount> sets;
constinit std::array<std::once_flag, FamilyCount> setsMade;

} // namespace

FieldLayout FieldLayoutOf(OperandKind kind, std::uint32_t wordWidth)
{
    const auto w = static_cast<std::uint8_t>(wordWidth);
    const bool baseline = wordWidth == 12;
    const std::uint8_t file = baseline ? 5 : 7;
    switch (kind) {
    case K::Literal:
        return {static_cast<std::uint8_t>(w - 8), 8, 0, 0, 0};
    case K::CallTarget:
        return baseline ? FieldLayout{4, 8, 0, 0, 0} : FieldLayout{3, 11, 0, 0, 0};
    case K::GotoTarget:
        return baseline ? FieldLayout{3, 9, 0, 0, 0} : FieldLayout{3, 11, 0, 0, 0};
    case K::FileBit:
        return {static_cast<std::uint8_t>(w - 3 - file), 0, 3, 0, file};
    case K::FileDest:
        return {static_cast<std::uint8_t>(w - 1 - file), 0, 0, 1, file};
    case K::FileOnly:
        return {static_cast<std::uint8_t>(w - file), 0, 0, 0, file};
    case K::BankSelect:
        return baseline ? FieldLayout{9, 3, 0, 0, 0} : FieldLayout{9, 5, 0, 0, 0};
    case K::WideBankSelect:
        return {static_cast<std::uint8_t>(w - 6), 6, 0, 0, 0};
    case K::PageSelect:
        return {static_cast<std::uint8_t>(w - 7), 7, 0, 0, 0};
    case K::RelativeTarget:
        return {static_cast<std::uint8_t>(w - 9), 9, 0, 0, 0};
    case K::FsrAdd:
    case K::IndirectOffset:
        return {static_cast<std::uint8_t>(w - 7), 6, 0, 0, 0, 1};
    case K::IndirectModify:
        return {static_cast<std::uint8_t>(w - 3), 2, 0, 0, 0, 1};
    case K::NoOperand:
    case K::Blank:
        break;
    }
    return {w, 0, 0, 0, 0};
}

void BuildInstructionSets()
{
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        (void)InstructionSetOf(static_cast<Family>(i));
    }
}

const InstructionSet &InstructionSetOf(Family family)
{
    const auto i = static_cast<std::size_t>(family);
    std::call_once(setsMade[i], [i] {
        PutRows(Definitions[i], sets[i]);
        BuildDecodeTable(sets[i]);
    });
    return sets[i];
}

std::optional<Family> FamilyOfSet(const InstructionSet &set)
{
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        if (&set == &sets[i]) {
            return static_cast<Family>(i);
        }
    }
    return std::nullopt;
}

const InstructionSet *FindInstructionSet(std::string_view familyName)
{
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        if (familyName == FamilyNames[i]) {
            return &InstructionSetOf(static_cast<Family>(i));
        }
    }
    return nullptr;
}

std::uint32_t LookupInstructionByRows(const InstructionSet *set, std::uint32_t word)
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

bool UsesFsrNames(const InstructionSet &set)
{
    return std::any_of(set.entries.begin(), set.entries.begin() + set.count,
                       [](const InstructionEntry &e) {
                           return e.kind == K::FsrAdd || e.kind == K::IndirectModify ||
                                  e.kind == K::IndirectOffset;
                       });
}

DecodedInstruction DecodeInstruction(const InstructionSet *set, std::uint32_t word,
                                     std::uint32_t address)
{
    DecodedInstruction decoded;
    decoded.row = LookupInstruction(set, word);
    if (decoded.row == NoMatch) {
        return decoded;
    }
    const InstructionEntry &e = set->entries[decoded.row];
    decoded.entry = &e;
    switch (e.kind) {
    case K::Literal:
    case K::CallTarget:
    case K::GotoTarget:
        decoded.k = word & LowMask(e.literalBits);
        break;
    case K::FileBit:
        decoded.f = word & LowMask(e.fileBits);
        decoded.b = (word & BitRangeMask(e.fileBits, e.bitNumberBits)) >> e.fileBits;
        break;
    case K::FileDest:
        decoded.f = word & LowMask(e.fileBits);
        decoded.d = (word & BitRangeMask(e.fileBits, e.destBits)) >> e.fileBits;
        break;
    case K::FileOnly:
        decoded.f = word & LowMask(e.fileBits);
        break;
    case K::BankSelect:
    case K::WideBankSelect:
    case K::PageSelect:
        decoded.k = word & LowMask(e.literalBits);
        break;
    case K::RelativeTarget:
    case K::FsrAdd:
    case K::IndirectModify:
    case K::IndirectOffset: {
        decoded.k = word & LowMask(e.literalBits);
        decoded.n = (word & BitRangeMask(e.literalBits, e.fsrBits)) >> e.literalBits;
        if (e.kind == K::IndirectModify) {
            break; // k is the mode, not a number
        }
        const std::uint32_t sign = std::uint32_t{1} << (e.literalBits - 1);
        decoded.offset =
            static_cast<std::int32_t>(decoded.k ^ sign) - static_cast<std::int32_t>(sign);
        if (e.kind == K::RelativeTarget) {
            decoded.target = std::int64_t{address} + 1 + decoded.offset;
        }
        break;
    }
    case K::NoOperand:
    case K::Blank:
        break;
    }
    return decoded;
}

} // namespace orvane
