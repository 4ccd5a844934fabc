#pragma once

// The program as the analysis understands it, kept for the questions users
// ask after the listing is written: is this word code or data, who calls
// this function, how deep can the calls go, which instructions touch this
// register. Built once per image and processor from one code analysis; the
// symbolic listing, the command line and the export all read the same model,
// so they never disagree and the analysis never runs twice.

// lib
#include "analysis/Annotations.h"
#include "analysis/CodeAnalysis.h"
#include "analysis/Pic18Analysis.h"
#include "isa/InstructionSet.h"
#include "processor/Processor.h"

// Std
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What a program word is.
enum class WordClass : std::uint8_t {
    Code,       // reached from a vector or an entry point
    TableData,  // an entry of a computed-goto table, or an unreached RETLW run (a DT string)
    Data,       // not an instruction, marked as data, or in an unreached run mostly not code
    Unexplored, // decodes as an instruction, but no path reaches it
};

[[nodiscard]] std::string_view WordClassName(WordClass wordClass);

struct WordRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0; // inclusive
    friend bool operator==(const WordRange &, const WordRange &) = default;
};

// What the user knows that the analysis cannot: the annotations plug in here.
struct ModelExtras {
    // Words that are data whatever the analysis says.
    std::vector<WordRange> data;
    // Entry points: a reached word named here becomes a function. Code only
    // such an entry reaches needs the analysis to take it as a root.
    std::vector<std::uint32_t> entries;
    // Names for program addresses, in place of the generated label names.
    std::map<std::uint32_t, std::string> labelNames;
    // Names for full data addresses, where the part's own names say nothing.
    std::map<std::uint32_t, std::string> registerNames;
};

enum class ReferenceKind : std::uint8_t {
    Call,         // CALL
    Goto,         // GOTO
    Branch,       // BRA
    ComputedCall, // CALLW with PCLATH and W known
    Table,        // the computed jump in front of a table
};

[[nodiscard]] std::string_view ReferenceKindName(ReferenceKind kind);

// A site that reaches a label.
struct LabelReference {
    std::uint32_t target = 0;
    std::uint32_t site = 0;
    ReferenceKind kind = ReferenceKind::Goto;
    bool fromTable = false; // a GOTO entry of a computed-goto table
};

// How an instruction uses its file register.
enum RegisterAccess : std::uint8_t {
    AccessRead = 1u << 0,
    AccessWrite = 1u << 1,
    AccessTest = 1u << 2, // BTFSC/BTFSS
};

[[nodiscard]] std::string AccessText(std::uint8_t access);

inline constexpr std::uint32_t EveryBank = 0xFF;

// An instruction that reads, writes or tests a register at a full data
// address (bank * bank size + offset; a register the same in every bank at
// its bank-0 address).
struct RegisterReference {
    std::uint32_t address = 0;
    std::uint32_t site = 0;
    std::uint8_t access = 0;
    // One of several addresses the operand may mean, for the banks possible
    // there are not one.
    bool candidate = false;
    std::uint32_t bank = EveryBank; // the bank it was resolved in
};

inline constexpr std::uint32_t NoFunction = 0xFFFFFFFF;

struct ModelFunction {
    std::uint32_t entry = 0;
    std::string name;
    // The reached words its flow covers without entering another function,
    // in address order.
    std::vector<WordRange> extent;
    std::uint32_t words = 0;
    // Entries of the functions it calls (CALL, resolved CALLW), and of those
    // it jumps or falls into, which then return for it.
    std::vector<std::uint32_t> callees;
    std::vector<std::uint32_t> jumpsTo;
    // Entries of the functions that call it or jump into it.
    std::vector<std::uint32_t> callers;
    // On a cycle of calls and jumps that holds at least one call.
    bool recursive = false;
    // Return addresses its deepest call chain pushes; nullopt where that
    // chain reaches a recursion.
    std::optional<std::uint32_t> depth;
    // The next function of that chain, or NoFunction.
    std::uint32_t deepestNext = NoFunction;
};

// The deepest chain from a vector, against the core's hardware stack.
struct CallChain {
    std::uint32_t root = 0;
    bool interrupt = false;
    // Levels in use at the deepest point; for the interrupt vector, the
    // main line's deepest chain plus the interrupt's return address plus its
    // own. nullopt: unbounded (a recursion on the way).
    std::optional<std::uint32_t> levels;
    std::uint32_t stackDepth = 0;
    std::vector<std::uint32_t> path; // function entries, from the root down
    [[nodiscard]] bool Overflows() const { return !levels.has_value() || *levels > stackDepth; }
};

// A literal that is provably part of a label's address: MOVLW k / MOVWF
// PCLATH (or MOVLP k) whose page bits the next CALL, GOTO or table jump
// takes, with k the label's high byte; MOVLW k right before a CALLW, with k
// its low byte.
enum class LabelPart : std::uint8_t { High, Low };

struct LabelOperand {
    std::uint32_t address = 0; // the MOVLW or MOVLP
    std::uint32_t target = 0;  // the labelled address
    LabelPart part = LabelPart::High;
};

