// The code analysis behind the symbolic listing: small programs of our own
// (assembled with gpasm where it is installed, hand-encoded words where the
// assembler does not know the part) with known banks, pages, labels and
// tables, and the corpus and random images for termination and sane output.

// lib
#include "analysis/CodeAnalysis.h"
#include "TestSupport.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"
#include "processor/ProcessorDatabase.h"

// Std
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

bool GpasmAvailable()
{
    // The static local runs the shell lookup once per test process. `command -v` exits 0 only when
    // gpasm is found on PATH.
    static const bool available = std::system("command -v gpasm >/dev/null 2>&1") == 0;
    return available;
}

// Assembles the source for the processor and loads the HEX; nullptr (with a
// test failure) when gpasm or the reader fails.
std::unique_ptr<ProgramMemory> Assemble(const std::string &processor, const std::string &body)
{
    test::TempDir dir;
    // Wraps the body in a `list p=` line naming the processor and a closing `end`, so each fixture
    // holds only `org` lines and instructions.
    dir.Write("fixture.asm", "    list p=" + processor + "\n" + body + "\n    end\n");
    // Single quotes keep a directory path with spaces intact for the shell. gpasm's output goes to
    // gpasm.log, which is shown in the failure message below.
    const std::string command =
        "cd '" + dir.Path().string() + "' && gpasm -o fixture.hex fixture.asm >gpasm.log 2>&1";
    // Both the exit status and the presence of the HEX file are checked before the image is read.
    if (std::system(command.c_str()) != 0 || !fs::exists(dir.File("fixture.hex"))) {
        ADD_FAILURE() << "gpasm failed:\n" << test::ReadAll(dir.File("gpasm.log"));
        return nullptr;
    }
    auto memory = std::make_unique<ProgramMemory>();
    if (!ReadHex(dir.File("fixture.hex"), *memory)) {
        ADD_FAILURE() << "cannot read gpasm's HEX";
        return nullptr;
    }
    return memory;
}

// Sets bit b of the 64-bit mask for each listed bank; for example, `Banks({0, 1})` gives bits 0b11
// = 3. Every bank passed must be below 64 for the shift to be defined.
BankSet Banks(std::initializer_list<std::uint32_t> banks)
{
    BankSet set;
    for (std::uint32_t b : banks) {
        set.bits |= std::uint64_t{1} << b;
    }
    return set;
}

// Linear search of `Functions()` by entry address. The pointer refers into the analysis and is
// valid only while that analysis lives.
const FunctionSummary *SummaryAt(const CodeAnalysis &analysis, std::uint32_t entry)
{
    for (const FunctionSummary &f : analysis.Functions()) {
        if (f.entry == entry) {
            return &f;
        }
    }
    return nullptr;
}

// What one fixture must show: the banks at some instructions, the targets
// of some branches, the labels and that no other label exists.
struct BankAt {
    std::uint32_t address;
    BankSet banks;
};

struct BranchAt {
    std::uint32_t address;
    BranchStatus status;
    // Compared only when the expected status is Resolved; otherwise it is left 0.
    std::uint32_t target; // when Resolved
};

struct LabelExpect {
    std::uint32_t address;
    const char *name;
};

struct Fixture {
    const char *name;
    const char *processor;
    CoreDescription core;
    const char *source;
    std::vector<BankAt> banks;
    std::vector<BranchAt> branches;
    // The whole rendered list is compared, so a missing, extra or misordered label fails the test.
    std::vector<LabelExpect> labels; // every label, in address order
};

// The third argument matches the bank counts the database test below expects for the same parts:
// 4, 2, 4 and 32.
const CoreDescription Pic16F877A = MakeCoreDescription(CoreKind::MidRange, 0x2000, 4);
const CoreDescription Pic16F84A = MakeCoreDescription(CoreKind::MidRange, 0x400, 2);
const CoreDescription Pic16F57 = MakeCoreDescription(CoreKind::Baseline, 0x800, 4);
const CoreDescription Pic16F1847 = MakeCoreDescription(CoreKind::EnhancedMidRange, 0x2000, 32);

