// Validation's count of the words no row of the family matches, as the
// document gives it to both front ends.

// lib
#include "analysis/Validation.h"
#include "TestSupport.h"
#include "commands/Document.h"
#include "isa/InstructionSet.h"

// Std
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::CountedProgress;
using test::ImageOf;

const InstructionSet *Set(std::string_view family)
{
    return FindInstructionSet(family);
}

// The plain count (no processor) of the image decoded as the family.
ValidationReport Validated(ProgramMemory &memory, Family family, Progress *progress = nullptr)
{
    Document document(memory);
    document.Choose(family, "");
    Result<ValidationReport> report = document.Validate(false, progress);
    EXPECT_TRUE(report);
    return report ? *report : ValidationReport{};
}

TEST(Validate, CountsUnmatchedWordsAndWarnsFromTen)
{
    struct Case {
        std::uint32_t unmatched;
        bool warns;
    };
    for (const Case c : {Case{0, false}, Case{9, false}, Case{10, true}, Case{25, true}}) {
        SCOPED_TRACE(c.unmatched);
        std::vector<std::uint32_t> words(40, 0x3000); // MOVLW 0x00
        for (std::uint32_t i = 0; i < c.unmatched; ++i) {
            words[i] = 0x0020; // nothing in the 16xx 14-bit set
        }
        const auto memory = ImageOf(words);
        const ValidationReport report = Validated(*memory, Family::Pic16xx14Bit);
        EXPECT_EQ(report.unmatched, c.unmatched);
        EXPECT_EQ(report.Warns(), c.warns);
        EXPECT_FALSE(report.regions.has_value());
        EXPECT_EQ(report.OutsideWarning(), "");
    }
    EXPECT_EQ(std::string(ValidationWarningText),
              "Validation Errors, please verify processor selection");
}

TEST(Validate, ProgressStepsAfterEverySixteenthWord)
{
    struct Case {
        std::uint32_t used;
        int steps;
    };
    for (const Case c : {Case{0, 0}, Case{15, 0}, Case{16, 1}, Case{32, 2}, Case{40, 2},
                         Case{MemoryWords, 0x8000}}) {
        SCOPED_TRACE(c.used);
        auto memory = std::make_unique<ProgramMemory>();
        memory->usedCount = c.used;
        // Counted with and without regions, the bar moves the same.
        for (const bool byRegion : {false, true}) {
            CountedProgress progress;
            Document document(*memory);
            document.Choose(Family::Pic10xx, "");
            const Result<ValidationReport> report = document.Validate(byRegion, &progress);
            ASSERT_TRUE(report);
            EXPECT_EQ(progress.starts, 1);
            EXPECT_EQ(progress.announced, c.steps);
            EXPECT_EQ(progress.taken, c.steps);
            EXPECT_EQ(report->unmatched, 0u);
            EXPECT_FALSE(report->Warns());
        }
    }
}

TEST(Validate, EachFamilyCountsByItsOwnRows)
{
    // 0x0062 is OPTION in the 16xx 14-bit set and nothing in the 14xx set.
    const auto memory = ImageOf(std::vector<std::uint32_t>(12, 0x0062));
    EXPECT_EQ(Validated(*memory, Family::Pic14xx).unmatched, 12u);
    EXPECT_TRUE(Validated(*memory, Family::Pic14xx).Warns());
    EXPECT_EQ(Validated(*memory, Family::Pic16xx14Bit).unmatched, 0u);
    // A name the list does not hold, exactly, is no family.
    for (const char *text : {"pic16xx (14bit)", "PIC16xx (14bit) ", "", "PIC16", "PIC16F84"}) {
        EXPECT_EQ(Set(text), nullptr) << '"' << text << '"';
        EXPECT_FALSE(FamilyNamed(text).has_value()) << '"' << text << '"';
    }
    EXPECT_EQ(Set("PIC14xx"), &InstructionSetOf(Family::Pic14xx));
}

TEST(Validate, WordsAreNotCutToTheFamilyWidth)
{
    // A 14-bit program checked as a 12-bit one: only the low 12 bits count.
    // 0x3000 (MOVLW 0 in 14 bits) has low bits 0x000 (NOP in 12 bits);
    // 0x2805 has low bits 0x805 (RETLW); 0x0065 has low bits 0x065 (CLRF).
    // 0x0009 and 0x0008 have no 12-bit row.
    const auto memory = ImageOf({0x3000, 0x2805, 0x0065, 0x0009, 0x0008});
    EXPECT_EQ(CountUnmatchedWords(*Set("PIC16xx (12bit)"), *memory), 2u);
    EXPECT_EQ(CountUnmatchedWords(*Set("PIC16xx (14bit)"), *memory), 0u);
    EXPECT_EQ(Validated(*memory, Family::Pic16xx12Bit).unmatched, 2u);
}

} // namespace
} // namespace orvane
