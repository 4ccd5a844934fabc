/*
 * Counts the loaded words, from word 0 up to usedCount, that an instruction set cannot decode, and
 * drives the Validate command from that count while stepping the window's progress bar;
 * CountMisfitWords also counts words too wide for the 12/14-bit cores, so that families can be
 * ranked against each other.
 */
#include "Validation.h"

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

std::uint32_t CountMisfitWords(const InstructionSet &set, const ProgramMemory &memory)
{
    // A set 16 or more bits wide can hold any word a file pair makes, so no width test is added
    // and the count is the plain unmatched one.
    if (set.wordWidth >= 16) {
        return CountUnmatchedWords(set, memory);
    }
    std::uint32_t misfits = 0;
    for (std::uint32_t i = 0; i < memory.usedCount; ++i) {
        const std::uint32_t word = memory.words[i];
        // 0x3FFF is the largest 14-bit value; a wider word counts as a misfit even where the set's
        // row would match its low bits.
        if (word > 0x3FFF || LookupInstruction(&set, word) == NoMatch) {
            ++misfits;
        }
    }
    return misfits;
}

void Validate(WindowOperations &window, const ProgramMemory &memory,
              const InstructionSet *&selectedSet)
{
    // selectedSet is in-out: a family the box names replaces it, and an unknown name leaves the
    // earlier choice in place.
    if (const InstructionSet *named = FindInstructionSet(window.GetText(TextBox::Family))) {
        selectedSet = named;
    }
    if (selectedSet == nullptr) {
        window.SetText(TextBox::Validation, "Unknown");
        return;
    }

    window.ProgressSetMin(0);
    // One step per 16 words, matching the loop below; e.g. usedCount 100 gives a maximum of 6 and
    // six steps, and the last four words add none.
    window.ProgressSetMax(static_cast<int>(memory.usedCount >> 4));
    window.ProgressSetStep(1);
    window.ProgressSetPosition(0);

    std::uint32_t errors = 0;
    for (std::uint32_t i = 0; i < memory.usedCount; ++i) {
        if (LookupInstruction(selectedSet, memory.words[i]) == NoMatch) {
            ++errors;
        }
        if ((i + 1) % 16 == 0) {
            window.ProgressStepIt();
        }
    }

    window.SetText(TextBox::Validation, std::to_string(errors));
    window.SetEnabled(MenuItem::Disassemble, true);
    if (errors >= ValidationWarningCount) {
        window.MessageBox(ValidationWarningText, ValidationWarningCaption);
    }
}

} // namespace orvane
