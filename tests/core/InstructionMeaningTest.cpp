// The one instruction description: the listing's sets, the sets the cores
// run (which the analysis, the trackers and identification decode with) and
// the meaning each row carries. The fixtures are the two places where
// separate decoders used to disagree.

// lib
#include "analysis/BankTracker.h"
#include "analysis/CodeAnalysis.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"
#include "listing/SymbolicListing.h"
#include "processor/ProcessorFallback.h"

// Std
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

[[nodiscard]] bool SameDecoding(const DecodedInstruction &a, const DecodedInstruction &b)
{
    return a.entry != nullptr && b.entry != nullptr && a.entry->id == b.entry->id &&
           a.entry->kind == b.entry->kind && a.k == b.k && a.f == b.f && a.b == b.b && a.d == b.d &&
           a.n == b.n;
}

// Every word a family's listing prints as an instruction is the same
// instruction, with the same operands, in the set its core runs: the
// analysis never reads a word otherwise than the listing shows it.
TEST(CoreRunsSet, AgreesWithTheListingOnEveryWordOfEveryFamily)
{
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        const std::string_view family = FamilyNames[i];
        SCOPED_TRACE(family);
        const InstructionSet &listing = InstructionSetOf(static_cast<Family>(i));
        const InstructionSet &runs = CoreRunsSetOf(CoreOfFamily(family));
        ASSERT_EQ(runs.wordWidth, listing.wordWidth);
        int differing = 0;
        for (std::uint32_t word = 0; word <= LowMask(static_cast<std::uint8_t>(listing.wordWidth));
             ++word) {
            const DecodedInstruction shown = DecodeInstruction(&listing, word, 0x100);
            if (shown.entry == nullptr || shown.entry->kind == OperandKind::Blank) {
                continue;
            }
            const DecodedInstruction run = DecodeInstruction(&runs, word, 0x100);
            if (!SameDecoding(shown, run) && ++differing <= 5) {
                ADD_FAILURE() << "word 0x" << std::hex << word << ": the listing shows "
                              << shown.entry->mnemonic.data() << ", the core runs "
                              << (run.entry != nullptr ? run.entry->mnemonic.data() : "nothing");
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// The encodings the data sheets print with free bits ("x"), which no
// assembler writes: these and only these are words a core runs that no
// family of it lists. Written from the data sheets' tables, apart from the
// rows of InstructionSet.cpp.
struct FreeBitForm {
    CoreKind core;
    std::string_view pattern; // 14 characters of 0, 1, x (free) or k (operand)
    InstructionId id;
};

const FreeBitForm FreeBitForms[] = {
    {CoreKind::MidRange, "000000 0xx0 0000", InstructionId::Nop},
    {CoreKind::MidRange, "000001 0xxx xxxx", InstructionId::Clrw},
    {CoreKind::MidRange, "1100xx kkkk kkkk", InstructionId::Movlw},
    {CoreKind::MidRange, "1101xx kkkk kkkk", InstructionId::Retlw},
    {CoreKind::MidRange, "11110x kkkk kkkk", InstructionId::Sublw},
    {CoreKind::MidRange, "11111x kkkk kkkk", InstructionId::Addlw},
};

[[nodiscard]] bool Fits(std::string_view pattern, std::uint32_t word, std::uint32_t width)
{
    std::uint32_t bit = width;
    for (const char c : pattern) {
        if (c == ' ') {
            continue;
        }
        --bit;
        const std::uint32_t value = (word >> bit) & 1u;
        if ((c == '0' && value != 0) || (c == '1' && value != 1)) {
            return false;
        }
    }
    return bit == 0;
}

TEST(CoreRunsSet, RunsBeyondTheListingOnlyTheDataSheetsFreeBitForms)
{
    for (std::size_t c = 0; c < CoreKindCount; ++c) {
        const auto core = static_cast<CoreKind>(c);
        SCOPED_TRACE(std::string(CoreKindName(core)));
        const InstructionSet &runs = CoreRunsSetOf(core);
        const std::uint32_t width = runs.wordWidth;
        std::vector<const InstructionSet *> listed;
        for (std::size_t i = 0; i < FamilyCount; ++i) {
            if (CoreOfFamily(FamilyNames[i]) == core) {
                listed.push_back(&InstructionSetOf(static_cast<Family>(i)));
            }
        }
        ASSERT_FALSE(listed.empty());
        for (std::uint32_t word = 0; word <= LowMask(static_cast<std::uint8_t>(width)); ++word) {
            bool isListed = false;
            for (const InstructionSet *set : listed) {
                const DecodedInstruction d = DecodeInstruction(set, word);
                isListed = isListed || (d.entry != nullptr && d.entry->kind != OperandKind::Blank);
            }
            const DecodedInstruction run = DecodeInstruction(&runs, word);
            const FreeBitForm *form = nullptr;
            for (const FreeBitForm &f : FreeBitForms) {
                if (f.core == core && Fits(f.pattern, word, width)) {
                    form = &f;
                }
            }
            if (isListed) {
                continue;
            }
            if (word == LowMask(static_cast<std::uint8_t>(width))) {
                // The erased word runs as what it encodes.
                ASSERT_NE(run.entry, nullptr);
                continue;
            }
            if (form != nullptr) {
                ASSERT_NE(run.entry, nullptr) << std::hex << word;
                EXPECT_EQ(run.entry->id, form->id) << std::hex << word;
            } else {
                EXPECT_EQ(run.entry, nullptr)
                    << "0x" << std::hex << word << " runs as " << run.entry->mnemonic.data();
            }
        }
    }
}

TEST(CoreRunsSet, ErasedWordRunsAsWhatItEncodes)
{
    struct Case {
        CoreKind core;
        std::uint32_t word;
        InstructionId id;
    };
    const Case cases[] = {
        {CoreKind::Baseline, 0xFFF, InstructionId::Xorlw},
        {CoreKind::EnhancedBaseline, 0xFFF, InstructionId::Xorlw},
        {CoreKind::MidRange, 0x3FFF, InstructionId::Addlw},
        {CoreKind::EnhancedMidRange, 0x3FFF, InstructionId::Movwi},
        {CoreKind::EnhancedMidRange64, 0x3FFF, InstructionId::Movwi},
    };
    for (const Case &c : cases) {
        const DecodedInstruction d = DecodeInstruction(&CoreRunsSetOf(c.core), c.word);
        ASSERT_NE(d.entry, nullptr) << CoreKindName(c.core);
        EXPECT_EQ(d.entry->id, c.id) << CoreKindName(c.core);
    }
}

// A row's meaning fits its operand form: the forms with a destination bit
// write W or f as it says, file-only forms write f (MOVWF, CLRF) or write
// nothing, bit forms set, clear or test, and flow changes carry no
// destination. A row given another instruction's meaning fails here.
TEST(InstructionMeaning, FitsTheOperandFormOfEveryRow)
{
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        const InstructionSet &set = InstructionSetOf(static_cast<Family>(i));
        for (std::uint32_t r = 0; r < set.count; ++r) {
            const InstructionEntry &e = set.entries[r];
            const InstructionMeaning &m = e.meaning;
            SCOPED_TRACE(std::string(FamilyNames[i]) + " " + e.mnemonic.data());
            switch (e.kind) {
            case OperandKind::FileDest:
                EXPECT_NE(m.writes & WritesByDest, 0);
                EXPECT_EQ(m.writes & (WritesW | WritesFile), 0);
                break;
            case OperandKind::FileOnly:
                EXPECT_NE(m.writes & WritesFile, 0);
                break;
            case OperandKind::FileBit:
                EXPECT_TRUE(m.operation == Operation::BitSet ||
                            m.operation == Operation::BitClear ||
                            m.operation == Operation::BitTest);
                EXPECT_EQ((m.writes & WritesFile) != 0, m.operation != Operation::BitTest);
                break;
            case OperandKind::CallTarget:
                EXPECT_EQ(m.flow, InstructionFlow::Call);
                break;
            case OperandKind::GotoTarget:
                EXPECT_EQ(m.flow, InstructionFlow::Goto);
                break;
            case OperandKind::RelativeTarget:
                EXPECT_EQ(m.flow, InstructionFlow::Branch);
                break;
            case OperandKind::BankSelect:
            case OperandKind::WideBankSelect:
                EXPECT_EQ(m.selects, Selection::BankLiteral);
                break;
            case OperandKind::PageSelect:
                EXPECT_EQ(m.selects, Selection::PageLiteral);
                break;
            case OperandKind::Blank:
                EXPECT_EQ(e.id, InstructionId::Erased);
                break;
            default:
                break;
            }
        }
    }
}

// ADDWF PCL,F and three RETLW words, the middle one in an encoding the core
// runs (11 01xx) but no assembler writes: the analysis counts a table of
// three RETLW entries, and the listing says what the middle word runs as
// while it keeps the word as DW, so that it assembles back the same.
TEST(InstructionMeaningFixture, RetlwTableEntryInAFreeBitEncoding)
{
    auto memory = std::make_unique<ProgramMemory>();
    memory->Clear();
    const std::vector<std::uint32_t> words = {0x0782, 0x3441, 0x3542, 0x3443, 0x2804};
    std::copy(words.begin(), words.end(), memory->words.begin());
    memory->usedCount = static_cast<std::uint32_t>(words.size());

    const Processor processor = FallbackProcessor(CoreKind::MidRange, "16F877A");
    const CodeAnalysis analysis = AnalyzeCode(words, DescribeCore(processor));
    const CodeTable *table = analysis.TableAt(1);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->length, 3u);
    EXPECT_EQ(table->text, std::optional<std::string>("ABC"));
    EXPECT_TRUE(analysis.IsTableEntry(2));

    StringSink sink;
    WriteSymbolicListing(*memory, InstructionSetOf(Family::Pic16xx14Bit), processor,
                         {"16F877A", "test run"}, sink);
    EXPECT_NE(sink.text.find("table of 3 RETLW entries: \"ABC\""), std::string::npos) << sink.text;
    const std::size_t line = sink.text.find("    DW 0x3542 ");
    ASSERT_NE(line, std::string::npos) << sink.text;
    EXPECT_EQ(sink.text.substr(line, sink.text.find('\n', line) - line)
                  .substr(sink.text.find(';', line) - line),
              "; 0x0002  runs as RETLW 0x42");
}

// CLRF FSR ; BSF FSR,7 ; MOVWF 0x10 on a baseline part with 8 banks: FSR<7:5>
// select the bank, so the store lands in bank 4, where the analysis reaches
// the words and where only the bank tracker reads them (after a GOTO that
// leaves them unreached).
TEST(InstructionMeaningFixture, BaselineFsrBitSevenSelectsTheBank)
{
    const CoreDescription core = MakeCoreDescription(CoreKind::Baseline, 0x800, 8);
    const std::vector<std::uint32_t> reached = {0x064, 0x5E4, 0x030, 0xA03};
    const CodeAnalysis analysis = AnalyzeCode(reached, core);
    EXPECT_EQ(analysis.Banks(2).Known(), std::optional<std::uint32_t>(4));

    const std::vector<std::uint32_t> unreached = {0xA00, 0x064, 0x5E4, 0x030};
    const CodeAnalysis none = AnalyzeCode(unreached, core);
    ASSERT_FALSE(none.IsReached(1));
    BankTracker banks(none, unreached, 8, 0x800);
    const InstructionSet &set = InstructionSetOf(Family::Pic16xx12Bit);
    for (std::uint32_t a = 0; a < 3; ++a) {
        banks.Step(a, DecodeInstruction(&set, unreached[a], a));
    }
    EXPECT_EQ(banks.At(3).Known(), std::optional<std::uint32_t>(4));
}

} // namespace
} // namespace orvane
