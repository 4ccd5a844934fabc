// The listing must assemble back to the program it came from, and its
// decoding must agree with the reference disassembler, on firmware that
// nobody here wrote (the corpus) and on our own examples.

// lib
#include "InteropSupport.h"
#include "TestSupport.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"

// Std
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane::interop {
namespace {

namespace fs = std::filesystem;

struct ProgramCase {
    std::string name{};      // test name
    std::string file{};      // as the manifest or the example table names it
    fs::path hexPath{};      // the HEX file to disassemble (examples: the committed one)
    fs::path asmPath{};      // examples only: our source, assembled afresh by the test
    std::string family{};    // family box text
    std::string processor{}; // processor box text, e.g. "16F84A"
    std::string notes{};
    // The processor gputils is run for, where it differs from the file's:
    // a part gputils does not know, and one it knows that has the same core.
    std::string toolProcessor{};
    [[nodiscard]] const std::string &Tool() const
    {
        return toolProcessor.empty() ? processor : toolProcessor;
    }
};

// One case per manifest row; a single placeholder when there is no corpus, so
// that the run says so instead of passing with nothing to do.
std::vector<ProgramCase> CorpusCases()
{
    const fs::path dir = ORVANE_CORPUS_DIR;
    std::vector<ProgramCase> cases;
    for (const std::vector<std::string> &f : test::ManifestRows(dir / "MANIFEST.tsv")) {
        if (f.size() < 4) {
            continue;
        }
        ProgramCase c;
        c.name = TestName(f[0]);
        c.file = f[0];
        c.hexPath = dir / f[0];
        c.family = f[3];
        c.processor = f[1].starts_with("PIC") ? f[1].substr(3) : f[1];
        c.notes = f.size() > 7 ? f[7] : std::string();
        cases.push_back(c);
    }
    if (cases.empty()) {
        cases.push_back({.name = "CorpusMissing"});
    }
    return cases;
}

// The enhanced cores' corpus has its own manifest: file, processor, core
// ("enhanced-14" or "enhanced-12"), then provenance. The family follows from
// the core, and for the parts with 64 banks from the processor.
struct EnhancedPart {
    const char *processor;
    const char *family;
    const char *toolProcessor; // gputils 1.4.0 does not know the part
};
constexpr EnhancedPart SixtyFourBankParts[] = {
    // Same enhanced core, one of the last parts gputils 1.4.0 knows; it has
    // only the five-bit MOVLB.
    {"16f18446", "PIC16F18xxx (enhanced 14bit, 64 banks)", "16lf18313"},
};

std::vector<ProgramCase> EnhancedCorpusCases()
{
    const fs::path dir = fs::path(ORVANE_CORPUS_DIR) / "enhanced";
    std::vector<ProgramCase> cases;
    for (const std::vector<std::string> &f : test::ManifestRows(dir / "MANIFEST.tsv")) {
        if (f.size() < 3) {
            continue;
        }
        ProgramCase c;
        c.name = TestName(f[0]);
        c.file = "enhanced/" + f[0];
        c.hexPath = dir / f[0];
        c.processor = f[1];
        c.family =
            f[2] == "enhanced-12" ? "PIC16F5xx (enhanced 12bit)" : "PIC16F1xxx (enhanced 14bit)";
        for (const EnhancedPart &part : SixtyFourBankParts) {
            if (f[1] == part.processor) {
                c.family = part.family;
                c.toolProcessor = part.toolProcessor;
            }
        }
        c.notes = f.size() > 6 ? f[6] : std::string();
        cases.push_back(c);
    }
    if (cases.empty()) {
        cases.push_back({.name = "EnhancedCorpusMissing"});
    }
    return cases;
}

// Our own programs: one source per family, with the HEX gpasm made of it
// committed beside it for the walk-through.
std::vector<ProgramCase> ExampleCases()
{
    struct Example {
        const char *stem;
        const char *family;
        const char *processor;
        const char *toolProcessor = ""; // where gputils does not know the part
    };
    static constexpr Example examples[] = {
        {"blink_16f84a", "PIC16xx (14bit)", "16F84A"},
        {"eeprom_16f628a", "PIC16xx (14bit)", "16F628A"},
        {"chase_16f57", "PIC16xx (12bit)", "16F57"},
        {"aliases_14000", "PIC14xx", "14000"},
        {"blink_12f675", "PIC12xx", "12F675"},
        {"count_10f200", "PIC10xx", "10F200"},
        {"scan_16f1847", "PIC16F1xxx (enhanced 14bit)", "16F1847"},
        {"banks_16f18446", "PIC16F18xxx (enhanced 14bit, 64 banks)", "16F18446", "16LF18313"},
        {"knight_16f527", "PIC16F5xx (enhanced 12bit)", "16F527"},
    };
    const fs::path dir = ORVANE_EXAMPLES_DIR;
    std::vector<ProgramCase> cases;
    for (const Example &e : examples) {
        const std::string stem = e.stem;
        cases.push_back({.name = stem,
                         .file = "examples/" + stem + ".hex",
                         .hexPath = dir / (stem + ".hex"),
                         .asmPath = dir / (stem + ".asm"),
                         .family = e.family,
                         .processor = e.processor,
                         .toolProcessor = e.toolProcessor});
    }
    return cases;
}

void PrintTo(const ProgramCase &c, std::ostream *os)
{
    *os << (c.file.empty() ? std::string("(no corpus)") : c.file);
}

struct Loaded {
    std::unique_ptr<ProgramMemory> memory = std::make_unique<ProgramMemory>();
    std::vector<RecordError> errors;
    HexWords written;
    HexFormat format = HexFormat::IntelHex;
};

// Loads the file with the program's reader and, on the side, with the plain
// parser; the two must agree on every word, and the reader must have reported
// exactly the records the parser found broken.
void LoadBothWays(const fs::path &path, Loaded &loaded)
{
    loaded.written = ParseIntelHex(ReadTextFile(path));
    Result<HexRead> read = ReadHex(path.string(), *loaded.memory);
    ASSERT_TRUE(read) << path << ": " << read.Error();
    loaded.format = read->format;
    EXPECT_EQ(read->badRecords, read->errors.size());
    loaded.errors = std::move(read->errors);
    if (loaded.format == HexFormat::Inhx16) {
        loaded.written = ParseInhx16(ReadTextFile(path));
    }
    EXPECT_EQ(static_cast<int>(loaded.errors.size()), loaded.written.badRecords);
    for (const RecordError &error : loaded.errors) {
        EXPECT_EQ(error.fault, RecordFault::Checksum);
        EXPECT_TRUE(error.Text().starts_with("Checksum error at line ")) << error.Text();
    }
    const ProgramMemory &memory = *loaded.memory;
    std::uint32_t end = 0;
    int mismatches = 0;
    for (const auto &[address, word] : loaded.written.words) {
        end = std::max(end, address + 1);
        if (address >= MemoryWords || memory.words[address] != word) {
            if (++mismatches <= 5) {
                ADD_FAILURE() << "reader and plain parse differ at " << Hex(address);
            }
        }
    }
    EXPECT_EQ(memory.usedCount, end);
    for (std::uint32_t a = 0; a < memory.usedCount; ++a) {
        if (!loaded.written.words.contains(a) && memory.words[a] != BlankWord) {
            if (++mismatches <= 5) {
                ADD_FAILURE() << "reader wrote " << Hex(memory.words[a]) << " at " << Hex(a)
                              << ", which no record holds";
            }
        }
    }
}

std::vector<std::string> ListingOf(const ProgramMemory &memory, const InstructionSet &set,
                                   const std::string &processor)
{
    Listing listing;
    WriteListing(memory, set, {processor, "test run"}, listing);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < listing.LineCount(); ++i) {
        lines.emplace_back(listing.Text(i));
    }
    return lines;
}

void WriteLines(const fs::path &path, const std::vector<std::string> &lines)
{
    std::ofstream out(path, std::ios::binary);
    for (const std::string &line : lines) {
        out << line << '\n';
    }
    ASSERT_TRUE(out.good()) << path;
}

struct RoundTripFigures {
    int compared = 0;
    int counts[6] = {};
    std::string warnings;
    int readerMessages = 0;
    std::vector<std::string> notes;    // every word that came back other than identical
    std::vector<std::string> problems; // what makes the round trip fail
};

// Assembles the listing in dir and compares the words word by word.
RoundTripFigures AssembleAndCompare(const fs::path &dir, const std::string &listingName,
                                    const InstructionSet &set, const HexWords &written)
{
    RoundTripFigures figures;
    const CommandResult gpasm = RunIn(dir, "gpasm -o back.hex '" + listingName + "'");
    const std::map<std::string, int> diagnostics = CountDiagnostics(gpasm.out + gpasm.err);
    figures.warnings = DiagnosticsText(diagnostics);
    if (gpasm.exitCode != 0 || !fs::exists(dir / "back.hex")) {
        figures.problems.push_back("gpasm failed (exit " + std::to_string(gpasm.exitCode) + "):\n" +
                                   gpasm.out + gpasm.err);
        return figures;
    }
    for (const auto &[name, count] : diagnostics) {
        if (name.starts_with("Error")) {
            figures.problems.push_back(name + " x" + std::to_string(count));
        }
    }
    const HexWords back = ParseIntelHex(ReadTextFile(dir / "back.hex"));
    if (back.badRecords != 0) {
        figures.problems.push_back("gpasm's HEX has broken records");
    }

    for (const auto &[address, word] : written.words) {
        const auto it = back.words.find(address);
        const bool present = it != back.words.end();
        const WordOutcome outcome = CompareWord(set, word, present ? &it->second : nullptr);
        ++figures.compared;
        ++figures.counts[static_cast<int>(outcome)];
        if (outcome == WordOutcome::Identical) {
            continue;
        }
        const std::string text =
            std::string(OutcomeName(outcome)) + " " + Hex(address) + ": wrote " + Hex(word) + " (" +
            ToText(OurInstruction(set, word)) + "), back " +
            (present ? Hex(it->second) + " (" + ToText(OurInstruction(set, it->second)) + ")"
                     : std::string("nothing"));
        (outcome == WordOutcome::Differing ? figures.problems : figures.notes).push_back(text);
    }
    for (const auto &[address, word] : back.words) {
        if (!written.words.contains(address) && !IsBlankForSet(set, word)) {
            figures.problems.push_back("never written " + Hex(address) + ", back " + Hex(word));
        }
    }
    return figures;
}

void ExpectNoProblems(const RoundTripFigures &figures)
{
    for (std::size_t i = 0; i < figures.problems.size() && i < 20; ++i) {
        ADD_FAILURE() << figures.problems[i];
    }
}

void PrintRoundTrip(const ProgramCase &c, const RoundTripFigures &f)
{
    using O = WordOutcome;
    std::printf("[interop round-trip] %s | %s | compared %d | identical %d | alias-equal %d | "
                "above-width %d | blank-absent %d | five-bit-bank %d | differing %d | gpasm: %s | "
                "reader messages %d\n",
                c.file.c_str(), c.family.c_str(), f.compared, f.counts[int(O::Identical)],
                f.counts[int(O::AliasEqual)], f.counts[int(O::AboveWidth)],
                f.counts[int(O::BlankAbsent)], f.counts[int(O::FiveBitBank)],
                f.counts[int(O::Differing)], f.warnings.c_str(), f.readerMessages);
    for (const std::string &note : f.notes) {
        std::printf("[interop word] %s | %s\n", c.file.c_str(), note.c_str());
    }
}

// What a word is to each side, for the rules below.
struct DecodePair {
    const InstructionSet &set;
    std::uint32_t address;
    std::uint32_t word;
    const Instruction &ours;   // empty mnemonic: no row matches
    const Instruction &theirs; // "dw"/"db" when the tool shows data
    bool theirsData;
    std::uint32_t programWords; // the device's program memory, as gputils knows it
};

// Equal, except that for TRIS on a 14-bit core only the register's low bits
// count (see the "TRIS register field" row).
bool SameInstruction(const Instruction &ours, const Instruction &theirs)
{
    if (ours.mnemonic == "tris" && theirs.mnemonic == "tris" && ours.operands.size() == 1 &&
        theirs.operands.size() == 1) {
        return (ours.operands[0] & 0x1F) == (theirs.operands[0] & 0x1F);
    }
    return ours == theirs;
}

bool DecodesInFamily(std::string_view family, const DecodePair &p)
{
    return SameInstruction(OurInstruction(*FindInstructionSet(family), p.word), p.theirs);
}

// Where our decoding and the reference disassembler's part on purpose, one
// row per reason. Every word the tool shows at an address the HEX file wrote
// either agrees (same mnemonic and operand values, or data on both sides),
// or falls under one of these rows, or fails the test.
struct DesignDifference {
    const char *name;
    bool (*applies)(const DecodePair &p);
    const char *reason;
};

const DesignDifference DesignDifferences[] = {
    {"blank word", [](const DecodePair &p) { return p.ours.mnemonic == "<blank>"; },
     "the erased word takes the blank row, which prints no instruction (nothing on 14-bit "
     "parts, FILL on 12-bit ones); the tool decodes it as the instruction it also encodes "
     "(ADDLW 0xFF, XORLW 0xFF) or shows it as data"},
    {"above word width",
     [](const DecodePair &p) {
         const std::uint32_t width = LowMask(static_cast<std::uint8_t>(p.set.wordWidth));
         return p.theirsData && (p.word & ~width) != 0;
     },
     "the HEX file stores 16 bits a word; our rows never look above the core's width, the "
     "tool shows such a word as data"},
    {"outside program memory",
     [](const DecodePair &p) { return p.theirsData && p.address >= p.programWords; },
     "ID locations, the config word and EEPROM data lie above the device's program memory: "
     "the tool shows them as data (EEPROM byte by byte), the listing decodes every used word "
     "with the family's table and keeps it at its address"},
    {"TRIS register field",
     [](const DecodePair &p) { return p.set.wordWidth == 14 && SameInstruction(p.ours, p.theirs); },
     "on 14-bit cores the tool prints the whole 7-bit field (0x65-0x67) as TRIS's operand; "
     "the row names the register (0x05-0x07), and both assemble to the same word"},
    {"branch target outside program memory",
     [](const DecodePair &p) {
         if (!p.theirsData || p.ours.mnemonic != "bra" || p.ours.operands.size() != 1) {
             return false;
         }
         const auto target = static_cast<std::int32_t>(p.ours.operands[0]);
         return target < 0 || static_cast<std::uint32_t>(target) >= p.programWords;
     },
     "the tool shows a BRA whose target lies outside the device's program memory as data; the "
     "listing prints the branch with its target (a target back past address 0 as $-distance), "
     "which assembles back to the same word"},
    {"six-bit MOVLB of the 64-bank parts",
     [](const DecodePair &p) {
         const bool wide = std::any_of(
             p.set.entries.begin(), p.set.entries.begin() + p.set.count,
             [](const InstructionEntry &e) { return e.kind == OperandKind::WideBankSelect; });
         return wide && ((p.ours.mnemonic == "movlb" && p.theirsData) ||
                         (p.theirs.mnemonic == "movlb" && p.ours.mnemonic.empty()));
     },
     "gputils 1.4.0 knows no part with 64 banks; for the stand-in it decodes the five-bit MOVLB "
     "(0x0020-0x003F), while the 64-bank parts have the six-bit one (0x0140-0x017F, e.g. 0x017E "
     "MOVLB 0x3E) and no five-bit form"},
    {"HALT",
     [](const DecodePair &p) { return p.ours.mnemonic.empty() && p.theirs.mnemonic == "halt"; },
     "the tool decodes 0x0061 as HALT, which the enhanced mid-range instruction set of the "
     "data sheets does not have; the family has no such row, the word stays a DW line"},
    {"TRIS of a register that is no port",
     [](const DecodePair &p) {
         return p.set.wordWidth == 12 && p.ours.mnemonic.empty() && p.theirs.mnemonic == "tris";
     },
     "on 12-bit cores the tool decodes 0x0001 as TRIS 1; TRIS addresses the port registers 5 to 7 "
     "only, so the word stays a DW line"},
    {"encoding the row does not take",
     [](const DecodePair &p) {
         if (!p.ours.mnemonic.empty() || p.theirsData) {
             return false;
         }
         // Put the word's bits under each row's mask back to the row's value:
         // if that is the tool's instruction, the word is one of its other
         // encodings.
         for (std::uint32_t r = 1; r < p.set.count; ++r) {
             const InstructionEntry &e = p.set.entries[r];
             const std::uint32_t plain = (p.word & ~e.mask) | e.value;
             if (SameInstruction(OurInstruction(p.set, plain), p.theirs)) {
                 return true;
             }
         }
         return false;
     },
     "the core ignores some bits of the instruction (CLRW 0x0103, NOP 0x0020, RETLW 0x3769 "
     "for RETLW 0x69), but the family's row takes only the encoding with them zero; the word "
     "stays a DW line, which assembles back to the same word"},
    {"free bits the tool does not free",
     [](const DecodePair &p) {
         return p.theirsData && !p.ours.mnemonic.empty() &&
                (&p.set == FindInstructionSet("PIC14xx") ||
                 &p.set == FindInstructionSet("PIC12xx")) &&
                OurInstruction(*FindInstructionSet("PIC16xx (14bit)"), p.word).mnemonic.empty();
     },
     "the PIC14xx and PIC12xx rows of CLRW, NOP and ADDLW leave bits free; the tool shows some "
     "of those encodings (CLRW 0x0101, 0x017F) as data, the listing prints the instruction, "
     "which assembles back to its plain encoding (alias-equal)"},
    {"rows the family leaves out",
     [](const DecodePair &p) {
         return p.ours.mnemonic.empty() &&
                (&p.set == FindInstructionSet("PIC14xx") ||
                 &p.set == FindInstructionSet("PIC12xx")) &&
                DecodesInFamily("PIC16xx (14bit)", p);
     },
     "the PIC14xx and PIC12xx sets have no OPTION and no TRIS; such a word stays a DW line, "
     "which assembles back to the same word"},
};

struct DecodeFigures {
    int compared = 0;
    int agree = 0;
    int bothData = 0;
    int differ = 0; // all of them by design, or the test fails
    std::map<std::string, int> byDesign;
    std::vector<std::string> notes;
};

// What gputils knows of the device: where program memory ends and where the
// EEPROM block starts, whose bytes the tool numbers from that address on.
struct Device {
    std::uint32_t programWords = MemoryWords;
    std::uint32_t eepromStart = 0x2100;
};

Device DeviceOf(const fs::path &dir, const std::string &processor, const InstructionSet &set)
{
    Device device;
    const CommandResult info = RunIn(dir, "gpasm -s -p " + processor);
    static const std::regex size(R"(Program Size\s*:\s*(\d+))");
    static const std::regex eeprom(R"(EEPROM Range\s*:\s*0x([0-9A-Fa-f]+))");
    std::smatch match;
    if (info.exitCode == 0 && std::regex_search(info.out, match, size)) {
        device.programWords = static_cast<std::uint32_t>(std::stoul(match[1].str()));
    } else if (set.wordWidth == 14) {
        device.programWords = 0x2000; // mid-range cores keep IDs, config and EEPROM from here on
    } else {
        ADD_FAILURE() << "gpasm does not tell the program size of " << processor;
    }
    if (info.exitCode == 0 && std::regex_search(info.out, match, eeprom)) {
        device.eepromStart = static_cast<std::uint32_t>(std::stoul(match[1].str(), nullptr, 16));
    }
    return device;
}

void CompareDecoding(const ProgramCase &c, const fs::path &dir, const InstructionSet &set,
                     const HexWords &written, DecodeFigures &figures)
{
    if (dir / "in.hex" != c.hexPath) {
        fs::copy_file(c.hexPath, dir / "in.hex", fs::copy_options::overwrite_existing);
    }
    std::string processor = "p" + c.Tool();
    for (char &ch : processor) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    const Device device = DeviceOf(dir, processor, set);
    const std::uint32_t programWords = device.programWords;
    // The bare file name on purpose: the tool has been seen to crash on some
    // inputs when the path has a folder part.
    const CommandResult gpdasm = RunIn(dir, "gpdasm -p " + processor + " in.hex");
    ASSERT_EQ(gpdasm.exitCode, 0) << gpdasm.err;

    std::istringstream lines(gpdasm.out);
    std::string line;
    int reported = 0;
    while (std::getline(lines, line)) {
        ReferenceLine ref;
        if (!ParseReferenceLine(line, ref)) {
            if (line.find(':') != std::string::npos && ++reported <= 10) {
                ADD_FAILURE() << "unparsed reference line: " << line;
            }
            continue;
        }
        std::uint32_t address = ref.address;
        if (ref.instruction.mnemonic == "db") {
            // EEPROM bytes, numbered from the start of the EEPROM block; the
            // HEX file puts one byte in the low half of each word.
            const std::uint32_t EepromStart = device.eepromStart;
            if (address < EepromStart || (address - EepromStart) % 2 != 0) {
                continue;
            }
            address = EepromStart + (address - EepromStart) / 2;
        }
        const auto it = written.words.find(address);
        if (it == written.words.end() ||
            (ref.instruction.mnemonic == "db" ? (it->second & 0xFF) : it->second) != ref.word) {
            continue; // a word our reader did not load
        }
        ++figures.compared;
        const Instruction ours = OurInstruction(set, it->second, address);
        if (ref.data && ours.mnemonic.empty()) {
            ++figures.bothData;
            continue;
        }
        if (!ref.data && ours == ref.instruction) {
            ++figures.agree;
            continue;
        }
        ++figures.differ;
        const DecodePair pair{set,      address,     it->second, ours, ref.instruction,
                              ref.data, programWords};
        const DesignDifference *known = nullptr;
        for (const DesignDifference &d : DesignDifferences) {
            if (d.applies(pair)) {
                known = &d;
                break;
            }
        }
        if (known != nullptr) {
            ++figures.byDesign[known->name];
            // The two common rows would flood the output; the rarer ones are
            // worth seeing word by word.
            if (known != &DesignDifferences[0] && known != &DesignDifferences[2]) {
                figures.notes.push_back(std::string(known->name) + " " + Hex(address) + " = " +
                                        Hex(it->second) + ": ours " + ToText(ours) +
                                        ", reference " + ToText(ref.instruction));
            }
        } else if (++reported <= 10) {
            ADD_FAILURE() << "word " << Hex(address) << " = " << Hex(it->second) << ": ours "
                          << ToText(ours) << ", reference " << ToText(ref.instruction);
        }
    }
}

void PrintDecoding(const ProgramCase &c, const DecodeFigures &f)
{
    std::string byDesign;
    for (const auto &[name, count] : f.byDesign) {
        byDesign += (byDesign.empty() ? "" : ", ") + name + " x" + std::to_string(count);
    }
    std::printf("[interop decode] %s | %s | compared %d | agree %d | data on both sides %d | "
                "by design: %s\n",
                c.file.c_str(), c.family.c_str(), f.compared, f.agree, f.bothData,
                byDesign.empty() ? "none" : byDesign.c_str());
    for (const std::string &note : f.notes) {
        std::printf("[interop decode word] %s | %s\n", c.file.c_str(), note.c_str());
    }
}

class CorpusFile : public ::testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override
    {
        if (GetParam().file.empty()) {
            GTEST_SKIP() << "no corpus at " << ORVANE_CORPUS_DIR
                         << " (MANIFEST.tsv missing); set ORVANE_CORPUS_DIR to its folder";
        }
        set_ = FindInstructionSet(GetParam().family);
        ASSERT_NE(set_, nullptr) << "unknown family " << GetParam().family;
    }

    const InstructionSet *set_ = nullptr;
};

