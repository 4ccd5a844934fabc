/*
 * Builds a ProgramModel from a program's words. BuildProgramModel trims the words to the core's
 * program size and runs the code analysis. It then classifies every word, decodes the reached
 * words once, and derives functions, call depths, label and register references, and page-select
 * operands, in a fixed order. DecodeReached yields the RunWord table that CollectFunctions,
 * CollectReferences and CollectLabelOperands share, and MeasureDepths needs the callee and jump
 * lists that CollectFunctions leaves. The query methods then answer lookups by binary search or
 * direct indexing over the sorted vectors these passes leave, with user extras overriding names,
 * adding entries and forcing data ranges.
 */
#include "analysis/ProgramModel.h"

// lib

// Std
#include <algorithm>
#include <array>
#include <cstdio>

namespace orvane {
namespace {

// Gives the enum's underlying byte, the form in which classes_ stores each word's class.
constexpr std::uint8_t ClassValue(WordClass c)
{
    return static_cast<std::uint8_t>(c);
}

// A run of unreached words at least this long of RETLW words is a string or
// a table that only a jump the analysis could not follow reaches.
constexpr std::uint32_t MinRetlwRun = 4;

// Formats an address as "0x" and at least four upper-case hex digits, so 26 gives "0x001A". A
// value past 0xFFFF prints all its digits, and the 16-byte buffer holds the widest 32-bit value.
std::string Hex4(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

} // namespace

std::string_view WordClassName(WordClass wordClass)
{
    switch (wordClass) {
    case WordClass::Code:
        return "code";
    case WordClass::TableData:
        return "table";
    case WordClass::Data:
        return "data";
    case WordClass::Unexplored:
        return "unexplored";
    }
    // Reached only for a value outside the listed enumerators, which then reads as unexplored, as
    // ClassOf does for an address past the end.
    return "unexplored";
}

std::string_view ReferenceKindName(ReferenceKind kind)
{
    switch (kind) {
    case ReferenceKind::Call:
        return "call";
    case ReferenceKind::Goto:
        return "goto";
    case ReferenceKind::Branch:
        return "bra";
    case ReferenceKind::ComputedCall:
        return "callw";
    case ReferenceKind::Table:
        return "table";
    }
    // A value outside the listed kinds falls back to the goto name.
    return "goto";
}

// Joins the names of the set access bits with "+" in read, write, test order:
// AccessRead|AccessTest gives "read+test", and zero gives an empty string.
std::string AccessText(std::uint8_t access)
{
    std::string text;
    const auto add = [&text](const char *word) {
        text.append(text.empty() ? "" : "+").append(word);
    };
    if ((access & AccessRead) != 0) {
        add("read");
    }
    if ((access & AccessWrite) != 0) {
        add("write");
    }
    if ((access & AccessTest) != 0) {
        add("test");
    }
    return text;
}

WordClass ProgramModel::ClassOf(std::uint32_t address) const
{
    // An address past the classified words reads as unexplored rather than failing; classes_ is
    // filled by Classify.
    return address < classes_.size() ? static_cast<WordClass>(classes_[address])
                                     : WordClass::Unexplored;
}

bool ProgramModel::IsInstruction(std::uint32_t address) const
{
    // True only for words Classify found decodable in its set and not of the Blank operand kind;
    // an address out of range gives false.
    return address < instruction_.size() && instruction_[address] != 0;
}

std::string_view ProgramModel::LabelNameAt(std::uint32_t address) const
{
    // A name from the extras wins over the analysis label, and with neither the view is empty. The
    // view points into those maps or labels, so it lasts only as long as the model does.
    if (const auto it = extras_.labelNames.find(address); it != extras_.labelNames.end()) {
        return it->second;
    }
    const Label *label = analysis_.LabelAt(address);
    return label != nullptr ? std::string_view(label->name) : std::string_view{};
}

std::string_view ProgramModel::RegisterNameAt(std::uint32_t address) const
{
    // Same precedence as LabelNameAt: extras first, then the processor's register at that data
    // address, else an empty view.
    if (const auto it = extras_.registerNames.find(address); it != extras_.registerNames.end()) {
        return it->second;
    }
    const RegisterInfo *info = processor_->RegisterAtAddress(address);
    return info != nullptr ? std::string_view(info->name) : std::string_view{};
}

const ModelFunction *ProgramModel::FunctionAt(std::uint32_t entry) const
{
    // Binary search, valid because CollectFunctions leaves functions_ sorted by entry with no
    // duplicates; only an exact entry matches, not an address inside a function.
    const auto it = std::lower_bound(
        functions_.begin(), functions_.end(), entry,
        [](const ModelFunction &f, std::uint32_t value) { return f.entry < value; });
    return it != functions_.end() && it->entry == entry ? &*it : nullptr;
}

const ModelFunction *ProgramModel::FunctionContaining(std::uint32_t address) const
{
    // functionOf_ holds, for each word, the index of the function that first covered it or
    // NoFunction; past its size nothing is contained.
    if (address >= functionOf_.size() || functionOf_[address] == NoFunction) {
        return nullptr;
    }
    return &functions_[functionOf_[address]];
}

std::span<const LabelReference> ProgramModel::ReferencesTo(std::uint32_t target) const
{
    // The probe needs only its target set, since the comparison looks at targets alone; the span
    // is every reference to target, in site order thanks to the sort in CollectReferences.
    const auto [first, last] = std::equal_range(
        labelRefs_.begin(), labelRefs_.end(), LabelReference{target, 0, ReferenceKind::Goto, false},
        [](const LabelReference &a, const LabelReference &b) { return a.target < b.target; });
    return {first, last};
}

std::span<const RegisterReference> ProgramModel::ReferencesToRegister(std::uint32_t address) const
{
    // Relies on OrderReferencesByAddress having grouped registerRefs_ by address with sites
    // ascending within each group; only the probe's address matters.
    const auto [first, last] = std::equal_range(
        registerRefs_.begin(), registerRefs_.end(), RegisterReference{address, 0, 0, false, 0},
        [](const RegisterReference &a, const RegisterReference &b) {
            return a.address < b.address;
        });
    return {first, last};
}

std::string ProgramModel::SiteName(std::uint32_t site) const
{
    // Inside a function the site is named by that function, not by any nearer label.
    if (const ModelFunction *f = FunctionContaining(site)) {
        return f->name;
    }
    const std::vector<Label> &labels = analysis_.Labels();
    // Finds the last label at or before the site; upper_bound needs Labels() sorted by address. A
    // label named loop at 0x40 and site 0x43 give "loop+3", with the offset in decimal, while site
    // 0x40 itself gives "loop".
    const auto it = std::upper_bound(
        labels.begin(), labels.end(), site,
        [](std::uint32_t value, const Label &label) { return value < label.address; });
    if (it != labels.begin()) {
        const Label &before = *std::prev(it);
        const std::string name(LabelNameAt(before.address));
        return before.address == site ? name : name + "+" + std::to_string(site - before.address);
    }
    // No label precedes the site, so only its hex address is left.
    return Hex4(site);
}

// What the passes below read of a reached word, as the core runs it; entry
// nullptr for a word that is no instruction of the core, and for every word
// no path reaches.
struct ProgramModel::RunWord {
    // Points into the core's run set, so it stays valid as long as that set does.
    const InstructionEntry *entry = nullptr;
    // Copied, like k below, from the decoded instruction's field of the same name.
    std::uint32_t f = 0;
    std::uint32_t k = 0;
    // Set from WritesFileRegister on the decode; CollectReferences turns it into the write access
    // bit and CollectLabelOperands into a page-write check.
    bool writesFile = false;
};

std::vector<ProgramModel::RunWord> ProgramModel::DecodeReached() const
{
    // Decodes with the instruction set of the core as run, chosen by core and bank count, which
    // can differ from the set Classify is given.
    const InstructionSet &runs =
        CoreRunsSetOf(CoreForBanks(processor_->core, processor_->bankCount));
    // One slot per word; unreached words keep the default RunWord with a null entry.
    std::vector<RunWord> run(Size());
    // What a RunWord holds follows from the word alone (only a relative
    // target depends on the address), and programs repeat their words: a
    // small cache by word spares most decodes.
    constexpr std::uint32_t Slots = 256;
    // Each slot remembers which word its cached RunWord was decoded from.
    std::array<std::uint32_t, Slots> slotWord;
    slotWord.fill(~std::uint32_t{0});
    std::array<RunWord, Slots> slotRun{};
    for (std::uint32_t a = 0; a < Size(); ++a) {
        if (analysis_.IsReached(a)) {
            const std::uint32_t w = words_[a];
            // Folds the second byte into the first and keeps eight bits: word 0x3012 gives 0x3012
            // ^ 0x30 = 0x3022, so slot 0x22. Two words sharing a slot evict each other, which
            // costs only an extra decode.
            const std::uint32_t slot = (w ^ (w >> 8)) & (Slots - 1);
            if (slotWord[slot] != w) {
                const DecodedInstruction d = DecodeInstruction(&runs, w, a);
                slotWord[slot] = w;
                slotRun[slot] = RunWord{d.entry, d.f, d.k, WritesFileRegister(d)};
            }
            run[a] = slotRun[slot];
        }
    }
    return run;
}

// Reached words are code or table entries. Unreached words are cut into runs
// at the blank word (memory the file leaves empty): a run mostly of words
// the family cannot decode is data as a whole, for code does not look like
// that; in the others a word that decodes is unexplored code and one that
// does not is data. A long unreached RETLW run is a table all the same.
void ProgramModel::Classify(const InstructionSet &set, const ModelExtras &extras)
{
    // Class bytes and instruction marks are rebuilt from scratch, so a later call replaces an
    // earlier one.
    const std::uint32_t size = Size();
    classes_.assign(size, ClassValue(WordClass::Unexplored));
    instruction_.assign(size, 0);
    // widthMask has the set's word width of low bits, and a word with all of them set is the blank
    // word.
    const std::uint32_t widthMask = LowMask(static_cast<std::uint8_t>(set.wordWidth));
    std::vector<std::uint8_t> retlw(size, 0);
    for (std::uint32_t a = 0; a < size; ++a) {
        const std::uint32_t word = words_[a];
        // A word with bits above the width cannot be an instruction of the set and counts as
        // undecodable.
        const std::uint32_t row = word > widthMask ? NoMatch : LookupInstruction(&set, word);
        const InstructionEntry *entry = row == NoMatch ? nullptr : &set.entries[row];
        // Blank-kind entries decode but count as no instruction, so they weigh as foreign in the
        // run test below.
        instruction_[a] = entry != nullptr && entry->kind != OperandKind::Blank ? 1 : 0;
        // Marks words that return with a literal, the candidates for unreached tables.
        retlw[a] =
            entry != nullptr && entry->meaning.flow == InstructionFlow::ReturnLiteral ? 1 : 0;
        // The analysis decides the class of reached words outright, and the second pass leaves
        // them untouched.
        if (analysis_.IsReached(a)) {
            classes_[a] =
                ClassValue(analysis_.IsTableEntry(a) ? WordClass::TableData : WordClass::Code);
        }
    }
    std::uint32_t a = 0;
    while (a < size) {
        if (analysis_.IsReached(a)) {
            ++a;
            continue;
        }
        // A lone blank word is data, and it ends any run.
        if ((words_[a] & widthMask) == widthMask) {
            classes_[a] = ClassValue(WordClass::Data);
            ++a;
            continue;
        }
        std::uint32_t end = a;
        std::uint32_t foreign = 0;
        // Grows the run until a reached word, a blank word or the end, counting the undecodable
        // words in it.
        while (end < size && !analysis_.IsReached(end) && (words_[end] & widthMask) != widthMask) {
            foreign += instruction_[end] == 0 ? 1u : 0u;
            ++end;
        }
        // Data when at least half the run is undecodable. A run of 6 with 3 undecodable words
        // gives 6 >= 6, so it is data; with 2 it gives 4 < 6, so each word is classed on its own.
        const bool data = 2 * foreign >= end - a;
        for (std::uint32_t i = a; i < end; ++i) {
            classes_[i] =
                ClassValue(data || instruction_[i] == 0 ? WordClass::Data : WordClass::Unexplored);
        }
        // Runs only in a run judged code, so a data run stays data even when it is full of RETLW
        // words.
        for (std::uint32_t i = a; i < end && !data;) {
            std::uint32_t j = i;
            while (j < end && retlw[j] != 0) {
                ++j;
            }
            // Four RETLW words in a row become table entries, while three stay unexplored code.
            if (j - i >= MinRetlwRun) {
                std::fill(classes_.begin() + i, classes_.begin() + j,
                          ClassValue(WordClass::TableData));
            }
            // When word i is no RETLW, j equals i, and stepping to i+1 keeps the loop moving.
            i = std::max(j, i + 1);
        }
        a = end;
    }
    // User data ranges go last and win over every class above, reached words included. The size
    // bound drops the part of a range past the program, and a range with first after last marks
    // nothing.
    for (const WordRange &range : extras.data) {
        for (std::uint32_t i = range.first; i <= range.last && i < size; ++i) {
            classes_[i] = ClassValue(WordClass::Data);
        }
    }
}

// Each function's extent is the reached code its own flow covers: through
// skips, jumps and tables, past calls, and not into another function's
// entry, which it then jumps or falls into (the analysis makes code shared
// by several functions a function of its own).
void ProgramModel::CollectFunctions(const ModelExtras &extras, const std::vector<RunWord> &run)
{
    const std::uint32_t size = Size();
    // Candidate entries come from the analysis's function summaries, function and vector labels,
    // and the user's entries, so duplicates are expected.
    std::vector<std::uint32_t> entries;
    for (const FunctionSummary &s : analysis_.Functions()) {
        entries.push_back(s.entry);
    }
    for (const Label &label : analysis_.Labels()) {
        if (label.kind == LabelKind::Function || label.kind == LabelKind::ResetVector ||
            label.kind == LabelKind::InterruptVector) {
            entries.push_back(label.address);
        }
    }
    for (std::uint32_t entry : extras.entries) {
        entries.push_back(entry);
    }
    // An entry outside the program or on unreached code gets no function.
    std::erase_if(entries,
                  [this, size](std::uint32_t e) { return e >= size || !analysis_.IsReached(e); });
    // Sorting here gives functions_ its entry order, which FunctionAt's binary search and the
    // lowest-entry-wins rule for functionOf_ rely on.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());

    // Maps an entry address back to its function index, and holds NoFunction for every other word.
    std::vector<std::uint32_t> indexAt(size, NoFunction);
    functions_.resize(entries.size());
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        functions_[i].entry = entries[i];
        functions_[i].name = std::string(LabelNameAt(entries[i]));
        // Without any label name, the function is named by its hex address.
        if (functions_[i].name.empty()) {
            functions_[i].name = Hex4(entries[i]);
        }
        indexAt[entries[i]] = i;
    }

