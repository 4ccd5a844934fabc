/*
 * Implements the annotation edits as pure functions on a by-value copy. Each one orders the
 * requested bounds, rewrites the data ranges or the entry list, and returns the copy, so the
 * caller's annotations change only when it assigns the result. Entry lookups binary-search the
 * entry list, so that list must already be sorted.
 */
#include "AnnotationEdits.h"

// Std
#include <algorithm>
#include <vector>

namespace orvane {
namespace {

void RemoveEntriesIn(Annotations &annotations, std::uint32_t first, std::uint32_t last)
{
    // Both bounds are inclusive, so an entry equal to first or last goes too.
    std::erase_if(annotations.entries,
                  [first, last](std::uint32_t entry) { return entry >= first && entry <= last; });
}

void AddEntry(Annotations &annotations, std::uint32_t address)
{
    auto &entries = annotations.entries;
    // lower_bound keeps the list sorted, and an address already present is not inserted a second
    // time.
    const auto at = std::lower_bound(entries.begin(), entries.end(), address);
    if (at == entries.end() || *at != address) {
        entries.insert(at, address);
    }
}

} // namespace

Annotations MarkedAsData(Annotations annotations, std::uint32_t first, std::uint32_t last)
{
    if (last < first) {
        std::swap(first, last);
    }
    RemoveEntriesIn(annotations, first, last);
    std::vector<DataRange> merged;
    DataRange added{first, last};
    for (const DataRange &range : annotations.data) {
        // Overlapping or adjacent ranges become one; the others stay as written.
        const bool apart = range.last + 1 < added.first || added.last + 1 < range.first;
        // The +1 makes touching ranges merge as well as overlapping ones. For [0,3] and [4,9], 3+1
        // < 4 is false, so they become [0,9].
        if (apart) {
            merged.push_back(range);
        } else {
            added.first = std::min(added.first, range.first);
            added.last = std::max(added.last, range.last);
        }
    }
    // The grown range goes in once, after absorbing every range it touched, and the sort puts the
    // list back in order by start.
    merged.push_back(added);
    std::sort(merged.begin(), merged.end(),
              [](const DataRange &a, const DataRange &b) { return a.first < b.first; });
    annotations.data = std::move(merged);
    return annotations;
}

Annotations MarkedAsCode(Annotations annotations, std::uint32_t first, std::uint32_t last,
                         bool addEntry)
{
    if (last < first) {
        std::swap(first, last);
    }
    std::vector<DataRange> kept;
    for (const DataRange &range : annotations.data) {
        if (range.last < first || range.first > last) {
            kept.push_back(range);
            continue;
        }
        // A range that straddles the cut keeps its outer parts: cutting 5..7 out of 2..10 leaves
        // 2..4 and 8..10.
        if (range.first < first) {
            kept.push_back({range.first, first - 1});
        }
        if (range.last > last) {
            kept.push_back({last + 1, range.last});
        }
    }
    annotations.data = std::move(kept);
    if (addEntry) {
        // The entry is added only after the ranges are cut, so it never lands inside data.
        AddEntry(annotations, first);
    }
    return annotations;
}

Annotations EntryToggled(Annotations annotations, std::uint32_t address)
{
    auto &entries = annotations.entries;
    const auto at = std::lower_bound(entries.begin(), entries.end(), address);
    if (at != entries.end() && *at == address) {
        entries.erase(at);
    } else {
        AddEntry(annotations, address);
    }
    return annotations;
}

} // namespace orvane
