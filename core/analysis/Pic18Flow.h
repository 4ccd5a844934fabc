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

// Each address control can go to from a line that is no data: a branch,
// jump or call target (call true for CALL and RCALL), then the next line
// unless the flow ends, and past a skip the line after that.
template <typename Visit>
void ForEachPic18Successor(const Pic18Analysis &analysis, std::size_t index, Visit &&visit)
{
    const Pic18Line &line = analysis.Lines()[index];
    const InstructionEntry &e = *line.decoded.entry;
    if (line.decoded.target >= 0 && IsPic18BranchForm(e.kind)) {
        visit(static_cast<std::uint32_t>(line.decoded.target),
              e.kind == OperandKind::LongCall || e.id == InstructionId::Rcall);
    }
    if (Pic18EndsFlow(e.meaning.flow)) {
        return;
    }
    const std::uint32_t next = line.address + 2 * line.decoded.words;
    visit(next, false);
    if (e.meaning.flow == InstructionFlow::Skip) {
        const std::size_t n = analysis.LineAt(next);
        if (n != NoPic18Line) {
            const Pic18Line &skipped = analysis.Lines()[n];
            visit(skipped.address + 2 * skipped.Words(), false);
        }
    }
}

} // namespace orvane