TEST_P(CorpusFile, AssemblesBackToTheSameWords)
{
    if (!ToolAvailable("gpasm")) {
        GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
    }
    const ProgramCase &c = GetParam();
    Loaded loaded;
    ASSERT_NO_FATAL_FAILURE(LoadBothWays(c.hexPath, loaded));
    if (c.notes.find("INHX16") != std::string::npos) {
        // INHX16 counts and addresses words: read as such, without a message
        // per record, and every word as the Intel HEX build of the same
        // program has it (the 12-bit core keeps the low 12 bits).
        EXPECT_EQ(loaded.format, HexFormat::Inhx16);
        EXPECT_TRUE(loaded.errors.empty());
        EXPECT_EQ(loaded.written.badRecords, 0);
        EXPECT_GT(loaded.written.words.size(), 100u);
        fs::path twin = c.hexPath;
        twin.replace_filename("b12c508_mfix_inhx8m.hex");
        if (fs::exists(twin)) {
            const HexWords other = ParseIntelHex(ReadTextFile(twin));
            for (const auto &[address, word] : loaded.written.words) {
                const auto it = other.words.find(address);
                ASSERT_NE(it, other.words.end()) << "no word at " << Hex(address) << " in " << twin;
                EXPECT_EQ(it->second & 0xFFF, word & 0xFFF) << "at " << Hex(address);
            }
        }
    } else {
        EXPECT_EQ(loaded.format, HexFormat::IntelHex);
    }
    TempDir dir;
    WriteLines(dir.Path() / "listing.asm", ListingOf(*loaded.memory, *set_, c.Tool()));
    RoundTripFigures figures = AssembleAndCompare(dir.Path(), "listing.asm", *set_, loaded.written);
    figures.readerMessages = static_cast<int>(loaded.errors.size());
    ExpectNoProblems(figures);
    PrintRoundTrip(c, figures);
}

