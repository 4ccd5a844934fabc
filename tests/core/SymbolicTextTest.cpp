// The symbolic listing's words outside program memory: DW lines of up to
// eight words that end at a blank word, at the end of the loaded words and
// where the region changes (not where two ranges of one region meet), and
// the memory map's stretches the writer walks them by.

// lib
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"
#include "listing/SymbolicListing.h"
#include "processor/Processor.h"
#include "processor/ProcessorFallback.h"

// Std
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

constexpr std::uint32_t Last = std::numeric_limits<std::uint32_t>::max();

TEST(MemoryMapStretch, TheRangeOrTheGapAroundTheAddress)
{
    MemoryMap map;
    map.ranges = {{0x0010, 0x07FF, MemoryRegion::Program, "page0"},
                  {0x2000, 0x2003, MemoryRegion::Id, ".idlocs"},
                  {0x2006, 0x2006, MemoryRegion::Config, ".devid"},
                  {0x2007, 0x2008, MemoryRegion::Config, ".config"}};
    struct Case {
        std::uint32_t address;
        std::uint32_t first;
        std::uint32_t last;
        MemoryRegion region;
        int range; // index into map.ranges, -1 in a gap
    };
    const Case cases[] = {
        {0x0000, 0x0000, 0x000F, MemoryRegion::Outside, -1}, // before the first range
        {0x000F, 0x0000, 0x000F, MemoryRegion::Outside, -1},
        {0x0010, 0x0010, 0x07FF, MemoryRegion::Program, 0},
        {0x07FF, 0x0010, 0x07FF, MemoryRegion::Program, 0},
        {0x0800, 0x0800, 0x1FFF, MemoryRegion::Outside, -1},
        {0x2003, 0x2000, 0x2003, MemoryRegion::Id, 1},
        {0x2005, 0x2004, 0x2005, MemoryRegion::Outside, -1},
        {0x2006, 0x2006, 0x2006, MemoryRegion::Config, 2}, // ranges that meet stay apart
        {0x2007, 0x2007, 0x2008, MemoryRegion::Config, 3},
        {0x2009, 0x2009, Last, MemoryRegion::Outside, -1}, // after the last range
        {Last, 0x2009, Last, MemoryRegion::Outside, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        const RegionStretch stretch = map.StretchOf(c.address);
        EXPECT_EQ(stretch.first, c.first);
        EXPECT_EQ(stretch.last, c.last);
        EXPECT_EQ(stretch.region, c.region);
        EXPECT_EQ(stretch.range, c.range < 0 ? nullptr : &map.ranges[c.range]);
        // The same answers as the one-address look-ups.
        EXPECT_EQ(stretch.region, map.RegionOf(c.address));
        EXPECT_EQ(stretch.range, map.RangeOf(c.address));
    }
    const RegionStretch none = MemoryMap{}.StretchOf(0x1234);
    EXPECT_EQ(none.first, 0u);
    EXPECT_EQ(none.last, Last);
    EXPECT_EQ(none.region, MemoryRegion::Outside);
}

TEST(SymbolicText, WordsOutsideProgramMemoryAsDwLines)
{
    auto memory = std::make_unique<ProgramMemory>();
    memory->Clear();
    const std::map<std::uint32_t, std::uint32_t> words = {
        {0x0000, 0x2800}, // GOTO 0x000
        {0x2004, 0x1234}, // between the ID words and the device ID
        // The device ID and the config words: one region in two ranges.
        {0x2006, 0x0E20},
        {0x2007, 0x3F39},
        {0x2009, 0x0001},
        // A blank word ends a line; eight words fill one.
        {0x3000, 0x0000},
        {0x3001, 0xFFFF},
        {0x3002, 0x00A9},
        {0x3004, 0x1111},
        {0x3005, 0x2222},
        {0x3006, 0x3333},
        {0x3007, 0x4444},
        {0x3008, 0xABCD},
        {0x3009, 0xEF01},
        {0x300A, 0x3FFE},
        {0x300B, 0x0F0F},
        {0x300C, 0x5555},
        // Five-digit addresses, and the last loaded word.
        {0x12340, 0x0001},
        {0x12341, 0x0002},
        {0x12342, 0x0003},
        {0x12343, 0x0004},
        {0x12344, 0x0005},
        {0x12345, 0x0006},
        {0x12346, 0x0007},
        {0x12347, 0x0008},
        {0x12348, 0x0009},
    };
    for (const auto &[address, word] : words) {
        memory->words[address] = word;
    }
    memory->usedCount = 0x12349;
    const Processor processor = FallbackProcessor(CoreKind::MidRange, "16F877A");
    StringSink sink;
    WriteSymbolicListing(*memory, InstructionSetOf(Family::Pic16xx14Bit), processor,
                         {"16F877A", "test run"}, sink);
    const std::size_t from = sink.text.find("    org    0x2004");
    ASSERT_NE(from, std::string::npos) << sink.text;
    const std::string outside = " outside the memory of " + processor.name;
    EXPECT_EQ(sink.text.substr(from),
              "    org    0x2004\n"
              "\n"
              "    DW 0x1234                           ; 0x2004 " +
                  outside +
                  "\n"
                  "\n"
                  "    org    0x2006\n"
                  "\n"
                  "    DW 0x0E20, 0x3F39                   ; 0x2006  config word without a name\n"
                  "\n"
                  "    org    0x2009\n"
                  "\n"
                  "    DW 0x0001                           ; 0x2009 " +
                  outside +
                  "\n"
                  "\n"
                  "    org    0x3000\n"
                  "\n"
                  "    DW 0x0000, 0xFFFF, 0x00A9           ; 0x3000 " +
                  outside +
                  "\n"
                  "\n"
                  "    org    0x3004\n"
                  "\n"
                  "    DW 0x1111, 0x2222, 0x3333, 0x4444, 0xABCD, 0xEF01, 0x3FFE, 0x0F0F ; "
                  "0x3004 " +
                  outside +
                  "\n"
                  "    DW 0x5555                           ; 0x300C " +
                  outside +
                  "\n"
                  "\n"
                  "    org    0x12340\n"
                  "\n"
                  "    DW 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008 ; "
                  "0x12340 " +
                  outside +
                  "\n"
                  "    DW 0x0009                           ; 0x12348 " +
                  outside +
                  "\n"
                  "\n"
                  "    END\n");
}

} // namespace
} // namespace orvane
