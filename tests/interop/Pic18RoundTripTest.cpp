// The 16-bit core's corpus (../shared/corpus/pic18): every file's plain
// listing, written by the command line, assembles with gpasm to the file's
// own bytes (program memory, ID, configuration and EEPROM), and validate
// --all names a 16-bit family first.

// lib
#include "InteropSupport.h"

// GoogleTest
#include <gtest/gtest.h>

// Std
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::interop {
namespace {

namespace fs = std::filesystem;

// Root of the 16-bit corpus. The manifest check in SetUp, the manifest read and the suite's
// instantiation all build their paths from it.
const fs::path CorpusDir = fs::path(ORVANE_CORPUS_DIR) / "pic18";

// Every data byte of an Intel HEX text by its byte address; bad records
// counted, not read.
struct HexBytes {
    // Keyed by the full address, the extended upper half shifted up sixteen bits plus the record's
    // own offset, so ID, configuration and EEPROM bytes keep their distinct high addresses.
    std::map<std::uint32_t, std::uint8_t> bytes;
    // Records whose length or checksum does not hold. Their bytes are dropped, so only this count
    // shows that they existed.
    int bad = 0;
};

// Decodes each record's hex pairs into bytes: count, two address bytes, type, data, checksum. Only
// type 4 (extended linear address) and type 0 (data) are acted on. Every other type, the
// end-of-file record included, passes without effect. Lines that are not records are skipped
// silently rather than counted as bad.
HexBytes ParseBytes(const std::string &text)
{
    HexBytes out;
    std::istringstream lines(text);
    std::string line;
    // Kept across records until the next type 4 record, and zero before the first, so data records
    // ahead of any type 4 land in the low 64 KiB.
    std::uint32_t upper = 0;
    while (std::getline(lines, line)) {
        // A carriage return or trailing space would otherwise be read as part of the last hex pair
        // and shift the byte count.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        // Eleven characters is the shortest record: a colon and the five fixed bytes (count, two
        // of address, type, checksum) as ten hex digits.
        if (line.size() < 11 || line[0] != ':') {
            continue;
        }
        std::vector<std::uint32_t> b;
        // Steps two digits at a time. A lone trailing digit is left out, and the record then fails
        // the length check below.
        for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
            b.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        }
        std::uint32_t sum = 0;
        for (const std::uint32_t v : b) {
            sum += v;
        }
        // The size test comes first so that b[0] is never read from an empty vector. A record
        // holds its count of data bytes plus five fixed ones. The sum of all its bytes, checksum
        // included, must be zero modulo 256.
        if (b.size() < 5 || b.size() != b[0] + 5u || (sum & 0xFF) != 0) {
            ++out.bad;
            continue;
        }
        // The record's 16-bit offset, high byte first.
        const std::uint32_t address = (b[1] << 8) | b[2];
        if (b[3] == 4) {
            // For example, upper 0x0030 followed by a data record at offset 0x0000 puts that
            // record's first byte at 0x300000.
            upper = (b[4] << 8) | b[5];
        } else if (b[3] == 0) {
            for (std::uint32_t i = 0; i < b[0]; ++i) {
                // A later record for the same address overwrites the earlier byte.
                out.bytes[(upper << 16) + address + i] = static_cast<std::uint8_t>(b[4 + i]);
            }
        }
    }
    return out;
}

// One row of MANIFEST.tsv, and the parameter of every Pic18Corpus test.
struct CorpusFile {
    // Name relative to CorpusDir.
    std::string file;
    std::string processor; // "18F4550"
    bool extended = false; // the file uses the extended set
};

// The first row is taken as the header. Each later row is split on tabs, and rows with fewer than
// three cells are skipped, so blank lines add no case. Cells past the third are ignored.
std::vector<CorpusFile> CorpusFiles()
{
    std::vector<CorpusFile> files;
    std::istringstream rows(ReadTextFile(CorpusDir / "MANIFEST.tsv"));
    std::string row;
    std::getline(rows, row); // the column names
    while (std::getline(rows, row)) {
        std::vector<std::string> cells;
        std::istringstream fields(row);
        std::string cell;
        // Two tabs in a row give an empty cell, so the column positions still hold.
        while (std::getline(fields, cell, '\t')) {
            cells.push_back(cell);
        }
        if (cells.size() < 3) {
            continue;
        }
        CorpusFile f;
        f.file = cells[0];
        // "PIC18F4550" becomes "18F4550", the spelling that --processor takes. A cell without the
        // prefix passes unchanged.
        f.processor = cells[1].starts_with("PIC") ? cells[1].substr(3) : cells[1];
        // A substring match, so any third-column text containing EXTENDED selects the extended
        // set.
        f.extended = cells[2].find("EXTENDED") != std::string::npos;
        files.push_back(f);
    }
    return files;
}

std::string Cli()
{
    // Quoted so the shell sees the command line's path as one word even if it holds spaces.
    return std::string("'") + ORVANE_CLI_PATH + "'";
}

class Pic18Corpus : public ::testing::TestWithParam<CorpusFile> {
protected:
    // A second guard: without the manifest, the instantiation gets an empty list and no test
    // reaches here.
    void SetUp() override
    {
        if (!fs::exists(CorpusDir / "MANIFEST.tsv")) {
            GTEST_SKIP() << "no PIC18 corpus at " << CorpusDir;
        }
    }
};

// The listing of a HEX file, written by the command line and assembled back
// by gpasm, in dir: what came back must be what the file holds, byte for
// byte, but for erased program words (0xFFFF), which the listing leaves out
// as the 14-bit one leaves out 0x3FFF. Returns the listing's text.
std::string ExpectRoundTrip(const fs::path &dir, const fs::path &hex, const std::string &processor,
                            bool extended, bool symbolic)
{
    const std::string name = hex.filename().string();
    // The family follows the extended flag. --processor is added only when a processor is given.
    // The listing always goes to out.asm in dir, which both gpasm and the returned text read.
    const CommandResult listing =
        RunIn(dir, Cli() + " disassemble " + (symbolic ? "--symbolic " : "") + "--family '" +
                       (extended ? "PIC18xxx (16bit, extended)" : "PIC18xxx (16bit)") + "'" +
                       (processor.empty() ? "" : " --processor " + processor) + " -o out.asm '" +
                       hex.string() + "'");
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    // With a named processor, the command line must write nothing to stderr. Without one, its
    // messages are allowed.
    if (!processor.empty()) {
        EXPECT_EQ(listing.err, "");
    }
    const CommandResult gpasm =
        RunIn(dir, std::string("gpasm ") + (extended ? "-y " : "") + "-o back.hex out.asm");
    EXPECT_EQ(gpasm.exitCode, 0) << gpasm.out << gpasm.err;
    // The ID, configuration and EEPROM addresses lie outside the part's
    // program memory, which gpasm warns about (220), and the [k] forms
    // without a destination get a note (1301), as the corpus's own source
    // does; nothing else is said.
    std::map<std::string, int> said = CountDiagnostics(gpasm.out + gpasm.err);
    // After these two codes are removed, any diagnostic left over fails the case.
    said.erase("Warning[220]");
    said.erase("Message[1301]");
    EXPECT_TRUE(said.empty()) << name << ": " << DiagnosticsText(said);

    // Only the original's bad records are checked. A bad record in gpasm's output would show up as
    // missing bytes.
    const HexBytes file = ParseBytes(ReadTextFile(hex));
    const HexBytes back = ParseBytes(ReadTextFile(dir / "back.hex"));
    EXPECT_EQ(file.bad, 0);
    int differing = 0;
    int erasedLeftOut = 0;
    for (const auto &[address, value] : file.bytes) {
        const auto it = back.bytes.find(address);
        if (it != back.bytes.end() && it->second == value) {
            continue;
        }
        // The low byte's address of the two-byte program word that holds this byte.
        const std::uint32_t even = address & ~1u;
        // A byte the file does not give counts as erased (0xFF), as it is in an unprogrammed part.
        const auto byteOf = [&file](std::uint32_t a) {
            const auto b = file.bytes.find(a);
            return b == file.bytes.end() ? 0xFFu : b->second;
        };
        // Excused only when the byte is missing from the result, lies below 0x200000, and its word
        // reads 0xFFFF. For example, file bytes 0x0100=FF and 0x0101=FF that back.hex lacks add
        // two here, reported as one word. A changed value or a missing configuration byte is never
        // excused.
        if (it == back.bytes.end() && address < 0x200000 && byteOf(even) == 0xFF &&
            byteOf(even + 1) == 0xFF) {
            ++erasedLeftOut;
            continue;
        }
        // Every difference is counted, but only the first ten get a failure line, so one badly
        // broken file stays readable.
        if (++differing <= 10) {
            ADD_FAILURE() << name << ": byte " << Hex(address) << " is " << Hex(value)
                          << ", came back "
                          << (it == back.bytes.end() ? std::string("absent") : Hex(it->second));
        }
    }
    // A word the file gives one byte of prints whole, the other byte as
    // the erased 0xFF it is in the part: that byte may come back.
    int extra = 0;
    int erasedHalves = 0;
    // The other direction: bytes the assembler produced that the file does not hold.
    for (const auto &[address, value] : back.bytes) {
        if (file.bytes.contains(address)) {
            continue;
        }
        // For example, a file giving only 0x0011 lets 0x0010 come back as 0xFF. Any other value
        // there, or a byte with no partner in the file, is extra.
        if (value == 0xFF && address < 0x200000 && file.bytes.contains(address ^ 1u)) {
            ++erasedHalves;
            continue;
        }
        if (++extra <= 10) {
            ADD_FAILURE() << name << ": byte " << Hex(address) << " came back as " << Hex(value)
                          << " but the file has none";
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(extra, 0);
    // Erased bytes are halved into words because each was counted per byte. Identical is what is
    // left after both kinds of mismatch are taken off the file's byte count.
    std::printf("[interop pic18 round trip%s] %s | %zu bytes | identical %zu | erased words left "
                "out %d | erased half words filled %d | different %d\n",
                symbolic ? " symbolic" : "", name.c_str(), file.bytes.size(),
                file.bytes.size() - static_cast<std::size_t>(differing + erasedLeftOut),
                erasedLeftOut / 2, erasedHalves, differing);
    // Read after assembly so that callers can search what the listing printed.
    return ReadTextFile(dir / "out.asm");
}

TEST_P(Pic18Corpus, PlainListingAssemblesToTheFilesBytes)
{
    if (!ToolAvailable("gpasm")) {
        GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
    }
    const CorpusFile &f = GetParam();
    // A fresh directory per test, so out.asm and back.hex from another case never mix in.
    TempDir dir;
    (void)ExpectRoundTrip(dir.Path(), CorpusDir / f.file, f.processor, f.extended, false);
}

// The symbolic listing names registers, bits, labels and config settings,
// and every one of those names must give the assembler the same bytes.
TEST_P(Pic18Corpus, SymbolicListingAssemblesToTheFilesBytes)
{
    if (!ToolAvailable("gpasm")) {
        GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
    }
    const CorpusFile &f = GetParam();
    TempDir dir;
    const std::string text =
        ExpectRoundTrip(dir.Path(), CorpusDir / f.file, f.processor, f.extended, true);
    // A symbolic listing must pull in the part's header, since its names come from there.
    EXPECT_NE(text.find("#include <p18"), std::string::npos);
}

// Needs only the command line, so it runs even where gpasm is absent.
TEST_P(Pic18Corpus, ValidateAllNamesASixteenBitFamilyFirst)
{
    const CorpusFile &f = GetParam();
    TempDir dir;
    const CommandResult ranked =
        RunIn(dir.Path(), Cli() + " validate --all '" + (CorpusDir / f.file).string() + "'");
    ASSERT_EQ(ranked.exitCode, 0) << ranked.err;
    // With no newline at all, find gives npos and the whole output is taken as the first line.
    const std::string first = ranked.out.substr(0, ranked.out.find('\n'));
    EXPECT_NE(first.find("PIC18xxx (16bit"), std::string::npos) << ranked.out;
    std::printf("[interop pic18 ranking] %s | %s\n", f.file.c_str(), first.c_str());
}

// Test names come from the corpus file name, passed through TestName.
std::string NameOf(const ::testing::TestParamInfo<CorpusFile> &info)
{
    return TestName(info.param.file);
}

// Evaluated during static initialisation. The existence check keeps CorpusFiles from reading a
// manifest that is not there.
INSTANTIATE_TEST_SUITE_P(Pic18, Pic18Corpus,
                         ::testing::ValuesIn(fs::exists(CorpusDir / "MANIFEST.tsv")
                                                 ? CorpusFiles()
                                                 : std::vector<CorpusFile>{}),
                         NameOf);
// Without this, an empty corpus would leave the suite with no instances, which GoogleTest reports
// as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Pic18Corpus);

// The 12- and 14-bit corpus files rank the 16-bit families last.
TEST(Pic18Ranking, TwelveAndFourteenBitFilesRankTheSixteenBitFamiliesLast)
{
    // Missing directories are skipped one by one, and only the absence of both skips the test.
    const fs::path dirs[] = {fs::path(ORVANE_CORPUS_DIR) / "real",
                             fs::path(ORVANE_CORPUS_DIR) / "enhanced"};
    int checked = 0;
    for (const fs::path &corpus : dirs) {
        if (!fs::exists(corpus)) {
            continue;
        }
        for (const auto &entry : fs::directory_iterator(corpus)) {
            if (entry.path().extension() != ".hex") {
                continue;
            }
            TempDir dir;
            const CommandResult ranked =
                RunIn(dir.Path(), Cli() + " validate --all '" + entry.path().string() + "'");
            std::vector<std::string> lines;
            std::istringstream in(ranked.out);
            std::string line;
            while (std::getline(in, line)) {
                lines.push_back(line);
            }
            // Each ranking here prints exactly ten lines. A fatal failure stops the walk at the
            // first file that does not.
            ASSERT_EQ(lines.size(), 10u) << entry.path();
            const std::size_t n = lines.size();
            // The last two lines must both name the 16-bit core, so the standard and extended
            // families are the two lowest ranked.
            EXPECT_NE(lines[n - 1].find("PIC18xxx"), std::string::npos) << entry.path() << "\n"
                                                                        << ranked.out;
            EXPECT_NE(lines[n - 2].find("PIC18xxx"), std::string::npos) << entry.path() << "\n"
                                                                        << ranked.out;
            ++checked;
        }
    }
    if (checked == 0) {
        GTEST_SKIP() << "no 12/14-bit corpus at " << ORVANE_CORPUS_DIR;
    }
}

// Small programs of our own, assembled by gpasm here, whose symbolic
// listing must name what the code proves and only that, and still give the
// assembler the same bytes.
struct SymbolicCase {
    std::string name;
    std::string processor;
    bool extended = false;
    std::string source; // after LIST and the include
    // Substrings the listing must contain.
    std::vector<std::string> shown;
    // Substrings the listing must not contain anywhere.
    std::vector<std::string> notShown;
    std::string annotations{}; // in.hex.orvane.toml beside the file, when not empty
    // The source is still assembled for the named processor, but the listing is asked for with no
    // --processor.
    bool listedWithoutProcessor{false};
};

std::vector<SymbolicCase> SymbolicCases()
{
    // Addresses follow from the sources. In LabelsForEveryBranchKind, start is at 0x40: CALL takes
    // 0x40-0x43, RCALL 0x44, BZ 0x46 and BRA 0x48, so sub is func_004A. In UserDataRangesAreWords,
    // range 0x46-0x47 is the second MOVLW, and 0x4D is the high byte of the GOTO's second word
    // (0x4A-0x4D). That GOTO's whole pair becomes DW 0xEF20 and DW 0xF000, and sub at 0x4E is
    // func_004E.
    return {
        {"LabelsForEveryBranchKind",
         "18F4550",
         false,
         "    org 0\n    GOTO start\n    org 0x40\nstart:\n    CALL sub\n    RCALL sub\n"
         "    BZ start\n    BRA start\nsub:\n    RETURN\n",
         {"    GOTO label_0040", "label_0040:", "    CALL func_004A", "    RCALL func_004A",
          "    BZ label_0040", "    BRA label_0040", "func_004A:"},
         {}},
        {"AccessBankRegistersAndBits",
         "18F4550",
         false,
         "    org 0\n    MOVWF LATA, ACCESS\n    BSF LATB, 3, ACCESS\n    BTFSC PORTB, 0, ACCESS\n"
         "    MOVFF PORTB, LATD\n    MOVWF 0x20, ACCESS\n    RETURN\n",
         {"    MOVWF LATA, ACCESS", "    BSF LATB, LATB3, ACCESS", "    BTFSC PORTB, RB0, ACCESS",
          "    MOVFF PORTB, LATD", "    MOVWF 0x20, ACCESS"},
         {}},
        {"BankedNameWhereMovlbProvesTheBank",
         "18F26K22",
         false,
         "    org 0\n    MOVLB 0x0F\n    MOVWF ANSELB, BANKED\n    CLRF ANSELA, BANKED\n    "
         "RETURN\n",
         {"    MOVWF ANSELB, BANKED", "    CLRF ANSELA, BANKED", "bank 15"},
         {}},
        {"BankUnknownAtABranchTargetStaysNumeric",
         "18F26K22",
         false,
         "    org 0\n    MOVLB 0x0F\n    BRA here\nhere:\n    MOVWF 0x39, BANKED\n    RETURN\n",
         {"    MOVWF 0x39, BANKED"},
         {"ANSELB"}},
        {"BankUnknownAfterASkippedMovlbOrACall",
         "18F26K22",
         false,
         "    org 0\n    MOVLB 0x0F\n    BTFSC STATUS, 0, ACCESS\n    MOVLB 0x01\n"
         "    MOVWF 0x39, BANKED\n    MOVLB 0x0F\n    CALL sub\n    MOVWF 0x38, BANKED\n"
         "    MOVLB 0x0F\n    MOVWF BSR, ACCESS\n    MOVWF 0x3A, BANKED\n    RETURN\n"
         "sub:\n    RETURN\n",
         {"    MOVWF 0x39, BANKED", "    MOVWF 0x38, BANKED", "    MOVWF 0x3A, BANKED"},
         {"ANSELA", "ANSELB", "ANSELC"}},
        {"TableReachedByTblrd",
         "18F4550",
         false,
         "    org 0\n    GOTO start\n    org 0x40\nstart:\n    MOVLW UPPER text\n    MOVWF "
         "TBLPTRU, ACCESS\n    MOVLW HIGH text\n"
         "    MOVWF TBLPTRH, ACCESS\n    MOVLW LOW text\n    MOVWF TBLPTRL, ACCESS\n"
         "    TBLRD*+\n    RETURN\ntext:\n    DB \"Hi\", 0, 0\n",
         {"table_0050:", "    MOVLW UPPER table_0050", "    MOVLW HIGH table_0050",
          "    MOVLW LOW table_0050", "    MOVWF TBLPTRL, ACCESS"},
         {}},
        {"ExtendedSetKeepsIndexedOffsets",
         "18F4550",
         true,
         "    org 0\n    ADDWF [0x10], F\n    MOVWF PORTB, ACCESS\n    MOVWF 0x20, BANKED\n"
         "    RETURN\n",
         {"    ADDWF [0x10], F", "    MOVWF PORTB, ACCESS", "    MOVWF 0x20, BANKED"},
         {}},
        // The header's constant is _CCP2MX_PORTBE_3H, the assembler's setting
        // CCP2MX = PORTB: the config stays data, with the settings beside it.
        {"ConfigStaysDataWhereTheHeaderNamesASettingTheAssemblerLacks",
         "18F2420",
         false,
         "    CONFIG CCP2MX = PORTB\n    org 0\n    RETURN\n",
         {"    DB 0x82", "CONFIG3H: CCP2MX = PORTBE"},
         {"    CONFIG "}},
        {"ConfigLinesWhereTheSettingsGiveTheBytesBack",
         "18F4550",
         false,
         "    CONFIG FOSC = HS, WDT = OFF, LVP = OFF\n    org 0\n    RETURN\n",
         {"    CONFIG FOSC = HS, FCMEN = OFF, IESO = OFF", "    CONFIG WDT = OFF, WDTPS = 32768"},
         {"    DB "}},
        {"AnnotationsNameALabelARegisterAndComment",
         "18F4550",
         false,
         "    org 0\n    GOTO start\n    org 0x40\nstart:\n    MOVLB 1\n    MOVWF 0x20, BANKED\n"
         "    MOVFF 0x120, 0x121\n    CALL sub\n    BRA start\nsub:\n    RETURN\n",
         {"main_loop:", "    GOTO main_loop", "    BRA main_loop", "    MOVWF counter, BANKED",
          "    MOVFF counter, 0x121", "EQU     H'0120'", "; 0x0042 bank 1; count it",
          "; 0x004E called from reset_vector", "reset_vector:"},
         {"label_0040", "func_004E"},
         "[labels]\n0x0040 = \"main_loop\"\n0x004E = \"do_it\"\n[comments]\n0x0042 = \"count "
         "it\"\n[registers]\n0x120 = \"counter\"\n"},
        {"LfsrLoadsNamedRam",
         "18F4550",
         false,
         "    org 0\n    LFSR 0, 0x120\n    LFSR 1, 0x123\n    LFSR 2, 0xF81\n    LFSR 2, 0x300\n"
         "    RETURN\n",
         {"    LFSR 0, buffer", "    LFSR 1, buffer+3", "    LFSR 2, PORTB", "    LFSR 2, 0x300"},
         {},
         "[registers]\n0x120 = \"buffer\"\n"},
        {"TableReadByTblrdIsTextWherePrintable",
         "18F4550",
         false,
         "    org 0\n    GOTO start\n    org 0x40\nstart:\n    MOVLW UPPER text\n"
         "    MOVWF TBLPTRU, ACCESS\n    MOVLW HIGH text\n"
         "    MOVWF TBLPTRH, ACCESS\n    MOVLW LOW text\n    MOVWF TBLPTRL, ACCESS\n"
         "    TBLRD*+\n    RETURN\ntext:\n    DB \"Hello, \\\"world\\\"!\", 0x00, 0x07\n"
         "    DB \"okay\"\n",
         {"table_0050:", "    MOVLW UPPER table_0050",
          "    DB \"Hello, \", 0x22, \"world\", 0x22, 0x21, 0x00", "    DB 0x07, 0x00, \"okay\""},
         {"    NOP"}},
        {"WithoutAProcessorAStandInPartAssembles",
         "18F4550",
         false,
         "    org 0\n    MOVWF LATA, ACCESS\n    CALL sub\nsub:\n    RETURN\n",
         {"    LIST P=18F8722", "stands in for the core", "    CALL func_0006"},
         {"LIST P=\n"},
         "",
         true},
        {"WithoutAProcessorAStandInPartTakesTheExtendedSet",
         "18F4550",
         true,
         "    org 0\n    ADDWF [0x10], F\n    ADDFSR 2, 3\n    RETURN\n",
         {"    LIST P=18F8722", "    ADDFSR 2, 0x03"},
         {"LIST P=\n"},
         "",
         true},
        // Several names at one address take the rule of the 12/14-bit
        // listing: the header's first (DDRB before TRISB), but a register
        // pair's low byte (TMR1L beside TMR1); a header that lists TRISB
        // alone gives TRISB.
        {"AliasesTakeTheHeadersFirstNameAndAPairsLowByte",
         "18F4550",
         false,
         "    org 0\n    MOVWF TRISB, ACCESS\n    MOVWF TMR1, ACCESS\n    BSF TRISB, 5, ACCESS\n"
         "    RETURN\n",
         {"    MOVWF DDRB, ACCESS", "    MOVWF TMR1L, ACCESS", "    BSF DDRB, TRISB5, ACCESS"},
         {"    MOVWF TRISB", "TMR1,"}},
        {"AliasesTakeTheOnlyName",
         "18F47J53",
         false,
         "    org 0\n    MOVWF TRISB, ACCESS\n    RETURN\n",
         {"    MOVWF TRISB, ACCESS"},
         {"DDRB"}},
        // The user's data ranges (byte addresses) are DW lines: a MOVLW the
        // flow runs into after a CALL, a GOTO with a byte of its second word
        // in a range.
        {"UserDataRangesAreWords",
         "18F4550",
         false,
         "    org 0\n    GOTO start\n    org 0x40\nstart:\n    MOVLW 0x05\n    CALL sub\n"
         "    MOVLW 0x07\n    BRA start\n    GOTO start\nsub:\n    RETURN\n",
         {"    DW 0x0E07", "    DW 0xEF20", "    DW 0xF000", "    CALL func_004E",
          "    BRA label_0040"},
         {"MOVLW 0x07"},
         "[code]\ndata = [\"0x0046-0x0047\", \"0x004D-0x004D\"]\n"},
        {"MovfflStaysDataWithItsMeaning",
         "18F4550",
         false,
         "    org 0\n    DW 0x0060, 0xF48C, 0xF456\n    RETURN\n",
         {"    DW 0x0060 ; MOVFFL 0x0123, 0x0456", "    DW 0xF48C", "    DW 0xF456"},
         {}},
    };
}

class Pic18Symbolic : public ::testing::TestWithParam<SymbolicCase> {};

// Builds the case's own HEX with gpasm, then round-trips its symbolic listing through
// ExpectRoundTrip before checking the text for shown and unshown names.
TEST_P(Pic18Symbolic, NamesWhatTheCodeProvesAndAssemblesBack)
{
    if (!ToolAvailable("gpasm")) {
        GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
    }
    const SymbolicCase &c = GetParam();
    TempDir dir;
    std::string lower = c.processor;
    for (char &ch : lower) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    {
        // Written with the C library. The braces close the file before gpasm reads it.
        std::FILE *source = std::fopen((dir.Path() / "in.asm").c_str(), "w");
        ASSERT_NE(source, nullptr);
        const std::string text = "    LIST P=" + c.processor + "\n    #include <p" + lower +
                                 ".inc>\n" + c.source + "    END\n";
        std::fputs(text.c_str(), source);
        std::fclose(source);
    }
    if (!c.annotations.empty()) {
        // Named after in.hex so the command line finds it beside the file it disassembles.
        std::FILE *toml = std::fopen((dir.Path() / "in.hex.orvane.toml").c_str(), "w");
        ASSERT_NE(toml, nullptr);
        std::fputs(c.annotations.c_str(), toml);
        std::fclose(toml);
    }
    const CommandResult built =
        RunIn(dir.Path(), std::string("gpasm ") + (c.extended ? "-y " : "") + "-o in.hex in.asm");
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    const std::string text =
        ExpectRoundTrip(dir.Path(), dir.Path() / "in.hex",
                        c.listedWithoutProcessor ? std::string() : c.processor, c.extended, true);
    for (const std::string &line : c.shown) {
        EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\n" << text;
    }
    for (const std::string &name : c.notShown) {
        EXPECT_EQ(text.find(name), std::string::npos) << "named: " << name << "\n" << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Pic18, Pic18Symbolic, ::testing::ValuesIn(SymbolicCases()),
                         [](const ::testing::TestParamInfo<SymbolicCase> &info) {
                             return info.param.name;
                         });

// Assembles a program of our own for the 18F4550 in dir as in.hex, with
// annotations beside it when given.
void BuildFixture(const fs::path &dir, const std::string &source, const std::string &annotations)
{
    // Always the 18F4550, and assembled without -y. A failed ASSERT here returns only from this
    // helper, and the calling test goes on to run the command line.
    std::ofstream(dir / "in.asm") << "    LIST P=18F4550\n    #include <p18f4550.inc>\n"
                                  << source << "    END\n";
    if (!annotations.empty()) {
        std::ofstream(dir / "in.hex.orvane.toml") << annotations;
    }
    const CommandResult built = RunIn(dir, "gpasm -o in.hex in.asm");
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
}

// The vectors, a call chain two deep from the main line, a low-priority
// interrupt that calls nothing and a high-priority one that calls once.
const char *const ChainSource = "    org 0\n    GOTO start\n    org 0x08\n    GOTO hisr\n"
                                "    org 0x18\n    GOTO lisr\n    org 0x40\nstart:\n"
                                "    CALL one\n    BRA start\none:\n    RCALL two\n    RETURN\n"
                                "two:\n    RETURN\nhisr:\n    CALL two\n    RETFIE FAST\n"
                                "lisr:\n    RETFIE\n";

struct ModelCase {
    std::string name;
    std::string source;
    std::string annotations;
    std::string command; // xrefs or calls, with their options
    // Each must appear in the output as a whole line ending in a newline.
    std::vector<std::string> lines;
};

std::vector<ModelCase> ModelCases()
{
    // ChainSource lays out as follows: start at 0x40 (CALL 0x40-0x43, BRA 0x44), one at 0x46
    // (RCALL 0x46, RETURN 0x48), two at 0x4A, and hisr at 0x4C (CALL 0x4C-0x4F). This gives
    // func_0046, func_004A, and five reset_vector words: two of GOTO and three from 0x40. The
    // low-priority interrupt sits on the main line's depth of 2 and takes 3. The high one sits on
    // that 3, adds its own level and one call, and takes 5.
    return {
        {"ChainsMeasuredWithBothInterruptsOnTop",
         ChainSource,
         "",
         "calls",
         {"deepest chain from reset_vector: 2 of 31 stack levels: reset_vector > func_0046 > "
          "func_004A",
          // The low one on the main line's deepest point, the high one on
          // the low one's.
          "deepest chain from isr_low: 3 of 31 stack levels (on top of the deepest main-line "
          "chain): isr_low",
          "deepest chain from isr_high: 5 of 31 stack levels (on top of the deeper of the "
          "main-line and low-priority chains): isr_high > func_004A",
          "func_004A  0x004A (1 word)  depth 0  called by isr_high, func_0046",
          "reset_vector  0x0000-0x0002,0x0040-0x0044 (5 words)  depth 2  calls func_0046"}},
        {"RecursionIsUnbounded",
         "    org 0\n    CALL rec\n    SLEEP\nrec:\n    DECFSZ 0x10, F, ACCESS\n    RCALL rec\n"
         "    RETURN\n",
         "",
         "calls",
         {"func_0006  0x0006-0x000A (3 words)  depth unbounded  recursive  calls func_0006  "
          "called by reset_vector, func_0006",
          "deepest chain from reset_vector: unbounded of 31 stack levels: reset_vector > "
          "func_0006 > func_0006  OVERFLOWS"}},
        {"CallChainInDot",
         ChainSource,
         "",
         "calls --format dot",
         {"  \"func_0046\" -> \"func_004A\";", "  \"isr_high\" -> \"func_004A\";"}},
        {"RegisterInTwoBanksSplitByBank",
         "    org 0\n    MOVLB 1\n    MOVWF 0x20, BANKED\n    MOVLB 2\n    MOVWF 0x20, BANKED\n"
         "    MOVFF PORTB, 0x120\n    BSF LATB, 1, ACCESS\n    RETURN\n",
         "[registers]\n0x120 = \"counter\"\n",
         "xrefs",
         {"counter (0x120) <- 0x0002 in reset_vector write",
          "counter (0x120) <- 0x0008 in reset_vector write",
          "0x220 <- 0x0006 in reset_vector write", "PORTB (0xF81) <- 0x0008 in reset_vector read",
          "LATB (0xF8A) <- 0x000C in reset_vector write"}},
        {"ReferencesToOneLabel",
         ChainSource,
         "[labels]\n0x004A = \"leaf\"\n",
         "xrefs leaf",
         {"leaf (0x004A) <- 0x0046 in func_0046 call", "leaf (0x004A) <- 0x004C in isr_high call"}},
    };
}

class Pic18Model : public ::testing::TestWithParam<ModelCase> {};

TEST_P(Pic18Model, CommandLineTellsTheModel)
{
    if (!ToolAvailable("gpasm")) {
        GTEST_SKIP() << "gpasm is not installed (scripts/install-deps installs gputils)";
    }
    const ModelCase &c = GetParam();
    TempDir dir;
    BuildFixture(dir.Path(), c.source, c.annotations);
    // The first word is the subcommand. The rest keeps its leading space, so it can be appended as
    // it is.
    const std::string command = c.command.substr(0, c.command.find(' '));
    const std::string rest =
        c.command.size() > command.size() ? c.command.substr(command.size()) : std::string();
    // For xrefs with something after it, the rest is a name to look up and goes after in.hex.
    // Otherwise it is options and goes before. "calls --format dot" runs "calls --processor
    // 18F4550 --format dot in.hex". "xrefs leaf" runs "xrefs --processor 18F4550 in.hex leaf".
    const bool query = command == "xrefs" && !rest.empty();
    const CommandResult run =
        RunIn(dir.Path(), Cli() + " " + command + " --processor 18F4550" +
                              (query ? std::string() : rest) + " in.hex" + (query ? rest : ""));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string &line : c.lines) {
        // The newline makes a line that only begins with the expected text fail to match.
        EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << "missing: " << line << "\n"
                                                                << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Pic18, Pic18Model, ::testing::ValuesIn(ModelCases()),
                         [](const ::testing::TestParamInfo<ModelCase> &info) {
                             return info.param.name;
                         });

// The export of a PIC18 file follows the schema, at byte addresses, a
// two-word instruction's second word code with no text of its own.
TEST(Pic18ModelExport, FollowsTheSchemaAtByteAddresses)
{
    // The schema check runs jsonschema under python3, so either tool missing skips the test rather
    // than failing it.
    if (!ToolAvailable("gpasm") || RunIn(".", "python3 -c 'import jsonschema'").exitCode != 0) {
        GTEST_SKIP() << "gpasm or python3-jsonschema is not installed (scripts/install-deps)";
    }
    TempDir dir;
    BuildFixture(dir.Path(), ChainSource, "");
    const CommandResult run =
        RunIn(dir.Path(), Cli() + " export --processor 18F4550 in.hex > model.json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path schema = fs::path(ORVANE_SOURCE_DIR) / "docs" / "program-model.schema.json";
    // jsonschema.validate raises on the first violation, which makes python exit non-zero. The
    // schema path is passed in as an argument.
    const CommandResult valid = RunIn(
        dir.Path(),
        "python3 -c 'import json, sys, jsonschema; "
        "jsonschema.validate(json.load(open(\"model.json\")), json.load(open(sys.argv[1])))' '" +
            schema.string() + "'");
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    const std::string json = ReadTextFile(dir.Path() / "model.json");
    EXPECT_NE(json.find("\"addressUnit\": \"byte\""), std::string::npos);
    // The CALL at word 0x40 has its second word at byte 66 (0x42), holding 61440 (0xF000). It is
    // class code with empty text. The match depends on the export's exact six-space indentation.
    EXPECT_NE(
        json.find("\"address\": 66,\n      \"value\": 61440,\n      \"class\": \"code\",\n      "
                  "\"text\": \"\""),
        std::string::npos)
        << json;
}

} // namespace
} // namespace orvane::interop
