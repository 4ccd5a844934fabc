#pragma once

// Control and data flow over the program memory of the 16-bit core, at byte
// addresses: the lines as the listings walk them, the labels of branch,
// call and table targets, what straight-line code proves of the BSR, W and
// TBLPTR at each line, the full data address of each file operand where it
// is proven, and which lines a path from a vector or an entry reaches. The
// symbolic listing and the program model both read one such analysis.

// lib
#include "analysis/Annotations.h"
#include "image/ByteImage.h"
#include "isa/InstructionSet.h"
#include "processor/Processor.h"

// Std
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

inline constexpr std::size_t NoPic18Line = static_cast<std::size_t>(-1);

// The vectors of the core: reset, high-priority and low-priority interrupt.
inline constexpr std::uint32_t Pic18ResetVector = 0x00;
inline constexpr std::uint32_t Pic18HighVector = 0x08;
inline constexpr std::uint32_t Pic18LowVector = 0x18;

// One line of program memory as the plain listing prints it.
struct Pic18Line {
    std::uint32_t address = 0;
    std::uint32_t word = 0;
    DecodedInstruction decoded;
    bool data = false;       // DW: no row, or a two-word form without its second word
    bool orgBefore = false;  // the line does not follow the one before
    std::uint8_t movffl = 0; // 1, 2, 3: the word of a MOVFFL kept as data
    [[nodiscard]] std::uint32_t Words() const { return data ? 1 : decoded.words; }
};

// A DecodedInstruction of the 16-bit core in the widths its forms take
// (a 21-bit program counter, 12-bit data addresses, an 11-bit offset at
// most): half its size, and the same fields back from Full().
struct Pic18Code {
    const InstructionEntry *entry = nullptr;
    std::int32_t target = 0;
    std::uint32_t k = 0;
    std::uint16_t row = static_cast<std::uint16_t>(NoMatch);
    std::uint16_t f = 0;
    std::uint16_t k2 = 0;
    std::int16_t offset = 0;
    std::uint8_t b = 0;
    std::uint8_t d = 0;
    std::uint8_t a = 0;
    std::uint8_t s = 0;
    std::uint8_t n = 0;
    std::uint8_t words = 1;
    [[nodiscard]] static Pic18Code Of(const DecodedInstruction &decoded)
    {
        Pic18Code code;
        code.entry = decoded.entry;
        code.target = static_cast<std::int32_t>(decoded.target);
        code.k = decoded.k;
        code.row = static_cast<std::uint16_t>(decoded.row);
        code.f = static_cast<std::uint16_t>(decoded.f);
        code.k2 = static_cast<std::uint16_t>(decoded.k2);
        code.offset = static_cast<std::int16_t>(decoded.offset);
        code.b = static_cast<std::uint8_t>(decoded.b);
        code.d = static_cast<std::uint8_t>(decoded.d);
        code.a = static_cast<std::uint8_t>(decoded.a);
        code.s = static_cast<std::uint8_t>(decoded.s);
        code.n = static_cast<std::uint8_t>(decoded.n);
        code.words = static_cast<std::uint8_t>(decoded.words);
        return code;
    }
    [[nodiscard]] DecodedInstruction Full() const
    {
        DecodedInstruction decoded;
        decoded.row = row;
        decoded.entry = entry;
        decoded.k = k;
        decoded.f = f;
        decoded.b = b;
        decoded.d = d;
        decoded.n = n;
        decoded.offset = offset;
        decoded.target = target;
        decoded.a = a;
        decoded.s = s;
        decoded.k2 = k2;
        decoded.words = words;
        return decoded;
    }
};

// WritesFileRegister and WritesWorkingRegister of a kept decoding.
[[nodiscard]] inline bool WritesFileRegister(const Pic18Code &code)
{
    return WritesFileRegister(code.Full());
}
[[nodiscard]] inline bool WritesWorkingRegister(const Pic18Code &code)
{
    return WritesWorkingRegister(code.Full());
}

