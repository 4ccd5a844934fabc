/*
 * Describes each command's options and arguments as a constant table of ArgRow entries, and reads
 * a plain command line against that table. ArgsOf maps a command to its table, and the full reader
 * builds its CLI11 setup from the same rows. ReadQuickly walks the arguments after the command
 * name and matches each one to a row by long name, short name, or the next free positional. It
 * writes the value into Options through the row's member pointer. Any argument it cannot place
 * yields nullopt, which hands the line to the full reader.
 */
#include "Arguments.h"

// Std
#include <array>
#include <string_view>

namespace orvane::cli {
namespace {

// A Value row sets only the text member pointer. Its flag is null and required stays false.
// showDefault makes the full reader show the member's default in the help.
constexpr ArgRow Value(const char *names, std::string Options::*text, const char *help,
                       bool showDefault = false)
{
    return {.kind = ArgKind::Value,
            .names = names,
            .text = text,
            .flag = nullptr,
            .help = help,
            .showDefault = showDefault};
}

// A Flag row sets only the flag member pointer. Its required and showDefault stay false.
constexpr ArgRow Flag(const char *names, bool Options::*flag, const char *help)
{
    return {.kind = ArgKind::Flag, .names = names, .text = nullptr, .flag = flag, .help = help};
}

// For a positional, required decides whether ReadQuickly's final check refuses a line that lacks
// it.
constexpr ArgRow Positional(const char *name, std::string Options::*text, const char *help,
                            bool required)
{
    return {.kind = ArgKind::Positional,
            .names = name,
            .text = text,
            .flag = nullptr,
            .help = help,
            .required = required};
}

// nullptr help: the families, listed when the command line is set up.
constexpr ArgRow FamilyOption = Value("--family", &Options::family, nullptr, true);
// Required in every table that lists it, so a line without the file never passes the quick reader.
constexpr ArgRow HexFile = Positional("FILE.hex", &Options::hexFile, "Intel HEX file", true);
constexpr ArgRow ModelProcessor =
    Value("--processor", &Options::processor,
          "Processor (e.g. 16F877A) whose banks, registers and stack the model uses; without it "
          "the family's core");
constexpr ArgRow ModelAnnotations =
    Value("--annotations", &Options::annotations,
          "Annotation file (TOML) with names, comments, entries and data; without it "
          "FILE.hex.orvane.toml is used where it exists");

constexpr std::array DisassembleArgs = {
    FamilyOption,
    Value("--processor", &Options::processor, "Processor name for the LIST P= line (e.g. 16F84A)"),
    Flag("--symbolic", &Options::symbolic,
         "Write the symbolic listing: labels, register, bit and config names of the processor "
         "(--processor; without it the family's core)"),
    Value("--annotations", &Options::annotations,
          "Annotation file (TOML) for the symbolic listing; without it FILE.hex.orvane.toml is "
          "used where it exists"),
    Flag("--reasons", &Options::reasons,
         "Symbolic listing: say in a comment why the page of each CALL/GOTO and the bank of each "
         "banked file operand are known"),
    Value("-o,--output", &Options::output,
          "Write the listing to this file instead of standard output"),
    HexFile,
};

constexpr std::array ValidateArgs = {
    FamilyOption,
    Flag("--all", &Options::all, "Count for every family, fewest unmatched words first"),
    Value("--processor", &Options::processor,
          "Processor (e.g. 16F877A); without --family its family is used"),
    Flag("--symbolic", &Options::symbolic,
         "Symbolic mode: count program memory only, then the words per region of the processor "
         "(program unmatched, config, id, eeprom, outside)"),
    HexFile,
};

constexpr std::array IdentifyArgs = {HexFile};

// Positionals fill in table order, so the first bare argument is the HEX file and the second is
// the query.
constexpr std::array XrefsArgs = {
    FamilyOption,
    ModelProcessor,
    ModelAnnotations,
    HexFile,
    Positional("WHAT", &Options::query,
               "A label, a register name or an address (0x1F, 1Fh); without it, all", false),
};

// The helper functions never set textOrDot, so this function sets it on a copy. Both readers then
// accept only "text" or "dot".
constexpr ArgRow FormatOption()
{
    ArgRow row = Value("--format", &Options::format, "text, or dot for Graphviz", true);
    row.textOrDot = true;
    return row;
}

constexpr std::array CallsArgs = {FamilyOption, ModelProcessor, ModelAnnotations, FormatOption(),
                                  HexFile};

constexpr std::array ExportArgs = {FamilyOption, ModelProcessor, ModelAnnotations, HexFile};

// The long name of an option ("--output" of "-o,--output") and its short
// one ("-o"), empty where it has none.
struct Names {
    std::string_view longName;
    std::string_view shortName;
};

// Splits at the first comma. "-o,--output" gives long "--output" and short "-o", while "--family"
// gives long "--family" and an empty short name.
Names NamesOf(const ArgRow &row)
{
    const std::string_view names = row.names;
    const std::size_t comma = names.find(',');
    if (comma == std::string_view::npos) {
        return {.longName = names, .shortName = {}};
    }
    return {.longName = names.substr(comma + 1), .shortName = names.substr(0, comma)};
}

// Lets ReadQuickly refuse a bare argument that names a command, such as "calls" after
// "disassemble".
bool NamesCommand(std::string_view arg)
{
    for (const CommandInfo &info : Commands) {
        if (arg == info.name) {
            return true;
        }
    }
    return false;
}

} // namespace

// Families has no options and gets an empty span. The other spans view file-scope arrays, so they
// stay valid for the whole run.
std::span<const ArgRow> ArgsOf(Command command)
{
    switch (command) {
    case Command::Disassemble:
        return DisassembleArgs;
    case Command::Validate:
        return ValidateArgs;
    case Command::Identify:
        return IdentifyArgs;
    case Command::Xrefs:
        return XrefsArgs;
    case Command::Calls:
        return CallsArgs;
    case Command::Export:
        return ExportArgs;
    case Command::Families:
        break;
    }
    return {};
}

// Only argv[1] is compared, so a command name given later does not count.
const CommandInfo *NamedCommand(int argc, const char *const *argv)
{
    if (argc > 1) {
        const std::string_view first = argv[1];
        for (const CommandInfo &info : Commands) {
            if (first == info.name) {
                return &info;
            }
        }
    }
    return nullptr;
}

std::optional<ParsedLine> ReadQuickly(int argc, const char *const *argv)
{
    const CommandInfo *named = NamedCommand(argc, argv);
    if (named == nullptr) {
        return std::nullopt;
    }
    ParsedLine line;
    line.command = named->command;
    const std::span<const ArgRow> rows = ArgsOf(named->command);
    // Which were given; a command has fewer than 16 options and arguments.
    std::array<bool, 16> given{};
    if (rows.size() > given.size()) {
        return std::nullopt;
    }
    // Empty values are not plain, and neither is "-", so "-o -" goes to the full reader.
    const auto plain = [](std::string_view text) { return !text.empty() && text[0] != '-'; };
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // rows.size() marks "no row found".
        std::size_t found = rows.size();
        std::string_view value;
        bool inlineValue = false;
        // The name is the part before '=', or the whole argument when there is none. For example,
        // "--format=dot" gives name "--format" and value "dot".
        if (arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            const std::string_view name = arg.substr(0, equals);
            for (std::size_t k = 0; k < rows.size(); ++k) {
                if (rows[k].kind != ArgKind::Positional && NamesOf(rows[k]).longName == name) {
                    found = k;
                }
            }
            if (equals != std::string_view::npos) {
                value = arg.substr(equals + 1);
                inlineValue = true;
            }
        } else if (arg.starts_with('-')) {
            for (std::size_t k = 0; k < rows.size(); ++k) {
                if (rows[k].kind == ArgKind::Value && NamesOf(rows[k]).shortName == arg) {
                    found = k;
                }
            }
        } else {
            if (!plain(arg) || NamesCommand(arg)) {
                return std::nullopt;
            }
            // Takes the first positional row not yet given. A bare argument left over after all
            // positionals finds none and is refused below.
            for (std::size_t k = 0; k < rows.size() && found == rows.size(); ++k) {
                if (rows[k].kind == ArgKind::Positional && !given[k]) {
                    found = k;
                }
            }
            value = arg;
        }
        // An unknown option, a surplus argument, or a repeated option leaves the whole line to the
        // full reader.
        if (found == rows.size() || given[found]) {
            return std::nullopt;
        }
        const ArgRow &row = rows[found];
        given[found] = true;
        // A flag written with a value, such as "--symbolic=yes", is refused.
        if (row.kind == ArgKind::Flag) {
            if (inlineValue) {
                return std::nullopt;
            }
            line.options.*row.flag = true;
            continue;
        }
        // The value is the next argument, and ++i keeps the loop from reading it again. A value
        // option given last has no value and is refused.
        if (row.kind == ArgKind::Value && !inlineValue) {
            if (i + 1 == argc) {
                return std::nullopt;
            }
            value = argv[++i];
        }
        // For example, "--format svg" is refused here, so CLI11's check reports it.
        if (!plain(value) || (row.textOrDot && value != "text" && value != "dot")) {
            return std::nullopt;
        }
        line.options.*row.text = value;
        // Lets later code tell an explicit family from the default. The full reader sets this from
        // CLI11's count instead.
        if (row.text == &Options::family) {
            line.options.familyGiven = true;
        }
    }
    // A missing required argument, such as FILE.hex, is left for the full reader to report.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].required && !given[k]) {
            return std::nullopt;
        }
    }
    return line;
}

} // namespace orvane::cli
