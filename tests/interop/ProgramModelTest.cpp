// The program model on fixtures of our own, assembled with gpasm: which
// words are code, data, tables or unexplored; functions, their callers and
// the stack depth against the core's; register references split by bank;
// and the export, checked against its JSON Schema.

// lib
#include "analysis/ProgramModel.h"
#include "InteropSupport.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/ModelReport.h"
#include "listing/SymbolicListing.h"

// GoogleTest
#include <gtest/gtest.h>

// Std
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace orvane::interop {
namespace {

namespace fs = std::filesystem;

// A fixture's words, assembled for the part, and the part's model of them.
class ModelFixture {
public:
    // Builds the whole fixture in order: wraps the source, assembles it with gpasm in a temporary
    // folder, reads the HEX, picks the processor and builds the model. Any failing step returns
    // early and leaves model_ empty, so tests assert on Model() and print Output() to show why.
    ModelFixture(const std::string &part, const std::string &source)
    {
        // For part "16f84a" the header is "LIST P=16f84a" and "#include <p16f84a.inc>", which lets
        // fixtures use names such as PCL, INTCON and STATUS. The source must end with a newline,
        // because END is appended straight after it.
        const std::string text =
            "    LIST P=" + part + "\n    #include <p" + part + ".inc>\n" + source + "    END\n";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before gpasm reads it; binary mode keeps the line ends as written.
        std::ofstream(dir_.Path() / "fixture.asm", std::ios::binary) << text;
        const CommandResult gpasm = RunIn(dir_.Path(), "gpasm -o fixture.hex fixture.asm");
        output_ = gpasm.out + gpasm.err;
        if (gpasm.exitCode != 0 || !ReadHex((dir_.Path() / "fixture.hex").string(), memory_)) {
            return;
        }
        // The family is fixed to the classic 14-bit core, so only mid-range parts such as 16f84a
        // and 16f877a fit this fixture.
        chosen_ = ProcessorForListing(part, FamilyName(Family::Pic16xx14Bit));
        if (chosen_.processor == nullptr) {
            return;
        }
        // Only the span up to usedCount is modelled, not the whole memory array.
        model_.emplace(BuildProgramModel(memory_.words.Copy(0, memory_.usedCount),
                                         InstructionSetOf(chosen_.processor->family),
                                         *chosen_.processor));
    }

    [[nodiscard]] const ProgramModel *Model() const { return model_ ? &*model_ : nullptr; }
    [[nodiscard]] const std::string &Output() const { return output_; }
    [[nodiscard]] const fs::path &Dir() const { return dir_.Path(); }

private:
    // Holds fixture.asm and fixture.hex. Dir() exposes it so the export test can run the command
    // line on the same fixture.hex.
    TempDir dir_;
    std::string output_;
    ProgramMemory memory_;
    SymbolicProcessor chosen_;
    std::optional<ProgramModel> model_;
};

class ProgramModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp skips every test of this suite before its body runs.
        if (!ToolAvailable("gpasm")) {
            GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
        }
    }
};

// One letter per word, both ends included: the range 0 to 0x1A gives 27 letters.
std::string Classes(const ProgramModel &model, std::uint32_t first, std::uint32_t last)
{
    std::string text;
    for (std::uint32_t a = first; a <= last; ++a) {
        text += WordClassName(model.ClassOf(a)).substr(0, 1);
    }
    return text;
}

TEST_F(ProgramModelTest, ClassesCodeDataTablesAndUnexploredWords)
{
    const ModelFixture f("16f84a", R"(    org 0
    call first          ; 0
    call second         ; 1
    call table          ; 2
stop:
    goto stop           ; 3
first:
    movlw 1             ; 4
    return              ; 5
    dw 0x0001, 0x0002, 0x0003, 0x1234   ; 6-9: data between two functions
second:
    clrw                ; A
    return              ; B
    movlw 5             ; C-E: decodes, nothing reaches it
    movwf 0x20
    return
    dt "Hi there"       ; F-16: a string only a lost jump reads
table:
    addwf PCL, F        ; 17
    retlw 1             ; 18-1A: the table after it
    retlw 2
    retlw 3
)");
    const ProgramModel *model = f.Model();
    ASSERT_NE(model, nullptr) << f.Output();
    // The groups are 6+4+2+3+8+1+3 = 27 words. C-E are unexplored because nothing calls or jumps
    // there, and the eight RETLW words of the string count as table although no code reaches them.
    EXPECT_EQ(Classes(*model, 0, 0x1A), "cccccc"
                                        "dddd"
                                        "cc"
                                        "uuu"
                                        "tttttttt"
                                        "c"
                                        "ttt");
    // Decoding is asked apart from the class: word 9 (0x1234) lies in the data run yet is expected
    // to decode, while word 6 (0x0001) is not.
    EXPECT_TRUE(model->IsInstruction(9));
    EXPECT_FALSE(model->IsInstruction(6));
}