const std::vector<Fixture> &Fixtures()
{
    // In each source, the trailing comment number is the word address of that instruction, and the
    // expectations use those addresses. Label names use four uppercase hex digits, as `label_000B`
    // for address 11. Bank expectations give the full set of banks possible at that word, as `{0,
    // 1}` where two paths meet with RP0 clear and set.
    static const std::vector<Fixture> fixtures = {
        {"BankOneAfterBsfRp0",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    bsf   0x03, 5     ; 0: RP0 = 1
    movwf 0x06        ; 1: TRISB
    bcf   0x03, 5     ; 2
    movwf 0x06        ; 3: PORTB
    bsf   0x03, 6     ; 4: RP1 = 1
    movwf 0x06        ; 5: bank 2
    goto  $           ; 6
)",
         {{1, Banks({1})}, {3, Banks({0})}, {5, Banks({2})}},
         {{6, BranchStatus::Resolved, 6}},
         {{0, "reset_vector"}, {6, "label_0006"}}},

        {"LabelReachedFromBothBanks",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    btfss 0x70, 0     ; 0
    goto  bank0       ; 1
    bsf   0x03, 5     ; 2
    goto  join        ; 3
bank0:
    bcf   0x03, 5     ; 4
join:
    movwf 0x06        ; 5: TRISB or PORTB
    goto  $           ; 6
)",
         {{2, Banks({0})}, {3, Banks({1})}, {4, Banks({0})}, {5, Banks({0, 1})}},
         {},
         {{0, "reset_vector"}, {4, "label_0004"}, {5, "label_0005"}, {6, "label_0006"}}},

        {"CallAcrossPageAfterPclath",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    movlw high far    ; 0
    movwf 0x0A        ; 1: PCLATH = 0x08
    call  far         ; 2: 0x0805, not 0x0005
    clrf  0x0A        ; 3
    goto  done        ; 4
done:
    goto  $           ; 5
    org 0x805
far:
    goto  farloop     ; 0x805: page 1 from the caller's PCLATH
farloop:
    return            ; 0x806
)",
         {},
         {{2, BranchStatus::Resolved, 0x805},
          {4, BranchStatus::Resolved, 5},
          {0x805, BranchStatus::Resolved, 0x806}},
         {{0, "reset_vector"}, {5, "label_0005"}, {0x805, "func_0805"}, {0x806, "label_0806"}}},

        {"PclathLeftByCalleeSelectsPage",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    call  setpage     ; 0
    goto  there       ; 1: PCLATH<3> = 1 after the call: 0x0803
    org 0x10
setpage:
    bsf   0x0A, 3     ; 0x10
    return            ; 0x11
    org 0x803
there:
    goto  $           ; 0x803
)",
         {},
         {{1, BranchStatus::Resolved, 0x803}, {0x803, BranchStatus::Resolved, 0x803}},
         {{0, "reset_vector"}, {0x10, "func_0010"}, {0x803, "label_0803"}}},

        {"ConflictingPclathPathsLeavePageUnknown",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    clrf  0x0A        ; 0
    btfsc 0x70, 0     ; 1
    bsf   0x0A, 3     ; 2
    call  0x100       ; 3: page 0 or 1
    clrf  0x0A        ; 4
    call  0x100       ; 5: page 0 again
    goto  $           ; 6
    org 0x100
    return
    org 0x900
    return
)",
         {},
         {{3, BranchStatus::PageUnknown, 0}, {5, BranchStatus::Resolved, 0x100}},
         {{0, "reset_vector"}, {6, "label_0006"}, {0x100, "func_0100"}}},

        {"PageBitsBeyondThePartAreIgnored",
         "16f84a",
         Pic16F84A,
         R"(
    org 0
    btfsc 0x70, 0     ; 0
    bsf   0x0A, 3     ; 1: no second page on this part
    goto  $           ; 2
)",
         {},
         {{2, BranchStatus::Resolved, 2}},
         {{0, "reset_vector"}, {2, "label_0002"}}},

        {"CalleeThatKeepsTheBankKeepsEachCallersBank",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    bsf   0x03, 5     ; 0
    call  keeps       ; 1
    movwf 0x06        ; 2: bank 1
    bcf   0x03, 5     ; 3
    call  keeps       ; 4
    movwf 0x06        ; 5: bank 0
    call  clears      ; 6
    movwf 0x06        ; 7: bank 0
    bsf   0x03, 5     ; 8
    call  maybe       ; 9
    movwf 0x06        ; 10: bank 0 or 1
    goto  $           ; 11
keeps:
    movlw 1           ; 12: bank 0 or 1
    return            ; 13
clears:
    bcf   0x03, 5     ; 14
    bcf   0x03, 6     ; 15
    return            ; 16
maybe:
    btfsc 0x70, 0     ; 17
    bcf   0x03, 5     ; 18
    return            ; 19
)",
         {{2, Banks({1})},
          {5, Banks({0})},
          {7, Banks({0})},
          {10, Banks({0, 1})},
          {12, Banks({0, 1})},
          {17, Banks({1})}},
         {},
         {{0, "reset_vector"},
          {11, "label_000B"},
          {12, "func_000C"},
          {14, "func_000E"},
          {17, "func_0011"}}},

        {"SharedTailKeepsEachCallersBank",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    bsf   0x03, 5     ; 0
    call  entry_a     ; 1
    movwf 0x06        ; 2: bank 1
    bcf   0x03, 5     ; 3
    call  entry_b     ; 4
    movwf 0x06        ; 5: bank 0
    goto  $           ; 6
entry_a:
    movlw 1           ; 7
    goto  tail        ; 8
entry_b:
    movlw 2           ; 9
tail:
    movwf 0x70        ; 10: reached from both
    return            ; 11
)",
         {{2, Banks({1})}, {5, Banks({0})}, {10, Banks({0, 1})}},
         {},
         {{0, "reset_vector"},
          {6, "label_0006"},
          {7, "func_0007"},
          {9, "func_0009"},
          {10, "label_000A"}}},

        {"InterruptVectorEntersWithTheBanksOfTheProgram",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    goto  main        ; 0
    org 4
    movwf 0x06        ; 4: any bank
    retfie            ; 5
main:
    movwf 0x06        ; 6: bank 0
    bsf   0x0B, 7     ; 7: GIE
    bsf   0x03, 5     ; 8
    goto  $           ; 9: bank 1
)",
         {{4, Banks({0, 1})}, {6, Banks({0})}, {9, Banks({1})}},
         {},
         {{0, "reset_vector"}, {4, "isr"}, {6, "label_0006"}, {9, "label_0009"}}},

        {"InterruptVectorWithoutGieIsNoRoot",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    goto  main        ; 0
    org 4
    goto  0           ; 4: never entered, nothing sets GIE
main:
    bsf   0x03, 5     ; 5
    movwf 0x06        ; 6: bank 1
    goto  $           ; 7
)",
         {{6, Banks({1})}},
         {{4, BranchStatus::PageUnknown, 0}},
         {{0, "reset_vector"}, {5, "label_0005"}, {7, "label_0007"}}},

        {"CodeRunningIntoAddressFourIsNoInterruptRoutine",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    bsf   0x03, 5     ; 0
    nop               ; 1
    nop               ; 2
    nop               ; 3
    movwf 0x06        ; 4: bank 1, as the reset code left it
    goto  $           ; 5
)",
         {{4, Banks({1})}},
         {},
         {{0, "reset_vector"}, {5, "label_0005"}}},

        {"RetlwTableWithText",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    movlw 2           ; 0
    call  table       ; 1
    goto  $           ; 2
table:
    addwf 0x02, f     ; 3
    retlw 'H'         ; 4
    retlw 'e'
    retlw 'l'
    retlw 'l'
    retlw 'o'
    retlw 0           ; 9
)",
         {},
         {},
         {{0, "reset_vector"}, {2, "label_0002"}, {3, "func_0003"}, {4, "table_0004"}}},

        {"GotoTableTargetsAreLabelled",
         "16f877a",
         Pic16F877A,
         R"(
    org 0
    movlw high jump   ; 0
    movwf 0x0A        ; 1
    movf  0x70, w     ; 2
    call  jump        ; 3
    clrf  0x0A        ; 4
    goto  $           ; 5
    org 0x900
jump:
    addwf 0x02, f     ; 0x900
    goto  first       ; 0x901
    goto  second      ; 0x902
first:
    return            ; 0x903
second:
    retlw 7           ; 0x904
)",
         {},
         {{0x901, BranchStatus::Resolved, 0x903}, {0x902, BranchStatus::Resolved, 0x904}},
         {{0, "reset_vector"},
          {5, "label_0005"},
          {0x900, "func_0900"},
          {0x901, "table_0901"},
          {0x903, "label_0903"},
          {0x904, "label_0904"}}},

        {"BaselinePageBitsAndFsrBank",
         "16f57",
         Pic16F57,
         R"(
    org 0
    bsf   0x03, 5     ; 0: PA0 = 1
    call  sub         ; 1: 0x0210
    goto  far         ; 2: 0x0220
    org 0x210
sub:
    retlw 0
    org 0x220
far:
    bcf   0x03, 5     ; 0x220
    movlw 0x40        ; 0x221
    movwf 0x04        ; 0x222: FSR<6:5> = 2
    movwf 0x10        ; 0x223: bank 2
    bsf   0x04, 5     ; 0x224
    movwf 0x10        ; 0x225: bank 3
    goto  $           ; 0x226: page 0 now, 0x0026
    org 0x26
    goto  $           ; 0x26
)",
         {{0x223, Banks({2})}, {0x225, Banks({3})}, {0, Banks({0, 1, 2, 3})}},
         {{1, BranchStatus::Resolved, 0x210},
          {2, BranchStatus::Resolved, 0x220},
          {0x226, BranchStatus::Resolved, 0x26}},
         {{0, "reset_vector"}, {0x26, "label_0026"}, {0x210, "func_0210"}, {0x220, "label_0220"}}},

        {"EnhancedMovlbMovlpBraBrw",
         "16f1847",
         Pic16F1847,
         R"(
    org 0
    movlb 2           ; 0
    movwf 0x0C        ; 1: bank 2
    movlp 0x08        ; 2
    call  far         ; 3: 0x0805
    movlp 0           ; 4
    bra   skip        ; 5
    nop               ; 6
skip:
    movlw 1           ; 7
    call  pick        ; 8
    movwf 0x0C        ; 9: bank 5 (far's MOVLB)
    goto  $           ; 10
pick:
    brw               ; 11
    retlw 'a'         ; 12
    retlw 'b'
    retlw 'c'         ; 14
    org 0x805
far:
    movlb 5           ; 0x805
    return            ; 0x806
)",
         {{1, Banks({2})}, {9, Banks({5})}, {0x805, Banks({2})}},
         {{3, BranchStatus::Resolved, 0x805}, {5, BranchStatus::Resolved, 7}},
         {{0, "reset_vector"},
          {7, "label_0007"},
          {10, "label_000A"},
          {11, "func_000B"},
          {12, "table_000C"},
          {0x805, "func_0805"}}},
    };
    return fixtures;
}

