/*
 * Simulates a run of the program's words, one instruction at a time, tracking each register byte
 * as known and unknown bits. The run proves where a watched word writes through a pointer and
 * where its computed jumps go. RunExactly builds an ExactRun and calls Run once. Run loads W,
 * STATUS, PCLATH, BSR and the FSRs from the entry state, then calls Step until the pc leaves the
 * ranges with no call pending, or the entry routine returns. Step resolves operands through Direct
 * and Indirect, moves data through Read and Write, and sets flags through Add, SetZ and SetFlag. A
 * branch, jump or write that depends on an unknown bit makes the run give up with false.
 */
#include "analysis/ExactRun.h"

// Std
#include <array>
#include <optional>

namespace orvane::codeflow {
namespace {

// A byte in which only the bits set in known are certain; the bits of value outside known carry no
// meaning.
struct ExactByte {
    std::uint8_t value = 0;
    std::uint8_t known = 0; // bits whose value is certain

    // True only when all eight bits are certain.
    [[nodiscard]] bool Full() const { return known == 0xFF; }
};

// Keeps only the low byte of v, all bits known, so callers can pass unmasked sums and shifts:
// Exactly(0x105) holds 0x05.
constexpr ExactByte Exactly(std::uint32_t v)
{
    return ExactByte{static_cast<std::uint8_t>(v), 0xFF};
}

// Converts a register of the entry State, masking value with Known so its unknown bits read as
// zero.
ExactByte FromBits(const Bits &b)
{
    const std::uint8_t known = b.Known();
    return ExactByte{static_cast<std::uint8_t>(b.Value() & known), known};
}

// Masks of the carry, digit-carry and zero flags in STATUS, used by SetFlag and Flag.
constexpr std::uint8_t StatusC = 0x01;
constexpr std::uint8_t StatusDC = 0x02;
constexpr std::uint8_t StatusZ = 0x04;

// Where a data access lands: a core register by its file offset, a RAM cell
// by its canonical address, or nothing anything here keeps.
struct ExactPlace {
    // The default, Unknown, means the place could not be resolved. For Core, where is an offset
    // below 0x80; for Ram, a cell index from ramCells; for Other, the address as computed.
    enum Kind : std::uint8_t { Core, Ram, Other, Unknown } kind = Unknown;
    std::uint32_t where = 0;
};

// By bank offset, the registers every bank shares, on the enhanced cores
// or the others.
template <bool Enhanced>
constexpr std::array<bool, 0x80> CoreOffsets = [] {
    // On enhanced cores this marks offsets 0x00 to 0x0B; on the others it marks 0x00 to 0x04, 0x0A
    // and 0x0B. A marked offset resolves to a core register without reading the bank bits.
    std::array<bool, 0x80> core{};
    for (std::uint32_t offset = 0; offset < core.size(); ++offset) {
        core[offset] =
            Enhanced ? offset <= 0x0B : (offset <= 0x04 || offset == 0x0A || offset == 0x0B);
    }
    return core;
}();

// Holds one run's simulated registers, RAM and return stack. Run resets them on entry, so one
// object can run more than once.
class ExactRun {
public:
    // 8192 steps per run; Run returns false once they are used, even if budget remains.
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
        // Picks the table once, so IsCoreOffset is a single array lookup.
        coreOffset_ = c_.enhanced ? CoreOffsets<true>.data() : CoreOffsets<false>.data();
        // On enhanced cores the bank bits are the low bankBits of BSR (bankBits 5 gives 0x1F). On
        // the others they sit in STATUS from bit 5 up (bankBits 2 gives 0x60).
        bankMask_ = static_cast<std::uint8_t>(c_.enhanced ? (1u << c_.bankBits) - 1u
                                                          : ((1u << c_.bankBits) - 1u) << 5);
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
        // Slots are FSR0L, FSR0H, FSR1L and FSR1H, matching CoreRegister's mapping of offsets 4 to
        // 7 on enhanced cores; on the others slot 0 is the single FSR.
        fsr_ = {FromBits(entry.regs[c_.enhanced ? RegFsr0L : RegFsr]),
                FromBits(entry.regs[RegFsr0H]), FromBits(entry.regs[RegFsr1L]),
                FromBits(entry.regs[RegFsr1H])};
        // Indirect reads only slot 0 on these cores.
        if (!c_.enhanced) {
            fsr_[1] = ExactByte{};
        }
        // Only the cells the previous run wrote are cleared, so a reset costs as much as that
        // run's writes, not the size of RAM.
        for (const std::uint32_t cell : ramWritten_) {
            ram_[cell] = 0;
        }
        ramWritten_.clear();
        stack_.clear();
        pc_ = start;
        // The range the last word inside was in is looked at first.
        std::uint32_t lo = 1;
        std::uint32_t hi = 0;
        // Tests the cached pair first, then scans the pairs in order and caches the match; a
        // trailing odd element is ignored. With ranges {0x10,0x1F,0x40,0x4F}, a = 0x42 misses the
        // cache and matches the second pair; later calls within 0x40..0x4F return at the first
        // test.
        const auto inside = [&ranges, &lo, &hi](std::uint32_t a) {
            if (a >= lo && a <= hi) {
                return true;
            }
            for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
                if (a >= ranges[i] && a <= ranges[i + 1]) {
                    lo = ranges[i];
                    hi = ranges[i + 1];
                    return true;
                }
            }
            return false;
        };
        // Note appends to the proof through this pointer.
        proof_ = &proof;
        // What every step reads, read once.
        const std::uint32_t size = size_;
        const std::uint32_t wordMask = c_.wordMask;
        const std::uint32_t *const words = words_.data();
        const std::uint8_t *const erased = erased_.data();
        const Decoded *const decodedAt = c_.decodedAt;
        const Decoded *const decoded = c_.decoded;
        for (std::uint32_t step = 0; step < StepLimit; ++step) {
            // The budget is shared by the whole analysis: each step takes one, and at zero the run
            // gives up.
            if (budget == 0) {
                return false;
            }
            --budget;
            const std::uint32_t pc = pc_;
            // Leaving the ranges ends the run with success only when no call is pending; code
            // reached through CALL may lie outside them.
            if (stack_.empty() && !inside(pc)) {
                return true;
            }
            // Checked after the range test, so an address past the program still ends the run with
            // true when it is outside the ranges and the stack is empty.
            if (pc >= size) {
                return false;
            }
            const std::uint32_t word = words[pc];
            // A word wider than the core's word, or one marked erased, stops the run.
            if (word > wordMask || erased[pc] != 0) {
                return false;
            }
            // Uses a per-address decode table when the core provides one, otherwise a table
            // indexed by the word's value.
            const Decoded &d = decodedAt != nullptr ? decodedAt[pc] : decoded[word];
            // Set before Step so Note and the target recording below act only for the watched
            // address.
            watching_ = pc == watch;
            bool returned = false;
            if (!Step(d, returned)) {
                return false;
            }
            // jumpedTo_ is set by PCL writes, BRW and CALLW. Every occurrence is appended, so a
            // loop can add the same target many times.
            if (watching_ && (jumpedTo_.has_value())) {
                proof.targets.push_back(*jumpedTo_);
            }
            // Step sets pendingExit_ only for a return made with an empty stack. A return that
            // popped the last frame leaves the stack empty too, but does not end the run.
            if (returned && stack_.empty() && pendingExit_) {
                return true; // returned from where the run started
            }
        }
        // StepLimit reached without an exit.
        return false;
    }

private:
    // The PCLATH bits joined above PCL's byte on a computed jump: PCLATH 0x03 and a PCL write of
    // 0x40 give 0x0340.
    [[nodiscard]] std::uint32_t PcMask() const { return c_.enhanced ? 0x7F : 0x1F; }

