#include "analysis/Identification.h"

// lib
#include "analysis/BankTracker.h"
#include "analysis/CodeAnalysis.h"
#include "analysis/Validation.h"
#include "isa/InstructionSet.h"
#include "processor/ProcessorDatabase.h"
#include "processor/ProcessorFallback.h"

// Std
#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace orvane {
namespace {

// Counts of loaded words (and of words a set leaves unmatched) below each
// address, so that any range of any part is counted in constant time: every
// part then costs a few subtractions, whatever the size of the image.
class PrefixCount {
public:
    PrefixCount() = default;
    // Kept as the runs of counted words, not a sum per word: a file holds a
    // few runs, and an array over the whole span cost a fresh page per 1,024
    // words for each of the dozen counts identify makes.
    template <typename Predicate> PrefixCount(std::uint32_t end, Predicate counts) : end_(end)
    {
        std::uint32_t total = 0;
        for (std::uint32_t a = 0; a < end; ++a) {
            if (!counts(a)) {
                continue;
            }
            if (runs_.empty() || runs_.back().last + 1 != a) {
                runs_.push_back(Run{a, a, total});
            } else {
                runs_.back().last = a;
            }
            ++total;
        }
        total_ = total;
    }
    // Words in [first, last], clipped to the counted span.
    [[nodiscard]] std::uint32_t Count(std::uint32_t first, std::uint32_t last) const
    {
        if (first >= end_) {
            return 0;
        }
        const std::uint32_t stop = last >= end_ ? end_ : last + 1;
        return Below(stop) - Below(first);
    }
    [[nodiscard]] std::uint32_t Total() const { return total_; }

private:
    struct Run {
        std::uint32_t first;
        std::uint32_t last;
        std::uint32_t before; // counted words below first
    };
    // Counted words below a.
    [[nodiscard]] std::uint32_t Below(std::uint32_t a) const
    {
        const auto it =
            std::upper_bound(runs_.begin(), runs_.end(), a,
                             [](std::uint32_t x, const Run &run) { return x < run.first; });
        if (it == runs_.begin()) {
            return 0;
        }
        const Run &run = *std::prev(it);
        return run.before + (std::min(a, run.last + 1) - run.first);
    }
    std::vector<Run> runs_;
    std::uint32_t end_ = 0;
    std::uint32_t total_ = 0;
};

struct Part {
    std::string name;
    std::string family;
    CoreKind core;
    const MemoryMap *map;
    const ProcessorSummary *summary; // nullptr for the maps of the cores
};

// Eight for each config byte at 0x300000.. the file sets where the part has
// no config word: the file was made for a part that has one there (an
// erased or cleared byte says nothing, as tools fill the gaps either way).
std::uint32_t ConfigBytesWithoutWord(const Processor &processor, const ProgramMemory &memory)
{
    std::uint32_t mismatch = 0;
    for (std::optional<std::uint32_t> a = memory.bytes.NextHeld(Pic18ConfigRegion.first);
         a.has_value() && *a < Pic18ConfigRegion.end; a = memory.bytes.NextHeld(*a + 1)) {
        const std::uint8_t value = memory.bytes.At(*a);
        const bool word = std::any_of(processor.configWords.begin(), processor.configWords.end(),
                                      [&](const ConfigWord &c) { return c.address == *a; });
        if (!word && value != 0x00 && value != 0xFF) {
            mismatch += 8;
        }
    }
    return mismatch;
}

// Bits of the loaded config words that are 0 where no named setting of the
// part clears them: a config word the part's settings cannot make. Settings
// clear bits of the erased word; those whose cleared bits all are cleared in
// the word may be among the ones it was made of, and together they must
// clear every cleared bit. Only the bits some setting of the part clears
// count: the others it does not implement, some parts read them back as 0
// and some compilers write them as 0, so they tell nothing.
std::uint32_t ConfigMismatch(const Processor &processor, const ProgramMemory &memory)
{
    const std::uint32_t width = LowMask(static_cast<std::uint8_t>(CoreWordWidth(processor.core)));
    std::uint32_t mismatch = 0;
    for (const ConfigWord &config : processor.configWords) {
        if (config.address >= memory.usedCount || !IsLoadedWord(memory.words[config.address])) {
            continue;
        }
        std::uint32_t implemented = 0;
        const auto settings = processor.SettingsOf(config.address);
        for (const ConfigSetting *setting : settings) {
            implemented |= ~setting->value & width;
        }
        const std::uint32_t cleared = ~memory.words[config.address] & implemented;
        std::uint32_t covered = 0;
        for (const ConfigSetting *setting : settings) {
            const std::uint32_t bits = ~setting->value & width;
            if ((bits & ~cleared) == 0) {
                covered |= bits;
            }
        }
        mismatch += static_cast<std::uint32_t>(std::popcount(cleared & ~covered));
    }
    return mismatch + ConfigBytesWithoutWord(processor, memory);
}

// ConfigMismatch for the 16-bit core, whose config is bytes: at 0x300000
// past the word image, or in the last flash page (the J parts) inside it.
// A part whose header names no settings tells nothing.
std::uint32_t Pic18ConfigMismatch(const Processor &processor, const ProgramMemory &memory)
{
    std::uint32_t mismatch = 0;
    for (const ConfigWord &config : processor.configWords) {
        const std::uint32_t address = config.address;
        std::uint32_t value = 0xFF;
        if (address >= 2 * MemoryWords) {
            if (!memory.bytes.Holds(address)) {
                continue;
            }
            value = memory.bytes.At(address);
        } else {
            const std::uint32_t word = memory.words[address / 2];
            if (address / 2 >= memory.usedCount || !IsLoadedWord(word)) {
                continue;
            }
            value = (address % 2 != 0 ? word >> 8 : word) & 0xFF;
        }
        const auto settings = processor.SettingsOf(address);
        std::uint32_t implemented = 0;
        for (const ConfigSetting *setting : settings) {
            implemented |= ~setting->value & 0xFF;
        }
        const std::uint32_t cleared = ~value & implemented;
        std::uint32_t covered = 0;
        for (const ConfigSetting *setting : settings) {
            const std::uint32_t bits = ~setting->value & 0xFF;
            if ((bits & ~cleared) == 0) {
                covered |= bits;
            }
        }
        mismatch += static_cast<std::uint32_t>(std::popcount(cleared & ~covered));
    }
    return mismatch + ConfigBytesWithoutWord(processor, memory);
}

// Bits set in the 16-bit file's config bytes at 0x300000.. that no setting
// of the part's word there clears: bits the part does not implement. A tool
// writes a word as the part's settings make it, its unimplemented bits as
// the part's header leaves them (clear), so set ones there point to a part
// whose word has those bits. An erased byte says nothing.
std::uint32_t Pic18ConfigStray(const Processor &processor, const ProgramMemory &memory)
{
    std::uint32_t stray = 0;
    for (const ConfigWord &config : processor.configWords) {
        if (config.address < Pic18ConfigRegion.first || config.address >= Pic18ConfigRegion.end ||
            !memory.bytes.Holds(config.address)) {
            continue;
        }
        const std::uint8_t value = memory.bytes.At(config.address);
        if (value == 0xFF) {
            continue;
        }
        std::uint32_t implemented = 0;
        for (const ConfigSetting *setting : processor.SettingsOf(config.address)) {
            implemented |= ~setting->value & 0xFF;
        }
        // Every part has the background-debug bit (CONFIG4L's top bit), set
        // when off, though the headers of some name no setting for it.
        if (config.address == Pic18ConfigRegion.first + 6) {
            implemented |= 0x80;
        }
        if (implemented != 0) {
            stray += static_cast<std::uint32_t>(std::popcount(value & ~implemented & 0xFFu));
        }
    }
    return stray;
}

// Whether the part has the extended set: a setting that clears bit 6 alone
// (XINST) of CONFIG4L, of CONFIG1L at 0x300000 (the K80 layout) or of the
// first config byte in the last flash page (the J parts). Read from the
// bits, as a part from the header cache has no setting names; over the
// gputils headers that give config words this agrees with the parts that
// name an XINST setting.
bool HasExtendedSet(const Processor &processor)
{
    // A header that names no settings tells nothing.
    if (processor.configSettings.empty()) {
        return true;
    }
    std::uint32_t first = ~std::uint32_t{0};
    for (const ConfigWord &config : processor.configWords) {
        first = std::min(first, config.address);
    }
    for (const ConfigWord &config : processor.configWords) {
        const std::uint32_t a = config.address;
        if (a != Pic18ConfigRegion.first + 6 && a != Pic18ConfigRegion.first &&
            !(a == first && a < Pic18ConfigRegion.first)) {
            continue;
        }
        for (const ConfigSetting *setting : processor.SettingsOf(a)) {
            if ((~setting->value & 0xFF) == 0x40) {
                return true;
            }
        }
    }
    return false;
}

// The data addresses a 16-bit file's code names outright: access-bank
// operands by their offset (each part splits the access bank its own way)
// and MOVFF's full addresses. Words decoded in address order, as data
// tables decode too; what they add counts against every part alike.
struct Pic18Accesses {
    std::array<bool, 256> access{};
    std::set<std::uint32_t> full;
};

Pic18Accesses Pic18AccessesOf(const ProgramMemory &memory)
{
    Pic18Accesses out;
    const InstructionSet &set = CoreRunsSetOf(CoreKind::Pic18);
    const std::uint32_t end = std::min(memory.usedCount, MemoryWords);
    for (std::uint32_t a = 0; a < end; ++a) {
        const std::uint32_t word = memory.words[a];
        if (!IsLoadedWord(word) || word == 0xFFFF) {
            continue;
        }
        const DecodedInstruction d = DecodeInstruction(&set, word, 2 * a);
        if (d.entry == nullptr) {
            continue;
        }
        const OperandKind kind = d.entry->kind;
        if ((kind == OperandKind::FileAccess || kind == OperandKind::FileDestAccess ||
             kind == OperandKind::FileBitAccess) &&
            d.a == 0) {
            out.access[d.f & 0xFFu] = true;
        } else if (kind == OperandKind::FileToFile && a + 1 < end) {
            const std::uint32_t second = memory.words[a + 1];
            const DecodedInstruction pair = DecodeInstructionPair(&set, word, &second, 2 * a);
            if (pair.words == 2) {
                out.full.insert(pair.f);
                out.full.insert(pair.k2);
                ++a;
            }
        }
    }
    return out;
}

// The distinct addresses of those the part has no register or RAM at.
std::uint32_t Pic18DataMisses(const Processor &processor, const Pic18Accesses &accesses)
{
    const std::uint32_t split = processor.accessSplit != 0 ? processor.accessSplit : 0x80;
    const auto lacks = [&processor](std::uint32_t address) {
        if (processor.RegisterAtAddress(address) != nullptr) {
            return false;
        }
        // RAM: below the SFRs, up to the part's last RAM address.
        return address >= 0xF00 || !processor.maxRam.has_value() || address > *processor.maxRam ||
               processor.IsBadRam(address);
    };
    std::uint32_t misses = 0;
    for (std::uint32_t f = split; f < 0x100; ++f) {
        if (accesses.access[f] && lacks(0xF00 + f)) {
            ++misses;
        }
    }
    for (const std::uint32_t address : accesses.full) {
        if (lacks(address)) {
            ++misses;
        }
    }
    return misses;
}

// The instruction sets of the families of a core.
std::vector<const InstructionSet *> SetsOfCore(CoreKind core)
{
    std::vector<const InstructionSet *> sets;
    for (const std::string_view family : FamilyNames) {
        if (CoreOfFamily(family) == core) {
            if (const InstructionSet *set = FindInstructionSet(family)) {
                sets.push_back(set);
            }
        }
    }
    return sets;
}

// Parts made to be programmed again (flash, "F", "LF", "HV" after the
// number) are what nearly all firmware read or built today is for; EPROM,
// one-time and ROM parts that fit as well come after them.
bool IsFlashPart(std::string_view name)
{
    if (name.substr(0, 3) != "PIC") {
        return false;
    }
    std::size_t i = 3;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
        ++i;
    }
    const std::string_view kind = name.substr(i);
    return kind.starts_with("F") || kind.starts_with("LF") || kind.starts_with("HV");
}

