// The symbolic listing must assemble with gpasm to the same words as the
// plain listing, on the corpus and our examples, and name what it can prove:
// small fixtures of our own where the right name is known. Each file also
// gets a comparison line with gpdasm's own symbolic output (-s -n -o), which
// scripts/interop-report turns into a table.

// lib
#include "listing/SymbolicListing.h"
#include "InteropSupport.h"
#include "TestSupport.h"
#include "analysis/ProgramModel.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"
#include "listing/ModelReport.h"

// Std
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane::interop {
namespace {

namespace fs = std::filesystem;

struct SymbolicCase {
    std::string name{};
    std::string file{}; // as the manifest names it
    fs::path hexPath{};
    std::string family{};
    std::string processor{};        // for our listing, e.g. "16F84A"
    std::string gputilsProcessor{}; // for gpasm/gpdasm -p, e.g. "p16f84a"
    // The part the symbolic listing names where gputils lacks it and
    // processor is a stand-in of the same core for the assembler; else "".
    std::string listAs{};
    [[nodiscard]] const std::string &Named() const { return listAs.empty() ? processor : listAs; }
};

std::string Lower(std::string text)
{
    for (char &c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The family of an enhanced manifest row, where that family exists.
std::string EnhancedFamily(const std::string &processor, const std::string &core)
{
    if (core == "enhanced-12") {
        return std::string(FamilyName(Family::Pic16F5xx));
    }
    // The installed data knows most parts' families (16F1847 is no 64-bank
    // part for all its digits); the number's form decides for the others.
    if (const SymbolicProcessor known = ProcessorForListing(processor, {}, false);
        known.processor != nullptr) {
        return std::string(FamilyName(known.family));
    }
    if (processor.starts_with("16f18") || processor.starts_with("16lf18")) {
        return std::string(FamilyName(Family::Pic16F18xxx));
    }
    return std::string(FamilyName(Family::Pic16F1xxx));
}

std::vector<SymbolicCase> Cases()
{
    std::vector<SymbolicCase> cases;
    const fs::path dir = ORVANE_CORPUS_DIR;
    const auto read = [&cases](const fs::path &manifestPath, const fs::path &base, bool enhanced) {
        for (const std::vector<std::string> &f : test::ManifestRows(manifestPath)) {
            if (f.size() < 4) {
                continue;
            }
            SymbolicCase c;
            c.file = enhanced ? "enhanced/" + f[0] : f[0];
            c.name = TestName(c.file);
            c.hexPath = base / f[0];
            std::string processor = f[1].starts_with("PIC") ? f[1].substr(3) : f[1];
            c.family = enhanced ? EnhancedFamily(Lower(processor), f[2]) : f[3];
            if (FindInstructionSet(c.family) == nullptr) {
                continue; // a family this build does not have yet
            }
            c.processor = processor;
            c.gputilsProcessor = "p" + Lower(processor);
            if (c.gputilsProcessor == "p16f18446") {
                // Unknown to gputils 1.4; a part it knows stands in for
                // the assembler.
                c.listAs = c.processor;
                c.processor = "16LF18313";
                c.gputilsProcessor = "p16lf18313";
            }
            if (f.size() > 7 && f[7].find("INHX16") != std::string::npos) {
                continue; // loads nothing as Intel HEX: nothing to list
            }
            cases.push_back(c);
        }
    };
    read(dir / "MANIFEST.tsv", dir, false);
    read(dir / "enhanced" / "MANIFEST.tsv", dir / "enhanced", true);
    struct Example {
        const char *stem;
        const char *family;
        const char *processor;
    };
    static constexpr Example examples[] = {
        {"blink_16f84a", "PIC16xx (14bit)", "16F84A"},
        {"eeprom_16f628a", "PIC16xx (14bit)", "16F628A"},
        {"chase_16f57", "PIC16xx (12bit)", "16F57"},
        {"aliases_14000", "PIC14xx", "14000"},
        {"blink_12f675", "PIC12xx", "12F675"},
        {"count_10f200", "PIC10xx", "10F200"},
    };
    for (const Example &e : examples) {
        const std::string stem = e.stem;
        cases.push_back({.name = "example_" + stem,
                         .file = "examples/" + stem + ".hex",
                         .hexPath = fs::path(ORVANE_EXAMPLES_DIR) / (stem + ".hex"),
                         .family = e.family,
                         .processor = e.processor,
                         .gputilsProcessor = "p" + Lower(e.processor)});
    }
    return cases;
}

void PrintTo(const SymbolicCase &c, std::ostream *os)
{
    *os << c.file;
}

// What the assembler made of a listing.
struct Assembled {
    bool ok = false;
    std::string output; // the assembler's messages
    std::map<std::uint32_t, std::uint32_t> words;
};

Assembled Assemble(const fs::path &dir, const std::string &name, const std::string &text,
                   const std::string &processor = {})
{
    std::ofstream(dir / name, std::ios::binary) << text;
    const std::string hex = name + ".back.hex";
    const CommandResult gpasm =
        RunIn(dir, "gpasm " + (processor.empty() ? std::string() : "-p " + processor + " ") +
                       "-o '" + hex + "' '" + name + "'");
    Assembled result;
    result.output = gpasm.out + gpasm.err;
    result.ok = gpasm.exitCode == 0 && fs::exists(dir / hex);
    if (result.ok) {
        result.words = ParseIntelHex(ReadTextFile(dir / hex)).words;
    }
    return result;
}

// Outcome of every written word, and the words that came back unwritten.
std::map<std::uint32_t, std::string> Outcomes(const InstructionSet &set, const HexWords &written,
                                              const Assembled &back)
{
    std::map<std::uint32_t, std::string> outcomes;
    for (const auto &[address, word] : written.words) {
        const auto it = back.words.find(address);
        outcomes[address] =
            OutcomeName(CompareWord(set, word, it == back.words.end() ? nullptr : &it->second));
    }
    for (const auto &[address, word] : back.words) {
        if (!written.words.contains(address) && !IsBlankForSet(set, word)) {
            outcomes[address] = "never written, back " + Hex(word);
        }
    }
    return outcomes;
}

std::string Plain(const ProgramMemory &memory, const InstructionSet &set,
                  const std::string &processor)
{
    StringSink sink;
    WriteListing(memory, set, {processor, "test run"}, sink);
    return sink.text;
}

std::string Symbolic(const ProgramMemory &memory, const InstructionSet &set,
                     const std::string &processor, const std::string &family,
                     const ProgramModel *model = nullptr)
{
    const SymbolicProcessor chosen = ProcessorForListing(processor, family);
    EXPECT_NE(chosen.processor, nullptr) << chosen.error;
    if (chosen.processor == nullptr) {
        return {};
    }
    StringSink sink;
    WriteSymbolicListing(memory, set, *chosen.processor, {processor, "test run"}, sink, nullptr,
                         nullptr, model);
    return sink.text;
}

// What a listing names: label lines, file operands by name and by number.
struct NameFigures {
    int labels = 0;
    int named = 0;
    int numeric = 0;
    int pageUnknown = 0; // ours only: CALL/GOTO left numeric for want of the page
};

const std::set<std::string> &FileOps()
{
    static const std::set<std::string> fileOps = {
        "addwf", "andwf", "clrf", "comf", "decf",  "decfsz", "incf",  "incfsz", "iorwf",
        "movf",  "movwf", "rlf",  "rrf",  "subwf", "swapf",  "xorwf", "bcf",    "bsf",
        "btfsc", "btfss", "lslf", "lsrf", "asrf",  "addwfc", "subwfb"};
    return fileOps;
}

// Names a listing defines itself by EQU in the first column: gpdasm's data
// address definitions ("Common_RAM equ 0x000C"), which name a RAM area's
// first address, no register.
std::set<std::string> EquNames(std::string_view text)
{
    std::set<std::string> names;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(0, line.find(';')));
        std::string name;
        std::string second;
        if (!line.empty() && std::isspace(static_cast<unsigned char>(line[0])) == 0 &&
            (words >> name >> second) && Lower(second) == "equ") {
            names.insert(name);
        }
    }
    return names;
}

// A file operand that names something: not a number, not a data-address
// expression ("(Common_RAM + 1)"), not a data-address name of the listing's
// own.
bool NamesOperand(const std::string &operand, const std::set<std::string> &equNames)
{
    return !operand.empty() &&
           (std::isalpha(static_cast<unsigned char>(operand[0])) != 0 || operand[0] == '_') &&
           !equNames.contains(operand);
}

NameFigures CountNames(std::string_view text)
{
    const std::set<std::string> &fileOps = FileOps();
    const std::set<std::string> equNames = EquNames(text);
    NameFigures figures;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t semicolon = line.find(';');
        if (semicolon != std::string::npos) {
            if (line.find("page unknown", semicolon) != std::string::npos) {
                ++figures.pageUnknown;
            }
            line.resize(semicolon);
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (!std::isspace(static_cast<unsigned char>(line[0]))) {
            // A label: ours end in ':', the other tool's stand alone. A name
            // defined by EQU in the first column is none.
            std::string second;
            words >> second;
            if (Lower(second) != "equ") {
                ++figures.labels;
            }
            continue;
        }
        if (!fileOps.contains(Lower(first))) {
            continue;
        }
        std::string operand;
        words >> operand;
        operand = operand.substr(0, operand.find(','));
        if (operand.empty()) {
            continue;
        }
        if (NamesOperand(operand, equNames)) {
            ++figures.named;
        } else {
            ++figures.numeric;
        }
    }
    return figures;
}

// The file operand of every file-register instruction of a listing, by
// program address: mnemonic (lower case) and operand text.
struct FileOperandLine {
    std::string mnemonic;
    std::string operand;
};
using OperandsByAddress = std::map<std::uint32_t, FileOperandLine>;

std::string FirstOperand(std::istringstream &words)
{
    std::string operand;
    words >> operand;
    return operand.substr(0, operand.find(','));
}

// What a listing says per program address: the operand of every
// file-register instruction and of every CALL/GOTO, and its label lines.
struct ListingView {
    OperandsByAddress operands;
    std::map<std::string, std::uint32_t> labels; // name -> address
    std::set<std::uint32_t> labelAddresses;
};

bool ComparedMnemonic(const std::string &mnemonic)
{
    return FileOps().contains(mnemonic) || mnemonic == "call" || mnemonic == "goto";
}

// Ours: each line carries its address first in the comment, labels too.
ListingView OurView(std::string_view text)
{
    ListingView view;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t semicolon = line.find(';');
        unsigned address = 0;
        if (line.empty() || semicolon == std::string::npos ||
            std::sscanf(line.c_str() + semicolon + 1, " 0x%x", &address) != 1) {
            continue;
        }
        std::istringstream words(line.substr(0, semicolon));
        std::string first;
        if (!(words >> first)) {
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(line[0]))) {
            if (first.ends_with(':')) {
                first.pop_back();
                view.labels[first] = address;
                view.labelAddresses.insert(address);
            }
            continue;
        }
        first = Lower(first);
        if (ComparedMnemonic(first)) {
            view.operands[address] = {first, FirstOperand(words)};
        }
    }
    return view;
}

