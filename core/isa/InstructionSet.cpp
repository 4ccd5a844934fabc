#include "isa/InstructionSet.h"

// Std
#include <algorithm>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>

namespace orvane {
namespace {

using K = OperandKind;
using I = InstructionId;

// One table row: what varies from row to row. The field layout follows from
// the kind and the set's word width (FieldLayoutOf). The bit pattern comments
// use k literal or address, f file register, b bit number, d destination,
// x a bit the row ignores.
struct Row {
    constexpr Row(InstructionId i, std::string_view m, K k, std::uint32_t fixed, std::uint32_t bits,
                  std::uint8_t takes = 0)
        : id(i), mnemonic(m), kind(k), mask(fixed), value(bits), ports(takes)
    {
    }
    InstructionId id;
    std::string_view mnemonic;
    K kind;
    std::uint32_t mask, value;
    std::uint8_t ports; // a Port row's ports: InstructionEntry::ports
};

// TRIS's ports: PORTA to PORTC (5 to 7), and without PORTA on the smallest
// baseline parts.
constexpr std::uint8_t PortsAToC = 0b1110'0000;
constexpr std::uint8_t PortsBToC = 0b1100'0000;

// The mid-range set, word width 14, in search order: the blank row first, so
// that 0x3FFF is a blank word and never an instruction.
// clang-format off
constexpr Row MidRangeRows[] = {
    {I::Erased,   "NOP",       K::Blank,      0x3FFF, 0x3FFF}, // 11 1111 1111 1111 erased word
    {I::Addlw,    "ADDLW",     K::Literal,    0x3F00, 0x3E00}, // 11 1110 kkkk kkkk
    {I::Andlw,    "ANDLW",     K::Literal,    0x3F00, 0x3900}, // 11 1001 kkkk kkkk
    {I::Call,     "CALL",      K::CallTarget, 0x3800, 0x2000}, // 10 0kkk kkkk kkkk
    {I::Clrwdt,   "CLRWDT",    K::NoOperand,  0x3FFF, 0x0064}, // 00 0000 0110 0100
    {I::Goto,     "GOTO",      K::GotoTarget, 0x3800, 0x2800}, // 10 1kkk kkkk kkkk
    {I::Iorlw,    "IORLW",     K::Literal,    0x3F00, 0x3800}, // 11 1000 kkkk kkkk
    {I::Movlw,    "MOVLW",     K::Literal,    0x3F00, 0x3000}, // 11 0000 kkkk kkkk
    {I::Retfie,   "RETFIE",    K::NoOperand,  0x3FFF, 0x0009}, // 00 0000 0000 1001
    {I::Retlw,    "RETLW",     K::Literal,    0x3F00, 0x3400}, // 11 0100 kkkk kkkk
    {I::Return,   "RETURN",    K::NoOperand,  0x3FFF, 0x0008}, // 00 0000 0000 1000
    {I::Sleep,    "SLEEP",     K::NoOperand,  0x3FFF, 0x0063}, // 00 0000 0110 0011
    {I::Sublw,    "SUBLW",     K::Literal,    0x3F00, 0x3C00}, // 11 1100 kkkk kkkk
    {I::Xorlw,    "XORLW",     K::Literal,    0x3F00, 0x3A00}, // 11 1010 kkkk kkkk
    {I::Bcf,      "BCF",       K::FileBit,    0x3C00, 0x1000}, // 01 00bb bfff ffff
    {I::Bsf,      "BSF",       K::FileBit,    0x3C00, 0x1400}, // 01 01bb bfff ffff
    {I::Btfsc,    "BTFSC",     K::FileBit,    0x3C00, 0x1800}, // 01 10bb bfff ffff
    {I::Btfss,    "BTFSS",     K::FileBit,    0x3C00, 0x1C00}, // 01 11bb bfff ffff
    {I::Addwf,    "ADDWF",     K::FileDest,   0x3F00, 0x0700}, // 00 0111 dfff ffff
    {I::Andwf,    "ANDWF",     K::FileDest,   0x3F00, 0x0500}, // 00 0101 dfff ffff
    {I::Clrf,     "CLRF",      K::FileOnly,   0x3F80, 0x0180}, // 00 0001 1fff ffff
    {I::Clrw,     "CLRW",      K::NoOperand,  0x3FFF, 0x0100}, // 00 0001 0000 0000
    {I::Comf,     "COMF",      K::FileDest,   0x3F00, 0x0900}, // 00 1001 dfff ffff
    {I::Decf,     "DECF",      K::FileDest,   0x3F00, 0x0300}, // 00 0011 dfff ffff
    {I::Decfsz,   "DECFSZ",    K::FileDest,   0x3F00, 0x0B00}, // 00 1011 dfff ffff
    {I::Incf,     "INCF",      K::FileDest,   0x3F00, 0x0A00}, // 00 1010 dfff ffff
    {I::Incfsz,   "INCFSZ",    K::FileDest,   0x3F00, 0x0F00}, // 00 1111 dfff ffff
    {I::Iorwf,    "IORWF",     K::FileDest,   0x3F00, 0x0400}, // 00 0100 dfff ffff
    {I::Movf,     "MOVF",      K::FileDest,   0x3F00, 0x0800}, // 00 1000 dfff ffff
    {I::Movwf,    "MOVWF",     K::FileOnly,   0x3F80, 0x0080}, // 00 0000 1fff ffff
    {I::Nop,      "NOP",       K::NoOperand,  0x3FFF, 0x0000}, // 00 0000 0000 0000
    {I::Rlf,      "RLF",       K::FileDest,   0x3F00, 0x0D00}, // 00 1101 dfff ffff
    {I::Rrf,      "RRF",       K::FileDest,   0x3F00, 0x0C00}, // 00 1100 dfff ffff
    {I::Subwf,    "SUBWF",     K::FileDest,   0x3F00, 0x0200}, // 00 0010 dfff ffff
    {I::Swapf,    "SWAPF",     K::FileDest,   0x3F00, 0x0E00}, // 00 1110 dfff ffff
    {I::Xorwf,    "XORWF",     K::FileDest,   0x3F00, 0x0600}, // 00 0110 dfff ffff
    {I::Option,   "OPTION",    K::NoOperand,  0x3FFF, 0x0062}, // 00 0000 0110 0010
    {I::Tris,     "TRIS",      K::Port,       0x3FF8, 0x0060, PortsAToC}, // 00 0000 0110 0fff
};

// The baseline set, word width 12, in search order; 0xFFF is a blank word
// before it is XORLW 0xFF.
constexpr Row BaselineRows[] = {
    {I::Erased,   "NOP",       K::Blank,      0x0FFF, 0x0FFF}, // 1111 1111 1111 erased word
    {I::Andlw,    "ANDLW",     K::Literal,    0x0F00, 0x0E00}, // 1110 kkkk kkkk
    {I::Call,     "CALL",      K::CallTarget, 0x0F00, 0x0900}, // 1001 kkkk kkkk
    {I::Clrwdt,   "CLRWDT",    K::NoOperand,  0x0FFF, 0x0004}, // 0000 0000 0100
    {I::Goto,     "GOTO",      K::GotoTarget, 0x0E00, 0x0A00}, // 101k kkkk kkkk
    {I::Iorlw,    "IORLW",     K::Literal,    0x0F00, 0x0D00}, // 1101 kkkk kkkk
    {I::Movlw,    "MOVLW",     K::Literal,    0x0F00, 0x0C00}, // 1100 kkkk kkkk
    {I::Retlw,    "RETLW",     K::Literal,    0x0F00, 0x0800}, // 1000 kkkk kkkk
    {I::Sleep,    "SLEEP",     K::NoOperand,  0x0FFF, 0x0003}, // 0000 0000 0011
    {I::Xorlw,    "XORLW",     K::Literal,    0x0F00, 0x0F00}, // 1111 kkkk kkkk
    {I::Bcf,      "BCF",       K::FileBit,    0x0F00, 0x0400}, // 0100 bbbf ffff
    {I::Bsf,      "BSF",       K::FileBit,    0x0F00, 0x0500}, // 0101 bbbf ffff
    {I::Btfsc,    "BTFSC",     K::FileBit,    0x0F00, 0x0600}, // 0110 bbbf ffff
    {I::Btfss,    "BTFSS",     K::FileBit,    0x0F00, 0x0700}, // 0111 bbbf ffff
    {I::Addwf,    "ADDWF",     K::FileDest,   0x0FC0, 0x01C0}, // 0001 11df ffff
    {I::Andwf,    "ANDWF",     K::FileDest,   0x0FC0, 0x0140}, // 0001 01df ffff
    {I::Clrf,     "CLRF",      K::FileOnly,   0x0FE0, 0x0060}, // 0000 011f ffff
    {I::Clrw,     "CLRW",      K::NoOperand,  0x0FFF, 0x0040}, // 0000 0100 0000
    {I::Comf,     "COMF",      K::FileDest,   0x0FC0, 0x0240}, // 0010 01df ffff
    {I::Decf,     "DECF",      K::FileDest,   0x0FC0, 0x00C0}, // 0000 11df ffff
    {I::Decfsz,   "DECFSZ",    K::FileDest,   0x0FC0, 0x02C0}, // 0010 11df ffff
    {I::Incf,     "INCF",      K::FileDest,   0x0FC0, 0x0280}, // 0010 10df ffff
    {I::Incfsz,   "INCFSZ",    K::FileDest,   0x0FC0, 0x03C0}, // 0011 11df ffff
    {I::Iorwf,    "IORWF",     K::FileDest,   0x0FC0, 0x0100}, // 0001 00df ffff
    {I::Movf,     "MOVF",      K::FileDest,   0x0FC0, 0x0200}, // 0010 00df ffff
    {I::Movwf,    "MOVWF",     K::FileOnly,   0x0FE0, 0x0020}, // 0000 001f ffff
    {I::Nop,      "NOP",       K::NoOperand,  0x0FFF, 0x0000}, // 0000 0000 0000
    {I::Rlf,      "RLF",       K::FileDest,   0x0FC0, 0x0340}, // 0011 01df ffff
    {I::Rrf,      "RRF",       K::FileDest,   0x0FC0, 0x0300}, // 0011 00df ffff
    {I::Subwf,    "SUBWF",     K::FileDest,   0x0FC0, 0x0080}, // 0000 10df ffff
    {I::Swapf,    "SWAPF",     K::FileDest,   0x0FC0, 0x0380}, // 0011 10df ffff
    {I::Xorwf,    "XORWF",     K::FileDest,   0x0FC0, 0x0180}, // 0001 10df ffff
    {I::Option,   "OPTION",    K::NoOperand,  0x0FFF, 0x0002}, // 0000 0000 0010
    {I::Tris,     "TRIS",      K::Port,       0x0FF8, 0x0000, PortsAToC}, // 0000 0000 0fff
};
// What the enhanced mid-range core adds to the mid-range set. Appended after
// its rows; none of them shares a word with an earlier row, but the blank
// row takes 0x3FFF before MOVWI -1[FSR1].
constexpr Row EnhancedMidRangeAdditions[] = {
    {I::Addwfc,   "ADDWFC",    K::FileDest,       0x3F00, 0x3D00}, // 11 1101 dfff ffff
    {I::Subwfb,   "SUBWFB",    K::FileDest,       0x3F00, 0x3B00}, // 11 1011 dfff ffff
    {I::Lslf,     "LSLF",      K::FileDest,       0x3F00, 0x3500}, // 11 0101 dfff ffff
    {I::Lsrf,     "LSRF",      K::FileDest,       0x3F00, 0x3600}, // 11 0110 dfff ffff
    {I::Asrf,     "ASRF",      K::FileDest,       0x3F00, 0x3700}, // 11 0111 dfff ffff
    {I::Movlb,    "MOVLB",     K::BankSelect,     0x3FE0, 0x0020}, // 00 0000 001k kkkk
    {I::Movlp,    "MOVLP",     K::PageSelect,     0x3F80, 0x3180}, // 11 0001 1kkk kkkk
    {I::Bra,      "BRA",       K::RelativeTarget, 0x3E00, 0x3200}, // 11 001k kkkk kkkk
    {I::Brw,      "BRW",       K::NoOperand,      0x3FFF, 0x000B}, // 00 0000 0000 1011
    {I::Callw,    "CALLW",     K::NoOperand,      0x3FFF, 0x000A}, // 00 0000 0000 1010
    {I::Reset,    "RESET",     K::NoOperand,      0x3FFF, 0x0001}, // 00 0000 0000 0001
    {I::Addfsr,   "ADDFSR",    K::FsrAdd,         0x3F80, 0x3100}, // 11 0001 0nkk kkkk
    {I::Moviw,    "MOVIW",     K::IndirectModify, 0x3FF8, 0x0010}, // 00 0000 0001 0nmm
    {I::Movwi,    "MOVWI",     K::IndirectModify, 0x3FF8, 0x0018}, // 00 0000 0001 1nmm
    {I::Moviw,    "MOVIW",     K::IndirectOffset, 0x3F80, 0x3F00}, // 11 1111 0nkk kkkk
    {I::Movwi,    "MOVWI",     K::IndirectOffset, 0x3F80, 0x3F80}, // 11 1111 1nkk kkkk
};

// The enhanced core encodes CLRW with its two low bits set, as assemblers
// write it; the other encodings stay data.
constexpr Row EnhancedMidRangeChanges[] = {
    {I::Clrw,     "CLRW",      K::NoOperand,      0x3FFF, 0x0103}, // 00 0001 0000 0011
};

// The parts with 64 banks widen MOVLB to six bits in another place; the
// five-bit form is gone. It lies where older cores had CLRW's free bits, but
// the enhanced CLRW is the single word 0x0103.
constexpr Row WideBankChanges[] = {
    {I::Movlb,    "MOVLB",     K::WideBankSelect, 0x3FC0, 0x0140}, // 00 0001 01kk kkkk
};

// What the enhanced baseline core adds to the baseline set.
constexpr Row EnhancedBaselineAdditions[] = {
    {I::Movlb,    "MOVLB",     K::BankSelect,     0x0FF8, 0x0010}, // 0000 0001 0kkk
    {I::Return,   "RETURN",    K::NoOperand,      0x0FFF, 0x001E}, // 0000 0001 1110
    {I::Retfie,   "RETFIE",    K::NoOperand,      0x0FFF, 0x001F}, // 0000 0001 1111
};

// The 16-bit core's set, word width 16, in search order. Addresses are bytes.
// The erased word 0xFFFF comes first; every other 1111 word is the second
// word of a two-word form, which the core runs as NOP when it reaches it
// alone (a skip over a two-word instruction lands there).
constexpr Row Pic18Rows[] = {
    {I::Erased,     "NOP",     K::Blank,          0xFFFF, 0xFFFF}, // 1111 1111 1111 1111 erased word
    {I::SecondWord, "NOP",     K::SecondWord,     0xF000, 0xF000}, // 1111 xxxx xxxx xxxx
    {I::Nop,        "NOP",     K::NoOperand,      0xFFFF, 0x0000}, // 0000 0000 0000 0000
    {I::Sleep,      "SLEEP",   K::NoOperand,      0xFFFF, 0x0003}, // 0000 0000 0000 0011
    {I::Clrwdt,     "CLRWDT",  K::NoOperand,      0xFFFF, 0x0004}, // 0000 0000 0000 0100
    {I::Push,       "PUSH",    K::NoOperand,      0xFFFF, 0x0005}, // 0000 0000 0000 0101
    {I::Pop,        "POP",     K::NoOperand,      0xFFFF, 0x0006}, // 0000 0000 0000 0110
    {I::Daw,        "DAW",     K::NoOperand,      0xFFFF, 0x0007}, // 0000 0000 0000 0111
    {I::Tblrd,      "TBLRD*",  K::NoOperand,      0xFFFF, 0x0008}, // 0000 0000 0000 1000
    {I::Tblrd,      "TBLRD*+", K::NoOperand,      0xFFFF, 0x0009}, // 0000 0000 0000 1001 post-increment
    {I::Tblrd,      "TBLRD*-", K::NoOperand,      0xFFFF, 0x000A}, // 0000 0000 0000 1010 post-decrement
    {I::Tblrd,      "TBLRD+*", K::NoOperand,      0xFFFF, 0x000B}, // 0000 0000 0000 1011 pre-increment
    {I::Tblwt,      "TBLWT*",  K::NoOperand,      0xFFFF, 0x000C}, // 0000 0000 0000 1100
    {I::Tblwt,      "TBLWT*+", K::NoOperand,      0xFFFF, 0x000D}, // 0000 0000 0000 1101
    {I::Tblwt,      "TBLWT*-", K::NoOperand,      0xFFFF, 0x000E}, // 0000 0000 0000 1110
    {I::Tblwt,      "TBLWT+*", K::NoOperand,      0xFFFF, 0x000F}, // 0000 0000 0000 1111
    {I::Retfie,     "RETFIE",  K::FastReturn,     0xFFFE, 0x0010}, // 0000 0000 0001 000s
    {I::Return,     "RETURN",  K::FastReturn,     0xFFFE, 0x0012}, // 0000 0000 0001 001s
    {I::Reset,      "RESET",   K::NoOperand,      0xFFFF, 0x00FF}, // 0000 0000 1111 1111
    {I::Movlb,      "MOVLB",   K::BankSelect,     0xFFF0, 0x0100}, // 0000 0001 0000 kkkk
    {I::Mulwf,      "MULWF",   K::FileAccess,     0xFE00, 0x0200}, // 0000 001a ffff ffff
    {I::Decf,       "DECF",    K::FileDestAccess, 0xFC00, 0x0400}, // 0000 01da ffff ffff
    {I::Sublw,      "SUBLW",   K::Literal,        0xFF00, 0x0800}, // 0000 1000 kkkk kkkk
    {I::Iorlw,      "IORLW",   K::Literal,        0xFF00, 0x0900}, // 0000 1001 kkkk kkkk
    {I::Xorlw,      "XORLW",   K::Literal,        0xFF00, 0x0A00}, // 0000 1010 kkkk kkkk
    {I::Andlw,      "ANDLW",   K::Literal,        0xFF00, 0x0B00}, // 0000 1011 kkkk kkkk
    {I::Retlw,      "RETLW",   K::Literal,        0xFF00, 0x0C00}, // 0000 1100 kkkk kkkk
    {I::Mullw,      "MULLW",   K::Literal,        0xFF00, 0x0D00}, // 0000 1101 kkkk kkkk
    {I::Movlw,      "MOVLW",   K::Literal,        0xFF00, 0x0E00}, // 0000 1110 kkkk kkkk
    {I::Addlw,      "ADDLW",   K::Literal,        0xFF00, 0x0F00}, // 0000 1111 kkkk kkkk
    {I::Iorwf,      "IORWF",   K::FileDestAccess, 0xFC00, 0x1000}, // 0001 00da ffff ffff
    {I::Andwf,      "ANDWF",   K::FileDestAccess, 0xFC00, 0x1400}, // 0001 01da ffff ffff
    {I::Xorwf,      "XORWF",   K::FileDestAccess, 0xFC00, 0x1800}, // 0001 10da ffff ffff
    {I::Comf,       "COMF",    K::FileDestAccess, 0xFC00, 0x1C00}, // 0001 11da ffff ffff
    {I::Addwfc,     "ADDWFC",  K::FileDestAccess, 0xFC00, 0x2000}, // 0010 00da ffff ffff
    {I::Addwf,      "ADDWF",   K::FileDestAccess, 0xFC00, 0x2400}, // 0010 01da ffff ffff
    {I::Incf,       "INCF",    K::FileDestAccess, 0xFC00, 0x2800}, // 0010 10da ffff ffff
    {I::Decfsz,     "DECFSZ",  K::FileDestAccess, 0xFC00, 0x2C00}, // 0010 11da ffff ffff
    {I::Rrcf,       "RRCF",    K::FileDestAccess, 0xFC00, 0x3000}, // 0011 00da ffff ffff
    {I::Rlcf,       "RLCF",    K::FileDestAccess, 0xFC00, 0x3400}, // 0011 01da ffff ffff
    {I::Swapf,      "SWAPF",   K::FileDestAccess, 0xFC00, 0x3800}, // 0011 10da ffff ffff
    {I::Incfsz,     "INCFSZ",  K::FileDestAccess, 0xFC00, 0x3C00}, // 0011 11da ffff ffff
    {I::Rrncf,      "RRNCF",   K::FileDestAccess, 0xFC00, 0x4000}, // 0100 00da ffff ffff
    {I::Rlncf,      "RLNCF",   K::FileDestAccess, 0xFC00, 0x4400}, // 0100 01da ffff ffff
    {I::Infsnz,     "INFSNZ",  K::FileDestAccess, 0xFC00, 0x4800}, // 0100 10da ffff ffff
    {I::Dcfsnz,     "DCFSNZ",  K::FileDestAccess, 0xFC00, 0x4C00}, // 0100 11da ffff ffff
    {I::Movf,       "MOVF",    K::FileDestAccess, 0xFC00, 0x5000}, // 0101 00da ffff ffff
    {I::Subfwb,     "SUBFWB",  K::FileDestAccess, 0xFC00, 0x5400}, // 0101 01da ffff ffff
    {I::Subwfb,     "SUBWFB",  K::FileDestAccess, 0xFC00, 0x5800}, // 0101 10da ffff ffff
    {I::Subwf,      "SUBWF",   K::FileDestAccess, 0xFC00, 0x5C00}, // 0101 11da ffff ffff
    {I::Cpfslt,     "CPFSLT",  K::FileAccess,     0xFE00, 0x6000}, // 0110 000a ffff ffff
    {I::Cpfseq,     "CPFSEQ",  K::FileAccess,     0xFE00, 0x6200}, // 0110 001a ffff ffff
    {I::Cpfsgt,     "CPFSGT",  K::FileAccess,     0xFE00, 0x6400}, // 0110 010a ffff ffff
    {I::Tstfsz,     "TSTFSZ",  K::FileAccess,     0xFE00, 0x6600}, // 0110 011a ffff ffff
    {I::Setf,       "SETF",    K::FileAccess,     0xFE00, 0x6800}, // 0110 100a ffff ffff
    {I::Clrf,       "CLRF",    K::FileAccess,     0xFE00, 0x6A00}, // 0110 101a ffff ffff
    {I::Negf,       "NEGF",    K::FileAccess,     0xFE00, 0x6C00}, // 0110 110a ffff ffff
    {I::Movwf,      "MOVWF",   K::FileAccess,     0xFE00, 0x6E00}, // 0110 111a ffff ffff
    {I::Btg,        "BTG",     K::FileBitAccess,  0xF000, 0x7000}, // 0111 bbba ffff ffff
    {I::Bsf,        "BSF",     K::FileBitAccess,  0xF000, 0x8000}, // 1000 bbba ffff ffff
    {I::Bcf,        "BCF",     K::FileBitAccess,  0xF000, 0x9000}, // 1001 bbba ffff ffff
    {I::Btfss,      "BTFSS",   K::FileBitAccess,  0xF000, 0xA000}, // 1010 bbba ffff ffff
    {I::Btfsc,      "BTFSC",   K::FileBitAccess,  0xF000, 0xB000}, // 1011 bbba ffff ffff
    {I::Movff,      "MOVFF",   K::FileToFile,     0xF000, 0xC000}, // 1100 ffff ffff ffff, 1111 ffff ffff ffff
    {I::Bra,        "BRA",     K::LongRelative,   0xF800, 0xD000}, // 1101 0nnn nnnn nnnn
    {I::Rcall,      "RCALL",   K::LongRelative,   0xF800, 0xD800}, // 1101 1nnn nnnn nnnn
    {I::Bz,         "BZ",      K::ShortRelative,  0xFF00, 0xE000}, // 1110 0000 nnnn nnnn
    {I::Bnz,        "BNZ",     K::ShortRelative,  0xFF00, 0xE100}, // 1110 0001 nnnn nnnn
    {I::Bc,         "BC",      K::ShortRelative,  0xFF00, 0xE200}, // 1110 0010 nnnn nnnn
    {I::Bnc,        "BNC",     K::ShortRelative,  0xFF00, 0xE300}, // 1110 0011 nnnn nnnn
    {I::Bov,        "BOV",     K::ShortRelative,  0xFF00, 0xE400}, // 1110 0100 nnnn nnnn
    {I::Bnov,       "BNOV",    K::ShortRelative,  0xFF00, 0xE500}, // 1110 0101 nnnn nnnn
    {I::Bn,         "BN",      K::ShortRelative,  0xFF00, 0xE600}, // 1110 0110 nnnn nnnn
    {I::Bnn,        "BNN",     K::ShortRelative,  0xFF00, 0xE700}, // 1110 0111 nnnn nnnn
    {I::Call,       "CALL",    K::LongCall,       0xFE00, 0xEC00}, // 1110 110s kkkk kkkk, 1111 kkkk kkkk kkkk
    // There is no FSR3: n = 3 is no instruction.
    {I::Lfsr,       "LFSR",    K::FsrLoad,        0xFFF0, 0xEE00}, // 1110 1110 0000 kkkk, 1111 0000 kkkk kkkk
    {I::Lfsr,       "LFSR",    K::FsrLoad,        0xFFF0, 0xEE10}, // 1110 1110 0001 kkkk, ...
    {I::Lfsr,       "LFSR",    K::FsrLoad,        0xFFF0, 0xEE20}, // 1110 1110 0010 kkkk, ...
    {I::Goto,       "GOTO",    K::LongGoto,       0xFF00, 0xEF00}, // 1110 1111 kkkk kkkk, 1111 kkkk kkkk kkkk
};

// What the extended set adds (XINST on). Every row takes words the base set
// leaves unmatched; ADDULNK and SUBULNK are ADDFSR/SUBFSR with n = 3, so
// those take one row per FSR. The indexed literal offset addressing of the
// file operands is the set's indexedOffsets, not a row.
constexpr Row Pic18ExtendedAdditions[] = {
    {I::Callw,      "CALLW",   K::NoOperand,      0xFFFF, 0x0014}, // 0000 0000 0001 0100
    {I::Addfsr,     "ADDFSR",  K::FsrLiteral,     0xFFC0, 0xE800}, // 1110 1000 00kk kkkk
    {I::Addfsr,     "ADDFSR",  K::FsrLiteral,     0xFFC0, 0xE840}, // 1110 1000 01kk kkkk
    {I::Addfsr,     "ADDFSR",  K::FsrLiteral,     0xFFC0, 0xE880}, // 1110 1000 10kk kkkk
    {I::Addulnk,    "ADDULNK", K::LinkLiteral,    0xFFC0, 0xE8C0}, // 1110 1000 11kk kkkk
    {I::Subfsr,     "SUBFSR",  K::FsrLiteral,     0xFFC0, 0xE900}, // 1110 1001 00kk kkkk
    {I::Subfsr,     "SUBFSR",  K::FsrLiteral,     0xFFC0, 0xE940}, // 1110 1001 01kk kkkk
    {I::Subfsr,     "SUBFSR",  K::FsrLiteral,     0xFFC0, 0xE980}, // 1110 1001 10kk kkkk
    {I::Subulnk,    "SUBULNK", K::LinkLiteral,    0xFFC0, 0xE9C0}, // 1110 1001 11kk kkkk
    {I::Pushl,      "PUSHL",   K::Literal,        0xFF00, 0xEA00}, // 1110 1010 kkkk kkkk
    {I::Movsf,      "MOVSF",   K::StackToFile,    0xFF80, 0xEB00}, // 1110 1011 0zzz zzzz, 1111 ffff ffff ffff
    {I::Movss,      "MOVSS",   K::StackToStack,   0xFF80, 0xEB80}, // 1110 1011 1zzz zzzz, 1111 xxxx xzzz zzzz
};
// clang-format on

// The meaning of every instruction, in the order of InstructionId: where
// control goes, what it computes, what it writes, and how it selects a bank
// or page by itself. Status bits as the data sheets list them.
struct MeaningRow {
    InstructionId id;
    InstructionMeaning meaning;
};

using F = InstructionFlow;
using O = Operation;
using S = Selection;
constexpr std::uint16_t ZCDC = WritesZ | WritesC | WritesDC;

// clang-format off
constexpr MeaningRow Meanings[] = {
    {I::Erased, {F::Next,          O::None,     0,                                   S::None}},
    {I::Nop,    {F::Next,          O::None,     0,                                   S::None}},
    {I::Addlw,  {F::Next,          O::Add,      WritesW | ZCDC,                      S::None}},
    {I::Andlw,  {F::Next,          O::And,      WritesW | WritesZ,                   S::None}},
    {I::Call,   {F::Call,          O::None,     0,                                   S::None}},
    {I::Clrwdt, {F::Next,          O::None,     WritesPowerBits,                     S::None}},
    {I::Goto,   {F::Goto,          O::None,     0,                                   S::None}},
    {I::Iorlw,  {F::Next,          O::Or,       WritesW | WritesZ,                   S::None}},
    {I::Movlw,  {F::Next,          O::Move,     WritesW,                             S::None}},
    {I::Retfie, {F::Return,        O::None,     0,                                   S::None}},
    {I::Retlw,  {F::ReturnLiteral, O::Move,     WritesW,                             S::None}},
    {I::Return, {F::Return,        O::None,     0,                                   S::None}},
    {I::Sleep,  {F::Next,          O::None,     WritesPowerBits,                     S::None}},
    {I::Sublw,  {F::Next,          O::Other,    WritesW | ZCDC,                      S::None}},
    {I::Xorlw,  {F::Next,          O::Xor,      WritesW | WritesZ,                   S::None}},
    {I::Bcf,    {F::Next,          O::BitClear, WritesFile,                          S::None}},
    {I::Bsf,    {F::Next,          O::BitSet,   WritesFile,                          S::None}},
    {I::Btfsc,  {F::Skip,          O::BitTest,  0,                                   S::None}},
    {I::Btfss,  {F::Skip,          O::BitTest,  0,                                   S::None}},
    {I::Addwf,  {F::Next,          O::Add,      WritesByDest | ZCDC,                 S::None}},
    {I::Andwf,  {F::Next,          O::And,      WritesByDest | WritesZ,              S::None}},
    {I::Clrf,   {F::Next,          O::Clear,    WritesFile | WritesZ,                S::None}},
    {I::Clrw,   {F::Next,          O::Clear,    WritesW | WritesZ,                   S::None}},
    {I::Comf,   {F::Next,          O::Other,    WritesByDest | WritesZ,              S::None}},
    {I::Decf,   {F::Next,          O::Dec,      WritesByDest | WritesZ,              S::None}},
    {I::Decfsz, {F::Skip,          O::Dec,      WritesByDest,                        S::None}},
    {I::Incf,   {F::Next,          O::Inc,      WritesByDest | WritesZ,              S::None}},
    {I::Incfsz, {F::Skip,          O::Inc,      WritesByDest,                        S::None}},
    {I::Iorwf,  {F::Next,          O::Or,       WritesByDest | WritesZ,              S::None}},
    {I::Movf,   {F::Next,          O::Move,     WritesByDest | WritesZ,              S::None}},
    {I::Movwf,  {F::Next,          O::Move,     WritesFile,                          S::None}},
    {I::Rlf,    {F::Next,          O::Other,    WritesByDest | WritesC,              S::None}},
    {I::Rrf,    {F::Next,          O::Other,    WritesByDest | WritesC,              S::None}},
    {I::Subwf,  {F::Next,          O::Other,    WritesByDest | ZCDC,                 S::None}},
    {I::Swapf,  {F::Next,          O::Other,    WritesByDest,                        S::None}},
    {I::Xorwf,  {F::Next,          O::Xor,      WritesByDest | WritesZ,              S::None}},
    {I::Option, {F::Next,          O::Move,     WritesSpecial,                       S::None}},
    {I::Tris,   {F::Next,          O::Move,     WritesSpecial,                       S::None}},
    {I::Addwfc, {F::Next,          O::Other,    WritesByDest | ZCDC,                 S::None}},
    {I::Subwfb, {F::Next,          O::Other,    WritesByDest | ZCDC,                 S::None}},
    {I::Lslf,   {F::Next,          O::Other,    WritesByDest | WritesZ | WritesC,    S::None}},
    {I::Lsrf,   {F::Next,          O::Other,    WritesByDest | WritesZ | WritesC,    S::None}},
    {I::Asrf,   {F::Next,          O::Other,    WritesByDest | WritesZ | WritesC,    S::None}},
    {I::Movlb,  {F::Next,          O::Move,     0,                                   S::BankLiteral}},
    {I::Movlp,  {F::Next,          O::Move,     0,                                   S::PageLiteral}},
    {I::Bra,    {F::Branch,        O::None,     0,                                   S::None}},
    {I::Brw,    {F::ComputedJump,  O::None,     0,                                   S::None}},
    {I::Callw,  {F::ComputedCall,  O::None,     0,                                   S::None}},
    {I::Reset,  {F::Stop,          O::None,     0,                                   S::None}},
    {I::Addfsr, {F::Next,          O::Add,      WritesFsr,                           S::None}},
    {I::Moviw,  {F::Next,          O::Move,     WritesW | WritesZ | WritesFsr,       S::None}},
    {I::Movwi,  {F::Next,          O::Move,     WritesIndirect | WritesFsr,          S::None}},
    {I::Mullw,  {F::Next,          O::Other,    WritesSpecial,                       S::None}},
    {I::Mulwf,  {F::Next,          O::Other,    WritesSpecial,                       S::None}},
    {I::Cpfseq, {F::Skip,          O::Other,    0,                                   S::None}},
    {I::Cpfsgt, {F::Skip,          O::Other,    0,                                   S::None}},
    {I::Cpfslt, {F::Skip,          O::Other,    0,                                   S::None}},
    {I::Tstfsz, {F::Skip,          O::Other,    0,                                   S::None}},
    {I::Setf,   {F::Next,          O::Other,    WritesFile,                          S::None}},
    {I::Negf,   {F::Next,          O::Other,    WritesFile | ZCDC,                   S::None}},
    {I::Btg,    {F::Next,          O::Other,    WritesFile,                          S::None}},
    {I::Rlcf,   {F::Next,          O::Other,    WritesByDest | WritesZ | WritesC,    S::None}},
    {I::Rlncf,  {F::Next,          O::Other,    WritesByDest | WritesZ,              S::None}},
    {I::Rrcf,   {F::Next,          O::Other,    WritesByDest | WritesZ | WritesC,    S::None}},
    {I::Rrncf,  {F::Next,          O::Other,    WritesByDest | WritesZ,              S::None}},
    {I::Infsnz, {F::Skip,          O::Inc,      WritesByDest,                        S::None}},
    {I::Dcfsnz, {F::Skip,          O::Dec,      WritesByDest,                        S::None}},
    {I::Subfwb, {F::Next,          O::Other,    WritesByDest | ZCDC,                 S::None}},
    {I::Movff,  {F::Next,          O::Move,     WritesFile,                          S::None}},
    {I::Rcall,  {F::RelativeCall,  O::None,     0,                                   S::None}},
    {I::Bz,     {F::BranchIf,      O::None,     0,                                   S::None}},
    {I::Bnz,    {F::BranchIf,      O::None,     0,                                   S::None}},
    {I::Bc,     {F::BranchIf,      O::None,     0,                                   S::None}},
    {I::Bnc,    {F::BranchIf,      O::None,     0,                                   S::None}},
    {I::Bov,    {F::BranchIf,      O::None,     0,                                   S::None}},
    {I::Bnov,   {F::BranchIf,      O::None,     0,                                   S::None}},
    {I::Bn,     {F::BranchIf,      O::None,     0,                                   S::None}},
    {I::Bnn,    {F::BranchIf,      O::None,     0,                                   S::None}},
    {I::Lfsr,   {F::Next,          O::Move,     WritesFsr,                           S::None}},
    {I::Push,   {F::Next,          O::None,     WritesSpecial,                       S::None}},
    {I::Pop,    {F::Next,          O::None,     WritesSpecial,                       S::None}},
    {I::Daw,    {F::Next,          O::Other,    WritesW | WritesC,                   S::None}},
    {I::Tblrd,  {F::Next,          O::Move,     WritesSpecial,                       S::None}},
    {I::Tblwt,  {F::Next,          O::Move,     WritesSpecial,                       S::None}},
    {I::Subfsr, {F::Next,          O::Other,    WritesFsr,                           S::None}},
    {I::Addulnk,{F::Return,        O::Add,      WritesFsr,                           S::None}},
    {I::Subulnk,{F::Return,        O::Other,    WritesFsr,                           S::None}},
    {I::Pushl,  {F::Next,          O::Move,     WritesIndirect | WritesFsr,          S::None}},
    {I::Movsf,  {F::Next,          O::Move,     WritesFile,                          S::None}},
    {I::Movss,  {F::Next,          O::Move,     WritesIndirect,                      S::None}},
    {I::SecondWord, {F::Next,      O::None,     0,                                   S::None}},
};
// clang-format on
static_assert(std::size(Meanings) == InstructionIdCount, "one meaning per instruction");
static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(Meanings); ++i) {
            if (static_cast<std::size_t>(Meanings[i].id) != i) {
                return false;
            }
        }
        return true;
    }(),
    "meanings in the order of the ids");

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
constexpr std::string_view OlderMidRangeMissing[] = {"OPTION", "TRIS"};

