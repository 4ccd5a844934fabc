#include "analysis/AnalysisState.h"

// One instruction's step over the abstract state (Apply), and the writes
// through a pointer (INDF, MOVWI) among them.

// Std
#include <algorithm>
#include <cstring>

namespace orvane::codeflow {

namespace {

void MayChange(Bits &b, std::uint8_t mask)
{
    b.may0 |= mask;
    b.may1 |= mask;
}

// What the word's own operation does to the flow, with its file operand the
// register it names (a write through a pointer aside): the one answer for
// Apply and for WordFlow, which does not run the word.
Flow OwnFlow(const Decoded &d)
{
    const Flow next = d.skip ? Flow::Skip : Flow::Next;
    const bool pcl = d.f == PclAddress;
    switch (d.op) {
    case Op::Invalid:
    case Op::Reset:
        return Flow::Stop;
    case Op::Addwf:
        return pcl ? (d.skip ? Flow::Computed : Flow::Table) : next;
    case Op::FileToF:
    case Op::IncF:
    case Op::DecF:
        return pcl ? Flow::Computed : next;
    case Op::Andwf:
    case Op::Iorwf:
    case Op::Xorwf:
    case Op::MovfF:
    case Op::Clrf:
    case Op::Bcf:
    case Op::Bsf:
        return pcl ? Flow::Computed : Flow::Next;
    case Op::FileToW:
        return next;
    case Op::Movwf:
        return pcl ? Flow::Table : Flow::Next; // MOVWF PCL: the long-table form
    case Op::Btfsc:
    case Op::Btfss:
        return Flow::Skip;
    case Op::Retlw:
    case Op::Return:
    case Op::Retfie:
        return Flow::Return;
    case Op::Call:
        return Flow::Call;
    case Op::Goto:
        return Flow::Goto;
    case Op::Bra:
        return Flow::Bra;
    case Op::Brw:
        return Flow::Table;
    case Op::Callw:
        return Flow::Callw;
    default:
        return Flow::Next;
    }
}

Flow ApplyOne(const TrackedCore &c, const Decoded &d, State &s, const State *where,
              const ProvenOffsets *proven = nullptr);

// A write through INDF or MOVWI (after any pre-increment).
Flow ApplyIndirect(const TrackedCore &c, const Decoded &d, State &s, const Reach &reach,
                   const ProvenOffsets *proven)
{
    const Flow next = d.skip ? Flow::Skip : Flow::Next;
    if (reach.none) {
        return next; // the result goes to memory nothing here follows
    }
    const std::uint8_t mask = OffsetMask(c);
    Decoded direct = d;
    direct.op = d.op == Op::Movwi ? Op::Movwf : d.op;
    if (proven != nullptr) {
        // Every place the write can land is known: each tracked register
        // among them holds what it held or what the write leaves there, and
        // the only one takes the write outright.
        const bool one = std::all_of(proven->begin(), proven->end(),
                                     [&](std::uint8_t o) { return o == proven->front(); });
        for (const std::uint8_t offset : *proven) {
            if (offset > mask || IsIndirectFile(c, offset) || c.regOf[offset] == NoReg) {
                continue;
            }
            direct.f = offset;
            if (one) {
                return ApplyOne(c, direct, s, nullptr);
            }
            State written = s;
            (void)ApplyOne(c, direct, written, nullptr);
            const auto r = static_cast<std::size_t>(c.regOf[offset]);
            (void)JoinBits(s.regs[r], written.regs[r]);
        }
        return next;
    }
    if (reach.known == mask) {
        if (IsIndirectFile(c, reach.value)) {
            return next; // INDF through INDF: no write
        }
        direct.f = reach.value;
        return ApplyOne(c, direct, s, nullptr);
    }
    // Each register it may reach holds either what it held or what the
    // write would leave there: CLRF INDF keeps a bank bit known to be 0.
    for (std::uint32_t offset = 0; offset < c.regOf.size() && offset <= mask; ++offset) {
        const std::int8_t reg = c.regOf[offset];
        if (reg == NoReg || !reach.May(offset)) {
            continue;
        }
        State written = s;
        direct.f = static_cast<std::uint8_t>(offset);
        (void)ApplyOne(c, direct, written, nullptr);
        const auto r = static_cast<std::size_t>(reg);
        (void)JoinBits(s.regs[r], written.regs[r]);
    }
    return next;
}

// The pointers an instruction only steps.
std::uint8_t StepsPointer(const TrackedCore &c, const Decoded &d)
{
    if (d.op == Op::Addfsr || ((d.op == Op::Moviw || d.op == Op::Movwi) && d.bit < 4)) {
        return static_cast<std::uint8_t>(1u << (d.f & 1u));
    }
    const bool olderFsr = (!c.enhanced || c.twelveBit) && d.f == 0x04;
    return olderFsr && (d.op == Op::IncF || d.op == Op::DecF) ? 1 : 0;
}

// Whether an instruction may write a pointer register at all: most write
// none, and Apply then spares comparing the pointers before and after.
bool MayWritePointer(const TrackedCore &c, const Decoded &d)
{
    switch (d.op) {
    case Op::Unknown:
    case Op::Addfsr:
    case Op::Moviw:
    case Op::Movwi:
        return true;
    default:
        break;
    }
    if (!WritesFile(d.op)) {
        return false;
    }
    if (IsIndirectFile(c, d.f) || d.f >= c.regOf.size()) {
        return true;
    }
    const std::int8_t reg = c.regOf[d.f];
    return reg == RegFsr || reg == RegFsr0L || reg == RegFsr0H || reg == RegFsr1L ||
           reg == RegFsr1H;
}

// Whether an instruction wrote FSR n: the bytes of its registers (the one
// FSR of the older cores with FSR0) before and after, compared in place.
bool PointerWritten(const std::array<Bits, RegCount> &before,
                    const std::array<Bits, RegCount> &after, std::uint32_t n)
{
    static_assert(RegFsr0H == RegFsr0L + 1 && RegFsr1H == RegFsr1L + 1);
    const auto differ = [&](Reg first, std::size_t count) {
        return std::memcmp(&before[first], &after[first], sizeof(Bits) * count) != 0;
    };
    return n == 0 ? differ(RegFsr, 1) || differ(RegFsr0L, 2) : differ(RegFsr1L, 2);
}

Flow ApplyOne(const TrackedCore &c, const Decoded &d, State &s, const State *where,
              const ProvenOffsets *proven)
{
    if (d.op == Op::Addfsr) {
        StepFsr(s, d.f, SignedOffset(d.k));
        return Flow::Next;
    }
    if (d.op == Op::Moviw || d.op == Op::Movwi) {
        State pointers = where != nullptr ? *where : s;
        const std::int32_t step = d.bit < 4 ? ((d.bit & 1u) != 0 ? -1 : 1) : 0;
        const bool pre = d.bit < 2;
        if (pre) {
            StepFsr(s, d.f, step);
            StepFsr(pointers, d.f, step);
        }
        Flow flow = Flow::Next;
        if (d.op == Op::Movwi) {
            flow = ApplyIndirect(
                c, d, s, ReachOf(c, pointers, d.f, d.bit == 4 ? SignedOffset(d.k) : 0), proven);
        } else {
            Forget(s.regs[RegW]);
        }
        if (d.bit >= 2 && d.bit < 4) {
            StepFsr(s, d.f, step);
        }
        return flow;
    }
    if (WritesFile(d.op) && IsIndirectFile(c, d.f)) {
        return ApplyIndirect(c, d, s, ReachOf(c, where != nullptr ? *where : s, d.f, 0), proven);
    }
    // PCL is no tracked register: a write there changes the flow alone.
    const std::int8_t reg = d.f < c.regOf.size() ? c.regOf[d.f] : NoReg;
    Bits *target = reg == NoReg ? nullptr : &s.regs[static_cast<std::size_t>(reg)];
    Bits &w = s.regs[RegW];
    switch (d.op) {
    case Op::Unknown:
        s = UnknownState();
        break;
    case Op::Addwf:
    case Op::FileToF:
        if (target != nullptr) {
            Forget(*target);
        }
        break;
    case Op::IncF:
    case Op::DecF:
        if (target != nullptr) {
            ApplyStep(*target, d.op == Op::IncF);
        }
        break;
    case Op::Andwf:
    case Op::Iorwf:
    case Op::Xorwf:
        if (target != nullptr) {
            const Bits source = reg == RegW ? *target : w;
            ApplyLogic(*target, source,
                       d.op == Op::Andwf ? Logic::And
                                         : (d.op == Op::Iorwf ? Logic::Or : Logic::Xor));
        }
        break;
    case Op::FileToW:
    case Op::WUnknown:
        Forget(w);
        break;
    case Op::MovfW:
        if (reg != RegW) {
            w = target != nullptr ? CopyOf(*target) : UnknownBits;
        }
        break;
    case Op::Movwf:
        if (target != nullptr && reg != RegW) {
            *target = CopyOf(w);
        }
        break;
    case Op::Clrf:
        if (target != nullptr) {
            SetBits(*target, 0xFF, 0);
        }
        break;
    case Op::Clrw:
        SetBits(w, 0xFF, 0);
        break;
    case Op::Bcf:
    case Op::Bsf:
        if (target != nullptr) {
            const auto mask = static_cast<std::uint8_t>(1u << d.bit);
            SetBits(*target, mask, d.op == Op::Bsf ? mask : 0);
        }
        break;
    case Op::Movlw:
    case Op::Retlw:
        SetBits(w, 0xFF, static_cast<std::uint8_t>(d.k));
        break;
    case Op::Iorlw:
    case Op::Andlw:
    case Op::Xorlw: {
        Bits literal;
        SetBits(literal, 0xFF, static_cast<std::uint8_t>(d.k));
        ApplyLogic(w, literal,
                   d.op == Op::Andlw ? Logic::And : (d.op == Op::Iorlw ? Logic::Or : Logic::Xor));
        break;
    }
    case Op::Movlb:
        SetBits(s.regs[RegBsr], 0xFF, static_cast<std::uint8_t>(d.k));
        break;
    case Op::Movlp:
        SetBits(s.regs[RegPclath], 0xFF, static_cast<std::uint8_t>(d.k));
        break;
    case Op::Addlw:
        AddConstant(w, static_cast<std::uint8_t>(d.k));
        break;
    case Op::LslfW: {
        // The low bit is 0 whatever f holds: compilers index word tables so.
        const Bits source = target != nullptr ? StripBits(*target) : UnknownBits;
        w = Bits{static_cast<std::uint8_t>((source.may0 << 1) | 1u),
                 static_cast<std::uint8_t>(source.may1 << 1), 0};
        break;
    }
    default:
        break; // nothing tracked changes
    }
    return OwnFlow(d);
}

} // namespace

bool LeavesStateAlone(const TrackedCore &c, const Decoded &d)
{
    if (WritesFile(d.op) && d.op != Op::Movwi) {
        return !IsIndirectFile(c, d.f) && d.f < c.regOf.size() && c.regOf[d.f] == NoReg;
    }
    switch (d.op) {
    case Op::Invalid:
    case Op::Plain:
    case Op::MovfF:
    case Op::Btfsc:
    case Op::Btfss:
    case Op::Call:
    case Op::Goto:
    case Op::Bra:
    case Op::Return:
    case Op::Retfie:
    case Op::Brw:
    case Op::Callw:
    case Op::Reset:
        return true;
    default:
        return false;
    }
}

Reach ReachOf(const TrackedCore &c, const State &s, std::uint32_t n, std::int32_t offset)
{
    Reach r;
    const std::uint8_t mask = OffsetMask(c);
    if (offset == 0 && (s.walking & (1u << (n & 1u))) != 0) {
        r.none = true;
        return r;
    }
    if (!c.enhanced || c.twelveBit) {
        const Bits &fsr = s.regs[RegFsr];
        r.known = static_cast<std::uint8_t>(fsr.Known() & mask);
        r.value = static_cast<std::uint8_t>(fsr.Value() & r.known);
        return r;
    }
    const Bits &low = s.regs[n == 0 ? RegFsr0L : RegFsr1L];
    const Bits &high = s.regs[n == 0 ? RegFsr0H : RegFsr1H];
    if (low.Known() == 0xFF && high.Known() == 0xFF) {
        const std::uint32_t address = ((std::uint32_t{high.Value()} << 8 | low.Value()) +
                                       static_cast<std::uint32_t>(offset)) &
                                      0xFFFF;
        // 0x2000 and up: linear data memory and program flash, no SFR there.
        r.none = address >= 0x2000;
        r.known = mask;
        r.value = static_cast<std::uint8_t>(address & mask);
        return r;
    }
    const auto highKnown = high.Known();
    const auto highOnes = static_cast<std::uint8_t>(high.Value() & 0xE0);
    if (offset == 0) {
        r.none = (highKnown & highOnes) != 0;
        r.known = static_cast<std::uint8_t>(low.Known() & mask);
        r.value = static_cast<std::uint8_t>(low.Value() & r.known);
        return r;
    }
    // An offset of at most 32 either way stays above 0x2000 from 0x2100 up.
    r.none = highKnown == 0xFF && high.Value() >= 0x21 && high.Value() <= 0xFE;
    return r;
}

void StepFsr(State &s, std::uint32_t n, std::int32_t delta)
{
    if (delta == 0) {
        return;
    }
    Bits &low = s.regs[n == 0 ? RegFsr0L : RegFsr1L];
    Bits &high = s.regs[n == 0 ? RegFsr0H : RegFsr1H];
    const bool up = delta > 0;
    if (low.Known() == 0xFF) {
        const std::int32_t sum = static_cast<std::int32_t>(low.Value()) + delta;
        SetBits(low, 0xFF, static_cast<std::uint8_t>(sum & 0xFF));
        if (sum >= 0 && sum <= 0xFF) {
            return;
        }
        if (high.Known() == 0xFF) {
            SetBits(high, 0xFF, static_cast<std::uint8_t>(high.Value() + (up ? 1 : -1)));
        } else {
            ApplyStep(high, up);
        }
        return;
    }
    if (delta == 1 || delta == -1) {
        // One step carries out of the low byte only from 0xFF (0x00 down).
        const std::uint8_t stops = up ? static_cast<std::uint8_t>(low.Known() & ~low.Value())
                                      : static_cast<std::uint8_t>(low.Known() & low.Value());
        ApplyStep(low, up);
        if (stops != 0) {
            return;
        }
    } else {
        Forget(low);
    }
    // The high byte may or may not take the carry.
    if (high.Known() == 0xFF) {
        const auto next = static_cast<std::uint8_t>(high.Value() + (up ? 1 : -1));
        MayChange(high, static_cast<std::uint8_t>(high.Value() ^ next));
    } else {
        ApplyStep(high, up);
    }
}

Flow Apply(const TrackedCore &c, const Decoded &d, State &s, const State *where,
           const ProvenOffsets *proven)
{
    if (LeavesStateAlone(c, d)) {
        MarkWalking(c, s);
        return OwnFlow(d);
    }
    if (!MayWritePointer(c, d)) {
        const Flow flow = ApplyOne(c, d, s, where, proven);
        MarkWalking(c, s);
        return flow;
    }
    const std::array<Bits, RegCount> before = s.regs;
    const std::uint8_t steps = StepsPointer(c, d);
    const Flow flow = ApplyOne(c, d, s, where, proven);
    // A pointer written other than by a step walks only where its value
    // says so.
    for (std::uint32_t n = 0; n < 2; ++n) {
        const auto bit = static_cast<std::uint8_t>(1u << n);
        if ((steps & bit) == 0 && PointerWritten(before, s.regs, n)) {
            s.walking = static_cast<std::uint8_t>(s.walking & ~bit);
            s.walkingIfEntry = static_cast<std::uint8_t>(s.walkingIfEntry & ~bit);
        }
    }
    MarkWalking(c, s);
    return flow;
}

Flow WordFlow(const TrackedCore &c, const Decoded &d)
{
    if (d.op == Op::Addfsr || d.op == Op::Moviw || d.op == Op::Movwi) {
        return Flow::Next;
    }
    if (WritesFile(d.op) && IsIndirectFile(c, d.f)) {
        return d.skip ? Flow::Skip : Flow::Next;
    }
    return OwnFlow(d);
}

} // namespace orvane::codeflow
