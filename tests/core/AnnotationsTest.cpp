// Annotation files: what a person writes comes back the same after a save,
// and a file with any fault is refused with its line and cause, whole.

// lib
#include "analysis/Annotations.h"
#include "TestSupport.h"
#include "analysis/CodeAnalysis.h"
#include "processor/ProcessorFallback.h"

// Std
#include <algorithm>
#include <random>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

// The layout the issue shows, as a person would write it.
constexpr const char *IssueExample = R"toml(processor = "16F877A"
family = "PIC16xx (14bit)"
[labels]          # word address = name
0x0123 = "uart_send"
[comments]        # word address = text, printed after the instruction
0x0125 = "wait for TXIF"
[registers]       # file address = name (general-purpose RAM; bank-qualified addresses 0x0A0 etc.)
0x020 = "counter"
[code]
entries = [0x0400]            # extra entry points (reached through tables the analysis cannot follow)
data = ["0x0300-0x033F"]      # word ranges that are data
)toml";

// A mid-range part without data files: STATUS, RP0, Z and the other core
// names, program memory up to 0x1FFF, four banks.
Processor MidRange()
{
    return FallbackProcessor(CoreKind::MidRange, "16F877A");
}

// A file read on its own, or the fault that refused it.
using Read = Result<LoadedAnnotations, AnnotationError>;

TEST(Annotations, ReadsTheLayoutOfTheIssue)
{
    const Read loaded = ParseAnnotations(IssueExample, "prog.hex.orvane.toml");
    ASSERT_TRUE(loaded) << loaded.Error().Text();
    const Annotations &a = loaded->annotations;
    EXPECT_EQ(a.processor, "16F877A");
    EXPECT_EQ(a.family, "PIC16xx (14bit)");
    EXPECT_EQ(a.labels, (std::map<std::uint32_t, std::string>{{0x0123, "uart_send"}}));
    EXPECT_EQ(a.comments, (std::map<std::uint32_t, std::string>{{0x0125, "wait for TXIF"}}));
    EXPECT_EQ(a.registers, (std::map<std::uint32_t, std::string>{{0x020, "counter"}}));
    EXPECT_EQ(a.entries, std::vector<std::uint32_t>{0x0400});
    EXPECT_EQ(a.data, (std::vector<DataRange>{{0x0300, 0x033F}}));
    EXPECT_EQ(loaded->lines.labels.at(0x0123), 4);
    EXPECT_TRUE(CheckAnnotations(a, loaded->lines, MidRange(), "prog.hex.orvane.toml"));
}

TEST(Annotations, SaveThenLoadGivesTheSameAnnotations)
{
    Annotations a;
    a.processor = "16F877A";
    a.family = "PIC16xx (14bit)";
    a.labels = {{0x0000, "start"}, {0x0123, "uart_send"}, {0x1FFF, "last_word"}};
    // Quotes, a backslash, a tab and text beyond ASCII: each survives as it is.
    a.comments = {{0x0125, "wait for \"TXIF\" \\ then\tgo"}, {0x0200, "Grüße, 50 µs"}};
    a.registers = {{0x020, "counter"}, {0x0A0, "flags_bank1"}};
    a.entries = {0x0400, 0x0800};
    a.data = {{0x0300, 0x033F}, {0x0340, 0x0340}};

    test::TempDir dir;
    const std::string path = dir.File("prog.hex.orvane.toml");
    Result<void> saved = SaveAnnotations(path, a);
    ASSERT_TRUE(saved) << saved.Error();
    const std::string first = test::ReadAll(path);
    const Read loaded = LoadAnnotations(path);
    ASSERT_TRUE(loaded) << loaded.Error().Text() << "\n" << first;
    EXPECT_EQ(loaded->annotations, a) << first;

    // Saved again, the file is the same to the byte: a diff shows only
    // what the user changed.
    saved = SaveAnnotations(path, loaded->annotations);
    ASSERT_TRUE(saved) << saved.Error();
    EXPECT_EQ(test::ReadAll(path), first);
    EXPECT_NE(first.find("0x0123 = \"uart_send\"\n"), std::string::npos) << first;
    EXPECT_NE(first.find("0x0A0 = \"flags_bank1\"\n"), std::string::npos) << first;
    EXPECT_NE(first.find("    \"0x0300-0x033F\",\n"), std::string::npos) << first;
    EXPECT_LT(first.find("0x0000 = \"start\""), first.find("0x1FFF = \"last_word\"")) << first;

    // Nothing given, nothing written but the heading, and that reads back.
    saved = SaveAnnotations(path, Annotations{});
    ASSERT_TRUE(saved) << saved.Error();
    const Read empty = LoadAnnotations(path);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->annotations.Empty());
}

