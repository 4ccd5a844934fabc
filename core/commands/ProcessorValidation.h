#pragma once

// Validation that knows the processor: only program-memory words count as
// errors; config, ID and EEPROM words are data the programmer writes, and
// words outside every region of the processor point at the wrong processor.
// Used in symbolic mode (see ListingOptions.h).

// lib
#include "Result.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "processor/Processor.h"

// Std
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class ProcessorDatabase;

struct RegionCounts {
    std::uint32_t programUnmatched = 0; // program words no row of the set matches
    std::uint32_t program = 0;          // loaded program words
    std::uint32_t config = 0;
    std::uint32_t id = 0;
    std::uint32_t eeprom = 0;
    std::uint32_t outside = 0;
    std::optional<std::uint32_t> firstOutside; // word address
};

// Counts the loaded words of the image (below usedCount) by the region of
// the map they lie in, and the program words the set does not match.
[[nodiscard]] RegionCounts CountByRegion(const InstructionSet &set, const ProgramMemory &memory,
                                         const MemoryMap &map);

// The name of a set InstructionSetOf gives, or "" for another set.
[[nodiscard]] std::string_view FamilyNameOf(const InstructionSet &set);

// "Words outside the memory of PIC16F877A: 3, first at 0x2010".
[[nodiscard]] std::string OutsideWarningText(std::string_view processorName, std::uint32_t count,
                                             std::uint32_t firstAddress);

// The memory map validation uses: the processor's own, or without one the
// map every part of the set's core shares (FallbackMemoryMap).
struct ValidationTarget {
    std::string name;   // "PIC16F877A", or "the mid-range (14-bit) core"
    std::string family; // the named part's family; "" when none is named
    MemoryMap map;
    std::string note; // one line when the name is not in the data; else ""
};

// typedProcessor may be empty. The set decides the core when no processor
// is named. Where the set is the family the user chose (familyGiven), a part
// of another core is refused as the symbolic listing refuses it; a name that
// is no part is refused with the closest names.
[[nodiscard]] Result<ValidationTarget> ValidationTargetFor(const ProcessorDatabase &database,
                                                           std::string_view typedProcessor,
                                                           const InstructionSet &set,
                                                           bool familyGiven = true);

} // namespace orvane
