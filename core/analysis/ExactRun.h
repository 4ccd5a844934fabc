#pragma once

// Exact runs. Where the analysis's state at a word holds every value a
// stretch of code reads (a loop's counter and pointer set just before it),
// the stretch can be run as the processor runs it, and what it does is then
// known outright: how often the loop goes round and where its pointer points
// each time, through calls, table reads and compare-and-branch tests alike.
// A run gives up at the first value it needs and does not know, at an
// instruction it does not model, or after a fixed number of steps; a run
// that gives up proves nothing. The 14-bit cores only.

// lib
#include "analysis/AnalysisState.h"

// Std
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::codeflow {

// The program words and what the analysis knows of them, for running them.
// volatileOffsets: bank offsets of RAM the interrupt routine may write (all
// of RAM where it writes through a pointer): a run never trusts what it
// left there itself.
struct ExactProgram {
    const TrackedCore &c;
    const CoreDescription &core;
    std::uint32_t size;
    std::span<const std::uint32_t> words;
    const std::vector<std::uint8_t> &erased; // in a long run of erased words
    const std::vector<bool> &volatileOffsets;
};

// Runs from start in the state given while the return stack is empty only
// inside the ranges (pairs of first and last address); every time the word
// at watch writes through a pointer, the bank offset it writes (0xFF: memory
// with no special register, as linear memory) goes to the proof's offsets,
// and where it jumps to its targets. False: the run gave up.
// budget: steps left to the whole analysis, less what this run takes.
[[nodiscard]] bool RunExactly(const ExactProgram &program, std::uint32_t start, const State &entry,
                              const std::vector<std::uint32_t> &ranges, std::uint32_t watch,
                              RunProof &proof, std::uint32_t &budget);

} // namespace orvane::codeflow
