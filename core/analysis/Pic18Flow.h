#pragma once

// How control leaves a line of the 16-bit core, as the analysis and the
// program model follow it.

// lib
#include "analysis/Pic18Analysis.h"
#include "isa/InstructionSet.h"

// Std
#include <cstddef>
#include <cstdint>

namespace orvane {

// No path goes on to the next line: GOTO, BRA, the returns, a computed
// jump, RESET.
[[nodiscard]] inline bool Pic18EndsFlow(InstructionFlow flow)
{
    switch (flow) {
    case InstructionFlow::Goto:
    case InstructionFlow::Branch:
    case InstructionFlow::Return:
    case InstructionFlow::ReturnLiteral:
    case InstructionFlow::ComputedJump:
    case InstructionFlow::Stop:
        return true;
    default:
        return false;
    }
}

// CALL, RCALL, GOTO, BRA and the conditional branches: a form whose target
// the decoding gives.
[[nodiscard]] inline bool IsPic18BranchForm(OperandKind kind)
{
    return kind == OperandKind::LongCall || kind == OperandKind::LongGoto ||
           kind == OperandKind::LongRelative || kind == OperandKind::ShortRelative;
}

// Each line control can go to from a line that is no data (see
// Pic18Exits), with call true for a CALL's or RCALL's target.
template <typename Visit>
void ForEachPic18Successor(const Pic18Analysis &analysis, std::size_t index, Visit &&visit)
{
    const Pic18Exits &exits = analysis.ExitsOf(index);
    if (exits.target != Pic18Exits::NoExit) {
        visit(exits.target, exits.call);
    }
    if (exits.next != Pic18Exits::NoExit) {
        visit(exits.next, false);
    }
    if (exits.skip != Pic18Exits::NoExit) {
        visit(exits.skip, false);
    }
}

} // namespace orvane
