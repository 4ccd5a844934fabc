#include "analysis/Pic18Analysis.h"

// lib
#include "analysis/Pic18Flow.h"
#include "isa/Pic18Movffl.h"

// Std
#include <algorithm>
#include <string_view>

namespace orvane {
namespace {

// What straight-line code proves at a line: the BSR, W and TBLPTRU/H/L.
struct State {
    Pic18Known bsr;
    Pic18Known w;
    std::array<Pic18Known, 3> table; // L, H, U
    friend bool operator==(const State &, const State &) = default;
};

// Where one path keeps a value and the other does not, neither is proven.
Pic18Known Merge(const Pic18Known &a, const Pic18Known &b)
{
    if (a.known && b.known && a.value == b.value) {
        return a;
    }
    return {};
}

State Merge(const State &a, const State &b)
{
    State out;
    out.bsr = Merge(a.bsr, b.bsr);
    out.w = Merge(a.w, b.w);
    for (std::size_t i = 0; i < out.table.size(); ++i) {
        out.table[i] = Merge(a.table[i], b.table[i]);
    }
    return out;
}

bool IsCall(InstructionFlow flow)
{
    return flow == InstructionFlow::Call || flow == InstructionFlow::RelativeCall ||
           flow == InstructionFlow::ComputedCall;
}

bool IsAccessForm(OperandKind kind)
{
    return kind == OperandKind::FileAccess || kind == OperandKind::FileDestAccess ||
           kind == OperandKind::FileBitAccess;
}

// IsTwoWordForm, for the walk over every line.
constexpr bool IsTwoWordKind(OperandKind kind)
{
    switch (kind) {
    case OperandKind::LongCall:
    case OperandKind::LongGoto:
    case OperandKind::FileToFile:
    case OperandKind::FsrLoad:
    case OperandKind::StackToFile:
    case OperandKind::StackToStack:
        return true;
    default:
        return false;
    }
}

// prefix and the address in upper-case hex, four digits at least.
std::string LabelText(std::string_view prefix, std::uint32_t address)
{
    int digits = 4;
    while (digits < 8 && (address >> (4 * digits)) != 0) {
        ++digits;
    }
    std::string text(prefix);
    for (int i = digits - 1; i >= 0; --i) {
        text.push_back("0123456789ABCDEF"[(address >> (4 * i)) & 0xFu]);
    }
    return text;
}

} // namespace

bool IsMovfflAt(const ByteImage &bytes, std::uint32_t w, std::array<std::uint32_t, 3> *words)
{
    if (w + 6 > Pic18ProgramRegion.end) {
        return false;
    }
    std::array<std::uint32_t, 3> held{};
    bool first = false;
    held[0] = bytes.WordAt(w, &first);
    // The first word is 0x006n: the one test most words fail.
    if (!first || (held[0] & 0xFFF0u) != 0x0060u) {
        return false;
    }
    for (std::uint32_t i = 1; i < 3; ++i) {
        bool has = false;
        held[i] = bytes.WordAt(w + 2 * i, &has);
        if (!has) {
            return false;
        }
    }
    if (!DecodeMovffl(held[0], held[1], held[2]).has_value()) {
        return false;
    }
    if (words != nullptr) {
        *words = held;
    }
    return true;
}

class Pic18Analyzer {
public:
    Pic18Analyzer(const ByteImage &bytes, const InstructionSet &set, const Processor &processor,
                  std::span<const DataRange> data, Pic18Analysis &out)
        : bytes_(bytes), set_(set), processor_(processor), out_(out)
    {
        // The ranges in order, those that overlap or touch made one, so that
        // a search by the last address finds the one a byte may lie in.
        std::vector<DataRange> sorted(data.begin(), data.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const DataRange &a, const DataRange &b) { return a.first < b.first; });
        for (const DataRange &range : sorted) {
            if (!data_.empty() && range.first <= data_.back().last + 1) {
                data_.back().last = std::max(data_.back().last, range.last);
            } else {
                data_.push_back(range);
            }
        }
        out_.accessSplit_ = processor_.accessSplit != 0 ? processor_.accessSplit : 0x80;
        bsrAddress_ = AddressOf("BSR", 0xFE0);
        wregAddress_ = AddressOf("WREG", 0xFE8);
        pclAddress_ = AddressOf("PCL", 0xFF9);
        tableAddress_ = {AddressOf("TBLPTRL", 0xFF6), AddressOf("TBLPTRH", 0xFF7),
                         AddressOf("TBLPTRU", 0xFF8)};
        for (const char *stem : {"INDF", "POSTINC", "POSTDEC", "PREINC", "PLUSW"}) {
            for (std::uint32_t n = 0; n < 3; ++n) {
                const std::string name = std::string(stem) + static_cast<char>('0' + n);
                if (const RegisterInfo *info = processor_.FindRegister(name)) {
                    AddIndirect(info->address);
                }
            }
        }
        if (indirect_.empty()) {
            for (const std::uint32_t base : {0xFDBu, 0xFE3u, 0xFEBu}) {
                for (std::uint32_t i = 0; i < 5; ++i) {
                    AddIndirect(base + i);
                }
            }
        }
    }

