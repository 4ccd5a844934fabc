#pragma once

// What every part of a core has, known without any data files: the memory
// map of the core (the largest program memory it addresses, its config, ID
// and EEPROM addresses) and the fixed core registers with their bits. It
// stands in where gputils' data is missing, so that regions and the core
// register names still work.

// lib
#include "processor/Processor.h"

// Std
#include <string_view>

namespace orvane {

inline constexpr std::string_view LimitedNamesNote =
    "register names are limited to the core registers (gputils processor data not used)";

[[nodiscard]] MemoryMap FallbackMemoryMap(CoreKind core);

// The built-in part of a core. typedName (may be empty) names it and picks
// the family among the sets of the core; note becomes Processor::note
// (LimitedNamesNote when empty).
[[nodiscard]] Processor FallbackProcessor(CoreKind core, std::string_view typedName = {},
                                          std::string_view note = {});

// Fills the bank layout and mirrored offsets of a processor from its core
// and registers; used by the fallback and by the database.
void FinishBanks(Processor &processor, const std::vector<std::uint32_t> &sharedOffsets);

} // namespace orvane
