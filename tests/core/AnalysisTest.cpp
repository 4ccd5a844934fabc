// Validation, the listing and the memory view, driven through the headless
// window as the desktop program drives them through its widgets.

// lib
#include "HeadlessWindow.h"
#include "InstructionSet.h"
#include "Listing.h"
#include "MemoryView.h"
#include "TestFiles.h"
#include "Validation.h"

// Std
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

// A fixed created-on text keeps every listing, the golden files included, the same from run to
// run. CurrentDateTimeText is only checked for being non-empty.
constexpr const char *FixedDate = "12/13/2026 7:23:00 PM";

// The image holds the given words from address 0, and usedCount is their number. Every later word
// keeps ProgramMemory's default, which the memory view tests show as 0x3FFF. The vector must not
// be longer than the image, since words are written without a bounds check.
std::unique_ptr<ProgramMemory> Image(const std::vector<std::uint32_t> &words)
{
    auto memory = std::make_unique<ProgramMemory>();
    for (std::size_t i = 0; i < words.size(); ++i) {
        memory->words[i] = words[i];
    }
    memory->usedCount = static_cast<std::uint32_t>(words.size());
    return memory;
}

// Looks the set up by its exact family text, so tests can compare the pointer Validate selected
// with this one.
const InstructionSet *Set(std::string_view family)
{
    return FindInstructionSet(family);
}

// The lines after the 22 header lines.
std::vector<std::string> CodeSection(const std::vector<std::string> &lines)
{
    // A short listing is still recorded as a failure, but the min keeps the slice in range, so it
    // yields an empty section rather than reading past the end.
    EXPECT_GE(lines.size(), 22u);
    return {lines.begin() + std::min<std::size_t>(22, lines.size()), lines.end()};
}

// Uses a throwaway window unless one is passed in. A caller passes its own to set the processor
// text first, or to read progress and panes afterwards.
std::vector<std::string> List(const std::vector<std::uint32_t> &words, std::string_view family,
                              HeadlessWindow *window = nullptr)
{
    HeadlessWindow local;
    HeadlessWindow &w = window != nullptr ? *window : local;
    const auto memory = Image(words);
    Disassemble(w, *memory, Set(family), FixedDate);
    return w.Lines(Pane::Listing);
}

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------- Validate

