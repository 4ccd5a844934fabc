#pragma once

// Std
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The operand form of a row. Blank is 10 by design: 8 and 9 are unused codes.
enum class OperandKind : std::uint8_t {
    Literal = 1,
    FileBit = 2,
    FileDest = 3,
    CallTarget = 4,
    NoOperand = 5,
    GotoTarget = 6,
    FileOnly = 7,
    Blank = 10,
};

struct InstructionEntry {
    OperandKind kind{};
    std::uint8_t opcodeBits = 0;
    std::uint8_t literalBits = 0;
    std::uint8_t bitNumberBits = 0;
    std::uint8_t destBits = 0;
    std::uint8_t fileBits = 0;
    std::uint32_t mask = 0;
    std::uint32_t value = 0;
    std::array<char, 100> mnemonic{};
};

inline constexpr std::size_t MaxInstructionRows = 40;

struct InstructionSet {
    std::uint32_t wordWidth = 0;
    std::uint32_t count = 0;
    std::array<InstructionEntry, MaxInstructionRows> entries{};
};

// The families in the order the main window lists them and Validate compares them.
enum class Family : std::uint8_t {
    Pic16xx14Bit,
    Pic16xx12Bit,
    Pic14xx,
    Pic12xx,
    Pic10xx,
};

inline constexpr std::size_t FamilyCount = 5;
inline constexpr std::array<std::string_view, FamilyCount> FamilyNames = {
    "PIC16xx (14bit)", "PIC16xx (12bit)", "PIC14xx", "PIC12xx", "PIC10xx",
};

// The five sets, filled once on first use and read-only afterwards.
[[nodiscard]] const InstructionSet &InstructionSetOf(Family family);

// Exact, case-sensitive comparison of the whole text with the family names, in
// their order; nullptr when the text names none of them.
[[nodiscard]] const InstructionSet *FindInstructionSet(std::string_view familyName);

// Result of LookupInstruction when no row matches; never a row index.
inline constexpr std::uint32_t NoMatch = 0xFFFF;

// Index of the first row of the set whose mask and value match the word, or
// NoMatch. A null set (no family chosen yet) matches nothing.
[[nodiscard]] std::uint32_t LookupInstruction(const InstructionSet *set, std::uint32_t word);

[[nodiscard]] constexpr std::uint32_t LowMask(std::uint8_t bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : ((std::uint32_t{1} << bits) - 1u);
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
    std::uint32_t k = 0; // literal or address field
    std::uint32_t f = 0; // file register
    std::uint32_t b = 0; // bit number
    std::uint32_t d = 0; // destination: 0 is W, anything else F
};

[[nodiscard]] DecodedInstruction DecodeInstruction(const InstructionSet *set, std::uint32_t word);

// Appends the listing line for a decoded word (the stored word is needed for
// FILL and DW lines) to out. Returns false when the word prints no line: the
// blank word 0x3FFF of a 14-bit set.
bool FormatInstruction(const InstructionSet &set, const DecodedInstruction &decoded,
                       std::uint32_t word, std::string &out);

} // namespace orvane