class CodeAnalysisFixture : public testing::TestWithParam<Fixture> {};

// Labels on both sides are rendered as one line of hex address and name each, so a mismatch shows
// as a readable text diff rather than a count.
TEST_P(CodeAnalysisFixture, BanksBranchesAndLabels)
{
    if (!GpasmAvailable()) {
        GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
    }
    const Fixture &fixture = GetParam();
    const auto memory = Assemble(fixture.processor, fixture.source);
    ASSERT_NE(memory, nullptr);
    const CodeAnalysis analysis = AnalyzeCode(memory->words, fixture.core);
    for (const BankAt &expect : fixture.banks) {
        // A bank expectation also requires the address to be reached, since an unreached word has
        // no banks to compare.
        EXPECT_TRUE(analysis.IsReached(expect.address)) << std::hex << expect.address;
        EXPECT_EQ(analysis.Banks(expect.address).bits, expect.banks.bits)
            << "banks at 0x" << std::hex << expect.address;
    }
    for (const BranchAt &expect : fixture.branches) {
        const BranchTarget branch = analysis.Branch(expect.address);
        // The enums are cast to int so gtest can print both values when they differ.
        EXPECT_EQ(static_cast<int>(branch.status), static_cast<int>(expect.status))
            << "branch at 0x" << std::hex << expect.address;
        if (expect.status == BranchStatus::Resolved) {
            EXPECT_EQ(branch.target, expect.target) << "branch at 0x" << std::hex << expect.address;
        }
    }
    std::ostringstream got;
    for (const Label &label : analysis.Labels()) {
        got << std::hex << label.address << ' ' << label.name << '\n';
    }
    std::ostringstream want;
    for (const LabelExpect &label : fixture.labels) {
        want << std::hex << label.address << ' ' << label.name << '\n';
    }
    EXPECT_EQ(got.str(), want.str());
}