// A Pic18Line as the analysis keeps it, in half the room: its decoding as
// a Pic18Code.
struct Pic18Item {
    std::uint32_t address = 0;
    std::uint16_t word = 0;
    bool data : 1 = false;
    bool orgBefore : 1 = false;
    std::uint8_t movffl = 0; // as in Pic18Line
    Pic18Code decoded;
    [[nodiscard]] std::uint32_t Words() const { return data ? 1 : decoded.words; }
};
static_assert(sizeof(Pic18Item) <= 40);

// No MOVLW line gave a tracked value.
inline constexpr std::uint32_t NoPic18From = 0xFFFFFFFF;

// A tracked register's value where straight-line code proves it, and the
// MOVLW line the value came from (NoPic18From where none did).
struct Pic18Known {
    bool known = false;
    std::uint32_t value = 0;
    std::uint32_t from = NoPic18From;
    friend bool operator==(const Pic18Known &, const Pic18Known &) = default;
};

// A MOVLW line that loads one byte of a table's address into TBLPTR.
enum class Pic18PointerPart : std::uint8_t { Low, High, Upper };
struct Pic18PointerLoad {
    std::uint32_t table = 0;
    Pic18PointerPart part = Pic18PointerPart::Low;
};

// How a line reaches a label.
enum class Pic18LabelKind : std::uint8_t {
    Function, // func_: a CALL or RCALL target
    Jump,     // label_: a GOTO, BRA or conditional-branch target
    Table,    // table_: what a TBLRD reads with TBLPTR proven
};

struct Pic18Label {
    std::string name;
    Pic18LabelKind kind = Pic18LabelKind::Jump;
};

// Where control goes from a line that is no data, as lines (NoExit where no
// line starts there): a branch, jump or call target (call for CALL and
// RCALL), then the next line unless the flow ends, and past a skip the line
// after that.
struct Pic18Exits {
    static constexpr std::uint32_t NoExit = 0xFFFFFFFF;
    std::uint32_t target = NoExit;
    std::uint32_t next = NoExit;
    std::uint32_t skip = NoExit;
    bool call = false;
};

