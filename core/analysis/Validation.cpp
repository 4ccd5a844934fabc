#include "analysis/Validation.h"

// Std
#include <string>

namespace orvane {

std::uint32_t CountUnmatchedWords(const InstructionSet &set, const ProgramMemory &memory)
{
    std::uint32_t errors = 0;
    for (std::uint32_t i = 0; i < memory.usedCount; ++i) {
        if (LookupInstruction(&set, memory.words[i]) == NoMatch) {
            ++errors;
        }
    }
    return errors;
}

bool HoldsSixteenBitCode(const ProgramMemory &memory)
{
    const InstructionSet &set = InstructionSetOf(Family::Pic18);
    for (std::uint32_t i = 0; i + 1 < memory.usedCount; ++i) {
        const std::uint32_t second = memory.words[i + 1];
        if ((second & 0xF000) == 0xF000 &&
            DecodeInstructionPair(&set, memory.words[i], &second, 2 * i).words == 2) {
            return true;
        }
    }
    return false;
}

} // namespace orvane