TEST_P(CorpusFile, DecodesLikeTheReferenceDisassembler)
{
    if (!ToolAvailable("gpdasm")) {
        GTEST_SKIP() << "gpdasm is not installed (scripts/install-deps installs gputils)";
    }
    const ProgramCase &c = GetParam();
    const HexWords written = ParseIntelHex(ReadTextFile(c.hexPath));
    TempDir dir;
    DecodeFigures figures;
    CompareDecoding(c, dir.Path(), *set_, written, figures);
    PrintDecoding(c, figures);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, ::testing::ValuesIn(CorpusCases()),
                         [](const auto &info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(EnhancedCorpus, CorpusFile, ::testing::ValuesIn(EnhancedCorpusCases()),
                         [](const auto &info) { return info.param.name; });

// validate --all, as a user runs it on a file of unknown origin, must name
// the file's own family first. Ties go to the family listed first, so the
// classic families win code that uses nothing of the enhanced cores, and the
// 32-bank enhanced family wins code that selects no bank.
TEST(EnhancedCorpusRanking, ValidateAllNamesTheFilesFamilyFirst)
{
    const std::vector<ProgramCase> cases = EnhancedCorpusCases();
    if (cases.front().file.empty()) {
        GTEST_SKIP() << "no enhanced corpus at " << ORVANE_CORPUS_DIR << "/enhanced";
    }
    TempDir dir;
    for (const ProgramCase &c : cases) {
        SCOPED_TRACE(c.file);
        const CommandResult cli =
            RunIn(dir.Path(), std::string("'") + ORVANE_CLI_PATH + "' validate --all '" +
                                  c.hexPath.string() + "'");
        ASSERT_EQ(cli.exitCode, 0) << cli.err;
        std::istringstream lines(cli.out);
        std::string first;
        ASSERT_TRUE(std::getline(lines, first));
        const std::size_t name = first.find_first_not_of(" 0123456789");
        ASSERT_NE(name, std::string::npos) << first;
        EXPECT_EQ(first.substr(name), c.family) << cli.out;
        std::printf("[interop ranking] %s | %s\n", c.file.c_str(), first.c_str());
    }
}

// Every word of the word width, decoded by us and by the reference
// disassembler. The tool's text depends on where a word lies (data outside
// program memory, a branch whose target leaves it), so the words go in
// blocks of the device's program size, each at address 0.
struct EveryWordCase {
    const char *family;
    const char *processor; // for gputils
};

void PrintTo(const EveryWordCase &c, std::ostream *os)
{
    *os << c.family << " / " << c.processor;
}

const EveryWordCase EveryWordCases[] = {
    {"PIC16F1xxx (enhanced 14bit)", "16f1847"},
    {"PIC16F18xxx (enhanced 14bit, 64 banks)", "16lf18313"},
    {"PIC16F5xx (enhanced 12bit)", "16f527"},
};

class EveryWord : public ::testing::TestWithParam<EveryWordCase> {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("gpasm") || !ToolAvailable("gpdasm")) {
            GTEST_SKIP() << "gpasm/gpdasm are not installed (scripts/install-deps installs "
                            "gputils)";
        }
        set_ = FindInstructionSet(GetParam().family);
        ASSERT_NE(set_, nullptr);
        device_ = DeviceOf(dir_.Path(), std::string("p") + GetParam().processor, *set_);
        ASSERT_LT(device_.programWords, MemoryWords);
    }

    // The words from first on, up to a block's worth, at addresses 0 on.
    [[nodiscard]] std::map<std::uint32_t, std::uint32_t>
    Block(const std::vector<std::uint32_t> &words, std::size_t first) const
    {
        std::map<std::uint32_t, std::uint32_t> block;
        for (std::size_t i = first; i < words.size() && i - first < device_.programWords; ++i) {
            block[static_cast<std::uint32_t>(i - first)] = words[i];
        }
        return block;
    }

    TempDir dir_;
    const InstructionSet *set_ = nullptr;
    Device device_;
};