TEST(Validate, CountsUnmatchedWordsAndWarnsFromTen)
{
    // Cases either side of the threshold: 9 unmatched words give no message, 10 give one.
    struct Case {
        int unmatched;
        bool warns;
    };
    for (const Case c : {Case{0, false}, Case{9, false}, Case{10, true}, Case{25, true}}) {
        SCOPED_TRACE(c.unmatched);
        // Every other word is a matching instruction, so the Validation box shows exactly
        // c.unmatched. For example, 25 shows "25" and warns.
        std::vector<std::uint32_t> words(40, 0x3000); // MOVLW 0x00
        for (int i = 0; i < c.unmatched; ++i) {
            words[static_cast<std::size_t>(i)] = 0x0020; // nothing in the 16xx 14-bit set
        }
        const auto memory = Image(words);
        HeadlessWindow window;
        window.SetText(TextBox::Family, "PIC16xx (14bit)");
        const InstructionSet *selected = nullptr;
        Validate(window, *memory, selected);
        EXPECT_EQ(selected, Set("PIC16xx (14bit)"));
        EXPECT_EQ(window.GetText(TextBox::Validation), std::to_string(c.unmatched));
        // Disassemble is enabled even when the warning appears; the warning does not block a
        // listing.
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
    // One progress step per full sixteen words, rounded down: 15 → 0, 16 → 1, 40 → 2. A full image
    // of MemoryWords (524288) words gives 0x8000.
    for (const Case c : {Case{0, 0, 0}, Case{15, 0, 0}, Case{16, 1, 1}, Case{32, 2, 2},
                         Case{40, 2, 2}, Case{MemoryWords, 0x8000, 0x8000}}) {
        SCOPED_TRACE(c.used);
        auto memory = std::make_unique<ProgramMemory>();
        memory->usedCount = c.used;
        HeadlessWindow window;
        window.SetText(TextBox::Family, "PIC10xx");
        // The bar is left at 55 beforehand so the test shows Validate resets it, ending at max.
        window.progress.position = 55;
        const InstructionSet *selected = nullptr;
        Validate(window, *memory, selected);
        EXPECT_EQ(window.progress.min, 0);
        EXPECT_EQ(window.progress.max, c.max);
        EXPECT_EQ(window.progress.step, 1);
        EXPECT_EQ(window.progress.stepCount, c.steps);
        EXPECT_EQ(window.progress.position, c.max);
        // usedCount is set with no words written, so every counted word keeps its default and none
        // is unmatched.
        EXPECT_EQ(window.GetText(TextBox::Validation), "0");
        EXPECT_TRUE(window.messages.empty());
    }
}

// The 14xx check finds all 12 words unmatched, which is at least ten, so it gives one warning.
TEST(Validate, UnknownFamilyKeepsTheEarlierChoice)
{
    // 0x0062 is OPTION in the 16xx 14-bit set and nothing in the 14xx set.
    const auto memory = Image(std::vector<std::uint32_t>(12, 0x0062));
    HeadlessWindow window;
    const InstructionSet *selected = nullptr;

    window.SetText(TextBox::Family, "PIC14xx");
    Validate(window, *memory, selected);
    EXPECT_EQ(window.GetText(TextBox::Validation), "12");
    EXPECT_EQ(window.messages.size(), 1u);

    // A different case, a trailing space, an empty text and a prefix are each unknown. Each leaves
    // both the selected set and the earlier "12" untouched, because matching is exact.
    for (const char *text : {"pic16xx (14bit)", "PIC16xx (14bit) ", "", "PIC16"}) {
        window.SetText(TextBox::Family, text);
        Validate(window, *memory, selected);
        EXPECT_EQ(selected, Set("PIC14xx")) << '"' << text << '"';
        EXPECT_EQ(window.GetText(TextBox::Validation), "12");
    }

    // The recognised family replaces the earlier choice, and its count overwrites the box.
    window.SetText(TextBox::Family, "PIC16xx (14bit)");
    Validate(window, *memory, selected);
    EXPECT_EQ(window.GetText(TextBox::Validation), "0");
}

TEST(Validate, NoFamilyEverRecognisedShowsUnknown)
{
    // The family text is not a known family and selected starts null. The result is "Unknown" over
    // the earlier "3", Disassemble disabled, and no warning.
    const auto memory = Image({0x0020, 0x0020});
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
    const auto memory = Image({0x3000, 0x2805, 0x0065, 0x0009, 0x0008});
    // Under the 14-bit set all five words match, so the count is 0.
    EXPECT_EQ(CountUnmatchedWords(*Set("PIC16xx (12bit)"), *memory), 2u);
    EXPECT_EQ(CountUnmatchedWords(*Set("PIC16xx (14bit)"), *memory), 0u);
}

// ---------------------------------------------------------------- Listing

TEST(Listing, HeaderLines)
{
    // The header is always 22 lines, which CodeSection skips. With an empty image only the blank
    // line and END follow.
    HeadlessWindow window;
    window.SetText(TextBox::Processor, "16F84A");
    const Lines lines = List({}, "PIC16xx (14bit)", &window);
    // A semicolon followed by 56 dashes.
    const std::string rule = ";--------------------------------------------------------";
    ASSERT_EQ(rule.size(), 57u);
    const Lines expected = {
        rule,
        ";",
        "; Created By: Orvane",
        ";",
        "; Version: 0.3.0.476",
        ";",
        std::string("; Created On: ") + FixedDate,
        ";",
        rule,
        "; Processor Type",
        rule,
        "    LIST P=16F84A",
        "",
        rule,
        "; Equ",
        rule,
        "W                            EQU     H'0000'",
        "F                            EQU     H'0001'",
        "",
        rule,
        "; Code",
        rule,
        // An empty image: no org block, just the trailer.
        "",
        "    END",
    };
    EXPECT_EQ(lines, expected);
    // The two EQU lines are padded to 44 characters: the name padded to 29, then "EQU" and five
    // spaces (37), then the seven-character value.
    EXPECT_EQ(lines[16].size(), 44u);
    EXPECT_EQ(lines[17].size(), 44u);
}

TEST(Listing, ProcessorNameAsTyped)
{
    for (const std::string &name :
         {std::string(), std::string("p16f628a"), std::string(3000, 'X')}) {
        HeadlessWindow window;
        window.SetText(TextBox::Processor, name);
        const Lines lines = List({0x3000}, "PIC16xx (14bit)", &window);
        ASSERT_GT(lines.size(), 11u);
        EXPECT_EQ(lines[11], "    LIST P=" + name);
    }
}

struct ListingCase {
    std::string name;
    std::string family;
    std::vector<std::uint32_t> words;
    Lines code;
};

// Lets GoogleTest print a failing parameter by its case name rather than as raw bytes.
void PrintTo(const ListingCase &c, std::ostream *os)
{
    *os << c.name;
}

class ListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingTest, CodeSection)
{
    const ListingCase &c = GetParam();
    EXPECT_EQ(CodeSection(List(c.words, c.family)), c.code);
}

