// Validation in symbolic mode: words counted by the processor's regions, only
// program words against the set; the corpus validates clean with its own
// processor and family.

// lib
#include "commands/ProcessorValidation.h"
#include "TestSupport.h"
#include "analysis/Validation.h"
#include "commands/Document.h"
#include "image/HexReader.h"
#include "isa/InstructionSet.h"
#include "processor/ProcessorDatabase.h"

// Std
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A made-up part: program 0x000-0x0FF in one page, ID 0x100-0x103, config
// 0x107, EEPROM 0x180-0x18F.
MemoryMap SmallMap()
{
    MemoryMap map;
    map.ranges = {{0x000, 0x0FF, MemoryRegion::Program, "page0"},
                  {0x100, 0x103, MemoryRegion::Id, ".idlocs"},
                  {0x107, 0x107, MemoryRegion::Config, ".config"},
                  {0x180, 0x18F, MemoryRegion::Eeprom, "eedata"}};
    map.pages = {map.ranges[0]};
    map.programWords = 0x100;
    return map;
}

TEST(RegionCounts, EachLoadedWordCountsInItsRegion)
{
    BuildInstructionSets();
    const InstructionSet &set = *FindInstructionSet("PIC16xx (14bit)");
    auto memory = std::make_unique<ProgramMemory>();
    memory->words[0x000] = 0x2805; // GOTO
    memory->words[0x001] = 0x0103; // CLRW with a bit the row does not take: unmatched
    memory->words[0x002] = 0x3FFF; // the blank value: not loaded
    memory->words[0x0FF] = 0x0000; // NOP, last program word
    memory->words[0x100] = 0x0001; // ID
    memory->words[0x103] = 0x0002;
    memory->words[0x105] = 0x0103; // between ID and config: outside, not unmatched
    memory->words[0x107] = 0x3F72; // config
    memory->words[0x181] = 0x00FF; // EEPROM byte 0xFF
    memory->words[0x190] = 0x0000; // past the EEPROM: outside
    memory->usedCount = 0x191;

    const RegionCounts counts = CountByRegion(set, *memory, SmallMap());
    EXPECT_EQ(counts.program, 3u);
    EXPECT_EQ(counts.programUnmatched, 1u);
    EXPECT_EQ(counts.id, 2u);
    EXPECT_EQ(counts.config, 1u);
    EXPECT_EQ(counts.eeprom, 1u);
    EXPECT_EQ(counts.outside, 2u);
    EXPECT_EQ(counts.firstOutside, 0x105u);

    // Words past usedCount are not part of the load.
    memory->usedCount = 0x108;
    const RegionCounts cut = CountByRegion(set, *memory, SmallMap());
    EXPECT_EQ(cut.eeprom, 0u);
    EXPECT_EQ(cut.outside, 1u);
}

TEST(RegionCounts, BlankWordMatchesInEveryFamily)
{
    // Validation counts blank gaps as today; symbolic mode leaves them out.
    // The two agree only because the blank word decodes in every family.
    BuildInstructionSets();
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        EXPECT_NE(LookupInstruction(&InstructionSetOf(static_cast<Family>(i)), BlankWord), NoMatch)
            << FamilyNames[i];
    }
}

TEST(ValidateByRegion, CountsProgramMemoryAndWarnsApart)
{
    BuildInstructionSets();
    auto memory = std::make_unique<ProgramMemory>();
    // Ten unmatched words in program memory and one word past the EEPROM of
    // every mid-range part.
    for (std::uint32_t a = 0; a < 10; ++a) {
        memory->words[a] = 0x0103;
    }
    memory->words[0x2007] = 0x3FF1;
    memory->words[0x2100] = 0x0041;
    memory->words[0x2300] = 0x0000;
    memory->usedCount = 0x2301;

    // No processor named: the map every part of the family's core shares.
    Document document(*memory);
    document.Choose(Family::Pic16xx14Bit, "");
    const Result<ValidationReport> report = document.Validate(true);
    ASSERT_TRUE(report);
    ASSERT_TRUE(report->regions);
    EXPECT_EQ(report->unmatched, 10u);
    EXPECT_EQ(report->regions->config, 1u);
    EXPECT_EQ(report->regions->eeprom, 1u);
    EXPECT_EQ(report->note, "");
    EXPECT_TRUE(report->Warns());
    EXPECT_EQ(report->OutsideWarning(),
              "Words outside the memory of the mid-range (14-bit) core: 1, first at 0x2300");
}

TEST(ValidateByRegion, UnknownProcessorSaysSoAndValidatesNothing)
{
    BuildInstructionSets();
    const ProcessorDatabase noData;
    const Result<ValidationTarget> target =
        ValidationTargetFor(noData, "Z80", *FindInstructionSet("PIC16xx (14bit)"));
    ASSERT_FALSE(target);
    EXPECT_NE(target.Error().find("Z80"), std::string::npos);

    auto memory = std::make_unique<ProgramMemory>();
    memory->usedCount = 4;
    Document document(*memory);
    document.Choose(Family::Pic16xx14Bit, "Z80");
    const Result<ValidationReport> report = document.Validate(true);
    ASSERT_FALSE(report);
    EXPECT_NE(report.Error().find("Z80"), std::string::npos);
}