// Comments are written as TOML basic strings: what TOML cannot hold as it is
// escaped, text beyond ASCII kept, and every byte of text that is not UTF-8
// escaped one by one (it then reads back as those characters, not as lost
// text).
TEST(Annotations, CommentsAreQuotedAsTomlBasicStrings)
{
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x01\x1F\x7F", 3), R"("\u0001\u001F\u007F")"},
        {"50 \xC2\xB5s \xF0\x9F\x98\x80", "\"50 \xC2\xB5s \xF0\x9F\x98\x80\""},
        {"line\xE2\x80\xA8sep\xC2\x85", R"("line\u2028sep\u0085")"},
        {"bad \xFF then \xC3\xA9", R"("bad \u00FF then \u00E9")"},
    };
    for (const Case &c : cases) {
        Annotations a;
        a.comments = {{0x10, c.text}};
        const std::string text = FormatAnnotations(a);
        EXPECT_NE(text.find("0x0010 = " + c.written + "\n"), std::string::npos) << text;
    }
}

struct BadFile {
    const char *name;
    const char *text;
    int line;
    const char *cause; // a part of the message
};

// Faults found without the part (ParseAnnotations) and with it
// (CheckAnnotations) alike: each is refused with its line, and nothing of
// the file is handed on.
const std::vector<BadFile> BadFiles = {
    {"broken_toml", "[labels]\n0x0010 = \"loop\"\n0x0011 = \"open\n", 3, "broken TOML"},
    {"duplicate_name", "[labels]\n0x0010 = \"loop\"\n\n[registers]\n0x020 = \"LOOP\"\n", 5,
     "duplicate name \"LOOP\": given on line 2"},
    {"duplicate_name_reported_where_it_repeats",
     "[labels]\n0x0030 = \"again\"\n0x0010 = \"again\"\n", 3, "duplicate name \"again\""},
    {"name_is_a_register", "[registers]\n0x020 = \"counter\"\n0x021 = \"status\"\n", 3,
     "\"status\" is a register, bit or config name of PIC16F877A"},
    {"name_is_a_bit", "[labels]\n0x0010 = \"RP0\"\n", 2, "register, bit or config name"},
    {"name_is_a_mnemonic", "[labels]\n0x0010 = \"movlw\"\n", 2, "mnemonic"},
    {"name_is_a_directive", "[labels]\n0x0010 = \"org\"\n", 2, "mnemonic or a word"},
    {"name_not_legal", "[labels]\n0x0010 = \"2fast\"\n", 2, "not a name the assembler takes"},
    {"name_with_space", "[labels]\n0x0010 = \"main loop\"\n", 2, "not a name the assembler"},
    {"name_of_another_generated_label", "[labels]\n0x0010 = \"func_0020\"\n", 2,
     "the listing's own label for 0x0020"},
    {"name_too_long",
     "[labels]\n0x0010 = \"a123456789012345678901234567890123456789012345678901234567890123\"\n", 2,
     "longer than 63"},
    {"bad_address", "[labels]\n0x0010 = \"loop\"\n0x00G0 = \"next\"\n", 3,
     "bad address \"0x00G0\""},
    {"decimal_address", "[comments]\n16 = \"sixteen\"\n", 2, "bad address \"16\""},
    {"address_past_the_image", "[labels]\n0x80000 = \"far\"\n", 2, "bad address 0x80000"},
    {"address_twice", "[labels]\n0x0123 = \"one\"\n0x123 = \"two\"\n", 3,
     "address 0x0123 is given twice (lines 2 and 3)"},
    {"label_outside_program_memory", "[labels]\n0x2100 = \"eeprom_data\"\n", 2,
     "bad address: label 0x2100 lies outside the program memory"},
    {"register_on_a_special_register", "[registers]\n0x003 = \"mine\"\n", 2, "0x003 is STATUS"},
    {"register_past_data_memory", "[registers]\n0x200 = \"far\"\n", 2, "past the data memory"},
    {"bad_range", "[code]\ndata = [\"0x0340-0x0300\"]\n", 2, "bad range \"0x0340-0x0300\""},
    {"range_not_a_range", "[code]\ndata = [\"0x0300\"]\n", 2, "bad range"},
    {"ranges_overlap", "[code]\ndata = [\n  \"0x0300-0x0340\",\n  \"0x0330-0x0350\",\n]\n", 4,
     "overlap (lines 3 and 4)"},
    {"entry_in_data", "[code]\nentries = [0x0310]\ndata = [\"0x0300-0x033F\"]\n", 2,
     "lies in a data range"},
    {"entry_not_an_address", "[code]\nentries = [-1]\n", 2, "bad entry address"},
    {"comment_with_line_break", "[comments]\n0x0010 = \"one\\ntwo\"\n", 2, "line break"},
    {"unknown_key", "processor = \"16F877A\"\nlables = {}\n", 2, "unknown key \"lables\""},
    {"name_not_text", "[labels]\n0x0010 = 16\n", 2, "the name of 0x0010 is to be text"},
    {"unknown_family", "family = \"PIC17\"\n", 1, "unknown family \"PIC17\""},
};