// Every non-empty code section opens with an org block at address 0.
const Lines Org0 = {"", "    org    0x0", ""};

Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<ListingCase> ListingCases()
{
    // Every code section ends with a blank line and END.
    const Lines end = {"", "    END"};
    // In the 14-bit cases a run of 0x3FFF words is left out, and the next word gets its own org
    // block. In the 12-bit family 0x3FFF is not the blank value (the erased 12-bit word is 0xFFF),
    // so each prints as a FILL line. Unmatched words print as DW and end a blank run.
    return {
        {"WorkedExample14Bit",
         "PIC16xx (14bit)",
         {0x2805, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3020},
         Join({Org0, {"    GOTO 0x0005", "", "    org    0x5", "", "    MOVLW 0x20"}, end})},
        {"WorkedExample12Bit",
         "PIC16xx (12bit)",
         {0x0A05, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x0C20},
         Join({Org0,
               {"    GOTO 0x0005", "    FILL 0x3FFF, 1", "    FILL 0x3FFF, 1", "    FILL 0x3FFF, 1",
                "    FILL 0x3FFF, 1", "", "    org    0x5", "", "    MOVLW 0x20"},
               end})},
        {"BlankWordAtAddressZero",
         "PIC16xx (14bit)",
         {0x3FFF, 0x3001},
         Join({Org0, {"", "    org    0x1", "", "    MOVLW 0x01"}, end})},
        {"OnlyBlankWords", "PIC14xx", {0x3FFF, 0x3FFF}, Join({Org0, end})},
        {"FFFFIsABlankWordThatPrints",
         "PIC16xx (14bit)",
         {0x3001, 0xFFFF, 0x3002},
         Join({Org0,
               {"    MOVLW 0x01", "    FILL 0xFFFF, 1", "", "    org    0x2", "", "    MOVLW 0x02"},
               end})},
        {"TwelveBitErasedWord",
         "PIC10xx",
         {0x0C01, 0x0FFF, 0x0C02},
         Join({Org0,
               {"    MOVLW 0x01", "    FILL 0xFFF, 1", "", "    org    0x2", "", "    MOVLW 0x02"},
               end})},
        // A word no row matches stays in its place as data, and ends a blank
        // run like an instruction.
        {"UnmatchedWordBetweenInstructions",
         "PIC16xx (14bit)",
         {0x3001, 0x0020, 0x3002},
         Join({Org0, {"    MOVLW 0x01", "    DW 0x0020", "    MOVLW 0x02"}, end})},
        {"UnmatchedWordAfterBlankRun",
         "PIC16xx (14bit)",
         {0x3001, 0x3FFF, 0x0040, 0x3002},
         Join({Org0,
               {"    MOVLW 0x01", "", "    org    0x2", "", "    DW 0x0040", "    MOVLW 0x02"},
               end})},
        {"UnmatchedWordAtAddressZero",
         "PIC10xx",
         {0x0005, 0x0C01},
         Join({Org0, {"    DW 0x0005", "    MOVLW 0x01"}, end})},
        {"DestinationLetters",
         "PIC16xx (14bit)",
         {0x0786, 0x0706},
         Join({Org0, {"    ADDWF 0x06, F", "    ADDWF 0x06, W"}, end})},
    };
}

// The case name becomes the test's suffix, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ListingTest, ::testing::ValuesIn(ListingCases()),
                         [](const auto &info) { return info.param.name; });

TEST(Listing, OrgAddressesAreLowerCaseHex)
{
    // That is 27 words: MOVLW at 0, blanks from 1 to 0x19, MOVLW at 0x1A. The org for the second
    // instruction therefore prints as 0x1a.
    std::vector<std::uint32_t> words(0x1B, 0x3FFF);
    words[0] = 0x3001;
    words[0x1A] = 0x3002;
    const Lines code = CodeSection(List(words, "PIC16xx (14bit)"));
    EXPECT_EQ(code, Join({Org0,
                          {"    MOVLW 0x01", "", "    org    0x1a", "", "    MOVLW 0x02", "",
                           "    END"}}));
}

