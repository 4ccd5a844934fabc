// Annotations in the symbolic listing, through orvane-cli as a user runs
// it: a program of our own assembled with gpasm, an annotation file beside
// it, and the listing assembled again to the same words. A file with a fault
// is named with its line, and the listing comes without any of it.

// lib
#include "InteropSupport.h"

// Std
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane::interop {
namespace {

namespace fs = std::filesystem;

// Addresses, as gpasm places them: start 0x0005, loop 0x000A, send 0x000E,
// three data words at 0x0030 (0x2005 reads as CALL 0x005), and code at
// 0x0040 nothing in the program reaches.
constexpr const char *Program = R"(    LIST P=16F877A
    #include <p16f877a.inc>
    org 0
    goto start
    org 4
    retfie
start:
    bsf STATUS, RP0
    clrf 0x20
    bcf STATUS, RP0
    movlw 0x05
    movwf 0x20
loop:
    call send
    decfsz 0x20, F
    goto loop
    goto $
send:
    return
    org 0x30
    dw 0x2005, 0x0008, 0x3412
    org 0x40
    bcf STATUS, RP0
    bcf STATUS, RP1
    clrf 0x21
    goto $
    END
)";

constexpr const char *GoodAnnotations = R"(processor = "16F877A"
[labels]
0x000A = "main_loop"
0x000E = "uart_send"
[comments]
0x0005 = "ports first; then the count"
[registers]
0x020 = "counter"
0x0A0 = "flags_b1"
[code]
entries = [0x0040]
data = ["0x0030-0x0032"]
)";

class AnnotatedListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("gpasm")) {
            GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
        }
        std::ofstream(dir_.Path() / "prog.asm", std::ios::binary) << Program;
        const CommandResult built = RunIn(dir_.Path(), "gpasm -o prog.hex prog.asm");
        ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
        words_ = ParseIntelHex(ReadTextFile(dir_.Path() / "prog.hex")).words;
    }

    CommandResult Disassemble(const std::string &extra = {}) const
    {
        return RunIn(dir_.Path(), std::string("'") + ORVANE_CLI_PATH +
                                      "' disassemble --symbolic --processor 16F877A " + extra +
                                      " prog.hex");
    }

    // The words gpasm makes of a listing.
    std::map<std::uint32_t, std::uint32_t> Reassemble(const std::string &listing) const
    {
        std::ofstream(dir_.Path() / "back.asm", std::ios::binary) << listing;
        const CommandResult back = RunIn(dir_.Path(), "gpasm -o back.hex back.asm");
        EXPECT_EQ(back.exitCode, 0) << back.out << back.err << listing;
        EXPECT_EQ(back.out.find("Error"), std::string::npos) << back.out;
        return ParseIntelHex(ReadTextFile(dir_.Path() / "back.hex")).words;
    }

    void WriteBeside(const std::string &text) const
    {
        std::ofstream(dir_.Path() / "prog.hex.orvane.toml", std::ios::binary) << text;
    }

    TempDir dir_;
    std::map<std::uint32_t, std::uint32_t> words_;
};

// Without the line that holds the time of the run.
std::string Timeless(const std::string &listing)
{
    std::string out;
    std::size_t start = 0;
    while (start < listing.size()) {
        const std::size_t end = listing.find('\n', start);
        const std::size_t next = end == std::string::npos ? listing.size() : end + 1;
        const std::string_view line(listing.data() + start, next - start);
        if (!line.starts_with("; Created On:")) {
            out.append(line);
        }
        start = next;
    }
    return out;
}

