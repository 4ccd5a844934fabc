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

} // namespace orvane
