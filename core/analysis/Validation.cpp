#include "analysis/Validation.h"

// Std
#include <string>

namespace orvane {

std::uint32_t CountUnmatchedWords(const InstructionSet &set, const ProgramMemory &memory)
{
    // LookupInstruction's table read straight from the stored words, four
    // lookups under way at a time. A row index is below 128 and NoRow is not,
    // so its top bit alone marks a word that matches no row: the sums below
    // count 128 for each.
    static_assert(MaxInstructionRows <= 0x80 && InstructionSet::NoRow >= 0x80);
    const std::uint8_t *rows = set.rowOfWord.data();
    const std::uint32_t mask = set.tableMask;
    const std::uint32_t flip = BlankWord & mask;
    const auto noRow = [&](const std::uint32_t *stored) {
        return rows[(*stored & mask) ^ flip] & 0x80u;
    };
    const std::uint32_t *word = memory.words.Stored();
    const std::uint32_t *const end = word + memory.usedCount;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t d = 0;
    for (; end - word >= 4; word += 4) {
        a += noRow(word);
        b += noRow(word + 1);
        c += noRow(word + 2);
        d += noRow(word + 3);
    }
    for (; word != end; ++word) {
        a += noRow(word);
    }
    return (a + b + c + d) >> 7;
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
