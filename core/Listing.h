#pragma once

// lib
#include "InstructionSet.h"
#include "ProgramMemory.h"
#include "WindowOperations.h"

// Std
#include <string>

namespace orvane {

// The current local date and time as the listing header shows it: the
// locale's date, a blank and its time.
[[nodiscard]] std::string CurrentDateTimeText();

// Operation > Disassemble: replaces the listing pane with the listing of the
// used words decoded with the set (header, org blocks, one line per word,
// END), reading the processor name from the processor box. createdOn fills
// the "Created On" header line. Does nothing without a set.
void Disassemble(WindowOperations &window, const ProgramMemory &memory, const InstructionSet *set,
                 const std::string &createdOn);

} // namespace orvane
