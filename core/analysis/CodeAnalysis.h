#pragma once

// Control and data flow over the program words of a 12/14-bit core: which
// words the processor can reach, where CALL/GOTO/BRA really go with the page
// bits in effect, which data banks can be selected at each instruction, and
// the computed-goto tables. The facts are for a symbolic listing; nothing
// here formats text beyond the label names.
//
// The analysis decodes the words as the core runs them (CoreRunsSetOf) and
// reads each instruction's meaning from its row; where the page and bank
// bits live comes from the core's facts (CoreFacts.h).

// lib
#include "image/ProgramMemory.h"
#include "processor/Processor.h"

// Std
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// The cores the analysis knows (CoreKind, from Processor.h): Baseline
// (12-bit words, STATUS PA bits, FSR bank bits), MidRange (14-bit words,
// PCLATH<4:3>, STATUS RP1:RP0), EnhancedMidRange and EnhancedMidRange64
// (PCLATH<6:3>, BSR through MOVLB with 5 or 6 bits, BRA/BRW/CALLW),
// EnhancedBaseline (12-bit words, STATUS PA bits, BSR through MOVLB,
// RETURN/RETFIE).

struct CoreDescription {
    CoreKind kind = CoreKind::MidRange;
    // Words of program memory, from address 0; words at and above it are
    // never analysed.
    std::uint32_t programSize = 0x2000;
    // Program-memory pages (2K words on 14-bit cores, 512 words on 12-bit
    // ones). Page bits above those the part has are ignored, as the part
    // ignores them.
    std::uint32_t pageCount = 4;
    // Data banks the bank bits select (1, 2, 4, 8, 32 or 64).
    std::uint32_t bankCount = 4;
    std::uint32_t resetVector = 0;
    // Analysed as a root only where the word there is not blank, no code
    // reached from the reset vector calls, jumps to or falls into it, and that
    // code can take interrupts (a RETFIE, or a write that may set GIE or
    // PEIE); the routine then starts in any state the rest of the program is
    // in at some instruction.
    std::optional<std::uint32_t> interruptVector = 0x0004;
    // The part's general purpose RAM on the 14-bit cores, by data address
    // (bank * 128 + offset): the address of the one cell it is (for RAM
    // shared by every bank, its bank-0 address), or NoRamCell for a special
    // register, unimplemented memory or an address whose kind the part's
    // data does not prove. Empty: no RAM is known, and no value kept in RAM
    // is followed.
    std::vector<std::uint16_t> ramCells;
};

inline constexpr std::uint16_t NoRamCell = 0xFFFF;

// The usual description of a core for a part with that much program memory
// and that many banks: pages from the size, the interrupt vector at 0x0004
// except on the baseline core.
[[nodiscard]] CoreDescription MakeCoreDescription(CoreKind kind, std::uint32_t programSize,
                                                  std::uint32_t bankCount);

// The description of a processor of the database: its core, program words,
// pages and banks.
[[nodiscard]] CoreDescription DescribeCore(const Processor &processor);

// The data banks that may be selected at an instruction: bit n set when bank
// n is possible. Empty for a word the analysis never reached. On the classic
// baseline the bank is FSR<7:5>, which selects only direct addresses
// 0x10-0x1F; 0x00-0x0F are the same in every bank.
struct BankSet {
    std::uint64_t bits = 0;

    [[nodiscard]] bool Empty() const { return bits == 0; }
    [[nodiscard]] bool Contains(std::uint32_t bank) const
    {
        return bank < 64 && ((bits >> bank) & 1u) != 0;
    }
    [[nodiscard]] int Count() const { return std::popcount(bits); }
    // The one bank, when exactly one is possible.
    [[nodiscard]] std::optional<std::uint32_t> Known() const
    {
        if (Count() != 1) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(std::countr_zero(bits));
    }
    friend bool operator==(const BankSet &, const BankSet &) = default;
};

enum class BranchKind : std::uint8_t {
    None,
    Call,         // CALL k
    Goto,         // GOTO k
    Bra,          // BRA k (relative)
    ComputedJump, // a write to PCL, BRW
    ComputedCall, // CALLW: Resolved where PCLATH and W are known there
};

enum class BranchStatus : std::uint8_t {
    None,           // no branch, or a computed jump
    Resolved,       // target is the address the processor goes to
    PageUnknown,    // the page bits differ between paths or were written unknown
    OutsideProgram, // target lies outside program memory
};

struct BranchTarget {
    BranchKind kind = BranchKind::None;
    BranchStatus status = BranchStatus::None;
    std::uint32_t target = 0; // valid when status is Resolved
};