    functionOf_.assign(size, NoFunction);
    // seen[a] == i marks a word already queued for function i; since i differs per function, the
    // vector needs no clearing between functions.
    std::vector<std::uint32_t> seen(size, NoFunction);
    std::vector<std::uint32_t> work;
    std::vector<std::uint32_t> covered;
    for (std::uint32_t i = 0; i < functions_.size(); ++i) {
        ModelFunction &f = functions_[i];
        work.assign(1, f.entry);
        covered.clear();
        // Queues a word into this function's walk. A word outside the program, unreached or
        // already seen is dropped, and another function's entry is recorded as a jump target and
        // not entered.
        const auto visit = [&](std::uint32_t a) {
            if (a >= size || !analysis_.IsReached(a) || seen[a] == i) {
                return;
            }
            if (indexAt[a] != NoFunction && a != f.entry) {
                f.jumpsTo.push_back(a);
                return;
            }
            seen[a] = i;
            work.push_back(a);
        };
        // Marking the entry first stops a jump back to it from queueing it again, and the a !=
        // f.entry test keeps such a jump out of jumpsTo.
        seen[f.entry] = i;
        while (!work.empty()) {
            const std::uint32_t a = work.back();
            work.pop_back();
            covered.push_back(a);
            // Functions run in ascending entry order, so a word that several walks cover belongs
            // to the lowest entry reaching it.
            if (functionOf_[a] == NoFunction) {
                functionOf_[a] = i;
            }
            const BranchTarget branch = analysis_.Branch(a);
            const InstructionEntry *entry = run[a].entry;
            // A word with no decode is treated as stopping the flow.
            const InstructionFlow flow =
                entry != nullptr ? entry->meaning.flow : InstructionFlow::Stop;
            // A computed jump continues only into the table taken to start right after it, and
            // without such a table the walk ends there; its own flow is not followed.
            if (branch.kind == BranchKind::ComputedJump) {
                if (const CodeTable *table = analysis_.TableAt(a + 1)) {
                    for (std::uint32_t t = table->start; t < table->start + table->length; ++t) {
                        visit(t);
                    }
                }
                continue;
            }
            switch (flow) {
            case InstructionFlow::Next:
                visit(a + 1);
                break;
            case InstructionFlow::Skip:
                visit(a + 1);
                // A skip may go on to either of the next two words.
                visit(a + 2);
                break;
            case InstructionFlow::Call:
            case InstructionFlow::ComputedCall:
                // A call adds its resolved target as a callee without entering it, and the walk
                // resumes after the call. Targets that are no function entry are dropped later.
                if (branch.status == BranchStatus::Resolved && branch.target < size) {
                    f.callees.push_back(branch.target);
                }
                visit(a + 1);
                break;
            case InstructionFlow::Goto:
            case InstructionFlow::Branch:
                // An unresolved goto or branch ends the walk on this path.
                if (branch.status == BranchStatus::Resolved) {
                    visit(branch.target);
                }
                break;
            // Returns and other stops end this path.
            default:
                break;
            }
        }
        f.words = static_cast<std::uint32_t>(covered.size());
        const auto extend = [&f](std::uint32_t a) {
            if (!f.extent.empty() && f.extent.back().last + 1 == a) {
                f.extent.back().last = a;
            } else {
                f.extent.push_back({a, a});
            }
        };
        // The words in order: where they lie close together, read off the
        // marks (seen[a] == i exactly for the covered words) rather than
        // sorted.
        const auto [lo, hi] = std::minmax_element(covered.begin(), covered.end());
        // The mark scan pays off when covered words are dense. 10 words spanning 30 addresses give
        // 30 < 40, so addresses lo..hi are scanned; a thinly spread function is sorted instead.
        if (*hi - *lo < 4 * covered.size()) {
            // Each run of marked words at once.
            for (std::uint32_t a = *lo; a <= *hi;) {
                if (seen[a] != i) {
                    ++a;
                    continue;
                }
                const std::uint32_t first = a;
                // Stopping at hi keeps a+1 inside the scanned span.
                while (a < *hi && seen[a + 1] == i) {
                    ++a;
                }
                f.extent.push_back({first, a});
                ++a;
            }
        } else {
            std::sort(covered.begin(), covered.end());
            for (std::uint32_t a : covered) {
                extend(a);
            }
        }
        // Keeps only targets that are function entries, sorted and unique, so that MeasureDepths'
        // indexOf finds a function for each.
        for (std::vector<std::uint32_t> *list : {&f.callees, &f.jumpsTo}) {
            std::erase_if(*list, [&indexAt](std::uint32_t e) { return indexAt[e] == NoFunction; });
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
    }
    // Callers are the inverse of callees and jumps together, so a function that is jumped into
    // lists the jumper as a caller.
    for (const ModelFunction &f : functions_) {
        for (const std::vector<std::uint32_t> *list : {&f.callees, &f.jumpsTo}) {
            for (std::uint32_t callee : *list) {
                functions_[indexAt[callee]].callers.push_back(f.entry);
            }
        }
    }
    for (ModelFunction &f : functions_) {
        std::sort(f.callers.begin(), f.callers.end());
        f.callers.erase(std::unique(f.callers.begin(), f.callers.end()), f.callers.end());
    }
}

// The strongly connected parts of the call graph (calls and jumps both)
// tell recursion apart: a part with more than one function, or a function
// that calls or jumps into itself. Each part's depth follows from the parts
// below it, which Tarjan's order gives first; a recursion makes every chain
// through it unbounded.
void ProgramModel::MeasureDepths()
{
    const std::uint32_t n = static_cast<std::uint32_t>(functions_.size());
    // After CollectFunctions' filtering every edge target is a function entry, so the pointer
    // found here is not null.
    const auto indexOf = [this](std::uint32_t entry) {
        const ModelFunction *f = FunctionAt(entry);
        return static_cast<std::uint32_t>(f - functions_.data());
    };
    struct Edge {
        std::uint32_t to;
        std::uint32_t cost; // 1 for a call, 0 for a jump
    };
    // Each function index gets its own edge list, in which a call costs one stack level and a jump
    // none.
    std::vector<std::vector<Edge>> edges(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t e : functions_[i].callees) {
            edges[i].push_back({indexOf(e), 1});
        }
        for (std::uint32_t e : functions_[i].jumpsTo) {
            // A jump to the reset vector starts the program over (a soft
            // reset): nothing returns through what it leaves on the
            // stack, so it neither deepens a chain nor closes a cycle.
            if (e != analysis_.Core().resetVector) {
                edges[i].push_back({indexOf(e), 0});
            }
        }
    }
    // order is the Tarjan visit number and low the smallest number reachable that is still on the
    // stack. An explicit frame stack stands in for recursion, so the depth of the graph does not
    // use the native call stack.
    constexpr std::uint32_t Unvisited = 0xFFFFFFFF;
    std::vector<std::uint32_t> order(n, Unvisited);
    std::vector<std::uint32_t> low(n, 0);
    std::vector<std::uint8_t> onStack(n, 0);
    std::vector<std::uint32_t> stack;
    std::vector<std::uint32_t> component(n, 0);
    std::vector<std::vector<std::uint32_t>> components;
    std::uint32_t counter = 0;
    struct Frame {
        std::uint32_t node;
        std::size_t next;
    };
    std::vector<Frame> frames;
    for (std::uint32_t root = 0; root < n; ++root) {
        if (order[root] != Unvisited) {
            continue;
        }
        frames.push_back({root, 0});
        order[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = 1;
        while (!frames.empty()) {
            Frame &top = frames.back();
            const std::uint32_t v = top.node;
            // Takes the next edge of the top node: an unvisited target is pushed as a new frame,
            // and one still on the stack lowers v's low.
            if (top.next < edges[v].size()) {
                const std::uint32_t w = edges[v][top.next++].to;
                if (order[w] == Unvisited) {
                    order[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = 1;
                    frames.push_back({w, 0});
                } else if (onStack[w] != 0) {
                    low[v] = std::min(low[v], order[w]);
                }
                continue;
            }
            // v is the root of its component, so everything above it on the stack, down to v, is
            // popped as one component.
            if (low[v] == order[v]) {
                std::vector<std::uint32_t> members;
                std::uint32_t w = 0;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = 0;
                    component[w] = static_cast<std::uint32_t>(components.size());
                    members.push_back(w);
                } while (w != v);
                components.push_back(std::move(members));
            }
            frames.pop_back();
            // On return to the parent, the parent takes the child's low if it is smaller.
            if (!frames.empty()) {
                const std::uint32_t parent = frames.back().node;
                low[parent] = std::min(low[parent], low[v]);
            }
        }
    }
    // Components come out callees first. Only a call inside a component
    // makes it a recursion: a cycle of jumps alone (a main loop entered
    // through shared code) pushes nothing, and every member of it can reach
    // every other at no cost, so all share the deepest chain out of it.
    for (const std::vector<std::uint32_t> &members : components) {
        const std::uint32_t self = component[members.front()];
        bool cycle = false;
        for (std::uint32_t v : members) {
            for (const Edge &e : edges[v]) {
                // Only a call edge inside the component counts, so a function calling itself is a
                // one-member component with such an edge.
                cycle = cycle || (component[e.to] == self && e.cost > 0);
            }
        }
        bool unbounded = cycle;
        std::uint32_t best = 0;
        std::uint32_t bestMember = members.front();
        for (std::uint32_t v : members) {
            functions_[v].recursive = cycle;
            std::uint32_t own = 0;
            std::uint32_t next = NoFunction;
            for (const Edge &e : edges[v]) {
                if (component[e.to] == self) {
                    continue;
                }
                // Components come out callees first, so every target outside this one already has
                // its depth. A nullopt there means an unbounded chain, which makes this component
                // unbounded too.
                const std::optional<std::uint32_t> below = functions_[e.to].depth;
                if (!below.has_value()) {
                    unbounded = true;
                    next = functions_[e.to].entry;
                    bestMember = v;
                    break;
                }
                // The first outside edge is taken even at depth zero, so deepestNext points
                // somewhere whenever an outside edge exists, and later edges must be strictly
                // deeper. A call to a depth-2 function and a jump to a depth-3 function both give
                // 3, and the first of them stays.
                if (next == NoFunction || *below + e.cost > own) {
                    own = *below + e.cost;
                    next = functions_[e.to].entry;
                }
            }
            functions_[v].deepestNext = next;
            // best becomes the depth of the whole component, the deepest chain leaving any member,
            // and bestMember is the member it leaves from.
            if (next != NoFunction && own > best) {
                best = own;
                bestMember = v;
            }
        }
        for (std::uint32_t v : members) {
            ModelFunction &f = functions_[v];
            // Every member gets the same depth, since in a jump-only cycle each can reach
            // bestMember at no cost.
            f.depth = unbounded ? std::nullopt : std::optional<std::uint32_t>(best);
            // Outside a recursion, bestMember keeps its outward deepestNext, and other members
            // point at bestMember when they have a direct edge to it, otherwise keeping their own
            // outward choice. In a recursion every member points to the first member it calls or
            // jumps to.
            if (v == bestMember && !cycle) {
                continue;
            }
            // Toward the member the deepest chain leaves from, or round the
            // recursion.
            for (const Edge &e : edges[v]) {
                if (component[e.to] == self && (cycle || e.to == bestMember)) {
                    f.deepestNext = functions_[e.to].entry;
                    break;
                }
            }
        }
    }

    const std::uint32_t stackDepth = FactsOfCore(processor_->core).stackDepth;
    const auto chainFrom = [this, stackDepth](std::uint32_t root, bool interrupt) {
        CallChain chain;
        chain.root = root;
        chain.interrupt = interrupt;
        chain.stackDepth = stackDepth;
        const ModelFunction *f = FunctionAt(root);
        // A root with no function counts as depth zero, and its path stays empty.
        chain.levels = f != nullptr ? f->depth : std::optional<std::uint32_t>(0);
        // The path stops where it meets a function again (a recursion).
        std::vector<std::uint32_t> &path = chain.path;
        while (f != nullptr && std::find(path.begin(), path.end(), f->entry) == path.end()) {
            path.push_back(f->entry);
            f = f->deepestNext == NoFunction ? nullptr : FunctionAt(f->deepestNext);
        }
        // The repeated entry is appended once more, so the path shows where the loop closes.
        if (f != nullptr) {
            path.push_back(f->entry);
        }
        return chain;
    };
    const CoreDescription &core = analysis_.Core();
    // No reset chain is added when the reset vector is unreached.
    if (analysis_.IsReached(core.resetVector)) {
        chains_.push_back(chainFrom(core.resetVector, false));
    }
    const Label *isr =
        core.interruptVector.has_value() ? analysis_.LabelAt(*core.interruptVector) : nullptr;
    // An interrupt chain exists only when the analysis labelled the interrupt vector as one.
    if (isr != nullptr && isr->kind == LabelKind::InterruptVector) {
        CallChain chain = chainFrom(isr->address, true);
        const std::optional<std::uint32_t> mainLine =
            chains_.empty() ? std::optional<std::uint32_t>(0) : chains_.front().levels;
        if (chain.levels.has_value() && mainLine.has_value()) {
            // The handler's chain is stacked on the deepest main-line chain plus one level for the
            // interrupt's entry, so main depth 3 and handler depth 2 give 6. Either side being
            // unbounded makes the total unbounded.
            chain.levels = *mainLine + 1 + *chain.levels;
        } else {
            chain.levels.reset();
        }
        chains_.push_back(std::move(chain));
    }
}

void ProgramModel::CollectReferences(const std::vector<RunWord> &run)
{
    const std::uint32_t size = Size();
    // This pass gives each reached word with a resolved branch a label reference from its address
    // to its target.
    for (std::uint32_t a = 0; a < size; ++a) {
        if (!analysis_.IsReached(a)) {
            continue;
        }
        const BranchTarget branch = analysis_.Branch(a);
        if (branch.status != BranchStatus::Resolved) {
            continue;
        }
        ReferenceKind kind = ReferenceKind::Goto;
        switch (branch.kind) {
        case BranchKind::Call:
            kind = ReferenceKind::Call;
            break;
        case BranchKind::Goto:
            kind = ReferenceKind::Goto;
            break;
        case BranchKind::Bra:
            kind = ReferenceKind::Branch;
            break;
        case BranchKind::ComputedCall:
            kind = ReferenceKind::ComputedCall;
            break;
        // Other branch kinds, computed jumps among them, give no label reference here.
        default:
            continue;
        }
        // The flag records whether the site is itself a table entry.
        labelRefs_.push_back({branch.target, a, kind, analysis_.IsTableEntry(a)});
    }
    for (const CodeTable &table : analysis_.Tables()) {
        // Each code table is referenced from its jump instruction, as a table reference to the
        // table's first word.
        labelRefs_.push_back({table.start, table.jumpAddress, ReferenceKind::Table, false});
    }
    // Sorted by target, then site: the order that ReferencesTo's equal_range reads.
    std::sort(labelRefs_.begin(), labelRefs_.end(),
              [](const LabelReference &x, const LabelReference &y) {
                  return x.target != y.target ? x.target < y.target : x.site < y.site;
              });

    const Processor &p = *processor_;
    const CoreFacts &facts = FactsOfCore(p.core);
    // The bank count is held within 1 to 64, and the bank size to at least 1, for the loops and
    // address sums below.
    const std::uint32_t bankCount = std::clamp<std::uint32_t>(p.bankCount, 1, 64);
    const std::uint32_t bankSize = std::max<std::uint32_t>(1, facts.bankSize);
    const bool classicBaseline = p.core == CoreKind::Baseline;
    // Processor::RegisterAt, looked up once for each offset and bank: code
    // names the same few registers over and over.
    std::vector<const RegisterInfo *> registers;
    std::vector<std::uint8_t> registerKnown;
    // Offsets at or past the processor's bank size skip the cache. The cache is sized on first
    // use, so with a bank size of 128, bank 2 and offset 0x20 land at index 0x120; registerKnown
    // tells a cached null apart from a slot not yet asked.
    const auto registerAt = [&](std::uint32_t f, std::uint32_t bank) {
        if (f >= p.bankSize) {
            return p.RegisterAt(f, bank);
        }
        const std::size_t index = std::size_t{bank} * p.bankSize + f;
        if (registers.empty()) {
            registers.resize(std::size_t{p.bankSize} * bankCount, nullptr);
            registerKnown.resize(registers.size(), 0);
        }
        if (registerKnown[index] == 0) {
            registers[index] = p.RegisterAt(f, bank);
            registerKnown[index] = 1;
        }
        return registers[index];
    };
    // Processor::IsMirrored, likewise once for each operand.
    std::array<std::int8_t, 0x100> mirroredAt{};
    // -1 means not yet asked, and 0 or 1 holds the answer; operands from 0x100 up go straight to
    // the processor.
    mirroredAt.fill(-1);
    const auto mirrored = [&](std::uint32_t f) {
        if (f >= mirroredAt.size()) {
            return p.IsMirrored(f);
        }
        if (mirroredAt[f] < 0) {
            mirroredAt[f] = p.IsMirrored(f) ? 1 : 0;
        }
        return mirroredAt[f] != 0;
    };
    for (std::uint32_t a = 0; a < size; ++a) {
        // Table entries and unreached words give no register references.
        if (!analysis_.IsReached(a) || analysis_.IsTableEntry(a)) {
            continue;
        }
        const RunWord &d = run[a];
        if (d.entry == nullptr) {
            continue;
        }
        const InstructionEntry &e = *d.entry;
        if (e.kind != OperandKind::FileBit && e.kind != OperandKind::FileDest &&
            e.kind != OperandKind::FileOnly) {
            continue;
        }
        // Tris and Option are skipped even though their operand kind is one of the file kinds.
        if (e.id == InstructionId::Tris || e.id == InstructionId::Option) {
            continue;
        }
        std::uint8_t access = 0;
        // A bit test only tests. Other file instructions read when they have a destination
        // operand, and write when the decode says they write the file.
        if (e.meaning.operation == Operation::BitTest) {
            access = AccessTest;
        } else {
            if (e.kind == OperandKind::FileDest) {
                access |= AccessRead;
            }
            if (d.writesFile) {
                access |= AccessWrite;
            }
        }
        if (access == 0) {
            continue;
        }
        // The same register in every bank: the core registers the part
        // mirrors, and on the classic baseline the first 16 addresses,
        // which FSR's bank bits do not select.
        if (mirrored(d.f) || (classicBaseline && d.f < 0x10) || bankCount == 1) {
            registerRefs_.push_back({d.f, a, access, false, EveryBank});
            continue;
        }
        // These are the banks the analysis allows at this word, and each is mapped below to the
        // register's address in that bank.
        const BankSet banks = analysis_.Banks(a);
        std::uint32_t first = 0;
        bool same = true;
        bool any = false;
        for (std::uint32_t bank = 0; bank < bankCount; ++bank) {
            if (!banks.Contains(bank)) {
                continue;
            }
            const RegisterInfo *info = registerAt(d.f, bank);
            // With no named register, the address is the bank's base plus the offset, so bank size
            // 0x80, bank 1 and offset 0x20 give 0xA0.
            const std::uint32_t address = info != nullptr ? info->address : bank * bankSize + d.f;
            same = same && (!any || address == first);
            first = any ? first : address;
            any = true;
        }
        // With no possible bank there is no reference.
        if (!any) {
            continue;
        }
        // All banks agree on one address, so there is one reference: to the single bank when the
        // analysis knows it, else to every bank.
        if (same) {
            const std::optional<std::uint32_t> known = banks.Known();
            registerRefs_.push_back({first, a, access, false, known.value_or(EveryBank)});
            continue;
        }
        // The banks disagree, so there is one reference per possible bank, each flagged as
        // depending on the bank.
        for (std::uint32_t bank = 0; bank < bankCount; ++bank) {
            if (banks.Contains(bank)) {
                const RegisterInfo *info = registerAt(d.f, bank);
                const std::uint32_t address =
                    info != nullptr ? info->address : bank * bankSize + d.f;
                registerRefs_.push_back({address, a, access, true, bank});
            }
        }
    }
    // The pass above pushed references in site order, and the stable sort here keeps sites
    // ascending within each address.
    OrderReferencesByAddress();
}

// By address, then site: they went in by site, so counting them out by
// address, in the order they came, is the order wanted.
void ProgramModel::OrderReferencesByAddress()
{
    std::uint32_t top = 0;
    for (const RegisterReference &ref : registerRefs_) {
        top = std::max(top, ref.address);
    }
    // A counting sort. Counts sit one slot past their address, so after the prefix sum first[x] is
    // where address x starts; empty input leaves an empty table.
    std::vector<std::uint32_t> first(registerRefs_.empty() ? 0 : std::size_t{top} + 2, 0);
    for (const RegisterReference &ref : registerRefs_) {
        ++first[ref.address + 1];
    }
    for (std::size_t i = 1; i < first.size(); ++i) {
        first[i] += first[i - 1];
    }
    std::vector<RegisterReference> sorted(registerRefs_.size());
    for (const RegisterReference &ref : registerRefs_) {
        // Addresses 5, 3, 5 give a start of 0 for 3 and 1 for 5, so they land at 1, 0 and 2. Equal
        // addresses keep their input order.
        sorted[first[ref.address]++] = ref;
    }
    registerRefs_ = std::move(sorted);
}

const LabelOperand *ProgramModel::LabelOperandAt(std::uint32_t address) const
{
    // Binary search on the address order that the last sort in CollectLabelOperands leaves; only
    // an exact match is returned.
    const auto it = std::lower_bound(
        labelOperands_.begin(), labelOperands_.end(), address,
        [](const LabelOperand &o, std::uint32_t value) { return o.address < value; });
    return it != labelOperands_.end() && it->address == address ? &*it : nullptr;
}

// Only along straight-line code that no label enters, so no other path can
// bring other page bits to the branch, and only up to the first branch.
void ProgramModel::CollectLabelOperands(const std::vector<RunWord> &run)
{
    const CoreFacts &facts = FactsOfCore(processor_->core);
    if (facts.pclath == NoRegisterAddress) {
        return; // the 12-bit cores select pages with STATUS bits
    }
    // Bounds how many words after a page load are searched for the branch that uses it.
    constexpr std::uint32_t MostWords = 16;
    const std::uint32_t size = Size();
    const auto decode = [&run](std::uint32_t a) -> const RunWord & { return run[a]; };
    const auto idOf = [](const RunWord &d) {
        return d.entry != nullptr ? d.entry->id : InstructionId::Erased;
    };
    // A word is open when it is inside the program, reached and without a label, so nothing but
    // the fall-through can enter it.
    const auto open = [this, size](std::uint32_t a) {
        return a < size && analysis_.IsReached(a) && analysis_.LabelAt(a) == nullptr;
    };
    for (std::uint32_t a = 0; a < size; ++a) {
        if (!analysis_.IsReached(a)) {
            continue;
        }
        const RunWord &d = decode(a);
        const InstructionId id = idOf(d);
        std::uint32_t from = 0;
        // Page loads are MOVLW k followed by an open MOVWF PCLATH, or MOVLP k alone, and the
        // search starts right after them.
        if (id == InstructionId::Movlw && open(a + 1) &&
            idOf(decode(a + 1)) == InstructionId::Movwf && decode(a + 1).f == facts.pclath) {
            from = a + 2;
        } else if (id == InstructionId::Movlp) {
            from = a + 1;
        } else {
            continue;
        }
        for (std::uint32_t b = from; b < from + MostWords && open(b); ++b) {
            const RunWord &db = decode(b);
            if (db.entry == nullptr) {
                break;
            }
            const BranchTarget branch = analysis_.Branch(b);
            std::optional<std::uint32_t> target;
            if ((branch.kind == BranchKind::Call || branch.kind == BranchKind::Goto ||
                 branch.kind == BranchKind::ComputedCall) &&
                branch.status == BranchStatus::Resolved) {
                target = branch.target;
            } else if (branch.kind == BranchKind::ComputedJump && analysis_.TableAt(b + 1)) {
                target = b + 1;
            }
            if (target.has_value()) {
                // The literal must equal the target's bits above the low byte: MOVLW 0x12 into
                // PCLATH before CALL 0x1234 matches, since 0x1234 >> 8 is 0x12. A label must sit
                // at the target to be named, and any target ends the search, matched or not.
                if ((*target >> 8) == d.k && analysis_.LabelAt(*target) != nullptr) {
                    labelOperands_.push_back({a, *target, LabelPart::High});
                }
                break;
            }
            const InstructionMeaning &m = db.entry->meaning;
            // Anything that may change the page bits ends the search: a page-select literal, an
            // indirect write, or a file write to PCLATH, to PCL or to an offset below
            // facts.indirectCount.
            const bool writesPage =
                m.selects == Selection::PageLiteral || (m.writes & WritesIndirect) != 0 ||
                (db.writesFile &&
                 (db.f == facts.pclath || db.f < facts.indirectCount || db.f == facts.pcl));
            // So does any other branch, or any flow other than going straight on or skipping.
            if (branch.kind != BranchKind::None || writesPage ||
                (m.flow != InstructionFlow::Next && m.flow != InstructionFlow::Skip)) {
                break;
            }
        }
    }
    // CALLW goes to PCLATH:W; the W of a MOVLW right before it is the low
    // byte.
    for (std::uint32_t b = 1; b < size; ++b) {
        const BranchTarget branch = analysis_.Branch(b);
        // The CALLW must be reached and open, its target labelled, and the word before it reached.
        if (branch.kind != BranchKind::ComputedCall || branch.status != BranchStatus::Resolved ||
            !analysis_.IsReached(b) || !open(b) || !analysis_.IsReached(b - 1) ||
            analysis_.LabelAt(branch.target) == nullptr) {
            continue;
        }
        const RunWord &d = decode(b - 1);
        // A CALLW to 0x1234 right after MOVLW 0x34 makes that MOVLW the low byte of the label.
        if (idOf(d) == InstructionId::Movlw && d.k == (branch.target & 0xFF)) {
            labelOperands_.push_back({b - 1, branch.target, LabelPart::Low});
        }
    }
    // LabelOperandAt searches by address, so the entries from both loops are merged into address
    // order here.
    std::sort(labelOperands_.begin(), labelOperands_.end(),
              [](const LabelOperand &x, const LabelOperand &y) { return x.address < y.address; });
}

ModelExtras ExtrasOf(const Annotations &annotations)
{
    // Copies each data range's bounds, and the entries, label names and register names, from the
    // annotations as they are.
    ModelExtras extras;
    for (const DataRange &range : annotations.data) {
        extras.data.push_back({range.first, range.last});
    }
    extras.entries = annotations.entries;
    extras.labelNames = annotations.labels;
    extras.registerNames = annotations.registers;
    return extras;
}

ProgramModel BuildProgramModel(std::span<const std::uint32_t> words, const InstructionSet &set,
                               const Processor &processor, const ModelExtras &extras)
{
    ProgramModel model;
    model.processor_ = &processor;
    const CoreDescription core = DescribeCore(processor);
    // Words past the core's program size are dropped, and a shorter input stays short.
    const std::size_t size = std::min<std::size_t>(core.programSize, words.size());
    model.words_.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(size));
    AnalysisOptions options;
    // The user's entries and data ranges steer the analysis itself too, not only the model's
    // passes.
    options.entries = extras.entries;
    for (const WordRange &range : extras.data) {
        options.data.emplace_back(range.first, range.last);
    }
    // The analysis runs on the model's own copy of the words.
    model.analysis_ = AnalyzeCode(std::span<const std::uint32_t>(model.words_), core, options);
    model.extras_ = extras;
    // The passes depend on this order: Classify and DecodeReached read only the words and the
    // analysis, CollectFunctions needs the decodes, MeasureDepths needs the functions' callees and
    // jumps, and the reference passes need the decodes.
    model.Classify(set, extras);
    const std::vector<ProgramModel::RunWord> run = model.DecodeReached();
    model.CollectFunctions(extras, run);
    model.MeasureDepths();
    model.CollectReferences(run);
    model.CollectLabelOperands(run);
    return model;
}

} // namespace orvane
