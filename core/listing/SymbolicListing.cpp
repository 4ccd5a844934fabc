#include "listing/SymbolicListing.h"

// lib
#include "analysis/BankTracker.h"
#include "analysis/CodeAnalysis.h"
#include "analysis/ProgramModel.h"
#include "listing/ConfigNaming.h"
#include "listing/ModelReport.h"
#include "listing/Pic18Symbolic.h"
#include "listing/Printer.h"
#include "processor/ProcessorDatabase.h"
#include "processor/ProcessorFallback.h"

// Std
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace orvane {
namespace {

// The mnemonic of a computed goto table's entries, for its label's comment.
std::string_view TableEntryName(TableKind kind)
{
    switch (kind) {
    case TableKind::Retlw:
        return " RETLW";
    case TableKind::Goto:
        return " GOTO";
    case TableKind::Bra:
        return " BRA";
    }
    return {};
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return out;
}

// The names a listing may use and, where they do not come from the included
// header, the EQU lines that define them. A name the fallback would define
// twice with different values is refused, so the listing stays numeric there.
class Names {
public:
    explicit Names(bool fromHeader) : fromHeader_(fromHeader) {}

    [[nodiscard]] bool Use(std::string_view name, std::uint32_t value)
    {
        if (name.empty()) {
            return false;
        }
        if (fromHeader_) {
            return true;
        }
        const auto [it, inserted] = defined_.emplace(std::string(name), value);
        return inserted || it->second == value;
    }

    [[nodiscard]] const std::map<std::string, std::uint32_t> &Defined() const { return defined_; }

private:
    bool fromHeader_;
    std::map<std::string, std::uint32_t> defined_;
};

// The text of a code line padded to the comment column, and the comment's
// start.
LineBuffer &OpenComment(LineBuffer &line)
{
    return line.OpenComment(SymbolicCommentColumn);
}

// Why the page of a CALL/GOTO and the bank of a banked file operand are
// known at the word (ListingHeader::reasons): "page 1: PCLATH set at
// 0x0123", "bank 1: as the call at 0x0040 returns".
void AppendReasonNote(LineBuffer &out, const CodeAnalysis &analysis, const Processor &processor,
                      std::uint32_t address, const DecodedInstruction &decoded)
{
    const CoreFacts &facts = FactsOfCore(processor.core);
    const auto add = [&](std::string_view what, std::uint32_t value, const FactReason &reason,
                         std::string_view holder) {
        out.append("  ").append(what).append(" ").AppendDecimal(value).append(": ");
        switch (reason.kind) {
        case FactReason::Kind::None:
            break;
        case FactReason::Kind::Reset:
            out.append("after reset");
            break;
        case FactReason::Kind::Set:
            out.append(holder).append(" set at ").AppendHex(reason.at, 4);
            break;
        case FactReason::Kind::Call:
            out.append("as the call at ").AppendHex(reason.at, 4).append(" returns");
            break;
        case FactReason::Kind::Join:
            out.append("on every way into ");
            if (const Label *label = analysis.LabelAt(reason.at)) {
                out.append(label->name);
            } else {
                out.AppendHex(reason.at, 4);
            }
            break;
        }
    };
    const OperandKind kind = decoded.entry->kind;
    if ((kind == OperandKind::CallTarget || kind == OperandKind::GotoTarget) &&
        analysis.Core().pageCount > 1) {
        if (const auto page = analysis.Page(address)) {
            add("page", *page, analysis.PageReason(address),
                facts.wordWidth == 12 ? "STATUS" : "PCLATH");
        }
    }
    const bool file = kind == OperandKind::FileBit || kind == OperandKind::FileDest ||
                      kind == OperandKind::FileOnly;
    if (file && analysis.Core().bankCount > 1 &&
        !processor.IsMirrored(decoded.f % std::max<std::uint32_t>(processor.bankSize, 1))) {
        if (const auto bank = analysis.Banks(address).Known()) {
            add("bank", *bank, analysis.BankReason(address),
                IsEnhanced(processor.core) ? "BSR" : (facts.wordWidth == 12 ? "FSR" : "STATUS"));
        }
    }
}

// What FileOperand remembers for an offset that is a register in none of
// the banks.
const RegisterInfo NoRegister{};

// The symbolic listing's operands start in this column.
constexpr std::size_t OperandColumn = 12;

// The writer names the operands of the lines it prints (Symbolize) from the
// analysis, the processor and the annotations.
class Writer final : private OperandSymbolizer {
public:
    Writer(const ProgramMemory &memory, const InstructionSet &set, const Processor &processor,
           const ListingHeader &header, ListingSink &sink, Progress *progress,
           const Annotations *annotations, const ProgramModel &model)
        : memory_(memory), set_(set), processor_(processor), header_(header), sink_(sink),
          progress_(progress), annotations_(annotations), names_(processor.fromGputilsData),
          model_(model), analysis_(model.Analysis())
    {
    }

    void Write();

private:
    void WriteHeader(ListingSink &out);
    void WriteCode(ListingSink &out);
    void Org(ListingSink &out, std::uint32_t address);
    void LabelLine(ListingSink &out, std::uint32_t address);
    void CollectLabels();
    void NameUserLabels();
    [[nodiscard]] bool IsUserData(std::uint32_t address) const
    {
        return annotations_ != nullptr && annotations_->IsData(address);
    }
    [[nodiscard]] const std::string *UserRegister(std::uint32_t f, std::uint32_t bank) const;
    // OpenComment, the address and the user's comment where there is one.
    void OpenAddressComment(LineBuffer &line, std::uint32_t address) const;
    // line_ to the sink, as a line of the word at the address.
    void PutLine(ListingSink &out, LineKind kind, std::uint32_t address)
    {
        out.Line(kind, address, line_.View());
    }
    void ResolveUnreachedBranches(const CoreDescription &core);
    void AddLabel(std::uint32_t address, LabelKind kind);
    [[nodiscard]] const Label *LabelAt(std::uint32_t address) const;
    void ProgramWord(ListingSink &out, std::uint32_t address, std::uint32_t word);
    std::uint32_t ConfigWord(ListingSink &out, std::uint32_t address);
    std::uint32_t IdWords(ListingSink &out, std::uint32_t address);
    std::uint32_t EepromBytes(ListingSink &out, std::uint32_t address, std::uint32_t end);
    std::uint32_t OutsideWords(ListingSink &out, std::uint32_t address, std::uint32_t end);
    // The model's data and unexplored runs, references and stack warnings.
    std::uint32_t DataWords(ListingSink &out, std::uint32_t address);
    std::uint32_t StringWords(ListingSink &out, std::uint32_t address);
    void UnexploredNote(ListingSink &out, std::uint32_t address);
    void WarningLines(ListingSink &out, std::uint32_t address);
    // "HIGH name" or "LOW name", in operand_, where the model proves the
    // literal is that part of a label's address; false elsewhere.
    [[nodiscard]] bool LabelOperand(std::uint32_t address);

    // The operand text of file register f at the instruction, and a note for
    // the comment when it stays a number.
    // Views into the processor's, the labels' or the annotations' names, or
    // number, the operand's plain text.
    std::string_view FileOperand(std::uint32_t address, std::uint32_t f, std::string_view number,
                                 const RegisterInfo **named, LineBuffer &note);
    std::string_view BranchOperand(std::uint32_t address, const DecodedInstruction &decoded,
                                   std::string_view number, LineBuffer &note);
    // What the comment of a DW line outside the part's named memory says
    // after the address.
    [[nodiscard]] std::string_view RegionNote(MemoryRegion region);
    // Processor::RegisterAt, looked up once for each offset and bank.
    [[nodiscard]] const RegisterInfo *RegisterAt(std::uint32_t f, std::uint32_t bank);
    // "  runs as ..." where the core runs a data word the analysis reached.
    void AppendRunsAs(LineBuffer &line, std::uint32_t address, std::uint32_t word) const;
    [[nodiscard]] std::string_view Symbolize(const DecodedInstruction &decoded,
                                             const InstructionOperand &operand) override;

    // The processor's region of a word address; the stretch of the last
    // answer is asked first, as the words go by in order.
    [[nodiscard]] MemoryRegion RegionOf(std::uint32_t address) const
    {
        if (!stretch_.Contains(address)) [[unlikely]] {
            stretch_ = processor_.memory.StretchOf(address);
        }
        return stretch_.region;
    }

    [[nodiscard]] bool Blank(std::uint32_t word) const
    {
        return (word & LowMask(static_cast<std::uint8_t>(set_.wordWidth))) ==
               LowMask(static_cast<std::uint8_t>(set_.wordWidth));
    }

    const ProgramMemory &memory_;
    // The loaded words as one array, for the analysis and the bank tracker.
    std::vector<std::uint32_t> words_;
    const InstructionSet &set_;
    const Processor &processor_;
    const ListingHeader &header_;
    ListingSink &sink_;
    Progress *progress_;
    const Annotations *annotations_;
    Names names_;
    const ProgramModel &model_;
    const CodeAnalysis &analysis_;
    // The analysis's labels and those the listing adds for the reader, by
    // address.
    std::vector<Label> labels_;
    // Targets of CALL/GOTO words the analysis did not reach whose page bits
    // are set in plain sight before them (see ResolveUnreachedBranches).
    std::map<std::uint32_t, std::uint32_t> unreachedTargets_;
    std::uint32_t programEnd_ = 0;
    // Where the assembler would put the next word, or NoAddress before the
    // first org.
    std::uint32_t next_ = NoAddress;
    std::size_t nextLabel_ = 0;
    // Banks possible at each word, followed along straight-line code where
    // the analysis did not reach.
    std::optional<BankTracker> banks_;
    std::optional<ProgressPace> pace_;
    // The instruction whose operands Symbolize names, what it learns for the
    // line's comment, the register its file operand named and the text of
    // the last operand it named.
    mutable RegionStretch stretch_{1, 0}; // see RegionOf; empty at first
    std::uint32_t at_ = 0;
    LineBuffer note_;
    const RegisterInfo *named_ = nullptr;
    LineBuffer operand_;
    // The line being written, kept from line to line.
    LineBuffer line_;
    // RegionNote's text for the words outside every memory of the part.
    std::string outsideNote_;
    // RegisterAt's answers by bank * bankSize + f, and which are known.
    std::vector<const RegisterInfo *> registers_;
    std::vector<bool> registerKnown_;
    // FileOperand's named registers by bank set (of the part's banks) *
    // bankSize + f, on parts of up to NamedMemoBanks banks: &NoRegister
    // where no bank has a register there, null where not yet known.
    static constexpr std::uint32_t NamedMemoBanks = 8;
    std::vector<const RegisterInfo *> namedMemo_;
};

void Writer::Write()
{
    const std::uint32_t used = memory_.usedCount;
    pace_.emplace(progress_, used, 16);
    const CoreDescription core = DescribeCore(processor_);
    const std::uint32_t bankCount = std::clamp<std::uint32_t>(processor_.bankCount, 1, 64);
    programEnd_ = std::min(core.programSize, used);
    // The bank tracker reads no word past program memory.
    words_ = memory_.words.Copy(0, programEnd_);
    const std::span<const std::uint32_t> words(words_);
    banks_.emplace(analysis_, words, bankCount, processor_.memory.programWords);
    CollectLabels();
    ResolveUnreachedBranches(core);
    // The labels found in unreached code take the precedence of their
    // kind, which may have replaced a user's name.
    NameUserLabels();

    if (processor_.fromGputilsData) {
        WriteHeader(sink_);
        WriteCode(sink_);
        return;
    }
    // The EQU lines list the names the code used, so the code is made first.
    Listing code;
    WriteCode(code);
    WriteHeader(sink_);
    code.WriteTo(sink_);
}

void Writer::WriteHeader(ListingSink &out)
{
    WriteCreatedBlock(out, "Orvane (symbolic listing)", header_.createdOn);
    WriteBanner(out, "Processor Type");
    if (processor_.fromGputilsData) {
        out.Line(LineKind::Processor, NoAddress, "    LIST P=" + Upper(processor_.gputilsName));
        out.Line(LineKind::Processor, NoAddress,
                 "    #include <p" + processor_.gputilsName + ".inc>");
    } else {
        out.Line(LineKind::Processor, NoAddress,
                 std::string("    LIST P=").append(header_.processor));
        if (!processor_.note.empty()) {
            out.Line(LineKind::Comment, NoAddress, "; " + processor_.note);
        }
    }
    // Registers are named by their full data address and labels by their full
    // program address; the code sets the bank and page bits itself.
    out.Line(LineKind::Processor, NoAddress, "    errorlevel -302, -306");
    out.Line(LineKind::Blank, NoAddress, "");
    if (!processor_.fromGputilsData) {
        WriteBanner(out, "Equ");
        WriteEquate(out, "W", 0);
        WriteEquate(out, "F", 1);
        for (const auto &[name, value] : names_.Defined()) {
            if (name == "W" || name == "F") {
                continue;
            }
            WriteEquate(out, name, value);
        }
        out.Line(LineKind::Blank, NoAddress, "");
    }
    if (annotations_ != nullptr && !annotations_->registers.empty()) {
        WriteBanner(out, "Registers named in the annotations");
        for (const auto &[address, name] : annotations_->registers) {
            WriteEquate(out, name, address);
        }
        out.Line(LineKind::Blank, NoAddress, "");
    }
    WriteBanner(out, "Code");
}

void Writer::Org(ListingSink &out, std::uint32_t address)
{
    WriteOrgBlock(out, address);
    next_ = address;
}

// The analysis's labels: the interrupt vector is labelled isr only where
// the program can take interrupts; code there that the program calls, jumps
// to or falls into is labelled as such code.
void Writer::CollectLabels()
{
    labels_ = analysis_.Labels();
    NameUserLabels();
}

// A user's name replaces the listing's at that address, or labels an
// address the listing left bare; every operand that goes there follows.
void Writer::NameUserLabels()
{
    if (annotations_ == nullptr) {
        return;
    }
    for (const auto &[address, name] : annotations_->labels) {
        const auto it =
            std::lower_bound(labels_.begin(), labels_.end(), address,
                             [](const Label &l, std::uint32_t value) { return l.address < value; });
        if (it != labels_.end() && it->address == address) {
            it->name = name;
        } else {
            labels_.insert(it, Label{address, LabelKind::JumpTarget, name});
        }
    }
}

// The user's name of file register f in a bank. On the classic baseline
// core FSR<7:5> banks only 0x10-0x1F; below that every bank is bank 0.
const std::string *Writer::UserRegister(std::uint32_t f, std::uint32_t bank) const
{
    if (annotations_ == nullptr || f >= processor_.bankSize) {
        return nullptr;
    }
    const std::map<std::uint32_t, std::string> &names = annotations_->registers;
    const bool shared = processor_.core == CoreKind::Baseline && f < 0x10;
    auto it = names.find(shared ? f : bank * processor_.bankSize + f);
    if (it == names.end() && processor_.IsMirrored(f)) {
        it = names.find(f);
    }
    return it == names.end() ? nullptr : &it->second;
}

void Writer::OpenAddressComment(LineBuffer &line, std::uint32_t address) const
{
    OpenComment(line).AppendHex(address, 4);
    if (annotations_ != nullptr) {
        if (const auto it = annotations_->comments.find(address);
            it != annotations_->comments.end()) {
            line.append("  ").append(it->second);
        }
    }
}

// With the analysis's precedence: a CALL or GOTO to the vector goes to isr,
// a GOTO to a function's entry to its func_ label.
void Writer::AddLabel(std::uint32_t address, LabelKind kind)
{
    const Label label{address, kind, LabelName(kind, address)};
    const auto it =
        std::lower_bound(labels_.begin(), labels_.end(), address,
                         [](const Label &l, std::uint32_t value) { return l.address < value; });
    if (it == labels_.end() || it->address != address) {
        labels_.insert(it, label);
    } else if (label.kind < it->kind) {
        *it = label;
    }
}

// Code the analysis did not reach on a part with several pages has its
// CALL/GOTO targets unknown there, yet often sets the page bits right before
// them (BCF PCLATH,3 / BCF PCLATH,4 / GOTO). As with the banks (BankTracker),
// those writes are followed along straight-line code; the state starts
// unknown at every label, after every jump and at every word an unreached
// CALL/GOTO could go to in some page, so no path the writes do not cover
// can lead to the branch. Only branches whose page bits are all known get a
// target. The analysis's facts are not touched.
void Writer::ResolveUnreachedBranches(const CoreDescription &core)
{
    const CoreFacts &facts = FactsOfCore(processor_.core);
    if (core.pageCount <= 1 || programEnd_ == 0) {
        return; // one page: the analysis resolves every branch
    }
    const std::uint32_t pageWords = facts.pageWords;
    const std::uint32_t pageBits =
        static_cast<std::uint32_t>(std::bit_width(std::bit_ceil(core.pageCount) - 1));
    const std::uint32_t allKnown = (1u << pageBits) - 1;
    // Where the page bits live: STATUS<7:5> (PA2:PA0) on the 12-bit cores,
    // PCLATH<6:3> on the 14-bit ones.
    const std::uint32_t pageRegister = facts.page.address;
    const std::uint32_t firstBit = facts.page.firstBit;

    // Every word an unreached, unresolved CALL/GOTO may go to.
    std::vector<bool> entered(programEnd_, false);
    const auto unresolved = [this](std::uint32_t a) {
        const BranchTarget b = analysis_.Branch(a);
        return !analysis_.IsReached(a) && model_.ClassOf(a) != WordClass::Data &&
               b.status == BranchStatus::PageUnknown &&
               (b.kind == BranchKind::Call || b.kind == BranchKind::Goto);
    };
    bool anyUnresolved = false;
    for (std::uint32_t a = 0; a < programEnd_; ++a) {
        if (!unresolved(a)) {
            continue;
        }
        anyUnresolved = true;
        const DecodedInstruction d = DecodeInstruction(&set_, memory_.words[a], a);
        for (std::uint32_t page = 0; page <= allKnown; ++page) {
            const std::uint64_t t = std::uint64_t{page} * pageWords + d.k;
            if (t < programEnd_) {
                entered[t] = true;
            }
        }
    }

    if (!anyUnresolved) {
        return; // the walk below gives targets to unresolved branches alone
    }

    struct PageState {
        std::uint32_t value = 0;
        std::uint32_t known = 0; // page bits known
    };
    PageState state;
    bool wKnown = false; // W where a MOVLW set it
    std::uint32_t w = 0;
    bool skipNext = false;
    std::vector<std::pair<std::uint32_t, LabelKind>> added;
    for (std::uint32_t a = 0; a < programEnd_; ++a) {
        if (analysis_.IsReached(a)) {
            const std::optional<std::uint32_t> page = analysis_.Page(a);
            state = page.has_value() ? PageState{*page & allKnown, allKnown} : PageState{};
            wKnown = false;
        } else if (entered[a] || LabelAt(a) != nullptr) {
            state = PageState{};
            wKnown = false;
        }
        const std::uint32_t word = memory_.words[a];
        const DecodedInstruction d = DecodeInstruction(&set_, word, a);
        if (d.entry == nullptr || d.entry->kind == OperandKind::Blank ||
            RegionOf(a) != MemoryRegion::Program || IsUserData(a)) {
            state = PageState{};
            wKnown = false;
            skipNext = false;
            continue;
        }
        const InstructionMeaning &meaning = d.entry->meaning;
        if (unresolved(a) && state.known == allKnown) {
            const std::uint64_t t = std::uint64_t{state.value} * pageWords + d.k;
            if (t < core.programSize) {
                unreachedTargets_[a] = static_cast<std::uint32_t>(t);
                added.emplace_back(static_cast<std::uint32_t>(t),
                                   meaning.flow == InstructionFlow::Call ? LabelKind::Function
                                                                         : LabelKind::JumpTarget);
            }
        }
        const PageState before = state;
        const bool skippable = skipNext;
        skipNext = meaning.flow == InstructionFlow::Skip;
        const auto setBit = [&](std::uint32_t bit, bool one) {
            const std::uint32_t mask = 1u << bit;
            state.known |= mask;
            state.value = one ? (state.value | mask) : (state.value & ~mask);
        };
        const bool writesF = WritesFileRegister(d);
        const bool bitWrite =
            meaning.operation == Operation::BitSet || meaning.operation == Operation::BitClear;
        const bool falls =
            meaning.flow == InstructionFlow::Next || meaning.flow == InstructionFlow::Skip;
        if (!falls) {
            // A callee may leave other page bits behind.
            state = PageState{};
        } else if (meaning.selects == Selection::PageLiteral) {
            state = PageState{(d.k >> firstBit) & allKnown, allKnown};
        } else if (writesF && d.f == pageRegister) {
            if (bitWrite) {
                if (d.b >= firstBit && d.b < firstBit + pageBits) {
                    setBit(d.b - firstBit, meaning.operation == Operation::BitSet);
                }
            } else if (meaning.operation == Operation::Clear) {
                state = PageState{0, allKnown};
            } else if (meaning.operation == Operation::Move &&
                       d.entry->kind == OperandKind::FileOnly) {
                state = wKnown ? PageState{(w >> firstBit) & allKnown, allKnown} : PageState{};
            } else {
                state = PageState{};
            }
        } else if ((meaning.writes & WritesIndirect) != 0 ||
                   (writesF && d.f < facts.indirectCount)) {
            // Through INDF the write may land anywhere, the page register too.
            state = PageState{};
        }
        // W is followed from a MOVLW across words that fall straight through
        // and leave it alone (WREG is a file register on the enhanced cores,
        // and a write through INDF may land on it).
        if (meaning.flow == InstructionFlow::Next && meaning.operation == Operation::Move &&
            d.entry->kind == OperandKind::Literal) {
            w = d.k;
            wKnown = true;
        } else if (meaning.flow != InstructionFlow::Next || WritesWorkingRegister(d) ||
                   (meaning.writes & WritesIndirect) != 0 ||
                   (writesF && (d.f == facts.wreg || d.f < facts.indirectCount))) {
            wKnown = false;
        }
        if (skippable) {
            const std::uint32_t agree = ~(state.value ^ before.value);
            state.known &= before.known & agree;
            state.value &= state.known;
        }
    }
    for (const auto &[address, kind] : added) {
        AddLabel(address, kind);
    }
}

const Label *Writer::LabelAt(std::uint32_t address) const
{
    const auto it = std::lower_bound(
        labels_.begin(), labels_.end(), address,
        [](const Label &label, std::uint32_t value) { return label.address < value; });
    return it != labels_.end() && it->address == address ? &*it : nullptr;
}

void Writer::LabelLine(ListingSink &out, std::uint32_t address)
{
    const Label *label = LabelAt(address);
    if (label == nullptr) {
        return;
    }
    if (next_ != address) {
        Org(out, address);
    }
    banks_->Reset();
    LineBuffer &line = line_;
    line.assign(label->name).push_back(':');
    OpenComment(line).AppendHex(address, 4);
    if (const CodeTable *table = analysis_.TableAt(address)) {
        line.append("  table of ")
            .AppendDecimal(table->length)
            .append(TableEntryName(table->kind))
            .append(" entries");
        if (table->text.has_value()) {
            line.append(": \"").append(*table->text).push_back('"');
        }
    }
    const std::size_t before = line.size();
    line.append("  ");
    if (!AppendReferenceNote(model_, address, line)) {
        line.resize(before);
    }
    PutLine(out, LineKind::Comment, address);
    WarningLines(out, address);
}

// Where the return addresses can run past the hardware stack: at each
// vector whose deepest chain does, and at each function on a recursion.
void Writer::WarningLines(ListingSink &out, std::uint32_t address)
{
    const auto pathText = [this](const std::vector<std::uint32_t> &path) {
        constexpr std::size_t Shown = 10;
        std::string text;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (i == Shown && path.size() > Shown + 1) {
                text += " > ...";
                i = path.size() - 1;
            }
            text.append(i == 0 ? "" : " > ").append(model_.LabelNameAt(path[i]));
        }
        return text;
    };
    for (const CallChain &chain : model_.Chains()) {
        if (chain.root != address || !chain.Overflows()) {
            continue;
        }
        std::string line = "; warning: ";
        line += chain.interrupt ? "an interrupt on top of the deepest main-line chain needs "
                                : "the calls from here need ";
        line += chain.levels.has_value() ? std::to_string(*chain.levels) + " stack levels"
                                         : "unbounded stack levels (recursion)";
        line +=
            ", the stack holds " + std::to_string(chain.stackDepth) + ": " + pathText(chain.path);
        out.Line(LineKind::Comment, NoAddress, line);
    }
    const ModelFunction *f = model_.FunctionAt(address);
    if (f != nullptr && f->recursive) {
        std::vector<std::uint32_t> cycle{address};
        for (const ModelFunction *g = model_.FunctionAt(f->deepestNext);
             g != nullptr && cycle.size() < 64; g = model_.FunctionAt(g->deepestNext)) {
            cycle.push_back(g->entry);
            if (g->entry == address || !g->recursive) {
                break;
            }
        }
        out.Line(LineKind::Comment, NoAddress,
                 "; warning: recursion, the stack can overflow: " + pathText(cycle));
    }
}

bool Writer::LabelOperand(std::uint32_t address)
{
    const ::orvane::LabelOperand *operand = model_.LabelOperandAt(address);
    const Label *label = operand != nullptr ? LabelAt(operand->target) : nullptr;
    if (label == nullptr) {
        return false;
    }
    operand_.assign(operand->part == LabelPart::High ? "HIGH " : "LOW ").append(label->name);
    return true;
}

// A run of the model's data words as DW, with its text where the words are
// characters; a label, a blank word or the end of the run ends the line.
std::uint32_t Writer::DataWords(ListingSink &out, std::uint32_t address)
{
    constexpr std::uint32_t PerLine = 8;
    LineBuffer &line = line_;
    line.assign("    DW ");
    char text[PerLine];
    bool printable = false;
    std::uint32_t n = 0;
    while (address + n < programEnd_ && n < PerLine &&
           model_.ClassOf(address + n) == WordClass::Data && !Blank(memory_.words[address + n]) &&
           RegionOf(address + n) == MemoryRegion::Program &&
           (n == 0 || LabelAt(address + n) == nullptr)) {
        const std::uint32_t word = memory_.words[address + n];
        if (n != 0) {
            line.append(", ");
        }
        line.AppendHex(word, 4);
        const bool character = word >= 0x20 && word < 0x7F;
        printable = printable || character;
        text[n] = character ? static_cast<char>(word) : '.';
        ++n;
    }
    if (n == 0) {
        return 0;
    }
    if (next_ != address) {
        Org(out, address);
    }
    OpenComment(line).AppendHex(address, 4).append("  ");
    line.append(printable ? std::string_view(text, n) : std::string_view("data"));
    PutLine(out, LineKind::Data, address);
    next_ += n;
    // Whatever follows starts with no bank known: data is no straight line.
    banks_->Reset();
    return n;
}

// An unreached run of RETLW words, which a table jump the analysis could not
// follow reads: as DT, a string where every character prints. Only the
// family's own RETLW encoding, so that the assembler gives the word back.
std::uint32_t Writer::StringWords(ListingSink &out, std::uint32_t address)
{
    constexpr std::uint32_t PerLine = 16;
    std::uint32_t values[PerLine];
    std::uint32_t n = 0;
    while (address + n < programEnd_ && n < PerLine) {
        const std::uint32_t a = address + n;
        const std::uint32_t word = memory_.words[a];
        const DecodedInstruction d = DecodeInstruction(&set_, word, a);
        if (model_.ClassOf(a) != WordClass::TableData || analysis_.IsReached(a) ||
            d.entry == nullptr || d.entry->meaning.flow != InstructionFlow::ReturnLiteral ||
            (d.entry->value | d.k) != word || RegionOf(a) != MemoryRegion::Program ||
            (n != 0 && LabelAt(a) != nullptr)) {
            break;
        }
        values[n++] = d.k;
    }
    if (n == 0) {
        return 0;
    }
    const bool text = std::all_of(values, values + n, [](std::uint32_t k) {
        return k >= 0x20 && k < 0x7F && k != '"' && k != '\\' && k != ';';
    });
    LineBuffer &line = line_;
    line.assign("    DT ");
    if (text) {
        line.push_back('"');
        for (std::uint32_t i = 0; i < n; ++i) {
            line.push_back(static_cast<char>(values[i]));
        }
        line.push_back('"');
    } else {
        for (std::uint32_t i = 0; i < n; ++i) {
            if (i != 0) {
                line.append(", ");
            }
            line.AppendHex(values[i], 2);
        }
    }
    if (next_ != address) {
        Org(out, address);
    }
    OpenComment(line).AppendHex(address, 4).append("  RETLW table no path reaches");
    PutLine(out, LineKind::Data, address);
    next_ += n;
    banks_->Reset();
    return n;
}

// One comment line in front of each run of words that decode but that no
// path from the vectors reaches.
void Writer::UnexploredNote(ListingSink &out, std::uint32_t address)
{
    if (model_.ClassOf(address) != WordClass::Unexplored ||
        (address > 0 && model_.ClassOf(address - 1) == WordClass::Unexplored)) {
        return;
    }
    std::uint32_t end = address;
    while (end < programEnd_ && model_.ClassOf(end) == WordClass::Unexplored) {
        ++end;
    }
    LineBuffer &line = line_;
    line.assign("; unexplored ").AppendHex(address, 4);
    if (end - address > 1) {
        line.push_back('-');
        line.AppendHex(end - 1, 4);
    }
    line.append(": ")
        .AppendDecimal(end - address)
        .append(end - address == 1 ? " word that decodes" : " words that decode")
        .append(" but that no path from the vectors reaches");
    PutLine(out, LineKind::Comment, NoAddress);
}

const RegisterInfo *Writer::RegisterAt(std::uint32_t f, std::uint32_t bank)
{
    const std::uint32_t bankSize = processor_.bankSize;
    const std::uint32_t banks = std::clamp<std::uint32_t>(processor_.bankCount, 1, 64);
    if (f >= bankSize || bank >= banks) {
        return processor_.RegisterAt(f, bank);
    }
    const std::size_t index = std::size_t{bank} * bankSize + f;
    if (registers_.empty()) {
        registers_.resize(std::size_t{bankSize} * banks, nullptr);
        registerKnown_.resize(registers_.size(), false);
    }
    if (!registerKnown_[index]) {
        registers_[index] = processor_.RegisterAt(f, bank);
        registerKnown_[index] = true;
    }
    return registers_[index];
}

std::string_view Writer::FileOperand(std::uint32_t address, std::uint32_t f,
                                     std::string_view number, const RegisterInfo **named,
                                     LineBuffer &note)
{
    *named = nullptr;
    const BankSet banks = banks_->At(address);
    const std::uint32_t bankCount =
        std::min<std::uint32_t>(std::max<std::uint32_t>(1, processor_.bankCount), 64);
    const bool userNames = annotations_ != nullptr && !annotations_->registers.empty();
    // The register this offset names in these banks, when an earlier
    // operand found one (see named_ below).
    const RegisterInfo **known = nullptr;
    if (!userNames && bankCount <= NamedMemoBanks && f < processor_.bankSize) {
        if (namedMemo_.empty()) {
            namedMemo_.assign((std::size_t{1} << bankCount) * processor_.bankSize, nullptr);
        }
        const std::uint64_t mask = banks.bits & ((std::uint64_t{1} << bankCount) - 1);
        known = &namedMemo_[mask * processor_.bankSize + f];
        if (*known == &NoRegister) {
            return number;
        }
        if (*known != nullptr) {
            *named = *known;
            return (*known)->name;
        }
    }
    if (userNames) {
        // The user's name where every possible bank gives the same one.
        const std::string *user = nullptr;
        bool agree = true;
        for (std::uint32_t bank = 0; bank < bankCount && agree; ++bank) {
            if (banks.Contains(bank)) {
                const std::string *name = UserRegister(f, bank);
                agree = name != nullptr && (user == nullptr || *user == *name);
                user = name;
            }
        }
        if (agree && user != nullptr) {
            return *user;
        }
    }
    const RegisterInfo *same = nullptr;
    bool agree = true;
    // Left unset: only the first candidateCount are ever read.
    const std::string *candidates[64];
    std::size_t candidateCount = 0;
    for (std::uint32_t bank = 0; bank < bankCount; ++bank) {
        if (!banks.Contains(bank)) {
            continue;
        }
        const RegisterInfo *info = RegisterAt(f, bank);
        if (info == nullptr) {
            agree = false;
            continue;
        }
        // A register the banks share is one RegisterInfo: its name is
        // compared by address first.
        const std::string **last = candidates + candidateCount;
        if (std::find_if(candidates, last, [info](const std::string *name) {
                return name == &info->name || *name == info->name;
            }) == last) {
            candidates[candidateCount++] = &info->name;
        }
        if (same == nullptr) {
            same = info;
        } else if (same != info && same->name != info->name) {
            agree = false;
        }
    }
    if (same != nullptr && agree && names_.Use(same->name, same->address)) {
        *named = same;
        if (known != nullptr) {
            // The same answer every time: Use gives the same for a name it
            // has seen with the same value.
            *known = same;
        }
        return same->name;
    }
    if (candidateCount == 0 && known != nullptr) {
        *known = &NoRegister;
    }
    if (candidateCount > 0) {
        note.assign(banks.Count() > 1 ? "bank unknown: " : "");
        for (std::size_t i = 0; i < candidateCount; ++i) {
            note.append(i == 0 ? "" : " or ").append(*candidates[i]);
        }
        if (banks.Count() > 1 && candidateCount == 1) {
            note.append(" in some banks");
        }
    }
    return number;
}

// A word the family's set leaves as data, which the analysis reached and so
// decoded as the core runs it: the comment says what the core does with it,
// so that the listing and the analysis tell the same story (a table entry
// counted as RETLW stays DW, as no assembler writes that encoding).
void Writer::AppendRunsAs(LineBuffer &line, std::uint32_t address, std::uint32_t word) const
{
    if (!analysis_.IsReached(address)) {
        return;
    }
    const InstructionSet &runs = CoreRunsSetOf(CoreForBanks(processor_.core, processor_.bankCount));
    if ((word & ~LowMask(static_cast<std::uint8_t>(runs.wordWidth))) != 0) {
        return;
    }
    const DecodedInstruction decoded = DecodeInstruction(&runs, word, address);
    // Only an instruction the family has: the core's set also holds what
    // other families of the core add (TRIS on a part without it), which says
    // nothing about this part.
    const auto inFamily =
        std::any_of(set_.entries.begin(), set_.entries.begin() + set_.count,
                    [&decoded](const InstructionEntry &e) {
                        return decoded.entry != nullptr && e.id == decoded.entry->id;
                    });
    char text[PutLineCapacity];
    const char *end = inFamily ? PutInstruction(text, runs, decoded, word) : nullptr;
    if (end == nullptr) {
        return;
    }
    const std::string_view instruction(text, static_cast<std::size_t>(end - text));
    line.append("  runs as ").append(instruction.substr(instruction.find_first_not_of(' ')));
}

std::string_view Writer::BranchOperand(std::uint32_t address, const DecodedInstruction &decoded,
                                       std::string_view number, LineBuffer &note)
{
    BranchTarget branch = analysis_.Branch(address);
    if (!unreachedTargets_.empty()) {
        if (const auto it = unreachedTargets_.find(address); it != unreachedTargets_.end()) {
            branch.status = BranchStatus::Resolved;
            branch.target = it->second;
        }
    }
    const std::uint32_t fieldMask = LowMask(decoded.entry->literalBits);
    if (branch.status == BranchStatus::Resolved) {
        const Label *label = LabelAt(branch.target);
        // gpasm keeps only the low bits of the label: the word comes back the
        // same only when they are the operand's.
        if (label != nullptr && (branch.target & fieldMask) == decoded.k) {
            return label->name;
        }
        note.assign("goes to ").AppendHex(branch.target, 4);
    } else if (branch.status == BranchStatus::PageUnknown) {
        note.assign("page unknown");
    } else if (branch.status == BranchStatus::OutsideProgram) {
        note.assign("target outside program memory");
    }
    return number;
}

std::string_view Writer::Symbolize(const DecodedInstruction &decoded,
                                   const InstructionOperand &operand)
{
    switch (operand.role) {
    case OperandRole::Literal:
    case OperandRole::PageLiteral:
        if (LabelOperand(at_)) {
            return operand_.View();
        }
        if (operand.role == OperandRole::Literal &&
            decoded.entry->meaning.flow == InstructionFlow::ReturnLiteral && decoded.k >= 0x20 &&
            decoded.k < 0x7F) {
            const char quoted[] = {'\'', static_cast<char>(decoded.k), '\''};
            note_.assign(std::string_view(quoted, sizeof quoted));
        }
        return operand.number;
    case OperandRole::Target:
        return BranchOperand(at_, decoded, operand.number, note_);
    case OperandRole::File:
        return FileOperand(at_, operand.value, operand.number, &named_, note_);
    case OperandRole::Bit:
        if (named_ != nullptr && operand.value < named_->bits.size()) {
            const std::string &bit = named_->bits[operand.value];
            if (!bit.empty() && names_.Use(bit, operand.value)) {
                return bit;
            }
        }
        return operand.number;
    case OperandRole::Fsr:
        // A listing without the header defines the FSR names the plain
        // listing's operands use, with the plain header's values.
        for (const Equate &equate : ExtraEquates(set_)) {
            if (equate.name == operand.number) {
                (void)names_.Use(equate.name, equate.value);
            }
        }
        return operand.number;
    default:
        return operand.number;
    }
}

void Writer::ProgramWord(ListingSink &out, std::uint32_t address, std::uint32_t word)
{
    const DecodedInstruction decoded = DecodeInstruction(&set_, word, address);
    LineBuffer &line = line_;
    if (IsUserData(address) && decoded.entry != nullptr &&
        decoded.entry->kind != OperandKind::Blank) {
        // The user says this is data: it is not read as an instruction,
        // and the banks start unknown after it.
        if (next_ != address) {
            Org(out, address);
        }
        line.assign("    DW ").AppendHex(word, 4);
        OpenAddressComment(line, address);
        PutLine(out, LineKind::Data, address);
        ++next_;
        banks_->Reset();
        return;
    }
    if (decoded.entry == nullptr || decoded.entry->kind == OperandKind::Blank) {
        // Data and blank words print as in the plain listing.
        line.clear();
        const char *end = PutInstruction(line.Room(PutLineCapacity), set_, decoded, word);
        if (end == nullptr) {
            return;
        }
        line.EndAt(end);
        if (next_ != address) {
            Org(out, address);
        }
        OpenAddressComment(line, address);
        if (decoded.entry == nullptr) {
            AppendRunsAs(line, address, word);
        }
        PutLine(out, decoded.entry == nullptr ? LineKind::Data : LineKind::Fill, address);
        ++next_;
        return;
    }
    if (next_ != address) {
        Org(out, address);
    }
    at_ = address;
    note_.clear();
    named_ = nullptr;
    line.clear();
    (void)AppendInstruction(line, set_, decoded, word, *this, OperandColumn);
    LineBuffer &note = note_;
    if (decoded.entry->kind == OperandKind::NoOperand) {
        const BranchTarget branch = analysis_.Branch(address);
        if (branch.kind == BranchKind::ComputedCall && branch.status == BranchStatus::Resolved) {
            note.assign("calls ");
            if (const Label *label = LabelAt(branch.target)) {
                note.append(label->name);
            } else {
                note.AppendHex(branch.target, 4);
            }
        }
    }
    OpenAddressComment(line, address);
    if (!note.empty()) {
        line.append("  ").append(note.View());
    }
    if (header_.reasons) {
        AppendReasonNote(line, analysis_, processor_, address, decoded);
    }
    PutLine(out, LineKind::Instruction, address);
    ++next_;
    banks_->Step(address, decoded);
}

std::uint32_t Writer::ConfigWord(ListingSink &out, std::uint32_t address)
{
    const std::uint32_t word = memory_.words[address];
    const auto it =
        std::find_if(processor_.configWords.begin(), processor_.configWords.end(),
                     [address](const ::orvane::ConfigWord &c) { return c.address == address; });
    if (it == processor_.configWords.end()) {
        return 0;
    }
    const std::uint32_t width = LowMask(static_cast<std::uint8_t>(CoreWordWidth(processor_.core)));
    std::string agreeing;
    const std::string named = NamedConfig(processor_, address, word, width, agreeing);
    // The address as a number: not every header defines the config word's
    // name (p14000.inc has none), and gpasm takes the number on every part.
    LineBuffer &line = line_;
    line.assign("    __CONFIG ").AppendHex(address, 4).append(", ");
    if (!named.empty()) {
        line.append(named);
    } else {
        line.AppendHex(word, 4);
    }
    OpenComment(line);
    if (it->name.empty()) {
        line.AppendHex(address, 4);
    } else {
        line.append(it->name);
    }
    if (!named.empty()) {
        line.append(" = ").AppendHex(word, 4);
        if ((word & ~width) != 0) {
            line.append(", of which the word keeps ").AppendHex(word & width, 4);
        }
    } else if (!agreeing.empty()) {
        line.append("  ").append(agreeing).append("; other bits match no setting");
    }
    out.Line(LineKind::Blank, NoAddress, {});
    PutLine(out, LineKind::Data, address);
    return 1;
}

std::uint32_t Writer::IdWords(ListingSink &out, std::uint32_t address)
{
    const MemoryRange *range = processor_.memory.RangeOf(address);
    if (range == nullptr || address != range->first || range->Size() != 4 ||
        range->last >= memory_.usedCount) {
        return 0;
    }
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t word = memory_.words[address + i];
        if (word > 0xF) {
            return 0;
        }
        value = (value << 4) | word;
    }
    LineBuffer &line = line_;
    line.assign("    __IDLOCS ").AppendHex(value, 4);
    OpenComment(line).AppendHex(address, 4).append(" - ").AppendHex(address + 3, 4);
    out.Line(LineKind::Blank, NoAddress, {});
    PutLine(out, LineKind::Data, address);
    return 4;
}

