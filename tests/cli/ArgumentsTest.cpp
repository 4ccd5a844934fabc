// The quick reader of the command line against CLI11's: where the quick one
// takes a line, both must read it alike; the lines it must leave to CLI11
// (help, mistakes, forms it does not read) give nothing.

// cli
#include "Arguments.h"
#include "DeferredInit.h"

// GTest
#include <gtest/gtest.h>

// Std
#include <cstdio>
#include <string>
#include <vector>

namespace orvane::cli {
namespace {

struct Line {
    const char *name;
    std::vector<std::string> args; // after the program's name
};

// Builds the argv the readers see, with a fixed program name in front and no closing null pointer,
// so argc is simply its size. The pointers point into the strings of `line.args`, so the Line must
// outlive the vector. GetParam() returns the stored parameter, which lives for the whole test.
std::vector<const char *> Argv(const Line &line)
{
    std::vector<const char *> argv = {"orvane-cli"};
    for (const std::string &arg : line.args) {
        argv.push_back(arg.c_str());
    }
    return argv;
}

// Flattens every Options field into one string, so a single EXPECT_EQ compares them all and a
// mismatch prints both sides field by field. The flags print as 0 or 1 through std::to_string.
// familyGiven is included, so the two readers must also agree on whether --family was given, not
// only on its value.
std::string Described(const Options &o)
{
    return "family=" + o.family + " processor=" + o.processor + " output=" + o.output +
           " file=" + o.hexFile + " annotations=" + o.annotations + " query=" + o.query +
           " format=" + o.format + " all=" + std::to_string(o.all) +
           " symbolic=" + std::to_string(o.symbolic) + " reasons=" + std::to_string(o.reasons) +
           " familyGiven=" + std::to_string(o.familyGiven);
}

class QuickLineTest : public testing::TestWithParam<Line> {};

// The quick reader must take the line and ask for no exit. The full reader then gets the same argc
// and argv, together with NamedCommand's result. It must not exit either, and it must produce the
// same command and the same options.
TEST_P(QuickLineTest, ReadAsCliElevenReadsIt)
{
    const std::vector<const char *> argv = Argv(GetParam());
    const int argc = static_cast<int>(argv.size());
    const std::optional<ParsedLine> quick = ReadQuickly(argc, argv.data());
    ASSERT_TRUE(quick.has_value());
    EXPECT_FALSE(quick->exit.has_value());

    // A temporary file takes both streams of the full reader, so nothing it might print reaches
    // the test output.
    std::FILE *sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    const ParsedLine full =
        ReadFully(argc, argv.data(), NamedCommand(argc, argv.data()), sink, sink);
    // The file is closed before the assertion below, because a failing ASSERT returns from the
    // test at once and would leave it open.
    std::fclose(sink);
    ASSERT_FALSE(full.exit.has_value());
    EXPECT_EQ(quick->command, full.command);
    EXPECT_EQ(Described(quick->options), Described(full.options));
}

// Each line is one the quick reader must handle alone. The lines cover values after a blank or
// after '=', the file before the flags, short and long output, and a value that is also a
// command's name ("validate" as a processor). They also cover the second positional argument of
// xrefs, both --format values, and families with no file at all.
INSTANTIATE_TEST_SUITE_P(
    Lines, QuickLineTest,
    testing::Values(
        Line{"Plain", {"disassemble", "a.hex"}},
        Line{"FamilyAndProcessor",
             {"disassemble", "--family", "PIC16xx (14bit)", "--processor", "16F877A", "a.hex"}},
        Line{"ValuesAfterEquals",
             {"disassemble", "--family=PIC14xx", "--processor=16F84A", "a.hex"}},
        Line{"FileFirst", {"disassemble", "a.hex", "--symbolic", "--reasons"}},
        Line{"ShortOutput", {"disassemble", "-o", "out.asm", "a.hex"}},
        Line{"LongOutput",
             {"disassemble", "--output", "out.asm", "--annotations", "x.toml", "a.hex"}},
        Line{"ValueNamingACommand", {"disassemble", "--processor", "validate", "a.hex"}},
        Line{"ValidateAll", {"validate", "--all", "--symbolic", "a.hex"}},
        Line{"Identify", {"identify", "a.hex"}},
        Line{"XrefsWhat", {"xrefs", "--processor", "16F877A", "a.hex", "main"}},
        Line{"CallsDot", {"calls", "--format", "dot", "a.hex"}},
        Line{"CallsText", {"calls", "--format=text", "a.hex"}},
        Line{"Export", {"export", "--annotations", "x.toml", "a.hex"}},
        Line{"Families", {"families"}}),
    [](const testing::TestParamInfo<Line> &info) { return info.param.name; });

// Only checks that the quick reader declines. What CLI11 then prints or returns is not looked at
// here.
class FullLineTest : public testing::TestWithParam<Line> {};

TEST_P(FullLineTest, LeftToCliEleven)
{
    const std::vector<const char *> argv = Argv(GetParam());
    EXPECT_FALSE(ReadQuickly(static_cast<int>(argv.size()), argv.data()).has_value());
}

// Each line must fall back to CLI11, so that help, version and every mistake get CLI11's own
// handling. The lines include empty values, a lone "-" as a value, a joined short option, "--",
// repeated options or flags, and a flag given a value. They also include an option that belongs to
// another command, a --format outside text and dot, and surplus positional arguments.
INSTANTIATE_TEST_SUITE_P(
    Lines, FullLineTest,
    testing::Values(
        Line{"Nothing", {}}, Line{"Help", {"--help"}}, Line{"Version", {"--version"}},
        Line{"Unknown", {"bogus", "a.hex"}}, Line{"CommandHelp", {"disassemble", "--help"}},
        Line{"ShortHelp", {"disassemble", "-h", "a.hex"}}, Line{"NoFile", {"disassemble"}},
        Line{"NoFileAfterOption", {"disassemble", "--family", "PIC14xx"}},
        Line{"ValueMissing", {"disassemble", "a.hex", "--processor"}},
        Line{"TwoFiles", {"disassemble", "a.hex", "b.hex"}},
        Line{"OptionTwice", {"disassemble", "--family", "PIC14xx", "--family", "PIC14xx", "a.hex"}},
        Line{"FlagTwice", {"disassemble", "--symbolic", "--symbolic", "a.hex"}},
        Line{"FlagWithValue", {"disassemble", "--symbolic=true", "a.hex"}},
        Line{"EmptyAfterEquals", {"disassemble", "--family=", "PIC14xx", "a.hex"}},
        Line{"EmptyValue", {"disassemble", "--family", "", "a.hex"}},
        Line{"EmptyFile", {"disassemble", ""}},
        Line{"DashValue", {"disassemble", "-o", "-", "a.hex"}},
        Line{"JoinedShort", {"disassemble", "-oout.asm", "a.hex"}},
        Line{"DashFile", {"disassemble", "-5.hex"}},
        Line{"EndOfOptions", {"disassemble", "--", "a.hex"}},
        Line{"FileNamingACommand", {"disassemble", "identify"}},
        Line{"UnknownOption", {"disassemble", "--bogus", "a.hex"}},
        Line{"OtherCommandsOption", {"identify", "--family", "PIC14xx", "a.hex"}},
        Line{"BadFormat", {"calls", "--format", "svg", "a.hex"}},
        Line{"ThreeArguments", {"xrefs", "a.hex", "main", "more"}},
        Line{"FamiliesWithArgument", {"families", "extra"}}),
    [](const testing::TestParamInfo<Line> &info) { return info.param.name; });

} // namespace
} // namespace orvane::cli