class RefusedAnnotations : public ::testing::TestWithParam<BadFile> {};

TEST_P(RefusedAnnotations, NamesTheLineAndAppliesNothing)
{
    const BadFile &bad = GetParam();
    test::TempDir dir;
    const std::string path = dir.Write("prog.hex.orvane.toml", bad.text);
    const auto found = LoadAnnotationsFor(dir.File("prog.hex"), {}, MidRange());
    ASSERT_FALSE(found) << bad.text; // a refused file applies nothing
    const AnnotationError &error = found.Error();
    EXPECT_EQ(error.file, path);
    EXPECT_EQ(error.line, bad.line) << error.Text();
    EXPECT_NE(error.cause.find(bad.cause), std::string::npos) << error.Text();
    EXPECT_EQ(error.Text().rfind(path + ": line " + std::to_string(bad.line) + ": ", 0), 0u)
        << error.Text();
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedAnnotations, ::testing::ValuesIn(BadFiles),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Annotations, AFileForAnotherPartIsRefused)
{
    Processor other = FallbackProcessor(CoreKind::MidRange, "16F84A");
    other.fromGputilsData = true; // only a part known from its data has a name to hold against
    const Read loaded = ParseAnnotations(IssueExample, "x.toml");
    ASSERT_TRUE(loaded);
    const auto checked = CheckAnnotations(loaded->annotations, loaded->lines, other, "x.toml");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.Error().Text(),
              "x.toml: line 1: the file is for 16F877A, the listing for PIC16F84A");

    Processor same = FallbackProcessor(CoreKind::MidRange, "pic16f877a");
    same.fromGputilsData = true;
    EXPECT_TRUE(CheckAnnotations(loaded->annotations, loaded->lines, same, "x.toml"));
}

TEST(Annotations, TheFileBesideTheHexIsOptionalAGivenOneIsNot)
{
    test::TempDir dir;
    const std::string hex = dir.File("prog.hex");
    EXPECT_EQ(DefaultAnnotationsPath(hex), hex + ".orvane.toml");

    const auto none = LoadAnnotationsFor(hex, {}, MidRange());
    ASSERT_TRUE(none) << none.Error().Text();
    EXPECT_FALSE(none->annotations);
    EXPECT_TRUE(none->path.empty());

    const auto missing = LoadAnnotationsFor(hex, dir.File("mine.toml"), MidRange());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.Error().Text(),
              dir.File("mine.toml") + ": cannot read it: No such file or directory");

    dir.Write("prog.hex.orvane.toml", IssueExample);
    const auto beside = LoadAnnotationsFor(hex, {}, MidRange());
    ASSERT_TRUE(beside) << beside.Error().Text();
    ASSERT_TRUE(beside->annotations);
    EXPECT_EQ(beside->path, hex + ".orvane.toml");
    EXPECT_EQ(beside->annotations->labels.at(0x0123), "uart_send");
}