TEST_F(AnnotatedListing, NamesCommentsEntriesAndDataAssembleToTheSameWords)
{
    const CommandResult plain = Disassemble();
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // What the annotations change, as the listing shows it without them.
    EXPECT_NE(plain.out.find("CALL    0x0005"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("func_0040:"), std::string::npos) << plain.out;

    WriteBeside(GoodAnnotations);
    const CommandResult annotated = Disassemble();
    ASSERT_EQ(annotated.exitCode, 0) << annotated.err;
    EXPECT_EQ(annotated.err, "");
    const std::string &text = annotated.out;
    for (const char *expected : {
             "main_loop:",
             "GOTO    main_loop",
             "uart_send:",
             "CALL    uart_send",
             "; 0x0005  ports first; then the count",
             "counter                      EQU     H'0020'",
             "flags_b1                     EQU     H'00A0'",
             "MOVWF   counter",
             "DECFSZ  counter, F",
             "CLRF    flags_b1",
             // The user's data range, one DW run.
             "DW 0x2005, 0x0008, 0x3412",
             // The entry is followed as code: it gets a label, its bank and,
             // from its own address, its page.
             "func_0040:",
             "GOTO    label_0043",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << "missing \"" << expected << "\" in\n"
                                                          << text;
    }
    for (const char *unexpected : {"label_000A", "func_000E", "CALL    0x0005", "MOVWF   0x20"}) {
        EXPECT_EQ(text.find(unexpected), std::string::npos)
            << "unexpected \"" << unexpected << "\" in\n"
            << text;
    }
    EXPECT_EQ(Reassemble(text), words_) << text;

    // --annotations names the file outright, in place of the one beside.
    fs::rename(dir_.Path() / "prog.hex.orvane.toml", dir_.Path() / "mine.toml");
    const CommandResult given = Disassemble("--annotations mine.toml");
    ASSERT_EQ(given.exitCode, 0) << given.err;
    EXPECT_EQ(Timeless(given.out), Timeless(text));
}

struct BadFile {
    const char *name;
    const char *text;
    const char *message; // what stderr says after "orvane-cli: "
};

// The faults the issue names; each file also holds good entries, which must
// not be applied either.
const std::vector<BadFile> BadFiles = {
    {"duplicate_name", "[labels]\n0x000A = \"main_loop\"\n0x000E = \"main_loop\"\n",
     "prog.hex.orvane.toml: line 3: duplicate name \"main_loop\": given on line 2 already"},
    {"name_is_a_register", "[labels]\n0x000A = \"main_loop\"\n[registers]\n0x020 = \"PORTB\"\n",
     "prog.hex.orvane.toml: line 4: \"PORTB\" is a register, bit or config name of PIC16F877A"},
    {"bad_address", "[labels]\n0x000A = \"main_loop\"\n0x00Z0 = \"other\"\n",
     "prog.hex.orvane.toml: line 3: bad address \"0x00Z0\": addresses are hexadecimal, as "
     "0x0123"},
    {"broken_toml", "[labels]\n0x000A = \"main_loop\"\n[registers\n0x020 = \"counter\"\n",
     "prog.hex.orvane.toml: line 3: broken TOML"},
};

class RefusedAnnotationFile : public AnnotatedListing,
                              public ::testing::WithParamInterface<BadFile> {};

TEST_P(RefusedAnnotationFile, IsNamedWithItsLineAndNothingOfItApplies)
{
    const CommandResult plain = Disassemble();
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    WriteBeside(GetParam().text);
    const CommandResult refused = Disassemble();
    EXPECT_EQ(refused.exitCode, 4) << "the listing is written, without the annotations";
    const std::string prefix = std::string("orvane-cli: ") + GetParam().message;
    EXPECT_EQ(refused.err.rfind(prefix, 0), 0u) << refused.err;
    EXPECT_NE(refused.err.find("; no annotations applied\n"), std::string::npos) << refused.err;
    EXPECT_EQ(Timeless(refused.out), Timeless(plain.out));
}

INSTANTIATE_TEST_SUITE_P(Faults, RefusedAnnotationFile, ::testing::ValuesIn(BadFiles),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AnnotatedListing, AGivenFileThatIsMissingIsNamedAndTheListingStillComes)
{
    const CommandResult missing = Disassemble("--annotations nowhere.toml");
    EXPECT_EQ(missing.exitCode, 4);
    EXPECT_EQ(missing.err,
              "orvane-cli: nowhere.toml: cannot read it: No such file or directory; no "
              "annotations applied\n");
    EXPECT_NE(missing.out.find("END"), std::string::npos);

    const CommandResult plainListing =
        RunIn(dir_.Path(),
              std::string("'") + ORVANE_CLI_PATH + "' disassemble --annotations x.toml prog.hex");
    EXPECT_EQ(plainListing.exitCode, 2) << "the plain listing takes no annotations";
}

} // namespace
} // namespace orvane::interop