class ProgramModel {
public:
    [[nodiscard]] const CodeAnalysis &Analysis() const { return analysis_; }
    [[nodiscard]] const Processor &ProcessorOf() const { return *processor_; }
    // Words [0, Size()) are program words the analysis covered.
    [[nodiscard]] std::uint32_t Size() const { return static_cast<std::uint32_t>(words_.size()); }
    [[nodiscard]] std::uint32_t Word(std::uint32_t address) const { return words_[address]; }
    [[nodiscard]] WordClass ClassOf(std::uint32_t address) const;
    // An unreached word that is no instruction of the family (the blank
    // word among them): printed and counted as the plain listing does.
    [[nodiscard]] bool IsInstruction(std::uint32_t address) const;

    // The name at a program address: the user's, else the analysis's label;
    // empty where there is none.
    [[nodiscard]] std::string_view LabelNameAt(std::uint32_t address) const;
    // The user's name or the part's name of a full data address; empty
    // where neither names it.
    [[nodiscard]] std::string_view RegisterNameAt(std::uint32_t address) const;

    // Every function, by entry.
    [[nodiscard]] const std::vector<ModelFunction> &Functions() const { return functions_; }
    [[nodiscard]] const ModelFunction *FunctionAt(std::uint32_t entry) const;
    // The function whose extent holds the word (the first by entry where
    // code is shared), or nullptr.
    [[nodiscard]] const ModelFunction *FunctionContaining(std::uint32_t address) const;
    // One per vector the analysis took as a root: reset first.
    [[nodiscard]] const std::vector<CallChain> &Chains() const { return chains_; }

    // Every reference to a label, by target then site.
    [[nodiscard]] const std::vector<LabelReference> &LabelReferences() const { return labelRefs_; }
    [[nodiscard]] std::span<const LabelReference> ReferencesTo(std::uint32_t target) const;
    // Every register reference, by address then site; candidates included.
    [[nodiscard]] const std::vector<RegisterReference> &RegisterReferences() const
    {
        return registerRefs_;
    }
    [[nodiscard]] std::span<const RegisterReference>
    ReferencesToRegister(std::uint32_t address) const;

    // A short name for a site: its function's name, else the nearest label
    // before it with the distance, else its address.
    [[nodiscard]] std::string SiteName(std::uint32_t site) const;

    // The label a MOVLW/MOVLP literal stands for, or nullptr.
    [[nodiscard]] const LabelOperand *LabelOperandAt(std::uint32_t address) const;

    // What the user added, as given to the builder.
    [[nodiscard]] const ModelExtras &Extras() const { return extras_; }

    // The 16-bit core's own analysis, whose lines the model's byte
    // addresses follow; nullptr for a 12/14-bit model.
    [[nodiscard]] const Pic18Analysis *Pic18() const { return pic18_.get(); }

private:
    friend ProgramModel BuildProgramModel(std::span<const std::uint32_t> words,
                                          const InstructionSet &set, const Processor &processor,
                                          const ModelExtras &extras);
    friend ProgramModel BuildPic18ProgramModel(const ByteImage &bytes, const InstructionSet &set,
                                               const Processor &processor,
                                               const ModelExtras &extras);
    // A reached word as the core runs it, decoded once for the passes below.
    struct RunWord;
    void Classify(const InstructionSet &set, const ModelExtras &extras);
    [[nodiscard]] std::vector<RunWord> DecodeReached() const;
    void CollectFunctions(const ModelExtras &extras, const std::vector<RunWord> &run);
    void MeasureDepths();
    // Register references by address, each address's in the order found.
    void OrderReferencesByAddress();
    void CollectReferences(const std::vector<RunWord> &run);
    void CollectLabelOperands(const std::vector<RunWord> &run);

    const Processor *processor_ = nullptr;
    CodeAnalysis analysis_;
    std::vector<std::uint32_t> words_;
    std::vector<std::uint8_t> classes_;
    std::vector<std::uint8_t> instruction_; // per word: 1 when the family decodes it
    std::vector<ModelFunction> functions_;
    std::vector<std::uint32_t> functionOf_; // per word: index into functions_ or NoFunction
    std::vector<CallChain> chains_;
    std::vector<LabelReference> labelRefs_;
    std::vector<RegisterReference> registerRefs_;
    std::vector<LabelOperand> labelOperands_; // by address
    ModelExtras extras_;
    std::shared_ptr<const Pic18Analysis> pic18_;
};

// The model of the 16-bit core's program bytes, at byte addresses: every
// word of a line (both of a two-word instruction) takes the line's class.
// One Pic18Analysis, which the model keeps for the symbolic listing.
[[nodiscard]] ProgramModel BuildPic18ProgramModel(const ByteImage &bytes, const InstructionSet &set,
                                                  const Processor &processor,
                                                  const ModelExtras &extras = {});

// What an annotation file adds to the model.
[[nodiscard]] ModelExtras ExtrasOf(const Annotations &annotations);

// The model of the words (the image from address 0) as the processor runs
// them, decoded for data with the family's set. One code analysis.
[[nodiscard]] ProgramModel BuildProgramModel(std::span<const std::uint32_t> words,
                                             const InstructionSet &set, const Processor &processor,
                                             const ModelExtras &extras = {});

} // namespace orvane
