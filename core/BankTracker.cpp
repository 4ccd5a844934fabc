#include "BankTracker.h"

// lib
#include "ProgramMemory.h"

// Std
#include <algorithm>
#include <string_view>

namespace orvane {

BankTracker::BankTracker(const CodeAnalysis &analysis, std::span<const std::uint32_t> words,
                         std::uint32_t bankCount, std::uint32_t programWords)
    : analysis_(analysis), words_(words), programWords_(programWords)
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
    const std::string_view mnemonic(decoded.entry->mnemonic.data());
    // A word a skip may pass over leaves either state behind.
    const bool skippable = skipNext_;
    const std::uint64_t before = local_;
    skipNext_ = mnemonic == "BTFSC" || mnemonic == "BTFSS" || mnemonic == "DECFSZ" ||
                mnemonic == "INCFSZ";
    const CoreKind core = analysis_.Core().kind;
    const bool enhanced = core == CoreKind::EnhancedMidRange || core == CoreKind::EnhancedMidRange64 ||
                          core == CoreKind::EnhancedBaseline;
    // Where the bank bits live: STATUS<6:5> on mid-range, FSR<6:5> on the
    // baseline core.
    const std::uint32_t bankRegister = CoreWordWidth(core) == 14 ? 0x03 : 0x04;
    const auto set = [this](std::uint64_t from, std::uint32_t bit, bool one) {
        std::uint64_t to = 0;
        for (std::uint32_t bank = 0; bank < 64; ++bank) {
            if (((from >> bank) & 1u) != 0) {
                const std::uint32_t moved = one ? (bank | (1u << bit)) : (bank & ~(1u << bit));
                if (moved < 64) {
                    to |= std::uint64_t{1} << moved;
                }
            }
        }
        return to & all_;
    };
    const OperandKind kind = decoded.entry->kind;
    if (mnemonic == "GOTO" || mnemonic == "RETURN" || mnemonic == "RETLW" ||
        mnemonic == "RETFIE" || mnemonic == "BRA" || mnemonic == "BRW" || mnemonic == "RESET") {
        local_ = all_;
    } else if (enhanced && mnemonic == "MOVLB") {
        local_ = decoded.k < 64 ? (std::uint64_t{1} << decoded.k) & all_ : all_;
    } else if (!enhanced && (mnemonic == "BSF" || mnemonic == "BCF") && decoded.f == bankRegister &&
               (decoded.b == 5 || decoded.b == 6)) {
        local_ = set(local_, decoded.b - 5, mnemonic == "BSF");
    } else if (!enhanced && mnemonic == "CLRF" && decoded.f == bankRegister) {
        local_ = 1;
    } else if (kind == OperandKind::FileDest || kind == OperandKind::FileOnly ||
               kind == OperandKind::FileBit) {
        const bool bitWrite = mnemonic == "BSF" || mnemonic == "BCF";
        const bool writesF =
            kind == OperandKind::FileOnly || (kind == OperandKind::FileDest && decoded.d != 0);
        // Through INDF a write may reach the bank register as well.
        const bool indirect = decoded.f == 0x00 ||
                              (enhanced && core != CoreKind::EnhancedBaseline && decoded.f == 0x01);
        if (((writesF && decoded.f == bankRegister) || ((writesF || bitWrite) && indirect)) &&
            mnemonic != "TSTF") {
            local_ = all_;
        }
    } else if (mnemonic == "MOVWI") {
        local_ = all_;
    } else if (mnemonic == "CALL" || mnemonic == "CALLW") {
        local_ = AfterCall(address);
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
    for (const FunctionSummary &f : analysis_.Functions()) {
        if (f.entry == branch.target) {
            if (f.bank == Effect::Preserves) {
                return local_;
            }
            if (f.bank == Effect::SetsKnown && f.bankValue < 64) {
                return (std::uint64_t{1} << f.bankValue) & all_;
            }
            break;
        }
    }
    return all_;
}

} // namespace orvane
