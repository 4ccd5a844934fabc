#pragma once

// What every part of one core shares, whatever the part: the word width,
// where the page and bank bits live, how large a page and a bank are, the
// vectors and the hardware stack. The analysis, the bank and page trackers,
// identification and the built-in processor knowledge read these numbers
// here and nowhere else.

// Std
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

enum class CoreKind : std::uint8_t {
    Baseline,           // 12-bit word
    MidRange,           // 14-bit word
    EnhancedMidRange,   // 14-bit word, 32 banks (5-bit MOVLB)
    EnhancedMidRange64, // 14-bit word, 64 banks (6-bit MOVLB)
    EnhancedBaseline,   // 12-bit word with MOVLB, RETURN, RETFIE
    Pic18,              // 16-bit word, byte-addressed program memory
};
inline constexpr std::size_t CoreKindCount = 6;

// The families, in the order the main window lists them and Validate compares
// their names. A family is one entry here and one definition in
// InstructionSet.cpp (base rows, or a named difference from another family).
enum class Family : std::uint8_t {
    Pic16xx14Bit,
    Pic16xx12Bit,
    Pic14xx,
    Pic12xx,
    Pic10xx,
    Pic16F1xxx,
    Pic16F18xxx,
    Pic16F5xx,
    Pic18,
    Pic18Extended,
};

// The one spelling of each family's name, in the order of Family.
inline constexpr std::array FamilyNames = {
    std::string_view("PIC16xx (14bit)"),
    std::string_view("PIC16xx (12bit)"),
    std::string_view("PIC14xx"),
    std::string_view("PIC12xx"),
    std::string_view("PIC10xx"),
    std::string_view("PIC16F1xxx (enhanced 14bit)"),
    std::string_view("PIC16F18xxx (enhanced 14bit, 64 banks)"),
    std::string_view("PIC16F5xx (enhanced 12bit)"),
    std::string_view("PIC18xxx (16bit)"),
    std::string_view("PIC18xxx (16bit, extended)"),
};
inline constexpr std::size_t FamilyCount = FamilyNames.size();

// The core whose parts each family's set decodes, in the order of Family.
inline constexpr std::array<CoreKind, FamilyCount> FamilyCores = {
    CoreKind::MidRange,
    CoreKind::Baseline,
    CoreKind::MidRange,
    CoreKind::MidRange,
    CoreKind::Baseline,
    CoreKind::EnhancedMidRange,
    CoreKind::EnhancedMidRange64,
    CoreKind::EnhancedBaseline,
    CoreKind::Pic18,
    CoreKind::Pic18,
};

[[nodiscard]] constexpr std::string_view FamilyName(Family family)
{
    return FamilyNames[static_cast<std::size_t>(family)];
}

[[nodiscard]] constexpr CoreKind CoreOf(Family family)
{
    return FamilyCores[static_cast<std::size_t>(family)];
}

// Exact, case-sensitive comparison with the names; nullopt for none of them.
[[nodiscard]] constexpr std::optional<Family> FamilyNamed(std::string_view name)
{
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        if (FamilyNames[i] == name) {
            return static_cast<Family>(i);
        }
    }
    return std::nullopt;
}

// The family a new window and the command line start with.
inline constexpr std::string_view DefaultFamily = FamilyNames[0];

// The core a family's instruction set decodes; the first family's for a name
// that is none.
[[nodiscard]] constexpr CoreKind CoreOfFamily(std::string_view familyName)
{
    return CoreOf(FamilyNamed(familyName).value_or(Family{}));
}

// The file address of no register: a core whose bits live only in a register
// the code cannot name (the enhanced baseline's BSR, written by MOVLB alone).
inline constexpr std::uint32_t NoRegisterAddress = 0xFFFFFFFF;

// A field of bits in a file register.
struct RegisterField {
    std::uint32_t address = NoRegisterAddress;
    std::uint32_t firstBit = 0;
    std::uint32_t bits = 0;

    [[nodiscard]] constexpr bool Holds(std::uint32_t bit) const
    {
        return bit >= firstBit && bit < firstBit + bits;
    }
};

// Word addresses first to last; empty where last < first.
struct WordSpan {
    std::uint32_t first = 1;
    std::uint32_t last = 0;

    [[nodiscard]] constexpr bool Empty() const { return last < first; }
};
inline constexpr WordSpan NoWordSpan{};

struct CoreFacts {
    std::uint32_t wordWidth = 14;
    std::uint32_t pageWords = 0x800;
    // PCLATH<4:3> (mid-range), PCLATH<6:3> (enhanced mid-range), STATUS
    // PA2:PA0 (both 12-bit cores): the most bits a part of the core has.
    RegisterField page;
    // STATUS RP1:RP0 (mid-range), FSR<7:5> (baseline: direct addresses
    // 0x10-0x1F only), BSR (enhanced cores; the enhanced baseline's cannot be
    // named by a file operand).
    RegisterField bank;
    std::uint32_t bankSize = 0x80;  // data addresses per bank
    std::uint32_t mostBanks = 4;    // the most banks the bank bits select
    std::uint32_t defaultBanks = 4; // a part whose data gives no RAM size
    std::uint32_t resetVector = 0;
    std::optional<std::uint32_t> interruptVector = 0x0004;
    std::uint32_t stackDepth = 8;
    // Registers the analysis and the trackers read by address.
    std::uint32_t pcl = 0x02;
    std::uint32_t status = 0x03;
    std::uint32_t fsr = 0x04;
    std::uint32_t pclath = 0x0A; // NoRegisterAddress on the 12-bit cores
    std::uint32_t intcon = 0x0B; // NoRegisterAddress on the classic baseline
    std::uint32_t gieBit = 7;
    std::uint32_t wreg = NoRegisterAddress; // W as a file register (enhanced mid-range)
    // File addresses that write through a pointer: INDF (and INDF1).
    std::uint32_t indirectCount = 1;
    // The memory map of a part whose data is not installed: its program
    // pages, ID words, device ID, config words and EEPROM (flash data on the
    // enhanced baseline), as word addresses; every word erased reads as the
    // word width's all-ones. The first config word tells a 14-bit core in a
    // linker script. The 16-bit core's regions are bytes (ByteImage.h).
    std::uint32_t defaultPages = 4;
    WordSpan idWords;
    WordSpan deviceId;
    WordSpan configWords;
    WordSpan eeprom;
    std::string_view eepromName = "eedata";
};

