// Identification: the families ranked by program words alone, and the parts
// whose memory map holds every loaded word, best fit first.

// lib
#include "Identification.h"
#include "HexReader.h"
#include "InstructionSet.h"
#include "ProcessorDatabase.h"
#include "TestSupport.h"

// Std
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

TEST(Identify, WithoutDataTheCoresStandIn)
{
    const ProcessorDatabase noData;
    auto memory = std::make_unique<ProgramMemory>();
    memory->words[0] = 0x2805; // GOTO 5: 14-bit
    memory->words[5] = 0x0008; // RETURN
    memory->words[0x2007] = 0x3FF1;
    memory->usedCount = 0x2008;
    const Identification found = Identify(*memory, noData);
    EXPECT_EQ(found.loadedWords, 3u);
    ASSERT_FALSE(found.families.empty());
    EXPECT_EQ(found.families[0].family, "PIC16xx (14bit)");
    EXPECT_EQ(found.families[0].unmatched, 0u);
    EXPECT_EQ(found.families[0].outside, 0u);
    // The 12-bit families cannot place the config word.
    for (const FamilyRank &rank : found.families) {
        if (rank.family == "PIC10xx" || rank.family == "PIC16xx (12bit)") {
            EXPECT_EQ(rank.outside, 1u) << rank.family;
        }
    }
    ASSERT_FALSE(found.processors.empty());
    EXPECT_EQ(found.processors[0].name, "any mid-range (14-bit) part");
}

TEST(Identify, NothingLoadedNamesNoProcessor)
{
    const ProcessorDatabase noData;
    auto memory = std::make_unique<ProgramMemory>();
    memory->usedCount = 0x100; // all blank
    const Identification found = Identify(*memory, noData);
    EXPECT_EQ(found.loadedWords, 0u);
    EXPECT_TRUE(found.processors.empty());
    EXPECT_EQ(found.families.size(), FamilyCount);
}

TEST(Identify, SmallestProgramMemoryThatHoldsTheCodeComesFirst)
{
    const auto database = ProcessorDatabase::Installed();
    if (!database->HasData()) {
        GTEST_SKIP() << database->StatusNote();
    }
    // A 16F54-shaped baseline file: code, ID words right after 512 words of
    // program memory, config at 0xFFF. A larger baseline part would take the
    // ID words as program words.
    auto memory = std::make_unique<ProgramMemory>();
    memory->words[0x000] = 0x0C55; // MOVLW 0x55
    memory->words[0x001] = 0x0026; // MOVWF 6
    memory->words[0x1FF] = 0x0A00; // GOTO 0 at the reset vector
    for (std::uint32_t a = 0x200; a < 0x204; ++a) {
        memory->words[a] = 0x0001;
    }
    memory->words[0xFFF] = 0x0FFA;
    memory->usedCount = 0x1000;
    const Identification found = Identify(*memory, *database);
    ASSERT_FALSE(found.processors.empty());
    const ProcessorCandidate &first = found.processors[0];
    EXPECT_EQ(first.programWords, 0x200u);
    EXPECT_EQ(first.family, "PIC16xx (12bit)");
    std::set<std::string> names(first.sameMap.begin(), first.sameMap.end());
    names.insert(first.name);
    EXPECT_TRUE(names.contains("PIC16F54")) << FormatCandidate(first);
}

// ---- the corpus ----

struct CorpusRow {
    fs::path file;
    std::string processor;
    std::string family; // empty for the enhanced manifest
};

std::vector<CorpusRow> CorpusRows()
{
    std::vector<CorpusRow> rows;
    const fs::path dir = ORVANE_CORPUS_DIR;
    for (const fs::path &manifest : {dir / "MANIFEST.tsv", dir / "enhanced" / "MANIFEST.tsv"}) {
        for (const std::vector<std::string> &f : test::ManifestRows(manifest)) {
            if (f.size() < 4) {
                continue;
            }
            const bool enhanced = manifest.parent_path().filename() == "enhanced";
            rows.push_back({manifest.parent_path() / f[0], f[1], enhanced ? "" : f[3]});
        }
    }
    return rows;
}