// When several kinds meet at one address the label takes the first of this
// order.
enum class LabelKind : std::uint8_t {
    ResetVector,     // reset_vector
    InterruptVector, // isr
    Function,        // func_XXXX: a CALL target
    Table,           // table_XXXX: the first entry of a computed-goto table
    JumpTarget,      // label_XXXX: a GOTO or BRA target
};

struct Label {
    std::uint32_t address = 0;
    LabelKind kind = LabelKind::JumpTarget;
    std::string name;
};

// Name of the label of a kind at an address: four hex digits (more above
// 0xFFFF), upper case, e.g. func_01A3.
[[nodiscard]] std::string LabelName(LabelKind kind, std::uint32_t address);

enum class TableKind : std::uint8_t { Retlw, Goto, Bra };

// ADDWF PCL,F (or MOVWF PCL, or BRW) at jumpAddress and a run of RETLW,
// GOTO or (on the enhanced core) BRA words right after it: the run is taken
// as the jump's targets. A
// pointer jump (PCLATH and PCL from RAM or from W) whose targets exact runs
// prove gives one table per run of RETLW words among them, anywhere.
struct CodeTable {
    std::uint32_t jumpAddress = 0;
    std::uint32_t start = 0; // jumpAddress + 1, or a pointer jump's first target of the run
    std::uint32_t length = 0;
    TableKind kind = TableKind::Retlw;
    // The RETLW values as text when all are printable ASCII (a final 0 may
    // end them) and there are at least three characters.
    std::optional<std::string> text;
};

// What a function leaves behind in one of the tracked quantities (bank bits,
// page bits), over all its return paths.
enum class Effect : std::uint8_t {
    NeverReturns, // no return path reached
    Preserves,    // the bits are as the caller had them
    SetsKnown,    // the bits are a known value on every return path
    Unknown,      // anything else
};

struct FunctionSummary {
    std::uint32_t entry = 0;
    Effect bank = Effect::Unknown;
    Effect page = Effect::Unknown;
    std::uint32_t bankValue = 0; // when bank is SetsKnown
    std::uint32_t pageValue = 0; // when page is SetsKnown
};

// Why a bank or page fact holds at a reached word: the word that set it,
// the call it came back from, the reset, or the word where several ways in
// meet with the fact on each of them.
struct FactReason {
    enum class Kind : std::uint8_t {
        None,  // no fact there
        Reset, // as the reset leaves it
        Set,   // written by the word at `at` (BSF, MOVWF, MOVLP, MOVLB, ...)
        Call,  // as the call at `at` came back
        Join,  // on every way into `at`
    };
    Kind kind = Kind::None;
    std::uint32_t at = 0;
};

namespace detail {
// What the analysis keeps per program word; read it through CodeAnalysis.
struct AddressFacts {
    std::uint64_t banks = 0;
    std::uint32_t target = 0;
    std::uint8_t flags = 0;
    std::uint8_t page = 0;
    BranchKind branch = BranchKind::None;
    BranchStatus status = BranchStatus::None;
};
enum FactFlag : std::uint8_t {
    FlagReached = 1,
    FlagTableEntry = 2,
    FlagPageKnown = 4,
};
} // namespace detail

// What a user knows that the analysis cannot find out.
struct AnalysisOptions {
    // Extra roots, entered in an unknown state: code reached only through
    // jumps the analysis cannot follow. Each gets a label.
    std::vector<std::uint32_t> entries;
    // Word ranges (first, last) that are data: never decoded. A path that
    // runs, jumps or calls into one is not followed there, and may come
    // back in any state, as from a computed jump.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> data;
    // Whether a write through a pointer that may reach a tracked register
    // (bank or page bits, FSR), and a pointer jump, are proven by running
    // the code before them exactly. Off, such a write is taken to change
    // what it may reach and such a jump is not followed, as when the proofs'
    // budget is spent: sound facts, a little less precise, in much less
    // time (identification's look at the banks).
    bool exactRuns = true;
};

class CodeAnalysis {
public:
    [[nodiscard]] const CoreDescription &Core() const { return core_; }