std::uint32_t Writer::EepromBytes(ListingSink &out, std::uint32_t address, std::uint32_t end)
{
    constexpr std::uint32_t PerLine = 8;
    LineBuffer &line = line_;
    line.assign("    DE ");
    char text[PerLine];
    std::uint32_t n = 0;
    while (address + n < end && n < PerLine) {
        const std::uint32_t word = memory_.words[address + n];
        if (word > 0xFF || RegionOf(address + n) != MemoryRegion::Eeprom) {
            break;
        }
        if (n != 0) {
            line.append(", ");
        }
        line.AppendHex(word, 2);
        text[n] = word >= 0x20 && word < 0x7F ? static_cast<char>(word) : '.';
        ++n;
    }
    if (n == 0) {
        return 0;
    }
    if (next_ != address) {
        Org(out, address);
    }
    OpenComment(line).AppendHex(address, 4).append("  ").append(std::string_view(text, n));
    PutLine(out, LineKind::Data, address);
    next_ += n;
    return n;
}

std::string_view Writer::RegionNote(MemoryRegion region)
{
    switch (region) {
    case MemoryRegion::Config:
        return "  config word without a name";
    case MemoryRegion::Id:
        return "  ID word";
    case MemoryRegion::Eeprom:
        return "  EEPROM";
    default:
        if (outsideNote_.empty()) {
            outsideNote_ = "  outside the memory of " + processor_.name;
        }
        return outsideNote_;
    }
}