TEST_F(ProgramModelTest, UserDataRangesOverrideTheAnalysis)
{
    const ModelFixture f("16f84a", "    org 0\nloop:\n    goto loop\n    movlw 5\n    return\n");
    ASSERT_NE(f.Model(), nullptr) << f.Output();
    ModelExtras extras;
    // The range holds only word 1, the MOVLW that the self-loop at 0 never reaches.
    extras.data = {{1, 1}};
    const ProgramModel &plain = *f.Model();
    // These are the same three words gpasm makes of the fixture (GOTO 0, MOVLW 5, RETURN). The
    // user range turns word 1 from unexplored into data, and word 2 stays unexplored.
    const ProgramModel model =
        BuildProgramModel(std::vector<std::uint32_t>{0x2800, 0x3005, 0x0008},
                          InstructionSetOf(Family::Pic16xx14Bit), plain.ProcessorOf(), extras);
    EXPECT_EQ(Classes(plain, 0, 2), "cuu");
    EXPECT_EQ(Classes(model, 0, 2), "cdu");
}

TEST_F(ProgramModelTest, FunctionsCallersExtentsAndDepths)
{
    const ModelFixture f("16f877a", R"(    org 0
    goto main           ; 0
    org 4
    call h1             ; 4
    retfie              ; 5
main:
    bsf INTCON, GIE     ; 6
    call m1             ; 7
loop:
    goto loop           ; 8
m1: call m2             ; 9
    call h1             ; A
    return              ; B
m2: return              ; C
h1: return              ; D
)");
    const ProgramModel *model = f.Model();
    ASSERT_NE(model, nullptr) << f.Output();
    const ModelFunction *reset = model->FunctionAt(0);
    const ModelFunction *m1 = model->FunctionAt(9);
    const ModelFunction *h1 = model->FunctionAt(0xD);
    ASSERT_TRUE(reset != nullptr && m1 != nullptr && h1 != nullptr);
    // The GOTO at 0 leads into main, so the reset function spans two runs: word 0 and words 6 to
    // 8.
    EXPECT_EQ(reset->extent, (std::vector<WordRange>{{0, 0}, {6, 8}}));
    EXPECT_EQ(reset->callees, std::vector<std::uint32_t>{9});
    EXPECT_EQ(m1->callees, (std::vector<std::uint32_t>{0xC, 0xD}));
    // Callers are the calling functions' start addresses: the interrupt handler at 4 and m1 at 9,
    // not the call at A.
    EXPECT_EQ(h1->callers, (std::vector<std::uint32_t>{4, 9}));
    // main calls m1, which calls m2 or h1: two levels below the reset function.
    EXPECT_EQ(reset->depth, 2u);
    EXPECT_EQ(model->FunctionContaining(7), reset);
    // One chain starts at reset and one at the interrupt.
    ASSERT_EQ(model->Chains().size(), 2u);
    EXPECT_EQ(model->Chains()[0].levels, 2u);
    EXPECT_EQ(model->Chains()[0].path, (std::vector<std::uint32_t>{0, 9, 0xC}));
    // The interrupt can come at the deepest main-line point: 2 + 1 + 1.
    EXPECT_TRUE(model->Chains()[1].interrupt);
    EXPECT_EQ(model->Chains()[1].levels, 4u);
    // Four levels stay within the 16F877A's eight-level hardware stack.
    EXPECT_FALSE(model->Chains()[1].Overflows());
    // h1 is called from two sites, 4 and A, and the one at 4 comes first.
    ASSERT_EQ(model->ReferencesTo(0xD).size(), 2u);
    EXPECT_EQ(model->ReferencesTo(0xD)[0].site, 4u);
    EXPECT_EQ(model->ReferencesTo(0xD)[0].kind, ReferenceKind::Call);
}

TEST_F(ProgramModelTest, RecursionAndDeepChainsOverflowTheStack)
{
    // Reset calls f1, each fi calls f(i+1) up to f9, and f9 only returns: nine nested calls.
    std::string chain = "    org 0\n    call f1\nstop:\n    goto stop\n";
    for (int i = 1; i <= 9; ++i) {
        chain += "f" + std::to_string(i) + ":\n" +
                 (i < 9 ? "    call f" + std::to_string(i + 1) + "\n" : std::string()) +
                 "    return\n";
    }
    const ModelFixture deep("16f84a", chain);
    ASSERT_NE(deep.Model(), nullptr) << deep.Output();
    ASSERT_FALSE(deep.Model()->Chains().empty());
    EXPECT_EQ(deep.Model()->Chains()[0].levels, 9u);
    // Nine levels against a stack of eight, which is what Overflows() reports.
    EXPECT_EQ(deep.Model()->Chains()[0].stackDepth, 8u);
    EXPECT_TRUE(deep.Model()->Chains()[0].Overflows());

    const ModelFixture recursion("16f84a", R"(    org 0
    call down
stop:
    goto stop
down:
    decfsz 0x20, F
    call down
    return
)");
    const ProgramModel *model = recursion.Model();
    ASSERT_NE(model, nullptr) << recursion.Output();
    // down starts at 2, after the CALL at 0 and the GOTO at 1.
    ASSERT_NE(model->FunctionAt(2), nullptr);
    EXPECT_TRUE(model->FunctionAt(2)->recursive);
    // A recursive function has no finite depth, so both it and its chain carry no level count, and
    // a missing count counts as an overflow.
    EXPECT_FALSE(model->FunctionAt(2)->depth.has_value());
    // Reaching a recursive function does not make the caller recursive.
    EXPECT_FALSE(model->FunctionAt(0)->recursive);
    EXPECT_FALSE(model->Chains()[0].levels.has_value());
    EXPECT_TRUE(model->Chains()[0].Overflows());
}

