// The program model of the 16-bit core: ProgramModel's builder over a
// Pic18Analysis. Addresses are byte addresses; a line's words all take its
// class and its function.

// lib
#include "analysis/Pic18Flow.h"
#include "analysis/ProgramModel.h"
#include "isa/CoreFacts.h"

// Std
#include <algorithm>
#include <memory>
#include <set>

namespace orvane {
namespace {

// How an instruction uses the register its operand names.
std::uint8_t AccessOf(const Pic18Code &d)
{
    const InstructionEntry &e = *d.entry;
    // A bit test is marked as a test before anything else, whatever its operand kind, so it never
    // counts as a plain read or a write.
    if (e.meaning.operation == Operation::BitTest) {
        return AccessTest;
    }
    const bool writes = WritesFileRegister(d);
    switch (e.kind) {
    case OperandKind::FileDestAccess:
        // A form with a destination bit always reads its register, and writes it too only when
        // WritesFileRegister finds the result going back to the file rather than to W.
        return static_cast<std::uint8_t>(AccessRead | (writes ? AccessWrite : 0));
    case OperandKind::FileBitAccess:
        // The other bit-operand forms, the tests having left above, count as a write alone.
        return AccessWrite;
    default:
        break;
    }
    if (!writes) {
        return AccessRead;
    }
    // CLRF, SETF and MOVWF set the whole register without looking at it, so they write only; any
    // other form that writes is taken to read the register first.
    const bool overwrites =
        e.id == InstructionId::Clrf || e.id == InstructionId::Setf || e.id == InstructionId::Movwf;
    return static_cast<std::uint8_t>(AccessWrite | (overwrites ? 0 : AccessRead));
}

// The deepest chain from a root, down the functions' deepest next callee.
CallChain ChainFrom(const ProgramModel &model, std::uint32_t root, bool interrupt)
{
    // The chain's levels come from the root function's depth, measured before this is called, and
    // are 0 where no function starts at the root.
    CallChain chain;
    chain.root = root;
    chain.interrupt = interrupt;
    chain.stackDepth = FactsOfCore(CoreKind::Pic18).stackDepth;
    const ModelFunction *f = model.FunctionAt(root);
    chain.levels = f != nullptr ? f->depth : std::optional<std::uint32_t>(0);
    // The walk follows each function's deepestNext until none is left or a function already on the
    // path comes back, which stops a recursive cycle from looping forever.
    while (f != nullptr &&
           std::find(chain.path.begin(), chain.path.end(), f->entry) == chain.path.end()) {
        chain.path.push_back(f->entry);
        f = f->deepestNext == NoFunction ? nullptr : model.FunctionAt(f->deepestNext);
    }
    // When the walk stopped on a repeat, that entry is added once more so the path shows where the
    // cycle closes: A calling B calling A gives A, B, A.
    if (f != nullptr) {
        chain.path.push_back(f->entry);
    }
    return chain;
}

// An unknown depth on either side makes the sum unknown: Plus(2, 1) is 3, and Plus(nullopt, 1) is
// nullopt.
std::optional<std::uint32_t> Plus(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b)
{
    if (!a.has_value() || !b.has_value()) {
        return std::nullopt;
    }
    return *a + *b;
}

} // namespace

ProgramModel BuildPic18ProgramModel(const ByteImage &bytes, const InstructionSet &set,
                                    const Processor &processor, const ModelExtras &extras)
{
    ProgramModel model;
    model.processor_ = &processor;
    model.extras_ = extras;
    // The user's word ranges go to the analysis as data ranges with the same first and last byte
    // addresses.
    std::vector<DataRange> data;
    data.reserve(extras.data.size());
    for (const WordRange &range : extras.data) {
        data.push_back({range.first, range.last});
    }
    // The analysis is shared and const, so the model keeps it in pic18_ and other readers can use
    // the same result without running it again.
    auto analysis = std::make_shared<const Pic18Analysis>(
        AnalyzePic18(bytes, set, processor, std::span<const std::uint32_t>(extras.entries), data));
    const Pic18Analysis &a = *analysis;
    model.pic18_ = analysis;
    const std::vector<Pic18Item> &lines = a.Items();
    // The size runs one byte past the last line's last word: a last line at 0x1FE taking two words
    // gives 0x1FE + 4 = 0x202. No lines gives 0.
    const std::uint32_t size = lines.empty() ? 0 : lines.back().address + 2 * lines.back().Words();

    // Words and classes, per byte address.
    model.words_.assign(size, 0xFFFF);
    // Bytes that no line covers, as in gaps at an org break, keep the word 0xFFFF and the Data
    // class.
    model.classes_.assign(size, static_cast<std::uint8_t>(WordClass::Data));
    model.instruction_.assign(size, 0);
    std::vector<std::uint8_t> reached(size, 0);
    std::vector<std::uint64_t> banks(size, 0);
    // A line with a byte in one of the user's ranges.
    const auto userData = [&extras](std::uint32_t first, std::uint32_t end) {
        // The range's last byte is inclusive and end is exclusive: a range 0x100..0x101 overlaps a
        // line at 0xFE..0x102, since 0x100 < 0x102 and 0x101 >= 0xFE.
        return std::any_of(extras.data.begin(), extras.data.end(),
                           [&](const WordRange &r) { return r.first < end && r.last >= first; });
    };
    // inTable carries from line to line. It is set again only at an org break, a reached line or a
    // label, so the unreached lines after a table label stay TableData until one of those comes.
    bool inTable = false;
    // The labels in address order beside the lines.
    auto nextLabel = a.Labels().begin();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Pic18Item &line = lines[i];
        // Labels and lines are both in address order, so one pass moves the label iterator forward
        // alongside the lines, and each label is checked only once.
        while (nextLabel != a.Labels().end() && nextLabel->first < line.address) {
            ++nextLabel;
        }
        const auto label = nextLabel != a.Labels().end() && nextLabel->first == line.address
                               ? nextLabel
                               : a.Labels().end();
        if (line.orgBefore || a.IsReached(i) || label != a.Labels().end()) {
            inTable = label != a.Labels().end() && label->second.kind == Pic18LabelKind::Table &&
                      !a.IsReached(i);
        }
        // A line that is not reached, not under a table label and not data stays Unexplored.
        WordClass c = WordClass::Unexplored;
        if (a.IsReached(i)) {
            c = WordClass::Code;
        } else if (inTable) {
            c = WordClass::TableData;
        } else if (line.data) {
            c = WordClass::Data;
        }
        // A user data range wins over every other class, even over reached code.
        if (!extras.data.empty() && userData(line.address, line.address + 2 * line.Words())) {
            c = WordClass::Data;
        }
        const std::uint32_t first = line.address;
        const std::uint32_t end = first + 2 * line.Words();
        const std::uint8_t instruction = line.data ? 0 : 1;
        const std::uint8_t lineReached = a.IsReached(i) ? 1 : 0;
        const Pic18Known bank = a.BankBefore(i);
        // A bank is recorded only for a reached line with a proven BSR, as one bit per bank: bank
        // 3 gives 0x8. The mask keeps the shift below 64.
        const std::uint64_t bankBits =
            lineReached != 0 && bank.known ? std::uint64_t{1} << (bank.value & 63u) : 0;
        // The line's first word is its own; a second (or third) one is read.
        // A line starts at an even address and takes whole words.
        std::uint32_t word = line.word;
        for (std::uint32_t at = first; at < end; at += 2) {
            if (at != first) {
                bool held = false;
                // A line's later words are read back from the image; whether the image holds them
                // is not checked here.
                word = bytes.WordAt(at, &held);
            }
            model.words_[at] = model.words_[at + 1] = word;
            model.classes_[at] = model.classes_[at + 1] = static_cast<std::uint8_t>(c);
            model.instruction_[at] = model.instruction_[at + 1] = instruction;
            reached[at] = reached[at + 1] = lineReached;
            banks[at] = banks[at + 1] = bankBits;
        }
    }