TEST_P(EveryWord, DecodesLikeTheReferenceDisassembler)
{
    const std::uint32_t count = std::uint32_t{1} << set_->wordWidth;
    std::vector<std::uint32_t> words(count);
    for (std::uint32_t w = 0; w < count; ++w) {
        words[w] = w;
    }
    DecodeFigures total;
    for (std::size_t first = 0; first < words.size(); first += device_.programWords) {
        const auto block = Block(words, first);
        ASSERT_TRUE(test::WriteHexFile((dir_.Path() / "in.hex").string(), block));
        ProgramCase c{.name = "every word",
                      .file = "every word",
                      .hexPath = dir_.Path() / "in.hex",
                      .family = GetParam().family,
                      .processor = GetParam().processor};
        DecodeFigures figures;
        CompareDecoding(c, dir_.Path(), *set_, ParseIntelHex(ReadTextFile(c.hexPath)), figures);
        total.compared += figures.compared;
        total.agree += figures.agree;
        total.bothData += figures.bothData;
        total.differ += figures.differ;
        for (const auto &[name, n] : figures.byDesign) {
            total.byDesign[name] += n;
        }
        // Each kind of difference once, by its first word: the rows are
        // what the report lists.
        for (const std::string &note : figures.notes) {
            const std::string kind = note.substr(0, note.find(" 0x"));
            if (std::none_of(total.notes.begin(), total.notes.end(),
                             [&kind](const std::string &n) { return n.starts_with(kind + " "); })) {
                total.notes.push_back(note);
            }
        }
    }
    EXPECT_EQ(total.compared, static_cast<int>(count)) << "the tool left words out";
    int byDesign = 0;
    for (const auto &[name, n] : total.byDesign) {
        byDesign += n;
    }
    EXPECT_EQ(byDesign, total.differ);
    std::printf("[interop every word] %s | gpdasm -p %s | compared %d | identical %d "
                "(instruction %d, data on both sides %d) | different %d\n",
                GetParam().family, GetParam().processor, total.compared,
                total.agree + total.bothData, total.agree, total.bothData, total.differ);
    for (const auto &[name, n] : total.byDesign) {
        std::printf("[interop every word by design] %s | %s | %d\n", GetParam().family,
                    name.c_str(), n);
    }
    for (const std::string &note : total.notes) {
        std::printf("[interop every word example] %s | %s\n", GetParam().family, note.c_str());
    }
}

