// orvane-cli with processor knowledge: validate --symbolic/--processor,
// identify, unknown processor names, and INHX16 files.

// lib
#include "ProcessorPolicyCases.h"
#include "TestSupport.h"

// GTest
#include <gtest/gtest.h>

// JSON
#include <nlohmann/json.hpp>

// Std
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// POSIX
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Result of one CLI run: status is the exit code, or -1 when the process did not end through a
// normal exit, so it never equals the 0, 1 or 2 the tests expect; out and err hold everything the
// run wrote to stdout and stderr.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads the whole file as raw bytes through stream-buffer iterators; if the file cannot be opened
// the range is empty and the result is an empty string.
std::string Slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wraps a word in single quotes for the shell that std::system starts, so spaces and parentheses,
// as in "PIC16xx (14bit)", reach the CLI as one argument; an embedded quote becomes '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string &word)
{
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

class ProcessorCliTest : public ::testing::Test {
protected:
    // Each test gets a fresh directory: mkdtemp replaces the XXXXXX in the writable buffer in
    // place, and a fatal failure here keeps the test body from running with an empty dir_.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "orvane-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // Deletes the whole per-test directory; the error_code overload keeps a failed removal from
    // throwing out of TearDown.
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // env: "NAME=value" words set for this run only.
    CliRun Cli(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) const
    {
        // With settings, the command starts with env, so the variables reach only the child and
        // the test process's own environment stays untouched; without settings the CLI path leads
        // the command.
        std::string command = env.empty() ? std::string() : "env";
        for (const std::string &setting : env) {
            command += " " + Quote(setting);
        }
        command += (env.empty() ? "" : " ") + Quote(ORVANE_CLI_PATH);
        for (const std::string &arg : args) {
            command += " " + Quote(arg);
        }
        // Both streams go to fixed files in dir_, which the shell truncates on each run, so every
        // call reads back only its own output.
        command += " >" + Quote((dir_ / "out").string()) + " 2>" + Quote((dir_ / "err").string());
        CliRun run;
        const int raw = std::system(command.c_str());
        // WIFEXITED is false, for example, when a signal ended the child; that case maps to -1
        // instead of a misleading exit code.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = Slurp(dir_ / "out");
        run.err = Slurp(dir_ / "err");
        return run;
    }

    // The name may contain a subdirectory, which must already exist, as data/ does after
    // create_directories; the temporary ofstream is flushed and closed at the end of its
    // statement, so the content is on disk before the path reaches the CLI.
    std::string Write(const std::string &name, const std::string &content) const
    {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // Per-test directory holding input files and the out/err capture files; TearDown removes it.
    fs::path dir_;
};

// GOTO 5 at 0, RETURN at 5, config 0x3FF1 at 0x2007, two EEPROM bytes at
// 0x2100, and a word at 0x2300 that no mid-range part has.
const std::string MidRangeFile = ":020000040000FA\n"
                                 ":020000000528D1\n"
                                 ":02000A000800EC\n"
                                 ":02400E00F13F80\n"
                                 ":0442000041004200"
                                 "37\n"
                                 ":024600000000B8\n"
                                 ":00000001FF\n";

// Looks for the 16F84A linker script in the two usual gputils folders; otherwise a set
// GPUTILS_LKR_PATH alone counts as data present, without checking what it points to.
bool HaveProcessorData()
{
    for (const char *dir : {"/usr/share/gputils/lkr", "/usr/local/share/gputils/lkr"}) {
        if (fs::exists(fs::path(dir) / "16f84a_g.lkr")) {
            return true;
        }
    }
    return std::getenv("GPUTILS_LKR_PATH") != nullptr;
}

TEST_F(ProcessorCliTest, SymbolicValidateCountsPerRegion)
{
    const std::string file = Write("prog.hex", MidRangeFile);

    // Without --symbolic, stdout is the single count line.
    const CliRun plain = Cli({"validate", file});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "3\n") << "the config word and the EEPROM bytes count against the set";

    // With --symbolic, the count line is followed by one line per region; the stderr message names
    // the core, since no processor is given.
    const CliRun symbolic = Cli({"validate", "--symbolic", file});
    EXPECT_EQ(symbolic.status, 0) << symbolic.err;
    EXPECT_EQ(symbolic.out, "0\nprogram: 0\nconfig: 1\nid: 0\neeprom: 2\noutside: 1\n");
    EXPECT_EQ(symbolic.err,
              "Words outside the memory of the mid-range (14-bit) core: 1, first at 0x2300\n");

    // The checks above need no processor data and have already run; the skip ends the test only
    // before the named-part checks.
    if (!HaveProcessorData()) {
        GTEST_SKIP() << "gputils processor data not installed";
    }
    const CliRun named = Cli({"validate", "--symbolic", "--processor", "pic16f84a", file});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "0\nprogram: 0\nconfig: 1\nid: 0\neeprom: 2\noutside: 1\n");
    // Same counts as the family-only run; only the stderr wording changes from the core's name to
    // the part's name.
    EXPECT_EQ(named.err, "Words outside the memory of PIC16F84A: 1, first at 0x2300\n");
}

