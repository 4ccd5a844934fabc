// The 16-bit core's decoding held against gpdasm over every 16-bit word,
// standard (-p 18f4550) and extended (-y). Every difference must fall into
// one of the kinds named below with its reason; the report lists each kind
// with its count and first word.

// lib
#include "InteropSupport.h"
#include "isa/InstructionSet.h"

// GoogleTest
#include <gtest/gtest.h>

// Std
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::interop {
namespace {

// An instruction as both tools can be compared: mnemonic in lower case and
// the operands in gpdasm's order, every address a byte address.
struct Line {
    std::string mnemonic;
    std::vector<std::uint32_t> operands;
    bool operator==(const Line &) const = default;
};

std::string Text(const Line &line)
{
    std::string text = line.mnemonic;
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        text += (i == 0 ? " " : ", ") + Hex(line.operands[i]);
    }
    return text;
}

// Ours, from the decoded fields rather than the listing text, so that the
// comparison does not hang on spelling (ACCESS, FAST, [k]).
Line OurLine(const DecodedInstruction &d, std::uint32_t word)
{
    using K = OperandKind;
    if (d.entry == nullptr || d.entry->kind == K::Blank || d.entry->kind == K::SecondWord ||
        (IsTwoWordForm(d.entry->kind) && d.words != 2)) {
        return {"dw", {word}};
    }
    std::string mnemonic = d.entry->mnemonic.data();
    std::transform(mnemonic.begin(), mnemonic.end(), mnemonic.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto target = static_cast<std::uint32_t>(d.target);
    switch (d.entry->kind) {
    case K::FileAccess:
        return {mnemonic, {d.f, d.a}};
    case K::FileDestAccess:
        return {mnemonic, {d.f, d.d, d.a}};
    case K::FileBitAccess:
        return {mnemonic, {d.f, d.b, d.a}};
    case K::FastReturn:
        return {mnemonic, {d.s}};
    case K::LongRelative:
    case K::ShortRelative:
    case K::LongGoto:
        return {mnemonic, {target}};
    case K::LongCall:
        return {mnemonic, {target, d.s}};
    case K::FileToFile:
        return {mnemonic, {d.f, d.k2}};
    case K::StackToFile:
    case K::StackToStack:
        return {mnemonic, {d.k, d.k2}};
    case K::FsrLoad:
    case K::FsrLiteral:
        return {mnemonic, {d.n, d.k}};
    case K::Literal:
    case K::BankSelect:
    case K::LinkLiteral:
        return {mnemonic, {d.k}};
    default:
        return {mnemonic, {}};
    }
}

// "03b800:  ee00  lfsr    0x0, 0x000"; a second word's line has no
// mnemonic and gives an empty one.
bool ParseLine(const std::string &text, std::uint32_t &address, Line &line)
{
    std::istringstream in(text);
    std::string addressText;
    std::string wordText;
    if (!(in >> addressText >> wordText) || addressText.back() != ':') {
        return false;
    }
    address = static_cast<std::uint32_t>(std::stoul(addressText, nullptr, 16));
    line = {};
    in >> line.mnemonic;
    std::string operand;
    while (in >> operand) {
        if (operand.back() == ',') {
            operand.pop_back();
        }
        line.operands.push_back(static_cast<std::uint32_t>(std::stoul(operand, nullptr, 0)));
    }
    return true;
}

// Every word w once, followed by the second word an assembler would give a
// two-word form (1111 and the low twelve bits of w), which a one-word form's
// listing shows as data. The relative branches come first, so that gpdasm,
// which prints a branch past the part's memory as data, sees their targets
// inside the 32 KiB of the 18F4550.
std::vector<std::uint32_t> EveryWordImage()
{
    std::vector<std::uint32_t> order;
    for (std::uint32_t w = 0xD000; w < 0xE800; ++w) {
        order.push_back(w);
    }
    for (std::uint32_t w = 0; w < 0x10000; ++w) {
        if (w < 0xD000 || w >= 0xE800) {
            order.push_back(w);
        }
    }
    std::vector<std::uint32_t> image;
    for (const std::uint32_t w : order) {
        image.push_back(w);
        image.push_back(0xF000 | (w & 0xFFF));
    }
    return image;
}

// Why a difference is one: each kind with the reason the report gives.
std::string KindOf(const Line &ours, const Line &theirs, std::uint32_t word, bool extended)
{
    if (ours.mnemonic == "dw" && (word == 0x0001 || word == 0x00E0 || word == 0x00E1)) {
        return "gpdasm prints the in-circuit debugger's HALT/TRAP/TRET, which no data sheet "
               "lists; kept as data";
    }
    if (ours.mnemonic == "dw" && (word & 0xFFF0) == 0xEE30) {
        return "LFSR with FSR number 3: there is no FSR3 and no assembler writes it; gpdasm "
               "prints lfsr 0x3, we keep data";
    }
    if (ours.mnemonic == "dw" && theirs.mnemonic == "lfsr") {
        return "LFSR whose second word has bits 8-11 set: the core ignores them, but no "
               "listing line gives them back, so first and second word stay data";
    }
    if (extended && (ours.mnemonic == "addulnk" || ours.mnemonic == "subulnk") &&
        theirs.mnemonic == (ours.mnemonic == "addulnk" ? "addfsr" : "subfsr") &&
        theirs.operands.size() == 2 && theirs.operands[0] == 3 &&
        theirs.operands[1] == ours.operands[0]) {
        return "gpdasm 1.4.0 prints ADDULNK/SUBULNK as addfsr/subfsr 0x3, k; the core runs "
               "them as ADDULNK/SUBULNK (FSR2 moved by k, then a return)";
    }
    if (ours.mnemonic == "dw" && theirs.mnemonic == "(none)" && (word & 0xF000) == 0xF000) {
        return "the second word of a two-word form gpdasm decoded and we keep as data (see "
               "the LFSR rows): gpdasm prints it with the instruction before";
    }
    const bool longJump = ours.mnemonic == "call" || ours.mnemonic == "goto";
    if (longJump && ours.operands[0] > 0x7FFF &&
        (theirs.mnemonic == "dw" || (ours.mnemonic == theirs.mnemonic && !theirs.operands.empty() &&
                                     theirs.operands[0] == (ours.operands[0] & 0x7FFF)))) {
        return "CALL/GOTO past the 18F4550's 32 KiB: gpdasm folds the target into the part's "
               "memory or shows data, we print the 21-bit address the instruction holds";
    }
    return {};
}

struct Figures {
    int compared = 0;
    int agree = 0;
    int indexedAsAccess = 0;
    std::map<std::string, std::pair<int, std::string>> kinds; // kind -> count, first example
    std::vector<std::string> unexplained;
};

Figures Compare(const InstructionSet &set, const std::vector<std::uint32_t> &image,
                const std::string &reference, bool extended)
{
    std::map<std::uint32_t, Line> theirs;
    std::istringstream lines(reference);
    std::string text;
    while (std::getline(lines, text)) {
        std::uint32_t address = 0;
        Line line;
        if (ParseLine(text, address, line) && !line.mnemonic.empty()) {
            theirs[address] = line;
        }
    }
    Figures figures;
    for (std::uint32_t i = 0; i < image.size();) {
        const std::uint32_t address = 2 * i;
        const std::uint32_t *second = i + 1 < image.size() ? &image[i + 1] : nullptr;
        const DecodedInstruction d = DecodeInstructionPair(&set, image[i], second, address);
        const Line ours = OurLine(d, image[i]);
        const auto it = theirs.find(address);
        ++figures.compared;
        if (it != theirs.end() && it->second == ours) {
            ++figures.agree;
            if (set.indexedOffsets && d.entry != nullptr && d.a == 0 && d.f < 0x60 &&
                (d.entry->kind == OperandKind::FileAccess ||
                 d.entry->kind == OperandKind::FileDestAccess ||
                 d.entry->kind == OperandKind::FileBitAccess)) {
                ++figures.indexedAsAccess;
            }
        } else {
            const Line other = it != theirs.end() ? it->second : Line{"(none)", {}};
            const std::string kind = KindOf(ours, other, image[i], extended);
            const std::string example = Hex(address) + " " + Hex(image[i]) + ": ours " +
                                        Text(ours) + ", gpdasm " + Text(other);
            if (kind.empty()) {
                figures.unexplained.push_back(example);
            } else {
                auto &[count, first] = figures.kinds[kind];
                if (count++ == 0) {
                    first = example;
                }
            }
        }
        i += d.entry != nullptr && d.words == 2 ? 2 : 1;
    }
    return figures;
}

struct Mode {
    const char *family;
    const char *options;
    bool extended;
};

class Pic18EveryWord : public ::testing::TestWithParam<Mode> {};

TEST_P(Pic18EveryWord, DecodesLikeTheReferenceDisassembler)
{
    if (!ToolAvailable("gpdasm")) {
        GTEST_SKIP() << "gpdasm is not installed (scripts/install-deps installs gputils)";
    }
    const InstructionSet *set = FindInstructionSet(GetParam().family);
    ASSERT_NE(set, nullptr);
    const std::vector<std::uint32_t> image = EveryWordImage();
    std::map<std::uint32_t, std::uint32_t> words;
    for (std::uint32_t i = 0; i < image.size(); ++i) {
        // The image's words by byte address / 2, as the HEX writer counts.
        words[i] = image[i];
    }
    TempDir dir;
    ASSERT_TRUE(test::WriteHexFile((dir.Path() / "all.hex").string(), words));
    const CommandResult gpdasm =
        RunIn(dir.Path(), std::string("gpdasm ") + GetParam().options + " all.hex");
    ASSERT_EQ(gpdasm.exitCode, 0) << gpdasm.err;
    const Figures figures = Compare(*set, image, gpdasm.out, GetParam().extended);
    int differ = 0;
    for (const auto &[kind, entry] : figures.kinds) {
        differ += entry.first;
    }
    std::printf("[interop pic18 every word] %s | gpdasm %s | compared %d | identical %d | "
                "different %d | unexplained %zu\n",
                GetParam().family, GetParam().options, figures.compared, figures.agree, differ,
                figures.unexplained.size());
    for (const auto &[kind, entry] : figures.kinds) {
        std::printf("[interop pic18 difference] %s | %d | %s | e.g. %s\n", GetParam().family,
                    entry.first, kind.c_str(), entry.second.c_str());
    }
    if (figures.indexedAsAccess > 0) {
        std::printf("[interop pic18 difference] %s | %d | gpdasm 1.4.0 never prints the [k] "
                    "indexed form: the same numbers, shown by us as [k] and by gpdasm as an "
                    "access-bank address\n",
                    GetParam().family, figures.indexedAsAccess);
    }
    for (std::size_t i = 0; i < figures.unexplained.size() && i < 20; ++i) {
        ADD_FAILURE() << "unexplained difference: " << figures.unexplained[i];
    }
    EXPECT_TRUE(figures.unexplained.empty()) << figures.unexplained.size() << " in all";
    // Both counted every word: the walk covers the image.
    EXPECT_GE(figures.compared, 0x10000);
}

INSTANTIATE_TEST_SUITE_P(Pic18, Pic18EveryWord,
                         ::testing::Values(Mode{"PIC18xxx (16bit)", "-p 18f4550", false},
                                           Mode{"PIC18xxx (16bit, extended)", "-y -p 18f4550",
                                                true}),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return std::string(info.param.extended ? "Extended" : "Standard");
                         });

} // namespace
} // namespace orvane::interop