// gpdasm's short output gives addresses only on org and label lines
// ("; address: 0x0004"); each instruction line after one is the next word,
// a dw line one word per value.
ListingView GpdasmView(std::string_view text)
{
    static const std::set<std::string> directives = {
        "processor", "radix",    "include",  "org",    "end",  "db",   "de",
        "config",    "__config", "__idlocs", "cblock", "endc", "list", "errorlevel"};
    ListingView view;
    std::istringstream lines{std::string(text)};
    std::string line;
    std::optional<std::uint32_t> address;
    while (std::getline(lines, line)) {
        const std::size_t semicolon = line.find(';');
        const std::string comment = semicolon == std::string::npos ? "" : line.substr(semicolon);
        const std::size_t at = comment.find("address: 0x");
        if (at != std::string::npos) {
            address = static_cast<std::uint32_t>(std::stoul(comment.substr(at + 11), nullptr, 16));
        }
        if (semicolon != std::string::npos) {
            line.resize(semicolon);
        }
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) {
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(line[0]))) {
            std::string second;
            if (address.has_value() && !(words >> second)) {
                view.labels[first] = *address; // a label stands alone on its line
                view.labelAddresses.insert(*address);
            }
            continue;
        }
        first = Lower(first);
        if (!address.has_value() || directives.contains(first) ||
            std::isalpha(static_cast<unsigned char>(first[0])) == 0) {
            continue;
        }
        if (first == "dw") {
            *address += static_cast<std::uint32_t>(std::count(line.begin(), line.end(), ',') + 1);
            continue;
        }
        if (ComparedMnemonic(first)) {
            view.operands[*address] = {first, FirstOperand(words)};
        }
        ++*address;
    }
    return view;
}

// What gpdasm names that our listing does not, judged by the facts our
// analysis proves at that word.
struct Judgement {
    // File operands: a name other than the register at the bank we prove
    // (or no register of the part at all); a name where several banks stay
    // possible, or at a word our analysis does not reach; a name that is
    // right at the one bank we prove, which our listing should have printed.
    int wrongNames = 0;
    int guessedNames = 0;
    int missedNames = 0;
    // CALL/GOTO: a target other than the one we prove; a target where the
    // page is not known.
    int wrongTargets = 0;
    int guessedTargets = 0;
    // Label lines at words where ours has none: reached by no CALL/GOTO it
    // gets right (a vector_int in code that never takes an interrupt, a
    // target only its wrong page reaches); reached only by guessed targets;
    // reached by a target we prove, which should have a label of ours.
    int wrongLabels = 0;
    int guessedLabels = 0;
    int missedLabels = 0;
};

std::optional<std::uint32_t> NumberOperand(const std::string &operand)
{
    unsigned value = 0;
    if (std::sscanf(operand.c_str(), "0x%x", &value) == 1 ||
        std::sscanf(operand.c_str(), "%u", &value) == 1) {
        return value;
    }
    return std::nullopt;
}

