#pragma once

// What the analysis of the 12/14-bit cores (CodeAnalysis) works with inside:
// a word decoded into the operation the tracking follows, the abstract state
// of the tracked registers with its join and composition, the core's
// constants as the tracking uses them, and one instruction's step over the
// state. Shared by the fixpoint (CodeAnalysis.cpp), the step
// (AnalysisStep.cpp) and the exact runs (ExactRun.cpp); the lattice's
// operations are inline, as the fixpoint runs them for every word it visits.

// lib
#include "analysis/CodeAnalysis.h"
#include "isa/InstructionSet.h"

// Std
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace orvane::codeflow {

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

// The word w of a core's instruction set (InstructionSet) as the tracking
// reads it; Invalid above wordMask.
[[nodiscard]] Decoded Decode(const InstructionSet &set, std::uint32_t wordMask, std::uint32_t w);

// Every word of a core decoded once per process: the analysis reads each
// word many times, and a table read is cheaper than the row search and the
// meaning's reading.
[[nodiscard]] const Decoded *DecodeTableOf(CoreKind core, std::uint32_t wordMask);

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

inline State EntryState()
{
    State s;
    s.valid = true;
    s.walkingIfEntry = 0xFF;
    for (Bits &b : s.regs) {
        b.mayE = 0xFF;
    }
    return s;
}

inline State UnknownState()
{
    State s;
    s.valid = true;
    s.regs.fill(UnknownBits);
    return s;
}

// The entry value as any value: for a state that no longer belongs to one
// function.
inline Bits StripBits(Bits b)
{
    b.may0 |= b.mayE;
    b.may1 |= b.mayE;
    b.mayE = 0;
    return b;
}

inline State Strip(State s);

inline bool JoinBits(Bits &a, const Bits &b)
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
inline bool JoinRegs(std::array<Bits, RegCount> &into, const std::array<Bits, RegCount> &from)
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

// JoinInto of two valid states on a little-endian host, where the bytes of
// a word lie in address order.
inline bool JoinLanes(State &into, const State &from)
{
    static_assert(std::is_trivially_copyable_v<State> && sizeof(State) == 32 &&
                  offsetof(State, regs) == 0 && sizeof(State::regs) == 27 &&
                  offsetof(State, walking) == 27 && offsetof(State, walkingIfEntry) == 28 &&
                  offsetof(State, valid) == 29);
    constexpr std::uint64_t Or3 = 0x0000'0000'00FF'FFFFull;  // regs bytes 24-26
    constexpr std::uint64_t And3 = 0x0000'00FF'FF00'0000ull; // walking, walkingIfEntry
    std::array<std::uint64_t, 4> a{};
    std::array<std::uint64_t, 4> b{};
    std::memcpy(a.data(), &into, sizeof(State));
    std::memcpy(b.data(), &from, sizeof(State));
    std::uint64_t grown = (b[0] & ~a[0]) | (b[1] & ~a[1]) | (b[2] & ~a[2]);
    a[0] |= b[0];
    a[1] |= b[1];
    a[2] |= b[2];
    const std::uint64_t last =
        ((a[3] | b[3]) & Or3) | ((a[3] & b[3]) & And3) | (a[3] & ~(Or3 | And3));
    grown |= (last ^ a[3]) & (Or3 | And3);
    a[3] = last;
    std::memcpy(static_cast<void *>(&into), a.data(), sizeof(State));
    return grown != 0;
}

// JoinInto of two valid states by its definition, a register at a time:
// what JoinLanes computes, and what runs where it cannot.
inline bool JoinByRegister(State &into, const State &from)
{
    bool changed = JoinRegs(into.regs, from.regs);
    const auto walking = static_cast<std::uint8_t>(into.walking & from.walking);
    const auto walkingIfEntry =
        static_cast<std::uint8_t>(into.walkingIfEntry & from.walkingIfEntry);
    changed = changed || walking != into.walking || walkingIfEntry != into.walkingIfEntry;
    into.walking = walking;
    into.walkingIfEntry = walkingIfEntry;
    return changed;
}

// Least upper bound: the union of what each bit may be. The registers and
// the walking bits are joined eight bytes a step over the whole state: the
// registers' bytes ORed, the walking bytes ANDed, validity kept (both are
// valid there).
inline bool JoinInto(State &into, const State &from)
{
    if (!from.valid) {
        return false;
    }
    if (!into.valid) {
        into = from;
        return true;
    }
    if constexpr (std::endian::native == std::endian::little) {
        return JoinLanes(into, from);
    } else {
        return JoinByRegister(into, from);
    }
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

inline void ComposeRegs(std::array<Bits, RegCount> &out, const std::array<Bits, RegCount> &caller,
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

// Strip by its definition, a register at a time.
inline State StripByRegister(State s)
{
    for (Bits &b : s.regs) {
        b = StripBits(b);
    }
    s.walkingIfEntry = 0;
    return s;
}

// StripBits over every register and walkingIfEntry cleared. On a
// little-endian host eight bytes a step, as ComposeRegs: each mayE byte ORed
// into the two bytes before it and cleared.
inline State Strip(State s)
{
    if constexpr (std::endian::native == std::endian::little) {
        static constexpr ComposeMasks Masks = MakeComposeMasks();
        RegLanes lanes{};
        std::memcpy(lanes.data(), s.regs.data(), RegBytes);
        RegLanes e{};
        for (std::size_t w = 0; w < RegWords; ++w) {
            e[w] = lanes[w] & Masks.entry[w];
        }
        for (std::size_t w = 0; w < RegWords; ++w) {
            lanes[w] =
                (lanes[w] & ~e[w]) | (e[w] >> 8 | e[w + 1] << 56) | (e[w] >> 16 | e[w + 1] << 48);
        }
        std::memcpy(static_cast<void *>(s.regs.data()), lanes.data(), RegBytes);
        s.walkingIfEntry = 0;
        return s;
    } else {
        return StripByRegister(s);
    }
}

// The state after a function whose effect (relative to its entry) is callee,
// entered with caller: each "as at entry" of the callee becomes what the
// caller had.
// Compose by its definition, a register at a time: what ComposeRegs
// computes, and what runs where it cannot.
inline void ComposeByRegister(std::array<Bits, RegCount> &out,
                              const std::array<Bits, RegCount> &caller,
                              const std::array<Bits, RegCount> &callee)
{
    for (std::size_t i = 0; i < RegCount; ++i) {
        const Bits &c = caller[i];
        const Bits &s = callee[i];
        out[i] = Bits{static_cast<std::uint8_t>(s.may0 | (s.mayE & c.may0)),
                      static_cast<std::uint8_t>(s.may1 | (s.mayE & c.may1)),
                      static_cast<std::uint8_t>(s.mayE & c.mayE)};
    }
}

inline State Compose(const State &caller, const State &callee)
{
    State out;
    out.valid = caller.valid && callee.valid;
    if constexpr (std::endian::native == std::endian::little) {
        ComposeRegs(out.regs, caller.regs, callee.regs);
    } else {
        ComposeByRegister(out.regs, caller.regs, callee.regs);
    }
    out.walking =
        static_cast<std::uint8_t>(callee.walking | (callee.walkingIfEntry & caller.walking));
    out.walkingIfEntry =
        static_cast<std::uint8_t>(callee.walking | (callee.walkingIfEntry & caller.walkingIfEntry));
    return out;
}

inline void SetBits(Bits &b, std::uint8_t mask, std::uint8_t value)
{
    b.may0 = static_cast<std::uint8_t>((b.may0 & ~mask) | (~value & mask));
    b.may1 = static_cast<std::uint8_t>((b.may1 & ~mask) | (value & mask));
    b.mayE = static_cast<std::uint8_t>(b.mayE & ~mask);
}

inline void Forget(Bits &b)
{
    b = UnknownBits;
}

// A copy of one register into another: the source's entry value says
// nothing about the destination's entry value.
inline Bits CopyOf(const Bits &source)
{
    return StripBits(source);
}

enum class Logic : std::uint8_t { And, Or, Xor };

// target = target OP w, bit by bit: where w is known the result follows
// (AND 0 clears, OR 1 sets, XOR 1 flips, the other values keep the bit);
// where it is not, the result is known only when AND meets a 0 or OR a 1.
inline void ApplyLogic(Bits &target, const Bits &w, Logic logic)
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
inline void ApplyStep(Bits &target, bool increment)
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
inline void AddConstant(Bits &target, std::uint8_t k)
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

// The core's facts (CoreFacts) as the analysis tracks them: which tracked
// register holds the page and bank bits, and how many bits the part uses.
struct TrackedCore {
    bool twelveBit = false;
    bool enhanced = false;
    // Read at nearly every step, so kept rather than worked out: the
    // enhanced mid-range core's two 16-bit FSRs (enhanced, not twelveBit),
    // the file offsets of one bank (OffsetMask) and the first offset past a
    // bank's special registers.
    bool twoFsrs = false;
    std::uint8_t offsetMask = 0x7F;
    std::uint8_t firstRam = 0x20;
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

[[nodiscard]] TrackedCore FactsOf(const CoreDescription &core);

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

inline bool IsIndirectFile(const TrackedCore &c, std::uint8_t f)
{
    return f == 0x00 || (c.twoFsrs && f == 0x01);
}

// Operations that write their file operand.
inline bool WritesFile(Op op)
{
    constexpr std::uint64_t Writers = std::uint64_t{1} << static_cast<unsigned>(Op::FileToF) |
                                      std::uint64_t{1} << static_cast<unsigned>(Op::Addwf) |
                                      std::uint64_t{1} << static_cast<unsigned>(Op::IncF) |
                                      std::uint64_t{1} << static_cast<unsigned>(Op::DecF) |
                                      std::uint64_t{1} << static_cast<unsigned>(Op::Andwf) |
                                      std::uint64_t{1} << static_cast<unsigned>(Op::Iorwf) |
                                      std::uint64_t{1} << static_cast<unsigned>(Op::Xorwf) |
                                      std::uint64_t{1} << static_cast<unsigned>(Op::Movwf) |
                                      std::uint64_t{1} << static_cast<unsigned>(Op::Clrf) |
                                      std::uint64_t{1} << static_cast<unsigned>(Op::Bcf) |
                                      std::uint64_t{1} << static_cast<unsigned>(Op::Bsf) |
                                      std::uint64_t{1} << static_cast<unsigned>(Op::Movwi);
    // One bit per operation: asked for nearly every word the fixpoint visits.
    static_assert(static_cast<unsigned>(Op::LslfW) < 64);
    return ((Writers >> static_cast<unsigned>(op)) & 1u) != 0;
}

// The file offsets of one bank: 128 on the 14-bit cores, 32 on the 12-bit.
inline std::uint8_t OffsetMask(const TrackedCore &c)
{
    return c.offsetMask;
}

inline std::int32_t SignedOffset(std::uint32_t k)
{
    return (k & 0x20) != 0 ? static_cast<std::int32_t>(k) - 0x40 : static_cast<std::int32_t>(k);
}

// Where FSR n (the one FSR of the older cores) plus offset points.
[[nodiscard]] Reach ReachOf(const TrackedCore &c, const State &s, std::uint32_t n,
                            std::int32_t offset);

// FSR n += delta on the enhanced core, with the carry into the high byte.
void StepFsr(State &s, std::uint32_t n, std::int32_t delta);

// The bank offsets an exact run proved a pointer write lands on (0xFF:
// memory with no special register), every time it runs.
using ProvenOffsets = std::vector<std::uint8_t>;

// What exact runs saw one word do: where its writes through a pointer
// landed, where its computed jumps went.
struct RunProof {
    ProvenOffsets offsets;
    std::vector<std::uint32_t> targets;
};

// A pointer walks general purpose memory where its value puts it there
// (on the enhanced core 0x2000 and up, linear memory or program flash; on
// the older ones a known FSR past the special registers of its bank), and
// keeps walking it when only stepped from there (INCF/DECF FSR, ADDFSR,
// MOVIW/MOVWI ++/--). A stepped pointer is taken to stay inside the object
// it walks, as compiled code keeps it: no compiler lays a buffer across the
// special registers, and a byte-wide loop cannot wrap a 16-bit pointer.
// Bit n set where FSRn walks it by its value.
inline std::uint8_t WalksMemory(const TrackedCore &c, const State &s)
{
    if (c.twoFsrs) {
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
    const std::uint8_t mask = c.offsetMask;
    return (fsr.Known() & mask) == mask && (fsr.Value() & mask) >= c.firstRam ? 1 : 0;
}

// The pointers that walk general purpose memory by their value walk it
// from here on, whatever the entry did.
inline void MarkWalking(const TrackedCore &c, State &s)
{
    const std::uint8_t walks = WalksMemory(c, s);
    s.walking |= walks;
    s.walkingIfEntry |= walks;
}

// One instruction over the state: what it leaves in the tracked registers
// and what it does to the flow. where: a state that knows at least as much
// of the pointers as s (the concrete state of a function's code); nullptr
// for s itself. proven: where exact runs proved its writes through a
// pointer land.
Flow Apply(const TrackedCore &c, const Decoded &d, State &s, const State *where = nullptr,
           const ProvenOffsets *proven = nullptr);

// Whether Apply leaves every tracked register as it is at the word: no
// write at all, or a direct write to a register nothing here tracks (most of
// RAM). Most words are so, and Apply then only marks the walking pointers
// (MarkWalking) and gives WordFlow.
[[nodiscard]] bool LeavesStateAlone(const TrackedCore &c, const Decoded &d);

// What Apply gives for the flow of a word from a state that knows nothing
// (UnknownState), without running it: a write through a pointer then lands
// nowhere known, so only the word's own operation and operand count.
[[nodiscard]] Flow WordFlow(const TrackedCore &c, const Decoded &d);

} // namespace orvane::codeflow
