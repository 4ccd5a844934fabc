#pragma once

// lib
#include "isa/CoreFacts.h"

// Std
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// The operand form of a row. Blank is 10 by design: 8 and 9 are unused codes.
// A new form gets its field layout in FieldLayoutOf and its text in the
// printer; nothing else needs to know it.
enum class OperandKind : std::uint8_t {
    Literal = 1,
    FileBit = 2,
    FileDest = 3,
    CallTarget = 4,
    NoOperand = 5,
    GotoTarget = 6,
    FileOnly = 7,
    Blank = 10,
    // The forms the enhanced cores add.
    BankSelect = 11,     // MOVLB k: bank k (5 bits on 14-bit words, 3 on 12-bit)
    WideBankSelect = 12, // MOVLB k of the 64-bank parts: 6 bits
    PageSelect = 13,     // MOVLP k: 7 bits
    RelativeTarget = 14, // BRA: signed 9-bit distance from the next word
    FsrAdd = 15,         // ADDFSR FSRn, k: signed 6-bit k
    IndirectModify = 16, // MOVIW/MOVWI ++FSRn, --FSRn, FSRn++, FSRn--: the mode in k
    IndirectOffset = 17, // MOVIW/MOVWI k[FSRn]: signed 6-bit k
    // The 16-bit core's forms. a is the access bit: 0 the access bank, 1 the
    // bank BSR selects. Two-word forms take their second word 1111 xxxx ...
    FileAccess = 18,     // f, a
    FileDestAccess = 19, // f, d, a
    FileBitAccess = 20,  // f, b, a
    FastReturn = 21,     // RETURN/RETFIE s: s = 1 restores the shadow registers
    LongRelative = 22,   // BRA/RCALL: signed 11-bit distance in words
    ShortRelative = 23,  // BZ ... BNN: signed 8-bit distance in words
    LongCall = 24,       // CALL k, s: 20-bit word address over two words
    LongGoto = 25,       // GOTO k: 20-bit word address over two words
    FileToFile = 26,     // MOVFF fs, fd: two 12-bit addresses
    FsrLoad = 27,        // LFSR n, k: 12-bit k over two words
    FsrLiteral = 28,     // ADDFSR/SUBFSR n, k: unsigned 6-bit k
    LinkLiteral = 29,    // ADDULNK/SUBULNK k: FSR2 += k or -= k, then return
    StackToFile = 30,    // MOVSF [zs], fd
    StackToStack = 31,   // MOVSS [zs], [zd]
    SecondWord = 32,     // 1111 xxxx ...: a two-word form's second word, run alone as NOP
    // TRIS f of the 12- and 14-bit cores: the port register f in the low 3
    // bits, written as part of the instruction's name ("TRIS 0x06"); the row
    // names the ports it takes (InstructionEntry::ports).
    Port = 33,
};

// What an instruction is, whatever its encoding and operand form on a core.
// Erased is the listing's blank word: no instruction, nothing it does is
// known (the core runs the word as what it encodes, see CoreRunsSetOf).
enum class InstructionId : std::uint8_t {
    Erased,
    Nop,
    Addlw,
    Andlw,
    Call,
    Clrwdt,
    Goto,
    Iorlw,
    Movlw,
    Retfie,
    Retlw,
    Return,
    Sleep,
    Sublw,
    Xorlw,
    Bcf,
    Bsf,
    Btfsc,
    Btfss,
    Addwf,
    Andwf,
    Clrf,
    Clrw,
    Comf,
    Decf,
    Decfsz,
    Incf,
    Incfsz,
    Iorwf,
    Movf,
    Movwf,
    Rlf,
    Rrf,
    Subwf,
    Swapf,
    Xorwf,
    Option,
    Tris,
    // The enhanced cores' own.
    Addwfc,
    Subwfb,
    Lslf,
    Lsrf,
    Asrf,
    Movlb,
    Movlp,
    Bra,
    Brw,
    Callw,
    Reset,
    Addfsr,
    Moviw,
    Movwi,
    // The 16-bit core's own.
    Mullw,
    Mulwf,
    Cpfseq,
    Cpfsgt,
    Cpfslt,
    Tstfsz,
    Setf,
    Negf,
    Btg,
    Rlcf,
    Rlncf,
    Rrcf,
    Rrncf,
    Infsnz,
    Dcfsnz,
    Subfwb,
    Movff,
    Rcall,
    Bz,
    Bnz,
    Bc,
    Bnc,
    Bov,
    Bnov,
    Bn,
    Bnn,
    Lfsr,
    Push,
    Pop,
    Daw,
    Tblrd,
    Tblwt,
    Subfsr,
    Addulnk,
    Subulnk,
    Pushl,
    Movsf,
    Movss,
    SecondWord,
};
inline constexpr std::size_t InstructionIdCount =
    static_cast<std::size_t>(InstructionId::SecondWord) + 1;