    void Run(std::span<const std::uint32_t> entries)
    {
        CollectLines();
        CollectBranchLabels();
        TrackState();
        AddTableLabels();
        Reach(entries);
    }

private:
    void AddIndirect(std::uint32_t address)
    {
        if (address >= indirect_.size()) {
            indirect_.resize(address + 1, 0);
        }
        indirect_[address] = 1;
    }

    [[nodiscard]] bool IsIndirect(std::uint32_t address) const
    {
        return address < indirect_.size() && indirect_[address] != 0;
    }

    [[nodiscard]] std::uint32_t AddressOf(std::string_view name, std::uint32_t standard) const
    {
        const RegisterInfo *info = processor_.FindRegister(name);
        return info != nullptr ? info->address : standard;
    }

    // The program lines, walked as the plain listing walks them.
    void CollectLines()
    {
        std::vector<Pic18Item> &lines = out_.lines_;
        lines.reserve(bytes_.Count() / 2 + 1);
        // No line before the first: it starts a block.
        std::uint32_t expected = 0xFFFFFFFF;
        // The last word read: a line reads the word after it as its second
        // word or to see where the next line starts, and that line again.
        std::uint32_t lastAt = 0xFFFFFFFF;
        std::uint32_t lastWord = 0;
        bool lastHeld = false;
        const auto wordAt = [&](std::uint32_t at, bool *held) {
            if (at != lastAt) {
                lastAt = at;
                lastWord = bytes_.WordAt(at, &lastHeld);
            }
            *held = lastHeld;
            return lastWord;
        };
        // The first held address from an even one: that address itself
        // where the code runs on, the usual case, without a search.
        const auto nextFrom = [&](std::uint32_t even) {
            bool held = false;
            (void)wordAt(even, &held);
            return held ? std::optional<std::uint32_t>(even) : bytes_.NextHeld(even);
        };
        std::optional<std::uint32_t> next = bytes_.NextHeld(0);
        while (next.has_value() && *next < Pic18ProgramRegion.end) {
            const std::uint32_t w = *next & ~1u;
            bool held = false;
            const std::uint32_t word = wordAt(w, &held);
            if (word == 0xFFFF) {
                next = nextFrom(w + 2);
                continue;
            }
            if (UserData(w, w + 2)) {
                // The user's data: a DW line, as a word no row describes.
                Pic18Item &line = lines.emplace_back();
                line.address = w;
                line.word = static_cast<std::uint16_t>(word);
                line.data = true;
                line.orgBefore = w != expected;
                expected = w + 2;
                next = nextFrom(expected);
                continue;
            }
            std::array<std::uint32_t, 3> movffl;
            // MOVFFL's first word is 0x006n: a cheap test before the full one.
            if ((word & 0xFFF0u) == 0x0060u && !UserData(w, w + 6) &&
                IsMovfflAt(bytes_, w, &movffl)) {
                for (std::uint32_t i = 0; i < 3; ++i) {
                    Pic18Item &part = lines.emplace_back();
                    part.address = w + 2 * i;
                    part.word = static_cast<std::uint16_t>(movffl[i]);
                    part.data = true;
                    part.orgBefore = i == 0 && w != expected;
                    part.movffl = static_cast<std::uint8_t>(i + 1);
                }
                expected = w + 6;
                next = nextFrom(expected);
                continue;
            }
            bool hasSecond = false;
            const std::uint32_t second =
                w + 2 < Pic18ProgramRegion.end ? wordAt(w + 2, &hasSecond) : 0;
            hasSecond = hasSecond && !UserData(w + 2, w + 4);
            Pic18Item &line = lines.emplace_back();
            line.address = w;
            line.word = static_cast<std::uint16_t>(word);
            line.decoded =
                Pic18Code::Of(DecodeInstructionPair(&set_, word, hasSecond ? &second : nullptr, w));
            const InstructionEntry *e = line.decoded.entry;
            line.data = e == nullptr || e->kind == OperandKind::SecondWord ||
                        (line.decoded.words != 2 && IsTwoWordKind(e->kind));
            line.orgBefore = w != expected;
            expected = w + 2 * line.decoded.words;
            next = nextFrom(expected);
        }
        IndexLines();
    }

