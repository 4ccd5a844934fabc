#pragma once

// The commands of orvane-cli and their options, read two ways: the quick
// reader takes the plain command lines most runs have, and the full one
// (CLI11) takes every other, with the help texts and the messages.

// lib
#include "isa/CoreFacts.h"

// Std
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace orvane::cli {

struct Options {
    std::string family = std::string(DefaultFamily);
    std::string processor;
    std::string output;
    std::string hexFile;
    std::string annotations; // --annotations; empty: the file beside the HEX
    bool all = false;
    bool symbolic = false;
    bool reasons = false; // --reasons: why each page and bank is known
    bool familyGiven = false;
    std::string query;           // xrefs: a label, register or address
    std::string format = "text"; // calls: text or dot
};

// The commands, in the order --help lists them.
enum class Command { Disassemble, Validate, Identify, Xrefs, Calls, Export, Families };

struct CommandInfo {
    Command command;
    const char *name;
    const char *description;
};

inline constexpr CommandInfo Commands[] = {
    {Command::Disassemble, "disassemble", "Write the assembler listing of a HEX file"},
    {Command::Validate, "validate", "Count the words that match no instruction of a family"},
    {Command::Identify, "identify",
     "Rank the families and list the processors whose memory holds the file"},
    {Command::Xrefs, "xrefs",
     "List the references: who calls or jumps to a label, who reads, writes or tests a "
     "register"},
    {Command::Calls, "calls",
     "Write the call graph: each function's extent, callees, callers and stack depth, and the "
     "deepest chain from each vector"},
    {Command::Export, "export", "Write the program model as JSON (docs/program-model.schema.json)"},
    {Command::Families, "families", "List the family names"},
};

enum class ArgKind {
    Value,      // --name VALUE, --name=VALUE (and -x VALUE where it has a short name)
    Flag,       // --name
    Positional, // in the order listed
};

// One option or argument of a command. Exactly one of text and flag is set.
struct ArgRow {
    ArgKind kind;
    const char *names; // as CLI11 takes them: "-o,--output", "--family", "FILE.hex"
    std::string Options::*text;
    bool Options::*flag;
    const char *help; // nullptr: the list of the families
    bool required = false;
    bool showDefault = false;
    bool textOrDot = false; // the value must be "text" or "dot"
};

// The options and arguments of a command, in the order its help lists them.
std::span<const ArgRow> ArgsOf(Command command);

// A command line read: the command and its options, or the exit status
// where the reading ended the run (help, version, a mistake told).
struct ParsedLine {
    std::optional<int> exit;
    Command command = Command::Families;
    Options options;
};

// The command named first, or nullptr where the first argument names none.
const CommandInfo *NamedCommand(int argc, const char *const *argv);

// Reads a plain command line: the command named first, then its options
// (each once, the value in the same or the next argument, none that starts
// with '-' or is empty) and its arguments (all given, none that starts with
// '-' or names a command). Anything else gives nullopt, for the full reader,
// which gives the same result where both take the line.
std::optional<ParsedLine> ReadQuickly(int argc, const char *const *argv);

// Reads any command line with CLI11, printing the help, the version or what
// is wrong. named: the command named first, the only one set up; nullptr sets
// up every command, for the help and the messages to name.
ParsedLine ReadFully(int argc, const char *const *argv, const CommandInfo *named, std::FILE *out,
                     std::FILE *err);

} // namespace orvane::cli