// A file register a program word names directly: its offset in the bank
// and the banks that may be selected there.
struct DataAccess {
    std::uint32_t offset = 0;
    std::uint64_t banks = 0;
    // DECFSZ/INCFSZ: a loop counter, which lives in RAM.
    bool counter = false;
    friend auto operator<=>(const DataAccess &, const DataAccess &) = default;
};

// The distinct file-register accesses of the loaded program words, each
// read as the core runs it, on the largest part of
// the core: with the banks the analysis finds where the processor can reach
// them from its vectors, and elsewhere with those the bank-bit writes before
// them leave.
std::vector<DataAccess> DataAccesses(const ProgramMemory &memory, CoreKind core,
                                     std::uint32_t programWords)
{
    const InstructionSet &runs = CoreRunsSetOf(core);
    const std::uint32_t end = std::min({memory.usedCount, programWords, MemoryWords});
    const std::vector<std::uint32_t> words = memory.words.Copy(0, end);
    // The banks, not where pointer writes land: the exact runs that prove
    // those cost most of the analysis, and what they sharpen hardly moves a
    // part's fit.
    AnalysisOptions options;
    options.exactRuns = false;
    const CodeAnalysis analysis = AnalyzeCode(
        words, MakeCoreDescription(core, programWords, FactsOfCore(core).mostBanks), options);
    BankTracker banks(analysis, words, FactsOfCore(core).mostBanks, programWords);
    std::set<DataAccess> accesses;
    // The labels by address, walked alongside.
    const std::vector<Label> &labels = analysis.Labels();
    auto label = labels.begin();
    for (std::uint32_t address = 0; address < end; ++address) {
        const std::uint32_t word = memory.words[address];
        while (label != labels.end() && label->address < address) {
            ++label;
        }
        const bool labelled = label != labels.end() && label->address == address;
        if (!IsLoadedWord(word) || labelled) {
            banks.Reset();
            if (!IsLoadedWord(word)) {
                continue;
            }
        }
        const DecodedInstruction decoded = DecodeInstruction(&runs, word, address);
        if (decoded.entry != nullptr && decoded.entry->fileBits != 0) {
            const InstructionMeaning &meaning = decoded.entry->meaning;
            const bool counter =
                meaning.flow == InstructionFlow::Skip &&
                (meaning.operation == Operation::Inc || meaning.operation == Operation::Dec);
            accesses.insert({decoded.f, banks.At(address).bits, counter});
        }
        banks.Step(address, decoded);
    }
    return {accesses.begin(), accesses.end()};
}

