// lib
#include "BuildConfig.h"
#include "TestSupport.h"

// GTest
#include <gtest/gtest.h>

// Std
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// POSIX
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The family names in the order the program is expected to list them. `families` must print them
// in exactly this order, and `validate --all` breaks ties by it. Matching is exact: the lower-case
// case and the trailing-blank case are both rejected, and the rejection message must name every
// entry here.
const std::vector<std::string> FamilyNames = {
    "PIC16xx (14bit)",
    "PIC16xx (12bit)",
    "PIC14xx",
    "PIC12xx",
    "PIC10xx",
    "PIC16F1xxx (enhanced 14bit)",
    "PIC16F18xxx (enhanced 14bit, 64 banks)",
    "PIC16F5xx (enhanced 12bit)",
    "PIC18xxx (16bit)",
    "PIC18xxx (16bit, extended)",
};
constexpr std::size_t HeaderLines = 22;
// Expected on standard error when validate counts ten or more unmatched words. Nine words give
// none, and the exit status stays 0 either way.
constexpr const char *WarningLine = "Validation Errors, please verify processor selection\n";

// A short 14-bit program: GOTO 5, four erased words, MOVLW 0x20.
const std::vector<std::uint32_t> Program14 = {0x2805, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3020};
// The same in 12-bit encoding, around the same erased words.
const std::vector<std::uint32_t> Program12 = {0x0A05, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x0C20};

// Words that each family takes differently: OPTION (0x0062) is no PIC14xx
// instruction, TRIS 0x05 (0x0005) exists only in the 12-bit PIC16xx set, and
// 0x0020 is no 14-bit PIC16xx instruction but the five-bit MOVLB of the
// enhanced core, which the 64-bank parts lack. The families then miss 6, 0,
// 4, 4, 1, 1, 6 and 0 words.
const std::vector<std::uint32_t> MixedWords = {0x0062, 0x0062, 0x0062, 0x0005, 0x0020,
                                               0x0020, 0x0020, 0x0020, 0x0020};

// Adds a line end to test::HexRecord's text, so records can be concatenated straight into a file.
std::string HexRecord(std::uint32_t type, std::uint32_t address,
                      const std::vector<std::uint8_t> &bytes)
{
    return test::HexRecord(type, address, bytes) + "\n";
}

// The records of the words from word address 0, eight words a record.
std::vector<std::string> DataRecords(const std::vector<std::uint32_t> &words)
{
    // Worked example: 32 words give four records of 16 bytes each, at byte addresses 0, 16, 32 and
    // 48. Six words give a single record of 12 bytes, because the inner bound stops at the end of
    // the words.
    std::vector<std::string> records;
    for (std::size_t i = 0; i < words.size(); i += 8) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t j = i; j < std::min(words.size(), i + 8); ++j) {
            // Each word is stored low byte first. The cast keeps only eight bits of the upper
            // part, which is enough for these 12-bit and 14-bit words.
            bytes.push_back(static_cast<std::uint8_t>(words[j] & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(words[j] >> 8));
        }
        // The byte address is twice the word index: the record starting at word 8 begins at byte
        // 0x10.
        records.push_back(HexRecord(0, static_cast<std::uint32_t>(2 * i), bytes));
    }
    return records;
}

std::string HexFile(const std::vector<std::uint32_t> &words)
{
    return test::HexText(words);
}

// getline drops each '\n', so a final line end adds no empty entry. Blank lines inside the text
// stay as "", and the expected listings rely on that.
std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string ReadFile(const fs::path &path)
{
    return test::ReadAll(path);
}

void WriteFile(const fs::path &path, const std::string &content)
{
    // ASSERT_TRUE is only allowed in a void function. A failure ends this helper alone; the
    // calling test goes on, marked failed.
    ASSERT_TRUE(test::WriteAll(path, content)) << path;
}

