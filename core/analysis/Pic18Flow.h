#pragma once

// How control leaves a line of the 16-bit core, as the analysis and the
// program model follow it.

// lib
#include "analysis/Pic18Analysis.h"
#include "isa/InstructionSet.h"

// Std
#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvane {

// No path goes on to the next line: GOTO, BRA, the returns, a computed
// jump, RESET.
[[nodiscard]] bool Pic18EndsFlow(InstructionFlow flow);

// CALL, RCALL, GOTO, BRA and the conditional branches: a form whose target
// the decoding gives.
[[nodiscard]] bool IsPic18BranchForm(OperandKind kind);

// Each address control can go to from a line that is no data: a branch,
// jump or call target (call true for CALL and RCALL), then the next line
// unless the flow ends, and past a skip the line after that.
void ForEachPic18Successor(const Pic18Analysis &analysis, std::size_t line,
                           const std::function<void(std::uint32_t address, bool call)> &visit);

} // namespace orvane