struct DataFit {
    // Accesses that find no data memory of the part in any bank they may use.
    std::uint32_t misses = 0;
    // Loop counters (DECFSZ/INCFSZ operands) in one known bank that land in
    // general-purpose RAM: on the right part a counter is a variable, not a
    // peripheral's register.
    std::uint32_t countersInRam = 0;
};

DataFit FitData(const Processor &processor, const std::vector<DataAccess> &accesses)
{
    DataFit fit;
    const std::uint32_t bankCount = std::clamp<std::uint32_t>(processor.bankCount, 1, 64);
    const std::uint64_t partBanks =
        bankCount >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bankCount) - 1;
    for (DataAccess access : accesses) {
        // The classic baseline banks only 0x10-0x1F; below, every bank is
        // bank 0. Where the code left the bank open, the banks the part has
        // are the ones it can mean.
        if (processor.core == CoreKind::Baseline && access.offset < 0x10) {
            access.banks = 1;
        } else if (std::popcount(access.banks) > 1 && (access.banks & partBanks) != 0) {
            access.banks &= partBanks;
        }
        bool found = false;
        for (std::uint64_t banks = access.banks; banks != 0 && !found; banks &= banks - 1) {
            const auto bank = static_cast<std::uint32_t>(std::countr_zero(banks));
            found = !processor.IsBadRam(bank * processor.bankSize + access.offset);
        }
        fit.misses += found ? 0u : 1u;
        if (access.counter && std::popcount(access.banks) == 1) {
            const std::uint32_t address =
                static_cast<std::uint32_t>(std::countr_zero(access.banks)) * processor.bankSize +
                access.offset;
            if (!processor.IsBadRam(address) && processor.RegisterAtAddress(address) == nullptr) {
                ++fit.countersInRam;
            }
        }
    }
    return fit;
}