    // The one register of a core offset that every bank shares, or nullptr.
    ExactByte *CoreRegister(std::uint32_t offset)
    {
        // STATUS and PCLATH on every core. On enhanced cores offsets 4 to 7 are the FSR slots, 8
        // is BSR and 9 is W; on the others only offset 4, the FSR. Any other offset gives nullptr,
        // so it reads unknown and writes to it are dropped.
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

    // offset must be below 0x80; every caller masks it first.
    [[nodiscard]] bool IsCoreOffset(std::uint32_t offset) const { return coreOffset_[offset]; }

    // Resolves a linear banked address: 0x1A3 has offset 0x23, which is no core register, so it
    // goes to InBank(0x1A3).
    [[nodiscard]] ExactPlace Banked(std::uint32_t address) const
    {
        const std::uint32_t offset = address & 0x7F;
        if (IsCoreOffset(offset)) {
            return ExactPlace{ExactPlace::Core, offset};
        }
        return InBank(address);
    }

    // Banked(address) where its offset is no core register's.
    [[nodiscard]] ExactPlace InBank(std::uint32_t address) const
    {
        // ramCells maps an address to a canonical cell, so addresses sharing one cell share one
        // ram_ entry. Addresses past the table or without a cell become Other, which reads unknown
        // and ignores writes.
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
        // The bank comes from BSR on enhanced cores and from STATUS on the others.
        const ExactByte &bits = c_.enhanced ? bsr_ : status_;
        // If any bank bit is unknown the place is Unknown: reads of it give an unknown byte, and
        // writes to it stop the run.
        if ((bits.known & bankMask_) != bankMask_) {
            return ExactPlace{};
        }
        // STATUS holding 0x20 under mask 0x60 selects bank 1, so offset 0x25 lands at 0xA5; on an
        // enhanced core, BSR 3 puts it at 0x1A5.
        const std::uint32_t bank = c_.enhanced
                                       ? bits.value & bankMask_
                                       : static_cast<std::uint32_t>(bits.value & bankMask_) >> 5;
        return InBank(bank * 0x80 + offset);
    }

    // Where FSR n (plus a MOVIW/MOVWI offset) points.
    [[nodiscard]] ExactPlace Indirect(std::uint32_t n, std::int32_t offset) const
    {
        // Here the pointer is the 8-bit FSR. With more than one bank bit, STATUS bit 7 becomes
        // address bit 8: FSR 0x30 with that bit set gives 0x130.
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
        // n 0 selects FSR0, any other n selects FSR1; both bytes must be fully known.
        const ExactByte &low = fsr_[n == 0 ? 0 : 2];
        const ExactByte &high = fsr_[n == 0 ? 1 : 3];
        if (!low.Full() || !high.Full()) {
            return ExactPlace{};
        }
        // The 16-bit sum wraps, and a negative offset subtracts: FSR 0x2000 with offset -1 gives
        // 0x1FFF.
        const std::uint32_t address =
            ((std::uint32_t{high.value} << 8 | low.value) + static_cast<std::uint32_t>(offset)) &
            0xFFFF;
        // Addresses below this limit are treated as traditional banked memory.
        const std::uint32_t banked = c_.bankBits > 5 ? 0x2000 : 0x1000;
        if (address < banked) {
            return Banked(address);
        }
        // Linear memory packs 80 bytes per bank from offset 0x20, for 64 banks: 0x2050 gives i =
        // 80, so bank 1 offset 0x20, which is address 0xA0. Only a RAM result is kept; anything
        // else stays Other at the linear address.
        if (address >= 0x2000 && address < 0x2000 + 80 * 64) {
            const std::uint32_t i = address - 0x2000;
            const ExactPlace place = Banked((i / 80) * 0x80 + 0x20 + i % 80);
            return place.kind == ExactPlace::Ram ? place : ExactPlace{ExactPlace::Other, address};
        }
        if (address >= 0x8000) {
            return ExactPlace{ExactPlace::Other, address}; // program flash: read-only here
        }
        // Addresses between the banked limit and 0x8000 that are not linear RAM resolve to
        // Unknown.
        return ExactPlace{};
    }

    // n names the FSR that INDF uses on cores without the enhanced INDF pair. Every path returns
    // true, so callers ignore the result.
    bool Read(const ExactPlace &place, ExactByte &out, std::uint32_t n = 0)
    {
        if (place.kind == ExactPlace::Core) {
            return ReadCore(place.where, out, n);
        }
        return ReadElsewhere(place, out);
    }

    // Read of a place that is no core register.
    bool ReadElsewhere(const ExactPlace &place, ExactByte &out)
    {
        // Unknown and Other places both read as fully unknown bytes.
        switch (place.kind) {
        case ExactPlace::Unknown:
            out = ExactByte{};
            return true;
        case ExactPlace::Other:
            out = ExactByte{};
            return true;
        case ExactPlace::Ram: {
            // A ram_ entry of 0 means no known value; otherwise it is RamHeld plus the byte. A
            // cell whose bank offset is marked volatile reads unknown even after the run wrote a
            // known value there. An empty volatile_ marks no offset.
            const std::uint16_t held = ram_[place.where];
            const bool changing = !volatile_.empty() && volatile_[place.where & 0x7F];
            out = held != 0 && !changing ? Exactly(held & 0xFFu) : ExactByte{};
            return true;
        }
        case ExactPlace::Core:
            break;
        }
        out = ExactByte{};
        return true;
    }

    // Read of the core register at offset (INDF: FSR n's place).
    bool ReadCore(std::uint32_t offset, ExactByte &out, std::uint32_t n)
    {
        // Offset 0, and offset 1 on enhanced cores, are INDF: the read goes through the pointer.
        if (offset == 0x00 || (c_.enhanced && offset == 0x01)) {
            // depth_ is nonzero during MOVIW/MOVWI, whose target may itself be INDF.
            if (depth_ > 0) {
                out = Exactly(0); // INDF through INDF
                return true;
            }
            // On enhanced cores INDF0 uses FSR0 and INDF1 uses FSR1.
            const ExactPlace target = Indirect(c_.enhanced ? offset : n, 0);
            if (target.kind != ExactPlace::Core) {
                return ReadElsewhere(target, out);
            }
            offset = target.where;
            if (offset == 0x00 || (c_.enhanced && offset == 0x01)) {
                out = Exactly(0); // INDF through INDF
                return true;
            }
        }
        // PCL reads the low byte of the next address: at pc 0x1FF it reads 0x00.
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
        if (place.kind == ExactPlace::Core) {
            return WriteCore(place.where, value, jumped);
        }
        return WriteElsewhere(place, value);
    }

    // Write to a place that is no core register.
    bool WriteElsewhere(const ExactPlace &place, ExactByte value)
    {
        switch (place.kind) {
        // A write to an unresolved place could change any byte the run tracks, so the run gives
        // up.
        case ExactPlace::Unknown:
            return false;
        case ExactPlace::Other:
            return true;
        case ExactPlace::Ram:
            // RamHeld keeps a stored zero distinct from no value. A partial write forgets the
            // cell. A cell may be listed in ramWritten_ more than once, and clearing it twice is
            // harmless.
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
        return true;
    }

    // Write to the core register at offset. Through INDF to INDF writes
    // nothing.
    bool WriteCore(std::uint32_t offset, ExactByte value, bool &jumped)
    {
        // Writes through INDF resolve the pointer as reads do, with a pointer to INDF writing
        // nothing.
        if (offset == 0x00 || (c_.enhanced && offset == 0x01)) {
            if (depth_ > 0) {
                return true;
            }
            // Note runs before the write is tried, so the watched word records its target place
            // even if the write then fails.
            const ExactPlace target = Indirect(c_.enhanced ? offset : 0, 0);
            Note(target);
            if (target.kind != ExactPlace::Core) {
                return WriteElsewhere(target, value);
            }
            offset = target.where;
            if (offset == 0x00 || (c_.enhanced && offset == 0x01)) {
                return true;
            }
        }
        // A PCL write is a computed jump: PCLATH 0x02 and a written 0x15 go to 0x0215. jumped
        // keeps Step from overwriting pc_ with the next address.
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
        // Bits 3 and 4 keep both their old value and their old knowledge, whatever was written.
        if (offset == 0x03) {
            // TO and PD cannot be written.
            status_.value =
                static_cast<std::uint8_t>((status_.value & 0x18) | (value.value & ~0x18));
            status_.known =
                static_cast<std::uint8_t>((status_.known & 0x18) | (value.known & ~0x18));
            return true;
        }
        // Core registers without a slot here, such as offset 0x0B, silently drop the write.
        if (ExactByte *reg = CoreRegister(offset)) {
            *reg = value;
        }
        return true;
    }

    // Turns a place into the bank offset recorded for the watched word. Core places give their
    // offset; RAM and Other below 0x2000 give their low seven bits; linear and flash addresses
    // give 0xFF.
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
        // A loop writes the same place many times over: the proof keeps
        // the set of them, so a repeat of the last is left out.
        if (proof_->offsets.empty() || proof_->offsets.back() != offset) {
            proof_->offsets.push_back(offset);
        }
    }

    // nullopt clears the flag's known bit; its value bit is left but has no meaning.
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

    // A fully known byte sets Z exactly. Any known one bit proves the byte nonzero: known 0x0F
    // with value 0x04 clears Z. Otherwise Z becomes unknown.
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
        // Any unknown input makes C, DC, Z and the result unknown. Subtraction arrives as a + ~b +
        // 1: SUBLW 5 with W 3 sums 5 + 0xFC + 1 = 0x102, giving 0x02 with C set, and DC set since
        // 5 + 0xC + 1 = 0x12.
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

    // Keeps the known mask; unknown bits flip, but they carry no meaning.
    static ExactByte Not(ExactByte a)
    {
        return ExactByte{static_cast<std::uint8_t>(~a.value), a.known};
    }

    // AND yields a known zero wherever either side has a known zero; OR yields a known one
    // wherever either side has a known one; XOR is known only where both sides are. An operand
    // with known mask 0xF0 and value 0x00, ANDed with an unknown byte, gives known 0xF0 value
    // 0x00.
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
        // Every page bit of PCLATH must be known. With pageBits 2, pageFirst 3 and pageShift 11,
        // the mask is 0x18, and PCLATH 0x08 with k 0x10 targets 0x810. The target must lie inside
        // the program.
        const auto mask = static_cast<std::uint8_t>(((1u << c_.pageBits) - 1u) << c_.pageFirst);
        if ((pclath_.known & mask) != mask) {
            return false;
        }
        target = ((std::uint32_t{pclath_.value} & mask) >> c_.pageFirst) << c_.pageShift | k;
        return target < size_;
    }

