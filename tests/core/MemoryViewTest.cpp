// The memory view and Memory > Load, driven through the headless window.

// lib
#include "commands/MemoryView.h"
#include "TestSupport.h"
#include "analysis/Validation.h"
#include "commands/HeadlessWindow.h"
#include "commands/WindowCommands.h"
#include "isa/InstructionSet.h"

// Std
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

using Lines = std::vector<std::string>;

// Each row is the address padded to five digits, with wider addresses printed in full, then the
// word as four upper-case hex digits.
TEST(MemoryView, Rows)
{
    struct Case {
        std::uint32_t address;
        std::uint32_t word;
        const char *row;
    };
    for (const Case c : {Case{0, 0x3FFF, "00000:     0x3FFF"}, Case{12, 0x283, "00012:     0x0283"},
                         Case{123456, 0xFFFF, "123456:     0xFFFF"},
                         Case{MemoryWords - 1, 0, "524287:     0x0000"}}) {
        EXPECT_EQ(FormatMemoryRow(c.address, c.word), c.row);
    }
}

TEST(MemoryView, ShowsThirtyRowsFromThePosition)
{
    auto memory = std::make_unique<ProgramMemory>();
    // A fresh image reads 0x3FFF in every other row, so word 30 marks where a window of rows
    // starts or ends.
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
        // A line typed into the pane before each refresh must be gone afterwards, so the refresh
        // replaces the pane rather than appending to it.
        window.AppendLine(Pane::Memory, "typed by the user");
        RefreshMemoryView(window, *memory);
        const Lines &rows = window.Lines(Pane::Memory);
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
    // The expected maximum is usedWords minus 29, floored at 0: 100 gives 71, 30 gives 1, and 29
    // or fewer give 0.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{29, 0}, Case{30, 1}, Case{100, 71}}) {
        SCOPED_TRACE(c.usedWords);
        std::string hex;
        if (c.usedWords > 0) {
            // An empty data record at the byte address of the end sets usedCount.
            const std::uint32_t a = c.usedWords * 2;
            // The checksum is the two's complement of the record's byte sum. For 30 words, a is
            // 0x3C, the sum is 0x3C, and the record is ":00003C00C4".
            const std::uint32_t sum = (a >> 8) + (a & 0xFF);
            char line[32];
            std::snprintf(line, sizeof line, ":00%04X00%02X\n", a, (0u - sum) & 0xFF);
            hex = line;
        }
        const std::string path = dir.Write("f.hex", hex);
        HeadlessWindow window;
        // The position and validation text are set first so the test can see that the load resets
        // both.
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
        // The record carries no data, so even word 0 stays blank.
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
    // A failed load blanks the words but leaves usedCount, the scroll range and the position
    // alone, and queues no message.
    EXPECT_FALSE(LoadHexImage(window, *memory, "/nonexistent/file.hex"));
    EXPECT_EQ(window.GetText(TextBox::Validation), "Unknown");
    EXPECT_EQ(memory->usedCount, 100u);
    EXPECT_EQ(memory->words[45], BlankWord);
    EXPECT_EQ(window.scroll.max, 71);
    EXPECT_EQ(window.scroll.position, 40);
    // The position stays at 40, so pane row 5 shows address 45, now blank.
    EXPECT_EQ(window.Lines(Pane::Memory)[5], "00045:     0x3FFF");
    EXPECT_TRUE(window.messages.empty());

    // Validate afterwards walks the old count of words, all blank now.
    window.SetText(TextBox::Family, "PIC16xx (12bit)");
    const InstructionSet *selected = nullptr;
    // Validate walks the kept count of 100 words and reports 0 for them.
    Validate(window, *memory, selected);
    EXPECT_EQ(window.GetText(TextBox::Validation), "0");
}

} // namespace
} // namespace orvane
