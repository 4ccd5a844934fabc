/*
 * Picks the memory map validation uses for a typed processor and counts an image's loaded words by
 * the region of that map. ValidationTargetFor trims the name and uses the set's core map when the
 * name is empty. Otherwise it tries the database's resolved parts, then its Load, and refuses a
 * part whose family contradicts a family the user gave. CountByRegion walks the ranges once over
 * the word image, then counts the 16-bit core's other regions from the byte image.
 */
#include "commands/ProcessorValidation.h"

// lib
#include "analysis/Validation.h"
#include "listing/SymbolicListing.h"
#include "processor/ProcessorDatabase.h"
#include "processor/ProcessorFallback.h"

// Std
#include <algorithm>
#include <cstdio>

namespace orvane {

RegionCounts CountByRegion(const InstructionSet &set, const ProgramMemory &memory,
                           const MemoryMap &map)
{
    RegionCounts counts;
    // Only words below both usedCount and the word image size are walked here; the byte image past
    // MemoryWords is left to the second loop.
    const std::uint32_t end = std::min(memory.usedCount, MemoryWords);
    const auto outside = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t a = from; a < to; ++a) {
            if (IsLoadedWord(memory.words[a])) {
                if (counts.outside++ == 0) {
                    counts.firstOutside = a;
                }
            }
        }
    };
    // The ranges are sorted: walk them once instead of looking up every word.
    std::uint32_t address = 0;
    for (const MemoryRange &range : map.ranges) {
        // Because the ranges are sorted by first address, once one starts at or past end no later
        // range can hold a walked word.
        if (range.first >= end) {
            break;
        }
        if (range.first > address) {
            outside(address, range.first);
            address = range.first;
        }
        // The range is clamped to end. For example, range 0x2000..0x2007 with end 0x2004 stops at
        // 0x2004; otherwise stop is last + 1.
        const std::uint32_t stop = range.last >= end ? end : range.last + 1;
        // address is not reset to range.first, so a word lying in overlapping ranges is counted
        // only under the first range that reaches it.
        for (; address < stop; ++address) {
            const std::uint32_t word = memory.words[address];
            if (!IsLoadedWord(word)) {
                continue;
            }
            switch (range.region) {
            case MemoryRegion::Program:
                ++counts.program;
                if (LookupInstruction(&set, word) == NoMatch) {
                    ++counts.programUnmatched;
                }
                break;
            case MemoryRegion::Config:
                ++counts.config;
                break;
            case MemoryRegion::Id:
                ++counts.id;
                break;
            case MemoryRegion::Eeprom:
                ++counts.eeprom;
                break;
            case MemoryRegion::Outside:
                if (counts.outside++ == 0) {
                    counts.firstOutside = address;
                }
                break;
            }
        }
    }
    outside(address, end);
    // The 16-bit core's ID, config and EEPROM lie past the word image, in
    // its bytes: a word there counts where either of its bytes is held.
    for (const MemoryRange &range : map.ranges) {
        // Only ranges that start past the word image and are not program memory are counted here,
        // so no word counted above is counted twice.
        if (range.first < MemoryWords || range.region == MemoryRegion::Program) {
            continue;
        }
        for (std::uint64_t word = range.first;
             word <= range.last && word * 2 < ByteImage::AddressLimit; ++word) {
            bool held = false;
            (void)memory.bytes.WordAt(static_cast<std::uint32_t>(word * 2), &held);
            if (!held) {
                continue;
            }
            if (range.region == MemoryRegion::Config) {
                ++counts.config;
            } else if (range.region == MemoryRegion::Id) {
                ++counts.id;
            } else if (range.region == MemoryRegion::Eeprom) {
                ++counts.eeprom;
            }
        }
    }
    return counts;
}

std::string_view FamilyNameOf(const InstructionSet &set)
{
    const std::optional<Family> family = FamilyOfSet(set);
    // A set outside every family yields an empty name, and ValidationTargetFor then picks the core
    // by word width.
    return family ? FamilyNames[static_cast<std::size_t>(*family)] : std::string_view();
}

std::string OutsideWarningText(std::string_view processorName, std::uint32_t count,
                               std::uint32_t firstAddress)
{
    char first[16];
    // The address is printed with at least four hex digits, so 0x5 prints as 0x0005.
    std::snprintf(first, sizeof first, "0x%04X", firstAddress);
    return "Words outside the memory of " + std::string(processorName) + ": " +
           std::to_string(count) + ", first at " + first;
}

Result<ValidationTarget> ValidationTargetFor(const ProcessorDatabase &database,
                                             std::string_view typedProcessor,
                                             const InstructionSet &set, bool familyGiven)
{
    ValidationTarget target;
    // Only spaces and tabs are trimmed from both ends of the typed name.
    const auto notSpace = [](char c) { return c != ' ' && c != '\t'; };
    const auto begin = std::find_if(typedProcessor.begin(), typedProcessor.end(), notSpace);
    const auto end = std::find_if(typedProcessor.rbegin(), typedProcessor.rend(), notSpace).base();
    const std::string_view typed =
        begin < end ? std::string_view(&*begin, static_cast<std::size_t>(end - begin))
                    : std::string_view();
    if (typed.empty()) {
        const std::string_view family = FamilyNameOf(set);
        // With no processor named, the set's family picks the core. A set in no family counts as
        // baseline when its words are 12 bits wide, and as mid-range otherwise.
        const CoreKind core = !family.empty()       ? CoreOfFamily(family)
                              : set.wordWidth == 12 ? CoreKind::Baseline
                                                    : CoreKind::MidRange;
        target.name = "the " + std::string(CoreKindName(core)) + " core";
        target.map = FallbackMemoryMap(core);
        return target;
    }
    // Why the given family cannot decode the named part; "" where it can.
    const auto otherCore = [&](const ValidationTarget &named) {
        const std::optional<Family> own = FamilyNamed(named.family);
        // A contradiction is checked only when the family was given and the part's family name is
        // one FamilyNamed knows.
        return familyGiven && own ? FamilyContradiction(named.name, *own, FamilyNameOf(set))
                                  : std::string();
    };
    const auto checked = [&](ValidationTarget &named) -> Result<ValidationTarget> {
        if (std::string refused = otherCore(named); !refused.empty()) {
            return Fail(std::move(refused));
        }
        return std::move(named);
    };
    const ResolveResult resolved = database.Resolve(typed);
    if (resolved) {
        target.name = (*resolved)->name;
        target.family = (*resolved)->family;
        target.map = (*resolved)->memory;
        return checked(target);
    }
    const Result<LoadResult> attempt = database.Load(typed);
    // A name the database can neither resolve nor load is refused with the database's own error.
    if (!attempt) {
        return Fail(attempt.Error());
    }
    const LoadResult &loaded = *attempt;
    // A part number the data does not know: the core's map stands in, with
    // the note disassemble gives for it (a likely slip names the parts it
    // may have meant).
    target.name = loaded.processor->name;
    target.family = std::string(FamilyName(loaded.processor->family));
    target.map = loaded.processor->memory;
    target.note = loaded.message;
    return checked(target);
}

} // namespace orvane