// The maps of the cores, named for the core, where there is no data.
struct CoreMap {
    std::string name;
    CoreKind core;
    MemoryMap map;
};

std::vector<CoreMap> CoreMaps()
{
    std::vector<CoreMap> maps;
    for (const CoreKind core : {CoreKind::MidRange, CoreKind::Baseline, CoreKind::EnhancedMidRange,
                                CoreKind::EnhancedMidRange64, CoreKind::EnhancedBaseline}) {
        maps.push_back(
            {"any " + std::string(CoreKindName(core)) + " part", core, FallbackMemoryMap(core)});
    }
    return maps;
}

// Words (two bytes at an even address) the 16-bit core's byte image holds
// in [firstWord, lastWord], where either byte is held. Only the regions past
// the word image are asked for: ID, config and EEPROM.
std::uint32_t HeldWords(const ByteImage &bytes, std::uint32_t firstWord, std::uint32_t lastWord)
{
    std::uint32_t count = 0;
    const std::uint64_t stop =
        std::min<std::uint64_t>((std::uint64_t{lastWord} + 1) * 2, ByteImage::AddressLimit);
    std::uint64_t from = std::uint64_t{firstWord} * 2;
    while (from < stop) {
        const std::optional<std::uint32_t> next = bytes.NextHeld(static_cast<std::uint32_t>(from));
        if (!next || *next >= stop) {
            break;
        }
        ++count;
        from = (std::uint64_t{*next / 2} + 1) * 2;
    }
    return count;
}