// Where control goes after an instruction.
enum class InstructionFlow : std::uint8_t {
    Next,          // the next word
    Skip,          // the next word or the one after (BTFSC, BTFSS, DECFSZ, INCFSZ)
    Goto,          // GOTO k, with the page bits in front
    Call,          // CALL k, with the page bits in front
    Return,        // RETURN, RETFIE
    ReturnLiteral, // RETLW k: returns with k in W
    Branch,        // BRA: relative to the next word
    ComputedJump,  // BRW: PC + 1 + W (writes to PCL are file writes, see the
                   // analysis)
    ComputedCall,  // CALLW: PCLATH:W
    Stop,          // RESET
    // The 16-bit core's: a branch taken on a STATUS bit (BZ ... BNN), else
    // the next word; and RCALL, a call relative to the next word.
    BranchIf,
    RelativeCall,
};

// The value an instruction computes, as far as a reader of its effect on the
// tracked registers needs it; Other is a value none of them follows (sums,
// rotations, swaps, complements, shifts).
enum class Operation : std::uint8_t {
    None,
    Move,
    Clear,
    Add,
    Inc,
    Dec,
    And,
    Or,
    Xor,
    BitClear,
    BitSet,
    BitTest,
    Other,
};

// What an instruction writes.
enum WriteFlag : std::uint16_t {
    WritesW = 1u << 0,         // W
    WritesFile = 1u << 1,      // the file register f
    WritesByDest = 1u << 2,    // W or f, as the d bit says
    WritesZ = 1u << 3,         // STATUS Z
    WritesC = 1u << 4,         // STATUS C
    WritesDC = 1u << 5,        // STATUS DC
    WritesPowerBits = 1u << 6, // STATUS TO and PD
    WritesFsr = 1u << 7,       // FSRn itself (ADDFSR, the modifying MOVIW/MOVWI)
    WritesIndirect = 1u << 8,  // the register FSRn points at
    WritesSpecial = 1u << 9,   // OPTION or a TRIS register; PROD, TABLAT, the stack
};

// How an instruction selects a data bank or a program page by itself,
// rather than through writes to the file register that holds the bits (see
// CoreFacts for where those live).
enum class Selection : std::uint8_t {
    None,
    BankLiteral, // MOVLB k: BSR = k
    PageLiteral, // MOVLP k: PCLATH = k
};

struct InstructionMeaning {
    InstructionFlow flow = InstructionFlow::Next;
    Operation operation = Operation::None;
    std::uint16_t writes = 0;
    Selection selects = Selection::None;
};

// The meaning of an instruction, the same on every core that has it.
[[nodiscard]] const InstructionMeaning &MeaningOf(InstructionId id);

// Where the operand fields of a word lie: widths in bits of the opcode at the
// top, the literal or address k at bit 0, the bit number b or destination d
// directly above the file register f at bit 0, the FSR number n directly
// above k. Widths a form lacks are 0.
struct FieldLayout {
    std::uint8_t opcodeBits = 0;
    std::uint8_t literalBits = 0;
    std::uint8_t bitNumberBits = 0;
    std::uint8_t destBits = 0;
    std::uint8_t fileBits = 0;
    std::uint8_t fsrBits = 0;
    std::uint8_t accessBits = 0; // the 16-bit core's a, directly above f
    friend bool operator==(const FieldLayout &, const FieldLayout &) = default;
};

