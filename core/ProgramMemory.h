#pragma once

// Std
#include <array>
#include <cstdint>

namespace orvane {

inline constexpr std::uint32_t MemoryWords = 0x80000;
inline constexpr std::uint32_t BlankWord = 0x3FFF;

// The one program-memory image: 2 MiB, so hold it in static storage or on the
// heap, never on the stack.
struct ProgramMemory {
    // Indexed by word address; a word holds the 16-bit value its two file
    // bytes make, never masked to the family's width.
    // Left uninitialised here: the constructor blanks every word at once.
    std::array<std::uint32_t, MemoryWords> words;
    // One past the highest word the last load covers; never above MemoryWords.
    std::uint32_t usedCount = 0;

    ProgramMemory() { Clear(); }

    // Blanks every word; usedCount is left alone.
    void Clear() { words.fill(BlankWord); }
};

} // namespace orvane