// Orders parts by memory map (where each range lies and what it holds) and
// family: equal for the parts of one identification line.
struct ByMapAndFamily {
    bool operator()(const Part *a, const Part *b) const
    {
        const std::vector<MemoryRange> &x = a->map->ranges;
        const std::vector<MemoryRange> &y = b->map->ranges;
        const auto order = std::lexicographical_compare_three_way(
            x.begin(), x.end(), y.begin(), y.end(), [](const MemoryRange &p, const MemoryRange &q) {
                return std::tuple(p.first, p.last, p.region) <=>
                       std::tuple(q.first, q.last, q.region);
            });
        return order != 0 ? order < 0 : a->family < b->family;
    }
};

} // namespace

Identification Identify(const ProgramMemory &memory, const ProcessorDatabase &database)
{
    BuildInstructionSets();
    Identification result;
    const std::uint32_t end = std::min(memory.usedCount, MemoryWords);

    // The PIC18 parts are candidates for a file of their core only, and the
    // 12/14-bit parts for the others: its two-word code, or bytes where its
    // ID, config and EEPROM lie, tell a 16-bit file. The 12/14-bit parts'
    // maps rank their families whatever the file, as they did before the
    // PIC18 parts were read.
    const std::uint32_t firstByteWord = MemoryWords;
    const std::uint32_t byteRegionWords =
        HeldWords(memory.bytes, firstByteWord, ByteImage::AddressLimit / 2 - 1);
    const bool sixteenBit = byteRegionWords > 0 || HoldsSixteenBitCode(memory);

    std::vector<Part> parts;
    const auto coreMaps = CoreMaps();
    if (database.HasData()) {
        const std::span<const ProcessorSummary> summaries = database.Processors();
        parts.reserve(summaries.size());
        for (const ProcessorSummary &summary : summaries) {
            if (summary.core == CoreKind::Pic18 && !sixteenBit) {
                continue;
            }
            parts.push_back(
                {summary.name, summary.family, summary.core, &summary.memory, &summary});
        }
        result.dataNote = DataProblemsLine(database.LoadErrors());
    } else {
        for (const CoreMap &core : coreMaps) {
            parts.push_back(
                {core.name, std::string(FamilyFor(core.core, {})), core.core, &core.map, nullptr});
        }
    }

    // Where program memory can be, over every part and over the parts of each
    // core: the words past the end of a core's largest part are never asked
    // about for it.
    std::uint32_t programEnd = 0;
    std::map<CoreKind, std::uint32_t> coreProgramEnd;
    for (const Part &part : parts) {
        std::uint32_t &coreEnd = coreProgramEnd[part.core];
        for (const MemoryRange &range : part.map->ranges) {
            if (range.region == MemoryRegion::Program) {
                programEnd = std::max(programEnd, range.last + 1);
                coreEnd = std::max(coreEnd, range.last + 1);
            }
        }
    }
    programEnd = std::min(programEnd, end);

    const PrefixCount loaded(end,
                             [&memory](std::uint32_t a) { return IsLoadedWord(memory.words[a]); });
    result.loadedWords = loaded.Total();

    // Program words no set of a core matches: the older mid-range parts leave
    // bits free that the strict sets reject, and every part of the core runs
    // such a word, so a part is judged by all the sets of its core.
    std::map<CoreKind, PrefixCount> unmatchedByCore;
    const auto coreUnmatchedOf = [&](CoreKind core) -> const PrefixCount & {
        const auto it = unmatchedByCore.find(core);
        if (it != unmatchedByCore.end()) {
            return it->second;
        }
        // The part keeps only the bits of its word width.
        const std::uint32_t width = LowMask(static_cast<std::uint8_t>(CoreWordWidth(core)));
        const std::vector<const InstructionSet *> sets = SetsOfCore(core);
        const InstructionSet &runs = CoreRunsSetOf(core);
        return unmatchedByCore
            .emplace(core, PrefixCount(std::min(coreProgramEnd[core], programEnd),
                                       [&memory, sets, &runs, width](std::uint32_t a) {
                                           const std::uint32_t stored = memory.words[a];
                                           const std::uint32_t word = stored & width;
                                           return IsLoadedWord(stored) &&
                                                  LookupInstruction(&runs, word) == NoMatch &&
                                                  std::none_of(sets.begin(), sets.end(),
                                                               [word](const InstructionSet *set) {
                                                                   return LookupInstruction(
                                                                              set, word) != NoMatch;
                                                               });
                                       }))
            .first->second;
    };

    // Unmatched program words, per family that has a set.
    std::map<std::string, PrefixCount, std::less<>> unmatched;
    // familyEnd: past the program memory of every part of the family.
    const auto unmatchedOf = [&](std::string_view family,
                                 std::uint32_t familyEnd) -> const PrefixCount * {
        const auto it = unmatched.find(family);
        if (it != unmatched.end()) {
            return &it->second;
        }
        const InstructionSet *set = FindInstructionSet(family);
        if (set == nullptr) {
            return nullptr;
        }
        return &unmatched
                    .emplace(std::string(family),
                             PrefixCount(std::min(familyEnd, programEnd),
                                         [&memory, set](std::uint32_t a) {
                                             const std::uint32_t word = memory.words[a];
                                             return IsLoadedWord(word) &&
                                                    LookupInstruction(set, word) == NoMatch;
                                         }))
                    .first->second;
    };

    // Per family: the union of its parts' maps.
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        const std::string_view family = FamilyNames[i];
        std::vector<std::pair<std::uint32_t, std::uint32_t>> program;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> all;
        // Both PIC18 families decode every PIC18 part.
        const bool pic18Family = CoreOfFamily(family) == CoreKind::Pic18;
        for (const Part &part : parts) {
            if (pic18Family ? part.core != CoreKind::Pic18 : part.family != family) {
                continue;
            }
            for (const MemoryRange &range : part.map->ranges) {
                all.emplace_back(range.first, range.last);
                if (range.region == MemoryRegion::Program) {
                    program.emplace_back(range.first, range.last);
                }
            }
        }
        if (all.empty()) {
            // No part of the family in the data: the core's map.
            for (const MemoryRange &range : FallbackMemoryMap(CoreOfFamily(family)).ranges) {
                all.emplace_back(range.first, range.last);
                if (range.region == MemoryRegion::Program) {
                    program.emplace_back(range.first, range.last);
                }
            }
        }
        const auto merged = [](std::vector<std::pair<std::uint32_t, std::uint32_t>> spans) {
            std::sort(spans.begin(), spans.end());
            std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
            for (const auto &span : spans) {
                if (!out.empty() && span.first <= out.back().second + 1) {
                    out.back().second = std::max(out.back().second, span.second);
                } else {
                    out.push_back(span);
                }
            }
            return out;
        };
        FamilyRank rank{family, 0, 0};
        std::uint32_t familyEnd = 0;
        for (const auto &span : program) {
            familyEnd = std::max(familyEnd, span.second + 1);
        }
        const PrefixCount *bad = unmatchedOf(family, familyEnd);
        for (const auto &[first, last] : merged(program)) {
            rank.unmatched += bad != nullptr ? bad->Count(first, last) : loaded.Count(first, last);
        }
        std::uint32_t inside = 0;
        for (const auto &[first, last] : merged(all)) {
            inside += loaded.Count(first, last);
        }
        rank.outside = result.loadedWords - inside;
        result.families.push_back(rank);
    }
    std::stable_sort(result.families.begin(), result.families.end(),
                     [](const FamilyRank &a, const FamilyRank &b) {
                         return a.unmatched + a.outside < b.unmatched + b.outside;
                     });

    if (result.loadedWords == 0) {
        return result;
    }

    std::vector<ProcessorCandidate> candidates;
    std::vector<const Part *> partOf;
    for (const Part &part : parts) {
        if (database.HasData() && (part.core == CoreKind::Pic18) != sixteenBit) {
            continue;
        }
        std::uint32_t inside = 0;
        std::uint32_t program = 0;
        std::uint32_t bad = 0;
        const PrefixCount *unmatchedCount = &coreUnmatchedOf(part.core);
        std::uint32_t byteRegionInside = 0;
        for (const MemoryRange &range : part.map->ranges) {
            if (range.first >= firstByteWord) {
                if (range.region != MemoryRegion::Program) {
                    const std::uint32_t words = HeldWords(memory.bytes, range.first, range.last);
                    byteRegionInside += words;
                    inside += words;
                }
                continue;
            }
            const std::uint32_t words = loaded.Count(range.first, range.last);
            inside += words;
            if (range.region == MemoryRegion::Program) {
                program += words;
                bad += unmatchedCount != nullptr ? unmatchedCount->Count(range.first, range.last)
                                                 : words;
            }
        }
        if (inside - byteRegionInside != result.loadedWords ||
            (part.core == CoreKind::Pic18 && byteRegionInside != byteRegionWords)) {
            continue;
        }
        ProcessorCandidate candidate;
        candidate.name = part.name;
        candidate.family = part.family;
        candidate.core = part.core;
        candidate.programWords = part.map->programWords;
        candidate.unmatched = bad;
        candidate.dataWords = inside - program;
        candidates.push_back(std::move(candidate));
        partOf.push_back(&part);
    }

    // The config words tell parts of one memory map apart. Reading a part's
    // header costs about half a millisecond, so only the parts whose set
    // fits best are read, and only when the file has config words.
    std::uint32_t best = NoMatch;
    std::uint32_t mostData = 0;
    for (const ProcessorCandidate &candidate : candidates) {
        best = std::min(best, candidate.unmatched);
    }
    for (const ProcessorCandidate &candidate : candidates) {
        if (candidate.unmatched == best) {
            mostData = std::max(mostData, candidate.dataWords);
        }
    }
    // The headers of the best fits, read together so that the cache of what
    // ranking needs from them answers for all at once, and each dropped once
    // ranked: the candidates may be many, and holding every header read would
    // let the data decide how much memory identification holds.
    std::vector<std::size_t> ranked;
    std::vector<const ProcessorSummary *> rankedSummaries;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].unmatched == best && candidates[i].dataWords == mostData &&
            partOf[i]->summary != nullptr) {
            ranked.push_back(i);
            rankedSummaries.push_back(partOf[i]->summary);
        }
    }
    std::map<CoreKind, std::vector<DataAccess>> accessesOf;
    std::optional<Pic18Accesses> pic18Accesses;
    std::optional<PrefixCount> extendedOnly;
    std::vector<std::string> headerProblems;
    database.LoadForRanking(rankedSummaries, [&](std::size_t r, const LoadResult &header) {
        ProcessorCandidate &candidate = candidates[ranked[r]];
        const Part &part = *partOf[ranked[r]];
        if (!part.summary->incPath.empty() && !header.processor->fromGputilsData) {
            // A header that is there but refused: its part ranks on the
            // core's names, and the user reads why.
            headerProblems.push_back(header.message.substr(0, header.message.find(" So ")));
        }
        if (header.processor && part.core == CoreKind::Pic18) {
            // Its config bytes, and the registers the code names outright.
            candidate.configMismatch = Pic18ConfigMismatch(*header.processor, memory);
            candidate.configStray = Pic18ConfigStray(*header.processor, memory);
            // Words only the extended set runs, on a part without it.
            if (!HasExtendedSet(*header.processor)) {
                if (!extendedOnly.has_value()) {
                    const InstructionSet *standard = FindInstructionSet(FamilyName(Family::Pic18));
                    const InstructionSet *extended =
                        FindInstructionSet(FamilyName(Family::Pic18Extended));
                    extendedOnly = PrefixCount(programEnd, [&](std::uint32_t a) {
                        const std::uint32_t word = memory.words[a];
                        return IsLoadedWord(word) && standard != nullptr && extended != nullptr &&
                               LookupInstruction(standard, word) == NoMatch &&
                               LookupInstruction(extended, word) != NoMatch;
                    });
                }
                for (const MemoryRange &range : part.map->ranges) {
                    if (range.region == MemoryRegion::Program) {
                        candidate.unmatched += extendedOnly->Count(range.first, range.last);
                    }
                }
            }
            if (!pic18Accesses.has_value()) {
                pic18Accesses = Pic18AccessesOf(memory);
            }
            candidate.dataMisses = Pic18DataMisses(*header.processor, *pic18Accesses);
        } else if (header.processor) {
            candidate.configMismatch = ConfigMismatch(*header.processor, memory);
            auto accesses = accessesOf.find(part.core);
            if (accesses == accessesOf.end()) {
                std::uint32_t largest = 0;
                for (const Part &other : parts) {
                    if (other.core == part.core) {
                        largest = std::max(largest, other.map->programWords);
                    }
                }
                accesses =
                    accessesOf.emplace(part.core, DataAccesses(memory, part.core, largest)).first;
            }
            const DataFit fit = FitData(*header.processor, accesses->second);
            candidate.dataMisses = fit.misses;
            candidate.countersInRam = fit.countersInRam;
        }
    });
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::vector<bool> flash(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        flash[i] = IsFlashPart(candidates[i].name);
    }
    std::sort(order.begin(), order.end(), [&candidates, &flash](std::size_t a, std::size_t b) {
        const ProcessorCandidate &x = candidates[a];
        const ProcessorCandidate &y = candidates[b];
        // What the words show first: fewest words the core cannot run,
        // most config, ID and EEPROM words in their own regions, fewest
        // file registers the part lacks, fewest config bits its settings
        // cannot make, most loop counters in RAM. Then what is likely: a
        // flash part, the smallest program memory, the name. A 16-bit
        // file's config bytes come before its registers: a tool writes
        // them for the part, while the registers are read from every word,
        // data tables too, and each part splits the access bank its own way.
        const auto key = [](const ProcessorCandidate &c) {
            const bool pic18 = c.core == CoreKind::Pic18;
            return std::tuple(pic18 ? c.configMismatch : c.dataMisses,
                              pic18 ? c.configStray : c.configMismatch, pic18 ? c.dataMisses : 0u);
        };
        const bool xFlash = flash[a];
        const bool yFlash = flash[b];
        return std::tuple(x.unmatched, y.dataWords, key(x), y.countersInRam, yFlash, x.programWords,
                          x.name) < std::tuple(y.unmatched, x.dataWords, key(y), x.countersInRam,
                                               xFlash, y.programWords, y.name);
    });
    if (!headerProblems.empty()) {
        std::vector<std::string> problems = database.LoadErrors();
        problems.insert(problems.end(), headerProblems.begin(), headerProblems.end());
        result.dataNote = DataProblemsLine(problems);
    }

    // One line per memory map: the parts the words cannot tell apart by
    // where they lie, best fit first within the line.
    std::map<const Part *, std::size_t, ByMapAndFamily> lineOfMap;
    for (const std::size_t i : order) {
        const auto [it, added] = lineOfMap.emplace(partOf[i], result.processors.size());
        if (added) {
            result.processors.push_back(std::move(candidates[i]));
        } else {
            result.processors[it->second].sameMap.push_back(candidates[i].name);
        }
    }
    return result;
}

