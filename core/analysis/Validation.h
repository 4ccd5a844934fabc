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

// Number of used words that match no row of the set.
[[nodiscard]] std::uint32_t CountUnmatchedWords(const InstructionSet &set,
                                                const ProgramMemory &memory);

// Whether the image holds a 16-bit core's two-word instruction with its
// second word (CALL, GOTO, MOVFF or LFSR followed by 1111 ...): no 12- or
// 14-bit file does, and hardly a 16-bit program lacks one. validate --all
// ranks the 16-bit families first when it does and last when not, each
// group ordered by its counts.
[[nodiscard]] bool HoldsSixteenBitCode(const ProgramMemory &memory);

} // namespace orvane