class Pic18Analysis {
public:
    // Every program line, by address, as the analysis keeps it.
    [[nodiscard]] const std::vector<Pic18Item> &Items() const { return lines_; }
    // Every program line with its full decoding, made on first use.
    [[nodiscard]] const std::vector<Pic18Line> &Lines() const;
    // One line's full decoding, as Lines() gives it.
    [[nodiscard]] DecodedInstruction Decoded(std::size_t line) const
    {
        return lines_[line].decoded.Full();
    }
    // The line that starts at a byte address, or NoPic18Line.
    [[nodiscard]] std::size_t LineAt(std::uint32_t address) const
    {
        if ((address & 1u) != 0 || address / 2 >= lineAt_.size() || lineAt_[address / 2] == None) {
            return NoPic18Line;
        }
        return lineAt_[address / 2];
    }
    // The line whose words hold a byte address, or NoPic18Line.
    [[nodiscard]] std::size_t LineHolding(std::uint32_t address) const;
    // Labels in address order, each where a line starts.
    [[nodiscard]] const std::vector<std::pair<std::uint32_t, Pic18Label>> &Labels() const
    {
        return labels_;
    }
    // A CALL, RCALL, GOTO, BRA or conditional-branch target.
    [[nodiscard]] bool IsBranchTarget(std::uint32_t address) const
    {
        const std::size_t line = LineAt(address);
        return line != NoPic18Line && branchTarget_[line] != 0;
    }
    // Where control goes from a line.
    [[nodiscard]] const Pic18Exits &ExitsOf(std::size_t line) const { return exits_[line]; }
    // The BSR before a line runs.
    [[nodiscard]] Pic18Known BankBefore(std::size_t line) const
    {
        const std::uint8_t bank = bsrBefore_[line];
        return bank != NoBank ? Pic18Known{true, bank, NoPic18From} : Pic18Known{};
    }
    // The full data address of a line's file operand, where it is proven.
    [[nodiscard]] std::optional<std::uint32_t> FileAddress(std::size_t line) const
    {
        return line < fileAddress_.size() && fileAddress_[line] != None
                   ? std::optional<std::uint32_t>(fileAddress_[line])
                   : std::nullopt;
    }
    // The table a MOVLW line loads part of TBLPTR for, or nullptr.
    [[nodiscard]] const Pic18PointerLoad *PointerLoad(std::size_t line) const;
    // Whether a path from a root reaches the line.
    [[nodiscard]] bool IsReached(std::size_t line) const
    {
        return (reached_[line] & ReachedLine) != 0;
    }
    // The roots flow started from: the reset vector, the interrupt vectors
    // code from reset does not reach, then the entries given.
    [[nodiscard]] const std::vector<std::uint32_t> &Roots() const { return roots_; }
    // The interrupt vectors taken as roots.
    [[nodiscard]] const std::vector<std::uint32_t> &InterruptRoots() const
    {
        return interruptRoots_;
    }
    // Reached jumps the flow could not follow (computed jumps, writes to PCL).
    [[nodiscard]] std::uint32_t UnfollowedJumps() const { return unfollowed_; }
    // The core's own registers the tracking reads and writes.
    [[nodiscard]] std::uint32_t AccessSplit() const { return accessSplit_; }

private:
    friend class Pic18Analyzer;
    // No line there, no proven file address: in lineAt_ and fileAddress_.
    static constexpr std::uint32_t None = 0xFFFFFFFF;
    std::vector<Pic18Item> lines_;
    // Lines(), made once.
    struct FullLines {
        std::once_flag once;
        std::vector<Pic18Line> lines;
    };
    std::unique_ptr<FullLines> full_ = std::make_unique<FullLines>();
    // The line starting at each even byte address (by address / 2) up to the
    // last line's, else None.
    std::vector<std::uint32_t> lineAt_;
    std::vector<std::pair<std::uint32_t, Pic18Label>> labels_; // by address, each once
    std::vector<std::uint8_t> branchTarget_;                   // per line
    std::vector<Pic18Exits> exits_;                            // per line
    // Per line: the BSR proven before it (below 0x40, from no MOVLW), or NoBank.
    static constexpr std::uint8_t NoBank = 0xFF;
    std::vector<std::uint8_t> bsrBefore_;
    std::vector<std::uint32_t> fileAddress_; // per line, or None
    std::map<std::size_t, Pic18PointerLoad> pointerLoads_;
    // Per line: ReachedLine, and what the reach reads of it: a data line
    // (BlockedLine) no path runs into, a line whose jump it cannot follow
    // (StopLine).
    static constexpr std::uint8_t ReachedLine = 1;
    static constexpr std::uint8_t BlockedLine = 2;
    static constexpr std::uint8_t StopLine = 4;
    std::vector<std::uint8_t> reached_;
    std::vector<std::uint32_t> roots_;
    std::vector<std::uint32_t> interruptRoots_;
    std::uint32_t unfollowed_ = 0;
    std::uint32_t accessSplit_ = 0x80;
};

// The analysis of the program bytes (below Pic18ProgramRegion.end) of an
// image as the part runs them, decoded with the family's set. Entries are
// extra roots for the reach (code only a computed jump reaches); the labels
// and the tracked values do not depend on them. A word with a byte in one of
// the data ranges (byte addresses) is a data line whatever it decodes as: no
// path runs into it, and no instruction takes it as its second word.
[[nodiscard]] Pic18Analysis AnalyzePic18(const ByteImage &bytes, const InstructionSet &set,
                                         const Processor &processor,
                                         std::span<const std::uint32_t> entries = {},
                                         std::span<const DataRange> data = {});

// MOVFFL's words at the even address w (see isa/Pic18Movffl.h), when the
// three words there are one.
[[nodiscard]] bool IsMovfflAt(const ByteImage &bytes, std::uint32_t w,
                              std::array<std::uint32_t, 3> *words = nullptr);

} // namespace orvane
