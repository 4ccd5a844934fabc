#include "analysis/CodeAnalysis.h"

// lib
#include "analysis/AnalysisState.h"
#include "analysis/ExactRun.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"

// Std
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orvane {
namespace {

using namespace codeflow;
using codeflow::WritesFile; // not the row flag of the same name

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
// The banks the bank register's bits allow.
std::uint64_t BankSetOfBits(const TrackedCore &c, const Bits &b);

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
            // Programs repeat their words (blank memory, NOPs, the same
            // CALLs and MOVs): a small cache by word spares most decodes.
            constexpr std::uint32_t Slots = 512;
            std::vector<std::uint32_t> slotWord(Slots, ~std::uint32_t{0});
            std::vector<Decoded> slotDecoded(Slots);
            for (std::uint32_t a = 0; a < size_; ++a) {
                const std::uint32_t w = words_[a];
                const std::uint32_t slot = (w ^ (w >> 9)) & (Slots - 1);
                if (slotWord[slot] != w) {
                    slotWord[slot] = w;
                    slotDecoded[slot] = Decode(set, c_.wordMask, w);
                }
                decodedAt_.push_back(slotDecoded[slot]);
            }
            c_.decodedAt = decodedAt_.data();
        } else {
            c_.decoded = DecodeTableOf(kind, c_.wordMask);
        }
        flowOfWord_.assign(size_, NoFlow);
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
        // The program's own decoded words read as DecodeAt reads them, where
        // no word is data: an erased MOVWI inside a run becomes Plain there
        // (an exact run stops at any erased word before it reads one).
        if (c_.decodedAt != nullptr &&
            std::all_of(data_.begin(), data_.end(), [](std::uint8_t x) { return x == 0; })) {
            for (std::uint32_t a = 0; a < size_; ++a) {
                if (erased_[a] != 0 && decodedAt_[a].op == Op::Movwi) {
                    decodedAt_[a] = Decoded{Op::Plain};
                }
            }
            view_ = decodedAt_.data();
        }
    }

    // One fixpoint from the reset vector and, with interrupt, from the
    // interrupt vector; knownEntries are made function entries up front.
    void Run(const std::vector<std::uint32_t> &knownEntries, bool interrupt)
    {
        rel_.assign(size_, State{});
        owner_.assign(size_, NoOwner);
        ownedEnd_ = 0;
        funcOf_.assign(size_, NoOwner);
        queued_.assign(size_, 0);
        tableEntry_.assign(size_, 0);
        funcs_.clear();
        links_.Clear();
        lastConcreteLink_.assign(size_, NoOwner);
        lastCallerLink_.assign(size_, NoOwner);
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
        ++generation_;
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
        if (view_ != nullptr) {
            return view_[a];
        }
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

    // The ways into each word that the words alone give (see
    // EnteredFromOutside): GOTO and CALL words by operand, BRA words by
    // target, BRW words, and per word what needs no state at all.
    void IndexWaysIn()
    {
        const std::uint32_t operandMask = (1u << c_.pageShift) - 1u;
        jumpStart_.assign(std::size_t{operandMask} + 2, 0);
        std::vector<Op> ops(size_); // each word read once
        for (std::uint32_t a = 0; a < size_; ++a) {
            const Decoded &d = DecodeAt(a);
            ops[a] = d.op;
            if (d.op == Op::Goto || d.op == Op::Call) {
                ++jumpStart_[(d.k & operandMask) + 1];
                jumpOperandsFit_ = jumpOperandsFit_ && d.k <= operandMask;
            } else if (d.op == Op::Bra) {
                if (const auto t = BraTarget(a, d)) {
                    brasByTarget_[*t].push_back(a);
                }
            } else if (d.op == Op::Brw) {
                brws_.push_back(a);
            }
        }
        for (std::size_t i = 1; i < jumpStart_.size(); ++i) {
            jumpStart_[i] += jumpStart_[i - 1];
        }
        jumpSites_.resize(jumpStart_.back());
        std::vector<std::uint32_t> next(jumpStart_.begin(), jumpStart_.end() - 1);
        for (std::uint32_t a = 0; a < size_; ++a) {
            if (ops[a] == Op::Goto || ops[a] == Op::Call) {
                jumpSites_[next[DecodeAt(a).k & operandMask]++] = a;
            }
        }
        wayIn_.assign(size_, 0);
        const auto mark = [this](std::uint32_t x, std::uint8_t way) {
            if (x < size_) {
                wayIn_[x] |= way;
            }
        };
        mark(core_.resetVector, WayVector);
        if (core_.interruptVector) {
            mark(*core_.interruptVector, WayVector);
        }
        for (const auto &[target, bras] : brasByTarget_) {
            mark(target, WayBra);
        }
        for (const std::uint32_t b : brws_) {
            for (std::uint32_t x = b + 1; x < size_ && x <= b + 256; ++x) {
                wayIn_[x] |= WayBrw;
            }
        }
        // A run of RETLW or GOTO words right after a computed jump: its
        // entries are jumped to. The run is looked for at most 256 words
        // back from each word of it.
        std::uint32_t runStart = 0;
        for (std::uint32_t x = 0; x < size_; ++x) {
            const Op op = ops[x];
            if (op != Op::Retlw && op != Op::Goto) {
                continue;
            }
            if (x == 0 || ops[x - 1] != op) {
                runStart = x;
            }
            const std::uint32_t b = std::max(runStart, x >= 256 ? x - 256 : 0u);
            if (b > 0) {
                const Decoded &j = DecodeAt(b - 1);
                const bool pcl = j.f == PclAddress && (j.op == Op::Addwf || j.op == Op::Movwf);
                if (j.op == Op::Brw || pcl) {
                    wayIn_[x] |= WayTableRun;
                }
            }
        }
    }

    // The GOTO and CALL words whose operand is x's offset in its page.
    [[nodiscard]] std::span<const std::uint32_t> JumpsTo(std::uint32_t x) const
    {
        const std::uint32_t operand = x & ((1u << c_.pageShift) - 1u);
        return std::span<const std::uint32_t>(jumpSites_)
            .subspan(jumpStart_[operand], jumpStart_[operand + 1] - jumpStart_[operand]);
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
        const std::uint8_t way = wayIn_[x];
        if ((way & WayVector) != 0 || funcOf_[x] != NoOwner || tableEntry_[x] != 0) {
            return true;
        }
        if (JumpMayEnter(x, lo, hi, site)) {
            return true;
        }
        if ((way & WayBra) != 0) {
            const auto it = brasByTarget_.find(x);
            if (std::any_of(it->second.begin(), it->second.end(), outside)) {
                return true;
            }
        }
        if ((way & WayBrw) != 0) {
            const auto first = std::lower_bound(brws_.begin(), brws_.end(), x >= 256 ? x - 256 : 0);
            for (auto it = first; it != brws_.end() && *it < x; ++it) {
                if (outside(*it)) {
                    return true;
                }
            }
        }
        if (x == lo + 1 && lo > 0 && IsSkip(lo - 1)) {
            return true;
        }
        return (way & WayTableRun) != 0;
    }

    // See JumpMayEnter: per word, as of proof (proof_ counts the proofs).
    struct WaysInto {
        std::uint32_t proof = 0; // 0: not read
        std::uint32_t minLand = NoOwner;
        std::uint32_t maxLand = 0;
        std::uint32_t minOpen = NoOwner;
        std::uint32_t maxOpen = 0;
    };

    // Whether the GOTO or CALL at a, reached, may go to x: its operand is
    // x's offset in its page, so where every operand fits only the page
    // decides.
    [[nodiscard]] bool MayLand(std::uint32_t a, std::uint32_t x) const
    {
        if (!Reached(a)) {
            return false;
        }
        if (jumpOperandsFit_) {
            return PageMayBe(owner_[a], rel_[a], x >> c_.pageShift);
        }
        const auto page = ConcretePage(owner_[a], rel_[a]);
        return !page || AbsoluteTarget(*page, DecodeAt(a)) == x;
    }

    // Whether a GOTO or CALL outside [lo, hi] may go to x, watching each
    // outside that is not yet watched for site up to the first that may.
    // The state stands still while a proof runs and its checks ask of the
    // same words again and again, so one pass over the words into x that
    // finds none keeps the lowest and highest that may land on x, and the
    // lowest and highest not yet watched: later checks in the proof whose
    // range holds every word not yet watched read the answer from them.
    bool JumpMayEnter(std::uint32_t x, std::uint32_t lo, std::uint32_t hi, std::uint32_t site)
    {
        WaysInto &into = waysInto_[x];
        if (into.proof == proof_ && into.minOpen >= lo && into.maxOpen <= hi) {
            return into.minLand < lo || into.maxLand > hi;
        }
        into = WaysInto{};
        for (const std::uint32_t a : JumpsTo(x)) {
            const bool outside = a < lo || a > hi;
            if (outside && jumpWatched_[a] != proof_) {
                (void)WatchWayIn(a, site);
                jumpWatched_[a] = proof_;
            }
            if (MayLand(a, x)) {
                if (outside) {
                    return true; // into stays unread
                }
                into.minLand = std::min(into.minLand, a);
                into.maxLand = std::max(into.maxLand, a);
            }
            if (jumpWatched_[a] != proof_) {
                into.minOpen = std::min(into.minOpen, a);
                into.maxOpen = std::max(into.maxOpen, a);
            }
        }
        into.proof = proof_;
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

    // What the word at p does to the flow from any state (Apply on the
    // unknown state), asked again for the same words by every proof.
    [[nodiscard]] Flow FlowOfWord(std::uint32_t p)
    {
        return static_cast<Flow>(WordStep(p) & ~StateAlone);
    }

    // FlowOfWord(p), and StateAlone where Apply changes no tracked register
    // at the word (it only marks the walking pointers), as most words do.
    [[nodiscard]] std::uint8_t WordStep(std::uint32_t p)
    {
        std::uint8_t &step = flowOfWord_[p];
        if (step == NoFlow) {
            const Decoded &d = DecodeAt(p);
            step = static_cast<std::uint8_t>(WordFlow(c_, d));
            if (LeavesStateAlone(c_, d)) {
                step |= StateAlone;
            }
        }
        return step;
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
        bool same = cached.valid && cached.entry == entry && cached.ranges == ranges &&
                    cached.isrWrites == isrWrites_;
        if (same && cached.generation != generation_) {
            // Made by an earlier fixpoint: this one pays for it as for a run
            // of its own, and runs it where its budget might have stopped
            // either run short.
            same = cached.budgetLeft > 0 && runBudget_ >= cached.steps;
            if (same) {
                runBudget_ -= cached.steps;
                cached.generation = generation_;
            }
        }
        if (!same) {
            cached.found = RunProof{};
            const ExactProgram program{c_, core_, size_, words_, erased_, isrWrites_};
            const std::uint32_t budget = runBudget_;
            cached.ok = RunExactly(program, s0, entry, ranges, a, cached.found, runBudget_);
            cached.valid = true;
            cached.generation = generation_;
            cached.steps = budget - runBudget_;
            cached.budgetLeft = runBudget_;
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
        if (wayIn_.empty()) {
            IndexWaysIn(); // what the proofs read, built at the first
            waysInto_.assign(size_, WaysInto{});
            jumpWatched_.assign(size_, 0);
        }
        ++proof_;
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
        for (const std::uint32_t i : JumpsTo(h)) {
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
    [[nodiscard]] std::vector<bool> IsrWrites() const
    {
        const OwnerWords own = WordsByOwner();
        return IsrWrites(isrRoot_, own);
    }

    // The words of each function, and of the code shared by several
    // (MixedOwner, last), as lists through the words: IsrWrites reads the
    // words of the functions it takes in alone, not every word once per
    // function it finds.
    struct OwnerWords {
        std::vector<std::uint32_t> first; // by owner; NoOwner: none
        std::vector<std::uint32_t> next;  // by word, the owner's word after it
    };

    [[nodiscard]] OwnerWords WordsByOwner() const
    {
        const auto mixed = static_cast<std::uint32_t>(funcs_.size());
        OwnerWords own;
        own.first.assign(std::size_t{mixed} + 1, NoOwner);
        own.next.resize(ownedEnd_);
        for (std::uint32_t x = ownedEnd_; x-- > 0;) {
            const std::uint32_t owner = owner_[x];
            const std::uint32_t o = owner == MixedOwner ? mixed : owner;
            if (o <= mixed) {
                own.next[x] = own.first[o];
                own.first[o] = x;
            }
        }
        return own;
    }

    // The same for the code of function root and every function it calls.
    [[nodiscard]] std::vector<bool> IsrWrites(std::uint32_t root, const OwnerWords &own) const
    {
        const auto mixed = static_cast<std::uint32_t>(funcs_.size());
        std::vector<std::uint8_t> in(std::size_t{mixed} + 1, 0);
        std::vector<std::uint32_t> todo{root, mixed};
        in[root] = 1;
        in[mixed] = 1;
        std::vector<bool> writes(0x80, false);
        while (!todo.empty()) {
            const std::uint32_t o = todo.back();
            todo.pop_back();
            for (std::uint32_t x = own.first[o]; x != NoOwner; x = own.next[x]) {
                if (!Reached(x)) {
                    continue;
                }
                const std::uint32_t owner = owner_[x];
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
                    if (t < size_ && funcOf_[t] != NoOwner && in[funcOf_[t]] == 0) {
                        in[funcOf_[t]] = 1;
                        todo.push_back(funcOf_[t]);
                    }
                }
            }
        }
        if (root == isrRoot_) {
            const std::vector<bool> restored = IsrRestores(own);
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
    [[nodiscard]] std::vector<bool> IsrRestores(const OwnerWords &own) const
    {
        std::vector<bool> none(0x80, false);
        if (isrRoot_ == NoOwner || core_.ramCells.empty()) {
            return none;
        }
        // What a cell (by canonical RAM address) or W holds: the entry value
        // of the cell of that number, W's entry value, or anything.
        constexpr std::int32_t Anything = -1;
        constexpr std::int32_t EntryW = -2;
        // Cells by address, in order; a cell absent holds its own entry value.
        struct CellMap {
            std::vector<std::pair<std::uint32_t, std::int32_t>> held;

            [[nodiscard]] std::int32_t Get(std::uint32_t cell) const
            {
                const auto it = Find(cell);
                return it != held.end() && it->first == cell ? it->second
                                                             : static_cast<std::int32_t>(cell);
            }
            void Set(std::uint32_t cell, std::int32_t value)
            {
                const auto it = Find(cell);
                if (it != held.end() && it->first == cell) {
                    held[static_cast<std::size_t>(it - held.begin())].second = value;
                } else {
                    held.emplace(it, cell, value);
                }
            }
            [[nodiscard]] auto Find(std::uint32_t cell) const
                -> std::vector<std::pair<std::uint32_t, std::int32_t>>::const_iterator
            {
                return std::lower_bound(
                    held.begin(), held.end(), cell,
                    [](const auto &entry, std::uint32_t c) { return entry.first < c; });
            }
        };
        struct Held {
            bool valid = false;
            std::int32_t w = EntryW;
            CellMap cells;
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
            std::vector<std::uint32_t> keys;
            keys.reserve(from.cells.held.size() + into.cells.held.size());
            for (const auto &[cell, token] : from.cells.held) {
                keys.push_back(cell);
            }
            for (const auto &[cell, token] : into.cells.held) {
                keys.push_back(cell);
            }
            for (const std::uint32_t cell : keys) {
                const std::int32_t mine = into.cells.Get(cell);
                if (mine != from.cells.Get(cell) && mine != Anything) {
                    into.cells.Set(cell, Anything);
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
        // The state at each word the routine reaches, kept only for those.
        std::vector<std::uint32_t> slotOf(size_, NoOwner);
        std::vector<Held> held;
        const auto at = [&slotOf, &held](std::uint32_t x) -> Held & {
            if (slotOf[x] == NoOwner) {
                slotOf[x] = static_cast<std::uint32_t>(held.size());
                held.emplace_back();
            }
            return held[slotOf[x]];
        };
        std::vector<std::uint32_t> work{*core_.interruptVector};
        at(*core_.interruptVector).valid = true;
        std::vector<bool> written(0x80, false);
        std::vector<Held> exits;
        std::map<std::uint32_t, std::vector<bool>> calleeWrites;
        const auto flowTo = [&](std::uint32_t t, const Held &h) {
            if (t >= size_ || !Reached(t) || owner_[t] != isrRoot_ ||
                (funcOf_[t] != NoOwner && funcOf_[t] != isrRoot_)) {
                return false; // into code the routine does not own
            }
            if (join(at(t), h)) {
                work.push_back(t);
            }
            return true;
        };
        while (!work.empty()) {
            const std::uint32_t x = work.back();
            work.pop_back();
            Held h = at(x);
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
                    w = h.cells.Get(cells[0]);
                }
            }
            if (WritesFile(d.op)) {
                const std::vector<std::uint32_t> cells = cellsOf(x, d.f);
                for (const std::uint32_t cell : cells) {
                    h.cells.Set(cell, d.op == Op::Movwf && cells.size() == 1 ? h.w : Anything);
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
                    known = calleeWrites.emplace(funcOf_[t], IsrWrites(funcOf_[t], own)).first;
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
                            h.cells.Set(core_.ramCells[address], Anything);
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
            for (const auto &[cell, token] : h.cells.held) {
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

    // Concrete(owner, rel).regs[reg], the one register composed alone.
    [[nodiscard]] Bits ConcreteReg(std::uint32_t owner, const State &rel, std::size_t reg) const
    {
        const Bits &s = rel.regs[reg];
        if (IsFunction(owner) && funcs_[owner].concrete.valid) {
            const Bits &c = funcs_[owner].concrete.regs[reg];
            return Bits{static_cast<std::uint8_t>(s.may0 | (s.mayE & c.may0)),
                        static_cast<std::uint8_t>(s.may1 | (s.mayE & c.may1)),
                        static_cast<std::uint8_t>(s.mayE & c.mayE)};
        }
        return StripBits(s);
    }

    // PageOf(Concrete(owner, rel)) from the page register alone: the proofs
    // ask it for every jump into each window they check, where the whole
    // state cost more than the rest of the check.
    [[nodiscard]] std::optional<std::uint32_t> ConcretePage(std::uint32_t owner,
                                                            const State &rel) const
    {
        const Bits &callee = rel.regs[c_.pageReg];
        if (IsFunction(owner) && funcs_[owner].concrete.valid) {
            const Bits &caller = funcs_[owner].concrete.regs[c_.pageReg];
            return PageOfBits(
                Bits{static_cast<std::uint8_t>(callee.may0 | (callee.mayE & caller.may0)),
                     static_cast<std::uint8_t>(callee.may1 | (callee.mayE & caller.may1)),
                     static_cast<std::uint8_t>(callee.mayE & caller.mayE)});
        }
        return PageOfBits(StripBits(callee));
    }

    // Whether ConcretePage(owner, rel) is page or not known, from the bits
    // alone: the proofs ask it for every jump into each window they check.
    [[nodiscard]] bool PageMayBe(std::uint32_t owner, const State &rel, std::uint32_t page) const
    {
        const Bits &callee = rel.regs[c_.pageReg];
        Bits b = StripBits(callee);
        if (IsFunction(owner) && funcs_[owner].concrete.valid) {
            const Bits &caller = funcs_[owner].concrete.regs[c_.pageReg];
            b = Bits{static_cast<std::uint8_t>(callee.may0 | (callee.mayE & caller.may0)),
                     static_cast<std::uint8_t>(callee.may1 | (callee.mayE & caller.may1)),
                     static_cast<std::uint8_t>(callee.mayE & caller.mayE)};
        }
        const auto mask = static_cast<std::uint8_t>(((1u << c_.pageBits) - 1u) << c_.pageFirst);
        return (b.Known() & mask) != mask || (b.Value() & mask) == (page << c_.pageFirst);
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
        ownedEnd_ = std::max(ownedEnd_, t + 1);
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
        // A site is linked again and again to the same function while the
        // fixpoint settles: the last one recorded spares the set.
        std::uint32_t &last = (concrete ? lastConcreteLink_ : lastCallerLink_)[site];
        if (last == f) {
            return false;
        }
        last = f;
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
        // Most flow goes on in the same function's code, or into code no
        // path has reached yet.
        const std::uint32_t current = owner_[to];
        if ((current == owner || current == NoOwner) && funcOf_[to] == NoOwner && data_[to] == 0) {
            if (current == NoOwner) {
                owner_[to] = owner;
                ownedEnd_ = std::max(ownedEnd_, to + 1);
                rel_[to] = state;
            } else if (!JoinInto(rel_[to], state)) {
                return;
            }
            Queue(to);
            Touch(to);
            return;
        }
        FlowElsewhere(site, to, state, owner);
    }

    // FlowTo into data, a function's entry or another function's code.
    [[gnu::noinline]] void FlowElsewhere(std::uint32_t site, std::uint32_t to, const State &state,
                                         std::uint32_t owner)
    {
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
            ownedEnd_ = std::max(ownedEnd_, to + 1);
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
        return PageOfBits(concrete.regs[c_.pageReg]);
    }

    // The page the page register's bits select, where they are known.
    [[nodiscard]] std::optional<std::uint32_t> PageOfBits(const Bits &b) const
    {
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
        const Decoded &d = DecodeAt(a);
        const std::uint8_t step = WordStep(a);
        Flow flow;
        if ((step & StateAlone) != 0) {
            // What Apply does there, without reading the word again.
            MarkWalking(c_, state);
            flow = static_cast<Flow>(step & ~StateAlone);
        } else {
            flow = Step(a, d, state, owner);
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

    // Apply at a word that may change the tracked registers, with what the
    // fixpoint knows of its pointers and their proofs.
    Flow Step(std::uint32_t a, const Decoded &d, State &state, std::uint32_t owner)
    {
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
            MarkWalking(c_, state);
        }
        return flow;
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
        return CallwTargetOf(concrete.regs[RegPclath], concrete.regs[RegW]);
    }
    [[nodiscard]] std::optional<std::uint32_t> CallwTargetOf(const Bits &pclath,
                                                             const Bits &w) const
    {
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
    const Decoded *view_ = nullptr;  // every word as DecodeAt reads it, or nullptr
    std::vector<State> rel_;
    std::vector<std::uint32_t> owner_;
    std::uint32_t ownedEnd_ = 0; // past the highest word given an owner this run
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
    std::vector<WaysInto> waysInto_;
    std::vector<std::uint32_t> jumpWatched_; // the proof that watched the word as a way in
    std::uint32_t proof_ = 0;
    // What each word does to the flow from any state, as asked (NoFlow: not
    // yet), kept across runs (see FlowOfWord).
    static constexpr std::uint8_t NoFlow = 0xFF;
    static constexpr std::uint8_t StateAlone = 0x80;
    std::vector<std::uint8_t> flowOfWord_;
    std::vector<std::uint32_t> userEntries_;
    std::vector<Function> funcs_;
    KeySet links_;
    // Per site, the function it was last linked to (see Link).
    std::vector<std::uint32_t> lastConcreteLink_;
    std::vector<std::uint32_t> lastCallerLink_;
    // The sites redone when the state at a word changes (see Watch), and the
    // words that have any.
    std::vector<std::vector<std::uint32_t>> watchers_;
    std::vector<std::uint32_t> watched_;
    KeySet watchKeys_;
    // GOTO and CALL words by operand, BRA words by target, BRW words: the
    // ways into a stretch of code (see EnteredFromOutside).
    // (IndexWaysIn): the GOTO and CALL words with operand k are
    // jumpSites_[jumpStart_[k], jumpStart_[k + 1]), by address; every operand
    // within a page's offsets (then the page alone decides a target).
    std::vector<std::uint32_t> jumpStart_;
    std::vector<std::uint32_t> jumpSites_;
    bool jumpOperandsFit_ = true;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> brasByTarget_;
    std::vector<std::uint32_t> brws_;
    // Per word, the ways in that need no state: a vector, a BRA to it, a
    // BRW up to 256 words before it, a table run after a computed jump.
    enum WayIn : std::uint8_t { WayVector = 1, WayBra = 2, WayBrw = 4, WayTableRun = 8 };
    std::vector<std::uint8_t> wayIn_;
    std::map<std::uint32_t, CodeTable> tables_;
    // Sites whose facts rest on exact runs, and the RAM the interrupt
    // routine may write as those runs took it (see IsrWrites).
    std::unordered_set<std::uint32_t> proofSites_;
    std::vector<bool> isrWrites_;
    // A run depends on the words, its entry state, ranges and the RAM the
    // interrupt routine writes, and on the budget only where that runs out:
    // it is kept across the fixpoints of one analysis.
    struct CachedRun {
        bool valid = false;
        bool ok = false;
        std::uint32_t generation = 0; // the fixpoint that last ran or paid for it
        std::uint32_t steps = 0;      // of the budget, what it took
        std::uint32_t budgetLeft = 0; // after it: 0, it may have stopped for the budget
        State entry;
        std::vector<std::uint32_t> ranges;
        std::vector<bool> isrWrites;
        RunProof found;
    };
    std::unordered_map<std::uint64_t, CachedRun> runCache_; // by site and start
    std::uint32_t generation_ = 0;                          // fixpoints run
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
    return BankSetOfBits(c, concrete.regs[c.bankReg]);
}

std::uint64_t BankSetOfBits(const TrackedCore &c, const Bits &b)
{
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
    // Every label asked for; where several kinds meet at an address the
    // first of LabelKind's order names it.
    std::vector<std::pair<std::uint32_t, LabelKind>> kinds;
    const auto addLabel = [&kinds](std::uint32_t address, LabelKind kind) {
        kinds.emplace_back(address, kind);
    };
    for (std::uint32_t a = 0; a < size_; ++a) {
        detail::AddressFacts &out = facts[a];
        std::optional<std::uint32_t> page;
        if (Reached(a)) {
            // Only the registers the facts read, not the whole state.
            const std::uint32_t owner = owner_[a];
            const State &rel = rel_[a];
            out.flags |= FlagReached;
            if (tableEntry_[a] != 0) {
                out.flags |= FlagTableEntry;
            }
            out.banks = BankSetOfBits(c_, ConcreteReg(owner, rel, c_.bankReg));
            page = PageOfBits(ConcreteReg(owner, rel, c_.pageReg));
        } else if (c_.pageBits == 0) {
            // One page: a CALL or GOTO goes to its operand whatever ran
            // before, so even words no path reaches get their target.
            page = 0;
        }
        if (page.has_value()) {
            out.flags |= FlagPageKnown;
            out.page = static_cast<std::uint8_t>(*page);
        }
        const Decoded &d = DecodeAt(a);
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
        case Flow::Callw: {
            out.branch = BranchKind::ComputedCall;
            // CALLW goes to PCLATH:W where the word is reached and both are known.
            std::optional<std::uint32_t> callw;
            if (Reached(a)) {
                callw = CallwTargetOf(ConcreteReg(owner_[a], rel_[a], RegPclath),
                                      ConcreteReg(owner_[a], rel_[a], RegW));
            }
            if (callw.has_value() && *callw < size_) {
                out.status = BranchStatus::Resolved;
                out.target = *callw;
                addLabel(*callw, LabelKind::Function);
            } else {
                unfollowed += (out.flags & FlagReached) != 0 ? 1 : 0;
            }
            break;
        }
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
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end(),
                            [](const auto &x, const auto &y) { return x.first == y.first; }),
                kinds.end());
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
        // Bank 0 comes first, so a mirrored offset's own answer is known by
        // the time a higher bank asks for it.
        std::vector<std::uint8_t> ram(size, 0);
        for (std::uint32_t address = 0; address < size; ++address) {
            const std::uint32_t offset = address % 0x80;
            if (!isRam(address)) {
                continue;
            }
            ram[address] = 1;
            if (processor.IsMirrored(offset)) {
                if (ram[offset] != 0) {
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
    using namespace codeflow;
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