// Each instance is named after its fixture, so a failure names the program it came from.
INSTANTIATE_TEST_SUITE_P(Programs, CodeAnalysisFixture, testing::ValuesIn(Fixtures()),
                         [](const testing::TestParamInfo<Fixture> &info) {
                             return std::string(info.param.name);
                         });

// The effects callers see: the summaries of the fixture's functions.
TEST(CodeAnalysis, FunctionSummaries)
{
    if (!GpasmAvailable()) {
        GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
    }
    // `forever` is called only when the `btfsc` skip does not happen, so the code after it stays
    // reachable. `setspage` writes 0x18 to PCLATH, whose bits 4 and 3 are both set, giving the
    // page value 3 checked below.
    const auto memory = Assemble("16f877a", R"(
    org 0
    call  keeps       ; 0
    call  clears      ; 1
    btfsc 0x70, 0     ; 2
    call  forever     ; 3
    call  setspage    ; 4
    clrf  0x0A        ; 5
    goto  $           ; 6
keeps:
    return            ; 7
clears:
    bcf   0x03, 5     ; 8
    bcf   0x03, 6     ; 9
    return            ; 10
setspage:
    movlw 0x18        ; 11
    movwf 0x0A        ; 12
    return            ; 13
forever:
    goto  forever     ; 14
)");
    ASSERT_NE(memory, nullptr);
    const CodeAnalysis analysis = AnalyzeCode(memory->words, Pic16F877A);
    // Entries 7, 8, 11 and 14 are the word addresses of `keeps`, `clears`, `setspage` and
    // `forever` in the source.
    const FunctionSummary *keeps = SummaryAt(analysis, 7);
    const FunctionSummary *clears = SummaryAt(analysis, 8);
    const FunctionSummary *setspage = SummaryAt(analysis, 11);
    const FunctionSummary *forever = SummaryAt(analysis, 14);
    ASSERT_NE(keeps, nullptr);
    ASSERT_NE(clears, nullptr);
    ASSERT_NE(setspage, nullptr);
    ASSERT_NE(forever, nullptr);
    EXPECT_EQ(keeps->bank, Effect::Preserves);
    EXPECT_EQ(keeps->page, Effect::Preserves);
    EXPECT_EQ(clears->bank, Effect::SetsKnown);
    EXPECT_EQ(clears->bankValue, 0u);
    EXPECT_EQ(clears->page, Effect::Preserves);
    EXPECT_EQ(setspage->page, Effect::SetsKnown);
    EXPECT_EQ(setspage->pageValue, 3u);
    // `forever` jumps to itself, so it never returns and its bank effect is `NeverReturns`.
    EXPECT_EQ(forever->bank, Effect::NeverReturns);
}

