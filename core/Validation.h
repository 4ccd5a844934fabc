#pragma once

// lib
#include "InstructionSet.h"
#include "ProgramMemory.h"
#include "WindowOperations.h"

// Std
#include <cstdint>

namespace orvane {

inline constexpr std::uint32_t ValidationWarningCount = 10;
inline constexpr const char *ValidationWarningText =
    "Validation Errors, please verify processor selection";
inline constexpr const char *ValidationWarningCaption = "Validation";

// Number of used words that match no row of the set.
[[nodiscard]] std::uint32_t CountUnmatchedWords(const InstructionSet &set,
                                                const ProgramMemory &memory);

// For ranking the families against each other (validate --all): the
// unmatched words, and for a 12- or 14-bit family also every word above 14
// bits, which no file of those cores holds but a 16-bit file mostly does
// (the narrower sets read only their low bits, and would match it).
[[nodiscard]] std::uint32_t CountMisfitWords(const InstructionSet &set,
                                             const ProgramMemory &memory);

// Operation > Validate: picks the set named by the family box (an unknown name
// keeps selectedSet as it was), counts the unmatched words while driving the
// progress bar, shows the count, enables Disassemble and warns from ten on.
// With no set ever chosen the box reads "Unknown" and nothing else changes.
void Validate(WindowOperations &window, const ProgramMemory &memory,
              const InstructionSet *&selectedSet);

} // namespace orvane
