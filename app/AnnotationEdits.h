#pragma once

// What D, C and E do to the annotations, apart from the window: each takes
// the annotations as they are and gives them back changed, keeping what the
// file demands (data ranges sorted and apart, entries sorted, once each, and
// never inside a data range), so the result passes the same checks a file
// read from disk passes.

// lib
#include "analysis/Annotations.h"

// Std
#include <cstdint>

namespace orvane {

// The words first..last become data: the range joins the data ranges
// (merged with those it touches), and entries inside it go, for an entry
// cannot lie in data.
[[nodiscard]] Annotations MarkedAsData(Annotations annotations, std::uint32_t first,
                                       std::uint32_t last);

// The words first..last are no longer data (ranges around them are cut);
// with addEntry, the first word also becomes an entry point, so that the
// analysis follows code there even where no path reaches it.
[[nodiscard]] Annotations MarkedAsCode(Annotations annotations, std::uint32_t first,
                                       std::uint32_t last, bool addEntry);

// An entry point at the address, or none where there was one.
[[nodiscard]] Annotations EntryToggled(Annotations annotations, std::uint32_t address);

} // namespace orvane