std::uint32_t Writer::OutsideWords(ListingSink &out, std::uint32_t address, std::uint32_t end)
{
    constexpr std::uint32_t PerLine = 8;
    const MemoryRegion region = RegionOf(address);
    const std::uint32_t stop = end - address > PerLine ? address + PerLine : end;
    LineBuffer &line = line_;
    line.clear();
    // "    DW ", then "0x" with up to eight digits and ", " a word.
    char *at = line.Room(7 + PerLine * 12);
    std::memcpy(at, "    DW ", 7);
    char *put = at + 7;
    std::uint32_t a = address;
    if (stop - address == PerLine && address + (PerLine - 1) <= stretch_.last) {
        // A whole line in one region: the words in one go where none is
        // blank (the full image's random words outside the part's memory).
        std::uint32_t words[PerLine];
        std::uint32_t blank = 0;
        std::uint32_t bits = 0;
        for (std::uint32_t i = 0; i < PerLine; ++i) {
            words[i] = memory_.words[address + i];
            blank |= static_cast<std::uint32_t>(words[i] == BlankWord);
            bits |= words[i];
        }
        if (blank == 0 && bits <= 0xFFFFu) {
            put = PutEightHexWords(put, words);
            a = stop;
        }
    }
    for (; a < stop; ++a) {
        if (a > stretch_.last && RegionOf(a) != region) {
            break;
        }
        const std::uint32_t word = memory_.words[a];
        if (word == BlankWord) {
            break;
        }
        put = PutHex(put, word, 4);
        put[0] = ',';
        put[1] = ' ';
        put += 2;
    }
    const std::uint32_t n = a - address;
    if (n == 0) {
        return 0;
    }
    line.EndAt(put - 2); // no ", " after the last word
    if (next_ != address) {
        Org(out, address);
    }
    OpenComment(line).AppendHex(address, 4).append(RegionNote(region));
    PutLine(out, LineKind::Data, address);
    next_ += n;
    return n;
}

