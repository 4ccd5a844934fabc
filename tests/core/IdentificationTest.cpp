// Identification: the families ranked by program words alone, and the parts
// whose memory map holds every loaded word, best fit first.

// lib
#include "analysis/Identification.h"
#include "TestSupport.h"
#include "image/HexReader.h"
#include "isa/InstructionSet.h"
#include "processor/ProcessorDatabase.h"

// Std
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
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
    // The 12-bit parts of 512 words (16F54, 10F202, ...) hold it alike; they
    // come before every larger part.
    bool seen16F54 = false;
    for (const ProcessorCandidate &line : found.processors) {
        if (line.programWords != 0x200u) {
            break;
        }
        seen16F54 =
            seen16F54 || line.name == "PIC16F54" ||
            std::find(line.sameMap.begin(), line.sameMap.end(), "PIC16F54") != line.sameMap.end();
        EXPECT_EQ(CoreWordWidth(line.core), 12u) << FormatCandidate(line);
    }
    EXPECT_TRUE(seen16F54) << FormatCandidate(found.processors[0]);
    EXPECT_EQ(found.processors[0].programWords, 0x200u);
}

// The line that names a part, first or among its same-map parts.
std::size_t LineOf(const Identification &found, const std::string &name)
{
    for (std::size_t i = 0; i < found.processors.size(); ++i) {
        const ProcessorCandidate &c = found.processors[i];
        if (c.name == name ||
            std::find(c.sameMap.begin(), c.sameMap.end(), name) != c.sameMap.end()) {
            return i;
        }
    }
    return found.processors.size();
}