// Every word that decodes to an instruction, listed and assembled again:
// the listing of each block must give the block back word for word.
TEST_P(EveryWord, EveryInstructionAssemblesBack)
{
    const std::uint32_t count = std::uint32_t{1} << set_->wordWidth;
    std::vector<std::uint32_t> words;
    for (std::uint32_t w = 0; w < count; ++w) {
        const DecodedInstruction d = DecodeInstruction(set_, w);
        if (d.entry != nullptr && d.entry->kind != OperandKind::Blank) {
            words.push_back(w);
        }
    }
    RoundTripFigures total;
    for (std::size_t first = 0; first < words.size(); first += device_.programWords) {
        const auto block = Block(words, first);
        auto memory = std::make_unique<ProgramMemory>();
        for (const auto &[address, word] : block) {
            memory->words[address] = word;
        }
        memory->usedCount = static_cast<std::uint32_t>(block.size());
        const fs::path dir = dir_.Path() / std::to_string(first);
        fs::create_directories(dir);
        WriteLines(dir / "listing.asm", ListingOf(*memory, *set_, GetParam().processor));
        HexWords written;
        written.words = block;
        const RoundTripFigures figures = AssembleAndCompare(dir, "listing.asm", *set_, written);
        ExpectNoProblems(figures);
        total.compared += figures.compared;
        for (int i = 0; i < 6; ++i) {
            total.counts[i] += figures.counts[i];
        }
        if (total.warnings.find(figures.warnings) == std::string::npos) {
            total.warnings += (total.warnings.empty() ? "" : "; ") + figures.warnings;
        }
    }
    EXPECT_EQ(total.compared, static_cast<int>(words.size()));
    PrintRoundTrip({.file = "every instruction word", .family = GetParam().family}, total);
}