// Two NOPs, a RETURN past the 18F4550's 32 KB, two ID bytes, config bytes in
// two words and three EEPROM bytes: the 16-bit core's regions, megabytes
// apart in byte addresses.
constexpr const char *Pic18File = ":0400000000000000FC\n"
                                  ":020000040001F9\n"
                                  ":020000001200EC\n"
                                  ":020000040020DA\n"
                                  ":020000000102FB\n"
                                  ":020000040030CA\n"
                                  ":02000000241EBC\n"
                                  ":010005008179\n"
                                  ":0200000400F00A\n"
                                  ":0300000041424337\n"
                                  ":00000001FF\n";

TEST_F(ProcessorCliTest, SymbolicValidateCountsPic18Regions)
{
    if (!HaveProcessorData()) {
        GTEST_SKIP() << "gputils processor data not installed";
    }
    const std::string file = Write("p18.hex", Pic18File);
    // No --family here: the processor alone selects the 16-bit core and its region layout.
    const CliRun named = Cli({"validate", "--symbolic", "--processor", "18F4550", file});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "0\nprogram: 0\nconfig: 2\nid: 1\neeprom: 2\noutside: 1\n");
    EXPECT_EQ(named.err, "Words outside the memory of PIC18F4550: 1, first at 0x8000\n");
    // Either PIC18 family decodes the part; a 14-bit one does not.
    const CliRun extended = Cli({"validate", "--symbolic", "--family", "PIC18xxx (16bit, extended)",
                                 "--processor", "18F4550", file});
    // The extended PIC18 family is accepted for this part and gives byte-identical output to the
    // run without a family.
    EXPECT_EQ(extended.status, 0) << extended.err;
    EXPECT_EQ(extended.out, named.out);
    const CliRun other = Cli(
        {"validate", "--symbolic", "--family", "PIC16xx (14bit)", "--processor", "18F4550", file});
    // A family whose core cannot decode the part is a usage error, exit status 2.
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("does not decode"), std::string::npos) << other.err;
}

TEST_F(ProcessorCliTest, ProcessorNamesItsFamily)
{
    if (!HaveProcessorData()) {
        GTEST_SKIP() << "gputils processor data not installed";
    }
    // 12-bit code: with the default family many words would not match.
    const std::string file = Write("b.hex", ":04000000050A200CC1\n:00000001FF\n");
    // Equal outputs from --processor alone and --family PIC10xx show that naming the part picked
    // the 12-bit family.
    const CliRun byProcessor = Cli({"validate", "--processor", "10F200", file});
    EXPECT_EQ(byProcessor.status, 0) << byProcessor.err;
    const CliRun byFamily = Cli({"validate", "--family", "PIC10xx", file});
    EXPECT_EQ(byProcessor.out, byFamily.out);
    EXPECT_EQ(byFamily.out, "0\n");
    // A family given explicitly must decode the processor's core.
    const CliRun both =
        Cli({"validate", "--family", "PIC16xx (14bit)", "--processor", "10F200", file});
    // The refusal prints nothing to stdout, only the reason on stderr.
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.out, "");
    EXPECT_NE(both.err.find("does not decode"), std::string::npos) << both.err;
}