// The one place that knows the layouts: they follow from the operand form and
// the word width alone.
[[nodiscard]] FieldLayout FieldLayoutOf(OperandKind kind, std::uint32_t wordWidth);

struct InstructionEntry {
    InstructionId id = InstructionId::Erased;
    InstructionMeaning meaning{};
    OperandKind kind{};
    // FieldLayoutOf(kind, wordWidth), kept with the row for the decoder.
    std::uint8_t opcodeBits = 0;
    std::uint8_t literalBits = 0;
    std::uint8_t bitNumberBits = 0;
    std::uint8_t destBits = 0;
    std::uint8_t fileBits = 0;
    std::uint8_t fsrBits = 0;
    std::uint8_t accessBits = 0;
    std::uint32_t mask = 0;
    std::uint32_t value = 0;
    // A Port row: the ports it takes, bit n for port n (TRIS of the ports the
    // family has). Its mask fixes the other bits: ports 5 to 7 are no pattern
    // of fixed bits, and the other values of the field are other rows' words
    // (NOP, OPTION, SLEEP, CLRWDT) or none.
    std::uint8_t ports = 0;
    std::array<char, 100> mnemonic{};
};

// Room for the largest set; the rows behind a set's count stay all zero.
inline constexpr std::size_t MaxInstructionRows = 96;

// Result of LookupInstruction when no row matches; never a row index.
inline constexpr std::uint32_t NoMatch = 0xFFFF;

struct InstructionSet {
    std::uint32_t wordWidth = 0;
    std::uint32_t count = 0;
    // The 16-bit core's extended set: an access-bank operand below 0x60 is
    // an offset from FSR2, written [k] (indexed literal offset addressing).
    bool indexedOffsets = false;
    std::array<InstructionEntry, MaxInstructionRows> entries{};
    // For every word of wordWidth bits, the first row that matches it, or
    // NoRow. No mask reaches above the word width, so those bits of a word
    // decide its row: only the first 2^wordWidth entries are filled and read,
    // and a 14-bit set's table touches 16 KiB, a 12-bit set's 4 KiB.
    static constexpr std::uint8_t NoRow = 0xFF;
    std::uint32_t tableMask = 0; // the low wordWidth bits, once the table is built
    std::array<std::uint8_t, 0x10000> rowOfWord{};
};

// Builds the sets of every family now; sets already built stay as they are.
// Only for a caller about to read every family anyway: the readers below
// build a family's set on its first use, from any thread.
void BuildInstructionSets();

// The family's set, built on the first call; read-only from then on.
[[nodiscard]] const InstructionSet &InstructionSetOf(Family family);

// The family whose set InstructionSetOf gives at this address, building
// none; nullopt for a set made elsewhere.
[[nodiscard]] std::optional<Family> FamilyOfSet(const InstructionSet &set);

// Exact, case-sensitive comparison of the whole text with the family names, in
// their order; nullptr when the text names none of them.
[[nodiscard]] const InstructionSet *FindInstructionSet(std::string_view familyName);

// Index of the first row of the set whose mask and value match the word, or
// NoMatch. A null set (no family chosen yet) matches nothing.
[[nodiscard]] inline std::uint32_t LookupInstruction(const InstructionSet *set, std::uint32_t word)
{
    if (set == nullptr) {
        return NoMatch;
    }
    const std::uint8_t row = set->rowOfWord[word & set->tableMask];
    return row == InstructionSet::NoRow ? NoMatch : row;
}

// The same answer found by walking the rows in order: what the table above is
// built from, and what the tests hold it against.
[[nodiscard]] std::uint32_t LookupInstructionByRows(const InstructionSet *set, std::uint32_t word);

[[nodiscard]] constexpr std::uint32_t LowMask(std::uint8_t bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : ((std::uint32_t{1} << bits) - 1u);
}

// Whether the row describes the word: the bits its mask fixes, and for a
// Port row a port it takes.
[[nodiscard]] constexpr bool RowMatches(const InstructionEntry &e, std::uint32_t word)
{
    return (word & e.mask) == e.value && (e.kind != OperandKind::Port ||
                                          ((e.ports >> (word & LowMask(e.literalBits))) & 1u) != 0);
}