// clang-format off
inline constexpr std::array<CoreFacts, CoreKindCount> CoreFactsTable = {{
    // Baseline
    {.wordWidth = 12, .pageWords = 0x200, .page = {0x03, 5, 3}, .bank = {0x04, 5, 3},
     .bankSize = 0x20, .mostBanks = 8, .defaultBanks = 4, .interruptVector = std::nullopt, .stackDepth = 2,
     .pclath = NoRegisterAddress, .intcon = NoRegisterAddress,
     .idWords = {0x800, 0x803}, .deviceId = NoWordSpan, .configWords = {0xFFF, 0xFFF}, .eeprom = NoWordSpan},
    // MidRange
    {.wordWidth = 14, .pageWords = 0x800, .page = {0x0A, 3, 2}, .bank = {0x03, 5, 2},
     .bankSize = 0x80, .mostBanks = 4, .stackDepth = 8,
     .idWords = {0x2000, 0x2003}, .deviceId = {0x2006, 0x2006}, .configWords = {0x2007, 0x2008},
     .eeprom = {0x2100, 0x21FF}},
    // EnhancedMidRange
    {.wordWidth = 14, .pageWords = 0x800, .page = {0x0A, 3, 4}, .bank = {0x08, 0, 5},
     .bankSize = 0x80, .mostBanks = 32, .defaultBanks = 32, .stackDepth = 16, .wreg = 0x09, .indirectCount = 2,
     .defaultPages = 16, .idWords = {0x8000, 0x8003}, .deviceId = {0x8005, 0x8006},
     .configWords = {0x8007, 0x800B}, .eeprom = {0xF000, 0xF0FF}},
    // EnhancedMidRange64
    {.wordWidth = 14, .pageWords = 0x800, .page = {0x0A, 3, 4}, .bank = {0x08, 0, 6},
     .bankSize = 0x80, .mostBanks = 64, .defaultBanks = 64, .stackDepth = 16, .wreg = 0x09, .indirectCount = 2,
     .defaultPages = 16, .idWords = {0x8000, 0x8003}, .deviceId = {0x8005, 0x8006},
     .configWords = {0x8007, 0x800B}, .eeprom = {0xF000, 0xF0FF}},
    // EnhancedBaseline: INTCON is 0x0B with GIE in bit 0.
    {.wordWidth = 12, .pageWords = 0x200, .page = {0x03, 5, 3},
     .bank = {NoRegisterAddress, 0, 3}, .bankSize = 0x20, .mostBanks = 8, .defaultBanks = 8, .stackDepth = 4,
     .pclath = NoRegisterAddress, .gieBit = 0,
     .idWords = {0x840, 0x843}, .deviceId = NoWordSpan, .configWords = {0xFFF, 0xFFF}, .eeprom = {0x800, 0x83F},
     .eepromName = "flashdata"},
    // Pic18: addresses in bytes; the vectors are the high-priority one (the
    // low-priority one is 0x18); one bank register for 16 banks of 256.
    {.wordWidth = 16, .pageWords = 0x100000, .page = {0xFFA, 0, 8}, .bank = {0xFE0, 0, 4},
     .bankSize = 0x100, .mostBanks = 16, .defaultBanks = 16, .interruptVector = 0x0008, .stackDepth = 31,
     .pcl = 0xFF9, .status = 0xFD8, .fsr = 0xFE9, .pclath = 0xFFA, .intcon = 0xFF2, .wreg = 0xFE8,
     .indirectCount = 3, .idWords = NoWordSpan, .deviceId = NoWordSpan, .configWords = NoWordSpan, .eeprom = NoWordSpan},
}};
// clang-format on

[[nodiscard]] constexpr const CoreFacts &FactsOfCore(CoreKind core)
{
    return CoreFactsTable[static_cast<std::size_t>(core)];
}

[[nodiscard]] constexpr bool IsEnhanced(CoreKind core)
{
    return core == CoreKind::EnhancedMidRange || core == CoreKind::EnhancedMidRange64 ||
           core == CoreKind::EnhancedBaseline;
}

[[nodiscard]] constexpr std::uint32_t CoreWordWidth(CoreKind core)
{
    return FactsOfCore(core).wordWidth;
}

[[nodiscard]] std::string_view CoreKindName(CoreKind core);

// The 16-bit core: byte addresses, two-word instructions, the access bank.
// The code analysis and the trackers know only the 12- and 14-bit cores.
[[nodiscard]] constexpr bool IsPic18(CoreKind core)
{
    return core == CoreKind::Pic18;
}

// An enhanced mid-range part with more than 32 banks decodes MOVLB with six
// bits, whatever its data called the core.
[[nodiscard]] constexpr CoreKind CoreForBanks(CoreKind core, std::uint32_t bankCount)
{
    return core == CoreKind::EnhancedMidRange && bankCount > 32 ? CoreKind::EnhancedMidRange64
                                                                : core;
}

} // namespace orvane
