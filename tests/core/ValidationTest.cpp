// Operation > Validate, driven through the headless window as the desktop
// program drives it through its widgets.

// lib
#include "analysis/Validation.h"
#include "TestSupport.h"
#include "commands/HeadlessWindow.h"
#include "commands/WindowCommands.h"
#include "isa/InstructionSet.h"

// Std
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::ImageOf;

const InstructionSet *Set(std::string_view family)
{
    return FindInstructionSet(family);
}

TEST(Validate, CountsUnmatchedWordsAndWarnsFromTen)
{
    struct Case {
        int unmatched;
        bool warns;
    };
    for (const Case c : {Case{0, false}, Case{9, false}, Case{10, true}, Case{25, true}}) {
        SCOPED_TRACE(c.unmatched);
        std::vector<std::uint32_t> words(40, 0x3000); // MOVLW 0x00
        for (int i = 0; i < c.unmatched; ++i) {
            words[static_cast<std::size_t>(i)] = 0x0020; // nothing in the 16xx 14-bit set
        }
        const auto memory = ImageOf(words);
        HeadlessWindow window;
        window.SetText(TextBox::Family, "PIC16xx (14bit)");
        const InstructionSet *selected = nullptr;
        Validate(window, *memory, selected);
        EXPECT_EQ(selected, Set("PIC16xx (14bit)"));
        EXPECT_EQ(window.GetText(TextBox::Validation), std::to_string(c.unmatched));
        EXPECT_TRUE(window.IsEnabled(MenuItem::Disassemble));
        if (c.warns) {
            ASSERT_EQ(window.messages.size(), 1u);
            EXPECT_EQ(window.messages[0].caption, "Validation");
            EXPECT_EQ(window.messages[0].text,
                      "Validation Errors, please verify processor selection");
        } else {
            EXPECT_TRUE(window.messages.empty());
        }
    }
}

TEST(Validate, ProgressStepsAfterEverySixteenthWord)
{
    struct Case {
        std::uint32_t used;
        int max;
        int steps;
    };
    for (const Case c : {Case{0, 0, 0}, Case{15, 0, 0}, Case{16, 1, 1}, Case{32, 2, 2},
                         Case{40, 2, 2}, Case{MemoryWords, 0x8000, 0x8000}}) {
        SCOPED_TRACE(c.used);
        auto memory = std::make_unique<ProgramMemory>();
        memory->usedCount = c.used;
        HeadlessWindow window;
        window.SetText(TextBox::Family, "PIC10xx");
        window.progress.position = 55;
        const InstructionSet *selected = nullptr;
        Validate(window, *memory, selected);
        EXPECT_EQ(window.progress.min, 0);
        EXPECT_EQ(window.progress.max, c.max);
        EXPECT_EQ(window.progress.step, 1);
        EXPECT_EQ(window.progress.stepCount, c.steps);
        EXPECT_EQ(window.progress.position, c.max);
        EXPECT_EQ(window.GetText(TextBox::Validation), "0");
        EXPECT_TRUE(window.messages.empty());
    }
}

TEST(Validate, UnknownFamilyKeepsTheEarlierChoice)
{
    // 0x0062 is OPTION in the 16xx 14-bit set and nothing in the 14xx set.
    const auto memory = ImageOf(std::vector<std::uint32_t>(12, 0x0062));
    HeadlessWindow window;
    const InstructionSet *selected = nullptr;

    window.SetText(TextBox::Family, "PIC14xx");
    Validate(window, *memory, selected);
    EXPECT_EQ(window.GetText(TextBox::Validation), "12");
    EXPECT_EQ(window.messages.size(), 1u);

    for (const char *text : {"pic16xx (14bit)", "PIC16xx (14bit) ", "", "PIC16"}) {
        window.SetText(TextBox::Family, text);
        Validate(window, *memory, selected);
        EXPECT_EQ(selected, Set("PIC14xx")) << '"' << text << '"';
        EXPECT_EQ(window.GetText(TextBox::Validation), "12");
    }

    window.SetText(TextBox::Family, "PIC16xx (14bit)");
    Validate(window, *memory, selected);
    EXPECT_EQ(window.GetText(TextBox::Validation), "0");
}

TEST(Validate, NoFamilyEverRecognisedShowsUnknown)
{
    const auto memory = ImageOf({0x0020, 0x0020});
    HeadlessWindow window;
    window.SetText(TextBox::Family, "PIC16F84");
    window.SetText(TextBox::Validation, "3");
    const InstructionSet *selected = nullptr;
    Validate(window, *memory, selected);
    EXPECT_EQ(selected, nullptr);
    EXPECT_EQ(window.GetText(TextBox::Validation), "Unknown");
    EXPECT_FALSE(window.IsEnabled(MenuItem::Disassemble));
    EXPECT_TRUE(window.messages.empty());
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
}

} // namespace
} // namespace orvane
