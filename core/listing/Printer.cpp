#include "listing/Printer.h"

// Std
#include <algorithm>
#include <cstring>
#include <ctime>

namespace orvane {
namespace {

constexpr std::string_view RuleLine = ";--------------------------------------------------------";

char *PutText(char *out, std::string_view text)
{
    if (!text.empty()) { // an empty view may hold no pointer, which memcpy must not get
        std::memcpy(out, text.data(), text.size());
    }
    return out + text.size();
}

// The digits of value in the given alphabet, at least minDigits of them.
char *PutDigits(char *out, std::uint32_t value, int minDigits, const char *alphabet)
{
    char digits[8];
    int n = 0;
    do {
        digits[n++] = alphabet[value & 0xFu];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < minDigits; ++i) {
        *out++ = '0';
    }
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
}

char *PutMnemonic(char *out, const InstructionEntry &e)
{
    // At most 99 characters and a terminating zero in the row.
    const std::size_t length = std::strlen(e.mnemonic.data());
    return PutText(out, std::string_view(e.mnemonic.data(), length));
}

// A signed operand: "-0x20", "0x1F".
char *PutSigned(char *out, std::int32_t value, int minDigits)
{
    if (value < 0) {
        *out++ = '-';
        return PutHex(out, static_cast<std::uint32_t>(-static_cast<std::int64_t>(value)),
                      minDigits);
    }
    return PutHex(out, static_cast<std::uint32_t>(value), minDigits);
}

char *PutFsr(char *out, std::uint32_t n)
{
    out = PutText(out, "FSR");
    *out++ = static_cast<char>('0' + (n & 1u));
    return out;
}

// The 16-bit core's file operand: "0x20, ACCESS", "0x20, BANKED", or
// "[0x20]" where the extended set reads an access-bank address below 0x60
// as an offset from FSR2. between goes after the address: the destination
// or the bit number, which comes before the bank in the assembler's order.
char *PutAccessOperand(char *out, const InstructionSet &set, const DecodedInstruction &decoded,
                       std::string_view between)
{
    const bool indexed = set.indexedOffsets && decoded.a == 0 && decoded.f < 0x60;
    if (indexed) {
        *out++ = '[';
        out = PutHex(out, decoded.f, 2);
        *out++ = ']';
        return PutText(out, between);
    }
    out = PutHex(out, decoded.f, 2);
    out = PutText(out, between);
    return PutText(out, decoded.a != 0 ? ", BANKED" : ", ACCESS");
}

// A byte address of the 16-bit core as a branch or call names it; a
// relative branch back past address 0 keeps its distance from the line.
char *PutByteTarget(char *out, std::int64_t target, std::int32_t offset)
{
    if (target >= 0) {
        return PutHex(out, static_cast<std::uint32_t>(target), 4);
    }
    out = PutText(out, "$-");
    return PutHex(out, static_cast<std::uint32_t>(-2 - 2 * std::int64_t{offset}), 2);
}

char *PutStackOffset(char *out, std::uint32_t z)
{
    *out++ = '[';
    out = PutHex(out, z, 2);
    *out++ = ']';
    return out;
}

} // namespace

std::span<const std::string_view> ExtraEquateLines(const InstructionSet &set)
{
    static constexpr std::string_view FsrEquates[] = {
        "FSR0                         EQU     H'0004'",
        "FSR1                         EQU     H'0006'",
    };
    // The 16-bit core's operands name the bank and the return mode.
    static constexpr std::string_view AccessEquates[] = {
        "ACCESS                       EQU     H'0000'",
        "BANKED                       EQU     H'0001'",
        "FAST                         EQU     H'0001'",
    };
    if (set.wordWidth == 16) {
        return AccessEquates;
    }
    if (UsesFsrNames(set)) {
        return FsrEquates;
    }
    return {};
}

char *PutHex(char *out, std::uint32_t value, int minDigits)
{
    *out++ = '0';
    *out++ = 'x';
    return PutDigits(out, value, minDigits, "0123456789ABCDEF");
}

char *PutOrg(char *out, std::uint32_t address)
{
    out = PutText(out, "    org    0x");
    return PutDigits(out, address, 1, "0123456789abcdef");
}

char *PutInstruction(char *out, const InstructionSet &set, const DecodedInstruction &decoded,
                     std::uint32_t word)
{
    out = PutText(out, "    ");
    if (decoded.entry == nullptr) {
        // A word no row describes keeps its place as data, so that everything
        // after it still assembles at its own address.
        out = PutText(out, "DW ");
        return PutHex(out, word, 4);
    }
    const InstructionEntry &e = *decoded.entry;
    if (e.kind == OperandKind::SecondWord || (IsTwoWordForm(e.kind) && decoded.words != 2)) {
        // A second word alone, or a first word without the second an
        // assembler would write: data, which the core runs as it says.
        out = PutText(out, "DW ");
        out = PutHex(out, word, 4);
        return PutText(out, e.kind == OperandKind::SecondWord ? " ; runs as NOP" : "");
    }
    switch (e.kind) {
    case OperandKind::Literal:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        return PutHex(out, decoded.k, 2);
    case OperandKind::CallTarget:
    case OperandKind::GotoTarget:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        return PutHex(out, decoded.k, 4);
    case OperandKind::NoOperand:
        return PutMnemonic(out, e);
    case OperandKind::FileBit:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        out = PutHex(out, decoded.f, 2);
        out = PutText(out, ", ");
        return PutHex(out, decoded.b, 2);
    case OperandKind::FileDest:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        out = PutHex(out, decoded.f, 2);
        return PutText(out, decoded.d != 0 ? ", F" : ", W");
    case OperandKind::FileOnly:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        return PutHex(out, decoded.f, 2);
    case OperandKind::BankSelect:
    case OperandKind::WideBankSelect:
    case OperandKind::PageSelect:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        return PutHex(out, decoded.k, 2);
    case OperandKind::RelativeTarget:
        // The target as an address: an assembler turns it back into the
        // distance from the line's own address. A branch back past address 0
        // has no such address and keeps its distance from the line ($).
        out = PutMnemonic(out, e);
        *out++ = ' ';
        if (decoded.target >= 0) {
            return PutHex(out, static_cast<std::uint32_t>(decoded.target), 4);
        }
        out = PutText(out, "$-");
        return PutHex(out, static_cast<std::uint32_t>(-1 - decoded.offset), 2);
    case OperandKind::FsrAdd:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        out = PutFsr(out, decoded.n);
        out = PutText(out, ", ");
        return PutSigned(out, decoded.offset, 2);
    case OperandKind::IndirectModify: {
        // mm: 00 ++FSRn, 01 --FSRn, 10 FSRn++, 11 FSRn--
        out = PutMnemonic(out, e);
        *out++ = ' ';
        const std::string_view step = (decoded.k & 1u) != 0 ? "--" : "++";
        if ((decoded.k & 2u) == 0) {
            out = PutText(out, step);
            return PutFsr(out, decoded.n);
        }
        out = PutFsr(out, decoded.n);
        return PutText(out, step);
    }
    case OperandKind::IndirectOffset:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        out = PutSigned(out, decoded.offset, 2);
        *out++ = '[';
        out = PutFsr(out, decoded.n);
        *out++ = ']';
        return out;
    case OperandKind::FileAccess:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        return PutAccessOperand(out, set, decoded, "");
    case OperandKind::FileDestAccess:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        return PutAccessOperand(out, set, decoded, decoded.d != 0 ? ", F" : ", W");
    case OperandKind::FileBitAccess: {
        out = PutMnemonic(out, e);
        *out++ = ' ';
        char bit[8] = {',', ' '};
        const char *bitEnd = PutHex(bit + 2, decoded.b, 2);
        return PutAccessOperand(out, set, decoded,
                                std::string_view(bit, static_cast<std::size_t>(bitEnd - bit)));
    }
    case OperandKind::FastReturn:
        out = PutMnemonic(out, e);
        return PutText(out, decoded.s != 0 ? " FAST" : "");
    case OperandKind::LongRelative:
    case OperandKind::ShortRelative:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        return PutByteTarget(out, decoded.target, decoded.offset);
    case OperandKind::LongCall:
    case OperandKind::LongGoto:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        out = PutHex(out, static_cast<std::uint32_t>(decoded.target), 4);
        return PutText(out, decoded.s != 0 ? ", FAST" : "");
    case OperandKind::FileToFile:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        out = PutHex(out, decoded.f, 3);
        out = PutText(out, ", ");
        return PutHex(out, decoded.k2, 3);
    case OperandKind::FsrLoad:
    case OperandKind::FsrLiteral:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        *out++ = static_cast<char>('0' + decoded.n);
        out = PutText(out, ", ");
        return PutHex(out, decoded.k, e.kind == OperandKind::FsrLoad ? 3 : 2);
    case OperandKind::LinkLiteral:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        return PutHex(out, decoded.k, 2);
    case OperandKind::StackToFile:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        out = PutStackOffset(out, decoded.k);
        out = PutText(out, ", ");
        return PutHex(out, decoded.k2, 3);
    case OperandKind::StackToStack:
        out = PutMnemonic(out, e);
        *out++ = ' ';
        out = PutStackOffset(out, decoded.k);
        out = PutText(out, ", ");
        return PutStackOffset(out, decoded.k2);
    case OperandKind::SecondWord:
    case OperandKind::Blank:
        break;
    }
    // The blank row. A 14-bit part's erased word is simply left out; every
    // other blank word is kept as a FILL with the stored value, unmasked.
    if ((set.wordWidth == 14 && word == 0x3FFF) || (set.wordWidth == 16 && word == 0xFFFF)) {
        return nullptr; // the 16-bit core's erased word alike
    }
    out = PutText(out, "FILL ");
    out = PutHex(out, word, 2);
    return PutText(out, ", 1");
}

bool FormatInstruction(const InstructionSet &set, const DecodedInstruction &decoded,
                       std::uint32_t word, std::string &out)
{
    char line[PutLineCapacity];
    const char *end = PutInstruction(line, set, decoded, word);
    if (end == nullptr) {
        return false;
    }
    out.append(line, static_cast<std::size_t>(end - line));
    return true;
}

std::string FormatMemoryRow(std::uint32_t address, std::uint32_t word)
{
    // "%05u": decimal, zero-padded to five digits, more where needed.
    char decimal[10];
    int n = 0;
    do {
        decimal[n++] = static_cast<char>('0' + address % 10);
        address /= 10;
    } while (address != 0);
    char row[32];
    char *out = row;
    for (int i = n; i < 5; ++i) {
        *out++ = '0';
    }
    while (n > 0) {
        *out++ = decimal[--n];
    }
    out = PutText(out, ":     ");
    out = PutHex(out, word, 4);
    return std::string(row, static_cast<std::size_t>(out - row));
}

std::string_view HeaderLine(std::size_t index, std::string_view version, std::string_view processor,
                            std::string_view createdOn, std::string &scratch)
{
    static constexpr std::string_view Fixed[HeaderLineCount] = {
        RuleLine,
        ";",
        "; Created By: Orvane",
        ";",
        {}, // version
        ";",
        {}, // date
        ";",
        RuleLine,
        "; Processor Type",
        RuleLine,
        {}, // LIST
        "",
        RuleLine,
        "; Equ",
        RuleLine,
        "W                            EQU     H'0000'",
        "F                            EQU     H'0001'",
        "",
        RuleLine,
        "; Code",
        RuleLine,
    };
    switch (index) {
    case 4:
        scratch.assign("; Version: ").append(version);
        return scratch;
    case 6:
        scratch.assign("; Created On: ").append(createdOn);
        return scratch;
    case 11:
        scratch.assign("    LIST P=").append(processor);
        return scratch;
    default:
        return index < HeaderLineCount ? Fixed[index] : std::string_view();
    }
}

std::string FormatCreatedOn(std::int64_t secondsSinceEpoch)
{
    const auto when = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

} // namespace orvane