void Writer::WriteCode(ListingSink &out)
{
    const std::uint32_t used = memory_.usedCount;
    const std::vector<Label> &labels = labels_;
    std::uint32_t a = 0;
    while (a < used) {
        pace_->Reach(a);
        const std::uint32_t word = memory_.words[a];
        if (a < programEnd_ && RegionOf(a) == MemoryRegion::Program) {
            while (nextLabel_ < labels.size() && labels[nextLabel_].address < a) {
                ++nextLabel_;
            }
            const WordClass wordClass = model_.ClassOf(a);
            if (wordClass == WordClass::Unexplored) {
                UnexploredNote(out, a);
            }
            if (nextLabel_ < labels.size() && labels[nextLabel_].address == a) {
                LabelLine(out, a);
                ++nextLabel_;
            }
            std::uint32_t taken = 0;
            if (wordClass == WordClass::Data) {
                taken = DataWords(out, a);
            } else if (wordClass == WordClass::TableData) {
                taken = StringWords(out, a);
            }
            if (taken > 0) {
                a += taken;
                continue;
            }
            ProgramWord(out, a, word);
            ++a;
            continue;
        }
        const MemoryRegion region = RegionOf(a);
        if (region == MemoryRegion::Program) {
            // Program memory the analysis did not cover prints plainly.
            ProgramWord(out, a, word);
            ++a;
            continue;
        }
        if (word == BlankWord) {
            ++a;
            continue;
        }
        std::uint32_t taken = 0;
        if (region == MemoryRegion::Config) {
            taken = ConfigWord(out, a);
        } else if (region == MemoryRegion::Id) {
            taken = IdWords(out, a);
        } else if (region == MemoryRegion::Eeprom) {
            const MemoryRange *range = processor_.memory.RangeOf(a);
            if (range != nullptr && range->name.find("ee") != std::string::npos) {
                taken = EepromBytes(out, a, used);
            }
        }
        if (taken == 0) {
            taken = OutsideWords(out, a, used);
        }
        a += std::max<std::uint32_t>(taken, 1);
    }
    pace_->Reach(used);
    // Labels past the loaded words still have to be defined.
    for (; nextLabel_ < labels.size(); ++nextLabel_) {
        if (labels[nextLabel_].address >= used) {
            LabelLine(out, labels[nextLabel_].address);
        }
    }
    WriteTrailer(out);
}

} // namespace