[[nodiscard]] constexpr std::uint32_t BitRangeMask(std::uint8_t first, std::uint8_t bits)
{
    if (bits == 0 || first >= 32) {
        return 0;
    }
    return LowMask(bits) << first;
}

// A word decoded against one set: the row and the operand fields its kind has
// (the others stay 0).
struct DecodedInstruction {
    std::uint32_t row = NoMatch;
    const InstructionEntry *entry = nullptr;
    std::uint32_t k = 0; // literal or address field, as it stands in the word
    std::uint32_t f = 0; // file register
    std::uint32_t b = 0; // bit number
    std::uint32_t d = 0; // destination: 0 is W, anything else F
    std::uint32_t n = 0; // FSR number
    // The forms whose k is signed (BRA, ADDFSR, k[FSRn]): k sign-extended.
    std::int32_t offset = 0;
    // BRA: the word's address + 1 + offset. Below 0 only for a branch from
    // the first 255 words back past address 0. On the 16-bit core every
    // address is a byte address: a branch's is the address + 2 + 2 * offset,
    // and CALL's and GOTO's (once the second word is in) k * 2.
    std::int64_t target = 0;
    std::uint32_t a = 0; // the 16-bit core's access bit
    std::uint32_t s = 0; // FAST: CALL, RETURN, RETFIE with the shadow registers
    // The second address of MOVFF (fd), MOVSF (fd) and MOVSS (zd).
    std::uint32_t k2 = 0;
    // The words the instruction takes: 2 for a two-word form whose second
    // word was given and is one an assembler writes, else 1.
    std::uint32_t words = 1;
};

// The address matters only to a relative branch, whose target it gives.
[[nodiscard]] DecodedInstruction DecodeInstruction(const InstructionSet *set, std::uint32_t word,
                                                   std::uint32_t address = 0);

// Whether the row's form takes a second word (MOVFF, MOVSF, MOVSS, LFSR,
// CALL, GOTO).
[[nodiscard]] bool IsTwoWordForm(OperandKind kind);

// The 16-bit core: the word at a byte address with the word after it, when
// there is one. A two-word form takes the second word when it is one an
// assembler writes for it (1111 and the operand, its free bits 0); else it
// stays a one-word decode with words = 1, which the listing keeps as data.
[[nodiscard]] DecodedInstruction DecodeInstructionPair(const InstructionSet *set,
                                                       std::uint32_t word,
                                                       const std::uint32_t *second,
                                                       std::uint32_t address);

// Whether the decoded word writes its file register f (a FileOnly form, or
// a FileDest form with d = 1), and whether it writes W.
[[nodiscard]] inline bool WritesFileRegister(const DecodedInstruction &decoded)
{
    if (decoded.entry == nullptr) {
        return false;
    }
    const std::uint16_t writes = decoded.entry->meaning.writes;
    return (writes & WritesFile) != 0 || ((writes & WritesByDest) != 0 && decoded.d != 0);
}
[[nodiscard]] inline bool WritesWorkingRegister(const DecodedInstruction &decoded)
{
    if (decoded.entry == nullptr) {
        return false;
    }
    const std::uint16_t writes = decoded.entry->meaning.writes;
    return (writes & WritesW) != 0 || ((writes & WritesByDest) != 0 && decoded.d == 0);
}

// How the core runs its words, which the code analysis and identification
// decode with: the strict set of the core's first family with the encodings
// the data sheets leave bits free in ("x") that assemblers never write, and
// without the listing's erased word, which the core runs as the instruction
// it encodes (XORLW 0xFF, ADDLW 0xFF, MOVWI -1[FSR1]). A word it does not
// match is none the data sheets describe.
[[nodiscard]] const InstructionSet &CoreRunsSetOf(CoreKind core);

// Whether the set has forms that name FSR0 and FSR1, which the listing then
// defines.
[[nodiscard]] bool UsesFsrNames(const InstructionSet &set);

} // namespace orvane
