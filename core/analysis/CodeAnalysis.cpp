#include "analysis/CodeAnalysis.h"

// lib
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"

// Std
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>
#include <unordered_map>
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

// The word's own fields, for running it exactly (see ExactRun).
struct RawFields {
    InstructionId id = InstructionId::Erased;
    std::uint8_t f = 0;
    std::uint8_t b = 0;
    std::uint8_t n = 0;
    bool toFile = false;
    std::uint16_t k = 0;
};

struct Decoded {
    Op op = Op::Plain;
    bool skip = false; // DECFSZ/INCFSZ
    std::uint8_t f = 0;
    std::uint8_t bit = 0;
    std::uint32_t k = 0;
    RawFields raw{};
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

Decoded DecodeOp(const DecodedInstruction &in);

Decoded Decode(const InstructionSet &set, std::uint32_t wordMask, std::uint32_t w)
{
    if (w > wordMask) {
        return WithK(Op::Invalid, 0);
    }
    const DecodedInstruction in = DecodeInstruction(&set, w);
    Decoded d = DecodeOp(in);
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

// The operation of a word below the core's word mask.
Decoded DecodeOp(const DecodedInstruction &in)
{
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

struct alignas(8) State {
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

// JoinBits over every register, eight bytes a step: the fixpoint joins
// states tens of thousands of times, and a register at a time was most of
// what the analysis cost.
bool JoinRegs(std::array<Bits, RegCount> &into, const std::array<Bits, RegCount> &from)
{
    static_assert(std::is_trivially_copyable_v<Bits> && sizeof(Bits) == 3);
    constexpr std::size_t Size = sizeof(into);
    constexpr std::size_t Words = (Size + 7) / 8;
    std::array<std::uint64_t, Words> a{};
    std::array<std::uint64_t, Words> b{};
    std::memcpy(a.data(), into.data(), Size);
    std::memcpy(b.data(), from.data(), Size);
    std::uint64_t grown = 0;
    for (std::size_t w = 0; w < Words; ++w) {
        grown |= b[w] & ~a[w];
        a[w] |= b[w];
    }
    std::memcpy(static_cast<void *>(into.data()), a.data(), Size);
    return grown != 0;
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
    bool changed = JoinRegs(into.regs, from.regs);
    const auto walking = static_cast<std::uint8_t>(into.walking & from.walking);
    const auto walkingIfEntry =
        static_cast<std::uint8_t>(into.walkingIfEntry & from.walkingIfEntry);
    changed = changed || walking != into.walking || walkingIfEntry != into.walkingIfEntry;
    into.walking = walking;
    into.walkingIfEntry = walkingIfEntry;
    return changed;
}

// Compose's registers eight bytes a step, on a little-endian host where the
// bytes of a word lie in address order: each callee byte, or its register's
// mayE byte of the callee ANDed with the caller's byte (for mayE itself, only
// that). Compose runs for every word at every change of the interrupt state.
constexpr std::size_t RegBytes = sizeof(std::array<Bits, RegCount>);
constexpr std::size_t RegWords = (RegBytes + 7) / 8;
using RegLanes = std::array<std::uint64_t, RegWords + 1>; // one word of zeros past the end

struct ComposeMasks {
    RegLanes keep{};  // may0 and may1 bytes
    RegLanes entry{}; // mayE bytes
};

constexpr ComposeMasks MakeComposeMasks()
{
    ComposeMasks masks;
    for (std::size_t j = 0; j < RegBytes; ++j) {
        const std::uint64_t byte = std::uint64_t{0xFF} << (8 * (j % 8));
        (j % 3 == 2 ? masks.entry : masks.keep)[j / 8] |= byte;
    }
    return masks;
}

void ComposeRegs(std::array<Bits, RegCount> &out, const std::array<Bits, RegCount> &caller,
                 const std::array<Bits, RegCount> &callee)
{
    static_assert(std::is_trivially_copyable_v<Bits> && sizeof(Bits) == 3 &&
                  offsetof(Bits, may0) == 0 && offsetof(Bits, may1) == 1 &&
                  offsetof(Bits, mayE) == 2);
    static constexpr ComposeMasks Masks = MakeComposeMasks();
    RegLanes c{};
    RegLanes s{};
    std::memcpy(c.data(), caller.data(), RegBytes);
    std::memcpy(s.data(), callee.data(), RegBytes);
    RegLanes e{};
    for (std::size_t w = 0; w < RegWords; ++w) {
        e[w] = s[w] & Masks.entry[w];
    }
    RegLanes result{};
    for (std::size_t w = 0; w < RegWords; ++w) {
        // Each mayE byte spread down over the two bytes before it, which
        // are its register's may0 and may1.
        const std::uint64_t spread =
            e[w] | (e[w] >> 8 | e[w + 1] << 56) | (e[w] >> 16 | e[w + 1] << 48);
        result[w] = (s[w] & Masks.keep[w]) | (spread & c[w]);
    }
    std::memcpy(static_cast<void *>(out.data()), result.data(), RegBytes);
}

// The state after a function whose effect (relative to its entry) is callee,
// entered with caller: each "as at entry" of the callee becomes what the
// caller had.
State Compose(const State &caller, const State &callee)
{
    State out;
    out.valid = caller.valid && callee.valid;
    if constexpr (std::endian::native == std::endian::little) {
        ComposeRegs(out.regs, caller.regs, callee.regs);
    } else {
        for (std::size_t i = 0; i < RegCount; ++i) {
            const Bits &c = caller.regs[i];
            const Bits &s = callee.regs[i];
            out.regs[i] = Bits{static_cast<std::uint8_t>(s.may0 | (s.mayE & c.may0)),
                               static_cast<std::uint8_t>(s.may1 | (s.mayE & c.may1)),
                               static_cast<std::uint8_t>(s.mayE & c.mayE)};
        }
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
    const Decoded *decoded = nullptr;   // every word below wordMask, as the core runs it
    const Decoded *decodedAt = nullptr; // or, where set, the program's own words by address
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

// The bank offsets an exact run proved a pointer write lands on (0xFF:
// memory with no special register), every time it runs.
using ProvenOffsets = std::vector<std::uint8_t>;

// What exact runs saw one word do: where its writes through a pointer
// landed, where its computed jumps went.
struct RunProof {
    ProvenOffsets offsets;
    std::vector<std::uint32_t> targets;
};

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

// where: a state that knows at least as much of the pointers as s (the
// concrete state of a function's code); nullptr for s itself.
Flow Apply(const TrackedCore &c, const Decoded &d, State &s, const State *where = nullptr,
           const ProvenOffsets *proven = nullptr)
{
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
    const std::uint8_t walks = WalksMemory(c, s);
    s.walking |= walks;
    s.walkingIfEntry |= walks;
    return flow;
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

// What Apply gives for the flow of a word from a state that knows nothing
// (UnknownState), without running it: a write through a pointer then lands
// nowhere known, so only the word's own operation and operand count.
Flow WordFlow(const TrackedCore &c, const Decoded &d)
{
    const Flow next = d.skip ? Flow::Skip : Flow::Next;
    if (d.op == Op::Addfsr || d.op == Op::Moviw || d.op == Op::Movwi) {
        return Flow::Next;
    }
    if (WritesFile(d.op) && IsIndirectFile(c, d.f)) {
        return next;
    }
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
        return pcl ? Flow::Table : Flow::Next;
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

// ---------------------------------------------------------------------------
// Exact runs. Where the analysis's state at a word holds every value a
// stretch of code reads (a loop's counter and pointer set just before it),
// the stretch can be run as the processor runs it, and what it does is then
// known outright: how often the loop goes round and where its pointer points
// each time, through calls, table reads and compare-and-branch tests alike.
// A run gives up at the first value it needs and does not know, at an
// instruction it does not model, or after a fixed number of steps; a run
// that gives up proves nothing. The 14-bit cores only.
// ---------------------------------------------------------------------------

struct ExactByte {
    std::uint8_t value = 0;
    std::uint8_t known = 0; // bits whose value is certain

    [[nodiscard]] bool Full() const { return known == 0xFF; }
};

constexpr ExactByte Exactly(std::uint32_t v)
{
    return ExactByte{static_cast<std::uint8_t>(v), 0xFF};
}

ExactByte FromBits(const Bits &b)
{
    const std::uint8_t known = b.Known();
    return ExactByte{static_cast<std::uint8_t>(b.Value() & known), known};
}

constexpr std::uint8_t StatusC = 0x01;
constexpr std::uint8_t StatusDC = 0x02;
constexpr std::uint8_t StatusZ = 0x04;

// Where a data access lands: a core register by its file offset, a RAM cell
// by its canonical address, or nothing anything here keeps.
struct ExactPlace {
    enum Kind : std::uint8_t { Core, Ram, Other, Unknown } kind = Unknown;
    std::uint32_t where = 0;
};

class ExactRun {
public:
    static constexpr std::uint32_t StepLimit = 1u << 13;

    // volatileOffsets: bank offsets of RAM the interrupt routine may write
    // (all of RAM where it writes through a pointer): a run never trusts
    // what it left there itself.
    ExactRun(const TrackedCore &c, const CoreDescription &core, std::uint32_t size,
             std::span<const std::uint32_t> words, const std::vector<std::uint8_t> &erased,
             const std::vector<bool> &volatileOffsets)
        : c_(c), core_(core), size_(size), words_(words), erased_(erased),
          volatile_(volatileOffsets), ram_(core.ramCells.size(), 0)
    {
    }

    // Runs from start in the state given while the return stack is empty
    // only inside the ranges (pairs of first and last address); every time
    // the word at watch writes through a pointer, the bank offset it writes
    // (0xFF: memory with no special register, as linear memory) goes to the
    // proof's offsets, and where it jumps to its targets. False: the run
    // gave up.
    // budget: steps left to the whole analysis, less what this run takes.
    bool Run(std::uint32_t start, const State &entry, const std::vector<std::uint32_t> &ranges,
             std::uint32_t watch, RunProof &proof, std::uint32_t &budget)
    {
        w_ = FromBits(entry.regs[RegW]);
        status_ = FromBits(entry.regs[RegStatus]);
        pclath_ = FromBits(entry.regs[RegPclath]);
        bsr_ = FromBits(entry.regs[RegBsr]);
        fsr_ = {FromBits(entry.regs[c_.enhanced ? RegFsr0L : RegFsr]),
                FromBits(entry.regs[RegFsr0H]), FromBits(entry.regs[RegFsr1L]),
                FromBits(entry.regs[RegFsr1H])};
        if (!c_.enhanced) {
            fsr_[1] = ExactByte{};
        }
        for (const std::uint32_t cell : ramWritten_) {
            ram_[cell] = 0;
        }
        ramWritten_.clear();
        stack_.clear();
        pc_ = start;
        const auto inside = [&ranges](std::uint32_t a) {
            for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
                if (a >= ranges[i] && a <= ranges[i + 1]) {
                    return true;
                }
            }
            return false;
        };
        for (std::uint32_t step = 0; step < StepLimit; ++step) {
            if (budget == 0) {
                return false;
            }
            --budget;
            if (stack_.empty() && !inside(pc_)) {
                return true;
            }
            if (pc_ >= size_) {
                return false;
            }
            const std::uint32_t word = words_[pc_];
            if (word > c_.wordMask || erased_[pc_] != 0) {
                return false;
            }
            const Decoded &d = c_.decodedAt != nullptr ? c_.decodedAt[pc_] : c_.decoded[word];
            watching_ = pc_ == watch;
            proof_ = &proof;
            bool returned = false;
            if (!Step(d, returned)) {
                return false;
            }
            if (watching_ && (jumpedTo_.has_value())) {
                proof.targets.push_back(*jumpedTo_);
            }
            if (returned && stack_.empty() && pendingExit_) {
                return true; // returned from where the run started
            }
        }
        return false;
    }

private:
    [[nodiscard]] std::uint32_t PcMask() const { return c_.enhanced ? 0x7F : 0x1F; }

    // The one register of a core offset that every bank shares, or nullptr.
    ExactByte *CoreRegister(std::uint32_t offset)
    {
        switch (offset) {
        case 0x03:
            return &status_;
        case 0x0A:
            return &pclath_;
        default:
            break;
        }
        if (c_.enhanced) {
            switch (offset) {
            case 0x04:
            case 0x05:
            case 0x06:
            case 0x07:
                return &fsr_[offset - 4];
            case 0x08:
                return &bsr_;
            case 0x09:
                return &w_;
            default:
                return nullptr;
            }
        }
        return offset == 0x04 ? &fsr_[0] : nullptr;
    }

    [[nodiscard]] bool IsCoreOffset(std::uint32_t offset) const
    {
        return c_.enhanced ? offset <= 0x0B : (offset <= 0x04 || offset == 0x0A || offset == 0x0B);
    }

    [[nodiscard]] ExactPlace Banked(std::uint32_t address) const
    {
        const std::uint32_t offset = address & 0x7F;
        if (IsCoreOffset(offset)) {
            return ExactPlace{ExactPlace::Core, offset};
        }
        if (address < core_.ramCells.size() && core_.ramCells[address] != NoRamCell) {
            return ExactPlace{ExactPlace::Ram, core_.ramCells[address]};
        }
        return ExactPlace{ExactPlace::Other, address};
    }

    // A direct file operand: the core registers in every bank, else the
    // bank the bank bits select.
    [[nodiscard]] ExactPlace Direct(std::uint32_t f) const
    {
        const std::uint32_t offset = f & 0x7F;
        if (IsCoreOffset(offset)) {
            return ExactPlace{ExactPlace::Core, offset};
        }
        std::uint32_t bank = 0;
        if (c_.enhanced) {
            const auto mask = static_cast<std::uint8_t>((1u << c_.bankBits) - 1u);
            if ((bsr_.known & mask) != mask) {
                return ExactPlace{};
            }
            bank = bsr_.value & mask;
        } else {
            const auto mask = static_cast<std::uint8_t>(((1u << c_.bankBits) - 1u) << 5);
            if ((status_.known & mask) != mask) {
                return ExactPlace{};
            }
            bank = (status_.value & mask) >> 5;
        }
        return Banked(bank * 0x80 + offset);
    }

    // Where FSR n (plus a MOVIW/MOVWI offset) points.
    [[nodiscard]] ExactPlace Indirect(std::uint32_t n, std::int32_t offset) const
    {
        if (!c_.enhanced) {
            if (!fsr_[0].Full()) {
                return ExactPlace{};
            }
            std::uint32_t address = fsr_[0].value;
            if (c_.bankBits > 1) {
                if ((status_.known & 0x80) == 0) {
                    return ExactPlace{};
                }
                address |= (status_.value & 0x80u) << 1;
            }
            return Banked(address);
        }
        const ExactByte &low = fsr_[n == 0 ? 0 : 2];
        const ExactByte &high = fsr_[n == 0 ? 1 : 3];
        if (!low.Full() || !high.Full()) {
            return ExactPlace{};
        }
        const std::uint32_t address =
            ((std::uint32_t{high.value} << 8 | low.value) + static_cast<std::uint32_t>(offset)) &
            0xFFFF;
        const std::uint32_t banked = c_.bankBits > 5 ? 0x2000 : 0x1000;
        if (address < banked) {
            return Banked(address);
        }
        if (address >= 0x2000 && address < 0x2000 + 80 * 64) {
            const std::uint32_t i = address - 0x2000;
            const ExactPlace place = Banked((i / 80) * 0x80 + 0x20 + i % 80);
            return place.kind == ExactPlace::Ram ? place : ExactPlace{ExactPlace::Other, address};
        }
        if (address >= 0x8000) {
            return ExactPlace{ExactPlace::Other, address}; // program flash: read-only here
        }
        return ExactPlace{};
    }

    bool Read(const ExactPlace &place, ExactByte &out, std::uint32_t n = 0)
    {
        switch (place.kind) {
        case ExactPlace::Unknown:
            out = ExactByte{};
            return true;
        case ExactPlace::Other:
            out = ExactByte{};
            return true;
        case ExactPlace::Ram: {
            const std::uint16_t held = ram_[place.where];
            const bool changing = !volatile_.empty() && volatile_[place.where & 0x7F];
            out = held != 0 && !changing ? Exactly(held & 0xFFu) : ExactByte{};
            return true;
        }
        case ExactPlace::Core:
            break;
        }
        const std::uint32_t offset = place.where;
        if (offset == 0x00 || (c_.enhanced && offset == 0x01)) {
            if (depth_ > 0) {
                out = Exactly(0); // INDF through INDF
                return true;
            }
            ++depth_;
            const bool ok = Read(Indirect(c_.enhanced ? offset : n, 0), out);
            --depth_;
            return ok;
        }
        if (offset == PclAddress) {
            out = Exactly((pc_ + 1) & 0xFF);
            return true;
        }
        if (ExactByte *reg = CoreRegister(offset)) {
            out = *reg;
            return true;
        }
        out = ExactByte{}; // INTCON and the like: changed by the hardware
        return true;
    }

    // False: the run cannot go on (a write whose place is not known).
    bool Write(const ExactPlace &place, ExactByte value, bool &jumped)
    {
        switch (place.kind) {
        case ExactPlace::Unknown:
            return false;
        case ExactPlace::Other:
            return true;
        case ExactPlace::Ram:
            if (value.Full()) {
                if (ram_[place.where] == 0) {
                    ramWritten_.push_back(place.where);
                }
                ram_[place.where] = static_cast<std::uint16_t>(RamHeld | value.value);
            } else {
                ram_[place.where] = 0;
            }
            return true;
        case ExactPlace::Core:
            break;
        }
        const std::uint32_t offset = place.where;
        if (offset == 0x00 || (c_.enhanced && offset == 0x01)) {
            if (depth_ > 0) {
                return true;
            }
            const ExactPlace target = Indirect(c_.enhanced ? offset : 0, 0);
            Note(target);
            ++depth_;
            const bool ok = Write(target, value, jumped);
            --depth_;
            return ok;
        }
        if (offset == PclAddress) {
            const auto mask = static_cast<std::uint8_t>(PcMask());
            if ((pclath_.known & mask) != mask || !value.Full()) {
                return false;
            }
            pc_ = (std::uint32_t{pclath_.value} & mask) << 8 | value.value;
            jumpedTo_ = pc_;
            jumped = true;
            return true;
        }
        if (offset == 0x03) {
            // TO and PD cannot be written.
            status_.value =
                static_cast<std::uint8_t>((status_.value & 0x18) | (value.value & ~0x18));
            status_.known =
                static_cast<std::uint8_t>((status_.known & 0x18) | (value.known & ~0x18));
            return true;
        }
        if (ExactByte *reg = CoreRegister(offset)) {
            *reg = value;
        }
        return true;
    }

    void Note(const ExactPlace &place)
    {
        if (!watching_) {
            return;
        }
        std::uint8_t offset = 0xFF;
        if (place.kind == ExactPlace::Core) {
            offset = static_cast<std::uint8_t>(place.where);
        } else if (place.kind == ExactPlace::Ram || place.kind == ExactPlace::Other) {
            offset = place.where < 0x2000 ? static_cast<std::uint8_t>(place.where & 0x7F) : 0xFF;
        } else {
            offset = 0xFE; // not known: never recorded, the run gives up first
        }
        proof_->offsets.push_back(offset);
    }

    void SetFlag(std::uint8_t flag, std::optional<bool> value)
    {
        if (!value.has_value()) {
            status_.known = static_cast<std::uint8_t>(status_.known & ~flag);
            return;
        }
        status_.known |= flag;
        status_.value =
            static_cast<std::uint8_t>(*value ? (status_.value | flag) : (status_.value & ~flag));
    }

    void SetZ(const ExactByte &r)
    {
        if (r.Full()) {
            SetFlag(StatusZ, r.value == 0);
        } else if ((r.known & r.value) != 0) {
            SetFlag(StatusZ, false);
        } else {
            SetFlag(StatusZ, std::nullopt);
        }
    }

    [[nodiscard]] std::optional<bool> Flag(std::uint8_t flag) const
    {
        if ((status_.known & flag) == 0) {
            return std::nullopt;
        }
        return (status_.value & flag) != 0;
    }

    // a + b + carry, with C, DC and Z.
    ExactByte Add(ExactByte a, ExactByte b, std::optional<bool> carry)
    {
        if (!a.Full() || !b.Full() || !carry.has_value()) {
            SetFlag(StatusC, std::nullopt);
            SetFlag(StatusDC, std::nullopt);
            SetFlag(StatusZ, std::nullopt);
            return ExactByte{};
        }
        const std::uint32_t in = *carry ? 1u : 0u;
        const std::uint32_t sum = std::uint32_t{a.value} + b.value + in;
        SetFlag(StatusC, sum > 0xFF);
        SetFlag(StatusDC, ((a.value & 0x0Fu) + (b.value & 0x0Fu) + in) > 0x0F);
        const ExactByte r = Exactly(sum);
        SetZ(r);
        return r;
    }

    static ExactByte Not(ExactByte a)
    {
        return ExactByte{static_cast<std::uint8_t>(~a.value), a.known};
    }

    static ExactByte Bitwise(ExactByte a, ExactByte b, Logic logic)
    {
        ExactByte r;
        switch (logic) {
        case Logic::And: {
            const auto zeros =
                static_cast<std::uint8_t>((a.known & ~a.value) | (b.known & ~b.value));
            r.known = static_cast<std::uint8_t>((a.known & b.known) | zeros);
            r.value = static_cast<std::uint8_t>(a.value & b.value & r.known);
            break;
        }
        case Logic::Or: {
            const auto ones = static_cast<std::uint8_t>((a.known & a.value) | (b.known & b.value));
            r.known = static_cast<std::uint8_t>((a.known & b.known) | ones);
            r.value = static_cast<std::uint8_t>((a.value | b.value) & r.known);
            break;
        }
        case Logic::Xor:
            r.known = static_cast<std::uint8_t>(a.known & b.known);
            r.value = static_cast<std::uint8_t>((a.value ^ b.value) & r.known);
            break;
        }
        return r;
    }

    // The program address a CALL or GOTO operand goes to with the page bits.
    bool PageTarget(std::uint32_t k, std::uint32_t &target) const
    {
        const auto mask = static_cast<std::uint8_t>(((1u << c_.pageBits) - 1u) << c_.pageFirst);
        if ((pclath_.known & mask) != mask) {
            return false;
        }
        target = ((std::uint32_t{pclath_.value} & mask) >> c_.pageFirst) << c_.pageShift | k;
        return target < size_;
    }

    bool Call(std::uint32_t target, std::uint32_t back)
    {
        if (stack_.size() >= 16) {
            return false;
        }
        stack_.push_back(back);
        pc_ = target;
        return true;
    }

    // One instruction; false where the run gives up.
    bool Step(const Decoded &d, bool &returned)
    {
        jumpedTo_.reset();
        const RawFields &r = d.raw;
        const std::uint32_t next = pc_ + 1;
        bool jumped = false;
        std::uint32_t skip = 0;
        // A computed result written to STATUS meets the flags the same
        // instruction sets: no run goes through that.
        const auto result = [&](ExactByte value) {
            if (r.toFile) {
                const ExactPlace place = Direct(r.f);
                if (place.kind == ExactPlace::Core && place.where == 0x03) {
                    return false;
                }
                return Write(place, value, jumped);
            }
            w_ = value;
            return true;
        };
        ExactByte f;
        const bool fileForm =
            d.op != Op::Invalid && r.id >= InstructionId::Bcf && r.id <= InstructionId::Xorwf;
        const bool shiftForm = r.id == InstructionId::Addwfc || r.id == InstructionId::Subwfb ||
                               r.id == InstructionId::Lslf || r.id == InstructionId::Lsrf ||
                               r.id == InstructionId::Asrf;
        if ((fileForm || shiftForm) && r.id != InstructionId::Movwf &&
            r.id != InstructionId::Clrf && r.id != InstructionId::Clrw) {
            (void)Read(Direct(r.f), f);
        }
        switch (r.id) {
        case InstructionId::Nop:
            break;
        case InstructionId::Clrwdt:
            status_.value |= 0x18;
            status_.known |= 0x18;
            break;
        case InstructionId::Movlw:
            w_ = Exactly(r.k);
            break;
        case InstructionId::Addlw:
            w_ = Add(w_, Exactly(r.k), false);
            break;
        case InstructionId::Sublw:
            w_ = Add(Exactly(r.k), Not(w_), true);
            break;
        case InstructionId::Andlw:
        case InstructionId::Iorlw:
        case InstructionId::Xorlw:
            w_ = Bitwise(w_, Exactly(r.k),
                         r.id == InstructionId::Andlw
                             ? Logic::And
                             : (r.id == InstructionId::Iorlw ? Logic::Or : Logic::Xor));
            SetZ(w_);
            break;
        case InstructionId::Bcf:
        case InstructionId::Bsf: {
            const auto bit = static_cast<std::uint8_t>(1u << r.b);
            f.value = static_cast<std::uint8_t>(r.id == InstructionId::Bsf ? (f.value | bit)
                                                                           : (f.value & ~bit));
            f.known |= bit;
            if (!Write(Direct(r.f), f, jumped)) {
                return false;
            }
            break;
        }
        case InstructionId::Btfsc:
        case InstructionId::Btfss: {
            const auto bit = static_cast<std::uint8_t>(1u << r.b);
            if ((f.known & bit) == 0) {
                return false;
            }
            const bool set = (f.value & bit) != 0;
            skip = (set == (r.id == InstructionId::Btfss)) ? 1 : 0;
            break;
        }
        case InstructionId::Addwf:
            if (!result(Add(f, w_, false))) {
                return false;
            }
            break;
        case InstructionId::Addwfc:
            if (!result(Add(f, w_, Flag(StatusC)))) {
                return false;
            }
            break;
        case InstructionId::Subwf:
            if (!result(Add(f, Not(w_), true))) {
                return false;
            }
            break;
        case InstructionId::Subwfb:
            if (!result(Add(f, Not(w_), Flag(StatusC)))) {
                return false;
            }
            break;
        case InstructionId::Andwf:
        case InstructionId::Iorwf:
        case InstructionId::Xorwf: {
            const ExactByte v =
                Bitwise(f, w_,
                        r.id == InstructionId::Andwf
                            ? Logic::And
                            : (r.id == InstructionId::Iorwf ? Logic::Or : Logic::Xor));
            SetZ(v);
            if (!result(v)) {
                return false;
            }
            break;
        }
        case InstructionId::Clrf:
            if (!Write(Direct(r.f), Exactly(0), jumped)) {
                return false;
            }
            SetFlag(StatusZ, true);
            break;
        case InstructionId::Clrw:
            w_ = Exactly(0);
            SetFlag(StatusZ, true);
            break;
        case InstructionId::Comf: {
            const ExactByte v = Not(f);
            SetZ(v);
            if (!result(v)) {
                return false;
            }
            break;
        }
        case InstructionId::Decf:
        case InstructionId::Incf:
        case InstructionId::Decfsz:
        case InstructionId::Incfsz: {
            const bool up = r.id == InstructionId::Incf || r.id == InstructionId::Incfsz;
            const ExactByte v = f.Full() ? Exactly(f.value + (up ? 1u : 0xFFu)) : ExactByte{};
            const bool tests = r.id == InstructionId::Decfsz || r.id == InstructionId::Incfsz;
            if (tests) {
                if (!v.Full()) {
                    return false;
                }
                skip = v.value == 0 ? 1 : 0;
            } else {
                SetZ(v);
            }
            if (!result(v)) {
                return false;
            }
            break;
        }
        case InstructionId::Movf:
            SetZ(f);
            if (!result(f)) {
                return false;
            }
            break;
        case InstructionId::Movwf:
            if (!Write(Direct(r.f), w_, jumped)) {
                return false;
            }
            break;
        case InstructionId::Rlf:
        case InstructionId::Rrf: {
            const std::optional<bool> carry = Flag(StatusC);
            if (!f.Full() || !carry.has_value()) {
                SetFlag(StatusC, std::nullopt);
                if (!result(ExactByte{})) {
                    return false;
                }
                break;
            }
            const bool left = r.id == InstructionId::Rlf;
            const std::uint32_t v = left ? (std::uint32_t{f.value} << 1 | (*carry ? 1u : 0u))
                                         : (std::uint32_t{f.value} >> 1 | (*carry ? 0x80u : 0u));
            SetFlag(StatusC, left ? (f.value & 0x80) != 0 : (f.value & 1) != 0);
            if (!result(Exactly(v))) {
                return false;
            }
            break;
        }
        case InstructionId::Lslf:
        case InstructionId::Lsrf:
        case InstructionId::Asrf: {
            if (!f.Full()) {
                SetFlag(StatusC, std::nullopt);
                SetFlag(StatusZ, std::nullopt);
                if (!result(ExactByte{})) {
                    return false;
                }
                break;
            }
            std::uint32_t v = 0;
            if (r.id == InstructionId::Lslf) {
                v = std::uint32_t{f.value} << 1;
                SetFlag(StatusC, (f.value & 0x80) != 0);
            } else {
                v = std::uint32_t{f.value} >> 1 |
                    (r.id == InstructionId::Asrf ? (f.value & 0x80u) : 0u);
                SetFlag(StatusC, (f.value & 1) != 0);
            }
            const ExactByte value = Exactly(v);
            SetZ(value);
            if (!result(value)) {
                return false;
            }
            break;
        }
        case InstructionId::Swapf:
            if (!result(ExactByte{static_cast<std::uint8_t>(f.value << 4 | f.value >> 4),
                                  static_cast<std::uint8_t>(f.known << 4 | f.known >> 4)})) {
                return false;
            }
            break;
        case InstructionId::Goto: {
            std::uint32_t target = 0;
            if (!PageTarget(r.k, target)) {
                return false;
            }
            pc_ = target;
            return true;
        }
        case InstructionId::Call: {
            std::uint32_t target = 0;
            return PageTarget(r.k, target) && Call(target, next);
        }
        case InstructionId::Retlw:
            w_ = Exactly(r.k);
            [[fallthrough]];
        case InstructionId::Return:
        case InstructionId::Retfie:
            if (stack_.empty()) {
                pendingExit_ = true;
                returned = true;
                return true;
            }
            pc_ = stack_.back();
            stack_.pop_back();
            returned = true;
            pendingExit_ = false;
            return true;
        case InstructionId::Movlb:
            bsr_ = Exactly(r.k);
            break;
        case InstructionId::Movlp:
            pclath_ = Exactly(r.k);
            break;
        case InstructionId::Bra: {
            const std::int32_t offset = (r.k & 0x100) != 0 ? static_cast<std::int32_t>(r.k) - 0x200
                                                           : static_cast<std::int32_t>(r.k);
            const std::int64_t target = static_cast<std::int64_t>(next) + offset;
            if (target < 0 || target >= size_) {
                return false;
            }
            pc_ = static_cast<std::uint32_t>(target);
            return true;
        }
        case InstructionId::Brw:
            if (!w_.Full()) {
                return false;
            }
            pc_ = next + w_.value;
            jumpedTo_ = pc_;
            return true;
        case InstructionId::Callw: {
            const auto mask = static_cast<std::uint8_t>(PcMask());
            if ((pclath_.known & mask) != mask || !w_.Full()) {
                return false;
            }
            jumpedTo_ = (std::uint32_t{pclath_.value} & mask) << 8 | w_.value;
            return Call(*jumpedTo_, next);
        }
        case InstructionId::Addfsr:
            if (!StepPointer(r.n, SignedOffset(r.k & 0x3Fu))) {
                return false;
            }
            break;
        case InstructionId::Moviw:
        case InstructionId::Movwi: {
            const bool offsetForm = d.bit == 4;
            const std::int32_t delta = offsetForm ? 0 : ((d.bit & 1u) != 0 ? -1 : 1);
            if (!offsetForm && d.bit < 2 && !StepPointer(r.n, delta)) {
                return false;
            }
            const ExactPlace place = Indirect(r.n, offsetForm ? SignedOffset(r.k & 0x3Fu) : 0);
            if (r.id == InstructionId::Movwi) {
                Note(place);
                ++depth_;
                const bool ok = Write(place, w_, jumped);
                --depth_;
                if (!ok) {
                    return false;
                }
            } else {
                ++depth_;
                (void)Read(place, w_);
                --depth_;
                SetZ(w_);
            }
            if (!offsetForm && d.bit >= 2 && !StepPointer(r.n, delta)) {
                return false;
            }
            break;
        }
        default:
            return false; // SLEEP, RESET, OPTION, TRIS, erased words
        }
        if (jumped) {
            return true;
        }
        pc_ = next + skip;
        return true;
    }

    bool StepPointer(std::uint32_t n, std::int32_t delta)
    {
        ExactByte &low = fsr_[n == 0 ? 0 : 2];
        ExactByte &high = fsr_[n == 0 ? 1 : 3];
        if (!low.Full() || !high.Full()) {
            low = ExactByte{};
            high = ExactByte{};
            return true;
        }
        const std::uint32_t v =
            ((std::uint32_t{high.value} << 8 | low.value) + static_cast<std::uint32_t>(delta)) &
            0xFFFF;
        low = Exactly(v & 0xFF);
        high = Exactly(v >> 8);
        return true;
    }

    const TrackedCore &c_;
    const CoreDescription &core_;
    std::uint32_t size_;
    std::span<const std::uint32_t> words_;
    const std::vector<std::uint8_t> &erased_;
    const std::vector<bool> &volatile_;
    ExactByte w_;
    ExactByte status_;
    ExactByte pclath_;
    ExactByte bsr_;
    std::array<ExactByte, 4> fsr_{};
    // What the run left in each RAM cell (by canonical address): RamHeld
    // and the value, or 0 where it has not written a known value; the cells
    // it wrote, for clearing them at the next run.
    static constexpr std::uint16_t RamHeld = 0x100;
    std::vector<std::uint16_t> ram_;
    std::vector<std::uint32_t> ramWritten_;
    std::vector<std::uint32_t> stack_;
    std::uint32_t pc_ = 0;
    int depth_ = 0; // inside an indirect access
    bool watching_ = false;
    bool pendingExit_ = false;
    RunProof *proof_ = nullptr;
    std::optional<std::uint32_t> jumpedTo_; // a computed jump's target, this step
};

// ---------------------------------------------------------------------------
// The fixpoint
// ---------------------------------------------------------------------------

constexpr std::uint32_t NoOwner = 0xFFFFFFFF;
constexpr std::uint32_t MixedOwner = 0xFFFFFFFE;

// A set of 64-bit keys (never ~0), open addressing: the fixpoint asks it
// tens of thousands of times whether it has seen a link or a watch, where a
// node per key cost more than the rest of the question.
class KeySet {
public:
    // True when the key is new.
    bool Insert(std::uint64_t key)
    {
        if (2 * (count_ + 1) > slots_.size()) {
            Grow();
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == key) {
                return false;
            }
            if (slots_[i] == Empty) {
                slots_[i] = key;
                ++count_;
                return true;
            }
        }
    }

    void Clear()
    {
        std::fill(slots_.begin(), slots_.end(), Empty);
        count_ = 0;
    }

private:
    static constexpr std::uint64_t Empty = ~std::uint64_t{0};

    static std::size_t Hash(std::uint64_t key)
    {
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDull;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }

    void Grow()
    {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(256, 2 * old.size()), Empty);
        count_ = 0;
        for (const std::uint64_t key : old) {
            if (key != Empty) {
                (void)Insert(key);
            }
        }
    }

    std::vector<std::uint64_t> slots_;
    std::size_t count_ = 0;
};

struct Function {
    std::uint32_t entry = 0;
    State concrete;                     // join of the states callers enter with
    State summary;                      // join of the states at its returns, relative to entry
    bool top = false;                   // effect given up on: everything unknown after a call
    std::vector<std::uint32_t> callers; // redone when summary changes
    std::vector<std::uint32_t> concreteSites; // redone when concrete changes
};

using detail::FlagPageKnown;
using detail::FlagReached;
using detail::FlagTableEntry;

std::uint64_t BankSetOf(const TrackedCore &c, const State &concrete);

class Analyzer {
public:
    Analyzer(std::span<const std::uint32_t> words, const CoreDescription &core,
             const AnalysisOptions &options)
        : words_(words), core_(core), c_(FactsOf(core)),
          size_(static_cast<std::uint32_t>(std::min<std::size_t>(core.programSize, words.size())))
    {
        exactRuns_ = options.exactRuns;
        // A program smaller than its core's word space decodes its own words
        // (an 8K-word one half as many as the table, and half the fresh
        // pages); a larger one reads the table of every word, built once.
        const CoreKind kind = CoreForBanks(core.kind, core.bankCount);
        if (size_ <= c_.wordMask) {
            const InstructionSet &set = CoreRunsSetOf(kind);
            decodedAt_.reserve(size_);
            for (std::uint32_t a = 0; a < size_; ++a) {
                decodedAt_.push_back(Decode(set, c_.wordMask, words_[a]));
            }
            c_.decodedAt = decodedAt_.data();
        } else {
            c_.decoded = DecodeTableOf(kind, c_.wordMask);
        }
        data_.assign(size_, 0);
        for (const auto &[first, last] : options.data) {
            for (std::uint32_t a = first; a <= last && a < size_; ++a) {
                data_[a] = 1;
            }
        }
        for (const std::uint32_t entry : options.entries) {
            if (entry < size_ && data_[entry] == 0) {
                userEntries_.push_back(entry);
            }
        }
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
        if (!c_.twelveBit) {
            jumpsByOperand_.resize(std::size_t{1} << c_.pageShift);
            for (std::uint32_t a = 0; a < size_; ++a) {
                const Decoded &d = DecodeAt(a);
                if (d.op == Op::Goto || d.op == Op::Call) {
                    jumpsByOperand_[d.k & ((1u << c_.pageShift) - 1u)].push_back(a);
                } else if (d.op == Op::Bra) {
                    if (const auto t = BraTarget(a, d)) {
                        brasByTarget_[*t].push_back(a);
                    }
                } else if (d.op == Op::Brw) {
                    brws_.push_back(a);
                }
            }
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
        links_.Clear();
        for (const std::uint32_t x : watched_) {
            watchers_[x].clear();
        }
        watched_.clear();
        watchers_.resize(size_);
        watchKeys_.Clear();
        waysSeen_.assign(WaysSeenSize, WaySeen{});
        tables_.clear();
        pointerJumps_.clear();
        proofSites_.clear();
        isrWrites_.clear();
        runCache_.clear();
        runBudget_ = RunBudget;
        proofBudget_ = ProofBudget;
        work_.clear();
        sharedEntries_.clear();
        promoted_ = false;
        resetRoot_ = NoOwner;
        isrRoot_ = NoOwner;

        for (std::uint32_t entry : knownEntries) {
            CreateFunction(entry);
        }
        if (core_.resetVector < size_ && data_[core_.resetVector] == 0) {
            resetRoot_ = CreateFunction(core_.resetVector);
            JoinConcrete(resetRoot_, ResetState());
        }
        // The classic 12-bit core starts at its last word, with the page
        // bits clear, and runs on from there into word 0 (the word holds
        // the oscillator calibration MOVLW, or a GOTO on parts without it).
        if (const std::uint32_t top = TopResetWord(); top != NoOwner) {
            JoinConcrete(CreateFunction(top), ResetState());
        }
        // What leads to a user's entry is not known, so neither is the
        // state it starts in, but for the page bits: a CALL, GOTO or write
        // to PCL that lands there took them from the entry's own address.
        for (const std::uint32_t entry : userEntries_) {
            JoinConcrete(CreateFunction(entry), Arrived(UnknownState(), entry >> c_.pageShift));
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
            // Runs made while the interrupt routine was known only in part
            // are made again once it writes more.
            if (isrRoot_ != NoOwner && !proofSites_.empty()) {
                std::vector<bool> writes = IsrWrites();
                if (writes != isrWrites_) {
                    isrWrites_ = std::move(writes);
                    for (const std::uint32_t a : proofSites_) {
                        Queue(a);
                    }
                }
            }
        } while (!work_.empty() ||
                 (isrRoot_ != NoOwner && JoinConcrete(isrRoot_, InterruptedState())));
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
        if (w > c_.wordMask || data_[a] != 0) {
            return invalid;
        }
        // An erased word inside a run of them is no MOVWI the program runs.
        static const Decoded plain{Op::Plain};
        const Decoded &d = c_.decodedAt != nullptr ? c_.decodedAt[a] : c_.decoded[w];
        return d.op == Op::Movwi && erased_[a] != 0 ? plain : d;
    }

    // True when the general rule would let a write through a pointer at
    // this word change a tracked register: the pointer is neither known
    // nor proven elsewhere.
    [[nodiscard]] bool MayReachTracked(const Decoded &d, const State &concrete) const
    {
        if (c_.twelveBit) {
            return false;
        }
        Reach reach;
        if (d.op == Op::Movwi) {
            State pointers = concrete;
            if (d.bit < 2) {
                StepFsr(pointers, d.f, (d.bit & 1u) != 0 ? -1 : 1);
            }
            reach = ReachOf(c_, pointers, d.f, d.bit == 4 ? SignedOffset(d.k) : 0);
        } else if (WritesFile(d.op) && IsIndirectFile(c_, d.f)) {
            reach = ReachOf(c_, concrete, d.f, 0);
        } else {
            return false;
        }
        const std::uint8_t mask = OffsetMask(c_);
        if (reach.none || reach.known == mask) {
            return false;
        }
        for (std::uint32_t offset = 0; offset < c_.regOf.size() && offset <= mask; ++offset) {
            if (c_.regOf[offset] != NoReg && reach.May(offset)) {
                return true;
            }
        }
        return false;
    }

    [[nodiscard]] bool IsSkip(std::uint32_t a) const
    {
        const Decoded &d = DecodeAt(a);
        return d.skip || d.op == Op::Btfsc || d.op == Op::Btfss;
    }

    // True when x (inside [lo, hi]) can be entered other than from the
    // word before it or from inside [lo, hi]: a GOTO or CALL outside that
    // goes there or whose page is not known, a BRA or BRW outside that may
    // go there, a function entry, a vector, a table entry, or the word
    // after a skip before lo. A GOTO or CALL no path reaches yet is no way
    // in; the proof for site is redone when one is reached.
    [[nodiscard]] bool EnteredFromOutside(std::uint32_t x, std::uint32_t lo, std::uint32_t hi,
                                          std::uint32_t site)
    {
        const auto outside = [lo, hi](std::uint32_t a) { return a < lo || a > hi; };
        if (x == core_.resetVector || (core_.interruptVector && x == *core_.interruptVector) ||
            funcOf_[x] != NoOwner || tableEntry_[x] != 0) {
            return true;
        }
        for (const std::uint32_t a : jumpsByOperand_[x & ((1u << c_.pageShift) - 1u)]) {
            if (!outside(a)) {
                continue;
            }
            if (!WatchWayIn(a, site)) {
                continue;
            }
            const auto page = ConcretePage(owner_[a], rel_[a]);
            if (!page || AbsoluteTarget(*page, DecodeAt(a)) == x) {
                return true;
            }
        }
        if (const auto it = brasByTarget_.find(x); it != brasByTarget_.end()) {
            if (std::any_of(it->second.begin(), it->second.end(), outside)) {
                return true;
            }
        }
        const auto first = std::lower_bound(brws_.begin(), brws_.end(), x >= 256 ? x - 256 : 0);
        for (auto it = first; it != brws_.end() && *it < x; ++it) {
            if (outside(*it)) {
                return true;
            }
        }
        if (x == lo + 1 && lo > 0 && IsSkip(lo - 1)) {
            return true;
        }
        // A run of RETLW or GOTO words right after a computed jump: its
        // entries are jumped to.
        const Op op = DecodeAt(x).op;
        if (op == Op::Retlw || op == Op::Goto) {
            const std::uint32_t b = RunStart(x, op);
            if (b > 0) {
                const Decoded &j = DecodeAt(b - 1);
                const bool pcl = j.f == PclAddress && (j.op == Op::Addwf || j.op == Op::Movwf);
                if (j.op == Op::Brw || pcl) {
                    return true;
                }
            }
        }
        return false;
    }

    // Watch(i, site) and, where i is reached, Link(owner_[i], site, true), for
    // a word i that may lead into a proof's window; true when i is reached.
    // A site's proof is redone many times over the same ways in, so a small
    // table of the pairs this run has recorded spares most set lookups.
    bool WatchWayIn(std::uint32_t i, std::uint32_t site)
    {
        const std::uint32_t owner = Reached(i) ? owner_[i] : NoOwner;
        WaySeen &seen = waysSeen_[(i * 0x9E3779B1u ^ site) & (WaysSeenSize - 1)];
        if (seen.word != i || seen.site != site || seen.owner != owner) {
            Watch(i, site);
            if (owner != NoOwner) {
                Link(owner, site, true);
            }
            seen = WaySeen{i, site, owner};
        }
        return owner != NoOwner;
    }

    // The first word of the run of words like x's (op) that ends at x, at
    // most 256 back: the same long GOTO tables are walked for every window
    // the proofs check, so each run's start is found once.
    [[nodiscard]] std::uint32_t RunStart(std::uint32_t x, Op op)
    {
        const auto known = runStarts_.find(x);
        if (known != runStarts_.end()) {
            return known->second;
        }
        std::uint32_t b = x;
        while (b > 0 && x - b < 256 && DecodeAt(b - 1).op == op) {
            --b;
        }
        runStarts_.emplace(x, b);
        return b;
    }

    // What the word at p does to the flow from any state (Apply on the
    // unknown state), asked again for the same words by every proof.
    [[nodiscard]] Flow FlowOfWord(std::uint32_t p)
    {
        const auto known = flowOfWord_.find(p);
        if (known != flowOfWord_.end()) {
            return known->second;
        }
        const Flow flow = WordFlow(c_, DecodeAt(p));
        flowOfWord_.emplace(p, flow);
        return flow;
    }

    // The first word of the straight-line code that leads into [from, hi]:
    // back from `from` while the word before falls through and the word is
    // entered from nowhere else.
    [[nodiscard]] std::uint32_t WindowStart(std::uint32_t from, std::uint32_t hi,
                                            std::uint32_t site)
    {
        constexpr std::uint32_t MaxBack = 40;
        std::uint32_t s0 = from;
        while (s0 > 0 && from - s0 < MaxBack && !EnteredFromOutside(s0, s0, hi, site)) {
            const std::uint32_t p = s0 - 1;
            if (!Reached(p)) {
                break;
            }
            const Op op = DecodeAt(p).op;
            const Flow flow = FlowOfWord(p);
            // A GOTO or BRA a skip passes over: the code goes on past it,
            // and the start moves to the skip at once (a start right after
            // a skip would be entered from it twice).
            if ((flow == Flow::Goto || flow == Flow::Bra) && p > 0 && Reached(p - 1) &&
                IsSkip(p - 1) && from - p < MaxBack && !EnteredFromOutside(p, p - 1, hi, site)) {
                s0 = p - 1;
                continue;
            }
            if (op == Op::Invalid || op == Op::Unknown ||
                (flow != Flow::Next && flow != Flow::Skip && flow != Flow::Call)) {
                break;
            }
            s0 = p;
        }
        return s0;
    }

    // Runs the code from s0 exactly (see ExactRun) with the analysis's
    // state there, staying in the ranges at the run's own level; the site
    // is redone when that state changes.
    bool RunWindow(std::uint32_t a, std::uint32_t s0, const std::vector<std::uint32_t> &ranges,
                   RunProof &proof)
    {
        if (!Reached(s0) || (s0 > 0 && IsSkip(s0 - 1) && Reached(s0 - 1))) {
            return false;
        }
        Watch(s0, a);
        Link(owner_[s0], a, true);
        proofSites_.insert(a);
        // The same run from the same state gives the same answer: sites are
        // processed many times while the fixpoint settles elsewhere.
        const State entry = Concrete(owner_[s0], rel_[s0]);
        CachedRun &cached = runCache_[std::uint64_t{a} << 32 | s0];
        if (!cached.valid || !(cached.entry == entry) || cached.ranges != ranges ||
            cached.isrWrites != isrWrites_) {
            ExactRun run(c_, core_, size_, words_, erased_, isrWrites_);
            cached.found = RunProof{};
            cached.ok = run.Run(s0, entry, ranges, a, cached.found, runBudget_);
            cached.valid = true;
            cached.entry = entry;
            cached.ranges = ranges;
            cached.isrWrites = isrWrites_;
        }
        if (!cached.ok) {
            return false;
        }
        const RunProof &found = cached.found;
        proof.offsets.insert(proof.offsets.end(), found.offsets.begin(), found.offsets.end());
        proof.targets.insert(proof.targets.end(), found.targets.begin(), found.targets.end());
        return true;
    }

    // What the word at a does each time it runs (where a write through a
    // pointer lands, where a computed jump goes), proven by running the
    // code before it exactly: the loop around a (up to the GOTO or BRA that
    // goes back before it) from the straight-line code leading into it;
    // where that code starts a function, from each way into the function
    // instead, and so on up to three calls out.
    std::optional<RunProof> ProveByRuns(std::uint32_t a)
    {
        if (c_.twelveBit || !exactRuns_ || runBudget_ == 0 || proofBudget_ == 0) {
            return std::nullopt;
        }
        --proofBudget_;
        constexpr std::uint32_t MaxLoop = 48;
        std::uint32_t e = a;
        std::uint32_t h = a;
        for (std::uint32_t j = a + 1; j < size_ && j <= a + MaxLoop; ++j) {
            const Decoded &d = DecodeAt(j);
            if (d.op == Op::Goto || d.op == Op::Bra) {
                const std::uint32_t pageMask = (1u << c_.pageShift) - 1u;
                const std::optional<std::uint32_t> t =
                    d.op == Op::Bra ? BraTarget(j, d)
                                    : std::optional<std::uint32_t>((j & ~pageMask) | d.k);
                if (t && *t <= a && a - *t <= MaxLoop) {
                    e = j;
                    h = *t;
                    break;
                }
                continue;
            }
            if (d.op == Op::Return || d.op == Op::Retlw || d.op == Op::Retfie ||
                d.op == Op::Invalid || d.op == Op::Reset) {
                break;
            }
        }
        RunProof proof;
        if (!ProveFrom(a, h, e, {}, 0, proof)) {
            return std::nullopt;
        }
        const auto unique = [](auto &list) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        };
        unique(proof.offsets);
        unique(proof.targets);
        return proof;
    }

    // The code [from, hi] run from the straight-line code before it.
    bool ProveFrom(std::uint32_t a, std::uint32_t from, std::uint32_t hi,
                   std::vector<std::uint32_t> ranges, int depth, RunProof &proof)
    {
        const std::uint32_t s0 = WindowStart(from, hi, a);
        for (std::uint32_t x = s0 + 1; x <= hi; ++x) {
            if (EnteredFromOutside(x, s0, hi, a)) {
                return false;
            }
        }
        ranges.push_back(s0);
        ranges.push_back(hi);
        if (RunWindow(a, s0, ranges, proof)) {
            return true;
        }
        // A longer run may fail where a shorter one holds (a call it cannot
        // run exactly, whose summary the analysis has): from after each of
        // the last few CALLs in the window too.
        constexpr int MaxRetries = 3;
        int retries = 0;
        for (std::uint32_t c = std::min(from, hi); c > s0 && retries < MaxRetries; --c) {
            if (DecodeAt(c - 1).op != Op::Call) {
                continue;
            }
            ++retries;
            std::vector<std::uint32_t> shorter = ranges;
            shorter[shorter.size() - 2] = c;
            if (RunWindow(a, c, shorter, proof)) {
                return true;
            }
        }
        // Or from the end of each of the last few loops before it: a loop
        // that came before left its counter and pointer in states the
        // analysis knows, where code before it may have set values a run
        // cannot follow (an AND into STATUS).
        retries = 0;
        for (std::uint32_t c = std::min(from, hi); c > s0 + 1 && retries < MaxRetries; --c) {
            const Decoded &back = DecodeAt(c - 1);
            if (back.op != Op::Goto && back.op != Op::Bra) {
                continue;
            }
            const std::uint32_t pageMask = (1u << c_.pageShift) - 1u;
            const std::optional<std::uint32_t> t =
                back.op == Op::Bra ? BraTarget(c - 1, back)
                                   : std::optional<std::uint32_t>(((c - 1) & ~pageMask) | back.k);
            if (!t || *t >= c - 1 || *t < s0) {
                continue;
            }
            ++retries;
            bool closed = true;
            for (std::uint32_t x = c + 1; x <= hi && closed; ++x) {
                closed = !EnteredFromOutside(x, c, hi, a);
            }
            std::vector<std::uint32_t> shorter = ranges;
            shorter[shorter.size() - 2] = c;
            if (closed && RunWindow(a, c, shorter, proof)) {
                return true;
            }
        }
        constexpr int MaxDepth = 3;
        return funcOf_[s0] != NoOwner && depth < MaxDepth &&
               ProveFromCallers(a, s0, ranges, depth + 1, proof);
    }

    // The code from h, a function's entry, run from each way into the
    // function (CALL, GOTO, BRA or the word before falling in).
    bool ProveFromCallers(std::uint32_t a, std::uint32_t h,
                          const std::vector<std::uint32_t> &ranges, int depth, RunProof &proof)
    {
        constexpr std::size_t MaxSites = 16;
        const std::uint32_t f = funcOf_[h];
        if (f == resetRoot_ || f == isrRoot_ || funcs_[f].top) {
            return false;
        }
        const auto inside = [&ranges](std::uint32_t x) {
            for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
                if (x >= ranges[i] && x <= ranges[i + 1]) {
                    return true;
                }
            }
            return false;
        };
        std::vector<std::uint32_t> sites;
        for (const std::uint32_t i : jumpsByOperand_[h & ((1u << c_.pageShift) - 1u)]) {
            if (!inside(i)) {
                sites.push_back(i);
            }
        }
        if (const auto it = brasByTarget_.find(h); it != brasByTarget_.end()) {
            for (const std::uint32_t i : it->second) {
                if (!inside(i)) {
                    sites.push_back(i);
                }
            }
        }
        if (h > 0 && !inside(h - 1)) {
            sites.push_back(h - 1);
        }
        // Every way the analysis followed in is among them.
        for (const std::uint32_t site : funcs_[f].callers) {
            if (!inside(site) && std::find(sites.begin(), sites.end(), site) == sites.end()) {
                return false;
            }
        }
        if (sites.size() > MaxSites) {
            return false;
        }
        for (const std::uint32_t i : sites) {
            if (!WatchWayIn(i, a)) {
                continue;
            }
            const Decoded &d = DecodeAt(i);
            if (d.op == Op::Goto || d.op == Op::Call) {
                const auto page = ConcretePage(owner_[i], rel_[i]);
                if (!page) {
                    return false;
                }
                if (AbsoluteTarget(*page, d) != h) {
                    continue;
                }
            } else if (i + 1 == h && d.op != Op::Bra) {
                const Flow flow = FlowOfWord(i);
                if (flow != Flow::Next && flow != Flow::Skip) {
                    continue; // does not fall into h
                }
            }
            if (!ProveFrom(a, i, i, ranges, depth, proof)) {
                return false;
            }
        }
        return true;
    }

    // The bank offsets of RAM the interrupt routine, and every function it
    // calls, may write directly, less those it restores (IsrRestores);
    // every offset where any of it writes through a pointer. Code shared
    // with other functions counts as its.
    [[nodiscard]] std::vector<bool> IsrWrites() const { return IsrWrites(isrRoot_); }

    // The same for the code of function root and every function it calls.
    [[nodiscard]] std::vector<bool> IsrWrites(std::uint32_t root) const
    {
        std::vector<bool> in(funcs_.size(), false);
        in[root] = true;
        std::vector<bool> writes(0x80, false);
        bool grew = true;
        while (grew) {
            grew = false;
            for (std::uint32_t x = 0; x < size_; ++x) {
                const std::uint32_t owner = owner_[x];
                if (!Reached(x) || (owner != MixedOwner && (!IsFunction(owner) || !in[owner]))) {
                    continue;
                }
                const Decoded &d = DecodeAt(x);
                if (d.op == Op::Movwi || (WritesFile(d.op) && IsIndirectFile(c_, d.f))) {
                    return std::vector<bool>(0x80, true);
                }
                const bool jump =
                    (WritesFile(d.op) && d.f == PclAddress) || d.op == Op::Brw || d.op == Op::Callw;
                if (jump && tables_.find(x) == tables_.end()) {
                    return std::vector<bool>(0x80, true); // goes somewhere unknown
                }
                if (WritesFile(d.op)) {
                    writes[d.f & 0x7Fu] = true;
                }
                if (d.op == Op::Call || d.op == Op::Goto || d.op == Op::Bra) {
                    const auto page = ConcretePage(owner, rel_[x]);
                    const std::uint32_t t = d.op == Op::Bra ? BraTarget(x, d).value_or(size_)
                                            : page          ? AbsoluteTarget(*page, d)
                                                            : size_;
                    if (t >= size_ && d.op == Op::Call) {
                        return std::vector<bool>(0x80, true); // calls somewhere unknown
                    }
                    if (t < size_ && funcOf_[t] != NoOwner && !in[funcOf_[t]]) {
                        in[funcOf_[t]] = true;
                        grew = true;
                    }
                }
            }
        }
        if (root == isrRoot_) {
            const std::vector<bool> restored = IsrRestores();
            for (std::size_t o = 0; o < writes.size(); ++o) {
                writes[o] = writes[o] && !restored[o];
            }
        }
        return writes;
    }

    // The RAM offsets the interrupt routine gives back as it found them on
    // every way out: it saves a cell (MOVF X,W / MOVWF S) and puts the copy
    // back (MOVF S,W / MOVWF X) before RETFIE, as compilers save their
    // scratch registers. The interrupted code never sees what the routine
    // did there in between. Only the routine's own code is followed, with
    // the bank the analysis proves at each word; a call forgets every cell
    // its callee may write, and anything the rule cannot follow (a computed
    // jump, a jump into other code, a write through a pointer) proves
    // nothing.
    [[nodiscard]] std::vector<bool> IsrRestores() const
    {
        std::vector<bool> none(0x80, false);
        if (isrRoot_ == NoOwner || core_.ramCells.empty()) {
            return none;
        }
        // What a cell (by canonical RAM address) or W holds: the entry value
        // of the cell of that number, W's entry value, or anything.
        constexpr std::int32_t Anything = -1;
        constexpr std::int32_t EntryW = -2;
        struct Held {
            bool valid = false;
            std::int32_t w = EntryW;
            std::map<std::uint32_t, std::int32_t> cells; // absent: its own entry value
        };
        const auto join = [&](Held &into, const Held &from) {
            if (!into.valid) {
                into = from;
                return true;
            }
            bool changed = false;
            if (into.w != from.w && into.w != Anything) {
                into.w = Anything;
                changed = true;
            }
            const auto value = [](const Held &h, std::uint32_t cell) {
                const auto it = h.cells.find(cell);
                return it != h.cells.end() ? it->second : static_cast<std::int32_t>(cell);
            };
            std::vector<std::uint32_t> keys;
            for (const auto &[cell, token] : from.cells) {
                keys.push_back(cell);
            }
            for (const auto &[cell, token] : into.cells) {
                keys.push_back(cell);
            }
            for (const std::uint32_t cell : keys) {
                const std::int32_t mine = value(into, cell);
                if (mine != value(from, cell) && mine != Anything) {
                    into.cells[cell] = Anything;
                    changed = true;
                }
            }
            return changed;
        };
        // The RAM cells a direct operand at x may be.
        const auto cellsOf = [&](std::uint32_t x, std::uint8_t f) {
            std::vector<std::uint32_t> cells;
            const std::uint64_t banks = BankSetOf(c_, Concrete(owner_[x], rel_[x]));
            for (std::uint32_t b = 0; b < 64; ++b) {
                const std::uint32_t address = b * 0x80 + (f & 0x7Fu);
                if (((banks >> b) & 1u) != 0 && address < core_.ramCells.size() &&
                    core_.ramCells[address] != NoRamCell) {
                    cells.push_back(core_.ramCells[address]);
                }
            }
            return cells;
        };
        std::map<std::uint32_t, Held> at;
        std::vector<std::uint32_t> work{*core_.interruptVector};
        at[*core_.interruptVector].valid = true;
        std::vector<bool> written(0x80, false);
        std::vector<Held> exits;
        std::map<std::uint32_t, std::vector<bool>> calleeWrites;
        const auto flowTo = [&](std::uint32_t t, const Held &h) {
            if (t >= size_ || !Reached(t) || owner_[t] != isrRoot_ ||
                (funcOf_[t] != NoOwner && funcOf_[t] != isrRoot_)) {
                return false; // into code the routine does not own
            }
            if (join(at[t], h)) {
                work.push_back(t);
            }
            return true;
        };
        while (!work.empty()) {
            const std::uint32_t x = work.back();
            work.pop_back();
            Held h = at[x];
            const Decoded &d = DecodeAt(x);
            if (d.op == Op::Movwi || (WritesFile(d.op) && IsIndirectFile(c_, d.f))) {
                return none;
            }
            State scratch = EntryState();
            const Flow flow = Apply(c_, d, scratch);
            const bool keepsW = scratch.regs[RegW] == EntryState().regs[RegW];
            std::int32_t w = keepsW ? h.w : Anything;
            if (d.op == Op::MovfW) {
                const std::vector<std::uint32_t> cells = cellsOf(x, d.f);
                w = Anything;
                if (cells.size() == 1) {
                    const auto it = h.cells.find(cells[0]);
                    w = it != h.cells.end() ? it->second : static_cast<std::int32_t>(cells[0]);
                }
            }
            if (WritesFile(d.op)) {
                const std::vector<std::uint32_t> cells = cellsOf(x, d.f);
                for (const std::uint32_t cell : cells) {
                    h.cells[cell] = d.op == Op::Movwf && cells.size() == 1 ? h.w : Anything;
                    written[cell & 0x7Fu] = true;
                }
            }
            h.w = w;
            const auto page = PageOf(Concrete(owner_[x], rel_[x]));
            switch (flow) {
            case Flow::Next:
                if (!flowTo(x + 1, h)) {
                    return none;
                }
                break;
            case Flow::Skip:
                if (!flowTo(x + 1, h) || !flowTo(x + 2, h)) {
                    return none;
                }
                break;
            case Flow::Return:
                exits.push_back(h);
                break;
            case Flow::Stop:
                break;
            case Flow::Goto:
            case Flow::Bra: {
                const std::optional<std::uint32_t> t =
                    flow == Flow::Bra ? BraTarget(x, d)
                    : page            ? std::optional<std::uint32_t>(AbsoluteTarget(*page, d))
                                      : std::nullopt;
                if (!t || !flowTo(*t, h)) {
                    return none;
                }
                break;
            }
            case Flow::Call: {
                const std::uint32_t t = page ? AbsoluteTarget(*page, d) : size_;
                if (t >= size_ || funcOf_[t] == NoOwner) {
                    return none;
                }
                auto known = calleeWrites.find(funcOf_[t]);
                if (known == calleeWrites.end()) {
                    known = calleeWrites.emplace(funcOf_[t], IsrWrites(funcOf_[t])).first;
                }
                const std::vector<bool> &callee = known->second;
                for (std::uint32_t o = 0; o < 0x80; ++o) {
                    if (!callee[o]) {
                        continue;
                    }
                    for (std::uint32_t b = 0; b < 64; ++b) {
                        const std::uint32_t address = b * 0x80 + o;
                        if (address < core_.ramCells.size() &&
                            core_.ramCells[address] != NoRamCell) {
                            h.cells[core_.ramCells[address]] = Anything;
                            written[o] = true;
                        }
                    }
                }
                h.w = Anything;
                if (!flowTo(x + 1, h)) {
                    return none;
                }
                break;
            }
            default:
                return none; // a computed jump or call
            }
        }
        std::vector<bool> restored(0x80, false);
        for (std::uint32_t o = 0; o < 0x80; ++o) {
            restored[o] = written[o];
        }
        for (const Held &h : exits) {
            for (const auto &[cell, token] : h.cells) {
                if (token != static_cast<std::int32_t>(cell)) {
                    restored[cell & 0x7Fu] = false;
                }
            }
        }
        return restored;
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

    // The last program word of a classic 12-bit part, where it holds
    // something other than the erased value; NoOwner elsewhere.
    [[nodiscard]] std::uint32_t TopResetWord() const
    {
        if (!c_.twelveBit || c_.enhanced || size_ != core_.programSize || size_ == 0) {
            return NoOwner;
        }
        const std::uint32_t top = size_ - 1;
        if (top == core_.resetVector || data_[top] != 0 || words_[top] == BlankWord ||
            words_[top] == c_.wordMask) {
            return NoOwner;
        }
        return top;
    }

    // The word at the interrupt vector is worth a root only where something
    // lies there.
    [[nodiscard]] bool InterruptVectorHoldsCode() const
    {
        if (!core_.interruptVector.has_value()) {
            return false;
        }
        const std::uint32_t vector = *core_.interruptVector;
        if (vector >= size_ || vector == core_.resetVector || data_[vector] != 0) {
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

    // PageOf(Concrete(owner, rel)) from the page register alone: the proofs
    // ask it for every jump into each window they check, where the whole
    // state cost more than the rest of the check.
    [[nodiscard]] std::optional<std::uint32_t> ConcretePage(std::uint32_t owner,
                                                            const State &rel) const
    {
        State page;
        if (IsFunction(owner) && funcs_[owner].concrete.valid) {
            const Bits &caller = funcs_[owner].concrete.regs[c_.pageReg];
            const Bits &callee = rel.regs[c_.pageReg];
            page.regs[c_.pageReg] =
                Bits{static_cast<std::uint8_t>(callee.may0 | (callee.mayE & caller.may0)),
                     static_cast<std::uint8_t>(callee.may1 | (callee.mayE & caller.may1)),
                     static_cast<std::uint8_t>(callee.mayE & caller.mayE)};
        } else {
            page.regs[c_.pageReg] = StripBits(rel.regs[c_.pageReg]);
        }
        return PageOf(page);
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
    // routine's own code: of Concrete(owner_[a], rel_[a]). The join of a
    // function's words is taken first and composed with its callers' state
    // once: Compose distributes over the join of the registers, and of the
    // walking bits too where each word's walkingIfEntry counts as
    // walking | walkingIfEntry (a bit walking already walks whatever the
    // entry did). Strip distributes likewise, so the words of no function
    // with a known entry state are joined as they are and stripped once.
    [[nodiscard]] State InterruptedState() const
    {
        std::vector<State> byFunction(funcs_.size());
        State others;
        for (std::uint32_t a = 0; a < size_; ++a) {
            const std::uint32_t owner = owner_[a];
            if (owner == isrRoot_ || !Reached(a)) {
                continue;
            }
            if (IsFunction(owner) && funcs_[owner].concrete.valid) {
                State rel = rel_[a];
                rel.walkingIfEntry |= rel.walking;
                (void)JoinInto(byFunction[owner], rel);
            } else {
                (void)JoinInto(others, rel_[a]);
            }
        }
        State joined;
        for (std::uint32_t f = 0; f < funcs_.size(); ++f) {
            if (byFunction[f].valid) {
                (void)JoinInto(joined, Compose(funcs_[f].concrete, byFunction[f]));
            }
        }
        if (others.valid) {
            (void)JoinInto(joined, Strip(others));
        }
        return joined;
    }

    // Records that site must be redone when list's function changes.
    // True when the link is new.
    bool Link(std::uint32_t f, std::uint32_t site, bool concrete)
    {
        if (!IsFunction(f)) {
            return false;
        }
        const std::uint64_t key =
            (std::uint64_t{f} << 33) | (std::uint64_t{site} << 1) | (concrete ? 1u : 0u);
        if (links_.Insert(key)) {
            (concrete ? funcs_[f].concreteSites : funcs_[f].callers).push_back(site);
            return true;
        }
        return false;
    }

    // Site a is redone whenever the state at x changes.
    void Watch(std::uint32_t x, std::uint32_t a)
    {
        if (watchKeys_.Insert(std::uint64_t{x} << 32 | a)) {
            if (watchers_[x].empty()) {
                watched_.push_back(x);
            }
            watchers_[x].push_back(a);
        }
    }

    void Touch(std::uint32_t x)
    {
        if (!watched_.empty()) {
            QueueAll(watchers_[x]);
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
        if (Link(f, site, false)) {
            // A proof that ran every way into f (ProvePointer) misses this one.
            QueueAll(funcs_[f].concreteSites);
        }
    }

    void FlowTo(std::uint32_t site, std::uint32_t to, const State &state, std::uint32_t owner)
    {
        if (to >= size_) {
            return;
        }
        if (data_[to] != 0) {
            // Into words the user says are data: not followed, and, as
            // after a computed jump, the caller may get control back in
            // any state.
            Exit(owner, UnknownState());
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
            Touch(to);
            return;
        }
        if (current == owner) {
            if (JoinInto(rel_[to], state)) {
                Queue(to);
                Touch(to);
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
            Touch(to);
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
        std::optional<RunProof> proven;
        if (concrete && MayReachTracked(d, *concrete)) {
            proven = ProveByRuns(a);
        }
        const Flow flow = Apply(c_, d, state, concrete ? &*concrete : nullptr,
                                proven ? &proven->offsets : nullptr);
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
            if (!FollowProvenJump(a, state, owner)) {
                Exit(owner, UnknownState());
            }
            break;
        case Flow::Next:
            // The program counter wraps from the last word to the first.
            FlowTo(a, a + 1 == size_ && a == TopResetWord() ? 0 : a + 1, state, owner);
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
            const auto page = ConcretePage(owner, state);
            if (page.has_value()) {
                FlowTo(a, AbsoluteTarget(*page, d), Arrived(state, *page), owner);
            }
            break;
        }
        case Flow::Call: {
            Link(owner, a, true);
            const auto page = ConcretePage(owner, state);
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
        if (t >= size_ || data_[t] != 0) {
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

    // The RETLW values of a run as text when all are printable ASCII (a
    // final 0 may end them) and there are at least three characters.
    [[nodiscard]] std::optional<std::string> RetlwText(std::uint32_t start,
                                                       std::uint32_t length) const
    {
        std::string text;
        bool ended = false;
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint32_t k = DecodeAt(start + i).k;
            if (ended || k > 0x7E || (k < 0x20 && k != 0)) {
                return std::nullopt;
            }
            if (k == 0) {
                ended = true;
            } else {
                text.push_back(static_cast<char>(k));
            }
        }
        if (text.size() < 3) {
            return std::nullopt;
        }
        return text;
    }

    // A computed jump whose every target exact runs proved (a pointer
    // jump: PCLATH and PCL from a pair in RAM, or PCLATH from W on entry)
    // goes to those targets like a GOTO, and a RETLW there returns with its
    // own page: the routine gets a summary like any other.
    bool FollowProvenJump(std::uint32_t a, const State &state, std::uint32_t owner)
    {
        const std::optional<RunProof> proof = ProveByRuns(a);
        if (!proof || std::any_of(proof->targets.begin(), proof->targets.end(),
                                  [this](std::uint32_t t) { return t >= size_; })) {
            pointerJumps_.erase(a);
            return false;
        }
        const bool relative = DecodeAt(a).op == Op::Brw;
        for (const std::uint32_t t : proof->targets) {
            FlowTo(a, t, relative ? state : ArrivedByPcl(state, t), owner);
        }
        pointerJumps_[a] = proof->targets;
        return true;
    }

    // A write to PCL or a BRW whose target W and the page bits give
    // exactly: the jump goes there and nowhere else.
    bool FollowKnownJump(std::uint32_t a, const State &state, std::uint32_t owner)
    {
        const State concrete = Concrete(owner, state);
        const Bits &w = concrete.regs[RegW];
        if (w.Known() != 0xFF) {
            return false;
        }
        const Op op = DecodeAt(a).op;
        std::uint32_t target = 0;
        if (op == Op::Brw) {
            target = a + 1 + w.Value();
        } else {
            const std::uint32_t low = op == Op::Movwf ? w.Value() : ((a + 1 + w.Value()) & 0xFFu);
            if (c_.twelveBit) {
                const std::optional<std::uint32_t> page = PageOf(concrete);
                if (!page.has_value()) {
                    return false;
                }
                target = *page << c_.pageShift | low; // PC<8> cleared
            } else {
                const Bits &pclath = concrete.regs[RegPclath];
                const auto mask =
                    static_cast<std::uint8_t>((1u << (c_.pageFirst + c_.pageBits)) - 1u);
                if ((pclath.Known() & mask) != mask) {
                    return false;
                }
                target = (std::uint32_t{pclath.Value()} & mask) << 8 | low;
            }
        }
        if (target >= size_) {
            return false;
        }
        FlowTo(a, target, op == Op::Brw ? state : ArrivedByPcl(state, target), owner);
        pointerJumps_[a] = {target};
        return true;
    }

    // Whether some word of the run after the computed jump at a agrees with
    // the bits of W known there. The jump adds W to the next word's address
    // (ADDWF PCL, BRW) or puts W in the address's low byte (MOVWF PCL).
    [[nodiscard]] bool EntryFitsW(std::uint32_t a, const State &state) const
    {
        const Bits &w = state.regs[RegW];
        const std::uint32_t known = w.Known();
        const std::uint32_t value = w.Value();
        if (known == 0) {
            return true;
        }
        const Op jump = DecodeAt(a).op;
        const Op first = DecodeAt(a + 1).op;
        for (std::uint32_t i = 0; i < 256 && a + 1 + i < size_ && DecodeAt(a + 1 + i).op == first;
             ++i) {
            const std::uint32_t byte = jump == Op::Movwf ? ((a + 1 + i) & 0xFFu) : i;
            if ((byte & known) == value) {
                return true;
            }
        }
        return false;
    }

    // The words after a computed goto are its targets when they are a run
    // of RETLW, of GOTO or of BRA (at most 256: W is 8 bits). Elsewhere the
    // jump is not followed.
    void FollowTable(std::uint32_t a, const State &state, std::uint32_t owner)
    {
        const std::uint32_t start = a + 1;
        const Op first = start < size_ ? DecodeAt(start).op : Op::Invalid;
        if (first != Op::Retlw && first != Op::Goto && first != Op::Bra) {
            if (!FollowProvenJump(a, state, owner)) {
                Exit(owner, UnknownState()); // a computed jump, as a write to PCL
            }
            return;
        }
        if (!tables_.contains(a) && !EntryFitsW(a, state)) {
            // What W is known to hold rules out every word of the run: the
            // jump goes elsewhere, and the run is reached some other way.
            if (!FollowKnownJump(a, state, owner) && !FollowProvenJump(a, state, owner)) {
                Exit(owner, UnknownState());
            }
            return;
        }
        auto found = tables_.find(a);
        if (found == tables_.end()) {
            CodeTable table;
            table.jumpAddress = a;
            table.start = start;
            table.kind = first == Op::Retlw  ? TableKind::Retlw
                         : first == Op::Goto ? TableKind::Goto
                                             : TableKind::Bra;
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
    std::vector<Decoded> decodedAt_; // see c_.decodedAt
    std::vector<State> rel_;
    std::vector<std::uint32_t> owner_;
    std::vector<std::uint32_t> funcOf_;
    std::vector<std::uint8_t> queued_;
    std::vector<std::uint8_t> tableEntry_;
    std::vector<std::uint8_t> erased_; // in a long run of erased words
    std::vector<std::uint8_t> data_;   // in a range the user marked as data
    struct WaySeen {
        std::uint32_t word = NoOwner; // no word: an empty slot
        std::uint32_t site = 0;
        std::uint32_t owner = NoOwner;
    };
    static constexpr std::size_t WaysSeenSize = 1024;
    std::vector<WaySeen> waysSeen_; // see WatchWayIn
    // Facts of the words alone, kept across runs (see RunStart, FlowOfWord).
    std::unordered_map<std::uint32_t, std::uint32_t> runStarts_;
    std::unordered_map<std::uint32_t, Flow> flowOfWord_;
    std::vector<std::uint32_t> userEntries_;
    std::vector<Function> funcs_;
    KeySet links_;
    // The sites redone when the state at a word changes (see Watch), and the
    // words that have any.
    std::vector<std::vector<std::uint32_t>> watchers_;
    std::vector<std::uint32_t> watched_;
    KeySet watchKeys_;
    // GOTO and CALL words by operand, BRA words by target, BRW words: the
    // ways into a stretch of code (see EnteredFromOutside).
    std::vector<std::vector<std::uint32_t>> jumpsByOperand_;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> brasByTarget_;
    std::vector<std::uint32_t> brws_;
    std::map<std::uint32_t, CodeTable> tables_;
    // Sites whose facts rest on exact runs, and the RAM the interrupt
    // routine may write as those runs took it (see IsrWrites).
    std::unordered_set<std::uint32_t> proofSites_;
    std::vector<bool> isrWrites_;
    struct CachedRun {
        bool valid = false;
        bool ok = false;
        State entry;
        std::vector<std::uint32_t> ranges;
        std::vector<bool> isrWrites;
        RunProof found;
    };
    std::unordered_map<std::uint64_t, CachedRun> runCache_; // by site and start
    // What one fixpoint may spend on exact runs: instructions run, proofs
    // tried. Past them nothing more is proven (always sound), so that no
    // image costs more than a bounded amount on top of the analysis.
    static constexpr std::uint32_t RunBudget = 1u << 20;
    static constexpr std::uint32_t ProofBudget = 1u << 14;
    std::uint32_t runBudget_ = RunBudget;
    std::uint32_t proofBudget_ = ProofBudget;
    bool exactRuns_ = true; // AnalysisOptions::exactRuns
    // Computed jumps followed by proof, and where they go.
    std::map<std::uint32_t, std::vector<std::uint32_t>> pointerJumps_;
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
        switch (WordFlow(c_, d)) {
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
            if ((out.flags & FlagReached) != 0 && tables_.find(a) == tables_.end() &&
                pointerJumps_.find(a) == pointerJumps_.end()) {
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
    // A pointer jump's RETLW targets: each run of them a table of its own.
    for (const auto &[jump, targets] : pointerJumps_) {
        if (!Reached(jump)) {
            continue;
        }
        for (std::size_t i = 0; i < targets.size();) {
            const std::uint32_t start = targets[i];
            if (DecodeAt(start).op != Op::Retlw) {
                addLabel(start, LabelKind::JumpTarget);
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < targets.size() && targets[j] == targets[j - 1] + 1 &&
                   DecodeAt(targets[j]).op == Op::Retlw) {
                ++j;
            }
            CodeTable table;
            table.jumpAddress = jump;
            table.start = start;
            table.length = static_cast<std::uint32_t>(j - i);
            table.kind = TableKind::Retlw;
            table.text = RetlwText(start, table.length);
            for (std::uint32_t e = start; e < start + table.length; ++e) {
                facts[e].flags |= FlagTableEntry;
            }
            tables.push_back(std::move(table));
            addLabel(start, LabelKind::Table);
            i = j;
        }
    }
    std::sort(tables.begin(), tables.end(),
              [](const CodeTable &x, const CodeTable &y) { return x.start < y.start; });
    tables.erase(
        std::unique(tables.begin(), tables.end(),
                    [](const CodeTable &x, const CodeTable &y) { return x.start == y.start; }),
        tables.end());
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
    // RAM only where the header proves it: past the special registers of a
    // bank, named by no register, inside MAXRAM and outside every BADRAM
    // range. RAM the linker script shares between all banks is one cell.
    const CoreFacts &facts = FactsOfCore(processor.core);
    if (processor.fromGputilsData && facts.wordWidth == 14 && processor.bankSize == 0x80) {
        const std::uint32_t size = std::min<std::uint32_t>(core.bankCount, 64) * 0x80;
        const auto isRam = [&processor](std::uint32_t address) {
            return address % 0x80 >= 0x20 && !processor.IsBadRam(address) &&
                   processor.RegisterAtAddress(address) == nullptr;
        };
        core.ramCells.assign(size, NoRamCell);
        for (std::uint32_t address = 0; address < size; ++address) {
            const std::uint32_t offset = address % 0x80;
            if (!isRam(address)) {
                continue;
            }
            if (processor.IsMirrored(offset)) {
                if (isRam(offset)) {
                    core.ramCells[address] = static_cast<std::uint16_t>(offset);
                }
                continue;
            }
            core.ramCells[address] = static_cast<std::uint16_t>(address);
        }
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
    // The prefix and at least four upper-case hex digits.
    std::string name(prefix);
    int digits = 4;
    while (digits < 8 && (address >> (4 * digits)) != 0) {
        ++digits;
    }
    for (int i = digits - 1; i >= 0; --i) {
        name.push_back("0123456789ABCDEF"[(address >> (4 * i)) & 0xFu]);
    }
    return name;
}

CodeAnalysis CodeAnalysisOfFacts(const CoreDescription &core, std::span<const std::uint8_t> reached,
                                 std::span<const std::uint64_t> banks, std::vector<Label> labels,
                                 std::uint32_t unfollowed)
{
    CodeAnalysis out;
    out.core_ = core;
    out.facts_.resize(reached.size());
    for (std::size_t a = 0; a < reached.size(); ++a) {
        out.facts_[a].flags = reached[a] != 0 ? detail::FlagReached : 0;
        out.facts_[a].banks = a < banks.size() ? banks[a] : 0;
    }
    out.labels_ = std::move(labels);
    out.unfollowed_ = unfollowed;
    return out;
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

FactReason CodeAnalysis::PageReason(std::uint32_t address) const
{
    return ReasonOf(address, true);
}

FactReason CodeAnalysis::BankReason(std::uint32_t address) const
{
    return ReasonOf(address, false);
}

// Back from the word while the word before falls into it, holds the same
// fact and does not write the register that holds it; a label, a table
// entry or a word the one before does not fall into is where ways meet. A
// word after a skip whose skipped word does not fall through is entered
// from the skip alone.
FactReason CodeAnalysis::ReasonOf(std::uint32_t address, bool page) const
{
    const auto fact = [this, page](std::uint32_t a) -> std::optional<std::uint32_t> {
        return page ? Page(a) : Banks(a).Known();
    };
    const std::optional<std::uint32_t> value = fact(address);
    if (!IsReached(address) || !value) {
        return {};
    }
    const TrackedCore c = FactsOf(core_);
    const Reg reg = page ? c.pageReg : c.bankReg;
    const std::uint32_t first = page ? c.pageFirst : c.bankFirst;
    const std::uint32_t bits = page ? c.pageBits : c.bankBits;
    const auto mask = static_cast<std::uint8_t>(((1u << bits) - 1u) << first);
    // A few words back from one site: decoded one at a time, not through a
    // table of every word.
    const InstructionSet &set = CoreRunsSetOf(CoreForBanks(core_.kind, core_.bankCount));
    const auto decode = [this, &c, &set](std::uint32_t a) -> Decoded {
        return words_[a] <= c.wordMask ? Decode(set, c.wordMask, words_[a]) : Decoded{Op::Invalid};
    };
    // What the word does to the flow, and whether it leaves the register's
    // bits as they were.
    const auto step = [&](std::uint32_t a, bool &keeps) {
        State scratch = EntryState();
        const Flow flow = Apply(c, decode(a), scratch);
        keeps = (scratch.regs[reg].Entry() & mask) == mask;
        return flow;
    };
    std::uint32_t x = address;
    constexpr std::uint32_t MaxSteps = 4096;
    for (std::uint32_t n = 0; n < MaxSteps; ++n) {
        if (x == core_.resetVector) {
            return {FactReason::Kind::Reset, x};
        }
        if (LabelAt(x) != nullptr || IsTableEntry(x) || x == 0 || !IsReached(x - 1)) {
            return {FactReason::Kind::Join, x};
        }
        std::uint32_t p = x - 1;
        bool keeps = true;
        Flow flow = step(p, keeps);
        if (flow != Flow::Next && flow != Flow::Skip && flow != Flow::Call) {
            // Entered only by the skip before p, which passes over it.
            if (p == 0 || !IsReached(p - 1) || step(p - 1, keeps) != Flow::Skip) {
                return {FactReason::Kind::Join, x};
            }
            p = p - 1;
            flow = Flow::Skip;
        }
        if (fact(p) != value) {
            return {flow == Flow::Call ? FactReason::Kind::Call : FactReason::Kind::Set, p};
        }
        if (!keeps) {
            return {FactReason::Kind::Set, p};
        }
        x = p;
    }
    return {FactReason::Kind::Join, x};
}

CodeAnalysis AnalyzeCode(std::span<const std::uint32_t> words, const CoreDescription &core,
                         const AnalysisOptions &options)
{
    CodeAnalysis result;
    result.core_ = core;
    Analyzer analyzer(words, core, options);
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
    result.words_.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(size));
    analyzer.Fill(result.facts_.data(), result.labels_, result.tables_, result.functions_,
                  result.unfollowed_);
    // A user's entry nothing calls still starts code that wants a name.
    for (const std::uint32_t entry : options.entries) {
        if (result.IsReached(entry) && result.LabelAt(entry) == nullptr) {
            const auto at = std::lower_bound(
                result.labels_.begin(), result.labels_.end(), entry,
                [](const Label &label, std::uint32_t value) { return label.address < value; });
            result.labels_.insert(
                at, Label{entry, LabelKind::Function, LabelName(LabelKind::Function, entry)});
        }
    }
    return result;
}

} // namespace orvane