// ---- the corpus ----

// The program words that stay unmatched with the right family, each one a
// difference the interop suite lists by design.
struct KnownUnmatched {
    const char *file;
    std::uint32_t address;
    std::uint32_t word;
    const char *reason;
};
constexpr KnownUnmatched KnownUnmatchedWords[] = {
    {"real/a675_jal_blink.hex", 0x033, 0x0065, "TRIS 5: the PIC12xx set has no TRIS"},
    {"real/m84_ds1820_termostato.hex", 0x04B, 0x0103, "CLRW with a bit the core ignores"},
    {"real/m84_ds1820_termostato.hex", 0x0C7, 0x0103, "CLRW with a bit the core ignores"},
    {"real/m84_ds1820_termostato.hex", 0x120, 0x0103, "CLRW with a bit the core ignores"},
    {"real/m84_eeprom01.hex", 0x001, 0x0103, "CLRW with a bit the core ignores"},
    {"real/m84_indexado03_gap.hex", 0x001, 0x0103, "CLRW with a bit the core ignores"},
    {"real/y877_ccs_pid.hex", 0x005, 0x3769, "RETLW 0x69 with bits the core ignores"},
};

TEST(CorpusSymbolicValidation, EveryFileValidatesWithItsProcessorAndFamily)
{
    const fs::path dir = ORVANE_CORPUS_DIR;
    const auto rows = test::ManifestRows(dir / "MANIFEST.tsv");
    if (rows.empty()) {
        GTEST_SKIP() << "no corpus at " << dir << " (MANIFEST.tsv missing)";
    }
    const auto database = ProcessorDatabase::Installed();
    if (!database->HasData()) {
        GTEST_SKIP() << database->StatusNote();
    }
    BuildInstructionSets();
    for (const auto &row : rows) {
        ASSERT_GE(row.size(), 4u);
        SCOPED_TRACE(row[0] + " " + row[1] + " " + row[3]);
        const ResolveResult resolved = database->Resolve(row[1]);
        ASSERT_NE(resolved.ValueOr(nullptr), nullptr) << test::WhyNot(resolved);
        const InstructionSet *set = FindInstructionSet(row[3]);
        ASSERT_NE(set, nullptr);
        auto memory = std::make_unique<ProgramMemory>();
        ASSERT_TRUE(ReadHex((dir / row[0]).string(), *memory));

        std::vector<std::pair<std::uint32_t, std::uint32_t>> unmatched;
        for (std::uint32_t a = 0; a < memory->usedCount; ++a) {
            const std::uint32_t word = memory->words[a];
            if (IsLoadedWord(word) && (*resolved)->memory.RegionOf(a) == MemoryRegion::Program &&
                LookupInstruction(set, word) == NoMatch) {
                unmatched.emplace_back(a, word);
            }
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> known;
        for (const KnownUnmatched &k : KnownUnmatchedWords) {
            if (row[0] == k.file) {
                known.emplace_back(k.address, k.word);
            }
        }
        EXPECT_EQ(unmatched, known);
        const RegionCounts counts = CountByRegion(*set, *memory, (*resolved)->memory);
        EXPECT_EQ(counts.programUnmatched, known.size());
        EXPECT_EQ(counts.outside, 0u) << "first at " << counts.firstOutside.value_or(0);
        EXPECT_EQ(
            counts.program + counts.config + counts.id + counts.eeprom + counts.outside,
            static_cast<std::uint32_t>(std::count_if(
                memory->words.begin(), memory->words.begin() + memory->usedCount, IsLoadedWord)));
    }
}

TEST(CorpusSymbolicValidation, EepromDataIsNoError)
{
    const fs::path file = fs::path(ORVANE_CORPUS_DIR) / "real" / "a877_jal_eeprom.hex";
    if (!fs::exists(file)) {
        GTEST_SKIP() << "corpus file missing: " << file;
    }
    const auto database = ProcessorDatabase::Installed();
    if (!database->HasData()) {
        GTEST_SKIP() << database->StatusNote();
    }
    BuildInstructionSets();
    const InstructionSet &set = *FindInstructionSet("PIC16xx (14bit)");
    auto memory = std::make_unique<ProgramMemory>();
    ASSERT_TRUE(ReadHex(file.string(), *memory));
    // Without processor knowledge the EEPROM bytes count against the set.
    EXPECT_GE(CountUnmatchedWords(set, *memory), 10u);
    const Result<ValidationTarget> target = ValidationTargetFor(*database, "16F877A", set);
    ASSERT_TRUE(target) << target.Error();
    const RegionCounts counts = CountByRegion(set, *memory, target->map);
    EXPECT_EQ(counts.programUnmatched, 0u);
    EXPECT_GT(counts.eeprom, 0u);
    EXPECT_EQ(counts.config, 1u);
    EXPECT_EQ(counts.outside, 0u);
}

} // namespace
} // namespace orvane