TEST(Listing, ProgressBarAndRepeatability)
{
    struct Case {
        std::uint32_t used;
        int max;
        int steps;
    };
    // One step per pass at every address that is a multiple of 16; blank
    // words step too.
    for (const Case c : {Case{1, 0, 2}, Case{16, 2, 2}, Case{17, 2, 4}, Case{40, 5, 6}}) {
        SCOPED_TRACE(c.used);
        std::vector<std::uint32_t> words(c.used, 0x3FFF);
        // An unmatched first word gives the listing a DW line before the blank run.
        words[0] = 0x0020;
        HeadlessWindow window;
        const Lines first = List(words, "PIC16xx (14bit)", &window);
        EXPECT_EQ(window.progress.max, c.max);
        EXPECT_EQ(window.progress.stepCount, c.steps);
        // A second run into the same window gives the same lines, so Disassemble replaces the pane
        // rather than appending to it.
        EXPECT_EQ(List(words, "PIC16xx (14bit)", &window), first);
    }
}

TEST(Listing, ReplacesThePaneAndTouchesNothingElse)
{
    HeadlessWindow window;
    window.AppendLine(Pane::Listing, "old line");
    window.AppendLine(Pane::Memory, "memory row");
    const auto memory = Image({0x3001, 0x0020});
    // The word at address 1 is unmatched. Reading it before and after shows that listing it as
    // data leaves the image unchanged.
    const std::uint32_t before = memory->words[1];
    Disassemble(window, *memory, Set("PIC16xx (14bit)"), FixedDate);
    EXPECT_EQ(window.Lines(Pane::Listing).front(),
              ";--------------------------------------------------------");
    EXPECT_EQ(window.Lines(Pane::Memory), Lines{"memory row"});
    EXPECT_EQ(memory->words[1], before);
    // After a listing, the menu item is disabled and no message is shown.
    EXPECT_FALSE(window.IsEnabled(MenuItem::Disassemble));
    EXPECT_TRUE(window.messages.empty());
}

TEST(Listing, WithoutASetNothingHappens)
{
    HeadlessWindow window;
    window.AppendLine(Pane::Listing, "kept");
    const auto memory = Image({0x3001});
    // With no instruction set the pane keeps its old line.
    Disassemble(window, *memory, nullptr, FixedDate);
    EXPECT_EQ(window.Lines(Pane::Listing), Lines{"kept"});
}

TEST(Listing, CreatedOnIsNotEmpty)
{
    EXPECT_FALSE(CurrentDateTimeText().empty());
}

// Whole listings of one fixture per family, compared with reviewed golden
// files. ORVANE_UPDATE_GOLDEN=1 rewrites them after an intended change.
TEST(Listing, GoldenFilePerFamily)
{
    struct Case {
        const char *file;
        const char *family;
        const char *processor;
    };
    const Case cases[] = {
        {"pic16xx_14bit", "PIC16xx (14bit)", "16F877A"},
        {"pic16xx_12bit", "PIC16xx (12bit)", "16F57"},
        {"pic14xx", "PIC14xx", "14000"},
        {"pic12xx", "PIC12xx", "12F675"},
        {"pic10xx", "PIC10xx", "10F200"},
    };
    const std::string dir = std::string(ORVANE_TEST_DATA_DIR) + "/golden/";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        HeadlessWindow window;
        window.SetText(TextBox::Processor, c.processor);
        auto memory = std::make_unique<ProgramMemory>();
        // Loading the fixture must succeed without any message before the listing is made.
        ASSERT_TRUE(LoadHexImage(window, *memory, dir + c.file + ".hex"));
        EXPECT_TRUE(window.messages.empty());
        Disassemble(window, *memory, Set(c.family), FixedDate);
        std::string listing;
        // Each line gets a trailing newline, so the compared text, and a rewritten golden file,
        // ends in one.
        for (const std::string &line : window.Lines(Pane::Listing)) {
            listing += line;
            listing += '\n';
        }
        const std::string golden = dir + c.file + ".lst";
        // When the variable is set, the file is written before the comparison, so that run
        // compares the listing with itself. The change shows only in the file's diff.
        if (std::getenv("ORVANE_UPDATE_GOLDEN") != nullptr) {
            std::ofstream(golden, std::ios::binary) << listing;
        }
        EXPECT_EQ(listing, test::ReadAll(golden));
    }
}

// ---------------------------------------------------------------- Memory view

TEST(MemoryView, Rows)
{
    struct Case {
        std::uint32_t address;
        std::uint32_t word;
        const char *row;
    };
    // Addresses are decimal, zero-padded to five digits and wider when needed (123456). Words are
    // 0x plus four upper-case hex digits.
    for (const Case c : {Case{0, 0x3FFF, "00000:     0x3FFF"}, Case{12, 0x283, "00012:     0x0283"},
                         Case{123456, 0xFFFF, "123456:     0xFFFF"},
                         Case{MemoryWords - 1, 0, "524287:     0x0000"}}) {
        EXPECT_EQ(FormatMemoryRow(c.address, c.word), c.row);
    }
}

