#include "CodeAnalysis.h"

// lib
#include "InstructionSet.h"
#include "ProgramMemory.h"

// Std
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace orvane {
namespace {

// ---------------------------------------------------------------------------
// Decoding: the word as the core runs it (CoreRunsSetOf), read through the
// row's meaning into the few operations that change the flow or the tracked
// registers. Everything else is Plain (it may change flags, which nothing
// here follows).
// ---------------------------------------------------------------------------

enum class Op : std::uint8_t {
    Invalid,  // bits above the word width: no instruction of the core
    Unknown,  // an encoding no data sheet describes: its effect is not known
    Plain,    // writes nothing tracked
    FileToF,  // an ALU result written back to f
    FileToW,  // an ALU result written to W
    Addwf,    // ADDWF f,F: on PCL, a computed goto
    IncF,     // INCF/INCFSZ f,F
    DecF,     // DECF/DECFSZ f,F
    Andwf,    // ANDWF f,F
    Iorwf,    // IORWF f,F
    Xorwf,    // XORWF f,F
    MovfF,    // MOVF f,F: f keeps its value
    MovfW,    // MOVF f,W
    Movwf,    // MOVWF f
    Clrf,     // CLRF f
    Clrw,     // CLRW
    Bcf,      // BCF f,b
    Bsf,      // BSF f,b
    Btfsc,    // BTFSC f,b (skip)
    Btfss,    // BTFSS f,b (skip)
    Movlw,    // MOVLW k
    Iorlw,    // IORLW k
    Andlw,    // ANDLW k
    Xorlw,    // XORLW k
    WUnknown, // ADDLW, SUBLW, MOVIW: W gets a value not followed here
    Retlw,    // RETLW k
    Call,     // CALL k
    Goto,     // GOTO k
    Bra,      // BRA k, 9-bit signed, relative to the next word
    Return,   // RETURN
    Retfie,   // RETFIE
    Brw,      // BRW: PC + 1 + W
    Callw,    // CALLW: call PCLATH:W
    Reset,    // RESET
    Movlb,    // MOVLB k
    Movlp,    // MOVLP k
    Addfsr,   // ADDFSR FSRf, k (k: 6-bit two's complement)
    Moviw,    // MOVIW: bit 0-3 the ++FSRf, --FSRf, FSRf++, FSRf-- forms, 4 k[FSRf]
    Movwi,    // MOVWI: as MOVIW
    Addlw,    // ADDLW k
    LslfW,    // LSLF f,W
};

struct Decoded {
    Op op = Op::Plain;
    bool skip = false; // DECFSZ/INCFSZ
    std::uint8_t f = 0;
    std::uint8_t bit = 0;
    std::uint32_t k = 0;
};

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

Decoded Decode(const InstructionSet &set, std::uint32_t wordMask, std::uint32_t w)
{
    if (w > wordMask) {
        return WithK(Op::Invalid, 0);
    }
    const DecodedInstruction in = DecodeInstruction(&set, w);
    if (in.entry == nullptr) {
        return WithK(Op::Unknown, 0);
    }
    const InstructionEntry &e = *in.entry;
    const InstructionMeaning &m = e.meaning;
    // The forms the pointer and W tracking follow beyond the meaning's flags.
    switch (e.id) {
    case InstructionId::Addfsr: {
        Decoded d = WithK(Op::Addfsr, in.k & 0x3Fu);
        d.f = static_cast<std::uint8_t>(in.n);
        return d;
    }
    case InstructionId::Moviw:
    case InstructionId::Movwi: {
        const bool offsetForm = e.kind == OperandKind::IndirectOffset;
        Decoded d = WithK(e.id == InstructionId::Movwi ? Op::Movwi : Op::Moviw,
                          offsetForm ? (in.k & 0x3Fu) : 0u);
        d.f = static_cast<std::uint8_t>(in.n);
        d.bit = static_cast<std::uint8_t>(offsetForm ? 4u : (in.k & 3u));
        return d;
    }
    case InstructionId::Addlw:
        return WithK(Op::Addlw, in.k);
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
    if (e.fileBits == 0) {
        d.op = LiteralOp(e, in);
        d.k = d.op == Op::Movlw || d.op == Op::Andlw || d.op == Op::Iorlw || d.op == Op::Xorlw
                  ? in.k
                  : 0;
        return d;
    }
    if (e.kind == OperandKind::FileOnly) {
        d.op = m.operation == Operation::Clear ? Op::Clrf : Op::Movwf;
        return d;
    }
    d.op = FileOp(m.operation, WritesFileRegister(in));
    return d;
}

// Every word of a core decoded once per process: the analysis reads each
// word many times, and a table read is cheaper than the row search and the
// meaning's reading.
const Decoded *DecodeTableOf(CoreKind core, std::uint32_t wordMask)
{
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

// ---------------------------------------------------------------------------
// Abstract state: each tracked register bit holds a set of what it may be: 0,
// 1, or "as at the entry of the function this code belongs to". The entry
// form lets a function's effect be summarised once and applied at every
// call; keeping it beside 0 and 1 lets "cleared on one path, untouched on the
// other" still give 0 where the callers enter with 0.
// ---------------------------------------------------------------------------

// RegFsr is the one FSR of the 12-bit and mid-range cores; the enhanced
// mid-range core has two 16-bit ones, FSR0 and FSR1, as four bytes.
enum Reg : std::uint8_t {
    RegW,
    RegStatus,
    RegPclath,
    RegFsr,
    RegBsr,
    RegFsr0L,
    RegFsr0H,
    RegFsr1L,
    RegFsr1H,
    RegCount
};
constexpr std::int8_t NoReg = -1;

struct Bits {
    std::uint8_t may0 = 0; // bits that may be 0
    std::uint8_t may1 = 0; // bits that may be 1
    std::uint8_t mayE = 0; // bits that may be their value at function entry
    friend bool operator==(const Bits &, const Bits &) = default;

    // Bits with one value for certain, and that value.
    [[nodiscard]] std::uint8_t Known() const
    {
        return static_cast<std::uint8_t>((may0 ^ may1) & ~mayE);
    }
    [[nodiscard]] std::uint8_t Value() const { return static_cast<std::uint8_t>(may1 & Known()); }
    // Bits certainly as at entry.
    [[nodiscard]] std::uint8_t Entry() const
    {
        return static_cast<std::uint8_t>(mayE & ~(may0 | may1));
    }
};

constexpr Bits UnknownBits{0xFF, 0xFF, 0};

struct State {
    std::array<Bits, RegCount> regs{};
    // Bit n: FSRn (bit 0 the one FSR of the older cores) walks general
    // purpose memory (see WalksMemory); walkingIfEntry: it does where it did
    // at the entry of the function.
    std::uint8_t walking = 0;
    std::uint8_t walkingIfEntry = 0;
    bool valid = false; // false: no path reaches here yet
    friend bool operator==(const State &, const State &) = default;
};

State EntryState()
{
    State s;
    s.valid = true;
    s.walkingIfEntry = 0xFF;
    for (Bits &b : s.regs) {
        b.mayE = 0xFF;
    }
    return s;
}

State UnknownState()
{
    State s;
    s.valid = true;
    s.regs.fill(UnknownBits);
    return s;
}

// The entry value as any value: for a state that no longer belongs to one
// function.
Bits StripBits(Bits b)
{
    b.may0 |= b.mayE;
    b.may1 |= b.mayE;
    b.mayE = 0;
    return b;
}

State Strip(State s)
{
    for (Bits &b : s.regs) {
        b = StripBits(b);
    }
    s.walkingIfEntry = 0;
    return s;
}

bool JoinBits(Bits &a, const Bits &b)
{
    const Bits joined{static_cast<std::uint8_t>(a.may0 | b.may0),
                      static_cast<std::uint8_t>(a.may1 | b.may1),
                      static_cast<std::uint8_t>(a.mayE | b.mayE)};
    if (joined == a) {
        return false;
    }
    a = joined;
    return true;
}

// Least upper bound: the union of what each bit may be.
bool JoinInto(State &into, const State &from)
{
    if (!from.valid) {
        return false;
    }
    if (!into.valid) {
        into = from;
        return true;
    }
    bool changed = false;
    for (std::size_t i = 0; i < RegCount; ++i) {
        changed = JoinBits(into.regs[i], from.regs[i]) || changed;
    }
    const auto walking = static_cast<std::uint8_t>(into.walking & from.walking);
    const auto walkingIfEntry =
        static_cast<std::uint8_t>(into.walkingIfEntry & from.walkingIfEntry);
    changed = changed || walking != into.walking || walkingIfEntry != into.walkingIfEntry;
    into.walking = walking;
    into.walkingIfEntry = walkingIfEntry;
    return changed;
}

// The state after a function whose effect (relative to its entry) is callee,
// entered with caller: each "as at entry" of the callee becomes what the
// caller had.
State Compose(const State &caller, const State &callee)
{
    State out;
    out.valid = caller.valid && callee.valid;
    for (std::size_t i = 0; i < RegCount; ++i) {
        const Bits &c = caller.regs[i];
        const Bits &s = callee.regs[i];
        out.regs[i] = Bits{static_cast<std::uint8_t>(s.may0 | (s.mayE & c.may0)),
                           static_cast<std::uint8_t>(s.may1 | (s.mayE & c.may1)),
                           static_cast<std::uint8_t>(s.mayE & c.mayE)};
    }
    out.walking =
        static_cast<std::uint8_t>(callee.walking | (callee.walkingIfEntry & caller.walking));
    out.walkingIfEntry =
        static_cast<std::uint8_t>(callee.walking | (callee.walkingIfEntry & caller.walkingIfEntry));
    return out;
}

void SetBits(Bits &b, std::uint8_t mask, std::uint8_t value)
{
    b.may0 = static_cast<std::uint8_t>((b.may0 & ~mask) | (~value & mask));
    b.may1 = static_cast<std::uint8_t>((b.may1 & ~mask) | (value & mask));
    b.mayE = static_cast<std::uint8_t>(b.mayE & ~mask);
}

void Forget(Bits &b)
{
    b = UnknownBits;
}

// A copy of one register into another: the source's entry value says
// nothing about the destination's entry value.
Bits CopyOf(const Bits &source)
{
    return StripBits(source);
}

enum class Logic : std::uint8_t { And, Or, Xor };

// target = target OP w, bit by bit: where w is known the result follows
// (AND 0 clears, OR 1 sets, XOR 1 flips, the other values keep the bit);
// where it is not, the result is known only when AND meets a 0 or OR a 1.
void ApplyLogic(Bits &target, const Bits &w, Logic logic)
{
    const std::uint8_t known = w.Known();
    const std::uint8_t ones = w.Value();
    const auto zeros = static_cast<std::uint8_t>(known & ~ones);
    const auto unsure = static_cast<std::uint8_t>(~known);
    const Bits before = target;
    switch (logic) {
    case Logic::And: {
        SetBits(target, zeros, 0);
        const auto stays0 = static_cast<std::uint8_t>(before.Known() & ~before.Value());
        const auto lost = static_cast<std::uint8_t>(unsure & ~stays0);
        target.may0 |= lost;
        target.may1 |= lost;
        target.mayE = static_cast<std::uint8_t>(target.mayE & ~lost);
        break;
    }
    case Logic::Or: {
        SetBits(target, ones, ones);
        const auto stays1 = before.Value();
        const auto lost = static_cast<std::uint8_t>(unsure & ~stays1);
        target.may0 |= lost;
        target.may1 |= lost;
        target.mayE = static_cast<std::uint8_t>(target.mayE & ~lost);
        break;
    }
    case Logic::Xor: {
        const Bits flipped = StripBits(before);
        target.may0 = static_cast<std::uint8_t>((target.may0 & ~ones) | (flipped.may1 & ones));
        target.may1 = static_cast<std::uint8_t>((target.may1 & ~ones) | (flipped.may0 & ones));
        target.mayE = static_cast<std::uint8_t>(target.mayE & ~ones);
        target.may0 |= unsure;
        target.may1 |= unsure;
        target.mayE = static_cast<std::uint8_t>(target.mayE & ~unsure);
        break;
    }
    }
}

// target + 1 (or - 1): the carry (borrow) stops at the lowest bit known to
// be 0 (1); the bits up to it may change, those above keep what they were.
// Compilers rely on this when they add a table's carry into PCLATH<2:0>.
void ApplyStep(Bits &target, bool increment)
{
    const std::uint8_t known = target.Known();
    const std::uint8_t value = target.Value();
    if (known == 0xFF) {
        SetBits(target, 0xFF, static_cast<std::uint8_t>(increment ? value + 1 : value - 1));
        return;
    }
    const auto stops = static_cast<std::uint8_t>(increment ? known & ~value : known & value);
    const auto lowest = static_cast<std::uint8_t>(stops & (0u - stops));
    const auto changed = static_cast<std::uint8_t>(lowest != 0 ? (lowest | (lowest - 1u)) : 0xFFu);
    target.may0 |= changed;
    target.may1 |= changed;
    target.mayE = static_cast<std::uint8_t>(target.mayE & ~changed);
}

// target + k, bit by bit with the carry: a sum bit is known where its
// operand bit and the carry into it are; the carry out is known where at most
// one, or at least two, of the three inputs can be 1.
void AddConstant(Bits &target, std::uint8_t k)
{
    const Bits a = StripBits(target);
    const std::uint8_t known = a.Known();
    const std::uint8_t value = a.Value();
    bool carryKnown = true;
    bool carry = false;
    Bits out{0, 0, 0};
    for (std::uint32_t i = 0; i < 8; ++i) {
        const auto bit = static_cast<std::uint8_t>(1u << i);
        const bool kb = (k & bit) != 0;
        const bool aKnown = (known & bit) != 0;
        const bool av = (value & bit) != 0;
        if (aKnown && carryKnown) {
            const bool sum = av != (kb != carry);
            (sum ? out.may1 : out.may0) |= bit;
            carry = (av && kb) || (av && carry) || (kb && carry);
            continue;
        }
        out.may0 |= bit;
        out.may1 |= bit;
        const int most =
            (aKnown ? (av ? 1 : 0) : 1) + (kb ? 1 : 0) + (carryKnown ? (carry ? 1 : 0) : 1);
        const int least = (aKnown && av ? 1 : 0) + (kb ? 1 : 0) + (carryKnown && carry ? 1 : 0);
        carryKnown = most <= 1 || least >= 2;
        carry = least >= 2;
    }
    target = out;
}

// ---------------------------------------------------------------------------
// Per-core constants
// ---------------------------------------------------------------------------

constexpr std::uint8_t PclAddress = 0x02;

std::uint32_t Log2Ceil(std::uint32_t n)
{
    std::uint32_t bits = 0;
    while (bits < 31 && (std::uint32_t{1} << bits) < n) {
        ++bits;
    }
    return bits;
}

// The core's facts (CoreFacts) as the analysis tracks them: which tracked
// register holds the page and bank bits, and how many bits the part uses.
struct TrackedCore {
    bool twelveBit = false;
    bool enhanced = false;
    const Decoded *decoded = nullptr; // every word below wordMask, as the core runs it
    std::uint32_t wordMask = 0x3FFF;
    std::uint32_t pageShift = 11; // log2 of the page size
    Reg pageReg = RegPclath;
    std::uint32_t pageFirst = 3;
    std::uint32_t pageBits = 0;
    Reg bankReg = RegStatus;
    std::uint32_t bankFirst = 5;
    std::uint32_t bankBits = 0;
    std::uint8_t intcon = 0x0B;
    std::uint8_t gieBit = 7;
    std::array<std::int8_t, 128> regOf{}; // file address -> tracked register
};

TrackedCore FactsOf(const CoreDescription &core)
{
    const CoreKind kind = CoreForBanks(core.kind, core.bankCount);
    const CoreFacts &facts = FactsOfCore(kind);
    TrackedCore c;
    c.regOf.fill(NoReg);
    c.twelveBit = facts.wordWidth == 12;
    c.enhanced = IsEnhanced(kind);
    c.wordMask = LowMask(static_cast<std::uint8_t>(facts.wordWidth));
    c.decoded = DecodeTableOf(kind, c.wordMask);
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
        c.regOf[0x04] = RegFsr0L;
        c.regOf[0x05] = RegFsr0H;
        c.regOf[0x06] = RegFsr1L;
        c.regOf[0x07] = RegFsr1H;
    } else if (facts.fsr != NoRegisterAddress) {
        track(facts.fsr, RegFsr);
    }
    return c;
}

// What a word does to the flow.
enum class Flow : std::uint8_t {
    Next,     // to the next word
    Skip,     // to the next word or the one after
    Stop,     // nowhere the analysis can follow (invalid word, RESET)
    Computed, // a write to PCL with no table after it
    Table,    // ADDWF PCL,F, MOVWF PCL or BRW: a table may follow
    Goto,
    Bra,
    Call,
    Callw,
    Return,
};

// ---------------------------------------------------------------------------
// Indirect access: a write through INDF (or MOVWI) lands wherever the FSR
// points, a tracked register too. Where the pointer is known the write is
// the direct one; where it may reach a tracked register, what was known of
// that register is forgotten; where it is proven to point elsewhere nothing
// tracked changes.
// ---------------------------------------------------------------------------

// The offsets within a bank an indirect access may reach: every o with
// ((o ^ value) & known) == 0; none at all where the pointer lies outside the
// banked registers (the enhanced core's linear memory and program flash).
struct Reach {
    bool none = false;
    std::uint8_t known = 0;
    std::uint8_t value = 0;

    [[nodiscard]] bool May(std::uint32_t offset) const
    {
        return !none && ((offset ^ value) & known) == 0;
    }
};

bool IsIndirectFile(const TrackedCore &c, std::uint8_t f)
{
    return f == 0x00 || (c.enhanced && !c.twelveBit && f == 0x01);
}

// Operations that write their file operand.
bool WritesFile(Op op)
{
    switch (op) {
    case Op::FileToF:
    case Op::Addwf:
    case Op::IncF:
    case Op::DecF:
    case Op::Andwf:
    case Op::Iorwf:
    case Op::Xorwf:
    case Op::Movwf:
    case Op::Clrf:
    case Op::Bcf:
    case Op::Bsf:
    case Op::Movwi:
        return true;
    default:
        return false;
    }
}

// The file offsets of one bank: 128 on the 14-bit cores, 32 on the 12-bit.
std::uint8_t OffsetMask(const TrackedCore &c)
{
    return c.twelveBit ? 0x1F : 0x7F;
}

std::int32_t SignedOffset(std::uint32_t k)
{
    return (k & 0x20) != 0 ? static_cast<std::int32_t>(k) - 0x40 : static_cast<std::int32_t>(k);
}

// Where FSR n (the one FSR of the older cores) plus offset points.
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

void MayChange(Bits &b, std::uint8_t mask)
{
    b.may0 |= mask;
    b.may1 |= mask;
}

// FSR n += delta on the enhanced core, with the carry into the high byte.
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

Flow ApplyOne(const TrackedCore &c, const Decoded &d, State &s, const State *where);

// A write through INDF or MOVWI (after any pre-increment).
Flow ApplyIndirect(const TrackedCore &c, const Decoded &d, State &s, const Reach &reach)
{
    const Flow next = d.skip ? Flow::Skip : Flow::Next;
    if (reach.none) {
        return next; // the result goes to memory nothing here follows
    }
    const std::uint8_t mask = OffsetMask(c);
    Decoded direct = d;
    direct.op = d.op == Op::Movwi ? Op::Movwf : d.op;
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

// A pointer walks general purpose memory where its value puts it there
// (on the enhanced core 0x2000 and up, linear memory or program flash; on
// the older ones a known FSR past the special registers of its bank), and
// keeps walking it when only stepped from there (INCF/DECF FSR, ADDFSR,
// MOVIW/MOVWI ++/--). A stepped pointer is taken to stay inside the object
// it walks, as compiled code keeps it: no compiler lays a buffer across the
// special registers, and a byte-wide loop cannot wrap a 16-bit pointer.
std::uint8_t WalksMemory(const TrackedCore &c, const State &s)
{
    if (c.enhanced && !c.twelveBit) {
        std::uint8_t walking = 0;
        for (std::uint32_t n = 0; n < 2; ++n) {
            const Bits &high = s.regs[n == 0 ? RegFsr0H : RegFsr1H];
            if ((high.Known() & high.Value() & 0xE0) != 0) {
                walking |= static_cast<std::uint8_t>(1u << n);
            }
        }
        return walking;
    }
    const Bits &fsr = s.regs[RegFsr];
    const std::uint8_t mask = OffsetMask(c);
    const std::uint32_t first = c.twelveBit ? 0x10 : 0x20; // past the special registers
    return (fsr.Known() & mask) == mask && (fsr.Value() & mask) >= first ? 1 : 0;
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

// The bits of FSR n, for telling whether an instruction wrote it.
std::array<Bits, 3> PointerBits(const State &s, std::uint32_t n)
{
    return n == 0 ? std::array<Bits, 3>{s.regs[RegFsr], s.regs[RegFsr0L], s.regs[RegFsr0H]}
                  : std::array<Bits, 3>{s.regs[RegFsr1L], s.regs[RegFsr1H], Bits{}};
}

// where: a state that knows at least as much of the pointers as s (the
// concrete state of a function's code); nullptr for s itself.
Flow Apply(const TrackedCore &c, const Decoded &d, State &s, const State *where = nullptr)
{
    const std::array<std::array<Bits, 3>, 2> before = {PointerBits(s, 0), PointerBits(s, 1)};
    const std::uint8_t steps = StepsPointer(c, d);
    const Flow flow = ApplyOne(c, d, s, where);
    // A pointer written other than by a step walks only where its value
    // says so.
    for (std::uint32_t n = 0; n < 2; ++n) {
        const auto bit = static_cast<std::uint8_t>(1u << n);
        if ((steps & bit) == 0 && PointerBits(s, n) != before[n]) {
            s.walking = static_cast<std::uint8_t>(s.walking & ~bit);
            s.walkingIfEntry = static_cast<std::uint8_t>(s.walkingIfEntry & ~bit);
        }
    }
    const std::uint8_t walks = WalksMemory(c, s);
    s.walking |= walks;
    s.walkingIfEntry |= walks;
    return flow;
}

Flow ApplyOne(const TrackedCore &c, const Decoded &d, State &s, const State *where)
{
    State pointers = where != nullptr ? *where : s;
    if (d.op == Op::Addfsr) {
        StepFsr(s, d.f, SignedOffset(d.k));
        return Flow::Next;
    }
    if (d.op == Op::Moviw || d.op == Op::Movwi) {
        const std::int32_t step = d.bit < 4 ? ((d.bit & 1u) != 0 ? -1 : 1) : 0;
        const bool pre = d.bit < 2;
        if (pre) {
            StepFsr(s, d.f, step);
            StepFsr(pointers, d.f, step);
        }
        Flow flow = Flow::Next;
        if (d.op == Op::Movwi) {
            flow = ApplyIndirect(c, d, s,
                                 ReachOf(c, pointers, d.f, d.bit == 4 ? SignedOffset(d.k) : 0));
        } else {
            Forget(s.regs[RegW]);
        }
        if (d.bit >= 2 && d.bit < 4) {
            StepFsr(s, d.f, step);
        }
        return flow;
    }
    if (WritesFile(d.op) && IsIndirectFile(c, d.f)) {
        return ApplyIndirect(c, d, s, ReachOf(c, pointers, d.f, 0));
    }
    const std::int8_t reg = d.f < c.regOf.size() ? c.regOf[d.f] : NoReg;
    Bits *target = reg == NoReg ? nullptr : &s.regs[static_cast<std::size_t>(reg)];
    Bits &w = s.regs[RegW];
    const bool pcl = d.f == PclAddress;
    const Flow next = d.skip ? Flow::Skip : Flow::Next;
    switch (d.op) {
    case Op::Invalid:
        return Flow::Stop;
    case Op::Unknown:
        s = UnknownState();
        return Flow::Next;
    case Op::Plain:
        return Flow::Next;
    case Op::Addwf:
        if (pcl) {
            return d.skip ? Flow::Computed : Flow::Table;
        }
        [[fallthrough]];
    case Op::FileToF:
        if (pcl) {
            return Flow::Computed;
        }
        if (target != nullptr) {
            Forget(*target);
        }
        return next;
    case Op::IncF:
    case Op::DecF:
        if (pcl) {
            return Flow::Computed;
        }
        if (target != nullptr) {
            ApplyStep(*target, d.op == Op::IncF);
        }
        return next;
    case Op::Andwf:
    case Op::Iorwf:
    case Op::Xorwf:
        if (pcl) {
            return Flow::Computed;
        }
        if (target != nullptr) {
            const Bits source = reg == RegW ? *target : w;
            ApplyLogic(*target, source,
                       d.op == Op::Andwf ? Logic::And
                                         : (d.op == Op::Iorwf ? Logic::Or : Logic::Xor));
        }
        return Flow::Next;
    case Op::FileToW:
        Forget(w);
        return next;
    case Op::MovfF:
        return pcl ? Flow::Computed : Flow::Next;
    case Op::MovfW:
        if (reg != RegW) {
            w = target != nullptr ? CopyOf(*target) : UnknownBits;
        }
        return Flow::Next;
    case Op::Movwf:
        if (pcl) {
            return Flow::Table; // the long-table form: PCLATH:W set beforehand
        }
        if (target != nullptr && reg != RegW) {
            *target = CopyOf(w);
        }
        return Flow::Next;
    case Op::Clrf:
        if (pcl) {
            return Flow::Computed;
        }
        if (target != nullptr) {
            SetBits(*target, 0xFF, 0);
        }
        return Flow::Next;
    case Op::Clrw:
        SetBits(w, 0xFF, 0);
        return Flow::Next;
    case Op::Bcf:
    case Op::Bsf:
        if (pcl) {
            return Flow::Computed;
        }
        if (target != nullptr) {
            const auto mask = static_cast<std::uint8_t>(1u << d.bit);
            SetBits(*target, mask, d.op == Op::Bsf ? mask : 0);
        }
        return Flow::Next;
    case Op::Btfsc:
    case Op::Btfss:
        return Flow::Skip;
    case Op::Movlw:
        SetBits(w, 0xFF, static_cast<std::uint8_t>(d.k));
        return Flow::Next;
    case Op::Iorlw:
    case Op::Andlw:
    case Op::Xorlw: {
        Bits literal;
        SetBits(literal, 0xFF, static_cast<std::uint8_t>(d.k));
        ApplyLogic(w, literal,
                   d.op == Op::Andlw ? Logic::And : (d.op == Op::Iorlw ? Logic::Or : Logic::Xor));
        return Flow::Next;
    }
    case Op::WUnknown:
        Forget(w);
        return Flow::Next;
    case Op::Retlw:
        SetBits(w, 0xFF, static_cast<std::uint8_t>(d.k));
        return Flow::Return;
    case Op::Call:
        return Flow::Call;
    case Op::Goto:
        return Flow::Goto;
    case Op::Bra:
        return Flow::Bra;
    case Op::Return:
    case Op::Retfie:
        return Flow::Return;
    case Op::Brw:
        return Flow::Table;
    case Op::Callw:
        return Flow::Callw;
    case Op::Reset:
        return Flow::Stop;
    case Op::Movlb:
        SetBits(s.regs[RegBsr], 0xFF, static_cast<std::uint8_t>(d.k));
        return Flow::Next;
    case Op::Movlp:
        SetBits(s.regs[RegPclath], 0xFF, static_cast<std::uint8_t>(d.k));
        return Flow::Next;
    case Op::Addfsr:
    case Op::Moviw:
    case Op::Movwi:
        return Flow::Next; // handled above
    case Op::Addlw:
        AddConstant(w, static_cast<std::uint8_t>(d.k));
        return Flow::Next;
    case Op::LslfW: {
        // The low bit is 0 whatever f holds: compilers index word tables so.
        const Bits source = target != nullptr ? StripBits(*target) : UnknownBits;
        w = Bits{static_cast<std::uint8_t>((source.may0 << 1) | 1u),
                 static_cast<std::uint8_t>(source.may1 << 1), 0};
        return Flow::Next;
    }
    }
    return Flow::Stop;
}

// ---------------------------------------------------------------------------
// The fixpoint
// ---------------------------------------------------------------------------

constexpr std::uint32_t NoOwner = 0xFFFFFFFF;
constexpr std::uint32_t MixedOwner = 0xFFFFFFFE;

struct Function {
    std::uint32_t entry = 0;
    State concrete;                     // join of the states callers enter with
    State summary;                      // join of the states at its returns, relative to entry
    bool top = false;                   // effect given up on: everything unknown after a call
    std::vector<std::uint32_t> callers; // redone when summary changes
    std::vector<std::uint32_t> concreteSites; // redone when concrete changes
};

enum FactFlag : std::uint8_t {
    FlagReached = 1,
    FlagTableEntry = 2,
    FlagPageKnown = 4,
};

class Analyzer {
public:
    Analyzer(std::span<const std::uint32_t> words, const CoreDescription &core)
        : words_(words), core_(core), c_(FactsOf(core)),
          size_(static_cast<std::uint32_t>(std::min<std::size_t>(core.programSize, words.size())))
    {
        // A long run of erased words is memory the image does not hold (an
        // application behind a boot loader, the rest of the flash): the flow
        // passes through it, but its MOVWI -1[FSR1] words write nothing,
        // or every boot loader would lose its page bits there. One erased
        // word alone is an instruction and counts as one.
        constexpr std::uint32_t MinRun = 16;
        erased_.assign(size_, 0);
        std::uint32_t run = 0;
        for (std::uint32_t a = 0; a <= size_; ++a) {
            if (a < size_ && words_[a] == BlankWord) {
                ++run;
                continue;
            }
            if (run >= MinRun) {
                std::fill(erased_.begin() + (a - run), erased_.begin() + a, 1);
            }
            run = 0;
        }
    }

    // One fixpoint from the reset vector and, with interrupt, from the
    // interrupt vector; knownEntries are made function entries up front.
    void Run(const std::vector<std::uint32_t> &knownEntries, bool interrupt)
    {
        rel_.assign(size_, State{});
        owner_.assign(size_, NoOwner);
        funcOf_.assign(size_, NoOwner);
        queued_.assign(size_, 0);
        tableEntry_.assign(size_, 0);
        funcs_.clear();
        links_.clear();
        tables_.clear();
        work_.clear();
        sharedEntries_.clear();
        promoted_ = false;
        resetRoot_ = NoOwner;
        isrRoot_ = NoOwner;

        for (std::uint32_t entry : knownEntries) {
            CreateFunction(entry);
        }
        if (core_.resetVector < size_) {
            resetRoot_ = CreateFunction(core_.resetVector);
            JoinConcrete(resetRoot_, ResetState());
        }
        if (interrupt && InterruptVectorHoldsCode()) {
            isrRoot_ = CreateFunction(*core_.interruptVector);
        }
        // An interrupt can stop the program before any instruction the
        // interrupt routine does not own, so the routine starts with the
        // join of their states; that join grows as the flow does.
        do {
            while (!work_.empty()) {
                const std::uint32_t a = work_.back();
                work_.pop_back();
                queued_[a] = 0;
                Process(a);
            }
        } while (isrRoot_ != NoOwner && JoinConcrete(isrRoot_, InterruptedState()));
    }

    [[nodiscard]] bool Promoted() const { return promoted_; }

    [[nodiscard]] bool Reached(std::uint32_t a) const
    {
        return a < size_ && owner_[a] != NoOwner &&
               (funcOf_[a] == NoOwner || funcs_[funcOf_[a]].concrete.valid);
    }

    // The interrupt vector is a root when the program can take interrupts;
    // one that cannot may simply go on there, or keep a subroutine or a
    // table at that address, which is then ordinary code. (A program that
    // takes interrupts and also jumps there, as a task switch does, gets
    // both states joined there.)
    [[nodiscard]] bool WantsInterruptRoot() const
    {
        return InterruptVectorHoldsCode() && MayEnableInterrupts();
    }

    // An interrupt needs INTCON.GIE (0x0B bit 7 on the 14-bit cores, bit 0
    // on the enhanced baseline), which only a reached RETFIE or a reached
    // write to INTCON that can leave GIE or PEIE (bit 6) set does: BSF of
    // one of them, MOVWF/IORWF/XORWF with W that may hold one, an arithmetic
    // write. A program that never sets them keeps whatever lies at the
    // interrupt vector (often a GOTO to the reset code) out of its flow.
    // Writes through a pointer are left out here: a buffer copied through
    // FSR would otherwise make every program take interrupts, and a program
    // that enables them that way alone, with no RETFIE, is not one we have
    // met.
    [[nodiscard]] bool MayEnableInterrupts() const
    {
        if (c_.twelveBit && !c_.enhanced) {
            return true; // no interrupts: a vector given anyway is taken as is
        }
        const std::uint8_t Intcon = c_.intcon;
        // GIE, and PEIE beside it on the 14-bit cores.
        const auto enable =
            static_cast<std::uint8_t>((1u << c_.gieBit) | (c_.twelveBit ? 0u : 0x40u));
        for (std::uint32_t a = 0; a < size_; ++a) {
            if (!Reached(a)) {
                continue;
            }
            const Decoded d = DecodeAt(a);
            if (d.op == Op::Retfie) {
                return true;
            }
            if (!WritesFile(d.op)) {
                continue;
            }
            if (d.f != Intcon || d.op == Op::Movwi) {
                continue;
            }
            const State state = Concrete(owner_[a], rel_[a]);
            const Bits &w = state.regs[RegW];
            switch (d.op) {
            case Op::Clrf:
            case Op::Bcf:
            case Op::Andwf:
                break;
            case Op::Bsf:
                if (((1u << d.bit) & enable) != 0) {
                    return true;
                }
                break;
            case Op::Movwf:
            case Op::Movwi:
            case Op::Iorwf:
            case Op::Xorwf:
                if (((w.may1 | w.mayE) & enable) != 0) {
                    return true;
                }
                break;
            default:
                return true;
            }
        }
        return false;
    }

    [[nodiscard]] std::vector<std::uint32_t> Entries() const
    {
        std::vector<std::uint32_t> entries;
        entries.reserve(funcs_.size());
        for (const Function &f : funcs_) {
            entries.push_back(f.entry);
        }
        entries.insert(entries.end(), sharedEntries_.begin(), sharedEntries_.end());
        return entries;
    }

    void Fill(detail::AddressFacts *facts, std::vector<Label> &labels,
              std::vector<CodeTable> &tables, std::vector<FunctionSummary> &summaries,
              std::uint32_t &unfollowed) const;

private:
    [[nodiscard]] const Decoded &DecodeAt(std::uint32_t a) const
    {
        static const Decoded invalid{Op::Invalid};
        const std::uint32_t w = words_[a];
        if (w > c_.wordMask) {
            return invalid;
        }
        // An erased word inside a run of them is no MOVWI the program runs.
        static const Decoded plain{Op::Plain};
        const Decoded &d = c_.decoded[w];
        return d.op == Op::Movwi && erased_[a] != 0 ? plain : d;
    }

    // After a reset: bank and page bits 0, W and FSR unknown.
    [[nodiscard]] State ResetState() const
    {
        State s = UnknownState();
        if (c_.twelveBit) {
            SetBits(s.regs[RegStatus], 0xE0, 0); // PA2:PA0
        } else if (!c_.enhanced) {
            SetBits(s.regs[RegStatus], 0xE0, 0); // IRP, RP1, RP0
        }
        if (!c_.twelveBit) {
            SetBits(s.regs[RegPclath], 0xFF, 0);
        }
        if (c_.enhanced) {
            SetBits(s.regs[RegBsr], 0xFF, 0);
        }
        return s;
    }

    // The word at the interrupt vector is worth a root only where something
    // lies there.
    [[nodiscard]] bool InterruptVectorHoldsCode() const
    {
        if (!core_.interruptVector.has_value()) {
            return false;
        }
        const std::uint32_t vector = *core_.interruptVector;
        if (vector >= size_ || vector == core_.resetVector) {
            return false;
        }
        const std::uint32_t word = words_[vector];
        return word != BlankWord && word != c_.wordMask;
    }

    [[nodiscard]] bool IsFunction(std::uint32_t owner) const { return owner < funcs_.size(); }

    [[nodiscard]] State Concrete(std::uint32_t owner, const State &rel) const
    {
        if (IsFunction(owner) && funcs_[owner].concrete.valid) {
            return Compose(funcs_[owner].concrete, rel);
        }
        return Strip(rel);
    }

    [[nodiscard]] State SummaryOf(std::uint32_t f) const
    {
        return funcs_[f].top ? UnknownState() : funcs_[f].summary;
    }

    void Queue(std::uint32_t a)
    {
        if (queued_[a] == 0) {
            queued_[a] = 1;
            work_.push_back(a);
        }
    }

    void QueueAll(const std::vector<std::uint32_t> &sites)
    {
        for (std::uint32_t a : sites) {
            Queue(a);
        }
    }

    std::uint32_t CreateFunction(std::uint32_t t)
    {
        if (funcOf_[t] != NoOwner) {
            return funcOf_[t];
        }
        const auto index = static_cast<std::uint32_t>(funcs_.size());
        funcs_.push_back(Function{});
        funcs_.back().entry = t;
        funcOf_[t] = index;
        const std::uint32_t previous = owner_[t];
        owner_[t] = index;
        rel_[t] = EntryState();
        if (previous != NoOwner) {
            // Reached before as plain code: the paths that came in here are
            // not known one by one any more, so the entry takes the unknown
            // state and the old owner its unknown effect. A second run with
            // this entry known from the start gets the precision back.
            promoted_ = true;
            MarkTop(previous);
            JoinConcrete(index, UnknownState());
        }
        return index;
    }

    void MarkTop(std::uint32_t owner)
    {
        if (IsFunction(owner) && !funcs_[owner].top) {
            funcs_[owner].top = true;
            QueueAll(funcs_[owner].callers);
        }
    }

    bool JoinConcrete(std::uint32_t f, const State &state)
    {
        Function &fn = funcs_[f];
        const bool wasValid = fn.concrete.valid;
        if (!JoinInto(fn.concrete, Strip(state))) {
            return false;
        }
        if (!wasValid) {
            Queue(fn.entry);
        }
        QueueAll(fn.concreteSites);
        return true;
    }

    // The join of the states at every reached word outside the interrupt
    // routine's own code.
    [[nodiscard]] State InterruptedState() const
    {
        State joined;
        for (std::uint32_t a = 0; a < size_; ++a) {
            if (owner_[a] != isrRoot_ && Reached(a)) {
                JoinInto(joined, Concrete(owner_[a], rel_[a]));
            }
        }
        return joined;
    }

    // Records that site must be redone when list's function changes.
    void Link(std::uint32_t f, std::uint32_t site, bool concrete)
    {
        if (!IsFunction(f)) {
            return;
        }
        const std::uint64_t key =
            (std::uint64_t{f} << 33) | (std::uint64_t{site} << 1) | (concrete ? 1u : 0u);
        if (links_.insert(key).second) {
            (concrete ? funcs_[f].concreteSites : funcs_[f].callers).push_back(site);
        }
    }

    void Exit(std::uint32_t owner, const State &state)
    {
        if (!IsFunction(owner) || funcs_[owner].top) {
            return;
        }
        if (JoinInto(funcs_[owner].summary, state)) {
            QueueAll(funcs_[owner].callers);
        }
    }

    // Control passes from site (owned by owner) to function f as a call or
    // a jump into its entry.
    void Enter(std::uint32_t site, std::uint32_t owner, std::uint32_t f, const State &rel)
    {
        JoinConcrete(f, Concrete(owner, rel));
        Link(owner, site, true);
        Link(f, site, false);
    }

    void FlowTo(std::uint32_t site, std::uint32_t to, const State &state, std::uint32_t owner)
    {
        if (to >= size_) {
            return;
        }
        const std::uint32_t f = funcOf_[to];
        if (f != NoOwner) {
            // A jump or fall-through into a function's entry: the function
            // runs with this state and returns to this code's caller.
            Enter(site, owner, f, state);
            const State after = SummaryOf(f);
            if (after.valid) {
                Exit(owner, Compose(state, after));
            }
            return;
        }
        const std::uint32_t current = owner_[to];
        if (current == NoOwner) {
            owner_[to] = owner;
            rel_[to] = state;
            Queue(to);
            return;
        }
        if (current == owner) {
            if (JoinInto(rel_[to], state)) {
                Queue(to);
            }
            return;
        }
        // Code shared by two functions (or reached from shared code): its
        // state can no longer be relative to one entry, and neither function
        // gets a summary. The next run makes the first shared word an entry
        // of its own, which both reach as a jump to a function.
        if (IsFunction(owner) && IsFunction(current)) {
            sharedEntries_.push_back(to);
            promoted_ = true;
        }
        MarkTop(owner);
        MarkTop(current);
        bool changed = false;
        if (current != MixedOwner) {
            owner_[to] = MixedOwner;
            rel_[to] = Strip(rel_[to]);
            changed = true;
        }
        changed = JoinInto(rel_[to], Strip(state)) || changed;
        if (changed) {
            Queue(to);
        }
    }

    [[nodiscard]] std::optional<std::uint32_t> PageOf(const State &concrete) const
    {
        const Bits &b = concrete.regs[c_.pageReg];
        const std::uint32_t mask = ((1u << c_.pageBits) - 1u) << c_.pageFirst;
        if ((b.Known() & mask) != mask) {
            return std::nullopt;
        }
        return (b.Value() & mask) >> c_.pageFirst;
    }

    // CALL and GOTO operands with the page bits in front; a baseline CALL
    // reaches only the first 256 words of a page (bit 8 is 0).
    [[nodiscard]] std::uint32_t AbsoluteTarget(std::uint32_t page, const Decoded &d) const
    {
        return (page << c_.pageShift) | d.k;
    }

    [[nodiscard]] std::optional<std::uint32_t> BraTarget(std::uint32_t a, const Decoded &d) const
    {
        const std::int64_t offset = (d.k & 0x100) != 0 ? static_cast<std::int64_t>(d.k) - 0x200
                                                       : static_cast<std::int64_t>(d.k);
        const std::int64_t t = static_cast<std::int64_t>(a) + 1 + offset;
        if (t < 0 || t >= size_) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(t);
    }

    void Process(std::uint32_t a)
    {
        const std::uint32_t owner = owner_[a];
        State state = rel_[a];
        const Decoded d = DecodeAt(a);
        std::optional<State> concrete;
        if (d.op == Op::Movwi || (WritesFile(d.op) && IsIndirectFile(c_, d.f))) {
            // Where the pointer points may rest on what the callers put in
            // it: redone when they change.
            Link(owner, a, true);
            concrete = Concrete(owner, state);
        }
        // MOVWF of W as the function was entered with into a tracked
        // register (FSR, PCLATH, BSR): the register takes what W holds at
        // every call (the entry relation of one register to another is not
        // kept), redone when the callers change.
        const std::int8_t copyTo =
            d.op == Op::Movwf && d.f < c_.regOf.size() ? c_.regOf[d.f] : NoReg;
        std::optional<Bits> wAtCalls;
        if (copyTo != NoReg && copyTo != RegW && state.regs[RegW].mayE != 0) {
            Link(owner, a, true);
            wAtCalls = (concrete ? *concrete : Concrete(owner, state)).regs[RegW];
        }
        const Flow flow = Apply(c_, d, state, concrete ? &*concrete : nullptr);
        if (wAtCalls) {
            state.regs[static_cast<std::size_t>(copyTo)] = CopyOf(*wAtCalls);
            const std::uint8_t walks = WalksMemory(c_, state);
            state.walking |= walks;
            state.walkingIfEntry |= walks;
        }
        switch (flow) {
        case Flow::Stop:
            break;
        case Flow::Computed:
            // Where the jump goes is not followed, but the code there may
            // return to this function's caller in any state.
            Exit(owner, UnknownState());
            break;
        case Flow::Next:
            FlowTo(a, a + 1, state, owner);
            break;
        case Flow::Skip:
            FlowTo(a, a + 1, state, owner);
            FlowTo(a, a + 2, state, owner);
            break;
        case Flow::Return:
            Exit(owner, state);
            break;
        case Flow::Table:
            FollowTable(a, state, owner);
            break;
        case Flow::Bra:
            if (const auto t = BraTarget(a, d)) {
                FlowTo(a, *t, state, owner);
            }
            break;
        case Flow::Goto: {
            Link(owner, a, true);
            const auto page = PageOf(Concrete(owner, state));
            if (page.has_value()) {
                FlowTo(a, AbsoluteTarget(*page, d), Arrived(state, *page), owner);
            }
            break;
        }
        case Flow::Call: {
            Link(owner, a, true);
            const auto page = PageOf(Concrete(owner, state));
            const std::uint32_t t = page.has_value() ? AbsoluteTarget(*page, d) : size_;
            CallTo(a, t, page.has_value() ? Arrived(state, *page) : state, owner);
            break;
        }
        case Flow::Callw: {
            Link(owner, a, true);
            CallTo(a, CallwTarget(Concrete(owner, state)).value_or(size_), state, owner);
            break;
        }
        }
    }

    void CallTo(std::uint32_t a, std::uint32_t t, const State &state, std::uint32_t owner)
    {
        if (t >= size_) {
            FlowTo(a, a + 1, UnknownState(), owner);
            return;
        }
        const std::uint32_t f = CreateFunction(t);
        Enter(a, owner, f, state);
        const State after = SummaryOf(f);
        if (after.valid) {
            FlowTo(a, a + 1, Compose(state, after), owner);
        }
    }

    // Where CALL or GOTO lands, the page bits are the target's page: they
    // formed the target. Kept in the state, the fact joins the other paths
    // into the target like any other.
    [[nodiscard]] State Arrived(State state, std::uint32_t page) const
    {
        const auto mask = static_cast<std::uint8_t>(((1u << c_.pageBits) - 1u) << c_.pageFirst);
        SetBits(state.regs[c_.pageReg], mask, static_cast<std::uint8_t>(page << c_.pageFirst));
        return state;
    }

    // After a write to PCL the page register holds the high bits of the
    // address it went to: PCLATH<6:0> on the 14-bit cores, the page bits
    // STATUS<7:5> on the 12-bit ones (where PC<8> is cleared).
    [[nodiscard]] State ArrivedByPcl(State state, std::uint32_t address) const
    {
        if (c_.twelveBit) {
            return Arrived(state, address >> c_.pageShift);
        }
        const auto mask = static_cast<std::uint8_t>((1u << (c_.pageFirst + c_.pageBits)) - 1u);
        SetBits(state.regs[RegPclath], mask, static_cast<std::uint8_t>(address >> 8));
        return state;
    }

    // CALLW goes to PCLATH<6:0>:W, where both are known.
    [[nodiscard]] std::optional<std::uint32_t> CallwTarget(const State &concrete) const
    {
        const Bits &pclath = concrete.regs[RegPclath];
        const Bits &w = concrete.regs[RegW];
        const auto mask = static_cast<std::uint8_t>((1u << (c_.pageFirst + c_.pageBits)) - 1u);
        if ((pclath.Known() & mask) != mask || w.Known() != 0xFF) {
            return std::nullopt;
        }
        return (std::uint32_t{pclath.Value()} & mask) << 8 | w.Value();
    }

    // The words after a computed goto are its targets when they are a run
    // of RETLW or of GOTO (at most 256: W is 8 bits). Elsewhere the jump is
    // not followed.
    void FollowTable(std::uint32_t a, const State &state, std::uint32_t owner)
    {
        const std::uint32_t start = a + 1;
        const Op first = start < size_ ? DecodeAt(start).op : Op::Invalid;
        if (first != Op::Retlw && first != Op::Goto) {
            Exit(owner, UnknownState()); // a computed jump, as a write to PCL
            return;
        }
        auto found = tables_.find(a);
        if (found == tables_.end()) {
            CodeTable table;
            table.jumpAddress = a;
            table.start = start;
            table.kind = first == Op::Retlw ? TableKind::Retlw : TableKind::Goto;
            std::string text;
            bool printable = true;
            bool ended = false;
            while (table.length < 256 && start + table.length < size_) {
                const Decoded d = DecodeAt(start + table.length);
                if (d.op != first) {
                    break;
                }
                if (ended || d.k > 0x7E || (d.k < 0x20 && d.k != 0)) {
                    printable = false;
                } else if (d.k == 0) {
                    ended = true;
                } else {
                    text.push_back(static_cast<char>(d.k));
                }
                ++table.length;
            }
            if (table.kind == TableKind::Retlw && printable && text.size() >= 3) {
                table.text = std::move(text);
            }
            found = tables_.emplace(a, std::move(table)).first;
        }
        const CodeTable &table = found->second;
        // BRW jumps relative to the PC; a write to PCL takes PCLATH (the PA
        // bits) for the high bits, so each entry knows them. A RETLW table
        // so returns with its own page in PCLATH.
        const bool relative = DecodeAt(a).op == Op::Brw;
        for (std::uint32_t i = 0; i < table.length; ++i) {
            tableEntry_[table.start + i] = 1;
            const std::uint32_t entry = table.start + i;
            FlowTo(a, entry, relative ? state : ArrivedByPcl(state, entry), owner);
        }
    }

    std::span<const std::uint32_t> words_;
    const CoreDescription &core_;
    TrackedCore c_;
    std::uint32_t size_;
    std::vector<State> rel_;
    std::vector<std::uint32_t> owner_;
    std::vector<std::uint32_t> funcOf_;
    std::vector<std::uint8_t> queued_;
    std::vector<std::uint8_t> tableEntry_;
    std::vector<std::uint8_t> erased_; // in a long run of erased words
    std::vector<Function> funcs_;
    std::unordered_set<std::uint64_t> links_;
    std::map<std::uint32_t, CodeTable> tables_;
    std::vector<std::uint32_t> work_;
    std::vector<std::uint32_t> sharedEntries_; // for the next run
    bool promoted_ = false;
    std::uint32_t resetRoot_ = NoOwner;
    std::uint32_t isrRoot_ = NoOwner;
};

std::uint64_t BankSetOf(const TrackedCore &c, const State &concrete)
{
    const Bits &b = concrete.regs[c.bankReg];
    const std::uint32_t mask = (1u << c.bankBits) - 1u;
    const std::uint32_t known = (b.Known() >> c.bankFirst) & mask;
    const std::uint32_t value = (b.Value() >> c.bankFirst) & known;
    const std::uint32_t free = mask & ~known;
    std::uint64_t banks = 0;
    // Every bank that agrees with the known bits: the subsets of the free ones.
    std::uint32_t subset = free;
    while (true) {
        banks |= std::uint64_t{1} << (value | subset);
        if (subset == 0) {
            break;
        }
        subset = (subset - 1) & free;
    }
    return banks;
}

Effect EffectOf(const Function &f, Reg reg, std::uint32_t first, std::uint32_t bits,
                std::uint32_t &value)
{
    if (f.top) {
        return Effect::Unknown;
    }
    if (!f.summary.valid) {
        return Effect::NeverReturns;
    }
    const Bits &b = f.summary.regs[reg];
    const std::uint32_t mask = ((1u << bits) - 1u) << first;
    if ((b.Entry() & mask) == mask) {
        return Effect::Preserves;
    }
    if ((b.Known() & mask) == mask) {
        value = (b.Value() & mask) >> first;
        return Effect::SetsKnown;
    }
    return Effect::Unknown;
}

void Analyzer::Fill(detail::AddressFacts *facts, std::vector<Label> &labels,
                    std::vector<CodeTable> &tables, std::vector<FunctionSummary> &summaries,
                    std::uint32_t &unfollowed) const
{
    unfollowed = 0;
    std::map<std::uint32_t, LabelKind> kinds;
    const auto addLabel = [&kinds](std::uint32_t address, LabelKind kind) {
        const auto [it, added] = kinds.emplace(address, kind);
        if (!added && kind < it->second) {
            it->second = kind;
        }
    };
    for (std::uint32_t a = 0; a < size_; ++a) {
        detail::AddressFacts &out = facts[a];
        std::optional<std::uint32_t> page;
        std::optional<std::uint32_t> callw;
        if (Reached(a)) {
            const State concrete = Concrete(owner_[a], rel_[a]);
            callw = CallwTarget(concrete);
            out.flags |= FlagReached;
            if (tableEntry_[a] != 0) {
                out.flags |= FlagTableEntry;
            }
            out.banks = BankSetOf(c_, concrete);
            page = PageOf(concrete);
        } else if (c_.pageBits == 0) {
            // One page: a CALL or GOTO goes to its operand whatever ran
            // before, so even words no path reaches get their target.
            page = 0;
        }
        if (page.has_value()) {
            out.flags |= FlagPageKnown;
            out.page = static_cast<std::uint8_t>(*page);
        }
        const Decoded d = DecodeAt(a);
        State scratch = UnknownState();
        switch (Apply(c_, d, scratch)) {
        case Flow::Goto:
        case Flow::Call: {
            const bool call = d.op == Op::Call;
            out.branch = call ? BranchKind::Call : BranchKind::Goto;
            if (!page.has_value()) {
                out.status = BranchStatus::PageUnknown;
                unfollowed += (out.flags & FlagReached) != 0 ? 1 : 0;
                break;
            }
            const std::uint32_t t = AbsoluteTarget(*page, d);
            if (t >= size_) {
                out.status = BranchStatus::OutsideProgram;
                break;
            }
            out.status = BranchStatus::Resolved;
            out.target = t;
            addLabel(t, call ? LabelKind::Function : LabelKind::JumpTarget);
            break;
        }
        case Flow::Bra:
            out.branch = BranchKind::Bra;
            if (const auto t = BraTarget(a, d)) {
                out.status = BranchStatus::Resolved;
                out.target = *t;
                addLabel(*t, LabelKind::JumpTarget);
            } else {
                out.status = BranchStatus::OutsideProgram;
            }
            break;
        case Flow::Computed:
        case Flow::Table:
            out.branch = BranchKind::ComputedJump;
            if ((out.flags & FlagReached) != 0 && tables_.find(a) == tables_.end()) {
                ++unfollowed;
            }
            break;
        case Flow::Callw:
            out.branch = BranchKind::ComputedCall;
            if (callw.has_value() && *callw < size_) {
                out.status = BranchStatus::Resolved;
                out.target = *callw;
                addLabel(*callw, LabelKind::Function);
            } else {
                unfollowed += (out.flags & FlagReached) != 0 ? 1 : 0;
            }
            break;
        default:
            break;
        }
    }
    for (const auto &[address, table] : tables_) {
        tables.push_back(table);
        addLabel(table.start, LabelKind::Table);
    }
    if (resetRoot_ != NoOwner) {
        addLabel(core_.resetVector, LabelKind::ResetVector);
    }
    if (isrRoot_ != NoOwner && funcs_[isrRoot_].concrete.valid) {
        addLabel(*core_.interruptVector, LabelKind::InterruptVector);
    }
    labels.reserve(kinds.size());
    for (const auto &[address, kind] : kinds) {
        labels.push_back(Label{address, kind, LabelName(kind, address)});
    }
    for (const Function &f : funcs_) {
        if (!f.concrete.valid) {
            continue; // an entry kept from an earlier run that nothing reached
        }
        FunctionSummary s;
        s.entry = f.entry;
        s.bank = EffectOf(f, c_.bankReg, c_.bankFirst, c_.bankBits, s.bankValue);
        s.page = EffectOf(f, c_.pageReg, c_.pageFirst, c_.pageBits, s.pageValue);
        summaries.push_back(s);
    }
    std::sort(summaries.begin(), summaries.end(),
              [](const FunctionSummary &x, const FunctionSummary &y) { return x.entry < y.entry; });
}

} // namespace

CoreDescription MakeCoreDescription(CoreKind kind, std::uint32_t programSize,
                                    std::uint32_t bankCount)
{
    CoreDescription core;
    core.kind = kind;
    core.programSize = programSize;
    core.bankCount = bankCount;
    const CoreFacts &facts = FactsOfCore(kind);
    const std::uint32_t pageSize = facts.pageWords;
    core.pageCount = std::max<std::uint32_t>(1, (programSize + pageSize - 1) / pageSize);
    core.resetVector = facts.resetVector;
    core.interruptVector = facts.interruptVector;
    return core;
}

CoreDescription DescribeCore(const Processor &processor)
{
    CoreDescription core = MakeCoreDescription(processor.core, processor.memory.programWords,
                                               std::max<std::uint32_t>(processor.bankCount, 1));
    if (!processor.memory.pages.empty()) {
        core.pageCount = static_cast<std::uint32_t>(processor.memory.pages.size());
    }
    return core;
}

std::string LabelName(LabelKind kind, std::uint32_t address)
{
    const char *prefix = "label_";
    switch (kind) {
    case LabelKind::ResetVector:
        return "reset_vector";
    case LabelKind::InterruptVector:
        return "isr";
    case LabelKind::Function:
        prefix = "func_";
        break;
    case LabelKind::Table:
        prefix = "table_";
        break;
    case LabelKind::JumpTarget:
        break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%s%04X", prefix, address);
    return text;
}

bool CodeAnalysis::IsReached(std::uint32_t address) const
{
    return address < facts_.size() && (facts_[address].flags & FlagReached) != 0;
}

BankSet CodeAnalysis::Banks(std::uint32_t address) const
{
    return address < facts_.size() ? BankSet{facts_[address].banks} : BankSet{};
}

std::optional<std::uint32_t> CodeAnalysis::Page(std::uint32_t address) const
{
    if (address >= facts_.size() || (facts_[address].flags & FlagPageKnown) == 0) {
        return std::nullopt;
    }
    return facts_[address].page;
}

BranchTarget CodeAnalysis::Branch(std::uint32_t address) const
{
    if (address >= facts_.size()) {
        return {};
    }
    const Facts &f = facts_[address];
    return BranchTarget{f.branch, f.status, f.target};
}

bool CodeAnalysis::IsTableEntry(std::uint32_t address) const
{
    return address < facts_.size() && (facts_[address].flags & FlagTableEntry) != 0;
}

const Label *CodeAnalysis::LabelAt(std::uint32_t address) const
{
    const auto it = std::lower_bound(
        labels_.begin(), labels_.end(), address,
        [](const Label &label, std::uint32_t value) { return label.address < value; });
    return it != labels_.end() && it->address == address ? &*it : nullptr;
}

const CodeTable *CodeAnalysis::TableAt(std::uint32_t start) const
{
    const auto it = std::lower_bound(
        tables_.begin(), tables_.end(), start,
        [](const CodeTable &table, std::uint32_t value) { return table.start < value; });
    return it != tables_.end() && it->start == start ? &*it : nullptr;
}

CodeAnalysis AnalyzeCode(std::span<const std::uint32_t> words, const CoreDescription &core)
{
    CodeAnalysis result;
    result.core_ = core;
    Analyzer analyzer(words, core);
    // A run that finds a CALL target only after it reached that address as
    // plain code, or code shared by two functions, gives up precision there;
    // running again with those entries known from the start gets it back. A
    // few extra runs settle real code; the result of any run is sound.
    analyzer.Run({}, false);
    const bool interrupt = analyzer.WantsInterruptRoot();
    std::vector<std::uint32_t> entries;
    if (interrupt) {
        entries = analyzer.Entries();
        analyzer.Run(entries, true);
    }
    for (int rerun = 0; rerun < 4 && analyzer.Promoted(); ++rerun) {
        entries = analyzer.Entries();
        analyzer.Run(entries, interrupt);
    }
    const std::size_t size = std::min<std::size_t>(core.programSize, words.size());
    result.facts_.assign(size, detail::AddressFacts{});
    analyzer.Fill(result.facts_.data(), result.labels_, result.tables_, result.functions_,
                  result.unfollowed_);
    return result;
}

} // namespace orvane
