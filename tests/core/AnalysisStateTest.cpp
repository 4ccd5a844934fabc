// The lattice operations of the 12/14-bit analysis that work on several
// registers at once (eight bytes a step over the state's bytes) against the
// same operations written a register at a time: a mask or a byte offset off
// by one would join, strip or compose the wrong bits only for some
// registers, which whole programs may never show.

// lib
#include "analysis/AnalysisState.h"

// Std
#include <array>
#include <cstdint>
#include <random>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane::codeflow {
namespace {

State RandomState(std::mt19937 &random, bool valid)
{
    // Sparse bits as well as dense ones: a join that changes nothing must
    // say so.
    std::uniform_int_distribution<int> byte(0, 255);
    const int density = byte(random) % 4;
    const auto pick = [&]() {
        auto value = static_cast<std::uint8_t>(byte(random));
        for (int i = 0; i < density; ++i) {
            value = static_cast<std::uint8_t>(value & byte(random));
        }
        return value;
    };
    State s;
    for (Bits &b : s.regs) {
        b = Bits{pick(), pick(), pick()};
    }
    s.walking = pick();
    s.walkingIfEntry = pick();
    s.valid = valid;
    return s;
}

// JoinInto's validity rules around the register-by-register join.
bool JoinByDefinition(State &into, const State &from)
{
    if (!from.valid) {
        return false;
    }
    if (!into.valid) {
        into = from;
        return true;
    }
    return JoinByRegister(into, from);
}

TEST(AnalysisStateTest, WholeStateOperationsAgreeWithTheirRegisterByRegisterDefinitions)
{
    std::mt19937 random(20261215);
    for (int round = 0; round < 20000; ++round) {
        const bool intoValid = round % 7 != 0;
        const bool fromValid = round % 11 != 0;
        const State into = RandomState(random, intoValid);
        // Often a state that adds nothing: a copy of into with bits taken
        // away, so the join must report no change.
        State from = round % 3 == 0 ? into : RandomState(random, fromValid);
        if (round % 3 == 0) {
            from.valid = fromValid;
            for (Bits &b : from.regs) {
                b.may0 = static_cast<std::uint8_t>(b.may0 & random());
                b.may1 = static_cast<std::uint8_t>(b.may1 & random());
                b.mayE = static_cast<std::uint8_t>(b.mayE & random());
            }
            from.walking = static_cast<std::uint8_t>(from.walking | random());
            from.walkingIfEntry = static_cast<std::uint8_t>(from.walkingIfEntry | random());
        }

        State joined = into;
        State expected = into;
        const bool changed = JoinInto(joined, from);
        const bool expectedChanged = JoinByDefinition(expected, from);
        ASSERT_EQ(joined, expected) << "round " << round;
        ASSERT_EQ(changed, expectedChanged) << "round " << round;

        ASSERT_EQ(Strip(from), StripByRegister(from)) << "round " << round;
        const State composed = Compose(into, from);
        std::array<Bits, RegCount> composedRegs{};
        ComposeByRegister(composedRegs, into.regs, from.regs);
        ASSERT_EQ(composed.regs, composedRegs) << "round " << round;
    }
}

} // namespace
} // namespace orvane::codeflow
