/*
 * Ranks the processor families, and the parts, that could have produced a loaded program image.
 * Identify counts the loaded words once into prefix sums. For each family it merges its parts'
 * maps, then counts the loaded words outside them and the program words that the family's
 * instruction set does not decode. Each part whose map holds every loaded word becomes a
 * candidate. Config words are scored only for the best-fitting candidates, and candidates sharing
 * a map, family and config score fold into one line. The two Format functions render one ranked
 * line each.
 */
#include "Identification.h"

// lib
#include "InstructionSet.h"
#include "ProcessorDatabase.h"
#include "ProcessorFallback.h"
#include "ProcessorValidation.h"
#include "SymbolicListing.h"

// Std
#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>

namespace orvane {
namespace {

// Counts of loaded words (and of words a set leaves unmatched) below each
// address, so that any range of any part is counted in constant time: every
// part then costs a few subtractions, whatever the size of the image.
class PrefixCount {
public:
    PrefixCount() = default;
    // sums_ gets end+1 entries, and sums_[a] counts the addresses below a that the predicate
    // accepts; with words 0 and 2 loaded and end 3, sums_ is {0,1,1,2}.
    template <typename Predicate> PrefixCount(std::uint32_t end, Predicate counts)
    {
        sums_.resize(std::size_t{end} + 1);
        std::uint32_t total = 0;
        for (std::uint32_t a = 0; a < end; ++a) {
            sums_[a] = total;
            total += counts(a) ? 1u : 0u;
        }
        sums_[end] = total;
    }
    // Words in [first, last], clipped to the counted span.
    [[nodiscard]] std::uint32_t Count(std::uint32_t first, std::uint32_t last) const
    {
        const std::uint32_t end = End();
        if (first >= end) {
            return 0;
        }
        // stop is exclusive, and a last at or past end clips to end: with end 3, Count(1, 0xFFFF)
        // is sums_[3]-sums_[1] = 1. Callers pass first <= last.
        const std::uint32_t stop = last >= end ? end : last + 1;
        return sums_[stop] - sums_[first];
    }
    // A default-constructed counter has no sums, so both Total and Count return 0.
    [[nodiscard]] std::uint32_t Total() const { return sums_.empty() ? 0 : sums_.back(); }

private:
    [[nodiscard]] std::uint32_t End() const
    {
        return sums_.empty() ? 0 : static_cast<std::uint32_t>(sums_.size() - 1);
    }
    std::vector<std::uint32_t> sums_;
};

struct Part {
    std::string name;
    std::string family;
    CoreKind core;
    const MemoryMap *map;
    const ProcessorSummary *summary; // nullptr for the maps of the cores
};

// Bits of the loaded config words that are 0 where no named setting of the
// part clears them: a config word the part's settings cannot make. Settings
// clear bits of the erased word; those whose cleared bits all are cleared in
// the word may be among the ones it was made of, and together they must
// clear every cleared bit.
std::uint32_t ConfigMismatch(const Processor &processor, const ProgramMemory &memory)
{
    // cleared holds the bits that are 0 in the loaded word; a setting counts only if every bit it
    // clears is cleared there. If width is 0x3FFF and the word is 0x3F7F, cleared is 0x0080. A
    // setting 0x3F7F covers it, and a setting 0x3FFE (clearing 0x0001) is skipped, so the mismatch
    // is 0.
    const std::uint32_t width = LowMask(static_cast<std::uint8_t>(CoreWordWidth(processor.core)));
    std::uint32_t mismatch = 0;
    for (const ConfigWord &config : processor.configWords) {
        // Config words past usedCount or not loaded add nothing, so a file without config words
        // scores 0.
        if (config.address >= memory.usedCount || !IsLoadedWord(memory.words[config.address])) {
            continue;
        }
        const std::uint32_t cleared = ~memory.words[config.address] & width;
        std::uint32_t covered = 0;
        for (const ConfigSetting *setting : processor.SettingsOf(config.address)) {
            const std::uint32_t bits = ~setting->value & width;
            if ((bits & ~cleared) == 0) {
                covered |= bits;
            }
        }
        // Adds the unmade bits of every config word, so the score is a bit count over the whole
        // part.
        mismatch += static_cast<std::uint32_t>(std::popcount(cleared & ~covered));
    }
    return mismatch;
}

// The maps of the cores, named for the core, where there is no data.
struct CoreMap {
    std::string name;
    CoreKind core;
    MemoryMap map;
};

// Yields one map per listed core, named "any <core> part", for use when the database is empty.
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

// Writes each range as hex first-last plus its region number, so two maps share a key only when
// their range lists match entry by entry in order.
std::string MapKey(const MemoryMap &map)
{
    std::string key;
    char buffer[32];
    for (const MemoryRange &range : map.ranges) {
        std::snprintf(buffer, sizeof buffer, "%X-%X:%u;", range.first, range.last,
                      static_cast<unsigned>(range.region));
        key += buffer;
    }
    return key;
}

} // namespace

Identification Identify(const ProgramMemory &memory, const ProcessorDatabase &database)
{
    BuildInstructionSets();
    Identification result;
    // Every count below is bounded by both usedCount and MemoryWords.
    const std::uint32_t end = std::min(memory.usedCount, MemoryWords);

    std::vector<Part> parts;
    // Kept alive for the whole call: when the database has no data, each Part::map points into
    // these maps.
    const auto coreMaps = CoreMaps();
    if (database.HasData()) {
        for (const ProcessorSummary &summary : database.Processors()) {
            parts.push_back(
                {summary.name, summary.family, summary.core, &summary.memory, &summary});
        }
    } else {
        for (const CoreMap &core : coreMaps) {
            parts.push_back(
                {core.name, std::string(FamilyFor(core.core, {})), core.core, &core.map, nullptr});
        }
    }

    // Where program memory can be, over every part.
    std::uint32_t programEnd = 0;
    for (const Part &part : parts) {
        for (const MemoryRange &range : part.map->ranges) {
            if (range.region == MemoryRegion::Program) {
                programEnd = std::max(programEnd, range.last + 1);
            }
        }
    }
    // programEnd bounds the unmatched counters, since only program ranges of some part are ever
    // counted against them.
    programEnd = std::min(programEnd, end);

    const PrefixCount loaded(end,
                             [&memory](std::uint32_t a) { return IsLoadedWord(memory.words[a]); });
    result.loadedWords = loaded.Total();

    // Unmatched program words, per family that has a set.
    std::map<std::string, PrefixCount, std::less<>> unmatched;
    // Builds one counter per family on first use and caches it. A std::map element's address stays
    // valid across later emplaces, so the returned pointers hold. A family with no set yields
    // nullptr, and the callers then count every loaded program word as unmatched.
    const auto unmatchedOf = [&](std::string_view family) -> const PrefixCount * {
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
                             PrefixCount(programEnd,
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
        for (const Part &part : parts) {
            if (part.family != family) {
                continue;
            }
            for (const MemoryRange &range : part.map->ranges) {
                all.emplace_back(range.first, range.last);
                if (range.region == MemoryRegion::Program) {
                    program.emplace_back(range.first, range.last);
                }
            }
        }
        // A family with no part in the data is judged by its core's map.
        if (all.empty()) {
            // No part of the family in the data: the core's map.
            for (const MemoryRange &range : FallbackMemoryMap(CoreOfFamily(family)).ranges) {
                all.emplace_back(range.first, range.last);
                if (range.region == MemoryRegion::Program) {
                    program.emplace_back(range.first, range.last);
                }
            }
        }
        // Sorts and joins spans that overlap or touch, so a word mapped by several parts counts
        // once: {0,7FF},{800,FFF},{2000,2007} becomes {0,FFF},{2000,2007}.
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
        const PrefixCount *bad = unmatchedOf(family);
        for (const auto &[first, last] : merged(program)) {
            rank.unmatched += bad != nullptr ? bad->Count(first, last) : loaded.Count(first, last);
        }
        std::uint32_t inside = 0;
        for (const auto &[first, last] : merged(all)) {
            inside += loaded.Count(first, last);
        }
        // outside is the number of loaded words that no part of the family maps.
        rank.outside = result.loadedWords - inside;
        result.families.push_back(rank);
    }
    // A stable sort keeps FamilyNames order among families with equal combined scores.
    std::stable_sort(result.families.begin(), result.families.end(),
                     [](const FamilyRank &a, const FamilyRank &b) {
                         return a.unmatched + a.outside < b.unmatched + b.outside;
                     });

    // An empty image still gets its family ranking but no processor candidates.
    if (result.loadedWords == 0) {
        return result;
    }

    std::vector<ProcessorCandidate> candidates;
    std::vector<const Part *> partOf;
    for (const Part &part : parts) {
        std::uint32_t inside = 0;
        std::uint32_t program = 0;
        std::uint32_t bad = 0;
        const PrefixCount *unmatchedCount = unmatchedOf(part.family);
        for (const MemoryRange &range : part.map->ranges) {
            const std::uint32_t words = loaded.Count(range.first, range.last);
            inside += words;
            if (range.region == MemoryRegion::Program) {
                program += words;
                bad += unmatchedCount != nullptr ? unmatchedCount->Count(range.first, range.last)
                                                 : words;
            }
        }
        // Only a part whose ranges hold every loaded word can have produced the image.
        if (inside != result.loadedWords) {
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
    // best stays NoMatch when there are no candidates; the loop below then does nothing.
    for (const ProcessorCandidate &candidate : candidates) {
        best = std::min(best, candidate.unmatched);
    }
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        ProcessorCandidate &candidate = candidates[i];
        const Part &part = *partOf[i];
        // Loads only tied-best candidates that have words outside program memory, where config
        // words lie, and that come from the database. A failed load leaves configMismatch at its
        // default.
        if (candidate.unmatched == best && candidate.dataWords > 0 && part.summary != nullptr) {
            const LoadResult loaded = database.Load(*part.summary);
            if (loaded.processor) {
                candidate.configMismatch = ConfigMismatch(*loaded.processor, memory);
            }
        }
        // The key joins map, family and config score, so parts fold together only when all three
        // match.
        keys.push_back(MapKey(*part.map) + part.family + "/" +
                       std::to_string(candidate.configMismatch));
    }

    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&candidates](std::size_t a, std::size_t b) {
        const ProcessorCandidate &x = candidates[a];
        const ProcessorCandidate &y = candidates[b];
        // Orders by fewest unmatched, then fewest config bits, then smaller program, then 0u -
        // dataWords (5 becomes 0xFFFFFFFB, ahead of 3 at 0xFFFFFFFD), then name, which makes the
        // order total.
        return std::tuple(x.unmatched, x.configMismatch, x.programWords, 0u - x.dataWords, x.name) <
               std::tuple(y.unmatched, y.configMismatch, y.programWords, 0u - y.dataWords, y.name);
    });
    std::map<std::string, std::size_t> lineOfMap;
    // In sorted order, the first candidate of each key gets a line, and later ones only add their
    // name to that line's sameMap.
    for (const std::size_t i : order) {
        const auto [it, added] = lineOfMap.emplace(keys[i], result.processors.size());
        if (added) {
            result.processors.push_back(std::move(candidates[i]));
        } else {
            result.processors[it->second].sameMap.push_back(candidates[i].name);
        }
    }
    return result;
}

std::string FormatFamilyRank(const FamilyRank &rank)
{
    char line[96];
    // Two 7-wide columns, unmatched then outside, followed by the family name. %.* prints the
    // string_view without needing a terminator, and output past 95 characters is cut off.
    std::snprintf(line, sizeof line, "%7u  %7u  %.*s", rank.unmatched, rank.outside,
                  static_cast<int>(rank.family.size()), rank.family.data());
    return line;
}

std::string FormatCandidate(const ProcessorCandidate &candidate)
{
    char words[32];
    std::snprintf(words, sizeof words, "0x%X words", candidate.programWords);
    // Gives lines such as "name  (family, 0x800 words, 3 unmatched; same map: a, b)". The counts
    // appear only when nonzero, and the list only when parts were folded.
    std::string line = candidate.name + "  (" + candidate.family + ", " + words;
    if (candidate.unmatched > 0) {
        line += ", " + std::to_string(candidate.unmatched) + " unmatched";
    }
    if (candidate.configMismatch > 0) {
        line += ", " + std::to_string(candidate.configMismatch) + " config bits no setting makes";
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
