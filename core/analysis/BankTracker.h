#pragma once

// The data banks in effect at each instruction, read in address order: the
// code analysis's answer where it reached the word, and elsewhere what the
// bank-bit writes in plain sight leave behind. Code the analysis did not
// reach (after a call that, in this image, does not return; code only a
// computed jump reaches) still sets its banks where the reader can see it:
// BSF STATUS,RP0 before MOVWF 0x06 means TRISB wherever the code came from.

// lib
#include "analysis/CodeAnalysis.h"
#include "isa/CoreFacts.h"
#include "isa/InstructionSet.h"

// Std
#include <cstdint>
#include <span>

namespace orvane {

class BankTracker {
public:
    // words: the image from address 0 (a word the image lacks is never read
    // past its end); bankCount: the banks of the part (1 to 64);
    // programWords: its program memory.
    BankTracker(const CodeAnalysis &analysis, std::span<const std::uint32_t> words,
                std::uint32_t bankCount, std::uint32_t programWords);

    // Every bank of the part.
    [[nodiscard]] std::uint64_t AllBanks() const { return all_; }
    // The banks possible at the instruction at the address, never empty.
    [[nodiscard]] BankSet At(std::uint32_t address) const;
    // Nothing is known: at a label, or where the assembler's position jumps.
    void Reset();
    // Moves past the instruction at the address. The state starts unknown
    // after every jump and follows only the bank-bit writes that leave no
    // doubt.
    void Step(std::uint32_t address, const DecodedInstruction &decoded);

private:
    [[nodiscard]] std::uint64_t AfterCall(std::uint32_t address) const;

    const CodeAnalysis &analysis_;
    std::span<const std::uint32_t> words_;
    std::uint32_t programWords_ = 0;
    // Where the core keeps its bank bits, read once.
    RegisterField bank_{};
    std::uint64_t all_ = 0;
    std::uint64_t local_ = 0;
    bool skipNext_ = false;
};

} // namespace orvane