    // True for a word in program memory that some path from a root reaches.
    [[nodiscard]] bool IsReached(std::uint32_t address) const
    {
        return address < facts_.size() && (facts_[address].flags & detail::FlagReached) != 0;
    }
    // The banks possible at a reached instruction; empty otherwise.
    [[nodiscard]] BankSet Banks(std::uint32_t address) const
    {
        return address < facts_.size() ? BankSet{facts_[address].banks} : BankSet{};
    }
    // The program-memory page the page bits select at a reached instruction,
    // when they are known; on a part with one page, 0 at every word.
    [[nodiscard]] std::optional<std::uint32_t> Page(std::uint32_t address) const
    {
        if (address >= facts_.size() || (facts_[address].flags & detail::FlagPageKnown) == 0) {
            return std::nullopt;
        }
        return facts_[address].page;
    }
    // The branch a word in program memory decodes to, reached or not; kind
    // None for other words. CALL/GOTO of words no path reaches are resolved
    // only on parts with one page (elsewhere PageUnknown); BRA always.
    [[nodiscard]] BranchTarget Branch(std::uint32_t address) const
    {
        if (address >= facts_.size()) {
            return {};
        }
        const Facts &f = facts_[address];
        return BranchTarget{f.branch, f.status, f.target};
    }
    // True for a word inside a detected computed-goto table.
    [[nodiscard]] bool IsTableEntry(std::uint32_t address) const
    {
        return address < facts_.size() && (facts_[address].flags & detail::FlagTableEntry) != 0;
    }

    // Reached jumps the analysis could not follow: CALL or GOTO with the
    // page unknown, computed jumps with no table after them, CALLW with
    // PCLATH or W unknown. Code
    // reached only through them stays unreached, and where their targets
    // join other code the bank and page facts lack those paths. 0: the facts
    // cover every path from the roots (a write through a pointer that may
    // reach PCL aside).
    [[nodiscard]] std::uint32_t UnfollowedJumps() const { return unfollowed_; }

    // Every label, by address.
    [[nodiscard]] const std::vector<Label> &Labels() const { return labels_; }
    [[nodiscard]] const Label *LabelAt(std::uint32_t address) const;

    // Every table, by address.
    [[nodiscard]] const std::vector<CodeTable> &Tables() const { return tables_; }
    // The table whose first entry is at the address, or nullptr.
    [[nodiscard]] const CodeTable *TableAt(std::uint32_t start) const;

    // Why the page (the bank) known at a reached word is known: walked back
    // along the straight-line code to the word that set it. Kind None where
    // the fact is not known.
    [[nodiscard]] FactReason PageReason(std::uint32_t address) const;
    [[nodiscard]] FactReason BankReason(std::uint32_t address) const;

    // One per entry the analysis treated as a function, by address: CALL
    // targets, the reset and interrupt vectors, and code shared by several
    // functions (a common tail), which the others reach as a jump.
    [[nodiscard]] const std::vector<FunctionSummary> &Functions() const { return functions_; }

private:
    friend CodeAnalysis AnalyzeCode(std::span<const std::uint32_t> words,
                                    const CoreDescription &core, const AnalysisOptions &options);
    friend CodeAnalysis CodeAnalysisOfFacts(const CoreDescription &core,
                                            std::span<const std::uint8_t> reached,
                                            std::span<const std::uint64_t> banks,
                                            std::vector<Label> labels, std::uint32_t unfollowed);

    using Facts = detail::AddressFacts;

    [[nodiscard]] FactReason ReasonOf(std::uint32_t address, bool page) const;

    CoreDescription core_;
    std::vector<Facts> facts_;         // one per program word
    std::vector<std::uint32_t> words_; // the words analysed, for the reasons
    std::vector<Label> labels_;
    std::vector<CodeTable> tables_;
    std::vector<FunctionSummary> functions_;
    std::uint32_t unfollowed_ = 0;
};

// Analyses words [0, min(core.programSize, words.size())). Terminates on any
// input, in time near linear in the program size.
[[nodiscard]] CodeAnalysis AnalyzeCode(std::span<const std::uint32_t> words,
                                       const CoreDescription &core,
                                       const AnalysisOptions &options = {});

// What another core's analysis found (the 16-bit core's, at byte
// addresses), for the readers of the program model: per address whether it
// is reached and the banks known there, the labels by address, and the
// jumps not followed. No branches, pages, tables or reasons.
[[nodiscard]] CodeAnalysis CodeAnalysisOfFacts(const CoreDescription &core,
                                               std::span<const std::uint8_t> reached,
                                               std::span<const std::uint64_t> banks,
                                               std::vector<Label> labels, std::uint32_t unfollowed);

// The same over the words of an image, which keeps them in its own form: the
// program part is copied out first.
[[nodiscard]] inline CodeAnalysis AnalyzeCode(const ImageWords &words, const CoreDescription &core)
{
    return AnalyzeCode(words.Copy(0, core.programSize), core);
}

} // namespace orvane
