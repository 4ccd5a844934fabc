/*
 * Answers the listing's questions about one processor from its sorted tables. Memory lookups run
 * one binary search over ranges that are sorted and do not overlap. Register lookups try the
 * bank's own address first, then the mirrored-offset table the database fills, then the bank-copy
 * rule for four-bank mid-range parts. Bit names come from the register found that way. Config
 * settings are filtered linearly in header order.
 */
#include "processor/Processor.h"

// Std
#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>

namespace orvane {

std::string_view MemoryRegionName(MemoryRegion region)
{
    switch (region) {
    case MemoryRegion::Program:
        return "program";
    case MemoryRegion::Config:
        return "config";
    case MemoryRegion::Id:
        return "id";
    case MemoryRegion::Eeprom:
        return "eeprom";
    case MemoryRegion::Outside:
        return "outside";
    }
    return "outside";
}

namespace {

// The first range that starts after the address. The ranges are sorted and
// apart (the database refuses a script whose blocks overlap): the one before
// it is the only one that may hold the address.
std::vector<MemoryRange>::const_iterator RangeAfter(const std::vector<MemoryRange> &ranges,
                                                    std::uint32_t wordAddress)
{
    // The comparator holds while address < range.first, so the result is the first range starting
    // past the address. With ranges [0,0x7FF] and [0x2007,0x2007], address 0x2007 gives end(), and
    // the range before it is the candidate.
    return std::upper_bound(
        ranges.begin(), ranges.end(), wordAddress,
        [](std::uint32_t address, const MemoryRange &range) { return address < range.first; });
}

} // namespace

const MemoryRange *MemoryMap::RangeOf(std::uint32_t wordAddress) const
{
    const auto after = RangeAfter(ranges, wordAddress);
    // At begin() every range starts past the address, or there are no ranges at all.
    if (after == ranges.begin()) {
        return nullptr;
    }
    const MemoryRange &candidate = *(after - 1);
    return candidate.Contains(wordAddress) ? &candidate : nullptr;
}

RegionStretch MemoryMap::StretchOf(std::uint32_t wordAddress) const
{
    const auto after = RangeAfter(ranges, wordAddress);
    // The gap starts out as the whole 32-bit space and is narrowed by the neighbours. With ranges
    // [0,0x7FF] and [0x2000,0x2003], address 0x1000 gives the gap 0x800..0x1FFF.
    RegionStretch gap{0, std::numeric_limits<std::uint32_t>::max(), MemoryRegion::Outside, nullptr};
    if (after != ranges.begin()) {
        const MemoryRange &candidate = *(after - 1);
        if (candidate.Contains(wordAddress)) {
            return {candidate.first, candidate.last, candidate.region, &candidate};
        }
        gap.first = candidate.last + 1;
    }
    if (after != ranges.end()) {
        // after->first is greater than the address, so it is at least 1 and subtracting one cannot
        // wrap.
        gap.last = after->first - 1;
    }
    return gap;
}

MemoryRegion MemoryMap::RegionOf(std::uint32_t wordAddress) const
{
    const MemoryRange *range = RangeOf(wordAddress);
    return range == nullptr ? MemoryRegion::Outside : range->region;
}

const MemoryRange *MemoryMap::FirstOf(MemoryRegion region) const
{
    // Ranges are sorted, so the first match is the region's lowest block.
    for (const MemoryRange &range : ranges) {
        if (range.region == region) {
            return &range;
        }
    }
    return nullptr;
}

std::optional<MemoryRange> MemoryMap::SpanOf(MemoryRegion region) const
{
    // The span can cover gaps and blocks of other regions that lie between the region's blocks.
    std::optional<MemoryRange> span;
    for (const MemoryRange &range : ranges) {
        if (range.region != region) {
            continue;
        }
        if (!span) {
            span = range;
        } else {
            span->first = std::min(span->first, range.first);
            span->last = std::max(span->last, range.last);
        }
    }
    return span;
}

bool Processor::IsMirrored(std::uint32_t offset) const
{
    // Offsets past the table count as unmirrored, so an unfilled table means that no offset is
    // mirrored.
    return offset < mirroredOffsets.size() && mirroredOffsets[offset];
}

const RegisterInfo *Processor::RegisterAtAddress(std::uint32_t address) const
{
    // Requires registers to be sorted by address; a duplicate address would return its first
    // entry.
    const auto it = std::lower_bound(
        registers.begin(), registers.end(), address,
        [](const RegisterInfo &info, std::uint32_t value) { return info.address < value; });
    return it != registers.end() && it->address == address ? &*it : nullptr;
}

namespace {

// On a 4-bank mid-range part, the bank 0 or 1 register whose copy lies at
// this offset of bank 2 or 3. These parts keep their special registers at
// the bottom of each bank; in banks 2 and 3 the places below the last
// register the header names there, which it neither names nor marks
// unimplemented, are the registers two banks down (the header leaves them
// unnamed). Above that last register lies RAM, never a copy.
const RegisterInfo *BankCopyAt(const Processor &processor, std::uint32_t offset, std::uint32_t bank)
{
    if (!processor.fromGputilsData || processor.core != CoreKind::MidRange ||
        processor.bankCount != 4 || bank < 2 || bank > 3) {
        return nullptr;
    }
    const std::uint32_t first = bank * processor.bankSize;
    const std::uint32_t address = first + offset;
    // An address marked bad or above maxRam is never a copy.
    if (processor.IsBadRam(address)) {
        return nullptr;
    }
    // end is the first register at or past the next bank's start, so prev(end) is the highest
    // register at or below this bank's top.
    const auto end = std::lower_bound(
        processor.registers.begin(), processor.registers.end(), first + processor.bankSize,
        [](const RegisterInfo &info, std::uint32_t value) { return info.address < value; });
    // Example with bankSize 0x80: in bank 2 (0x100) the highest named register is at 0x10F. Offset
    // 0x0A (0x10A) lies below it and answers with 0x0A in bank 0. Offset 0x20 (0x120) lies above
    // it and is RAM, so the result is null.
    if (end == processor.registers.begin() || std::prev(end)->address < first ||
        std::prev(end)->address <= address) {
        return nullptr;
    }
    return processor.RegisterAtAddress(address - 2 * processor.bankSize);
}

} // namespace

const RegisterInfo *Processor::RegisterAt(std::uint32_t offset, std::uint32_t bank) const
{
    if (offset >= bankSize) {
        return nullptr;
    }
    // A register named in this bank wins over a mirror, and a mirror wins over a bank copy. A
    // mirrored offset answers with the bank 0 register, whose address equals the offset.
    if (const RegisterInfo *info = RegisterAtAddress(bank * bankSize + offset)) {
        return info;
    }
    if (IsMirrored(offset)) {
        return RegisterAtAddress(offset);
    }
    return BankCopyAt(*this, offset, bank);
}

std::string_view Processor::RegisterName(std::uint32_t offset, std::uint32_t bank) const
{
    const RegisterInfo *info = RegisterAt(offset, bank);
    return info == nullptr ? std::string_view{} : std::string_view(info->name);
}

std::string_view Processor::RegisterNameInEveryBank(std::uint32_t offset) const
{
    // Every bank must give the same name as bank 0. With bankCount 1 the result is bank 0's name
    // alone.
    const RegisterInfo *first = RegisterAt(offset, 0);
    if (first == nullptr) {
        return {};
    }
    for (std::uint32_t bank = 1; bank < bankCount; ++bank) {
        const RegisterInfo *other = RegisterAt(offset, bank);
        if (other == nullptr || other->name != first->name) {
            return {};
        }
    }
    return first->name;
}

std::vector<std::string_view> Processor::RegisterCandidates(std::uint32_t offset) const
{
    std::vector<std::string_view> names;
    for (std::uint32_t bank = 0; bank < bankCount; ++bank) {
        if (const RegisterInfo *info = RegisterAt(offset, bank)) {
            if (std::find(names.begin(), names.end(), info->name) == names.end()) {
                names.push_back(info->name);
            }
        }
    }
    return names;
}

const RegisterInfo *Processor::FindRegister(std::string_view wanted) const
{
    // The sizes are compared first because three-iterator std::equal reads as many characters of
    // wanted as other has.
    const auto same = [wanted](std::string_view other) {
        return other.size() == wanted.size() &&
               std::equal(other.begin(), other.end(), wanted.begin(), [](char a, char b) {
                   return std::toupper(static_cast<unsigned char>(a)) ==
                          std::toupper(static_cast<unsigned char>(b));
               });
    };
    // Registers are scanned in address order, so a name held by two registers finds the lower one.
    for (const RegisterInfo &info : registers) {
        if (same(info.name) || std::any_of(info.aliases.begin(), info.aliases.end(),
                                           [&](const std::string &alias) { return same(alias); })) {
            return &info;
        }
    }
    return nullptr;
}

std::string_view Processor::BitNameAtAddress(std::uint32_t address, std::uint32_t bit) const
{
    const RegisterInfo *info = RegisterAtAddress(address);
    // bits is empty when a register has no named bits and holds eight entries otherwise, so this
    // size test covers both cases.
    if (info == nullptr || bit >= info->bits.size()) {
        return {};
    }
    return info->bits[bit];
}

std::string_view Processor::BitName(std::uint32_t offset, std::uint32_t bank,
                                    std::uint32_t bit) const
{
    // Goes through RegisterAt, so mirrored and copied registers report the bit names of the
    // register they stand for.
    const RegisterInfo *info = RegisterAt(offset, bank);
    if (info == nullptr || bit >= info->bits.size()) {
        return {};
    }
    return info->bits[bit];
}

bool Processor::IsBadRam(std::uint32_t address) const
{
    // Every address above maxRam is bad, whatever the listed ranges say.
    if (maxRam && address > *maxRam) {
        return true;
    }
    return std::any_of(badRam.begin(), badRam.end(), [address](const auto &range) {
        // Both ends are inclusive: the range {0x80, 0x8F} marks sixteen addresses.
        return address >= range.first && address <= range.second;
    });
}

std::vector<const ConfigSetting *> Processor::SettingsOf(std::uint32_t configAddress) const
{
    std::vector<const ConfigSetting *> settings;
    // A linear scan keeps header order; settings filed under another address are skipped.
    for (const ConfigSetting &setting : configSettings) {
        if (setting.address == configAddress) {
            settings.push_back(&setting);
        }
    }
    return settings;
}

} // namespace orvane