INSTANTIATE_TEST_SUITE_P(Enhanced, EveryWord, ::testing::ValuesIn(EveryWordCases),
                         [](const auto &info) { return TestName(info.param.processor); });

class ExampleProgram : public ::testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("gpasm") || !ToolAvailable("gpdasm")) {
            GTEST_SKIP() << "gpasm/gpdasm are not installed (scripts/install-deps installs "
                            "gputils)";
        }
        set_ = FindInstructionSet(GetParam().family);
        ASSERT_NE(set_, nullptr);
    }

    const InstructionSet *set_ = nullptr;
};

// The walk-through's path: assemble our source, check the committed HEX is
// what it makes, disassemble with the command line, assemble that again.
TEST_P(ExampleProgram, RoundTripsThroughTheCommandLine)
{
    const ProgramCase &c = GetParam();
    TempDir dir;
    fs::copy_file(c.asmPath, dir.Path() / "source.asm");
    const CommandResult fresh = RunIn(dir.Path(), "gpasm -o fresh.hex source.asm");
    ASSERT_EQ(fresh.exitCode, 0) << fresh.out << fresh.err;
    const HexWords source = ParseIntelHex(ReadTextFile(dir.Path() / "fresh.hex"));
    const HexWords committed = ParseIntelHex(ReadTextFile(c.hexPath));
    EXPECT_EQ(committed.words, source.words)
        << c.hexPath << " is stale: assemble " << c.asmPath.filename() << " again";
    ASSERT_FALSE(source.words.empty());

    const CommandResult cli =
        RunIn(dir.Path(), std::string("'") + ORVANE_CLI_PATH + "' disassemble --family '" +
                              c.family + "' --processor " + c.Tool() + " -o listing.asm fresh.hex");
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_EQ(cli.err, "");

    const RoundTripFigures figures = AssembleAndCompare(dir.Path(), "listing.asm", *set_, source);
    ExpectNoProblems(figures);
    PrintRoundTrip(c, figures);

    DecodeFigures decode;
    CompareDecoding(c, dir.Path(), *set_, source, decode);
    PrintDecoding(c, decode);
}