// Files whose words do not tell the manifest part from other parts of the
// same core, with what ranks ahead of it: a short program that smaller parts
// hold, a config word their settings make too, words our set leaves unmatched
// by design, config bits a compiler clears though the part does not implement
// them. The part still holds every word and its family still ranks first;
// only its place in the list is left open.
const std::map<std::string, std::string> TooLittleToTellApart = {
    {"a628_jal_blink.hex",
     "8 lines of no more than 0x800 words hold every word and make the config word too"},
    {"a675_jal_blink.hex",
     "1 word its set leaves unmatched by design; parts of sets that decode it come first"},
    {"a84a_jal_blink.hex",
     "10 lines of no more than 0x400 words hold every word and make the config word too"},
    {"a877_jal_eeprom.hex",
     "14 lines of no more than 0x2000 words hold every word and make the config word too"},
    {"b10f200_mpasm_morse.hex",
     "2 config bits cleared that the part lacks; parts whose settings clear them lead"},
    {"e877a_mpasm_lcd.hex",
     "25 lines of no more than 0x2000 words hold every word and make the config word too"},
    {"f628a_xc8_flcq.hex",
     "11 lines of no more than 0x800 words hold every word and make the config word too"},
    {"f690_ccs_tutorial1.hex",
     "10 lines of no more than 0x1000 words hold every word and make the config word too"},
    {"g84_pbp_mpasm_d.hex",
     "13 lines of no more than 0x400 words hold every word and make the config word too"},
    {"g84_pbp_pm_freqout.hex",
     "13 lines of no more than 0x400 words hold every word and make the config word too"},
    {"k690_mikroc_smartfan.hex",
     "2 config bits cleared that the part lacks; parts whose settings clear them lead"},
    {"m84_ds1820_termostato.hex",
     "3 words its set leaves unmatched by design; parts of sets that decode them come first"},
    {"m84_eeprom01.hex",
     "1 word its set leaves unmatched by design; parts of sets that decode it come first"},
    {"m84_indexado03_gap.hex",
     "1 word its set leaves unmatched by design; parts of sets that decode it come first"},
    {"m84_mikroc_lcd01.hex",
     "13 lines of no more than 0x400 words hold every word and make the config word too"},
    {"m84_mplabx_saltos03.hex",
     "14 lines of no more than 0x400 words hold every word and make the config word too"},
    {"p629_picpas_drill.hex",
     "7 lines of no more than 0x400 words hold every word and make the config word too"},
    {"p84a_picpas_lcd.hex",
     "15 lines of no more than 0x400 words hold every word and make the config word too"},
    {"p877a_mikroc_clock.hex",
     "3 config bits cleared that the part lacks; parts whose settings clear them lead"},
    {"pf629_xc8.hex",
     "3 config bits cleared that the part lacks; parts whose settings clear them lead"},
    {"pw84_gpasm_writeram.hex",
     "10 lines of no more than 0x400 words hold every word and make the config word too"},
    {"pw84_sdcc_uart_loopback.hex",
     "9 lines of no more than 0x400 words hold every word and make the config word too"},
    {"r675_mikropascal_mppt.hex",
     "3 config bits cleared that the part lacks; parts whose settings clear them lead"},
    {"y877_ccs_pid.hex",
     "1 word its set leaves unmatched by design; parts of sets that decode it come first"},
    {"gen_14000_allinsn.hex",
     "7 lines of no more than 0x1000 words hold every word and make the config word too"},
    {"gen_16f84a_eeprom_idlocs.hex",
     "7 lines of no more than 0x400 words hold every word and make the config word too"},
    {"f1454_sdcc_blink.hex",
     "no config words, code only at 0x200-0x2D2: any enhanced part of 0x400+ words holds it"},
};

TEST(CorpusIdentification, NamesTheManifestProcessor)
{
    const auto rows = CorpusRows();
    if (rows.empty()) {
        GTEST_SKIP() << "no corpus at " << ORVANE_CORPUS_DIR;
    }
    const auto database = ProcessorDatabase::Installed();
    if (!database->HasData()) {
        GTEST_SKIP() << database->StatusNote();
    }
    int inFirstThree = 0;
    int checked = 0;
    for (const CorpusRow &row : rows) {
        SCOPED_TRACE(row.file.string() + " " + row.processor);
        const ResolveResult resolved = database->Resolve(row.processor);
        const std::string family =
            resolved.summary != nullptr ? resolved.summary->family : std::string();
        if (resolved.summary == nullptr || FindInstructionSet(family) == nullptr) {
            // A part the data does not know, or a family without a set yet.
            std::printf("[identify] %s: %s not checked (%s)\n", row.file.filename().c_str(),
                        row.processor.c_str(),
                        resolved.summary == nullptr ? "unknown to the data"
                                                    : "its family has no set here");
            continue;
        }
        ++checked;
        auto memory = std::make_unique<ProgramMemory>();
        ASSERT_TRUE(ReadHexFile(row.file.string(), *memory, nullptr));
        const Identification found = Identify(*memory, *database);

        // Its family ranks first, ties aside, or behind by no more than the
        // words the interop suite lists as differences by design (CLRW 0x0103
        // and the like; TRIS in a PIC12xx file).
        static const std::map<std::string, std::uint32_t> byDesign = {
            {"a675_jal_blink.hex", 1}, {"m84_ds1820_termostato.hex", 3},
            {"m84_eeprom01.hex", 1},   {"m84_indexado03_gap.hex", 1},
            {"y877_ccs_pid.hex", 1},
        };
        const auto allowance = byDesign.find(row.file.filename().string());
        ASSERT_FALSE(found.families.empty());
        const auto score = [](const FamilyRank &r) { return r.unmatched + r.outside; };
        const auto own = std::find_if(found.families.begin(), found.families.end(),
                                      [&](const FamilyRank &r) { return r.family == family; });
        ASSERT_NE(own, found.families.end());
        EXPECT_LE(score(*own), score(found.families[0]) +
                                   (allowance != byDesign.end() ? allowance->second : 0u));

        // The part, or one with the same map, is a candidate; where its
        // words tell it apart, among the first three.
        std::size_t line = found.processors.size();
        for (std::size_t i = 0; i < found.processors.size(); ++i) {
            const ProcessorCandidate &c = found.processors[i];
            if (c.name == resolved.summary->name ||
                std::find(c.sameMap.begin(), c.sameMap.end(), resolved.summary->name) !=
                    c.sameMap.end()) {
                line = i;
                break;
            }
        }
        ASSERT_LT(line, found.processors.size()) << "not a candidate";
        std::printf("[identify] %s: %s at line %zu of %zu\n", row.file.filename().c_str(),
                    resolved.summary->name.c_str(), line + 1, found.processors.size());
        if (line < 3) {
            ++inFirstThree;
        } else {
            const auto known = TooLittleToTellApart.find(row.file.filename().string());
            EXPECT_NE(known, TooLittleToTellApart.end())
                << "line " << line + 1 << "; first: " << FormatCandidate(found.processors[0]);
            if (known != TooLittleToTellApart.end()) {
                std::printf("[identify]   (%s)\n", known->second.c_str());
            }
        }
    }
    std::printf("[identify] %d of %d checked files name their part among the first three\n",
                inFirstThree, checked);
}

} // namespace
} // namespace orvane
