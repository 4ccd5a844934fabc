#pragma once

// lib
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"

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

} // namespace orvane