TEST_F(ProgramModelTest, RegisterReferencesAreSplitByBank)
{
    // On this part RP0 selects bank 1, so file 0x20 there is 0xA0. BTFSC at 4 may skip the BSF at
    // 5, so at 6 the bank is 0 or 1.
    const ModelFixture f("16f877a", R"(    org 0
    bsf STATUS, RP0     ; 0
    movwf 0x20          ; 1: bank 1, 0xA0
    bcf STATUS, RP0     ; 2
    movf 0x20, W        ; 3: bank 0, 0x20
    btfsc PORTB, 0      ; 4
    bsf STATUS, RP0     ; 5
    clrf 0x21           ; 6: bank 0 or 1
stop:
    goto stop
)");
    const ProgramModel *model = f.Model();
    ASSERT_NE(model, nullptr) << f.Output();
    // Formats each reference as "site:access", then "?" for a bank that is only possible, then
    // "@bank".
    const auto one = [model](std::uint32_t address) {
        std::string text;
        for (const RegisterReference &ref : model->ReferencesToRegister(address)) {
            text += std::to_string(ref.site) + ":" + AccessText(ref.access) +
                    (ref.candidate ? "?" : "") + "@" + std::to_string(ref.bank) + " ";
        }
        return text;
    };
    EXPECT_EQ(one(0xA0), "1:write@1 ");
    EXPECT_EQ(one(0x20), "3:read@0 ");
    EXPECT_EQ(one(0x21), "6:write?@0 ");
    // The uncertain CLRF is listed under both bank addresses, each marked as a candidate.
    EXPECT_EQ(one(0xA1), "6:write?@1 ");
    EXPECT_EQ(one(0x06), "4:test@0 ");
    // STATUS is the same register in every bank.
    EXPECT_EQ(one(0x03), "0:write@255 2:write@255 5:write@255 ");

    // The query resolves the register by its name from the part's definitions.
    ReferenceQuery byName = ParseReferenceQuery(*model, "PORTB");
    ASSERT_EQ(byName.registerAddress, 0x06u);
    EXPECT_EQ(ReferenceLines(*model, &byName),
              std::vector<std::string>{"PORTB (0x006) <- 0x0004 in reset_vector test"});
}

TEST_F(ProgramModelTest, ExportFollowsItsSchema)
{
    // The schema check needs Python's jsonschema module, so without it the test skips rather than
    // fails.
    if (RunIn(".", "python3 -c 'import jsonschema'").exitCode != 0) {
        GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps)";
    }
    const ModelFixture f("16f877a", R"(    org 0
    goto main
    org 4
    retfie
main:
    bsf STATUS, RP0
    clrf TRISB
    bcf STATUS, RP0
    bsf INTCON, GIE
    call text
loop:
    goto loop
    dw 0x0001, 0x0002
text:
    addwf PCL, F
    dt "abc", 0
    movlw 1
    __CONFIG 0x3F39
)");
    ASSERT_NE(f.Model(), nullptr) << f.Output();
    const fs::path schema = fs::path(ORVANE_SOURCE_DIR) / "docs" / "program-model.schema.json";
    // The program path is quoted for the shell, and the export goes to model.json beside
    // fixture.hex.
    const CommandResult exported =
        RunIn(f.Dir(), std::string("'") + ORVANE_CLI_PATH +
                           "' export --processor 16F877A fixture.hex > model.json");
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // The schema path goes in as sys.argv[1], so the Python one-liner needs no path of its own.
    const CommandResult checked = RunIn(
        f.Dir(),
        "python3 -c 'import json, sys, jsonschema; "
        "jsonschema.validate(json.load(open(\"model.json\")), json.load(open(sys.argv[1])))' '" +
            schema.string() + "'");
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    const std::string json = ReadTextFile(f.Dir() / "model.json");
    // The DW words after the loop must come out as data, and the __CONFIG word must land in the
    // config region. The text is matched with the exporter's ": " spacing.
    EXPECT_NE(json.find("\"class\": \"data\""), std::string::npos);
    EXPECT_NE(json.find("\"region\": \"config\""), std::string::npos);
}

} // namespace
} // namespace orvane::interop
