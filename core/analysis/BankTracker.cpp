#include "analysis/BankTracker.h"

// lib
#include "image/ProgramMemory.h"

// Std
#include <algorithm>
#include <array>

namespace orvane {

BankTracker::BankTracker(const CodeAnalysis &analysis, std::span<const std::uint32_t> words,
                         std::uint32_t bankCount, std::uint32_t programWords)
    : analysis_(analysis), words_(words), programWords_(programWords),
      bank_(FactsOfCore(analysis.Core().kind).bank)
{
    const std::uint32_t banks = std::clamp<std::uint32_t>(bankCount, 1, 64);
    all_ = banks >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << banks) - 1);
    local_ = all_;
}

BankSet BankTracker::At(std::uint32_t address) const
{
    BankSet banks = analysis_.Banks(address);
    if (banks.Empty()) {
        banks.bits = local_ != 0 ? local_ : all_;
    }
    return banks;
}

void BankTracker::Reset()
{
    local_ = all_;
    skipNext_ = false;
}

namespace {

// A write through INDF (INDF0/INDF1 on the enhanced mid-range cores) or a
// MOVWI: the register written is the one the pointer holds.
bool WritesThroughPointer(const DecodedInstruction &decoded, CoreKind core)
{
    if ((decoded.entry->meaning.writes & WritesIndirect) != 0) {
        return true;
    }
    const bool twoPointers =
        core == CoreKind::EnhancedMidRange || core == CoreKind::EnhancedMidRange64;
    return WritesFileRegister(decoded) && (decoded.f == 0x00 || (twoPointers && decoded.f == 0x01));
}

} // namespace

void BankTracker::Step(std::uint32_t address, const DecodedInstruction &decoded)
{
    if (analysis_.IsReached(address)) {
        // The next word continues from what the analysis knows here.
        local_ = analysis_.Banks(address).bits;
    }
    if (decoded.entry == nullptr) {
        Reset();
        return;
    }
    const InstructionMeaning &meaning = decoded.entry->meaning;
    // A word a skip may pass over leaves either state behind.
    const bool skippable = skipNext_;
    const std::uint64_t before = local_;
    skipNext_ = meaning.flow == InstructionFlow::Skip;
    // Where the bank bits live: STATUS RP1:RP0 on mid-range, FSR<7:5> on the
    // baseline core, BSR on the enhanced cores.
    const RegisterField &bank = bank_;
    // Each possible bank with one bit of its number set or cleared: the
    // banks without the bit move up by its value, those with it down.
    const auto set = [this](std::uint64_t from, std::uint32_t bit, bool one) {
        static constexpr std::array<std::uint64_t, 6> Without = {
            0x5555555555555555, 0x3333333333333333, 0x0F0F0F0F0F0F0F0F,
            0x00FF00FF00FF00FF, 0x0000FFFF0000FFFF, 0x00000000FFFFFFFF};
        if (bit >= Without.size()) {
            return one ? std::uint64_t{0} : from & all_; // bank numbers past 63 or unchanged
        }
        const std::uint32_t step = 1u << bit;
        const std::uint64_t without = from & Without[bit];
        const std::uint64_t with = from & ~Without[bit];
        const std::uint64_t to = one ? (with | (without << step)) : (without | (with >> step));
        return to & all_;
    };
    const bool onBank = decoded.f == bank.address;
    switch (meaning.flow) {
    case InstructionFlow::Goto:
    case InstructionFlow::Return:
    case InstructionFlow::ReturnLiteral:
    case InstructionFlow::Branch:
    case InstructionFlow::ComputedJump:
    case InstructionFlow::Stop:
    case InstructionFlow::BranchIf:
        local_ = all_;
        break;
    case InstructionFlow::Call:
    case InstructionFlow::ComputedCall:
    case InstructionFlow::RelativeCall:
        local_ = AfterCall(address);
        break;
    case InstructionFlow::Next:
    case InstructionFlow::Skip:
        if (meaning.selects == Selection::BankLiteral) {
            local_ = decoded.k < 64 ? (std::uint64_t{1} << decoded.k) & all_ : all_;
        } else if (WritesThroughPointer(decoded, analysis_.Core().kind)) {
            // The pointer may lead to the bank register as well.
            local_ = all_;
        } else if (!onBank || !WritesFileRegister(decoded)) {
            // Leaves the bank bits alone.
        } else if (meaning.operation == Operation::BitSet ||
                   meaning.operation == Operation::BitClear) {
            if (bank.Holds(decoded.b)) {
                local_ =
                    set(local_, decoded.b - bank.firstBit, meaning.operation == Operation::BitSet);
            }
        } else if (meaning.operation == Operation::Clear) {
            local_ = 1;
        } else {
            local_ = all_;
        }
        break;
    }
    if (skippable) {
        local_ |= before;
    }
    if (local_ == 0) {
        local_ = all_;
    }
}

// The banks after a CALL the analysis did not follow: as before where the
// callee is known to keep them or to set one bank; as before, too, where the
// callee is the last word of program memory and the image does not hold it,
// which on the parts that have one is the calibration RETLW the factory
// writes there.
std::uint64_t BankTracker::AfterCall(std::uint32_t address) const
{
    const BranchTarget branch = analysis_.Branch(address);
    if (branch.status != BranchStatus::Resolved) {
        return all_;
    }
    if (programWords_ > 0 && branch.target == programWords_ - 1 &&
        (branch.target >= words_.size() || words_[branch.target] == BlankWord)) {
        return local_;
    }
    const std::vector<FunctionSummary> &functions = analysis_.Functions(); // by entry
    const auto f = std::lower_bound(
        functions.begin(), functions.end(), branch.target,
        [](const FunctionSummary &s, std::uint32_t entry) { return s.entry < entry; });
    if (f != functions.end() && f->entry == branch.target) {
        if (f->bank == Effect::Preserves) {
            return local_;
        }
        if (f->bank == Effect::SetsKnown && f->bankValue < 64) {
            return (std::uint64_t{1} << f->bankValue) & all_;
        }
    }
    return all_;
}

} // namespace orvane
