// What D, C and E do to the annotations, as tables: each edit from a start,
// and what the result holds.

// lib
#include "AnnotationEdits.h"

// GoogleTest
#include <gtest/gtest.h>

// Std
#include <cstdint>
#include <vector>

namespace orvane {
namespace {

// One table row: the starting data ranges and entry addresses, one edit with its two bounds, and
// the ranges and entries the edit must leave behind.
struct EditCase {
    const char *what;
    std::vector<DataRange> data;
    std::vector<std::uint32_t> entries;
    // Code and CodeWithEntry both go to MarkedAsCode and differ only in its last argument; Entry
    // passes only first to EntryToggled, so last is ignored there.
    enum class Edit { Data, Code, CodeWithEntry, Entry } edit;
    std::uint32_t first;
    std::uint32_t last;
    std::vector<DataRange> wantData;
    std::vector<std::uint32_t> wantEntries;
};

TEST(AnnotationEdits, KeepRangesApartAndEntriesOutOfData)
{
    using Edit = EditCase::Edit;
    // Range bounds are inclusive: code over 4..8 leaves {2, 5} as {2, 3} and {7, 9} as {9, 9}.
    // Touching ranges merge: {0, 2} plus data 3..6 gives {0, 6}. Toggling entry 5 adds it to {1,
    // 9} in order, and removes it from {1, 5, 9}.
    const EditCase cases[] = {
        {"data into nothing", {}, {}, Edit::Data, 4, 6, {{4, 6}}, {}},
        {"data given backwards", {}, {}, Edit::Data, 6, 4, {{4, 6}}, {}},
        {"data apart from a range stays apart",
         {{0, 2}},
         {},
         Edit::Data,
         4,
         6,
         {{0, 2}, {4, 6}},
         {}},
        {"data next to a range joins it", {{0, 2}}, {}, Edit::Data, 3, 6, {{0, 6}}, {}},
        {"data bridging two ranges makes one",
         {{0, 2}, {8, 9}},
         {},
         Edit::Data,
         2,
         8,
         {{0, 9}},
         {}},
        {"data over an entry takes it away", {}, {1, 5, 9}, Edit::Data, 4, 6, {{4, 6}}, {1, 9}},
        {"code in a range's middle cuts it in two",
         {{0, 9}},
         {},
         Edit::Code,
         4,
         5,
         {{0, 3}, {6, 9}},
         {}},
        {"code over a range's ends trims it",
         {{2, 5}, {7, 9}},
         {},
         Edit::Code,
         4,
         8,
         {{2, 3}, {9, 9}},
         {}},
        {"code over a whole range removes it", {{2, 5}}, {}, Edit::Code, 0, 9, {}, {}},
        {"code with an entry adds it once, in order",
         {},
         {1, 9},
         Edit::CodeWithEntry,
         5,
         5,
         {},
         {1, 5, 9}},
        {"code with an entry already there", {}, {5}, Edit::CodeWithEntry, 5, 6, {}, {5}},
        {"an entry added in order", {}, {1, 9}, Edit::Entry, 5, 5, {}, {1, 5, 9}},
        {"an entry there is taken away", {}, {1, 5, 9}, Edit::Entry, 5, 5, {}, {1, 9}},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.what);
        Annotations start;
        start.data = c.data;
        start.entries = c.entries;
        // No edit touches this label at 7, so comparing labels afterwards shows that each edit
        // carries the rest of the annotations over unchanged.
        start.labels[7] = "kept";
        Annotations result;
        switch (c.edit) {
        case Edit::Data:
            result = MarkedAsData(start, c.first, c.last);
            break;
        case Edit::Code:
        case Edit::CodeWithEntry:
            result = MarkedAsCode(start, c.first, c.last, c.edit == Edit::CodeWithEntry);
            break;
        case Edit::Entry:
            result = EntryToggled(start, c.first);
            break;
        }
        EXPECT_EQ(result.data, c.wantData);
        EXPECT_EQ(result.entries, c.wantEntries);
        EXPECT_EQ(result.labels, start.labels) << "the rest stays";
        // Whatever the edit, no entry left behind may fall inside a data range; this is the rule
        // the test name states, checked on every row.
        for (const std::uint32_t entry : result.entries) {
            EXPECT_FALSE(result.IsData(entry)) << entry;
        }
    }
}

} // namespace
} // namespace orvane