    // Whether a byte in [first, end) lies in one of the user's data ranges.
    [[nodiscard]] bool UserData(std::uint32_t first, std::uint32_t end) const
    {
        if (data_.empty()) {
            return false;
        }
        const auto it =
            std::lower_bound(data_.begin(), data_.end(), first,
                             [](const DataRange &r, std::uint32_t a) { return r.last < a; });
        return it != data_.end() && it->first < end;
    }

    void IndexLines()
    {
        const std::vector<Pic18Item> &lines = out_.lines_;
        out_.lineAt_.assign(lines.empty() ? 0 : lines.back().address / 2 + 1, Pic18Analysis::None);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out_.lineAt_[lines[i].address / 2] = static_cast<std::uint32_t>(i);
        }
        // Where control goes from each line, found once for every walk, and
        // per line whether a branch form jumps (1) or calls (2) there.
        out_.exits_.assign(lines.size(), Pic18Exits{});
        out_.branchTarget_.assign(lines.size(), 0);
        out_.reached_.assign(lines.size(), 0);
        const auto lineAt = [this](std::int64_t address) {
            const std::size_t line =
                address < 0 ? NoPic18Line : LineAt(static_cast<std::uint32_t>(address));
            return line == NoPic18Line ? Pic18Exits::NoExit : static_cast<std::uint32_t>(line);
        };
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Pic18Item &line = lines[i];
            if (line.data) {
                out_.reached_[i] = Pic18Analysis::BlockedLine;
                continue;
            }
            Pic18Exits &exits = out_.exits_[i];
            const InstructionEntry &e = *line.decoded.entry;
            if (IsPic18BranchForm(e.kind)) {
                exits.target = lineAt(line.decoded.target);
                exits.call = e.kind == OperandKind::LongCall || e.id == InstructionId::Rcall;
                if (exits.target != Pic18Exits::NoExit) {
                    std::uint8_t &to = out_.branchTarget_[exits.target];
                    to = std::max<std::uint8_t>(to, exits.call ? 2 : 1);
                }
            }
            if (Pic18EndsFlow(e.meaning.flow)) {
                if (e.id == InstructionId::Retfie) {
                    anyRetfie_ = true;
                }
                continue;
            }
            // Mostly the next line in the list.
            const std::uint32_t after = line.address + 2 * line.decoded.words;
            exits.next = i + 1 < lines.size() && lines[i + 1].address == after
                             ? static_cast<std::uint32_t>(i + 1)
                             : lineAt(after);
            if (e.meaning.flow == InstructionFlow::Skip && exits.next != Pic18Exits::NoExit) {
                const Pic18Item &skipped = lines[exits.next];
                exits.skip = lineAt(skipped.address + 2 * skipped.Words());
            }
        }
    }

    [[nodiscard]] std::size_t LineAt(std::uint32_t address) const { return out_.LineAt(address); }

    // A label only where a line starts, so that the assembler puts it at the
    // address the instruction names.
    void CollectBranchLabels()
    {
        const std::vector<Pic18Item> &lines = out_.lines_;
        // Per line: 1 a jump target, 2 a call target (see IndexLines).
        const std::vector<std::uint8_t> &target = out_.branchTarget_;
        // In address order, each at the map's end.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (target[i] != 0) {
                const bool call = target[i] == 2;
                out_.labels_.emplace_back(
                    lines[i].address,
                    Pic18Label{LabelText(call ? "func_" : "label_", lines[i].address),
                               call ? Pic18LabelKind::Function : Pic18LabelKind::Jump});
            }
        }
    }

    // The full data address of an access-form operand, where it is proven.
    [[nodiscard]] std::optional<std::uint32_t> FileAddress(const Pic18Code &d,
                                                           const Pic18Known &bsr) const
    {
        if (d.a == 0) {
            if (set_.indexedOffsets && d.f < 0x60) {
                return std::nullopt; // FSR2 + f
            }
            return d.f >= out_.accessSplit_ ? 0xF00 + d.f : d.f;
        }
        if (!bsr.known) {
            return std::nullopt;
        }
        return bsr.value * 0x100 + d.f;
    }

    static void Forget(State &s) { s = State{}; }

    // A write of a known value (or of nothing known) to a data address.
    void WriteTo(State &s, std::optional<std::uint32_t> address,
                 std::optional<Pic18Known> value) const
    {
        // Any register, or PCL: a computed jump, after which the next line
        // is reached only from elsewhere.
        if (!address.has_value() || IsIndirect(*address) || *address == pclAddress_) {
            Forget(s);
            return;
        }
        const Pic18Known v = value.value_or(Pic18Known{});
        if (*address == bsrAddress_) {
            s.bsr =
                v.known && v.value < 0x40 ? Pic18Known{true, v.value, NoPic18From} : Pic18Known{};
        } else if (*address == wregAddress_) {
            s.w = v;
        }
        for (std::size_t i = 0; i < tableAddress_.size(); ++i) {
            if (*address == tableAddress_[i]) {
                s.table[i] = v;
            }
        }
    }

    // The state after one line runs, from the state before it.
    void Step(std::size_t index, State &s)
    {
        const Pic18Item &line = out_.lines_[index];
        if (line.data) {
            Forget(s); // the core runs it, the listing does not read it
            return;
        }
        const Pic18Code &d = line.decoded;
        const InstructionEntry &e = *d.entry;
        const InstructionId id = e.id;
        if (id == InstructionId::Movlb) {
            s.bsr = Pic18Known{true, d.k, NoPic18From};
            return;
        }
        if (id == InstructionId::Tblrd || id == InstructionId::Tblwt) {
            if (id == InstructionId::Tblrd && (line.word & 3u) != 3u) {
                NoteTable(s);
            }
            if ((line.word & 3u) != 0) {
                for (Pic18Known &k : s.table) {
                    k = {};
                }
            }
            return;
        }
        if (IsAccessForm(e.kind)) {
            const std::optional<std::uint32_t> address = FileAddress(d, s.bsr);
            if (address.has_value()) {
                out_.fileAddress_[index] = *address;
            }
            if (WritesFileRegister(d)) {
                std::optional<Pic18Known> value;
                if (id == InstructionId::Movwf) {
                    value = s.w;
                } else if (id == InstructionId::Clrf) {
                    value = Pic18Known{true, 0, NoPic18From};
                }
                WriteTo(s, address, value);
            }
            if (WritesWorkingRegister(d)) {
                s.w = {};
            }
            return;
        }
        switch (e.kind) {
        case OperandKind::FileToFile:
        case OperandKind::StackToFile:
            WriteTo(s, d.k2, std::nullopt);
            return;
        case OperandKind::StackToStack:
            Forget(s);
            return;
        default:
            break;
        }
        if ((e.meaning.writes & WritesIndirect) != 0) {
            Forget(s);
            return;
        }
        if (id == InstructionId::Movlw) {
            s.w = Pic18Known{true, d.k, static_cast<std::uint32_t>(index)};
        } else if (WritesWorkingRegister(d)) {
            s.w = {};
        }
    }

    // A TBLRD that reads at TBLPTR: where every byte of the pointer is
    // proven and the address starts a line, that line is a table.
    void NoteTable(const State &s)
    {
        if (!std::all_of(s.table.begin(), s.table.end(),
                         [](const Pic18Known &k) { return k.known; })) {
            return;
        }
        const std::uint32_t pointer =
            (s.table[2].value << 16) | (s.table[1].value << 8) | s.table[0].value;
        if (pointer >= Pic18ProgramRegion.end || LineAt(pointer) == NoPic18Line) {
            return;
        }
        tables_.push_back(pointer);
        static constexpr Pic18PointerPart Parts[] = {Pic18PointerPart::Low, Pic18PointerPart::High,
                                                     Pic18PointerPart::Upper};
        for (std::size_t i = 0; i < s.table.size(); ++i) {
            if (s.table[i].from != NoPic18From) {
                out_.pointerLoads_[s.table[i].from] = {pointer, Parts[i]};
            }
        }
    }

    // The tables TBLRD reads, labelled where no branch label is.
    void AddTableLabels()
    {
        if (tables_.empty()) {
            return;
        }
        std::sort(tables_.begin(), tables_.end());
        tables_.erase(std::unique(tables_.begin(), tables_.end()), tables_.end());
        std::vector<std::pair<std::uint32_t, Pic18Label>> merged;
        merged.reserve(out_.labels_.size() + tables_.size());
        auto table = tables_.begin();
        for (auto &label : out_.labels_) {
            for (; table != tables_.end() && *table <= label.first; ++table) {
                if (*table != label.first) {
                    merged.emplace_back(
                        *table, Pic18Label{LabelText("table_", *table), Pic18LabelKind::Table});
                }
            }
            merged.push_back(std::move(label));
        }
        for (; table != tables_.end(); ++table) {
            merged.emplace_back(*table,
                                Pic18Label{LabelText("table_", *table), Pic18LabelKind::Table});
        }
        out_.labels_ = std::move(merged);
    }

    // One pass in address order. The state is unknown where control can
    // come from elsewhere: after a gap, at a vector, at a branch target,
    // after a jump or a call; a line after a skip merges both paths.
    void TrackState()
    {
        const std::vector<Pic18Item> &lines = out_.lines_;
        out_.bsrBefore_.assign(lines.size(), Pic18Analysis::NoBank);
        out_.fileAddress_.assign(lines.size(), Pic18Analysis::None);
        State state;
        bool skipBefore = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Pic18Item &line = lines[i];
            const bool vector = line.address <= Pic18LowVector &&
                                (line.address == Pic18ResetVector ||
                                 line.address == Pic18HighVector || line.address == Pic18LowVector);
            if (line.orgBefore || vector || out_.branchTarget_[i] != 0) {
                state = State{};
            }
            out_.bsrBefore_[i] = state.bsr.known ? static_cast<std::uint8_t>(state.bsr.value)
                                                 : Pic18Analysis::NoBank;
            // Only a line after a skip needs the state before it again.
            std::optional<State> before;
            if (skipBefore) {
                before = state;
            }
            Step(i, state);
            InstructionFlow flow = InstructionFlow::Next;
            if (!line.data) {
                flow = line.decoded.entry->meaning.flow;
                // A computed jump, or a write to PCL (no proven address,
                // None, is never PCL's).
                if (flow == InstructionFlow::ComputedJump ||
                    (out_.fileAddress_[i] == pclAddress_ && WritesFileRegister(line.decoded))) {
                    out_.reached_[i] |= Pic18Analysis::StopLine;
                }
            }
            const bool ends = !line.data && Pic18EndsFlow(flow);
            if (ends || (!line.data && IsCall(flow))) {
                state = State{};
            }
            if (before.has_value()) {
                // Skipped, the line after this one starts from before.
                state = ends ? *before : Merge(*before, state);
            }
            skipBefore = !line.data && flow == InstructionFlow::Skip;
        }
    }

    // The lines a path from the roots reaches. A line that is data stops a
    // path; a computed jump (or a write to PCL) is one the flow cannot
    // follow.
    void Reach(std::span<const std::uint32_t> entries)
    {
        const std::vector<Pic18Item> &lines = out_.lines_;
        // IndexLines and TrackState marked the data lines and the stops.
        std::vector<std::uint8_t> &reached = out_.reached_;
        constexpr std::uint8_t Taken = Pic18Analysis::ReachedLine | Pic18Analysis::BlockedLine;
        std::vector<std::uint32_t> work;
        work.reserve(lines.size());
        const auto enter = [&](std::uint32_t address) {
            if (const std::size_t i = LineAt(address);
                i != NoPic18Line && (reached[i] & Taken) == 0) {
                reached[i] |= Pic18Analysis::ReachedLine;
                work.push_back(static_cast<std::uint32_t>(i));
            }
        };
        const auto drain = [&]() {
            while (!work.empty()) {
                const std::uint32_t i = work.back();
                work.pop_back();
                if ((reached[i] & Pic18Analysis::StopLine) != 0) {
                    ++out_.unfollowed_;
                    continue;
                }
                // As ForEachPic18Successor gives them: target, next, skip.
                const Pic18Exits &exits = out_.exits_[i];
                for (const std::uint32_t to : {exits.target, exits.next, exits.skip}) {
                    if (to != Pic18Exits::NoExit && (reached[to] & Taken) == 0) {
                        reached[to] |= Pic18Analysis::ReachedLine;
                        work.push_back(to);
                    }
                }
            }
        };
        const std::size_t reset = LineAt(Pic18ResetVector);
        if (reset != NoPic18Line && !lines[reset].data) {
            out_.roots_.push_back(Pic18ResetVector);
            enter(Pic18ResetVector);
            drain();
        }
        // A vector the main line does not run into is an interrupt's where
        // the program returns from one at all.
        const bool interrupts = anyRetfie_;
        for (const std::uint32_t vector : {Pic18HighVector, Pic18LowVector}) {
            const std::size_t i = LineAt(vector);
            if (interrupts && i != NoPic18Line && !out_.IsReached(i) && !lines[i].data) {
                out_.roots_.push_back(vector);
                out_.interruptRoots_.push_back(vector);
                enter(vector);
                drain();
            }
        }
        for (const std::uint32_t entry : entries) {
            const std::size_t i = LineAt(entry);
            if (i != NoPic18Line && !lines[i].data) {
                out_.roots_.push_back(entry);
                enter(entry);
                drain();
            }
        }
    }

    const ByteImage &bytes_;
    const InstructionSet &set_;
    const Processor &processor_;
    Pic18Analysis &out_;
    std::uint32_t bsrAddress_ = 0;
    std::uint32_t wregAddress_ = 0;
    std::uint32_t pclAddress_ = 0;
    std::array<std::uint32_t, 3> tableAddress_{};
    std::vector<std::uint8_t> indirect_; // by data address: an indirect register
    std::vector<DataRange> data_;        // the user's, in order, none touching
    std::vector<std::uint32_t> tables_;  // what TBLRD reads where TBLPTR is proven
    bool anyRetfie_ = false;             // a line that is no data is a RETFIE
};