// The same table runs against the window (MainWindowTest): the listing made,
// with which core's set, or the refusal, from disassemble and validate alike.
TEST_F(ProcessorCliTest, ProcessorAndFamilyFollowOnePolicy)
{
    // One input file serves every table case and both commands.
    const std::string file = Write("policy.hex", test::HexText(test::PolicyWords));
    for (const test::ProcessorPolicyCase &c : test::ProcessorPolicyCases) {
        SCOPED_TRACE(c.name);
        // Only cases that need gputils data are dropped when it is missing, so the data-free cases
        // still run everywhere instead of the whole test being skipped.
        if (c.needsData && !HaveProcessorData()) {
            continue;
        }
        std::vector<std::string> where;
        // The table marks "no processor" with an empty string but "no family" with a null pointer,
        // so each is tested its own way.
        if (*c.processor != '\0') {
            where.insert(where.end(), {"--processor", c.processor});
        }
        if (c.family != nullptr) {
            where.insert(where.end(), {"--family", c.family});
        }
        for (const char *command : {"disassemble", "validate"}) {
            SCOPED_TRACE(command);
            std::vector<std::string> args = {command, "--symbolic"};
            args.insert(args.end(), where.begin(), where.end());
            args.push_back(file);
            const CliRun run = Cli(args);
            // A refusal must exit 2 with empty stdout and the expected text on stderr; continue
            // skips the success checks below.
            if (c.refusal != nullptr) {
                EXPECT_EQ(run.status, 2);
                EXPECT_EQ(run.out, "");
                EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
                continue;
            }
            EXPECT_EQ(run.status, 0) << run.err;
            // A listing line has its mnemonic after four spaces of indent and followed by a space,
            // so the search matches the decoded instruction and not a label or comment.
            if (std::string(command) == "disassemble") {
                EXPECT_NE(run.out.find(std::string("    ") + c.mnemonic + " "), std::string::npos)
                    << run.out;
            } else {
                EXPECT_EQ(run.out.substr(0, 2), "0\n") << "the word matches the chosen set";
            }
        }
    }
}

TEST_F(ProcessorCliTest, UnknownProcessorIsAUsageError)
{
    const std::string file = Write("prog.hex", MidRangeFile);
    for (const char *command : {"validate", "disassemble"}) {
        SCOPED_TRACE(command);
        // The --symbolic form is used for both commands, so the unknown name is rejected before
        // any decoding.
        const CliRun run = Cli({command, "--symbolic", "--processor", "Z80", file});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Unknown processor Z80"), std::string::npos) << run.err;
        // The "Closest known:" suggestions come from the installed data, so they are checked only
        // when it is present.
        if (HaveProcessorData()) {
            EXPECT_NE(run.err.find("Closest known:"), std::string::npos) << run.err;
        }
    }
}

