#pragma once

// What the program knows about one processor: its core, the family whose
// instruction set decodes it, its program-memory map in word addresses of
// the image (HEX byte address / 2), and the names of its registers, bits and
// config settings. Filled from the installed gputils data or, without it,
// from the built-in knowledge of the core (see ProcessorFallback.h).

// lib
#include "isa/CoreFacts.h"

// Std
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Where a word of the image lies for one processor. Program counts against
// validation; the others are data the programmer writes and are never
// errors; Outside is a sign of the wrong processor.
enum class MemoryRegion : std::uint8_t { Program, Config, Id, Eeprom, Outside };

// "program", "config", "id", "eeprom", "outside".
[[nodiscard]] std::string_view MemoryRegionName(MemoryRegion region);

// One block of the memory map. name is the linker script's block name
// ("page0", ".config", "eedata", "flashdata", ".devid", ...), which tells the
// finer kind where one region holds several (device ID and calibration words
// count as Config; flash data blocks as Eeprom).
struct MemoryRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    MemoryRegion region = MemoryRegion::Outside;
    std::string name;

    [[nodiscard]] bool Contains(std::uint32_t address) const
    {
        return address >= first && address <= last;
    }
    [[nodiscard]] std::uint32_t Size() const { return last - first + 1; }
};

// The addresses around one address that share its region: the range that
// holds it, or the gap between two ranges (before the first, after the last)
// where it lies, whose region is Outside.
struct RegionStretch {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    MemoryRegion region = MemoryRegion::Outside;
    const MemoryRange *range = nullptr; // null in a gap

    [[nodiscard]] bool Contains(std::uint32_t address) const
    {
        return address >= first && address <= last;
    }
};

struct MemoryMap {
    std::vector<MemoryRange> ranges; // sorted by first address, no overlaps
    std::vector<MemoryRange> pages;  // program-memory pages, sorted
    std::uint32_t programWords = 0;  // words of program memory, all pages together

    [[nodiscard]] MemoryRegion RegionOf(std::uint32_t wordAddress) const;
    [[nodiscard]] const MemoryRange *RangeOf(std::uint32_t wordAddress) const;
    // For code that reads addresses in order: one search answers for every
    // address of the stretch.
    [[nodiscard]] RegionStretch StretchOf(std::uint32_t wordAddress) const;
    // The first range of a region (config, ID, EEPROM), if the part has one.
    [[nodiscard]] const MemoryRange *FirstOf(MemoryRegion region) const;
    // The span from the first to the last address of a region, if any.
    [[nodiscard]] std::optional<MemoryRange> SpanOf(MemoryRegion region) const;
};

// One file register: its full data address (bank * bank size + offset).
struct RegisterInfo {
    std::string name;                 // the name the listing uses
    std::vector<std::string> aliases; // other names the header gives the same address
    std::uint32_t address = 0;
    // Bit name per bit number, "" where none: RegisterBits of them, or none
    // at all for a register whose bits are unnamed. Most are, and a part
    // read only to rank it names none, so the names are not held in place.
    std::vector<std::string> bits;

    static constexpr std::size_t RegisterBits = 8;
    // The name of a bit, making room for the names first.
    [[nodiscard]] std::string &BitSlot(std::uint32_t bit)
    {
        if (bits.empty()) {
            bits.resize(RegisterBits);
        }
        return bits[bit];
    }
};

// On the 16-bit core config addresses are the header's byte addresses
// (0x300000, or the last flash page on the J parts) and values are bytes.
struct ConfigSetting {
    std::string name;          // "_FOSC_HS"
    std::uint32_t value = 0;   // the whole word with this setting, others erased
    std::uint32_t address = 0; // the config word it belongs to
};

struct ConfigWord {
    std::string name; // "_CONFIG1", or "_CONFIG" on single-word parts
    std::uint32_t address = 0;
};

struct Processor {
    std::string name;        // "PIC16F877A"
    std::string gputilsName; // "16f877a": for LIST P= and the header p16f877a.inc
    CoreKind core = CoreKind::MidRange;
    Family family = Family::Pic16xx14Bit; // whose set decodes it
    bool fromGputilsData = false;
    std::string note; // one line; non-empty when names are limited

    MemoryMap memory;

    std::uint32_t bankSize = 0x80; // data addresses per bank
    // The 16-bit core: data addresses below this in bank 0, and from 0xF00
    // plus this on, make the access bank. 0 on the 12/14-bit cores.
    std::uint32_t accessSplit = 0;
    std::uint32_t bankCount = 1;
    std::optional<std::uint32_t> maxRam;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> badRam; // inclusive ranges

    std::vector<RegisterInfo> registers;       // sorted by address
    std::vector<ConfigWord> configWords;       // sorted by address
    std::vector<ConfigSetting> configSettings; // in header order
    // Every other name the header defines (each bit's every name, ID and
    // device-ID locations), sorted: the assembler takes none of them again.
    std::vector<std::string> headerNames;

    // --- Queries for the listing ---

    // Offsets (0 .. bankSize-1) whose register is the same in every bank.
    [[nodiscard]] bool IsMirrored(std::uint32_t offset) const;
    // The register at this offset of this bank, or nullptr. A mirrored core
    // register answers in every bank.
    [[nodiscard]] const RegisterInfo *RegisterAt(std::uint32_t offset, std::uint32_t bank) const;
    [[nodiscard]] std::string_view RegisterName(std::uint32_t offset, std::uint32_t bank) const;
    // The name when every bank has the same register at this offset, else "".
    [[nodiscard]] std::string_view RegisterNameInEveryBank(std::uint32_t offset) const;
    // The distinct names at this offset over all banks, bank order.
    [[nodiscard]] std::vector<std::string_view> RegisterCandidates(std::uint32_t offset) const;
    // By full data address.
    [[nodiscard]] const RegisterInfo *RegisterAtAddress(std::uint32_t address) const;
    [[nodiscard]] const RegisterInfo *FindRegister(std::string_view name) const;
    // Bit name of a register, or "" where the header names none.
    [[nodiscard]] std::string_view BitName(std::uint32_t offset, std::uint32_t bank,
                                           std::uint32_t bit) const;
    [[nodiscard]] std::string_view BitNameAtAddress(std::uint32_t address, std::uint32_t bit) const;
    [[nodiscard]] bool IsBadRam(std::uint32_t address) const;

    [[nodiscard]] MemoryRegion RegionOf(std::uint32_t wordAddress) const
    {
        return memory.RegionOf(wordAddress);
    }
    // The settings of one config word, header order.
    [[nodiscard]] std::vector<const ConfigSetting *> SettingsOf(std::uint32_t configAddress) const;

    // Filled by the database; offsets of registers the same in every bank.
    std::vector<bool> mirroredOffsets;
};

} // namespace orvane