    bool Call(std::uint32_t target, std::uint32_t back)
    {
        // The simulated return stack holds 16 addresses; a deeper call stops the run.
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
        // Cleared each step, so Run sees only this instruction's computed target.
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
        // Treats every id from Bcf through Xorwf as taking a file operand.
        const bool fileForm =
            d.op != Op::Invalid && r.id >= InstructionId::Bcf && r.id <= InstructionId::Xorwf;
        const bool shiftForm = r.id == InstructionId::Addwfc || r.id == InstructionId::Subwfb ||
                               r.id == InstructionId::Lslf || r.id == InstructionId::Lsrf ||
                               r.id == InstructionId::Asrf;
        // The operand is read before any flag changes. Instructions that only write it skip the
        // read, and all other instructions see an unknown f.
        if ((fileForm || shiftForm) && r.id != InstructionId::Movwf &&
            r.id != InstructionId::Clrf && r.id != InstructionId::Clrw) {
            (void)Read(Direct(r.f), f);
        }
        switch (r.id) {
        case InstructionId::Nop:
            break;
        case InstructionId::Clrwdt:
            // CLRWDT sets bits 3 and 4 of STATUS, both known.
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
            // k - W, computed as k + ~W + 1.
            w_ = Add(Exactly(r.k), Not(w_), true);
            break;
        case InstructionId::Andlw:
        case InstructionId::Iorlw:
        case InstructionId::Xorlw:
            w_ = Bitwise(w_, Exactly(r.k),
                         r.id == InstructionId::Andlw
                             ? Logic::And
                             : (r.id == InstructionId::Iorlw ? Logic::Or : Logic::Xor));
            // Logic results set only Z; C and DC keep their state.
            SetZ(w_);
            break;
        case InstructionId::Bcf:
        case InstructionId::Bsf: {
            // Read-modify-write: only the chosen bit becomes known, the others stay as read. The
            // store goes through Write, not result, so STATUS may be the target.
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
            // The skip cannot be decided on an unknown bit. When it is known, BTFSS on a set bit
            // skips one word.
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
            // Carry-in is the current C; an unknown C makes the result unknown.
            if (!result(Add(f, w_, Flag(StatusC)))) {
                return false;
            }
            break;
        case InstructionId::Subwf:
            // f - W as f + ~W + 1.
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
            // Z is set before the store; if the destination is STATUS, result refuses the store
            // anyway.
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
            // Decrementing adds 0xFF and truncates: 0x00 becomes 0xFF, and INCF on 0xFF gives
            // 0x00.
            const ExactByte v = f.Full() ? Exactly(f.value + (up ? 1u : 0xFFu)) : ExactByte{};
            const bool tests = r.id == InstructionId::Decfsz || r.id == InstructionId::Incfsz;
            // Skip forms leave Z alone. They give up on an unknown count, since the skip depends
            // on it: DECFSZ on 1 reaches 0 and skips.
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
            // Z is set from the byte moved, so MOVF to itself tests it.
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
            // Rotating through carry needs f and C known, otherwise C and the result become
            // unknown; Z is untouched either way. RLF on 0x81 with C clear gives 0x02 and sets C.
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
        // These shifts set C and Z. ASRF copies the sign bit: 0x81 gives 0xC0 with C set.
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
            // Nibbles and known masks swap together; no flags change.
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
            // Returns at once, so the common tail does not replace pc_ with the next address.
            pc_ = target;
            return true;
        }
        case InstructionId::Call: {
            std::uint32_t target = 0;
            // Pushes the address after the CALL as the return address.
            return PageTarget(r.k, target) && Call(target, next);
        }
        case InstructionId::Retlw:
            w_ = Exactly(r.k);
            [[fallthrough]];
        case InstructionId::Return:
        case InstructionId::Retfie:
            // A return with an empty stack leaves the routine the run started in; Run ends the run
            // with true on seeing it.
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
            // A 9-bit two's-complement offset from the next address: k 0x1FF is -1, which branches
            // back to the BRA itself. Targets outside the program stop the run.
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
            // The target is not range-checked here; Run's next step stops at addresses past the
            // program.
            if (!w_.Full()) {
                return false;
            }
            pc_ = next + w_.value;
            jumpedTo_ = pc_;
            return true;
        case InstructionId::Callw: {
            // Like a PCL write, PCLATH gives the high bits and W the low byte; the target is
            // recorded as a computed jump.
            const auto mask = static_cast<std::uint8_t>(PcMask());
            if ((pclath_.known & mask) != mask || !w_.Full()) {
                return false;
            }
            jumpedTo_ = (std::uint32_t{pclath_.value} & mask) << 8 | w_.value;
            return Call(*jumpedTo_, next);
        }
        case InstructionId::Addfsr:
            // The offset comes from the low six bits of k through SignedOffset.
            if (!StepPointer(r.n, SignedOffset(r.k & 0x3Fu))) {
                return false;
            }
            break;
        case InstructionId::Moviw:
        case InstructionId::Movwi: {
            // d.bit 4 is the offset form. Otherwise bit 0 selects the direction (1 steps down),
            // values below 2 step the pointer before the access, and 2 or 3 step it after.
            const bool offsetForm = d.bit == 4;
            const std::int32_t delta = offsetForm ? 0 : ((d.bit & 1u) != 0 ? -1 : 1);
            if (!offsetForm && d.bit < 2 && !StepPointer(r.n, delta)) {
                return false;
            }
            const ExactPlace place = Indirect(r.n, offsetForm ? SignedOffset(r.k & 0x3Fu) : 0);
            if (r.id == InstructionId::Movwi) {
                // depth_ marks an INDF target reached from here, which reads as zero and takes no
                // write.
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
                // MOVIW sets Z only.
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
        // A PCL write already set pc_.
        if (jumped) {
            return true;
        }
        // skip adds one word past the next instruction.
        pc_ = next + skip;
        return true;
    }

    // An unknown pair becomes fully unknown but does not stop the run; only a later write through
    // it does. The 16-bit value wraps: 0xFFFF plus 1 gives 0x0000.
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
    const bool *coreOffset_ = nullptr; // CoreOffsets of the core
    std::uint8_t bankMask_ = 0;        // the bank bits in BSR or STATUS
    // What the run left in each RAM cell (by canonical address): RamHeld
    // and the value, or 0 where it has not written a known value; the cells
    // it wrote, for clearing them at the next run.
    static constexpr std::uint16_t RamHeld = 0x100;
    std::vector<std::uint16_t> ram_;
    // Cells holding a known value from this run, cleared at the start of the next.
    std::vector<std::uint32_t> ramWritten_;
    // Return addresses pushed by CALL and CALLW.
    std::vector<std::uint32_t> stack_;
    std::uint32_t pc_ = 0;
    // Nonzero while MOVIW or MOVWI accesses its target.
    int depth_ = 0; // inside an indirect access
    bool watching_ = false;
    // Meaningful only after a return: true when that return found the stack empty.
    bool pendingExit_ = false;
    // The proof of the current Run, for Note.
    RunProof *proof_ = nullptr;
    std::optional<std::uint32_t> jumpedTo_; // a computed jump's target, this step
};

} // namespace

// Builds a fresh run over the program for each call, so its RAM starts with no known values; the
// budget is shared with the caller and lowered by each step taken.
bool RunExactly(const ExactProgram &program, std::uint32_t start, const State &entry,
                const std::vector<std::uint32_t> &ranges, std::uint32_t watch, RunProof &proof,
                std::uint32_t &budget)
{
    ExactRun run(program.c, program.core, program.size, program.words, program.erased,
                 program.volatileOffsets);
    return run.Run(start, entry, ranges, watch, proof, budget);
}

} // namespace orvane::codeflow