// Why a page or bank is known: the word that set it, the call it came back
// from, the reset, or the label where the ways in meet.
TEST(CodeAnalysis, FactReasons)
{
    if (!GpasmAvailable()) {
        GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
    }
    const auto memory = Assemble("16f877a", R"(
    org 0
    goto  start       ; 0: page from the reset
start:
    bsf   0x03, 5     ; 1
    clrf  0x06        ; 2: bank 1 set at 1
    nop               ; 3
    clrf  0x06        ; 4: still set at 1
    bsf   0x0A, 3     ; 5
    call  0x0010      ; 6: page 1 set at 5
    clrf  0x06        ; 7: bank 0 as the call at 6 returns
    goto  0x0009      ; 8: page 1 still from 5, through the call
    org   0x0809
    sleep
    org   0x0810
    bcf   0x03, 5     ; 0x810
    return            ; 0x811
)");
    ASSERT_NE(memory, nullptr);
    const CodeAnalysis analysis = AnalyzeCode(memory->words, Pic16F877A);
    using Kind = FactReason::Kind;
    struct Expect {
        std::uint32_t address;
        bool page;
        Kind kind;
        std::uint32_t at;
    };
    // In order: the page at 0 comes from the reset; the bank at 2 and 4 from the `bsf` at 1; the
    // page at 6 from the `bsf` at 5. The bank at 7 comes from the call at 6, whose callee clears
    // RP0. The page at 8 is still from 5, through that call. The page at 2 is a Join at the label
    // 1, and 0x100 is never reached, so it has no reason.
    const Expect cases[] = {
        {0, true, Kind::Reset, 0}, {2, false, Kind::Set, 1},     {4, false, Kind::Set, 1},
        {6, true, Kind::Set, 5},   {7, false, Kind::Call, 6},    {8, true, Kind::Set, 5},
        {2, true, Kind::Join, 1},  {0x100, true, Kind::None, 0},
    };
    for (const Expect &e : cases) {
        const FactReason r =
            e.page ? analysis.PageReason(e.address) : analysis.BankReason(e.address);
        EXPECT_EQ(r.kind, e.kind) << "at " << e.address << (e.page ? " page" : " bank");
        // `at` is checked only when a reason exists.
        if (e.kind != Kind::None) {
            EXPECT_EQ(r.at, e.at) << "at " << e.address << (e.page ? " page" : " bank");
        }
    }
}

TEST(CodeAnalysis, RetlwTableGivesItsText)
{
    if (!GpasmAvailable()) {
        GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
    }
    const auto memory = Assemble("16f877a", R"(
    org 0
    call  text        ; 0
    call  numbers     ; 1
    goto  $           ; 2
text:
    addwf 0x02, f     ; 3
    dt    "Hello", 0  ; 4-9
numbers:
    addwf 0x02, f     ; 10
    retlw 0x3F        ; 11
    retlw 0x06        ; 12
    retlw 0x5B        ; 13
)");
    ASSERT_NE(memory, nullptr);
    const CodeAnalysis analysis = AnalyzeCode(memory->words, Pic16F877A);
    // The "Hello" table at 4 is six words long, the five letters plus the 0 that ends them, and
    // yields the text "Hello". The three-entry numeric table at 11 yields no text.
    ASSERT_EQ(analysis.Tables().size(), 2u);
    const CodeTable *text = analysis.TableAt(4);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->jumpAddress, 3u);
    EXPECT_EQ(text->length, 6u);
    EXPECT_EQ(text->kind, TableKind::Retlw);
    EXPECT_EQ(text->text, std::optional<std::string>("Hello"));
    const CodeTable *numbers = analysis.TableAt(11);
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers->length, 3u);
    EXPECT_FALSE(numbers->text.has_value());
    // Every word from 4 to 13 must be reached. All but 10 are table entries; 10 is the `addwf`
    // that starts the second routine.
    for (std::uint32_t a = 4; a <= 13; ++a) {
        EXPECT_TRUE(analysis.IsReached(a)) << a;
        EXPECT_EQ(analysis.IsTableEntry(a), a != 10) << a;
    }
    // The `addwf` to PCL at 3 is classed as a computed jump, and because both tables were
    // recognized no jump counts as unfollowed.
    EXPECT_EQ(analysis.Branch(3).kind, BranchKind::ComputedJump);
    EXPECT_EQ(analysis.UnfollowedJumps(), 0u);
}

// Hand-encoded words, for parts gputils does not know and for operand edge
// cases.
struct WordCase {
    const char *name;
    CoreDescription core;
    std::vector<std::uint32_t> words;
    std::vector<BankAt> banks;
    std::vector<BranchAt> branches;
    // Addresses that must stay unreached while the word just before each is reached, marking
    // exactly where a path stops.
    std::vector<std::uint32_t> unreached{};
};