std::size_t Pic18Analysis::LineHolding(std::uint32_t address) const
{
    const auto it =
        std::upper_bound(lines_.begin(), lines_.end(), address,
                         [](std::uint32_t a, const Pic18Item &line) { return a < line.address; });
    if (it == lines_.begin()) {
        return NoPic18Line;
    }
    const Pic18Item &line = *std::prev(it);
    return address < line.address + 2 * line.Words()
               ? static_cast<std::size_t>(std::prev(it) - lines_.begin())
               : NoPic18Line;
}

const std::vector<Pic18Line> &Pic18Analysis::Lines() const
{
    std::call_once(full_->once, [this]() {
        std::vector<Pic18Line> &lines = full_->lines;
        lines.reserve(lines_.size());
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const Pic18Item &item = lines_[i];
            Pic18Line &line = lines.emplace_back();
            line.address = item.address;
            line.word = item.word;
            line.decoded = Decoded(i);
            line.data = item.data;
            line.orgBefore = item.orgBefore;
            line.movffl = item.movffl;
        }
    });
    return full_->lines;
}

const Pic18PointerLoad *Pic18Analysis::PointerLoad(std::size_t line) const
{
    const auto it = pointerLoads_.find(line);
    return it != pointerLoads_.end() ? &it->second : nullptr;
}

Pic18Analysis AnalyzePic18(const ByteImage &bytes, const InstructionSet &set,
                           const Processor &processor, std::span<const std::uint32_t> entries,
                           std::span<const DataRange> data)
{
    Pic18Analysis out;
    Pic18Analyzer analyzer(bytes, set, processor, data, out);
    analyzer.Run(entries);
    return out;
}

} // namespace orvane