Judgement Judge(const std::string &ours, const std::string &theirs, const Processor &processor,
                const CodeAnalysis *analysis)
{
    const ListingView mine = OurView(ours);
    const ListingView other = GpdasmView(theirs);
    const std::set<std::string> ourEqus = EquNames(ours);
    const std::set<std::string> theirEqus = EquNames(theirs);
    Judgement j;
    struct References {
        int right = 0;
        int guessed = 0;
    };
    std::map<std::uint32_t, References> references; // by gpdasm's label address
    for (const auto &[address, line] : other.operands) {
        const auto it = mine.operands.find(address);
        if (it == mine.operands.end() || it->second.mnemonic != line.mnemonic) {
            continue;
        }
        if (line.mnemonic == "call" || line.mnemonic == "goto") {
            const auto label = other.labels.find(line.operand);
            if (label == other.labels.end() || analysis == nullptr) {
                continue;
            }
            const BranchTarget branch = analysis->Branch(address);
            if (branch.status != BranchStatus::Resolved) {
                ++j.guessedTargets;
                ++references[label->second].guessed;
            } else if (branch.target != label->second) {
                ++j.wrongTargets;
            } else {
                ++references[label->second].right;
            }
            continue;
        }
        if (!NamesOperand(line.operand, theirEqus)) {
            continue;
        }
        const RegisterInfo *given = processor.FindRegister(line.operand);
        if (NamesOperand(it->second.operand, ourEqus)) {
            // A name we print holds in every bank the analysis leaves
            // possible: another name is wrong unless the header gives the
            // same register both.
            const RegisterInfo *right = processor.FindRegister(it->second.operand);
            if (Lower(line.operand) != Lower(it->second.operand) &&
                (right == nullptr || given == nullptr || right->address != given->address)) {
                ++j.wrongNames;
            }
            continue;
        }
        const std::optional<std::uint32_t> offset = NumberOperand(it->second.operand);
        if (given == nullptr) {
            ++j.wrongNames; // no register of this part
            continue;
        }
        if (!offset.has_value() || analysis == nullptr) {
            continue;
        }
        const BankSet banks = analysis->Banks(address);
        int fits = 0;
        for (std::uint32_t bank = 0; bank < 64; ++bank) {
            const RegisterInfo *at =
                banks.Contains(bank) ? processor.RegisterAt(*offset, bank) : nullptr;
            fits += at != nullptr && at->address == given->address ? 1 : 0;
        }
        if (banks.Empty() || (fits > 0 && fits < banks.Count())) {
            ++j.guessedNames;
        } else if (fits == 0) {
            ++j.wrongNames;
        } else {
            ++j.missedNames;
        }
    }
    if (analysis != nullptr) {
        for (const std::uint32_t address : other.labelAddresses) {
            if (mine.labelAddresses.contains(address)) {
                continue;
            }
            const References r = references[address];
            if (r.right > 0) {
                ++j.missedLabels;
            } else if (r.guessed > 0) {
                ++j.guessedLabels;
            } else {
                ++j.wrongLabels;
            }
        }
    }
    return j;
}

// How a listing gives the config words the file writes: "named" (settings
// that give back each word, every field once), "hex", "WRONG" (names that
// do not give the word back), "-" (the file writes no config word).
std::string OurConfig(const std::string &ours, const Processor &processor, const HexWords &written)
{
    const std::uint32_t width = LowMask(static_cast<std::uint8_t>(CoreWordWidth(processor.core)));
    std::map<std::uint32_t, std::string> expressions;
    std::istringstream lines{ours};
    std::string line;
    while (std::getline(lines, line)) {
        unsigned address = 0;
        char text[512] = {};
        if (std::sscanf(line.c_str(), " __CONFIG 0x%x, %511[^;]", &address, text) == 2) {
            expressions[address] = text;
        }
    }
    bool any = false;
    bool named = true;
    for (const ConfigWord &config : processor.configWords) {
        const auto word = written.words.find(config.address);
        if (word == written.words.end() || word->second == BlankWord) {
            continue; // erased: the image cannot tell it from a word never written
        }
        any = true;
        const auto it = expressions.find(config.address);
        if (it == expressions.end() ||
            std::isdigit(static_cast<unsigned char>(it->second.front())) != 0) {
            named = false;
            continue;
        }
        // Each term a setting of this word or a mask; no two settings of
        // one field (overlapping cleared bits, or one first token).
        std::uint32_t value = width;
        std::vector<const ConfigSetting *> used;
        std::istringstream terms(it->second);
        std::string term;
        while (std::getline(terms, term, '&')) {
            term.erase(0, term.find_first_not_of(' '));
            term.erase(term.find_last_not_of(' ') + 1);
            if (const std::optional<std::uint32_t> mask = NumberOperand(term)) {
                value &= *mask;
                continue;
            }
            const auto setting =
                std::find_if(processor.configSettings.begin(), processor.configSettings.end(),
                             [&](const ConfigSetting &s) {
                                 return s.name == term && s.address == config.address;
                             });
            if (setting == processor.configSettings.end()) {
                return "WRONG";
            }
            for (const ConfigSetting *before : used) {
                const auto token = [](const std::string &name) {
                    return name.substr(0, name.find('_', 1));
                };
                if ((~before->value & ~setting->value & width) != 0 ||
                    token(before->name) == token(setting->name)) {
                    return "WRONG";
                }
            }
            used.push_back(&*setting);
            value &= setting->value;
        }
        if (value != (word->second & width)) {
            return "WRONG";
        }
    }
    return !any ? "-" : named ? "named" : "hex";
}

struct Comparison {
    NameFigures ours;
    NameFigures theirs;
    bool oursSame = false;
    bool theirsSame = false;
    std::string theirsFault;
    Judgement judged;
    std::string oursConfig = "-";
    std::string theirsConfig = "-";
};

// Better, equal or worse, by what each listing names right: gpdasm is
// better where it names a register or a label that our analysis proves
// and we leave out, names config we leave in hex, or assembles back where
// ours does not; ours is better where it names more that is right (or
// gpdasm names something wrong, or fails to assemble back, or leaves config
// in hex or wrong).
std::string Verdict(const Comparison &c)
{
    const Judgement &j = c.judged;
    std::string theirs;
    if (j.missedNames > 0) {
        theirs += " " + std::to_string(j.missedNames) + " proven names";
    }
    if (j.missedLabels > 0) {
        theirs += " " + std::to_string(j.missedLabels) + " proven labels";
    }
    if (c.theirsConfig == "named" && c.oursConfig != "named") {
        theirs += " config";
    }
    if (c.theirsSame && !c.oursSame) {
        theirs += " reassembly";
    }
    if (!theirs.empty()) {
        return "gpdasm better:" + theirs;
    }
    const int theirsRight = c.theirs.named - j.wrongNames - j.guessedNames;
    const bool oursMore = c.ours.named > theirsRight ||
                          c.ours.labels > c.theirs.labels - j.wrongLabels - j.guessedLabels ||
                          j.wrongNames + j.wrongTargets + j.wrongLabels > 0 ||
                          (c.oursConfig == "named" && c.theirsConfig != "named") ||
                          (c.oursSame && !c.theirsSame);
    return oursMore ? "ours better" : "equal";
}