// Lists only the direct entries of the folder, by file name. The tests use it to prove that no
// temporary or stray file was left behind.
std::set<std::string> Names(const fs::path &dir)
{
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The listing without its "Created On" line, the one line that differs
// between two runs.
std::vector<std::string> WithoutDate(std::vector<std::string> lines)
{
    // Index 6 is the "; Created On: " line, as ListingTest checks. Shorter outputs are returned
    // unchanged rather than erasing past the end.
    if (lines.size() > 6) {
        lines.erase(lines.begin() + 6);
    }
    return lines;
}

bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

struct CliResult {
    // Stays -1 when the program could not be started or waited for.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Every test works in a fresh folder of its own: work/ holds the files the
// program sees, io/ catches its standard output and error.
class CliTest : public testing::Test {
protected:
    // Each test gets its own TempDir. It holds work/, which is the program's working folder, and
    // io/, which holds its streams. good.hex holds Program14 and is what the {hex} placeholder
    // becomes.
    void SetUp() override
    {
        dir_ = std::make_unique<test::TempDir>();
        root_ = dir_->Path();
        work_ = root_ / "work";
        io_ = root_ / "io";
        fs::create_directory(work_);
        fs::create_directory(io_);
        hex_ = Write("good.hex", HexFile(Program14));
    }

    // Releases the TempDir at the end of each test, so nothing carries over to the next one.
    void TearDown() override { dir_.reset(); }

    // Names are taken relative to work/. The full path is returned, for passing on the command
    // line.
    fs::path Write(const std::string &name, const std::string &content)
    {
        const fs::path path = work_ / name;
        WriteFile(path, content);
        return path;
    }

    // Runs orvane-cli in work/. A file size limit makes every write past it
    // fail, as a full disk would.
    struct RunOptions {
        std::optional<rlim_t> fileSizeLimit;
        bool appendToStdout = false; // as ">> stdout" would: keep what is there
        bool asNobody = false;       // only root can
    };

    CliResult Run(const std::vector<std::string> &args,
                  std::optional<rlim_t> fileSizeLimit = std::nullopt)
    {
        // The short form sets only the size limit; everything else in RunOptions keeps its
        // default.
        return Run(args, RunOptions{fileSizeLimit});
    }

    // Forks. The child points its standard output and error at files in io/, enters work/, and
    // sets a size limit or drops to uid and gid 65534 if asked; then it runs the program. The
    // parent waits and reads both files. Because the streams go to files, a long listing cannot
    // fill a pipe that nobody is draining while waitpid blocks.
    CliResult Run(const std::vector<std::string> &args, const RunOptions &options)
    {
        const std::optional<rlim_t> fileSizeLimit = options.fileSizeLimit;
        const std::string outPath = (io_ / "stdout").string();
        const std::string errPath = (io_ / "stderr").string();
        const std::string workDir = work_.string();
        std::vector<std::string> all = {ORVANE_CLI_PATH};
        if (options.asNobody) {
            // The build folder may lie where the user nobody cannot reach (a
            // private temporary folder), so nobody runs a copy from the
            // test's own folder, which it may enter.
            const fs::path copy = root_ / "orvane-cli";
            // overwrite_existing lets a second such run in the same test reuse the path.
            fs::copy_file(ORVANE_CLI_PATH, copy, fs::copy_options::overwrite_existing);
            // Mode 0755, so that uid 65534 can read and execute the copy.
            fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
            all.front() = copy.string();
        }
        all.insert(all.end(), args.begin(), args.end());
        // argv holds pointers into `all`, so `all` must not change after this. execv needs the
        // closing null pointer.
        std::vector<char *> argv;
        for (std::string &arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);

        const pid_t pid = fork();
        if (pid == 0) {
            const int out =
                open(outPath.c_str(),
                     O_WRONLY | O_CREAT | (options.appendToStdout ? O_APPEND : O_TRUNC), 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Any failure in setting up the child ends it with 126, a status the program's own
            // statuses (0 to 3) do not use. This way a broken setup cannot pass for a run of the
            // program with the wrong streams.
            if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 ||
                dup2(err, STDERR_FILENO) < 0 || chdir(workDir.c_str()) != 0) {
                _exit(126);
            }
            if (fileSizeLimit) {
                // SIGXFSZ is ignored, so a write past the limit fails with EFBIG ("File too
                // large") instead of killing the process. DiskFullPartWay expects that message.
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{*fileSizeLimit, *fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            // Groups are dropped before the user id: once the uid is no longer 0, setgroups and
            // setresgid would be refused.
            if (options.asNobody &&
                (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                 setresuid(65534, 65534, 65534) != 0)) {
                _exit(125);
            }
            // execv returns only on failure, which gives 127.
            execv(argv[0], argv.data());
            _exit(127);
        }
        CliResult result;
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) {
            ADD_FAILURE() << "cannot run " << ORVANE_CLI_PATH;
            return result;
        }
        // A death by signal is reported as 128 plus the signal number, as shells do. For example,
        // a segmentation fault (signal 11 on Linux) gives 139.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The files are read only after the child has ended, so they hold everything it wrote.
        result.out = ReadFile(outPath);
        result.err = ReadFile(errPath);
        return result;
    }

    // Owns the temporary folder. root_ is its path, work_ and io_ lie inside it, and hex_ is
    // work/good.hex.
    std::unique_ptr<test::TempDir> dir_;
    fs::path root_;
    fs::path work_;
    fs::path io_;
    fs::path hex_;
};

// ---------------------------------------------------------------------------
// Arguments, usage errors, unreadable input

struct ArgumentCase {
    const char *name;
    // {fifo} is a fourth placeholder, also handled by the test below.
    std::vector<std::string> args; // {hex}, {missing} and {dir} name fixtures
    int exitCode;
    // Empty means standard output must be empty; nullopt leaves it unchecked.
    std::optional<std::string> out; // exact standard output, when given
    // Substrings that must each appear in standard output; errHas does the same for standard
    // error.
    std::vector<std::string> outHas;
    std::vector<std::string> errHas;
};

// GoogleTest prints the parameter with this when a case fails, showing its name instead of raw
// bytes.
void PrintTo(const ArgumentCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArgumentTest : public CliTest, public testing::WithParamInterface<ArgumentCase> {};

// folder.hex is made before every case, so {dir} always names an existing folder. Besides the
// listed checks, every case holds one rule: a success prints nothing on standard error, and any
// other status prints something there.
TEST_P(ArgumentTest, ExitsWithStatusAndMessage)
{
    const ArgumentCase &c = GetParam();
    fs::create_directory(work_ / "folder.hex");
    std::vector<std::string> args;
    for (const std::string &arg : c.args) {
        if (arg == "{hex}") {
            args.push_back(hex_.string());
        } else if (arg == "{missing}") {
            args.push_back((work_ / "missing.hex").string());
        } else if (arg == "{dir}") {
            args.push_back((work_ / "folder.hex").string());
        } else if (arg == "{fifo}") {
            // Nobody ever writes into it: opening it must not wait for that.
            const fs::path fifo = work_ / "fifo.hex";
            // Mode 0600. If mkfifo fails, the ASSERT ends the case before the program runs.
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            args.push_back(fifo.string());
        } else {
            args.push_back(arg);
        }
    }
    const CliResult result = Run(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    if (c.out) {
        EXPECT_EQ(result.out, *c.out);
    }
    for (const std::string &part : c.outHas) {
        EXPECT_TRUE(Contains(result.out, part)) << "\"" << part << "\" missing from:\n"
                                                << result.out;
    }
    for (const std::string &part : c.errHas) {
        EXPECT_TRUE(Contains(result.err, part)) << "\"" << part << "\" missing from:\n"
                                                << result.err;
    }
    if (c.exitCode == 0) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err, "");
    }
}

// The message for an unknown family must list every known name. The given name is also required
// when it is passed in; an empty list checks the known names only.
std::vector<std::string> AllFamiliesAnd(std::vector<std::string> more)
{
    more.insert(more.end(), FamilyNames.begin(), FamilyNames.end());
    return more;
}

// The exact expected output of `families`: one name per line, in list order.
std::string FamilyLines()
{
    std::string text;
    for (const std::string &name : FamilyNames) {
        text += name + "\n";
    }
    return text;
}

// Usage mistakes exit with 2 and inputs that cannot be read exit with 1; help, version and the
// reports exit with 0. The xrefs cases show that "label_0005" and "0x5" reach the same entry. The
// family cases show that matching ignores neither case nor a trailing blank.
const ArgumentCase ArgumentCases[] = {
    {"NoCommand", {}, 2, "", {}, {"orvane-cli"}},
    {"UnknownCommand", {"frobnicate"}, 2, "", {}, {"orvane-cli"}},
    {"UnknownOption", {"disassemble", "--bogus", "{hex}"}, 2, "", {}, {"--bogus"}},
    {"DisassembleWithoutFile", {"disassemble"}, 2, "", {}, {"FILE.hex"}},
    {"ValidateAllWithoutFile", {"validate", "--all"}, 2, "", {}, {"FILE.hex"}},
    {"TwoInputFiles", {"disassemble", "{hex}", "{hex}"}, 2, "", {}, {}},
    {"OutputWithoutName", {"disassemble", "{hex}", "-o"}, 2, "", {}, {}},
    {"Version", {"--version"}, 0, std::string(ProgramVersion) + "\n", {}, {}},
    {"Help", {"--help"}, 0, std::nullopt, {"disassemble", "validate", "families"}, {}},
    {"ShortHelp", {"-h"}, 0, std::nullopt, {"disassemble", "validate", "families"}, {}},
    {"DisassembleHelp",
     {"disassemble", "--help"},
     0,
     std::nullopt,
     {"--family", "--processor", "-o", "FILE.hex"},
     {}},
    {"ValidateHelp", {"validate", "--help"}, 0, std::nullopt, {"--family", "--all"}, {}},
    {"Families", {"families"}, 0, FamilyLines(), {}, {}},
    // The program model's commands: GOTO 5 at 0, MOVLW at 5.
    {"XrefsOfALabel",
     {"xrefs", "--processor", "16F877A", "{hex}", "label_0005"},
     0,
     "label_0005 (0x0005) <- 0x0000 in reset_vector goto\n",
     {},
     {}},
    {"XrefsOfAnAddress",
     {"xrefs", "--processor", "16F877A", "{hex}", "0x5"},
     0,
     "label_0005 (0x0005) <- 0x0000 in reset_vector goto\n",
     {},
     {}},
    {"XrefsOfNothingKnown",
     {"xrefs", "--processor", "16F877A", "{hex}", "nosuch"},
     2,
     "",
     {},
     {"no label, register or address \"nosuch\""}},
    {"XrefsWithoutFile", {"xrefs"}, 2, "", {}, {"FILE.hex"}},
    {"CallsOfTheVector",
     {"calls", "--processor", "16F877A", "{hex}"},
     0,
     "reset_vector  0x0000,0x0005 (2 words)  depth 0\n"
     "deepest chain from reset_vector: 0 of 8 stack levels: reset_vector\n",
     {},
     {}},
    {"CallsAsDot",
     {"calls", "--processor", "16F877A", "--format", "dot", "{hex}"},
     0,
     std::nullopt,
     {"digraph calls {", "\"reset_vector\" [label="},
     {}},
    {"CallsBadFormat", {"calls", "--format", "svg", "{hex}"}, 2, "", {}, {"--format"}},
    // --reasons: the GOTO at 0 has its page from the reset.
    {"ReasonsOfThePage",
     {"disassemble", "--symbolic", "--reasons", "--processor", "16F877A", "{hex}"},
     0,
     std::nullopt,
     {"GOTO    label_0005                  ; 0x0000  page 0: after reset"},
     {}},
    {"ReasonsWithoutSymbolic",
     {"disassemble", "--reasons", "{hex}"},
     2,
     "",
     {},
     {"--reasons applies to the symbolic listing"}},
    {"ExportUnknownFamily",
     {"export", "--family", "PIC18xx", "{hex}"},
     2,
     "",
     {},
     AllFamiliesAnd({"PIC18xx"})},
    {"UnknownFamilyToDisassemble",
     {"disassemble", "--family", "PIC18xx", "{hex}"},
     2,
     "",
     {},
     AllFamiliesAnd({"PIC18xx"})},
    {"UnknownFamilyToValidate",
     {"validate", "--family", "PIC18xx", "{hex}"},
     2,
     "",
     {},
     AllFamiliesAnd({"PIC18xx"})},
    {"FamilyInLowerCase",
     {"validate", "--family", "pic16xx (14bit)", "{hex}"},
     2,
     "",
     {},
     AllFamiliesAnd({})},
    {"FamilyWithTrailingBlank",
     {"disassemble", "--family", "PIC16xx (14bit) ", "{hex}"},
     2,
     "",
     {},
     AllFamiliesAnd({})},
    // Only a regular file is read: /dev/zero never ends, a FIFO waits for ever.
    {"DeviceInput", {"validate", "/dev/zero"}, 1, "", {}, {"/dev/zero", "not a regular file"}},
    {"FifoInput", {"disassemble", "{fifo}"}, 1, "", {}, {"fifo.hex", "not a regular file"}},
    {"MissingInputToDisassemble",
     {"disassemble", "{missing}"},
     1,
     "",
     {},
     {"missing.hex", "No such file or directory"}},
    {"MissingInputToValidate",
     {"validate", "{missing}"},
     1,
     "",
     {},
     {"missing.hex", "No such file or directory"}},
    {"MissingInputToValidateAll",
     {"validate", "--all", "{missing}"},
     1,
     "",
     {},
     {"missing.hex", "No such file or directory"}},
    {"InputIsAFolder", {"disassemble", "{dir}"}, 1, "", {}, {"folder.hex", "Is a directory"}},
};

// The case names become the test names. They must be unique and contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cli, ArgumentTest, testing::ValuesIn(ArgumentCases),
                         [](const testing::TestParamInfo<ArgumentCase> &info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The listing on standard output

struct ListingCase {
    const char *name;
    std::vector<std::string> options;
    std::vector<std::uint32_t> words;
    std::vector<std::string> code; // the lines after the header
};

void PrintTo(const ListingCase &c, std::ostream *os)
{
    *os << c.name;
}

class ListingTest : public CliTest, public testing::WithParamInterface<ListingCase> {};

TEST_P(ListingTest, PrintsHeaderAndCode)
{
    const ListingCase &c = GetParam();
    const fs::path hex = Write("program.hex", HexFile(c.words));
    std::vector<std::string> args = {"disassemble", "--processor", "16F84A"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(hex.string());

    const CliResult result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = SplitLines(result.out);
    ASSERT_GT(lines.size(), HeaderLines);
    EXPECT_EQ(lines[2], "; Created By: Orvane");
    EXPECT_EQ(lines[4], std::string("; Version: ") + ProgramVersion);
    EXPECT_TRUE(lines[6].starts_with("; Created On: ")) << lines[6];
    EXPECT_GT(lines[6].size(), std::string("; Created On: ").size());
    EXPECT_EQ(lines[11], "    LIST P=16F84A");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + HeaderLines, lines.end()), c.code);
}

// With no --family, the four 0x3FFF words are left out and a new block starts with "org 0x5". In
// the 12-bit family they are listed as one FILL line each, and the block still restarts at 0x5. In
// PIC10xx, 0x0005 is kept as DW while 0x0006 decodes as TRIS 0x06.
const ListingCase ListingCases[] = {
    {"DefaultFamilyIs14Bit",
     {},
     Program14,
     {"", "    org    0x0", "", "    GOTO 0x0005", "", "    org    0x5", "", "    MOVLW 0x20", "",
      "    END"}},
    {"TwelveBitFamilyFillsBlankWords",
     {"--family", "PIC16xx (12bit)"},
     Program12,
     {"", "    org    0x0", "", "    GOTO 0x0005", "    FILL 0x3FFF, 1", "    FILL 0x3FFF, 1",
      "    FILL 0x3FFF, 1", "    FILL 0x3FFF, 1", "", "    org    0x5", "", "    MOVLW 0x20", "",
      "    END"}},
    {"FamilyChangesDecoding",
     {"--family", "PIC10xx"},
     {0x0005, 0x0006},
     {"", "    org    0x0", "", "    DW 0x0005", "    TRIS 0x06", "", "    END"}},
};

INSTANTIATE_TEST_SUITE_P(Cli, ListingTest, testing::ValuesIn(ListingCases),
                         [](const testing::TestParamInfo<ListingCase> &info) {
                             return std::string(info.param.name);
                         });

// Without --processor, the LIST line still appears, with nothing after "P=".
TEST_F(CliTest, WithoutProcessorTheListLineIsEmpty)
{
    const CliResult result = Run({"disassemble", hex_.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = SplitLines(result.out);
    ASSERT_GT(lines.size(), HeaderLines);
    EXPECT_EQ(lines[11], "    LIST P=");
}

// An empty file is no error. disassemble prints the header, a blank line and END, 24 lines in all,
// and validate counts 0.
TEST_F(CliTest, EmptyFileGivesHeaderAndEnd)
{
    const fs::path empty = Write("empty.hex", "");
    const CliResult listing = Run({"disassemble", empty.string()});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    const std::vector<std::string> lines = SplitLines(listing.out);
    ASSERT_EQ(lines.size(), HeaderLines + 2);
    EXPECT_EQ(lines[HeaderLines], "");
    EXPECT_EQ(lines[HeaderLines + 1], "    END");

    const CliResult count = Run({"validate", empty.string()});
    EXPECT_EQ(count.exitCode, 0) << count.err;
    EXPECT_EQ(count.out, "0\n");
}

// ---------------------------------------------------------------------------
// Checksum errors: reported on the error stream, the rest still loads

class ChecksumTest : public CliTest, public testing::WithParamInterface<const char *> {};

TEST_P(ChecksumTest, NamesFileAndLineOfEachBadRecord)
{
    // Line 3 and line 5 carry a wrong checksum; the words they would have
    // written (indices 8 and 24) stay blank.
    std::vector<std::uint32_t> words(32, 0x3001);
    std::vector<std::string> records = DataRecords(words);
    std::string text = records[0] + "\n";
    for (std::size_t i : {1u, 3u}) {
        records[i][records[i].size() - 2] ^= 1; // last checksum digit
    }
    text += records[1] + records[2] + records[3] + ":00000001FF\n";
    const fs::path hex = Write("damaged.hex", text);

    const std::string command = GetParam();
    const CliResult result = Run({command, hex.string()});
    // A damaged record gives exit status 3, even though the command otherwise completes.
    EXPECT_EQ(result.exitCode, 3) << "bad records give their own exit status";
    EXPECT_EQ(result.err, hex.string() + ": Checksum error at line 3\n" + hex.string() +
                              ": Checksum error at line 5\n");
    if (command == "validate") {
        // Every word is either 0x3001 or erased, so nothing counts as unmatched.
        EXPECT_EQ(result.out, "0\n");
    } else {
        const std::vector<std::string> lines = SplitLines(result.out);
        const auto count = std::count(lines.begin(), lines.end(), "    MOVLW 0x01");
        // 16 is the two good records times their eight words.
        EXPECT_EQ(count, 16) << "the two good records load, the two bad ones do not";
        // Words 8 to 15 are missing, so the listing restarts at word 16 (0x10), and it does so
        // exactly once. The missing words 24 to 31 lie at the end and need no org.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "    org    0x10"), 1);
        EXPECT_EQ(lines.back(), "    END");
    }
}

// The same damaged file is run through both commands.
INSTANTIATE_TEST_SUITE_P(Cli, ChecksumTest, testing::Values("disassemble", "validate"));

// ---------------------------------------------------------------------------
// Validation counts

struct ValidateCase {
    const char *name;
    std::vector<std::string> options;
    std::vector<std::uint32_t> words;
    std::string out;
    std::string err;
};

void PrintTo(const ValidateCase &c, std::ostream *os)
{
    *os << c.name;
}

class ValidateTest : public CliTest, public testing::WithParamInterface<ValidateCase> {};

// The status is 0 even when the warning is printed: the warning goes to standard error only and
// does not change the exit status.
TEST_P(ValidateTest, PrintsCountsAndWarns)
{
    const ValidateCase &c = GetParam();
    const fs::path hex = Write("program.hex", HexFile(c.words));
    std::vector<std::string> args = {"validate"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(hex.string());
    const CliResult result = Run(args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

// Each count is right-aligned in seven columns, followed by two blanks. Under --all the families
// are sorted by count, fewest first, and ties keep FamilyNames order. This is why PIC16xx (12bit)
// comes before PIC16F5xx with 0 each, and why the two PIC18 families, with 8 each, come last.
const ValidateCase ValidateCases[] = {
    {"CleanProgram", {}, Program14, "0\n", ""},
    {"NineUnmatchedWordsGiveNoWarning", {}, std::vector<std::uint32_t>(9, 0x0001), "9\n", ""},
    {"TenUnmatchedWordsWarn", {}, std::vector<std::uint32_t>(10, 0x0001), "10\n", WarningLine},
    {"BlankWordsNeverCount", {"--family", "PIC10xx"}, {0x3FFF, 0x3FFF, 0x0FFF}, "0\n", ""},
    {"FamilyOption", {"--family", "PIC14xx"}, MixedWords, "4\n", ""},
    {"AllFamiliesFewestFirstTiesInListOrder",
     {"--all"},
     MixedWords,
     "      0  PIC16xx (12bit)\n"
     "      0  PIC16F5xx (enhanced 12bit)\n"
     "      1  PIC10xx\n"
     "      1  PIC16F1xxx (enhanced 14bit)\n"
     "      4  PIC14xx\n"
     "      4  PIC12xx\n"
     "      6  PIC16xx (14bit)\n"
     "      6  PIC16F18xxx (enhanced 14bit, 64 banks)\n"
     "      8  PIC18xxx (16bit)\n"
     "      8  PIC18xxx (16bit, extended)\n",
     ""},
    {"AllFamiliesEvenKeepListOrder",
     {"--all"},
     {0x3FFF, 0x3FFF},
     "      0  PIC16xx (14bit)\n"
     "      0  PIC16xx (12bit)\n"
     "      0  PIC14xx\n"
     "      0  PIC12xx\n"
     "      0  PIC10xx\n"
     "      0  PIC16F1xxx (enhanced 14bit)\n"
     "      0  PIC16F18xxx (enhanced 14bit, 64 banks)\n"
     "      0  PIC16F5xx (enhanced 12bit)\n"
     "      0  PIC18xxx (16bit)\n"
     "      0  PIC18xxx (16bit, extended)\n",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Cli, ValidateTest, testing::ValuesIn(ValidateCases),
                         [](const testing::TestParamInfo<ValidateCase> &info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// -o: the listing file appears whole or not at all

TEST_F(CliTest, OutputFileHoldsTheListing)
{
    // A run to standard output gives the reference listing that the file must match.
    const CliResult toStdout = Run({"disassemble", "--processor", "16F84A", hex_.string()});
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;

    // A longer file in the way must be replaced, not overwritten in place.
    const fs::path out = Write("out.lst", std::string(100000, 'x') + "\n");
    // Mode 0640 differs from the default, so the check below shows that the replacement kept the
    // old file's mode rather than taking a new one.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const CliResult toFile =
        Run({"disassemble", "--processor", "16F84A", "-o", "out.lst", hex_.string()});
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(toFile.err, "");
    // Both sides leave out the date line, since the two runs may not share it.
    EXPECT_EQ(WithoutDate(SplitLines(ReadFile(out))), WithoutDate(SplitLines(toStdout.out)));
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the replaced file keeps its permissions";
    EXPECT_EQ(Names(work_), (std::set<std::string>{"good.hex", "out.lst"}))
        << "no temporary file is left behind";
}

TEST_F(CliTest, NewOutputFileFollowsUmask)
{
    // umask can only be read by setting it, so it is set to 0 and at once restored to what it was.
    const mode_t mask = umask(0);
    umask(mask);
    const CliResult result = Run({"disassemble", "-o", "new.lst", hex_.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto mode =
        static_cast<mode_t>(fs::status(work_ / "new.lst").permissions() & fs::perms::all);
    // For example, a mask of 022 gives 0644.
    EXPECT_EQ(mode, 0666 & ~mask);
}

TEST_F(CliTest, DashAsOutputMeansStandardOutput)
{
    // "-" is taken as standard output: the listing ends with END there, and no file named "-"
    // appears.
    const CliResult result = Run({"disassemble", "-o", "-", hex_.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(SplitLines(result.out).back(), "    END");
    EXPECT_EQ(Names(work_), (std::set<std::string>{"good.hex"}));
}

// ---------------------------------------------------------------------------
// A badly damaged file: a bounded number of messages and exit status 3

struct DamageCase {
    const char *name;
    // The first badRecords of the test's 1000 records are damaged.
    int badRecords;
    int namedLines;          // "Checksum error" lines expected
    const char *furtherLine; // the closing line, or nullptr
};

void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}

class DamageTest : public CliTest, public testing::WithParamInterface<DamageCase> {};

// Each of the 1000 records holds one word, bytes 0x20 0x30, which is 0x3020 and lists as MOVLW
// 0x20. Record i lies at byte address 2i.
TEST_P(DamageTest, AtMostAHundredMessagesThenTheCount)
{
    const DamageCase &c = GetParam();
    // Good and bad records alternate, so the good ones must all still load.
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        std::string record = HexRecord(0, static_cast<std::uint32_t>(2 * i), {0x20, 0x30});
        if (i < c.badRecords) {
            // Another hex digit: a character that is none is damage of another kind.
            char &digit = record[record.size() - 2];
            // Swapping between '0' and '1' keeps the character a hex digit, so only the checksum
            // fails.
            digit = digit == '0' ? '1' : '0';
        }
        text += record;
    }
    const fs::path hex = Write("damaged.hex", text);
    for (const char *command : {"validate", "disassemble"}) {
        SCOPED_TRACE(command);
        const CliResult result = Run({command, hex.string()});
        // The status is 3 exactly when at least one record is bad, for both commands.
        EXPECT_EQ(result.exitCode, c.badRecords > 0 ? 3 : 0);
        const std::vector<std::string> lines = SplitLines(result.err);
        const auto named = std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return Contains(line, ": Checksum error at line ");
        });
        EXPECT_EQ(named, c.namedLines);
        if (c.furtherLine != nullptr) {
            ASSERT_FALSE(lines.empty());
            // Past 100 named lines, a single closing line gives the remaining count. It says
            // "error" for one and "errors" for more, and no other line follows.
            EXPECT_EQ(lines.back(), hex.string() + ": " + c.furtherLine);
            EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.namedLines) + 1);
        } else {
            EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.namedLines));
        }
        if (std::string(command) == "disassemble") {
            const std::vector<std::string> listing = SplitLines(result.out);
            // Each good record yields one MOVLW 0x20 line. A bad one yields none.
            EXPECT_EQ(std::count(listing.begin(), listing.end(), "    MOVLW 0x20"),
                      1000 - c.badRecords);
        }
    }
}

// 101 bad records give 100 named lines plus "1 further error not shown"; 900 give 100 plus "800
// further".
const DamageCase DamageCases[] = {
    {"Clean", 0, 0, nullptr},
    {"OneBad", 1, 1, nullptr},
    {"AHundredBad", 100, 100, nullptr},
    {"OneMoreThanShown", 101, 100, "1 further error not shown"},
    {"NineHundredBad", 900, 100, "800 further errors not shown"},
};

INSTANTIATE_TEST_SUITE_P(Cli, DamageTest, testing::ValuesIn(DamageCases),
                         [](const testing::TestParamInfo<DamageCase> &info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Exit status 3 for a bad record, whatever the command and its options

struct CommandCase {
    const char *name;
    std::vector<std::string> args; // the HEX file follows
};

struct RecordCase {
    const char *name;
    const char *line;    // put in as the second line of a good file
    const char *message; // its message, or nullptr for a good line
};

// Every command, alone and with its options. The -o cases write out.asm in work/, and the test
// reads the output from there instead of from standard output.
const CommandCase CommandCases[] = {
    {"Disassemble", {"disassemble"}},
    {"DisassembleFamily", {"disassemble", "--family", "PIC16xx (12bit)"}},
    {"DisassembleProcessor", {"disassemble", "--processor", "16F877A"}},
    {"DisassembleToFile", {"disassemble", "-o", "out.asm"}},
    {"DisassembleSymbolic", {"disassemble", "--symbolic"}},
    {"DisassembleSymbolicProcessor", {"disassemble", "--symbolic", "--processor", "16F877A"}},
    {"DisassembleSymbolicToFile",
     {"disassemble", "--symbolic", "--processor", "16F877A", "-o", "out.asm"}},
    {"Validate", {"validate"}},
    {"ValidateFamily", {"validate", "--family", "PIC10xx"}},
    {"ValidateProcessor", {"validate", "--processor", "16F877A"}},
    {"ValidateAll", {"validate", "--all"}},
    {"ValidateSymbolic", {"validate", "--symbolic"}},
    {"ValidateSymbolicProcessor", {"validate", "--symbolic", "--processor", "16F877A"}},
    {"ValidateAllSymbolic", {"validate", "--all", "--symbolic"}},
    {"Identify", {"identify"}},
    {"Xrefs", {"xrefs", "--processor", "16F877A"}},
    {"Calls", {"calls", "--processor", "16F877A"}},
    {"CallsDot", {"calls", "--format", "dot"}},
    {"Export", {"export", "--processor", "16F877A"}},
};

const RecordCase RecordCases[] = {
    {"Good", ":020002000130CB", nullptr},
    {"BadChecksum", ":020002000130CC", "Checksum error at line 2"},
    // Z counts as no digit, not as the 0 that would make the sum hold.
    {"NotAHexDigit", ":02000200Z130CB", "Not a hexadecimal digit in column 10 at line 2"},
    {"TooShort", ":0200020001", "Record too short for its count at line 2"},
    {"LoneMark", ":", "Record too short for its count at line 2"},
    // Byte address 0x100000 on: the next record lies past the image.
    {"PastTheImage", ":020000040010EA", "Address out of range at line 3"},
};

class ExitStatusTest : public CliTest,
                       public testing::WithParamInterface<std::tuple<CommandCase, RecordCase>> {};

// Combine runs all 19 commands against all 6 record lines, 114 cases in all. Whatever the record,
// the command must still produce its output.
TEST_P(ExitStatusTest, ThreeWheneverARecordWasBad)
{
    const auto &[command, record] = GetParam();
    const fs::path hex = Write("damaged.hex", ":020000000028D6\n" + std::string(record.line) +
                                                  "\n:020004000230C8\n:00000001FF\n");
    std::vector<std::string> args = command.args;
    args.push_back(hex.string());
    const CliResult result = Run(args);
    if (record.message == nullptr) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // A good line must bring no record message at all, not merely a different status.
        EXPECT_FALSE(Contains(result.err, "at line")) << result.err;
    } else {
        EXPECT_EQ(result.exitCode, 3) << result.err;
        EXPECT_TRUE(Contains(result.err, hex.string() + ": " + record.message + "\n"))
            << result.err;
    }
    // The command did its work all the same.
    const bool toFile = std::find(args.begin(), args.end(), "-o") != args.end();
    // "-o" sends the output to work/out.asm, so that file is checked there; otherwise standard
    // output is checked.
    EXPECT_FALSE((toFile ? ReadFile(work_ / "out.asm") : result.out).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ExitStatusTest,
    testing::Combine(testing::ValuesIn(CommandCases), testing::ValuesIn(RecordCases)),
    [](const testing::TestParamInfo<std::tuple<CommandCase, RecordCase>> &info) {
        // The command name and the record name are joined with '_', which keeps the test name
        // valid.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// ---------------------------------------------------------------------------
// Outputs that must not be replaced

TEST_F(CliTest, ListingNeverReplacesItsInput)
{
    // The same file is named four ways: its name, a "./" path, a symbolic link and a hard link.
    // Each must be refused with status 1, so the check has to compare files, not spellings.
    const std::string original = ReadFile(hex_);
    fs::create_symlink("good.hex", work_ / "soft.hex");
    fs::create_hard_link(hex_, work_ / "hard.hex");
    for (const char *output : {"good.hex", "./good.hex", "soft.hex", "hard.hex"}) {
        SCOPED_TRACE(output);
        const CliResult result = Run({"disassemble", "-o", output, "good.hex"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(Contains(result.err, "it is the input file")) << result.err;
        EXPECT_EQ(ReadFile(hex_), original);
    }
    // The link must still be a link afterwards, not replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(work_ / "soft.hex"));
    EXPECT_EQ(Names(work_), (std::set<std::string>{"good.hex", "soft.hex", "hard.hex"}));
}

TEST_F(CliTest, ReadOnlyListingIsRefused)
{
    const std::string previous = "; kept\n";
    const fs::path out = Write("ro.lst", previous);
    fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunOptions options;
    // Root would get past a read-only file, so the program runs as uid 65534 instead. The folders
    // are opened to everyone (0777), so that only the file's own mode stands in the way. The file
    // is handed to that user, and it stays read-only.
    if (geteuid() == 0) {
        // Root may replace anything, as with a shell; another user may not,
        // though the folder would let the rename through.
        options.asNobody = true;
        fs::permissions(root_, fs::perms::all);
        fs::permissions(work_, fs::perms::all);
        fs::permissions(io_, fs::perms::all);
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    }
    const CliResult result = Run({"disassemble", "-o", "ro.lst", hex_.string()}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Contains(result.err, "ro.lst: Permission denied")) << result.err;
    EXPECT_EQ(ReadFile(out), previous);
    EXPECT_EQ(Names(work_), (std::set<std::string>{"good.hex", "ro.lst"}));
}

TEST_F(CliTest, DevStdoutAppendedToIsNotTruncated)
{
    // The earlier line must survive, since the program opens /dev/stdout while the underlying file
    // is in append mode.
    WriteFile(io_ / "stdout", "earlier output\n");
    RunOptions options;
    options.appendToStdout = true;
    const CliResult result = Run({"disassemble", "-o", "/dev/stdout", hex_.string()}, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = SplitLines(result.out);
    ASSERT_GT(lines.size(), HeaderLines);
    EXPECT_EQ(lines.front(), "earlier output");
    EXPECT_EQ(lines.back(), "    END");
    // io/stdout must still be a regular file, not replaced or removed by the program's output
    // handling.
    EXPECT_TRUE(fs::is_regular_file(io_ / "stdout"));
}

// Selects what the test arranges before the run: nothing, a read-only locked/ folder, or an
// 8192-byte size limit.
enum class Setup { None, ReadOnlyFolder, FileSizeLimit };

struct FailedWriteCase {
    const char *name;
    std::vector<std::string> args; // {hex}, {missing} name fixtures
    const char *output;            // -o argument, relative to work/
    Setup setup;
    std::vector<std::string> errHas;
};

void PrintTo(const FailedWriteCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailedWriteTest : public CliTest, public testing::WithParamInterface<FailedWriteCase> {};

TEST_P(FailedWriteTest, KeepsTheExistingFile)
{
    const FailedWriteCase &c = GetParam();
    const std::string previous = "; the listing of an earlier run\n";
    fs::create_directory(work_ / "folder.lst");
    fs::create_directory(work_ / "locked");
    WriteFile(work_ / "locked" / "out.lst", previous);
    const fs::path out = Write("out.lst", previous);
    // Long enough that its listing cannot be written under the size limit.
    Write("long.hex", HexFile(std::vector<std::uint32_t>(4000, 0x3020)));

    RunOptions options;
    if (c.setup == Setup::ReadOnlyFolder) {
        const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
        // Mode 0555: the folder can be entered and read, but no file can be created in it.
        fs::permissions(work_ / "locked", readOnly);
        if (geteuid() == 0) {
            // Root may write into any folder; the user nobody may not.
            options.asNobody = true;
            fs::permissions(root_, fs::perms::all);
            fs::permissions(work_, fs::perms::all);
            fs::permissions(io_, fs::perms::all);
        }
    } else if (c.setup == Setup::FileSizeLimit) {
        // 4000 lines of "    MOVLW 0x20" come to about 60000 bytes, well past 8192, so the write
        // fails part-way through.
        options.fileSizeLimit = 8192;
    }
    // A snapshot taken after the fixtures are made, so that the comparison at the end checks only
    // what the run adds.
    const std::set<std::string> before = Names(work_);

    std::vector<std::string> args = {"disassemble", "-o", c.output};
    for (const std::string &arg : c.args) {
        // "long.hex" stays a relative name. The child enters work/ before running the program, so
        // the name is found there.
        args.push_back(arg == "{hex}"       ? hex_.string()
                       : arg == "{missing}" ? (work_ / "missing.hex").string()
                                            : arg);
    }
    const CliResult result = Run(args, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    for (const std::string &part : c.errHas) {
        EXPECT_TRUE(Contains(result.err, part)) << "\"" << part << "\" missing from:\n"
                                                << result.err;
    }
    EXPECT_EQ(ReadFile(out), previous);
    EXPECT_EQ(ReadFile(work_ / "locked" / "out.lst"), previous);
    EXPECT_TRUE(fs::is_directory(work_ / "folder.lst"));
    EXPECT_EQ(Names(work_), before) << "no temporary file is left behind";
    EXPECT_EQ(Names(work_ / "locked"), std::set<std::string>{"out.lst"});
}

// These cases cover a failure before writing (missing input), failures on opening the output
// (missing folder, a folder in the way, a locked folder) and a failure in the middle of writing
// (the size limit). In every case the existing files are kept.
const FailedWriteCase FailedWriteCases[] = {
    {"InputMissing", {"{missing}"}, "out.lst", Setup::None, {"missing.hex"}},
    {"FolderMissing",
     {"{hex}"},
     "absent/out.lst",
     Setup::None,
     {"absent/out.lst", "No such file or directory"}},
    {"OutputIsAFolder", {"{hex}"}, "folder.lst", Setup::None, {"folder.lst", "Is a directory"}},
    {"FolderReadOnly",
     {"{hex}"},
     "locked/out.lst",
     Setup::ReadOnlyFolder,
     {"locked/out.lst", "Permission denied"}},
    {"DiskFullPartWay",
     {"long.hex"},
     "out.lst",
     Setup::FileSizeLimit,
     {"out.lst", "File too large"}},
};

INSTANTIATE_TEST_SUITE_P(Cli, FailedWriteTest, testing::ValuesIn(FailedWriteCases),
                         [](const testing::TestParamInfo<FailedWriteCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace orvane