// The smallest baseline parts have no port A, so TRIS takes ports 6 and 7.
// clang-format off
constexpr Row SmallBaselineChanges[] = {
    {I::Tris,     "TRIS",      K::Port,           0x0FF8, 0x0000, PortsBToC}, // 0000 0000 0fff
};
// clang-format on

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
    // Whether the listing's erased word keeps its row.
    bool erased = true;
    // The 16-bit core's extended set: see InstructionSet::indexedOffsets.
    bool indexedOffsets = false;
};

constexpr FamilyDefinition Definitions[] = {
    {Family::Pic16xx14Bit, 14, MidRangeRows},
    {Family::Pic16xx12Bit, 12, BaselineRows},
    {Family::Pic14xx, 14, {}, Family::Pic16xx14Bit, OlderMidRangeMissing, OlderMidRangeMasks},
    {Family::Pic12xx, 14, {}, Family::Pic14xx},
    {.family = Family::Pic10xx,
     .wordWidth = 12,
     .base = Family::Pic16xx12Bit,
     .replaced = SmallBaselineChanges},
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
    {Family::Pic18, 16, Pic18Rows},
    {.family = Family::Pic18Extended,
     .wordWidth = 16,
     .base = Family::Pic18,
     .added = Pic18ExtendedAdditions,
     .indexedOffsets = true},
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

// How each core runs its words (CoreRunsSetOf): a family's set without the
// erased word, with the masks the data sheets print with free bits. Only the
// classic mid-range core has such encodings; an "x" there is a bit the core
// ignores, so every word that fits runs as the instruction.
constexpr MaskChange MidRangeRuns[] = {
    {"ADDLW", 0x3E00}, // 11 111x kkkk kkkk
    {"CLRW", 0x3F80},  // 00 0001 0xxx xxxx
    {"NOP", 0x3F9F},   // 00 0000 0xx0 0000
    {"MOVLW", 0x3C00}, // 11 00xx kkkk kkkk
    {"RETLW", 0x3C00}, // 11 01xx kkkk kkkk
    {"SUBLW", 0x3E00}, // 11 110x kkkk kkkk
};

constexpr FamilyDefinition CoreRunsDefinitions[] = {
    {.family = Family::Pic16xx12Bit,
     .wordWidth = 12,
     .base = Family::Pic16xx12Bit,
     .erased = false},
    {.family = Family::Pic16xx14Bit,
     .wordWidth = 14,
     .base = Family::Pic16xx14Bit,
     .relaxed = MidRangeRuns,
     .erased = false},
    {.family = Family::Pic16F1xxx, .wordWidth = 14, .base = Family::Pic16F1xxx, .erased = false},
    {.family = Family::Pic16F18xxx, .wordWidth = 14, .base = Family::Pic16F18xxx, .erased = false},
    {.family = Family::Pic16F5xx, .wordWidth = 12, .base = Family::Pic16F5xx, .erased = false},
    // Which words the 16-bit core runs follows the XINST bit of the part's
    // configuration: the extended set's, of which the standard set is a part
    // that decodes every shared word alike.
    {.family = Family::Pic18Extended,
     .wordWidth = 16,
     .base = Family::Pic18Extended,
     .erased = false},
};
static_assert(std::size(CoreRunsDefinitions) == CoreKindCount, "one per core, in CoreKind order");

[[noreturn]] void TableFault(const std::string &what)
{
    throw std::logic_error("instruction table: " + what);
}

InstructionEntry ToEntry(const Row &row, std::uint32_t wordWidth)
{
    InstructionEntry entry;
    entry.id = row.id;
    entry.meaning = MeaningOf(row.id);
    entry.kind = row.kind;
    const FieldLayout layout = FieldLayoutOf(row.kind, wordWidth);
    entry.opcodeBits = layout.opcodeBits;
    entry.literalBits = layout.literalBits;
    entry.bitNumberBits = layout.bitNumberBits;
    entry.destBits = layout.destBits;
    entry.fileBits = layout.fileBits;
    entry.fsrBits = layout.fsrBits;
    entry.accessBits = layout.accessBits;
    entry.mask = row.mask;
    entry.value = row.value;
    entry.ports = row.ports;
    if ((row.kind == K::Port) != (row.ports != 0)) {
        TableFault("ports only and always for a Port row: " + std::string(row.mnemonic));
    }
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
            if (e.kind == K::Port) {
                // Only the ports the row takes.
                for (std::uint32_t word = e.value | bits; word <= (e.value | bits | run); ++word) {
                    if (RowMatches(e, word)) {
                        set.rowOfWord[word] = static_cast<std::uint8_t>(i);
                    }
                }
            } else {
                std::fill_n(set.rowOfWord.begin() + (e.value | bits), run + 1,
                            static_cast<std::uint8_t>(i));
            }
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
        if (!definition.erased) {
            const auto end = set.entries.begin() + set.count;
            const auto blank =
                std::find_if(set.entries.begin(), end,
                             [](const InstructionEntry &e) { return e.kind == K::Blank; });
            if (blank != end) {
                std::move(blank + 1, end, blank);
                set.entries[--set.count] = InstructionEntry{};
            }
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
    set.indexedOffsets = set.indexedOffsets || definition.indexedOffsets;
}

// A family's set is made on its first use, so a command pays for the
// families it reads and for no other; the storage is zero-initialised, so
// an unused set costs no page of memory either.
constinit std::array<InstructionSet, FamilyCount> sets;

// The field layouts of the 16-bit core: the fields of the first word.
FieldLayout Pic18LayoutOf(OperandKind kind)
{
    switch (kind) {
    case K::Literal:
        return {8, 8};
    case K::BankSelect:
        return {12, 4};
    case K::FileAccess:
        return {.opcodeBits = 7, .fileBits = 8, .accessBits = 1};
    case K::FileDestAccess:
        return {.opcodeBits = 6, .destBits = 1, .fileBits = 8, .accessBits = 1};
    case K::FileBitAccess:
        return {.opcodeBits = 4, .bitNumberBits = 3, .fileBits = 8, .accessBits = 1};
    case K::FastReturn:
        return {15, 1};
    case K::LongRelative:
        return {5, 11};
    case K::ShortRelative:
    case K::LongGoto:
        return {8, 8};
    case K::LongCall:
        return {7, 8}; // s lies above k
    case K::FileToFile:
        return {.opcodeBits = 4, .fileBits = 12};
    case K::FsrLoad:
        return {.opcodeBits = 10, .literalBits = 4, .fsrBits = 2};
    case K::FsrLiteral:
        return {.opcodeBits = 8, .literalBits = 6, .fsrBits = 2};
    case K::LinkLiteral:
        return {10, 6};
    case K::StackToFile:
    case K::StackToStack:
        return {9, 7};
    case K::SecondWord:
        return {4, 12};
    default:
        return {16};
    }
}
constinit std::array<std::once_flag, FamilyCount> setsMade;

} // namespace

FieldLayout FieldLayoutOf(OperandKind kind, std::uint32_t wordWidth)
{
    const auto w = static_cast<std::uint8_t>(wordWidth);
    if (wordWidth == 16) {
        return Pic18LayoutOf(kind);
    }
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
    case K::Port:
        return {static_cast<std::uint8_t>(w - 3), 3, 0, 0, 0};
    case K::NoOperand:
    case K::Blank:
    default:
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

// Built on first use, apart from the families' sets: the plain listing
// never needs them.
const InstructionSet &CoreRunsSetOf(CoreKind core)
{
    static std::array<std::once_flag, CoreKindCount> once;
    static std::array<InstructionSet, CoreKindCount> runs;
    const auto i = static_cast<std::size_t>(core);
    std::call_once(once[i], [i] {
        PutRows(CoreRunsDefinitions[i], runs[i]);
        BuildDecodeTable(runs[i]);
    });
    return runs[i];
}

const InstructionMeaning &MeaningOf(InstructionId id)
{
    return Meanings[static_cast<std::size_t>(id)].meaning;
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
        if (RowMatches(entry, word)) {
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
    case K::Port:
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
    case K::FileAccess:
    case K::FileDestAccess:
    case K::FileBitAccess:
        decoded.f = word & 0xFFu;
        decoded.a = (word >> 8) & 1u;
        decoded.d = (word >> 9) & 1u;
        decoded.b = (word >> 9) & 7u;
        if (e.kind == K::FileAccess) {
            decoded.d = 0;
        }
        if (e.kind != K::FileBitAccess) {
            decoded.b = 0;
        } else {
            decoded.d = 0;
        }
        break;
    case K::FastReturn:
        decoded.s = word & 1u;
        break;
    case K::LongRelative:
    case K::ShortRelative: {
        const std::uint8_t bits = e.kind == K::LongRelative ? 11 : 8;
        decoded.k = word & LowMask(bits);
        const std::uint32_t sign = std::uint32_t{1} << (bits - 1);
        decoded.offset =
            static_cast<std::int32_t>(decoded.k ^ sign) - static_cast<std::int32_t>(sign);
        decoded.target = std::int64_t{address} + 2 + 2 * std::int64_t{decoded.offset};
        break;
    }
    case K::LongCall:
        decoded.k = word & 0xFFu;
        decoded.s = (word >> 8) & 1u;
        decoded.target = std::int64_t{decoded.k} * 2;
        break;
    case K::LongGoto:
        decoded.k = word & 0xFFu;
        decoded.target = std::int64_t{decoded.k} * 2;
        break;
    case K::FileToFile:
        decoded.f = word & 0xFFFu;
        break;
    case K::FsrLoad:
        decoded.n = (word >> 4) & 3u;
        decoded.k = (word & 0xFu) << 8;
        break;
    case K::FsrLiteral:
        decoded.n = (word >> 6) & 3u;
        decoded.k = word & 0x3Fu;
        break;
    case K::LinkLiteral:
        decoded.k = word & 0x3Fu;
        break;
    case K::StackToFile:
    case K::StackToStack:
        decoded.k = word & 0x7Fu;
        break;
    case K::SecondWord:
        decoded.k = word & 0xFFFu;
        break;
    case K::NoOperand:
    case K::Blank:
        break;
    }
    return decoded;
}

bool IsTwoWordForm(OperandKind kind)
{
    return kind == K::LongCall || kind == K::LongGoto || kind == K::FileToFile ||
           kind == K::FsrLoad || kind == K::StackToFile || kind == K::StackToStack;
}

DecodedInstruction DecodeInstructionPair(const InstructionSet *set, std::uint32_t word,
                                         const std::uint32_t *second, std::uint32_t address)
{
    DecodedInstruction decoded = DecodeInstruction(set, word, address);
    if (decoded.entry == nullptr || !IsTwoWordForm(decoded.entry->kind) || second == nullptr) {
        return decoded;
    }
    // The free bits an assembler leaves 0: a second word with them set runs
    // the same, but no listing line could give it back.
    const std::uint32_t next = *second;
    std::uint32_t fixed = 0xF000;
    switch (decoded.entry->kind) {
    case K::FsrLoad:
        fixed = 0xFF00;
        break;
    case K::StackToStack:
        fixed = 0xFF80;
        break;
    default:
        break;
    }
    if ((next & fixed) != 0xF000 || next > 0xFFFF) {
        return decoded;
    }
    decoded.words = 2;
    switch (decoded.entry->kind) {
    case K::LongCall:
    case K::LongGoto:
        decoded.k |= (next & 0xFFFu) << 8;
        decoded.target = std::int64_t{decoded.k} * 2;
        break;
    case K::FileToFile:
    case K::StackToFile:
        decoded.k2 = next & 0xFFFu;
        break;
    case K::FsrLoad:
        decoded.k |= next & 0xFFu;
        break;
    case K::StackToStack:
        decoded.k2 = next & 0x7Fu;
        break;
    default:
        break;
    }
    return decoded;
}

} // namespace orvane
