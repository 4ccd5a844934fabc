/*
 * Turns program words into the Decoded form the register tracking reads, keeps one table of every
 * decoded word per core, and derives the TrackedCore constants from a core description. Decode
 * runs the set's own decoder and then DecodeOp, which maps the matched row's id, flow, selection
 * and operation onto an Op in a fixed order of precedence. DecodeTableOf fills its table once per
 * process by calling Decode for every word up to the mask. FactsOf reads the core's facts and maps
 * the page, bank, W and FSR file addresses onto tracked registers.
 */
#include "analysis/AnalysisState.h"

// Decoding (the word as the core runs it) and the core's constants as the
// tracking uses them.

// lib
#include "image/ProgramMemory.h"
#include "isa/CoreFacts.h"

// Std
#include <algorithm>
#include <mutex>

namespace orvane::codeflow {
namespace {

Decoded WithK(Op op, std::uint32_t k)
{
    Decoded d;
    d.op = op;
    d.k = k;
    return d;
}

// The file-register forms: what lands in f (toFile) or in W.
Op FileOp(Operation operation, bool toFile)
{
    if (!toFile) {
        return operation == Operation::Move ? Op::MovfW : Op::FileToW;
    }
    switch (operation) {
    case Operation::Add:
        return Op::Addwf;
    case Operation::Inc:
        return Op::IncF;
    case Operation::Dec:
        return Op::DecF;
    case Operation::And:
        return Op::Andwf;
    case Operation::Or:
        return Op::Iorwf;
    case Operation::Xor:
        return Op::Xorwf;
    case Operation::Move:
        return Op::MovfF;
    default:
        return Op::FileToF;
    }
}

// The forms without a file register: W from a literal, or nothing tracked.
Op LiteralOp(const InstructionEntry &e, const DecodedInstruction &in)
{
    // Only the Move, And, Or and Xor literal forms get their own Op; other literal forms fall
    // through to the Clear test and then to whether they write W.
    if (e.kind == OperandKind::Literal) {
        switch (e.meaning.operation) {
        case Operation::Move:
            return Op::Movlw;
        case Operation::And:
            return Op::Andlw;
        case Operation::Or:
            return Op::Iorlw;
        case Operation::Xor:
            return Op::Xorlw;
        default:
            break;
        }
    }
    if (e.meaning.operation == Operation::Clear) {
        return Op::Clrw;
    }
    return WritesWorkingRegister(in) ? Op::WUnknown : Op::Plain;
}

Decoded DecodeOp(const DecodedInstruction &in)
{
    // A word that no row matches decodes as Unknown, with every field zero.
    if (in.entry == nullptr) {
        return WithK(Op::Unknown, 0);
    }
    const InstructionEntry &e = *in.entry;
    const InstructionMeaning &m = e.meaning;
    // The forms the pointer and W tracking follow beyond the meaning's flags.
    switch (e.id) {
    case InstructionId::Addfsr: {
        // The 6-bit signed k is kept raw here (SignedOffset reads it later), and the FSR number n
        // is stored in f.
        Decoded d = WithK(Op::Addfsr, in.k & 0x3Fu);
        d.f = static_cast<std::uint8_t>(in.n);
        return d;
    }
    case InstructionId::Moviw:
    case InstructionId::Movwi: {
        // The offset form stores k and the value 4 in bit; the other forms store the 2-bit mode
        // from k in bit and 0 in k, e.g. mode 2 is the FSRf++ form.
        const bool offsetForm = e.kind == OperandKind::IndirectOffset;
        Decoded d = WithK(e.id == InstructionId::Movwi ? Op::Movwi : Op::Moviw,
                          offsetForm ? (in.k & 0x3Fu) : 0u);
        d.f = static_cast<std::uint8_t>(in.n);
        d.bit = static_cast<std::uint8_t>(offsetForm ? 4u : (in.k & 3u));
        return d;
    }
    case InstructionId::Addlw:
        return WithK(Op::Addlw, in.k);
    // Only LSLF with the W destination gets its own Op; the F destination falls through to the
    // generic path below.
    case InstructionId::Lslf:
        if (in.d == 0) {
            Decoded d = WithK(Op::LslfW, 0);
            d.f = static_cast<std::uint8_t>(in.f);
            return d;
        }
        break;
    default:
        break;
    }
    // The flow is tested before the bank/page selection and the operation, so a jump or a return
    // is never read as a file or literal form.
    switch (m.flow) {
    case InstructionFlow::Goto:
        return WithK(Op::Goto, in.k);
    case InstructionFlow::Call:
        return WithK(Op::Call, in.k);
    case InstructionFlow::Branch:
        return WithK(Op::Bra, in.k);
    case InstructionFlow::Return:
        return WithK(e.id == InstructionId::Retfie ? Op::Retfie : Op::Return, 0);
    case InstructionFlow::ReturnLiteral:
        return WithK(Op::Retlw, in.k);
    case InstructionFlow::ComputedJump:
        return WithK(Op::Brw, 0);
    case InstructionFlow::ComputedCall:
        return WithK(Op::Callw, 0);
    case InstructionFlow::Stop:
        return WithK(Op::Reset, 0);
    case InstructionFlow::Next:
    case InstructionFlow::Skip:
    case InstructionFlow::BranchIf:     // the 16-bit core's, which the analysis
    case InstructionFlow::RelativeCall: // does not read
        break;
    }
    if (m.selects == Selection::BankLiteral) {
        return WithK(Op::Movlb, in.k);
    }
    if (m.selects == Selection::PageLiteral) {
        return WithK(Op::Movlp, in.k);
    }
    Decoded d;
    // skip stands for DECFSZ/INCFSZ only; the bit tests carry their skip in their own Op, so it is
    // cleared for them.
    d.skip = m.flow == InstructionFlow::Skip;
    d.f = static_cast<std::uint8_t>(in.f);
    d.bit = static_cast<std::uint8_t>(in.b);
    switch (m.operation) {
    case Operation::BitClear:
        d.op = Op::Bcf;
        return d;
    case Operation::BitSet:
        d.op = Op::Bsf;
        return d;
    case Operation::BitTest:
        d.op = e.id == InstructionId::Btfsc ? Op::Btfsc : Op::Btfss;
        d.skip = false;
        return d;
    default:
        break;
    }
    // No file field: a literal, W-only or operand-less form; k is kept only for the four literal
    // ops the tracking evaluates, and is 0 otherwise.
    if (e.fileBits == 0) {
        d.op = LiteralOp(e, in);
        d.k = d.op == Op::Movlw || d.op == Op::Andlw || d.op == Op::Iorlw || d.op == Op::Xorlw
                  ? in.k
                  : 0;
        return d;
    }
    // A form with a file operand and no destination bit is CLRF or MOVWF, told apart by whether
    // its operation clears.
    if (e.kind == OperandKind::FileOnly) {
        d.op = m.operation == Operation::Clear ? Op::Clrf : Op::Movwf;
        return d;
    }
    d.op = FileOp(m.operation, WritesFileRegister(in));
    return d;
}

std::uint32_t Log2Ceil(std::uint32_t n)
{
    std::uint32_t bits = 0;
    // The smallest bits with 2^bits >= n, capped at 31: n = 0x800 gives 11, n = 3 gives 2, and n =
    // 0 or 1 gives 0.
    while (bits < 31 && (std::uint32_t{1} << bits) < n) {
        ++bits;
    }
    return bits;
}

} // namespace

Decoded Decode(const InstructionSet &set, std::uint32_t wordMask, std::uint32_t w)
{
    // Bits above the core's width make the word Invalid before any row is searched, e.g. 0x4000
    // under the mask 0x3FFF.
    if (w > wordMask) {
        return WithK(Op::Invalid, 0);
    }
    const DecodedInstruction in = DecodeInstruction(&set, w);
    Decoded d = DecodeOp(in);
    // The raw fields are copied, narrowed, only when a row matched; otherwise they keep their
    // defaults.
    if (in.entry != nullptr) {
        d.raw.id = in.entry->id;
        d.raw.f = static_cast<std::uint8_t>(in.f);
        d.raw.b = static_cast<std::uint8_t>(in.b);
        d.raw.n = static_cast<std::uint8_t>(in.n);
        d.raw.toFile = in.d != 0;
        d.raw.k = static_cast<std::uint16_t>(in.k);
    }
    return d;
}

const Decoded *DecodeTableOf(CoreKind core, std::uint32_t wordMask)
{
    // Each core kind's table is built on its first call under call_once, so concurrent callers
    // wait and then share it; that first call's wordMask sets the table's size, wordMask + 1
    // entries.
    static std::array<std::once_flag, CoreKindCount> once;
    static std::array<std::vector<Decoded>, CoreKindCount> tables;
    const auto i = static_cast<std::size_t>(core);
    std::call_once(once[i], [core, wordMask, i] {
        const InstructionSet &set = CoreRunsSetOf(core);
        std::vector<Decoded> &table = tables[i];
        table.reserve(std::size_t{wordMask} + 1);
        for (std::uint32_t w = 0; w <= wordMask; ++w) {
            table.push_back(Decode(set, wordMask, w));
        }
    });
    return tables[i].data();
}

TrackedCore FactsOf(const CoreDescription &core)
{
    const CoreKind kind = CoreForBanks(core.kind, core.bankCount);
    const CoreFacts &facts = FactsOfCore(kind);
    TrackedCore c;
    c.regOf.fill(NoReg);
    c.twelveBit = facts.wordWidth == 12;
    c.enhanced = IsEnhanced(kind);
    c.twoFsrs = c.enhanced && !c.twelveBit;
    // 0x1F gives the 32 offsets of a 12-bit bank and 0x7F the 128 of a 14-bit bank.
    c.offsetMask = c.twelveBit ? 0x1F : 0x7F;
    c.firstRam = c.twelveBit ? 0x10 : 0x20; // past the special registers
    c.wordMask = LowMask(static_cast<std::uint8_t>(facts.wordWidth));
    // E.g. 0x800 page words give a shift of 11, and 0x200 give 9.
    c.pageShift = Log2Ceil(facts.pageWords);
    c.intcon = static_cast<std::uint8_t>(facts.intcon & 0x7Fu);
    c.gieBit = static_cast<std::uint8_t>(facts.gieBit);
    // The enhanced baseline's BSR has no file address: MOVLB alone writes it.
    const auto regAt = [&facts](std::uint32_t address) {
        if (address == NoRegisterAddress) {
            return RegBsr;
        }
        if (address == facts.pclath) {
            return RegPclath;
        }
        if (address == facts.status) {
            return RegStatus;
        }
        return address == facts.fsr ? RegFsr : RegBsr;
    };
    const auto track = [&c](std::uint32_t address, Reg reg) {
        if (address < c.regOf.size()) {
            c.regOf[address] = reg;
        }
    };
    c.pageReg = regAt(facts.page.address);
    c.pageFirst = facts.page.firstBit;
    // The part's page count decides how many page bits are used, capped at what the register
    // holds: 4 pages give 2 bits, and a count of 0 is read as 1 page, giving 0 bits.
    c.pageBits = std::min(Log2Ceil(std::max<std::uint32_t>(core.pageCount, 1)), facts.page.bits);
    c.bankReg = regAt(facts.bank.address);
    c.bankFirst = facts.bank.firstBit;
    c.bankBits = std::min(Log2Ceil(std::max<std::uint32_t>(core.bankCount, 1)), facts.bank.bits);
    track(facts.page.address, c.pageReg);
    track(facts.bank.address, c.bankReg);
    track(facts.wreg, RegW);
    // The pointers, whose writes through INDF (or MOVWI) may land on any of
    // the registers above.
    if (c.enhanced && !c.twelveBit) {
        // On the enhanced mid-range core the two FSRs' four bytes sit at fixed offsets 4 to 7 and
        // replace any single-FSR entry.
        c.regOf[0x04] = RegFsr0L;
        c.regOf[0x05] = RegFsr0H;
        c.regOf[0x06] = RegFsr1L;
        c.regOf[0x07] = RegFsr1H;
    } else if (facts.fsr != NoRegisterAddress) {
        track(facts.fsr, RegFsr);
    }
    return c;
}

} // namespace orvane::codeflow