std::string DataProblemsLine(const std::vector<std::string> &loadErrors)
{
    if (loadErrors.empty()) {
        return {};
    }
    std::string line = loadErrors.front();
    if (loadErrors.size() > 1) {
        const std::size_t others = loadErrors.size() - 1;
        line += " (and " + std::to_string(others) + " other processor data file" +
                (others == 1 ? "" : "s") + " not used)";
    }
    return line;
}

std::string FormatFamilyRank(const FamilyRank &rank)
{
    char line[96];
    std::snprintf(line, sizeof line, "%7u  %7u  %.*s", rank.unmatched, rank.outside,
                  static_cast<int>(rank.family.size()), rank.family.data());
    return line;
}

std::string FormatCandidate(const ProcessorCandidate &candidate)
{
    char words[32];
    std::snprintf(words, sizeof words, "0x%X words", candidate.programWords);
    std::string line = candidate.name + "  (" + candidate.family + ", " + words;
    if (candidate.unmatched > 0) {
        line += ", " + std::to_string(candidate.unmatched) + " unmatched";
    }
    if (candidate.dataMisses > 0) {
        line += ", " + std::to_string(candidate.dataMisses) + " file registers it lacks";
    }
    if (candidate.configMismatch > 0) {
        line += ", " + std::to_string(candidate.configMismatch) + " config bits no setting makes";
    }
    if (candidate.configStray > 0) {
        line += ", " + std::to_string(candidate.configStray) + " config bits set it lacks";
    }
    if (!candidate.sameMap.empty()) {
        line += "; same map:";
        for (std::size_t i = 0; i < candidate.sameMap.size(); ++i) {
            line += (i == 0 ? " " : ", ") + candidate.sameMap[i];
        }
    }
    line += ")";
    return line;
}

} // namespace orvane