// The comparison must notice listings that do not give the program back;
// each case spoils a good listing the way a fault in the listing would.
TEST(InteropRoundTrip, NoticesListingsThatDoNotAssembleBack)
{
    if (!ToolAvailable("gpasm")) {
        GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
    }
    struct Case {
        const char *name;
        const char *find; // first occurrence is replaced; empty: the listing as it is
        const char *replace;
        bool fails;
    };
    const Case cases[] = {
        {"listing as it is", "", "", false},
        {"a line left out, so later words move down", "    MOVWF 0x06\n", "", true},
        {"a line too many, so later words move up", "    RETFIE\n", "    RETFIE\n    NOP\n", true},
        {"destination letter swapped", ", F\n", ", W\n", true},
        {"org block at the wrong address", "org    0x4\n", "org    0x5\n", true},
        {"bit number off by one", "BSF 0x03, 0x05", "BSF 0x03, 0x06", true},
        {"blank run printed as NOP", "\n    org    0x4\n",
         "\n    NOP\n    NOP\n    NOP\n    org    0x4\n", true},
    };
    const fs::path hex = fs::path(ORVANE_EXAMPLES_DIR) / "blink_16f84a.hex";
    Loaded loaded;
    ASSERT_NO_FATAL_FAILURE(LoadBothWays(hex, loaded));
    const InstructionSet &set = *FindInstructionSet("PIC16xx (14bit)");
    std::string listing;
    for (const std::string &line : ListingOf(*loaded.memory, set, "16F84A")) {
        listing += line + "\n";
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string spoilt = listing;
        if (*c.find != '\0') {
            const std::size_t at = spoilt.find(c.find);
            ASSERT_NE(at, std::string::npos) << "the listing has no " << c.find;
            spoilt.replace(at, std::strlen(c.find), c.replace);
        }
        TempDir dir;
        std::ofstream(dir.Path() / "listing.asm", std::ios::binary) << spoilt;
        const RoundTripFigures figures =
            AssembleAndCompare(dir.Path(), "listing.asm", set, loaded.written);
        EXPECT_EQ(!figures.problems.empty(), c.fails)
            << (figures.problems.empty() ? std::string("no problem found")
                                         : figures.problems.front());
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleProgram, ::testing::ValuesIn(ExampleCases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace orvane::interop