void PrintComparison(const std::string &file, const Comparison &c)
{
    const Judgement &j = c.judged;
    std::printf("[symbolic compare] %s | %d | %d | %d | %s | %s | %d | %d | %d | %d | %s | %s | %d "
                "| %d | %d | %d | %d | %d | %d | %d | %s\n",
                file.c_str(), c.ours.labels, c.ours.named, c.ours.numeric, c.oursConfig.c_str(),
                c.oursSame ? "yes" : "NO", c.ours.pageUnknown, c.theirs.labels, c.theirs.named,
                c.theirs.numeric, c.theirsConfig.c_str(),
                c.theirsSame ? "yes" : ("no: " + c.theirsFault).c_str(), j.wrongNames,
                j.wrongTargets, j.wrongLabels, j.guessedNames, j.guessedTargets, j.guessedLabels,
                j.missedNames, j.missedLabels, Verdict(c).c_str());
}

// What the program model makes of a file: functions, the deepest chains
// against the stack, and the words by class.
void PrintModelFigures(const std::string &file, const ProgramModel &model)
{
    std::array<std::uint32_t, 4> counts{};
    for (std::uint32_t a = 0; a < model.Size(); ++a) {
        const bool empty =
            !model.Analysis().IsReached(a) && !model.IsInstruction(a) && model.Word(a) == BlankWord;
        counts[static_cast<std::size_t>(model.ClassOf(a))] += empty ? 0 : 1;
    }
    const auto levels = [&model](bool interrupt) {
        for (const CallChain &chain : model.Chains()) {
            if (chain.interrupt == interrupt) {
                return (chain.levels.has_value() ? std::to_string(*chain.levels)
                                                 : std::string("unbounded")) +
                       (chain.Overflows() ? " (overflows)" : "");
            }
        }
        return std::string("-");
    };
    std::size_t recursive = 0;
    for (const ModelFunction &f : model.Functions()) {
        recursive += f.recursive ? 1 : 0;
    }
    std::printf("[model] %s | functions %zu | recursive %zu | main line %s | interrupt %s | "
                "stack %u | code %u | table %u | data %u | unexplored %u\n",
                file.c_str(), model.Functions().size(), recursive, levels(false).c_str(),
                levels(true).c_str(), FactsOfCore(model.ProcessorOf().core).stackDepth, counts[0],
                counts[1], counts[2], counts[3]);
}

// gpdasm's symbolic output of the same HEX, reassembled.
// gpdasm's config: CONFIG lines (one per field) or __config; "named"
// where the words come back as the plain listing's do.
std::string GpdasmConfig(const std::string &text, const Processor &processor,
                         const HexWords &written, const std::map<std::uint32_t, std::string> &back,
                         const std::map<std::uint32_t, std::string> &plainOutcomes)
{
    bool any = false;
    bool same = true;
    for (const ConfigWord &config : processor.configWords) {
        const auto word = written.words.find(config.address);
        if (word == written.words.end() || word->second == BlankWord) {
            continue;
        }
        any = true;
        const auto theirs = back.find(config.address);
        const auto plain = plainOutcomes.find(config.address);
        same = same && theirs != back.end() && plain != plainOutcomes.end() &&
               theirs->second == plain->second;
    }
    static const std::regex named(R"(^\s+CONFIG\s+\w+\s*=)", std::regex::multiline);
    if (!any) {
        return "-";
    }
    if (!std::regex_search(text, named)) {
        return "hex";
    }
    return same ? "named" : "WRONG";
}

// gpdasm's symbolic output of the same HEX, reassembled, and judged by our
// analysis where one is given.
void CompareWithGpdasm(const fs::path &dir, const fs::path &hexPath, const std::string &processor,
                       const InstructionSet &set, const HexWords &written,
                       const std::map<std::uint32_t, std::string> &plainOutcomes,
                       const std::string &ourText, const Processor *ourProcessor,
                       const CodeAnalysis *analysis, Comparison &c)
{
    if (dir / "in.hex" != hexPath) {
        fs::copy_file(hexPath, dir / "in.hex", fs::copy_options::overwrite_existing);
    }
    if (ourProcessor != nullptr) {
        c.oursConfig = OurConfig(ourText, *ourProcessor, written);
    }
    // The bare file name: the tool has been seen to crash on paths with a
    // folder part.
    const CommandResult gpdasm = RunIn(dir, "gpdasm -p " + processor + " -s -n -o in.hex");
    if (gpdasm.exitCode != 0) {
        c.theirsFault = "gpdasm exit " + std::to_string(gpdasm.exitCode);
        return;
    }
    c.theirs = CountNames(gpdasm.out);
    if (ourProcessor != nullptr) {
        c.judged = Judge(ourText, gpdasm.out, *ourProcessor, analysis);
    }
    const Assembled back = Assemble(dir, "gpdasm.asm", gpdasm.out);
    if (!back.ok) {
        c.theirsFault = "gpasm fails";
        c.theirsConfig = "not assembled";
        return;
    }
    const auto outcomes = Outcomes(set, written, back);
    if (ourProcessor != nullptr) {
        c.theirsConfig = GpdasmConfig(gpdasm.out, *ourProcessor, written, outcomes, plainOutcomes);
    }
    for (const auto &[address, outcome] : outcomes) {
        const auto it = plainOutcomes.find(address);
        if (it == plainOutcomes.end() || it->second != outcome) {
            c.theirsFault = Hex(address) + " " + outcome;
            return;
        }
    }
    c.theirsSame = true;
}

class SymbolicCorpus : public ::testing::TestWithParam<SymbolicCase> {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("gpasm") || !ToolAvailable("gpdasm")) {
            GTEST_SKIP() << "gpasm/gpdasm are not installed (scripts/install-deps "
                            "installs gputils)";
        }
        if (!fs::exists(GetParam().hexPath)) {
            GTEST_SKIP() << GetParam().hexPath << " is missing (corpus at " << ORVANE_CORPUS_DIR
                         << ")";
        }
        set_ = FindInstructionSet(GetParam().family);
        ASSERT_NE(set_, nullptr) << GetParam().family;
    }
    const InstructionSet *set_ = nullptr;
};