TEST(CodeAnalysis, HandEncodedWords)
{
    const CoreDescription banks64 = MakeCoreDescription(CoreKind::EnhancedMidRange64, 0x4000, 64);
    const CoreDescription banks32 = MakeCoreDescription(CoreKind::EnhancedMidRange, 0x4000, 32);
    const CoreDescription f527 = MakeCoreDescription(CoreKind::EnhancedBaseline, 0x400, 4);
    // The words sit at address 0 of a blank memory, with the instructions they encode noted above
    // each case. A bank set of all 64 bits means the bank is unknown, and `PageUnknown` marks a
    // branch whose page cannot be decided.
    const std::vector<WordCase> cases = {
        // movlb 62 (6-bit form) ; movwf 0x20 ; bra -1 (to itself)
        {"SixBitMovlb",
         banks64,
         {0x017E, 0x00A0, 0x33FF},
         {{1, Banks({62})}},
         {{2, BranchStatus::Resolved, 2}}},
        // The 5-bit form is no MOVLB on the 64-bank parts: the bank is lost.
        {"FiveBitFormOnSixtyFourBanks",
         banks64,
         {0x0023, 0x00A0, 0x33FF},
         {{1, BankSet{~std::uint64_t{0}}}},
         {}},
        {"FiveBitMovlb", banks32, {0x0023, 0x00A0, 0x33FF}, {{1, Banks({3})}}, {}},
        // bra +0x100 from 0: outside a 0x80-word program
        {"BraOutsideProgram",
         MakeCoreDescription(CoreKind::EnhancedMidRange, 0x80, 32),
         {0x3300},
         {},
         {{0, BranchStatus::OutsideProgram, 0}}},
        // Baseline CALL reaches only the first half of a page: call 0xFF with
        // PA0 = 1 is 0x2FF.  bsf 3,5 ; call 0xFF
        {"BaselineCallBitEightIsZero",
         Pic16F57,
         {0x5A3, 0x9FF},
         {},
         {{1, BranchStatus::Resolved, 0x2FF}}},
        // Enhanced baseline: movlb 3 ; movwf 0x10 ; goto 2
        {"EnhancedBaselineMovlb",
         f527,
         {0x013, 0x030, 0xA02},
         {{1, Banks({3})}},
         {{2, BranchStatus::Resolved, 2}}},
        // A word wider than the core stops the path.
        {"WideWordStops", Pic16F877A, {0x0000, 0x4000, 0x0000}, {}, {}, {2}},
        // goto 0 ; goto 0x10: the second is never reached, but with one page
        // its target is certain.
        {"UnreachedGotoOnOnePage",
         Pic16F84A,
         {0x2800, 0x2810},
         {},
         {{1, BranchStatus::Resolved, 0x10}},
         {1}},
        {"UnreachedGotoOnFourPages",
         Pic16F877A,
         {0x2800, 0x2810},
         {},
         {{1, BranchStatus::PageUnknown, 0}},
         {1}},
        // call 2 ; nop ; goto 2: nothing returns, so 1 is never reached
        {"CallThatNeverReturns", Pic16F877A, {0x2002, 0x0000, 0x2802}, {}, {}, {1}},
        // movwf 0x0A with W unknown: page unknown ; goto 5
        {"UnknownWriteToPclath",
         Pic16F877A,
         {0x008A, 0x2805},
         {},
         {{1, BranchStatus::PageUnknown, 0}}},
        // movwf 0x03 with W = 0x20 (movlw first): bank 1 ; movwf 0x06
        {"MovwfStatus", Pic16F877A, {0x3020, 0x0083, 0x0086, 0x2803}, {{2, Banks({1})}}, {}},
        // bsf 3,5 ; movlw 0x1F ; andwf 3,f ; movwf 6 (bank 0) ; movlw 0x60 ;
        // iorwf 3,f ; movwf 6 (bank 3) ; xorlw 0x40 ; xorwf 3,f ; movwf 6 (bank 2)
        {"LogicOnStatus",
         Pic16F877A,
         {0x1683, 0x301F, 0x0583, 0x0086, 0x3060, 0x0483, 0x0086, 0x3A40, 0x0683, 0x0086, 0x280A},
         {{3, Banks({0})}, {6, Banks({3})}, {9, Banks({2})}},
         {}},
        // movlw 0x18 ; movwf 0x0A ; incf 0x0A,f ; goto 5: the carry stays in
        // PCLATH<2:0> however many times it is added, page 3 holds.
        {"IncrementKeepsPageBits",
         Pic16F877A,
         {0x3018, 0x008A, 0x0A8A, 0x0A8A, 0x2805},
         {},
         {{4, BranchStatus::Resolved, 0x1805}}},
        // movlw 0x07 ; movwf 0x0A ; incf 0x0A,f ; goto 5: a known value
        // carries into the page bits.
        {"IncrementOfKnownValue",
         Pic16F877A,
         {0x3007, 0x008A, 0x0A8A, 0x2805},
         {},
         {{3, BranchStatus::Resolved, 0x0805}}},
        // movlw 0x08 ; movwf 0x0A ; btfsc 0x70,0 ; bsf 0x0A,0 ; decf 0x0A,f ;
        // goto 5: 0x08 or 0x09 less one, the borrow may reach PCLATH<3>.
        {"DecrementMayBorrowFromPageBits",
         Pic16F877A,
         {0x3008, 0x008A, 0x1870, 0x140A, 0x038A, 0x2805},
         {},
         {{5, BranchStatus::PageUnknown, 0}}},
        // incf 0x03,f: RP bits unknown
        {"OtherWriteToStatus",
         Pic16F877A,
         {0x0A83, 0x0086, 0x2802},
         {{1, Banks({0, 1, 2, 3})}},
         {}},
    };
    for (const WordCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The words at the start of an otherwise blank program memory.
        std::vector<std::uint32_t> image(c.core.programSize, BlankWord);
        std::copy(c.words.begin(), c.words.end(), image.begin());
        const CodeAnalysis analysis = AnalyzeCode(image, c.core);
        for (const BankAt &expect : c.banks) {
            EXPECT_EQ(analysis.Banks(expect.address).bits, expect.banks.bits)
                << "banks at " << expect.address;
        }
        for (const BranchAt &expect : c.branches) {
            const BranchTarget branch = analysis.Branch(expect.address);
            EXPECT_EQ(static_cast<int>(branch.status), static_cast<int>(expect.status))
                << "branch at " << expect.address;
            if (expect.status == BranchStatus::Resolved) {
                EXPECT_EQ(branch.target, expect.target);
            }
        }
        // A reached branch with the page unknown is a jump not followed.
        const bool unfollowed =
            std::any_of(c.branches.begin(), c.branches.end(), [&](const BranchAt &b) {
                return b.status == BranchStatus::PageUnknown && analysis.IsReached(b.address);
            });
        EXPECT_EQ(analysis.UnfollowedJumps() > 0, unfollowed);
        for (const std::uint32_t address : c.unreached) {
            // The word before each listed address must be reached, so the path really ran up to
            // the listed word and stopped there.
            EXPECT_TRUE(analysis.IsReached(address - 1)) << address;
            EXPECT_FALSE(analysis.IsReached(address)) << address;
        }
    }
}

