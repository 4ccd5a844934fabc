/*
 * Builds a processor from a core's built-in knowledge alone, for use when no gputils data
 * describes the part. FallbackProcessor names the part from the typed name, takes its memory map
 * from FallbackMemoryMap, adds the core registers from the tables here, and names config words
 * after the .config range. It then calls FinishBanks, which sorts the registers, sets the bank
 * size and bank count, and marks which offsets hold the same register in every bank.
 */
#include "processor/ProcessorFallback.h"

// lib
#include "processor/PartNumbers.h"

// Std
#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>

namespace orvane {
namespace {

// A register the core always has: its data address and its bit names by bit number. An empty list
// leaves every bit unnamed.
struct CoreRegister {
    const char *name;
    std::uint32_t address;
    std::initializer_list<std::pair<std::uint32_t, const char *>> bits;
};

// Only what every part of the core has at these addresses: a bit whose name
// differs between parts of one core (INTCON bit 6 is PEIE on most mid-range
// parts, EEIE on others) is left out.
const std::initializer_list<std::pair<std::uint32_t, const char *>> StatusBitsCommon = {
    {0, "C"}, {1, "DC"}, {2, "Z"}, {3, "NOT_PD"}, {4, "NOT_TO"}};

// Besides the common STATUS bits, the mid-range STATUS table adds the bank-select bits RP0, RP1
// and IRP. OPTION_REG sits at 0x81, which is bank 1.
const CoreRegister MidRangeRegisters[] = {
    {"INDF", 0x00, {}},
    {"TMR0", 0x01, {}},
    {"PCL", 0x02, {}},
    {"STATUS",
     0x03,
     {{0, "C"},
      {1, "DC"},
      {2, "Z"},
      {3, "NOT_PD"},
      {4, "NOT_TO"},
      {5, "RP0"},
      {6, "RP1"},
      {7, "IRP"}}},
    {"FSR", 0x04, {}},
    {"PCLATH", 0x0A, {}},
    {"INTCON", 0x0B, {{1, "INTF"}, {2, "T0IF"}, {4, "INTE"}, {5, "T0IE"}, {7, "GIE"}}},
    {"OPTION_REG",
     0x81,
     {{0, "PS0"}, {1, "PS1"}, {2, "PS2"}, {3, "PSA"}, {4, "T0SE"}, {5, "T0CS"}}},
};

// The twelve registers at 0x00 to 0x0B are exactly the offsets FinishBanks mirrors for the
// enhanced cores.
const CoreRegister EnhancedRegisters[] = {
    {"INDF0", 0x00, {}},  {"INDF1", 0x01, {}},
    {"PCL", 0x02, {}},    {"STATUS", 0x03, StatusBitsCommon},
    {"FSR0L", 0x04, {}},  {"FSR0H", 0x05, {}},
    {"FSR1L", 0x06, {}},  {"FSR1H", 0x07, {}},
    {"BSR", 0x08, {}},    {"WREG", 0x09, {}},
    {"PCLATH", 0x0A, {}}, {"INTCON", 0x0B, {{6, "PEIE"}, {7, "GIE"}}},
};

// The baseline core registers; file 5 is a port or OSCCAL depending on the
// part and is added per family below.
const CoreRegister BaselineRegisters[] = {
    {"INDF", 0x00, {}}, {"TMR0", 0x01, {}}, {"PCL", 0x02, {}}, {"STATUS", 0x03, StatusBitsCommon},
    {"FSR", 0x04, {}},
};

MemoryRange Range(std::uint32_t first, std::uint32_t last, MemoryRegion region,
                  std::string_view name)
{
    return MemoryRange{first, last, region, std::string(name)};
}

// Page p spans p*pageSize to (p+1)*pageSize-1. For example, pageSize 0x800 and count 2 give
// 0x000-0x7FF and 0x800-0xFFF, with programWords 0x1000. Each page goes into both pages and
// ranges.
void AddPages(MemoryMap &map, std::uint32_t pageSize, std::uint32_t count)
{
    for (std::uint32_t page = 0; page < count; ++page) {
        MemoryRange range =
            Range(page * pageSize, (page + 1) * pageSize - 1, MemoryRegion::Program, "page");
        range.name += std::to_string(page);
        map.pages.push_back(range);
        map.ranges.push_back(range);
        map.programWords += pageSize;
    }
}

void AddRegister(Processor &processor, const CoreRegister &source)
{
    RegisterInfo info;
    info.name = source.name;
    info.address = source.address;
    for (const auto &[bit, name] : source.bits) {
        info.BitSlot(bit) = name;
    }
    processor.registers.push_back(std::move(info));
}

} // namespace

MemoryMap FallbackMemoryMap(CoreKind core)
{
    MemoryMap map;
    // PIC18 gets an empty map here.
    if (IsPic18(core)) {
        // Byte-addressed regions the word map cannot hold: the 16-bit core
        // has its own image.
        return map;
    }
    const CoreFacts &facts = FactsOfCore(core);
    AddPages(map, facts.pageWords, facts.defaultPages);
    // Pages come first, in order. Only the ranges added after them are sorted by start, and the
    // stable sort keeps equal starts in the order they were added.
    const std::size_t pages = map.ranges.size();
    const auto add = [&map](WordSpan words, MemoryRegion region, std::string_view name) {
        // A core with no ID, device ID, config or EEPROM words gets no range for that region.
        if (!words.Empty()) {
            map.ranges.push_back(Range(words.first, words.last, region, name));
        }
    };
    add(facts.idWords, MemoryRegion::Id, ".idlocs");
    add(facts.deviceId, MemoryRegion::Config, ".devid");
    add(facts.configWords, MemoryRegion::Config, ".config");
    add(facts.eeprom, MemoryRegion::Eeprom, facts.eepromName);
    std::stable_sort(map.ranges.begin() + static_cast<std::ptrdiff_t>(pages), map.ranges.end(),
                     [](const MemoryRange &x, const MemoryRange &y) { return x.first < y.first; });
    return map;
}

// Sets bank size and count from the core facts and maxRam, then works out mirroredOffsets. It must
// run after every register is added, because the mirror check looks registers up by address.
void FinishBanks(Processor &processor, const std::vector<std::uint32_t> &sharedOffsets)
{
    std::sort(processor.registers.begin(), processor.registers.end(),
              [](const RegisterInfo &a, const RegisterInfo &b) { return a.address < b.address; });
    processor.bankSize = FactsOfCore(processor.core).bankSize;
    std::uint32_t banks = 1;
    if (processor.maxRam) {
        // maxRam is the highest data address. For example, 0x1FF with a bank size of 0x80 gives 3
        // + 1 = 4 banks.
        banks = *processor.maxRam / processor.bankSize + 1;
    } else {
        banks = FactsOfCore(processor.core).defaultBanks;
    }
    if (processor.core == CoreKind::EnhancedMidRange64) {
        // EnhancedMidRange64 always gets at least 64 banks, and the clamp keeps every core between
        // 1 and 64.
        banks = std::max<std::uint32_t>(banks, 64);
    }
    processor.bankCount = std::clamp<std::uint32_t>(banks, 1, 64);

    // The core's own registers sit at these offsets of every bank.
    std::vector<std::uint32_t> mirrored;
    switch (processor.core) {
    case CoreKind::Baseline:
    case CoreKind::EnhancedBaseline:
        mirrored = {0x00, 0x02, 0x03, 0x04};
        break;
    case CoreKind::MidRange:
        mirrored = {0x00, 0x02, 0x03, 0x04, 0x0A, 0x0B};
        break;
    case CoreKind::EnhancedMidRange:
    case CoreKind::EnhancedMidRange64:
        mirrored = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
        break;
    case CoreKind::Pic18: // one access bank, no mirrors
        break;
    }
    mirrored.insert(mirrored.end(), sharedOffsets.begin(), sharedOffsets.end());

    // There is one flag per offset within a bank. Listed offsets at or past bankSize stay false.
    processor.mirroredOffsets.assign(processor.bankSize, false);
    for (const std::uint32_t offset : mirrored) {
        if (offset >= processor.bankSize) {
            continue;
        }
        // A register of its own at this offset in another bank means the
        // offset is not the same everywhere on this part, whatever the core
        // usually does.
        const RegisterInfo *base = processor.RegisterAtAddress(offset);
        bool same = true;
        for (std::uint32_t bank = 1; bank < processor.bankCount && same; ++bank) {
            const RegisterInfo *other =
                processor.RegisterAtAddress(bank * processor.bankSize + offset);
            // An offset counts as mirrored when each later bank either has no register there or
            // has one named like bank 0's. A register in another bank where bank 0 has none breaks
            // the mirror.
            same = other == nullptr || (base != nullptr && other->name == base->name);
        }
        processor.mirroredOffsets[offset] = same;
    }
}

// The note defaults to LimitedNamesNote when the caller gives none.
Processor FallbackProcessor(CoreKind core, std::string_view typedName, std::string_view note)
{
    Processor processor;
    processor.core = core;
    const std::string key = NormalizeProcessorName(typedName);
    if (!key.empty()) {
        // The key "16F877A" becomes the name "PIC16F877A" and the gputilsName "16f877a". A key
        // starting with a letter is kept as the name unchanged.
        processor.name = std::isdigit(static_cast<unsigned char>(key.front())) ? "PIC" + key : key;
        processor.gputilsName = key;
        std::transform(processor.gputilsName.begin(), processor.gputilsName.end(),
                       processor.gputilsName.begin(), [](char c) {
                           return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                       });
    }
    // When the core and key name no family, the part falls back to Pic16xx14Bit.
    processor.family = FamilyNamed(FamilyFor(core, key)).value_or(Family::Pic16xx14Bit);
    processor.fromGputilsData = false;
    processor.note = note.empty() ? std::string(LimitedNamesNote) : std::string(note);
    processor.memory = FallbackMemoryMap(core);

    switch (core) {
    case CoreKind::MidRange:
        for (const CoreRegister &reg : MidRangeRegisters) {
            AddRegister(processor, reg);
        }
        break;
    case CoreKind::EnhancedMidRange:
    case CoreKind::EnhancedMidRange64:
        for (const CoreRegister &reg : EnhancedRegisters) {
            AddRegister(processor, reg);
        }
        break;
    case CoreKind::Baseline:
    case CoreKind::EnhancedBaseline:
        for (const CoreRegister &reg : BaselineRegisters) {
            AddRegister(processor, reg);
        }
        // The Pic16xx12Bit set gets PORTA and PORTB at files 5 and 6. Every other baseline part
        // gets OSCCAL at file 5.
        if (processor.family == Family::Pic16xx12Bit) {
            AddRegister(processor, {"PORTA", 0x05, {}});
            AddRegister(processor, {"PORTB", 0x06, {}});
        } else {
            AddRegister(processor, {"OSCCAL", 0x05, {}});
        }
        if (processor.family == Family::Pic16xx12Bit) {
            // The page bits of the 2K parts of this set.
            processor.registers[3].BitSlot(5) = "PA0";
            processor.registers[3].BitSlot(6) = "PA1";
        }
        break;
    case CoreKind::Pic18:
        break;
    }

    // A single .config word is named "_CONFIG". A range such as 0x2007-0x2008 gives "_CONFIG1" and
    // "_CONFIG2".
    for (const MemoryRange &range : processor.memory.ranges) {
        if (range.region == MemoryRegion::Config && range.name == ".config") {
            for (std::uint32_t address = range.first; address <= range.last; ++address) {
                const bool single = range.first == range.last;
                processor.configWords.push_back(
                    {single ? std::string("_CONFIG")
                            : "_CONFIG" + std::to_string(address - range.first + 1),
                     address});
            }
        }
    }
    // No shared offsets are passed, so only the core's own offsets can be marked mirrored.
    FinishBanks(processor, {});
    return processor;
}

} // namespace orvane