TEST(Annotations, AFileTooLargeOrNotAFileIsRefused)
{
    test::TempDir dir;
    const std::string large = dir.Write("large.toml", std::string(MaxAnnotationFileBytes + 1, '#'));
    const Read tooLarge = LoadAnnotations(large);
    ASSERT_FALSE(tooLarge);
    EXPECT_NE(tooLarge.Error().cause.find("over the limit"), std::string::npos);

    const Read folder = LoadAnnotations(dir.Path().string());
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.Error().cause.find("not a regular file"), std::string::npos);
}

// Damaged files of every kind: each is taken or refused, with a line inside
// the file when refused, and a file taken passes the part's check or is
// refused by it.
TEST(Annotations, DamagedFilesAreTakenOrRefusedNeverHalfWay)
{
    std::mt19937 random(19);
    const std::string original = IssueExample;
    const auto lineCount = static_cast<int>(std::count(original.begin(), original.end(), '\n'));
    const std::string alphabet = "\"'[]{}=#,.-_x0123456789ABCDEFabcdef \n\t\\\x01\xC3\xFF";
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = original;
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
            const std::size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(at, 1, c);
                break;
            default:
                text.erase(at, 1 + random() % 8);
                break;
            }
            if (text.empty()) {
                text = "#";
            }
        }
        const Read loaded = ParseAnnotations(text, "x.toml");
        if (!loaded) {
            ++refused;
            EXPECT_GE(loaded.Error().line, 1) << text;
            EXPECT_LE(loaded.Error().line, lineCount + 10) << text;
            continue;
        }
        (void)CheckAnnotations(loaded->annotations, loaded->lines, MidRange(), "x.toml");
    }
    EXPECT_GT(refused, 1000) << "the damage reaches the reader";
}

// What the analysis makes of the user's entries and data ranges, on a
// one-page mid-range part so that every CALL/GOTO resolves.
TEST(Annotations, EntriesAreRootsAndDataIsNeverDecoded)
{
    const CoreDescription core = MakeCoreDescription(CoreKind::MidRange, 0x800, 4);
    // 0: NOP, 1: 0x2005 (CALL 5), 2: GOTO 2, 3: NOP, 4: GOTO 4, 5: RETURN.
    const std::vector<std::uint32_t> fallsIn = {0x0000, 0x2005, 0x2802, 0x0000, 0x2804, 0x0008};
    const CodeAnalysis plain = AnalyzeCode(fallsIn, core);
    ASSERT_TRUE(plain.IsReached(5));
    ASSERT_NE(plain.LabelAt(5), nullptr);

    AnalysisOptions options;
    options.data = {{1, 1}};
    options.entries = {3};
    const CodeAnalysis marked = AnalyzeCode(fallsIn, core, options);
    EXPECT_TRUE(marked.IsReached(0));
    EXPECT_FALSE(marked.IsReached(1)) << "data is not code, even where code runs into it";
    EXPECT_EQ(marked.Branch(1).kind, BranchKind::None);
    EXPECT_FALSE(marked.IsReached(2));
    EXPECT_FALSE(marked.IsReached(5)) << "the CALL-looking data word leads nowhere";
    EXPECT_EQ(marked.LabelAt(5), nullptr);
    EXPECT_TRUE(marked.IsReached(3)) << "an entry is a root";
    EXPECT_TRUE(marked.IsReached(4));
    ASSERT_NE(marked.LabelAt(3), nullptr);
    EXPECT_EQ(marked.LabelAt(3)->name, "func_0003");

    // A call into data comes back, in a state nobody knows: 0: CALL 3,
    // 1: CLRF 0x20, 2: GOTO 2, 3: data.
    const std::vector<std::uint32_t> callsIn = {0x2003, 0x01A0, 0x2802, 0x3412};
    AnalysisOptions table;
    table.data = {{3, 3}};
    const CodeAnalysis called = AnalyzeCode(callsIn, core, table);
    EXPECT_TRUE(called.IsReached(1));
    EXPECT_FALSE(called.IsReached(3));
    EXPECT_EQ(called.Banks(1).Count(), 4) << "the bank after the call is not known";
}

} // namespace
} // namespace orvane
