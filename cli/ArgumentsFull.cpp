// The full reader of the command line, CLI11's. Its file-scope objects (its
// validators, the standard streams) are made only when it is first used:
// see RunDeferredInit.

#include "Arguments.h"

// lib
#include "BuildConfig.h"
#include "CommandLine.h"
#include "DeferredInit.h"

// CLI11
#include <CLI/CLI.hpp>

// Std
#include <algorithm>
#include <vector>

namespace orvane::cli {
namespace {

// For the names a and b this builds: Family: one of "a", "b".
std::string FamilyHelp()
{
    std::string help = "Family: one of ";
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        help += (i == 0 ? "\"" : ", \"") + std::string(FamilyNames[i]) + "\"";
    }
    return help;
}

// Registers each table row with CLI11, bound to the same Options member the quick reader writes. A
// name without dashes, such as "FILE.hex", becomes a positional.
void AddOptions(CLI::App &command, Command which, Options &options)
{
    for (const ArgRow &row : ArgsOf(which)) {
        const std::string help = row.help != nullptr ? row.help : FamilyHelp();
        if (row.kind == ArgKind::Flag) {
            command.add_flag(row.names, options.*row.flag, help);
            continue;
        }
        CLI::Option *option = command.add_option(row.names, options.*row.text, help);
        if (row.required) {
            option->required();
        }
        if (row.textOrDot) {
            option->check(CLI::IsMember({"text", "dot"}));
        }
        if (row.showDefault) {
            // The help then shows the member's current value, such as "text" for --format.
            option->capture_default_str();
        }
    }
}

} // namespace

// Every subcommand binds to the one line.options, and at most one is parsed, so their members do
// not clash.
ParsedLine ReadFully(int argc, const char *const *argv, const CommandInfo *named, std::FILE *out,
                     std::FILE *err)
{
    RunDeferredInit(); // before the first of CLI11's objects is used
    CLI::App app("Orvane: disassembles the program memory of a PIC microcontroller "
                 "(12-bit, 14-bit and 16-bit cores) from an Intel HEX file.",
                 "orvane-cli");
    app.set_version_flag("--version", ProgramVersion);
    // Exactly one subcommand, so a line naming none or two ends as a ParseError.
    app.require_subcommand(1);

    ParsedLine line;
    std::vector<std::pair<Command, CLI::App *>> commands;
    for (const CommandInfo &info : Commands) {
        if (named == nullptr || named == &info) {
            CLI::App *command = app.add_subcommand(info.name, info.description);
            AddOptions(*command, info.command, line.options);
            commands.emplace_back(info.command, command);
        }
    }

    // Help and version go to out with ExitOk, and any other parse error goes to err with
    // ExitUsage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), out);
        line.exit = ExitOk;
        return line;
    } catch (const CLI::CallForAllHelp &) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), out);
        line.exit = ExitOk;
        return line;
    } catch (const CLI::CallForVersion &) {
        std::fprintf(out, "%s\n", ProgramVersion);
        line.exit = ExitOk;
        return line;
    } catch (const CLI::ParseError &e) {
        std::fprintf(err, "orvane-cli: %s\nRun with --help for more information.\n", e.what());
        line.exit = ExitUsage;
        return line;
    }

    // The subcommand CLI11 parsed decides line.command.
    const auto parsed = std::find_if(commands.begin(), commands.end(),
                                     [](const auto &command) { return command.second->parsed(); });
    if (parsed == commands.end()) {
        line.exit = ExitUsage; // require_subcommand has refused this already
        return line;
    }
    const CLI::App &command = *parsed->second;
    line.command = parsed->first;
    // identify has no --family, so the option is looked up first rather than asking count about an
    // option the command lacks.
    line.options.familyGiven =
        command.get_option_no_throw("--family") != nullptr && command.count("--family") > 0;
    return line;
}

} // namespace orvane::cli