// 2,048 functions of 16 words over 32K words, each selecting its own bank
// and page and calling the next: every word is reached, every bank and page
// is known, and each call returns to its caller's bank.
TEST(CodeAnalysis, ChainOfFunctionsOverTheWholeProgram)
{
    // 0x8000 words in 16-word functions gives 2,048 functions. The third argument is 32, as for
    // the 32-bank enhanced part above.
    const CoreDescription core = MakeCoreDescription(CoreKind::EnhancedMidRange, 0x8000, 32);
    std::vector<std::uint32_t> w(core.programSize, 0x0000);
    for (std::uint32_t base = 0; base < core.programSize; base += 16) {
        const std::uint32_t next = base + 16;
        // The bank selected cycles through 0 to 31 as the function index grows, so function 33
        // selects bank 1.
        w[base + 0] = 0x0020 | ((base / 16) % 32); // movlb
        w[base + 1] = 0x00A0;                      // movwf 0x20
        w[base + 2] = 0x1C70;                      // btfss 0x70, 0
        w[base + 3] = 0x3202;                      // bra +2
        // The last function has no call; its words 4 and 5 stay 0x0000 from the fill.
        if (next < core.programSize) {
            w[base + 4] = 0x3180 | (next >> 8);    // movlp high next
            w[base + 5] = 0x2000 | (next & 0x7FF); // call next
        }
        // After the call or the `bra` around it, PCLATH is set back to this function's own page,
        // so the `goto` at base + 9 resolves to base + 8.
        w[base + 6] = 0x3180 | (base >> 8);          // movlp high base
        w[base + 7] = 0x00A1;                        // movwf 0x21: after the call
        w[base + 8] = 0x0BA2;                        // decfsz 0x22, f
        w[base + 9] = 0x2800 | ((base + 8) & 0x7FF); // goto base + 8
        w[base + 10] = 0x0AA3;                       // incf 0x23, f
        w[base + 15] = 0x0008;                       // return
    }
    const CodeAnalysis analysis = AnalyzeCode(w, core);
    // After the call (or the branch around it) function i may be in its own
    // bank or in any bank a function after it leaves selected. The bank bits
    // are followed one by one, so the set is every bank that agrees with
    // the bits those banks share.
    const auto hull = [](std::uint32_t first, std::uint32_t last) {
        // `ones` keeps the bits set in every index mod 32 in the range, and `zeros` the bits clear
        // in every one; the result is each bank agreeing with both. For the range 2 to 3 (00010,
        // 00011), `ones` is 00010 and `zeros` is 11100, giving banks {2, 3}.
        std::uint32_t ones = 0x1F;
        std::uint32_t zeros = 0x1F;
        for (std::uint32_t i = first; i <= last; ++i) {
            ones &= i % 32;
            zeros &= ~(i % 32);
        }
        std::uint64_t banks = 0;
        for (std::uint32_t b = 0; b < 32; ++b) {
            if ((b & ones) == ones && (~b & zeros) == zeros) {
                banks |= std::uint64_t{1} << b;
            }
        }
        return banks;
    };
    // The index of the last function, 2,047. Its index mod 32 is 31, so every range that includes
    // it ends at 31.
    const std::uint32_t last = core.programSize / 16 - 1;
    for (std::uint32_t base = 0; base < core.programSize; base += 16) {
        ASSERT_TRUE(analysis.IsReached(base + 15)) << base;
        // Right after its own `movlb`, each function's bank must be exactly the bank it selected.
        ASSERT_EQ(analysis.Banks(base + 1), Banks({(base / 16) % 32})) << base;
        ASSERT_EQ(analysis.Banks(base + 7).bits, hull(base / 16, last)) << base;
        ASSERT_EQ(analysis.Branch(base + 9).target, base + 8) << base;
        if (base + 16 < core.programSize) {
            ASSERT_EQ(analysis.Branch(base + 5).target, base + 16) << base;
        }
    }
}

// Checks that hold for any input: labels lie inside memory and are named by `LabelName`; tables
// end inside memory; resolved targets lie inside memory and carry a label. A word is reached
// exactly when its bank set is not empty.
void ExpectSane(const CodeAnalysis &analysis, std::uint32_t programSize)
{
    for (const Label &label : analysis.Labels()) {
        EXPECT_LT(label.address, programSize) << label.name;
        EXPECT_EQ(label.name, LabelName(label.kind, label.address));
    }
    for (const CodeTable &table : analysis.Tables()) {
        EXPECT_LE(table.start + table.length, programSize);
    }
    for (std::uint32_t a = 0; a < programSize; ++a) {
        const BranchTarget branch = analysis.Branch(a);
        if (branch.status == BranchStatus::Resolved) {
            ASSERT_LT(branch.target, programSize) << a;
            ASSERT_NE(analysis.LabelAt(branch.target), nullptr) << a;
        }
        ASSERT_EQ(analysis.IsReached(a), !analysis.Banks(a).Empty()) << a;
    }
}