// Word for word what the plain listing gives back, no difference of its own.
TEST_P(SymbolicCorpus, AssemblesToTheSameWordsAsThePlainListing)
{
    const SymbolicCase &c = GetParam();
    const auto memory = std::make_unique<ProgramMemory>();
    const Result<HexRead> read = ReadHex(c.hexPath.string(), *memory);
    ASSERT_TRUE(read) << read.Error();
    const HexWords written = ParseIntelHex(ReadTextFile(c.hexPath));
    TempDir dir;
    const Assembled plain = Assemble(dir.Path(), "plain.asm", Plain(*memory, *set_, c.processor));
    ASSERT_TRUE(plain.ok) << plain.output;
    // The model the listing reads, asked here too for the call graph and the
    // word classes: the figures of the report's model table.
    const SymbolicProcessor part = ProcessorForListing(c.Named(), c.family);
    ASSERT_NE(part.processor, nullptr) << part.error;
    const ProgramModel model =
        BuildProgramModel(memory->words.Copy(0, memory->usedCount), *set_, *part.processor);
    EXPECT_FALSE(CallGraphText(model).empty());
    PrintModelFigures(c.file, model);
    const std::string symbolicText = Symbolic(*memory, *set_, c.Named(), c.family, &model);
    const Assembled symbolic = Assemble(dir.Path(), "symbolic.asm", symbolicText,
                                        c.listAs.empty() ? std::string() : c.gputilsProcessor);
    ASSERT_TRUE(symbolic.ok) << symbolic.output << "\n" << symbolicText.substr(0, 4000);
    EXPECT_EQ(symbolic.output.find("Error"), std::string::npos) << symbolic.output;

    const auto plainOutcomes = Outcomes(*set_, written, plain);
    const auto symbolicOutcomes = Outcomes(*set_, written, symbolic);
    int reported = 0;
    for (const auto &[address, outcome] : symbolicOutcomes) {
        const auto it = plainOutcomes.find(address);
        const std::string expected = it == plainOutcomes.end() ? "absent" : it->second;
        // Better than the plain listing is no fault: a config word the plain
        // listing prints as an alias instruction comes back exact here.
        if (expected != outcome && outcome != OutcomeName(WordOutcome::Identical) &&
            ++reported <= 10) {
            ADD_FAILURE() << Hex(address) << ": symbolic " << outcome << ", plain " << expected;
        }
    }
    for (const auto &[address, outcome] : plainOutcomes) {
        if (!symbolicOutcomes.contains(address) && ++reported <= 10) {
            ADD_FAILURE() << Hex(address) << ": plain " << outcome << ", symbolic nothing";
        }
    }

    Comparison comparison;
    comparison.ours = CountNames(symbolicText);
    comparison.oursSame = reported == 0;
    const SymbolicProcessor named = ProcessorForListing(c.Named(), c.family);
    CompareWithGpdasm(dir.Path(), c.hexPath, c.gputilsProcessor, *set_, written, plainOutcomes,
                      symbolicText, named.processor.get(), &model.Analysis(), comparison);
    PrintComparison(c.file, comparison);
    // Nothing gpdasm names right that our analysis proves and we leave out.
    EXPECT_FALSE(Verdict(comparison).starts_with("gpdasm")) << Verdict(comparison);
}

INSTANTIATE_TEST_SUITE_P(Files, SymbolicCorpus, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return info.param.name; });

// ---- fixtures whose right answer is known ----

struct Fixture {
    const char *name;
    const char *processor; // gpasm's name
    const char *family;
    const char *source;                   // the program, after LIST and the include
    std::vector<const char *> expected;   // lines (or parts of lines) the listing must hold
    std::vector<const char *> unexpected; // and must not
    // The name our listing is given instead of the processor, for a part
    // the processor data lacks; the listing then assembles with the
    // processor above standing in.
    const char *listAs = nullptr;
};