    // Labels: the vectors taken as roots, then the analysis's (in address
    // order, none where a vector's is), then the entries': by address.
    std::vector<Label> vectors;
    // Only the vector roots are named here; the given entries are labelled further down.
    for (const std::uint32_t root : a.Roots()) {
        if (root == Pic18ResetVector) {
            vectors.push_back({root, LabelKind::ResetVector, "reset_vector"});
        } else if (root == Pic18HighVector || root == Pic18LowVector) {
            vectors.push_back({root, LabelKind::InterruptVector,
                               root == Pic18HighVector ? "isr_high" : "isr_low"});
        }
    }
    std::sort(vectors.begin(), vectors.end(),
              [](const Label &x, const Label &y) { return x.address < y.address; });
    std::vector<Label> labels;
    labels.reserve(vectors.size() + a.Labels().size() + extras.entries.size());
    auto vector = vectors.begin();
    // The sorted vectors are merged in before each analysis label at or past their address. A
    // vector's label then takes that address, and the analysis label there is dropped.
    for (const auto &[address, label] : a.Labels()) {
        for (; vector != vectors.end() && vector->address <= address; ++vector) {
            labels.push_back(std::move(*vector));
        }
        if (!labels.empty() && labels.back().address == address) {
            continue;
        }
        // Indexed by Pic18LabelKind, so this order has to match the enum's order: Function, Jump,
        // Table.
        static constexpr LabelKind Kinds[] = {LabelKind::Function, LabelKind::JumpTarget,
                                              LabelKind::Table};
        labels.push_back({address, Kinds[static_cast<std::size_t>(label.kind)], label.name});
    }
    for (; vector != vectors.end(); ++vector) {
        labels.push_back(std::move(*vector));
    }
    const std::size_t ordered = labels.size();
    // An entry gets a function label only where a reached line starts there and no label holds the
    // address yet. Only in that case does the list need sorting again.
    for (const std::uint32_t entry : extras.entries) {
        const std::size_t i = a.LineAt(entry);
        if (i != NoPic18Line && a.IsReached(i) &&
            std::none_of(labels.begin(), labels.end(),
                         [entry](const Label &l) { return l.address == entry; })) {
            labels.push_back({entry, LabelKind::Function, LabelName(LabelKind::Function, entry)});
        }
    }
    if (labels.size() != ordered) {
        std::sort(labels.begin(), labels.end(),
                  [](const Label &x, const Label &y) { return x.address < y.address; });
    }
    // The core is described as one page of 16 banks, with no single interrupt vector, because the
    // two vectors get their own chains below.
    CoreDescription core;
    core.kind = CoreKind::Pic18;
    core.programSize = size;
    core.pageCount = 1;
    core.bankCount = 16;
    core.resetVector = Pic18ResetVector;
    core.interruptVector = std::nullopt; // two of them: the chains are made below
    model.analysis_ = CodeAnalysisOfFacts(core, reached, banks, labels, a.UnfollowedJumps());