void WriteSymbolicListing(const ProgramMemory &memory, const InstructionSet &set,
                          const Processor &processor, const ListingHeader &header,
                          ListingSink &sink, Progress *progress, const Annotations *annotations,
                          const ProgramModel *model)
{
    if (set.wordWidth == 16) {
        // The 16-bit core has its own writer, over its own model.
        WritePic18SymbolicListing(memory, set, processor, header, sink, progress, annotations,
                                  model);
        return;
    }
    std::optional<ProgramModel> own;
    if (model == nullptr) {
        own.emplace(BuildModelOf(memory, set, processor,
                                 annotations != nullptr ? ExtrasOf(*annotations) : ModelExtras{}));
        model = &*own;
    }
    Writer writer(memory, set, processor, header, sink, progress, annotations, *model);
    writer.Write();
}

std::string FamilyContradiction(std::string_view partName, Family partFamily,
                                std::string_view familyName)
{
    const std::optional<Family> given = FamilyNamed(familyName);
    if (!given || CoreOf(*given) == CoreOf(partFamily)) {
        return {};
    }
    return std::string(partName) + " has the " + std::string(CoreKindName(CoreOf(partFamily))) +
           " core, which the family \"" + std::string(familyName) +
           "\" does not decode: choose \"" + std::string(FamilyName(partFamily)) +
           "\" or another family of that core.";
}

SymbolicProcessor ProcessorForListing(std::string_view typed, std::string_view familyName,
                                      bool familyGiven)
{
    SymbolicProcessor result;
    const Family given = FamilyNamed(familyName).value_or(Family::Pic16xx14Bit);
    result.family = given;
    const bool blank = typed.find_first_not_of(" \t") == std::string_view::npos;
    if (blank) {
        result.processor = std::make_shared<const Processor>(FallbackProcessor(CoreOf(given)));
        result.note = result.processor->note;
        return result;
    }
    Result<LoadResult> attempt = ProcessorDatabase::Installed()->Load(typed);
    if (!attempt) {
        const std::string &why = attempt.Error();
        result.error = why.empty() ? "unknown processor \"" + std::string(typed) + "\"" : why;
        return result;
    }
    LoadResult loaded = std::move(attempt).Value();
    if (!familyGiven) {
        result.family = loaded.processor->family;
    } else if (std::string why = FamilyContradiction(loaded.processor->name,
                                                     loaded.processor->family, familyName);
               !why.empty()) {
        result.error = std::move(why);
        return result;
    }
    result.processor = std::move(loaded.processor);
    result.note = std::move(loaded.message);
    return result;
}

} // namespace orvane