const std::vector<Fixture> &Fixtures()
{
    static const std::vector<Fixture> fixtures = {
        {"bank1_write_named_trisb",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    bsf STATUS, RP0
    clrf TRISB
    bcf STATUS, RP0
    clrf PORTB
    bsf PORTB, 3
loop:
    goto loop
)",
         {"CLRF    TRISB", "CLRF    PORTB", "BSF     PORTB, ", "BSF     STATUS, RP0"},
         {"CLRF    0x06"}},
        {"label_from_both_banks_numeric",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    btfsc PORTA, 0
    goto one
    bcf STATUS, RP0
    goto join
one:
    bsf STATUS, RP0
join:
    movwf 0x06
    clrf 0x0C
stop:
    goto stop
)",
         {"MOVWF   0x06", "bank unknown: PORTB or TRISB", "CLRF    0x0C"},
         {"MOVWF   PORTB", "MOVWF   TRISB"}},
        {"call_across_page_after_pclath",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    movlw HIGH far
    movwf PCLATH
    call far
    clrf PCLATH
    call near
stop:
    goto stop
near:
    return
    org 0x0923
far:
    retlw 0
    org 0x0123
other:
    retlw 1
)",
         {"CALL    func_0923", "func_0923:", "CALL    func_0006"},
         {"CALL    func_0123"}},
        {"computed_goto_table",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    movlw 1
    call text
stop:
    goto stop
text:
    addwf PCL, F
    retlw 'H'
    retlw 'e'
    retlw 'l'
    retlw 'l'
    retlw 'o'
    retlw 0
)",
         {"table of 6 RETLW entries: \"Hello", "RETLW   0x48"},
         {}},
        {"config_bit_without_setting",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    __CONFIG 0x3FF1 & 0x3F7F
    org 0
    nop
)",
         {"__CONFIG 0x2007, 0x3F71", "other bits match no setting"},
         {}},
        // BRW and a run of BRA words: the run is the jump's targets, as a
        // run of GOTO words is, and the code they reach is followed.
        {"brw_bra_table_followed",
         "16f1847",
         "PIC16F1xxx (enhanced 14bit)",
         R"(    org 0
    movf PORTA, W
    call pick
stop:
    goto stop
pick:
    brw
    bra one
    bra two
one:
    return
two:
    movlb 1
    clrf TRISA
    return
)",
         {"table of 2 BRA entries", "CLRF    TRISA"},
         {"unexplored", "CLRF    0x0C"}},
        // A write to PCL skipped over by a bit test: the GOTO after it is
        // where the skip lands, not a table, as W (the jump's low byte)
        // rules out its address. The jump itself goes to done.
        {"pcl_write_not_a_table_when_w_rules_it_out",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    call wait
stop:
    goto stop
wait:
    movlw low done
    btfsc PORTA, 0
    movwf PCL
    goto wait
done:
    bsf STATUS, RP0
    clrf TRISB
    return
)",
         {"GOTO    func_0002", "label_0006:", "CLRF    TRISB"},
         {"table of 1 GOTO", "unexplored"}},
        // The bandgap calibration bits of the 12F675 belong to no setting:
        // a mask after the settings gives them back.
        {"config_calibration_bits_masked",
         "12f675",
         "PIC12xx",
         R"(    __CONFIG _FOSC_HS & _WDTE_OFF & _PWRTE_ON & _MCLRE_OFF & _BOREN_ON & _CP_OFF & _CPD_OFF & 0x11FF
    org 0
    nop
)",
         {"__CONFIG 0x2007, _FOSC_HS & _WDTE_OFF & _PWRTE_ON & _MCLRE_OFF & _BOREN_ON & _CP_OFF & "
          "_CPD_OFF & 0x11FF"},
         {"other bits match no setting"}},
        // Unimplemented bits written as 0 (16F690 bits 13:12).
        {"config_unimplemented_bits_masked",
         "16f690",
         "PIC16xx (14bit)",
         R"(    __CONFIG _FOSC_INTRCIO & _WDTE_OFF & _PWRTE_OFF & _MCLRE_ON & _CP_OFF & _CPD_OFF & _BOREN_ON & _IESO_ON & _FCMEN_ON & 0x0FFF
    org 0
    nop
)",
         {"_FCMEN_ON & 0x0FFF ; _CONFIG = 0x0FF4"},
         {"other bits match no setting"}},
        {"config_named_settings",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    __CONFIG _HS_OSC & _WDT_OFF & _LVP_OFF
    org 0
    nop
)",
         {"_FOSC_HS", "_WDTE_OFF", "_LVP_OFF"},
         {}},
        // Without a RETFIE or a write that may set GIE/PEIE nothing enters
        // at the interrupt vector: code there that the program falls into
        // or jumps to is ordinary code, and the fall-through from bank 1
        // still names TRISB.
        {"interrupt_vector_fallen_into_is_ordinary",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    bsf STATUS, RP0
    nop
    nop
    nop
    clrf 0x06
    goto 4
)",
         {"label_0004:", "CLRF    TRISB", "GOTO    label_0004"},
         {"CLRF    0x06", "isr"}},
        {"interrupt_vector_called_is_a_function",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    call 4
stop:
    goto stop
    nop
    nop
    bsf STATUS, RP0
    clrf 0x06
    return
)",
         {"CALL    func_0004", "func_0004:", "CLRF    TRISB"},
         {"isr"}},
        // MOVWF INTCON with W = 0 enables nothing: the code the reset falls
        // into at 0x0004 keeps its known page.
        {"intcon_cleared_is_no_interrupt",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    movlw 0
    movwf INTCON
    nop
    nop
    goto 0x0005
stop:
    goto stop
)",
         {"GOTO    label_0005"},
         {"isr", "page unknown"}},
        {"interrupt_vector_with_retfie_is_isr",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    goto main
    org 4
    movwf 0x06
    retfie
main:
    bsf INTCON, GIE
    goto main
)",
         {"isr:", "MOVWF   PORTB"},
         {"label_0004"}},
        {"interrupt_vector_blank_unlabelled",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    goto main
    org 5
main:
    goto main
)",
         {"reset_vector:", "label_0005:"},
         {"isr"}},
        // Unreached code on a part with two pages and more: a GOTO right
        // after page writes in plain sight gets its label; one that another
        // unreached GOTO may enter between the writes and itself does not.
        {"unreached_goto_after_page_bits",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
stop:
    goto stop
    bsf PCLATH, 3
    bcf PCLATH, 4
    goto far
    bcf PCLATH, 3
    bcf PCLATH, 4
    goto 0x0023
    goto 0x0006
    org 0x0823
far:
    retlw 0
    org 0x0023
    retlw 1
)",
         {"GOTO    label_0823", "label_0823:", "GOTO    0x0023", "GOTO    0x0006"},
         {"label_0023", "label_0006"}},
        // One name per field, the field's value in the word: LP alone of
        // the oscillators, the current name rather than its alias.
        {"config_one_name_per_field",
         "16f886",
         "PIC16xx (14bit)",
         R"(    __CONFIG _CONFIG1, _FOSC_LP & _WDT_OFF & _LVP_OFF
    org 0
    nop
)",
         {"__CONFIG 0x2007, _FOSC_LP & _WDTE_OFF & ", "_LVP_OFF"},
         {"_FOSC_INTRC", "_FOSC_EXTRC", "_LP_OSC", "_WDT_OFF", "_FOSC_XT"}},
        // The header's constants are 16 bits wide: the mask keeps the word.
        {"config_wide_constants_masked",
         "16f1937",
         "PIC16F1xxx (enhanced 14bit)",
         R"(    __CONFIG _CONFIG1, 0x3FE4
    org 0
    nop
)",
         {"__CONFIG 0x8007, _FOSC_INTOSC & _WDTE_OFF & ", " & 0x3FFF"},
         {}},
        // Writes through INDF: a known pointer is the direct write (RP0 set
        // through INDF selects bank 1), an unknown one forgets the bits it
        // may change, one proven elsewhere changes nothing tracked.
        {"indirect_write_sets_rp0",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    movlw 3
    movwf FSR
    movlw 0x20
    movwf INDF
    clrf 5
    clrf 6
stop:
    goto stop
)",
         {"CLRF    TRISA", "CLRF    TRISB"},
         {"CLRF    PORTA", "CLRF    PORTB"}},
        {"indirect_write_unknown_pointer",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    movf 0x20, W
    movwf FSR
    bsf INDF, 5
    clrf 6
    movlw 0x21
    movwf FSR
    clrf STATUS
    clrf INDF
    clrf 6
stop:
    goto stop
)",
         {"bank unknown: PORTB or TRISB", "CLRF    PORTB"},
         {}},
        {"indirect_write_to_pclath",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    movlw 0x0A
    movwf FSR
    movlw 0x08
    movwf INDF
    call 0x0100
stop:
    goto stop
    org 0x0100
    return
    org 0x0900
    return
)",
         {"CALL    func_0900", "func_0900:"},
         {"func_0100"}},
        {"movwi_onto_bsr",
         "16f1847",
         "PIC16F1xxx (enhanced 14bit)",
         R"(    org 0
    movlw 8
    movwf FSR0L
    clrf FSR0H
    movlw 1
    movwi 0[FSR0]
    clrf 0x0C
    movlw 0x20
    movwf FSR1H
    movwi FSR1++
    clrf 0x0C
stop:
    goto stop
)",
         {"CLRF    TRISA"},
         {"CLRF    PORTA", "CLRF    0x0C"}},
        // A part the processor data lacks: the listing defines FSR0/FSR1.
        {"no_header_defines_fsr",
         "16lf18313",
         "PIC16F18xxx (enhanced 14bit, 64 banks)",
         R"(    org 0
    addfsr FSR0, 1
    moviw ++FSR1
    movwi 2[FSR0]
stop:
    goto stop
)",
         {"FSR0                         EQU     H'0004'",
          "FSR1                         EQU     H'0006'", "ADDFSR  FSR0, "},
         {},
         "16F18855"},
        // A routine whose computed jump lands in a RETLW table returns with
        // the table's page, even where PCLATH was unknown before the jump.
        {"retlw_table_returns_its_page",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    movlw 2
    call lookup
    goto after
lookup:
    movf 0x21, W
    movwf PCLATH
    movlw 2
    addwf PCL, F
    retlw 'a'
    retlw 'b'
    retlw 'c'
after:
    goto after
)",
         {"GOTO    label_000A"},
         {"page unknown"}},
        // CALLW with PCLATH and W known is a call.
        {"callw_followed",
         "16f1847",
         "PIC16F1xxx (enhanced 14bit)",
         R"(    org 0
    movlp 0x01
    movlw 0x23
    callw
stop:
    goto stop
    org 0x0123
    movlb 1
    clrf 0x0C
    return
)",
         {"func_0123:", "calls func_0123"},
         {}},
        // A clear loop the pointer state alone cannot bound (IRP set, FSR
        // from 0x10): run exactly, it stays in 0x110-0x16F and PCLATH keeps
        // its page for the CALL after it.
        {"counted_clear_loop_keeps_page",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    movlw 0x60
    movwf 0x77
    movlw 0x10
    movwf FSR
    bsf STATUS, IRP
clear:
    clrf INDF
    incf FSR, F
    decfsz 0x77, F
    goto clear
    bcf STATUS, IRP
    bsf PCLATH, 3
    call far
stop:
    goto stop
    org 0x0800
far:
    return
)",
         {"CALL    func_0800", "GOTO    label_0005"},
         {"page unknown"}},
        // The same loop over 0x08-0x0B clears PCLATH on the way: PCLATH<4>,
        // set before, may be cleared, so the page after it stays unknown.
        {"counted_loop_onto_pclath_forgets",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    bsf PCLATH, 4
    movlw 4
    movwf 0x77
    movlw 0x08
    movwf FSR
clear:
    clrf INDF
    incf FSR, F
    decfsz 0x77, F
    goto clear
    bsf PCLATH, 3
    call far
stop:
    goto stop
    org 0x0800
far:
    return
)",
         {"page unknown"},
         {"func_0800"}},
        // A copy loop that starts a function, called with two pointers and
        // counts (compare-and-branch on the counter): run from each call,
        // it writes only RAM, and the function's page effect holds.
        {"pointer_loop_in_called_function",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    movlw 0x21
    movwf FSR
    movlw 0x10
    movwf 0x70
    call copy
    clrf PCLATH
    movlw 0xA0
    movwf FSR
    movlw 0x0E
    movwf 0x70
    call copy
    call far
    clrf PCLATH
stop:
    goto stop
copy:
    bcf PCLATH, 3
    bcf PCLATH, 4
    movwf INDF
    incf FSR, F
    decf 0x70, F
    btfss STATUS, Z
    goto copy
    bsf PCLATH, 3
    return
    org 0x0800
far:
    return
)",
         {"CALL    func_0800", "CALL    func_000E"},
         {"page unknown"}},
        // A pointer-jump helper that takes PCLATH from W on entry and PCL
        // from RAM: each call's target is proven, the RETLW table there
        // gets its label and the helper returns with the table's page.
        {"pointer_jump_helper_summary",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    movlw LOW text
    movwf 0x20
    movlw HIGH text
    call jump
    movwf 0x21
    bsf PCLATH, 3
    call far
    clrf PCLATH
stop:
    goto stop
jump:
    movwf PCLATH
    movf 0x20, W
    movwf PCL
    org 0x0300
text:
    retlw 'a'
    retlw 'b'
    org 0x0800
far:
    return
)",
         {"table_0300:", "CALL    func_0800"},
         {"page unknown"}},
        // Banks 2 and 3 of a 4-bank part hold copies of bank 0 and 1
        // registers the header leaves unnamed there; GPR stays a number.
        {"bank_copies_named",
         "16f690",
         "PIC16xx (14bit)",
         R"(    org 0
    bsf STATUS, RP0
    bsf STATUS, RP1
    bcf 0x01, 7
    clrf 0x05
    bcf STATUS, RP0
    clrf 0x07
    clrf 0x20
stop:
    goto stop
)",
         {"BCF     OPTION_REG, NOT_RABPU", "CLRF    TRISA", "CLRF    PORTC", "CLRF    0x20"},
         {"BCF     0x01", "CLRF    0x05", "CLRF    0x07"}},
        {"bank2_gpr_not_a_copy",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    bsf STATUS, RP1
    clrf 0x10
    clrf 0x06
stop:
    goto stop
)",
         {"CLRF    0x10", "CLRF    PORTB"},
         {"T1CON"}},
        {"eeprom_and_idlocs",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    __IDLOCS 0x1A2B
    org 0
    nop
    org 0x2100
    de "OK", 0
)",
         {"__IDLOCS 0x1A2B", "DE 0x4F, 0x4B, 0x00", "org    0x2100"},
         {}},
        // The program model's marks: data, unexplored code, references and
        // the stack.
        {"data_between_functions_as_dw",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    call first
    call second
stop:
    goto stop
first:
    movlw 1
    return
    dw 0x0001, 0x0002, 0x0003, 0x1234
second:
    clrw
    return
)",
         {"DW 0x0001, 0x0002, 0x0003, 0x1234", "func_0003:", "called from reset_vector",
          "jumped to from reset_vector"},
         {"BSF ", "unexplored"}},
        {"unreached_code_marked_unexplored",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
loop:
    goto loop
    movlw 5
    movwf 0x20
    return
    dt "Hello"
)",
         {"; unexplored 0x0001-0x0003: 3 words that decode", "MOVWF   0x20", "DT \"Hello\""},
         {"DW "}},
        {"call_chain_deeper_than_the_stack",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    call f1
stop:
    goto stop
f1: call f2
    return
f2: call f3
    return
f3: call f4
    return
f4: call f5
    return
f5: call f6
    return
f6: call f7
    return
f7: call f8
    return
f8: call f9
    return
f9: return
)",
         {"; warning: the calls from here need 9 stack levels, the stack holds 8: reset_vector > "
          "func_0002 > func_0004"},
         {"recursion"}},
        // Page and table loads that feed a branch name its label, so that
        // an edited listing keeps working when the code moves.
        {"page_loads_name_their_label",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    movlw HIGH far
    movwf PCLATH
    call far
    movlw HIGH table
    movwf PCLATH
    movlw 1
    call table
    movlw 0x08
    movwf PCLATH
    clrf PCLATH
    movlw 5
    clrf PCLATH
stop:
    goto stop
    org 0x0800
far:
    return
    org 0x0900
table:
    addwf PCL, F
    retlw 'a'
    retlw 'b'
)",
         {"MOVLW   HIGH func_0800", "MOVLW   HIGH func_0900", "MOVLW   0x08", "MOVLW   0x05"},
         {}},
        {"movlp_and_callw_name_their_label",
         "16f1847",
         "PIC16F1xxx (enhanced 14bit)",
         R"(    org 0
    movlp HIGH far
    call far
    movlp HIGH far
    movlw LOW far
    callw
    movlp 0
stop:
    goto stop
    org 0x0812
far:
    return
)",
         {"MOVLP   HIGH func_0812", "MOVLW   LOW func_0812"},
         {"MOVLP   0x08"}},
        // The interrupt routine saves the loop counter (0x77) and puts it
        // back before RETFIE: the clear loop in page 1 still runs exactly,
        // stays in 0x110-0x16F, and its GOTOs keep their page.
        {"isr_restored_counter_keeps_page",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    bsf PCLATH, 3
    goto start
    org 4
    movwf 0x7F
    swapf STATUS, W
    clrf STATUS
    movwf 0x21
    movf PCLATH, W
    movwf 0x20
    clrf PCLATH
    movf FSR, W
    movwf 0x22
    movf 0x77, W
    movwf 0x23
    clrf 0x77
    decf 0x77, F
    movf 0x22, W
    movwf FSR
    movf 0x23, W
    movwf 0x77
    movf 0x20, W
    movwf PCLATH
    swapf 0x21, W
    movwf STATUS
    swapf 0x7F, F
    swapf 0x7F, W
    retfie
    org 0x0800
start:
    bsf INTCON, GIE
    movlw 0x60
    movwf 0x77
    movlw 0x10
    movwf FSR
    bsf STATUS, IRP
clear:
    clrf INDF
    incf FSR, F
    decfsz 0x77, F
    goto clear
    bcf STATUS, IRP
stop:
    goto stop
)",
         {"GOTO    label_0806", "GOTO    label_080B", "isr:"},
         {"page unknown"}},
        // An AND into STATUS before two clear loops is more than a run can
        // follow; run from the end of the first loop, the second stays in
        // 0x110-0x16F and PCLATH keeps page 1.
        {"run_from_after_earlier_loop",
         "16f877a",
         "PIC16xx (14bit)",
         R"(    org 0
    bsf PCLATH, 3
    goto start
    org 0x0800
start:
    movlw 0x1F
    andwf STATUS, F
    movlw 0x10
    movwf 0x77
    movlw 0x20
    movwf FSR
clrlow:
    clrf INDF
    incf FSR, F
    decfsz 0x77, F
    goto clrlow
    movlw 0x60
    movwf 0x77
    movlw 0x10
    movwf FSR
    bsf STATUS, IRP
clrhigh:
    clrf INDF
    incf FSR, F
    decfsz 0x77, F
    goto clrhigh
    bcf STATUS, IRP
stop:
    goto stop
)",
         {"GOTO    label_080F", "GOTO    label_0814"},
         {"page unknown"}},
        // The 16F57 starts at its last word with the page bits clear: the
        // GOTO there goes to 0x0001 in page 0, which is then reached. The
        // words between are written erased, as the listing writes them.
        {"baseline_starts_at_last_word",
         "16f57",
         "PIC16xx (12bit)",
         R"(    org 0
    retlw 0
start:
    clrf PORTB
stop:
    goto stop
    fill 0xFFF, 0x7FF - $
    goto start
)",
         {"GOTO    label_0001", "label_0001:", "CLRF    PORTB"},
         {"page unknown", "unexplored"}},
        {"recursion_warned",
         "16f84a",
         "PIC16xx (14bit)",
         R"(    org 0
    call down
stop:
    goto stop
down:
    decfsz 0x20, F
    call down
    return
)",
         {"; warning: recursion, the stack can overflow: func_0002 > func_0002",
          "; warning: the calls from here need unbounded stack levels (recursion)",
          "called from reset_vector, func_0002"},
         {}},
    };
    return fixtures;
}

class SymbolicFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(SymbolicFixture, NamesWhatIsKnownAndAssemblesBack)
{
    if (!ToolAvailable("gpasm") || !ToolAvailable("gpdasm")) {
        GTEST_SKIP() << "gpasm/gpdasm are not installed (scripts/install-deps "
                        "installs gputils)";
    }
    const Fixture &f = GetParam();
    TempDir dir;
    const std::string source = std::string("    LIST P=") + f.processor + "\n    #include <p" +
                               f.processor + ".inc>\n" + f.source + "    END\n";
    const Assembled built = Assemble(dir.Path(), "fixture.asm", source);
    ASSERT_TRUE(built.ok) << built.output;
    // The fixture's HEX as the program reads it.
    const CommandResult copy = RunIn(dir.Path(), "cp fixture.asm.back.hex in.hex");
    ASSERT_EQ(copy.exitCode, 0);
    const auto memory = std::make_unique<ProgramMemory>();
    const Result<HexRead> read = ReadHex((dir.Path() / "in.hex").string(), *memory);
    ASSERT_TRUE(read) << read.Error();
    const InstructionSet &set = *FindInstructionSet(f.family);
    std::string processor = f.processor;
    std::transform(processor.begin(), processor.end(), processor.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    const std::string text =
        Symbolic(*memory, set, f.listAs != nullptr ? f.listAs : processor, f.family);
    for (const char *line : f.expected) {
        EXPECT_NE(text.find(line), std::string::npos) << "missing \"" << line << "\" in\n" << text;
    }
    for (const char *line : f.unexpected) {
        EXPECT_EQ(text.find(line), std::string::npos) << "unexpected \"" << line << "\" in\n"
                                                      << text;
    }
    const Assembled back = Assemble(dir.Path(), "symbolic.asm", text,
                                    f.listAs != nullptr ? std::string("p") + f.processor : "");
    ASSERT_TRUE(back.ok) << back.output << "\n" << text;
    EXPECT_EQ(back.words, built.words) << text;

    const HexWords written = ParseIntelHex(ReadTextFile(dir.Path() / "in.hex"));
    std::map<std::uint32_t, std::string> identical;
    for (const auto &[address, word] : written.words) {
        identical[address] = OutcomeName(WordOutcome::Identical);
    }
    Comparison comparison;
    comparison.ours = CountNames(text);
    comparison.oursSame = back.words == built.words;
    const SymbolicProcessor named =
        ProcessorForListing(f.listAs != nullptr ? f.listAs : processor, f.family);
    ASSERT_NE(named.processor, nullptr) << named.error;
    const ProgramModel model =
        BuildProgramModel(memory->words.Copy(0, memory->usedCount), set, *named.processor);
    CompareWithGpdasm(dir.Path(), dir.Path() / "in.hex", std::string("p") + f.processor, set,
                      written, identical, text, named.processor.get(), &model.Analysis(),
                      comparison);
    PrintComparison(std::string("fixture ") + f.name, comparison);
    EXPECT_FALSE(Verdict(comparison).starts_with("gpdasm")) << Verdict(comparison);

    // How gpdasm's names are judged where the right answer is known: a
    // name where both banks stay possible is a guess, a target across a
    // page our analysis proves is wrong.
    struct Judged {
        int wrongNames;
        int wrongTargets;
        int guessedNames;
        const char *verdict;
    };
    static const std::map<std::string, Judged> judged = {
        {"label_from_both_banks_numeric", {0, 0, 1, "equal"}},
        {"call_across_page_after_pclath", {0, 1, 0, "ours better"}},
        {"bank1_write_named_trisb", {0, 0, 0, "ours better"}},
    };
    if (const auto it = judged.find(f.name); it != judged.end()) {
        EXPECT_EQ(comparison.judged.wrongNames, it->second.wrongNames);
        EXPECT_EQ(comparison.judged.wrongTargets, it->second.wrongTargets);
        EXPECT_EQ(comparison.judged.guessedNames, it->second.guessedNames);
        EXPECT_EQ(Verdict(comparison), it->second.verdict);
    }
}

INSTANTIATE_TEST_SUITE_P(Known, SymbolicFixture, ::testing::ValuesIn(Fixtures()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::interop