TEST(MemoryView, ShowsThirtyRowsFromThePosition)
{
    auto memory = std::make_unique<ProgramMemory>();
    // A non-blank word at 30 shows which row each position lands on.
    memory->words[30] = 0x1234;
    HeadlessWindow window;
    struct Case {
        int position;
        std::size_t rows;
        const char *first;
        const char *last;
    };
    for (const Case c : {Case{0, 30, "00000:     0x3FFF", "00029:     0x3FFF"},
                         Case{1, 30, "00001:     0x3FFF", "00030:     0x1234"},
                         Case{30, 30, "00030:     0x1234", "00059:     0x3FFF"},
                         // Only a full image reaches here: the row past the end is left out.
                         Case{static_cast<int>(MemoryWords) - 28, 28, "524260:     0x3FFF",
                              "524287:     0x3FFF"}}) {
        window.scroll.position = c.position;
        // A line is appended before each refresh to show the refresh replaces the pane's text.
        window.AppendLine(Pane::Memory, "typed by the user");
        RefreshMemoryView(window, *memory);
        const Lines &rows = window.Lines(Pane::Memory);
        // At position MemoryWords - 28 only 28 rows exist, from 524260 to the last address 524287,
        // so fewer than thirty show.
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows.front(), c.first);
        EXPECT_EQ(rows.back(), c.last);
    }
}

TEST(MemoryView, LoadSetsTheScrollRange)
{
    test::TempDir dir;
    struct Case {
        std::uint32_t usedWords;
        int max;
    };
    // The scroll max is usedWords minus 29, floored at 0: 100 → 71, 30 → 1, 29 → 0.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{29, 0}, Case{30, 1}, Case{100, 71}}) {
        SCOPED_TRACE(c.usedWords);
        std::string hex;
        if (c.usedWords > 0) {
            // An empty data record at the byte address of the end sets usedCount.
            const std::uint32_t a = c.usedWords * 2;
            const std::uint32_t sum = (a >> 8) + (a & 0xFF);
            char line[32];
            std::snprintf(line, sizeof line, ":00%04X00%02X\n", a, (0u - sum) & 0xFF);
            hex = line;
        }
        const std::string path = dir.Write("f.hex", hex);
        HeadlessWindow window;
        // The scroll position and Validation text are set beforehand so the test shows a load
        // resets them to 0 and "Unknown".
        window.scroll.position = 5;
        window.SetText(TextBox::Validation, "4");
        auto memory = std::make_unique<ProgramMemory>();
        ASSERT_TRUE(LoadHexImage(window, *memory, path));
        EXPECT_EQ(memory->usedCount, c.usedWords);
        EXPECT_EQ(window.scroll.min, 0);
        EXPECT_EQ(window.scroll.max, c.max);
        EXPECT_EQ(window.scroll.position, 0);
        EXPECT_EQ(window.scroll.pageSize, 30);
        EXPECT_EQ(window.GetText(TextBox::Validation), "Unknown");
        // After a load the memory view is refreshed from address 0.
        EXPECT_EQ(window.Lines(Pane::Memory).front(), "00000:     0x3FFF");
    }
}

TEST(MemoryView, LoadOfAMissingFileBlanksTheImageOnly)
{
    HeadlessWindow window;
    window.scroll.max = 71;
    window.scroll.position = 40;
    window.SetText(TextBox::Validation, "0");
    auto memory = std::make_unique<ProgramMemory>();
    memory->words[45] = 0x2800;
    memory->usedCount = 100;
    // A missing file returns false but still blanks every word. usedCount and the scroll range are
    // kept, and there is no message.
    EXPECT_FALSE(LoadHexImage(window, *memory, "/nonexistent/file.hex"));
    EXPECT_EQ(window.GetText(TextBox::Validation), "Unknown");
    EXPECT_EQ(memory->usedCount, 100u);
    EXPECT_EQ(memory->words[45], BlankWord);
    EXPECT_EQ(window.scroll.max, 71);
    EXPECT_EQ(window.scroll.position, 40);
    // The view is refreshed at the kept position 40, so row 5 is address 45, now blank.
    EXPECT_EQ(window.Lines(Pane::Memory)[5], "00045:     0x3FFF");
    EXPECT_TRUE(window.messages.empty());

    // Validate afterwards walks the old count of words, all blank now.
    window.SetText(TextBox::Family, "PIC16xx (12bit)");
    const InstructionSet *selected = nullptr;
    // All 100 counted words are blank, and none is unmatched under the 12-bit set.
    Validate(window, *memory, selected);
    EXPECT_EQ(window.GetText(TextBox::Validation), "0");
}

} // namespace
} // namespace orvane