    const auto lineAt = [&a](std::uint32_t address) { return a.LineAt(address); };

    // Functions: the roots and every reached call target.
    std::set<std::uint32_t> entries;
    // A std::set keeps the entries ascending and each one once, and each function's index further
    // down follows this order.
    for (const std::uint32_t root : a.Roots()) {
        const std::size_t i = lineAt(root);
        if (i != NoPic18Line && a.IsReached(i)) {
            entries.insert(root);
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A call's target, where a line starts there.
        const Pic18Exits &exits = a.ExitsOf(i);
        // exits.target is a line index. A call counts only where both the calling line and its
        // target are reached.
        if (exits.call && exits.target != Pic18Exits::NoExit && a.IsReached(i) &&
            a.IsReached(exits.target)) {
            entries.insert(lines[exits.target].address);
        }
    }
    std::vector<std::uint8_t> isEntry(lines.size(), 0);
    for (const std::uint32_t entry : entries) {
        // Each entry was checked to start a line, either as a reached root or as a call target
        // line, so lineAt gives a valid index here.
        isEntry[lineAt(entry)] = 1;
    }
    model.functionOf_.assign(size, NoFunction);
    // Per line, the last function whose walk took it (its index + 1).
    std::vector<std::uint32_t> seen(lines.size(), 0);
    // The lines a function's walk took, and those it has still to follow:
    // each line once a walk, so room for all of them.
    const auto taken = std::make_unique_for_overwrite<std::uint32_t[]>(lines.size());
    const auto work = std::make_unique_for_overwrite<std::uint32_t[]>(lines.size());
    model.functions_.reserve(entries.size());
    for (const std::uint32_t entry : entries) {
        const auto index = static_cast<std::uint32_t>(model.functions_.size());
        // Tagging seen with index + 1 marks each function's walk apart, so seen never needs
        // clearing between functions; 0 means no walk has taken the line yet.
        const std::uint32_t mark = index + 1;
        ModelFunction f;
        f.entry = entry;
        f.name = std::string(model.LabelNameAt(entry));
        std::set<std::uint32_t> callees;
        std::set<std::uint32_t> jumps;
        std::size_t takenCount = 1;
        std::size_t workCount = 1;
        taken[0] = work[0] = static_cast<std::uint32_t>(lineAt(entry));
        seen[work[0]] = mark;
        const std::size_t entryLine = taken[0];
        // Unreached lines are skipped. Reaching another function's entry records a jump into it
        // and does not walk on into its body, so code shared at an entry stays with that entry.
        const auto go = [&](std::size_t t) {
            if (!a.IsReached(t)) {
                return;
            }
            if (t != entryLine && isEntry[t] != 0) {
                jumps.insert(lines[t].address);
            } else if (seen[t] != mark) {
                seen[t] = mark;
                work[workCount++] = static_cast<std::uint32_t>(t);
                taken[takenCount++] = static_cast<std::uint32_t>(t);
            }
        };
        while (workCount != 0) {
            const std::size_t i = work[--workCount];
            // A call's target is only noted as a callee. The line after the call comes through
            // exits.next, so the walk goes on past the call.
            ForEachPic18Successor(a, i, [&](std::size_t to, bool call) {
                if (!call) {
                    go(to);
                } else if (a.IsReached(to)) {
                    callees.insert(lines[to].address);
                }
            });
        }
        // In line order: by a scan of the span the lines lie in where that
        // is short, else by sorting.
        std::uint32_t *const took = taken.get() + takenCount;
        const auto [low, high] = std::minmax_element(taken.get(), took);
        // Scanning seen over the span is cheaper while the span is under four times the count: 10
        // lines spread over 30 lines are scanned, while 10 over 1000 are sorted.
        if (*high - *low < 4 * takenCount) {
            const std::size_t first = *low;
            const std::size_t span = *high - *low + 1;
            takenCount = 0;
            for (std::size_t i = first; i < first + span; ++i) {
                if (seen[i] == mark) {
                    taken[takenCount++] = static_cast<std::uint32_t>(i);
                }
            }
        } else {
            std::sort(taken.get(), took);
        }
        for (std::size_t n = 0; n < takenCount; ++n) {
            const std::size_t i = taken[n];
            const Pic18Item &line = lines[i];
            const std::uint32_t last = line.address + 2 * (line.Words() - 1);
            // A line that starts right after the last word of the extent so far makes that extent
            // longer: lines at 0x100 (one word) and 0x102 (two words) give one extent
            // 0x100..0x104.
            if (!f.extent.empty() && f.extent.back().last + 2 == line.address) {
                f.extent.back().last = last;
            } else {
                f.extent.push_back({line.address, last});
            }
            f.words += line.Words();
            // Whole words: both bytes of one take the same function.
            for (std::uint32_t at = line.address; at < last + 2; at += 2) {
                // The first function to take a byte keeps it. Entries are walked in ascending
                // order, so shared code goes to the lowest entry that reaches it.
                if (model.functionOf_[at] == NoFunction) {
                    model.functionOf_[at] = model.functionOf_[at + 1] = index;
                }
            }
        }
        f.callees.assign(callees.begin(), callees.end());
        f.jumpsTo.assign(jumps.begin(), jumps.end());
        model.functions_.push_back(std::move(f));
    }
    std::vector<std::set<std::uint32_t>> callers(model.functions_.size());
    // The entries in ascending order line up with the function indexes, and every callee or jump
    // target is one of them, so lower_bound finds its index exactly.
    const std::vector<std::uint32_t> order(entries.begin(), entries.end());
    for (const ModelFunction &f : model.functions_) {
        for (const std::vector<std::uint32_t> *to : {&f.callees, &f.jumpsTo}) {
            for (const std::uint32_t e : *to) {
                const auto at = std::lower_bound(order.begin(), order.end(), e);
                callers[static_cast<std::size_t>(at - order.begin())].insert(f.entry);
            }
        }
    }
    for (std::size_t i = 0; i < callers.size(); ++i) {
        model.functions_[i].callers.assign(callers[i].begin(), callers[i].end());
    }
    // Function depths are measured here, before the call chains below read them through ChainFrom.
    model.MeasureDepths();

    // The interrupts on top of the main line: a low-priority one on the
    // main line's deepest point, a high-priority one on whichever of the
    // two goes deeper, each with its own return address.
    model.chains_.clear();
    // With no function at reset, the main line counts as zero levels deep, which is known and not
    // unknown.
    const std::optional<std::uint32_t> none = 0;
    std::optional<std::uint32_t> below = none;
    if (a.LineAt(Pic18ResetVector) != NoPic18Line && model.FunctionAt(Pic18ResetVector)) {
        model.chains_.push_back(ChainFrom(model, Pic18ResetVector, false));
        below = model.chains_.back().levels;
    }
    const auto &roots = a.InterruptRoots();
    const bool low = std::find(roots.begin(), roots.end(), Pic18LowVector) != roots.end();
    const bool high = std::find(roots.begin(), roots.end(), Pic18HighVector) != roots.end();
    std::optional<CallChain> lowChain;
    if (low) {
        lowChain = ChainFrom(model, Pic18LowVector, true);
        // A low-priority interrupt stacks on the main line's deepest point plus one level for its
        // return address: a reset depth of 3 and a low depth of 2 give 6.
        lowChain->levels = Plus(Plus(below, 1), lowChain->levels);
    }
    if (high) {
        CallChain chain = ChainFrom(model, Pic18HighVector, true);
        std::optional<std::uint32_t> under = below;
        if (lowChain.has_value()) {
            // The high-priority interrupt can land on top of the low one, so it sits over the
            // deeper of the two, and is unknown if either depth is: 3 and 6 with a high depth of 1
            // give 6 + 1 + 1 = 8.
            under = under.has_value() && lowChain->levels.has_value()
                        ? std::optional<std::uint32_t>(std::max(*under, *lowChain->levels))
                        : std::nullopt;
        }
        chain.levels = Plus(Plus(under, 1), chain.levels);
        // The chains end up in the order reset, high, low.
        model.chains_.push_back(std::move(chain));
    }
    if (lowChain.has_value()) {
        model.chains_.push_back(std::move(*lowChain));
    }

    // References: each branch site to its label, each file operand whose
    // full address is proven to its register.
    model.labelRefs_.reserve(a.Labels().size() * 2);
    model.registerRefs_.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Pic18Item &line = lines[i];
        if (!a.IsReached(i)) {
            continue;
        }
        // A branch form whose target starts a line.
        if (a.ExitsOf(i).target != Pic18Exits::NoExit) {
            // A call wins over the operand kind; among the rest, only LongGoto is marked Goto, and
            // every other form is a Branch.
            const OperandKind kind = line.decoded.entry->kind;
            ReferenceKind refKind = ReferenceKind::Branch;
            if (a.ExitsOf(i).call) {
                refKind = ReferenceKind::Call;
            } else if (kind == OperandKind::LongGoto) {
                refKind = ReferenceKind::Goto;
            }
            model.labelRefs_.push_back(
                {static_cast<std::uint32_t>(line.decoded.target), line.address, refKind, false});
        }
        const Pic18Code &d = line.decoded;
        if (const std::optional<std::uint32_t> at = a.FileAddress(i)) {
            const std::uint8_t access = AccessOf(d);
            // The register's bank is its full address shifted down by 8: 0x3A5 is in bank 3.
            model.registerRefs_.push_back({*at, line.address, access, false, *at >> 8});
        } else if (d.entry->kind == OperandKind::FileToFile) {
            const std::uint32_t from = d.f;
            const std::uint32_t to = d.k2;
            model.registerRefs_.push_back({from, line.address, AccessRead, false, from >> 8});
            model.registerRefs_.push_back({to, line.address, AccessWrite, false, to >> 8});
        }
    }
    // Label references are ordered by target, then by the site of the reference.
    std::sort(model.labelRefs_.begin(), model.labelRefs_.end(),
              [](const LabelReference &x, const LabelReference &y) {
                  return x.target != y.target ? x.target < y.target : x.site < y.site;
              });
    model.OrderReferencesByAddress();
    return model;
}

} // namespace orvane