// Small mid-range programs, each with one fact that tells parts apart.
TEST(Identify, WhatTheCodeDoesOrdersTheParts)
{
    const auto database = ProcessorDatabase::Installed();
    if (!database->HasData()) {
        GTEST_SKIP() << database->StatusNote();
    }
    struct Case {
        const char *what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> words; // address, word
        std::function<void(const Identification &)> check;
    };
    const std::vector<Case> cases = {
        {"a RETLW with its free bits set runs on the mid-range core, so the config word "
         "at 0x2007 puts mid-range parts ahead of the large enhanced ones",
         {{0x0000, 0x2801}, {0x0001, 0x3769}, {0x2007, 0x3FF2}},
         [](const Identification &found) {
             ASSERT_FALSE(found.processors.empty());
             EXPECT_EQ(found.processors[0].core, CoreKind::MidRange)
                 << FormatCandidate(found.processors[0]);
             EXPECT_EQ(found.processors[0].unmatched, 0u);
             EXPECT_EQ(found.processors[0].dataWords, 1u);
         }},
        {"a write to bank 2 finds no register on a two-bank part",
         {{0x0000, 0x1703}, // BSF STATUS, RP1
          {0x0001, 0x008C}, // MOVWF 0x10C
          {0x0002, 0x2802}, // GOTO $
          {0x2007, 0x3FFF}},
         [](const Identification &found) {
             ASSERT_FALSE(found.processors.empty());
             EXPECT_EQ(found.processors[0].dataMisses, 0u) << FormatCandidate(found.processors[0]);
             const std::size_t line = LineOf(found, "PIC16F84A");
             ASSERT_LT(line, found.processors.size());
             EXPECT_GT(line, 0u);
             EXPECT_EQ(found.processors[line].dataMisses, 1u)
                 << FormatCandidate(found.processors[line]);
         }},
        {"a loop counter belongs in RAM, not on a peripheral's register",
         {{0x0000, 0x3005}, // MOVLW 5
          {0x0001, 0x008D}, // MOVWF 0x0D
          {0x0002, 0x0B8D}, // DECFSZ 0x0D, F
          {0x0003, 0x2802}, // GOTO 2
          {0x0004, 0x2804}, // GOTO $
          {0x2007, 0x3FF2}},
         [](const Identification &found) {
             // 0x0D is RAM on the 16F84A and PIE1 on the 10F320, whose
             // smaller memory would otherwise put it first.
             const std::size_t ram = LineOf(found, "PIC16F84A");
             const std::size_t peripheral = LineOf(found, "PIC10F320");
             ASSERT_LT(peripheral, found.processors.size());
             EXPECT_LT(ram, peripheral);
             EXPECT_EQ(found.processors[ram].countersInRam, 1u);
             EXPECT_EQ(found.processors[peripheral].countersInRam, 0u);
         }},
        {"a line of parts with one map is named for its flash part",
         {{0x0000, 0x2800}, {0x2007, 0x3FF2}},
         [](const Identification &found) {
             const std::size_t line = LineOf(found, "PIC16C84");
             ASSERT_LT(line, found.processors.size());
             EXPECT_EQ(found.processors[line].name, "PIC16F84")
                 << FormatCandidate(found.processors[line]);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto memory = std::make_unique<ProgramMemory>();
        for (const auto &[address, word] : c.words) {
            memory->words[address] = word;
            memory->usedCount = std::max(memory->usedCount, address + 1);
        }
        c.check(Identify(*memory, *database));
    }
}

// Small PIC18 images, each with the fact that places it: a GOTO (two
// words) makes it a 16-bit file; config bytes in the last flash page, or
// ID, config and EEPROM bytes megabytes up, pick the parts whose map has
// them there.
TEST(Identify, Pic18PartsByTheirMaps)
{
    const auto database = ProcessorDatabase::Installed();
    if (!database->HasData()) {
        GTEST_SKIP() << database->StatusNote();
    }
    const auto withGoto = [](ProgramMemory &m) {
        m.words[0] = 0xEF02; // GOTO 0x000004
        m.words[1] = 0xF000;
        m.words[2] = 0x0012; // RETURN
        m.usedCount = 3;
    };
    struct Case {
        const char *what;
        std::function<void(ProgramMemory &)> fill;
        const char *expected; // a part on the first line, or "" for none at all
    };
    const std::vector<Case> cases = {
        {"config bytes in the 18F24J50's last flash page",
         [&](ProgramMemory &m) {
             withGoto(m);
             for (std::uint32_t a = 0x1FFC; a <= 0x1FFF; ++a) {
                 m.words[a] = 0xF7FF;
             }
             m.usedCount = 0x2000;
         },
         "PIC18F24J50"},
        {"ID, config and EEPROM of a 32 KB part with 256 bytes of EEPROM",
         [&](ProgramMemory &m) {
             withGoto(m);
             m.words[0x3F00] = 0x0012; // code up to 32 KB
             m.usedCount = 0x3F01;
             (void)m.bytes.Set(0x200000, 1);
             (void)m.bytes.Set(0x300000, 0x24);
             (void)m.bytes.Set(0xF000FF, 0x5A);
         },
         "PIC18F4550"},
        {"EEPROM past every part's",
         [&](ProgramMemory &m) {
             withGoto(m);
             (void)m.bytes.Set(0xFF0000, 1);
         },
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto memory = std::make_unique<ProgramMemory>();
        c.fill(*memory);
        const Identification found = Identify(*memory, *database);
        ASSERT_FALSE(found.families.empty());
        if (std::string(c.expected).empty()) {
            EXPECT_TRUE(found.processors.empty()) << FormatCandidate(found.processors[0]);
            continue;
        }
        ASSERT_FALSE(found.processors.empty());
        for (const ProcessorCandidate &candidate : found.processors) {
            EXPECT_EQ(candidate.core, CoreKind::Pic18) << candidate.name;
        }
        EXPECT_EQ(LineOf(found, c.expected), 0u) << FormatCandidate(found.processors[0]);
    }

    // A 14-bit file gets no PIC18 part, whatever its words.
    auto midRange = std::make_unique<ProgramMemory>();
    midRange->words[0] = 0x2805;
    midRange->words[5] = 0x0008;
    midRange->usedCount = 6;
    for (const ProcessorCandidate &candidate : Identify(*midRange, *database).processors) {
        EXPECT_NE(candidate.core, CoreKind::Pic18) << candidate.name;
    }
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
// same core, with what ranks ahead of it. Mostly a short program, which
// smaller parts hold, touching only registers they have at the same
// addresses, with a config word their settings make too: nothing in the file
// tells them apart, and the smallest memory that holds the code comes first.
const std::map<std::string, std::string> TooLittleToTellApart = {
    {"a628_jal_blink.hex",
     "6 lines of no more than 0x800 words fit the code, registers and config word as well"},
    {"a877_jal_eeprom.hex",
     "9 lines of no more than 0x1000 words fit the code, registers, config and EEPROM as well"},
    {"b12f509_mpasm_flasher.hex",
     "3 lines of no more than 0x200 words fit the code, registers and config word as well"},
    {"e877a_mpasm_lcd.hex",
     "16 lines of no more than 0x2000 words fit the code, registers and config word as well"},
    {"m84_indexado03_gap.hex",
     "7 words and no config word: 10 lines of no more than 0x400 words hold them"},
    {"m84_mplabx_saltos03.hex",
     "4 lines of no more than 0x400 words fit the code, registers and config word as well"},
    {"p877a_mikroc_clock.hex",
     "10 lines of no more than 0x2000 words fit the code, registers and config word as well"},
    {"pw84_gpasm_writeram.hex",
     "no config word and no loop counter: 11 lines of no more than 0x400 words hold it"},
    {"pw84_sdcc_uart_loopback.hex",
     "built for a soft core that adds registers at 0x07 and 0x87, which the PIC16F84 lacks"},
    {"y877_ccs_pid.hex",
     "7 lines of no more than 0x2000 words fit the code, registers and config word as well"},
    {"gen_14000_allinsn.hex",
     "every instruction once and a config word: any mid-range part of 0x400+ words runs it"},
    {"gen_16f84a_eeprom_idlocs.hex",
     "4 lines of 0x400 words fit the code, ID, EEPROM and config words as well"},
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
            resolved.ValueOr(nullptr) != nullptr ? (*resolved)->family : std::string();
        if (resolved.ValueOr(nullptr) == nullptr || FindInstructionSet(family) == nullptr) {
            // A part the data does not know, or a family without a set yet.
            std::printf("[identify] %s: %s not checked (%s)\n", row.file.filename().c_str(),
                        row.processor.c_str(),
                        resolved.ValueOr(nullptr) == nullptr ? "unknown to the data"
                                                             : "its family has no set here");
            continue;
        }
        ++checked;
        auto memory = std::make_unique<ProgramMemory>();
        ASSERT_TRUE(ReadHex(row.file.string(), *memory));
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
        const std::size_t line = LineOf(found, (*resolved)->name);
        ASSERT_LT(line, found.processors.size()) << "not a candidate";
        std::printf("[identify] %s: %s at line %zu of %zu\n", row.file.filename().c_str(),
                    (*resolved)->name.c_str(), line + 1, found.processors.size());
        if (line < 3) {
            ++inFirstThree;
            EXPECT_FALSE(TooLittleToTellApart.contains(row.file.filename().string()))
                << "now among the first three: take it out of the exceptions";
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

// PIC18 corpus files whose bytes do not tell the manifest part from others,
// with why. The PIC18 parts rank on their maps, their config bytes (a byte
// set where the part has no config word, cleared bits no setting makes, set
// bits no setting clears), the words only the extended set runs on parts
// without it, and the registers the code names outright (access-bank
// operands at or above each part's split, MOVFF's addresses); where those
// fit several parts, the smaller memory ranks first.
constexpr const char *Pic18NoConfig =
    "no config bytes (an application linked above a boot loader, or no CONFIG at all): every "
    "PIC18 part with room for the code and the registers it names outright holds it, smallest "
    "first";
const std::map<std::string, std::string> Pic18TooLittleToTellApart = {
    {"k14k50_jal_usbserial.hex", Pic18NoConfig},
    {"j47j53_sdcc_sdcard.hex", Pic18NoConfig},
    {"j47j53_sdcc_cdc.hex", Pic18NoConfig},
    {"p4550_gpasm_allinsn.hex", Pic18NoConfig},
};

TEST(CorpusIdentification, NamesThePic18ManifestProcessor)
{
    const fs::path dir = fs::path(ORVANE_CORPUS_DIR) / "pic18";
    const auto rows = test::ManifestRows(dir / "MANIFEST.tsv");
    if (rows.empty()) {
        GTEST_SKIP() << "no PIC18 corpus at " << dir;
    }
    const auto database = ProcessorDatabase::Installed();
    if (!database->HasData()) {
        GTEST_SKIP() << database->StatusNote();
    }
    int inFirstThree = 0;
    for (const std::vector<std::string> &row : rows) {
        ASSERT_GE(row.size(), 2u);
        SCOPED_TRACE(row[0] + " " + row[1]);
        const ResolveResult resolved = database->Resolve(row[1]);
        ASSERT_NE(resolved.ValueOr(nullptr), nullptr) << test::WhyNot(resolved);
        auto memory = std::make_unique<ProgramMemory>();
        ASSERT_TRUE(ReadHex((dir / row[0]).string(), *memory));
        const Identification found = Identify(*memory, *database);
        const std::size_t line = LineOf(found, (*resolved)->name);
        ASSERT_LT(line, found.processors.size()) << "not a candidate";
        std::printf("[identify] %s: %s at line %zu of %zu; first: %s\n", row[0].c_str(),
                    (*resolved)->name.c_str(), line + 1, found.processors.size(),
                    FormatCandidate(found.processors[0]).c_str());
        const auto known = Pic18TooLittleToTellApart.find(row[0]);
        if (line < 3) {
            ++inFirstThree;
            EXPECT_EQ(known, Pic18TooLittleToTellApart.end())
                << "now among the first three: take it out of the exceptions";
        } else {
            EXPECT_NE(known, Pic18TooLittleToTellApart.end()) << "line " << line + 1;
            if (known != Pic18TooLittleToTellApart.end()) {
                std::printf("[identify]   (%s)\n", known->second.c_str());
            }
        }
    }
    std::printf("[identify] %d of %zu PIC18 files name their part among the first three\n",
                inFirstThree, rows.size());
}

} // namespace
} // namespace orvane