// A part number the data lacks is taken with a note, the same from both
// commands: a slip of the keyboard gets the parts it may have meant, a real
// part gputils does not know gets no misleading "closest" part.
TEST_F(ProcessorCliTest, PartNumbersTheDataLacksGetOneNote)
{
    if (!HaveProcessorData()) {
        GTEST_SKIP() << "gputils processor data not installed";
    }
    const std::string file = Write("prog.hex", MidRangeFile);
    // typed is the part number as entered; expected lists text that must all appear in the single
    // note line.
    struct Case {
        const char *typed;
        const char *family;
        std::vector<const char *> expected;
    };
    const std::vector<Case> cases = {
        {"16F8877",
         "PIC16xx (14bit)",
         {"PIC16F8877 is not in the installed processor data",
          "Did you mean PIC16F877 or PIC16F887?"}},
        {"16F18855",
         "PIC16F18xxx (enhanced 14bit, 64 banks)",
         {"PIC16F18855 is not in the installed processor data"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::string> notes;
        for (const char *command : {"validate", "disassemble"}) {
            const CliRun run =
                Cli({command, "--symbolic", "--family", c.family, "--processor", c.typed, file});
            // A part missing from the data is not a usage error: the run succeeds and reports it
            // on stderr.
            EXPECT_EQ(run.status, 0) << run.err;
            const std::size_t at = run.err.find("orvane-cli: note: ");
            ASSERT_NE(at, std::string::npos) << run.err;
            // The note runs from its prefix to the next newline; if none follows, npos makes
            // substr take the rest of stderr.
            notes.push_back(run.err.substr(at, run.err.find('\n', at) - at));
            for (const char *text : c.expected) {
                EXPECT_NE(notes.back().find(text), std::string::npos) << notes.back();
            }
            EXPECT_EQ(notes.back().find("Closest"), std::string::npos) << notes.back();
        }
        // Both commands must produce the identical note text.
        EXPECT_EQ(notes[0], notes[1]);
        // With a single expected text, the part is real but unknown, and the note must not offer a
        // "Did you mean" guess either.
        if (c.expected.size() == 1) {
            EXPECT_EQ(notes[0].find("Did you mean"), std::string::npos) << notes[0];
        }
    }
}

TEST_F(ProcessorCliTest, IdentifyRanksFamiliesAndListsProcessors)
{
    const std::string file = Write("prog.hex", ":020000000528D1\n:02000A000800EC\n"
                                               ":02400E00F13F80\n:00000001FF\n");
    const CliRun run = Cli({"identify", file});
    EXPECT_EQ(run.status, 0) << run.err;
    // rfind with start position 0 can only match at offset 0, so this checks that stdout begins
    // with the header and a first ranked row of the 14-bit family with zero counts in both
    // columns.
    EXPECT_EQ(run.out.rfind("families (unmatched program words, words outside their memory):\n"
                            "      0        0  PIC16xx (14bit)\n",
                            0),
              0u)
        << run.out;
    const std::size_t list =
        run.out.find("processors holding every loaded word, best fit first:\n");
    ASSERT_NE(list, std::string::npos) << run.out;
    // Takes the text after the processor-list heading line, so the first listed processor must
    // belong to the 14-bit family.
    const std::string first = run.out.substr(list).substr(run.out.substr(list).find('\n') + 1);
    EXPECT_NE(first.find("PIC16xx (14bit)"), std::string::npos) << first;

    // An image with only an end-of-file record still exits 0 and says that no words were loaded.
    const CliRun empty = Cli({"identify", Write("empty.hex", ":00000001FF\n")});
    EXPECT_EQ(empty.status, 0);
    EXPECT_NE(empty.out.find("no words loaded"), std::string::npos) << empty.out;

    // An unreadable input exits 1, distinct from the usage-error status 2 used above.
    const CliRun missing = Cli({"identify", (dir_ / "none.hex").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

// Processor data of our own in a folder the environment names: a script
// whose header is a dangling link, a script past a limit, and a good one.
TEST_F(ProcessorCliTest, RefusedDataFilesAreNamedOnOneLine)
{
    const std::string lkr = "CODEPAGE NAME=page0 START=0 END=0x7FF\n"
                            "CODEPAGE NAME=.config START=0x2007 END=0x2007\n";
    fs::create_directories(dir_ / "data");
    Write("data/16f9999_g.lkr", lkr);
    // The header exists as a directory entry but its link target does not, so opening it fails
    // with "No such file or directory".
    fs::create_symlink(dir_ / "nowhere", dir_ / "data" / "p16f9999.inc");
    Write("data/16f9998_g.lkr", lkr + "CODEPAGE NAME=.config START=0x2008 END=0xFFFFFF\n");
    Write("data/16f9997_g.lkr", lkr);
    Write("data/p16f9997.inc", "INDF EQU H'0000'\nSTATUS EQU H'0003'\n");
    const std::string file = Write("prog.hex", ":020000000528D1\n:00000001FF\n"); // GOTO 5
    // Both search paths point at the test's own data folder, and the cache location is kept inside
    // dir_, where TearDown removes it.
    const std::vector<std::string> env = {"GPUTILS_HEADER_PATH=" + (dir_ / "data").string(),
                                          "GPUTILS_LKR_PATH=" + (dir_ / "data").string(),
                                          "XDG_CACHE_HOME=" + (dir_ / "cache").string()};
    // Counts newline characters; each refusal must fit on exactly one stderr line.
    const auto lines = [](const std::string &text) {
        return std::count(text.begin(), text.end(), '\n');
    };

    struct Case {
        std::vector<std::string> args;
        const char *cause;
    };
    const Case cases[] = {
        {{"disassemble", "--symbolic", "--processor", "16F9999", file},
         "p16f9999.inc: No such file or directory."},
        {{"validate", "--symbolic", "--processor", "16F9998", file},
         "16f9998_g.lkr: line 3: over the limit of 64 words in a config block"},
        {{"disassemble", "--symbolic", "--processor", "16F9998", file},
         "16f9998_g.lkr: line 3: over the limit of 64 words in a config block"},
        {{"identify", file}, "16f9998_g.lkr: line 3: over the limit of 64 words in a config block"},
    };
    // Validation needs the map alone: the missing header is not read.
    const CliRun map = Cli({"validate", "--symbolic", "--processor", "16F9999", file}, env);
    // Validation succeeds with empty stderr even though the 16F9999 header is a dangling link.
    EXPECT_EQ(map.status, 0);
    EXPECT_EQ(map.err, "");
    for (const Case &c : cases) {
        const CliRun run = Cli(c.args, env);
        // identify lists 16F9999, whose script is fine, but leaves out 16F9998, whose script was
        // refused.
        if (c.args[0] == "identify") {
            EXPECT_NE(run.out.find("PIC16F9999"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("PIC16F9998"), std::string::npos) << run.out;
        }
        // A refused data file does not fail the command: the exit status stays 0.
        EXPECT_EQ(run.status, 0) << c.args[0] << " " << c.args.back() << "\n" << run.err;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
        EXPECT_EQ(lines(run.err), 1) << run.err;
        // A refused data file must not also be reported as an unknown part through the "not in
        // the" note.
        EXPECT_EQ(run.err.find("not in the"), std::string::npos) << run.err;
    }
}

TEST_F(ProcessorCliTest, Inhx16FileLoadsWithOneNotice)
{
    // Two words at word 0 and the config word at 0xFFF, INHX16 layout.
    const std::string file = Write("w.hex", ":020000000A050C20C3\n:010FFF000FEEF4\n:00000001FF\n");
    // The file is accepted and all its words match the 12-bit set.
    const CliRun run = Cli({"validate", "--family", "PIC10xx", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "0\n");
    // The notice appears exactly once, prefixed by the input path.
    EXPECT_EQ(run.err, file + ": Read as INHX16: the records count and address 16-bit words, "
                              "not bytes\n");
}

// The export's labels, renamed in an annotation file, come back under the
// new names, and a second run with the same file gives the same export: the
// names a user keeps survive every run unchanged.
TEST_F(ProcessorCliTest, ExportedLabelsRenamedInAnnotationsAreStable)
{
    // CALL 4 / GOTO 1 / ... / 4: RETURN.
    const std::string file =
        Write("names.hex", test::HexText(std::map<std::uint32_t, std::uint32_t>{
                               {0, 0x2004}, {1, 0x2801}, {4, 0x0008}}));
    // Every export run uses the 14-bit family; exportWith inserts extra options between these and
    // the file path.
    const std::vector<std::string> base = {"export", "--family", "PIC16xx (14bit)"};
    auto exportWith = [&](const std::vector<std::string> &extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file);
        return Cli(args);
    };
    const CliRun first = exportWith({});
    ASSERT_EQ(first.status, 0) << first.err;
    // parse throws on output that is not JSON, which fails the test.
    const nlohmann::json exported = nlohmann::json::parse(first.out);
    std::string toml = "[labels]\n";
    std::map<std::uint32_t, std::string> renamed;
    for (const nlohmann::json &label : exported.at("labels")) {
        const auto address = label.at("address").get<std::uint32_t>();
        if (address == 0) {
            continue; // the reset vector keeps its name
        }
        // Each new name is the exported name with "user_" in front, so it differs from every
        // generated name.
        renamed[address] = "user_" + label.at("name").get<std::string>();
        char key[16];
        // Keys are the address in four uppercase hex digits, so address 4 becomes 0x0004; the
        // 16-byte buffer fits even an 8-digit address.
        std::snprintf(key, sizeof key, "0x%04X", address);
        toml += std::string(key) + " = \"" + renamed[address] + "\"\n";
    }
    // Exactly two labels besides the reset vector, the CALL and GOTO targets, must have been
    // renamed.
    ASSERT_EQ(renamed.size(), 2u) << first.out;
    const std::string annotations = Write("names.toml", toml);

    const CliRun second = exportWith({"--annotations", annotations});
    ASSERT_EQ(second.status, 0) << second.err;
    const nlohmann::json named = nlohmann::json::parse(second.out);
    for (const nlohmann::json &label : named.at("labels")) {
        const auto address = label.at("address").get<std::uint32_t>();
        // Only renamed addresses are compared; the reset-vector label keeps whatever name the
        // export gives it.
        if (renamed.contains(address)) {
            EXPECT_EQ(label.at("name").get<std::string>(), renamed[address]);
        }
    }
    const CliRun third = exportWith({"--annotations", annotations});
    // Byte-identical output from a repeated run shows that loading the renamed labels adds or
    // changes nothing further.
    EXPECT_EQ(third.out, second.out) << "a second run with the same names changes nothing";

    const CliRun listing = Cli({"disassemble", "--symbolic", "--family", "PIC16xx (14bit)",
                                "--annotations", annotations, file});
    ASSERT_EQ(listing.status, 0) << listing.err;
    for (const auto &[address, name] : renamed) {
        // In the listing each renamed label appears as its definition, the name followed by a
        // colon.
        EXPECT_NE(listing.out.find(name + ":"), std::string::npos) << listing.out;
    }
}

} // namespace
} // namespace orvane