// The full image of random words, under every core, with program memory as
// large as the image: the analysis ends and its output stays inside.
TEST(CodeAnalysis, RandomFullImageUnderEveryCore)
{
    // The fixed seed makes the random image the same on every run. Words are masked to 14 bits,
    // and to 12 bits below for the baseline cores.
    std::mt19937 random(7);
    std::vector<std::uint32_t> words(MemoryWords);
    for (std::uint32_t &w : words) {
        w = random() & 0x3FFF;
    }
    for (const CoreKind kind : {CoreKind::Baseline, CoreKind::MidRange, CoreKind::EnhancedMidRange,
                                CoreKind::EnhancedMidRange64, CoreKind::EnhancedBaseline}) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::vector<std::uint32_t> masked = words;
        if (kind == CoreKind::Baseline || kind == CoreKind::EnhancedBaseline) {
            for (std::uint32_t &w : masked) {
                w &= 0xFFF;
            }
        }
        // Program memory is as large as the whole image, so every random branch target can lie
        // inside it.
        const CoreDescription core = MakeCoreDescription(kind, MemoryWords, 4);
        const CodeAnalysis analysis = AnalyzeCode(masked, core);
        EXPECT_TRUE(analysis.IsReached(0));
        ExpectSane(analysis, MemoryWords);
    }
}

// Skips the header line and splits each later line on tabs. Only rows with at least a file and a
// processor column are kept. A manifest that cannot be opened yields no rows, because the first
// `getline` already fails.
std::vector<std::vector<std::string>> ManifestRows(const fs::path &manifest)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(manifest);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) {
            fields.push_back(field);
        }
        if (fields.size() >= 2) {
            rows.push_back(fields);
        }
    }
    return rows;
}

// The description of parts read from the installed gputils data.
TEST(CodeAnalysis, DescribeCoreFromTheProcessorDatabase)
{
    const auto database = ProcessorDatabase::Installed();
    if (!database->HasData()) {
        GTEST_SKIP() << "no gputils processor data installed";
    }
    struct Case {
        const char *name;
        CoreKind kind;
        std::uint32_t programSize;
        std::uint32_t pages;
        std::uint32_t banks;
        bool interrupt;
    };
    const Case cases[] = {
        {"16F877A", CoreKind::MidRange, 0x2000, 4, 4, true},
        {"16F84A", CoreKind::MidRange, 0x400, 1, 2, true},
        {"16F57", CoreKind::Baseline, 0x800, 4, 4, false},
        {"16F1847", CoreKind::EnhancedMidRange, 0x2000, 4, 32, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<LoadResult> attempt = database->Load(c.name);
        ASSERT_TRUE(attempt) << attempt.Error();
        const LoadResult &loaded = *attempt;
        ASSERT_NE(loaded.processor, nullptr);
        // `DescribeCore` must derive kind, size, page count, bank count and the presence of an
        // interrupt vector from the loaded part data.
        const CoreDescription core = DescribeCore(*loaded.processor);
        EXPECT_EQ(core.kind, c.kind);
        EXPECT_EQ(core.programSize, c.programSize);
        EXPECT_EQ(core.pageCount, c.pages);
        EXPECT_EQ(core.bankCount, c.banks);
        EXPECT_EQ(core.interruptVector.has_value(), c.interrupt);
    }
}

TEST(CodeAnalysis, CorpusFilesEndWithLabelsInsideProgramMemory)
{
    const fs::path corpus = ORVANE_CORPUS_DIR;
    if (!fs::exists(corpus / "MANIFEST.tsv")) {
        GTEST_SKIP() << "no corpus at " << corpus.string();
    }
    int analysed = 0;
    for (const fs::path &manifest :
         {corpus / "MANIFEST.tsv", corpus / "enhanced" / "MANIFEST.tsv"}) {
        if (!fs::exists(manifest)) {
            continue;
        }
        for (const auto &row : ManifestRows(manifest)) {
            SCOPED_TRACE(row[0]);
            // `row[0]` is a HEX file relative to the manifest's folder, and `row[1]` is the
            // processor name looked up in the installed database.
            const Result<LoadResult> attempt = ProcessorDatabase::Installed()->Load(row[1]);
            ASSERT_TRUE(attempt) << row[1] << ": " << attempt.Error();
            const LoadResult &loaded = *attempt;
            ASSERT_NE(loaded.processor, nullptr) << row[1];
            const CoreDescription core = DescribeCore(*loaded.processor);
            auto memory = std::make_unique<ProgramMemory>();
            ASSERT_TRUE(ReadHex((manifest.parent_path() / row[0]).string(), *memory));
            const CodeAnalysis analysis = AnalyzeCode(memory->words, core);
            EXPECT_TRUE(analysis.IsReached(0));
            ExpectSane(analysis, core.programSize);
            ++analysed;
        }
    }
    // Fails if the manifests listed no rows, so an empty corpus cannot pass unnoticed.
    EXPECT_GT(analysed, 0);
}

} // namespace
} // namespace orvane
