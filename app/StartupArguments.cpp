/*
 * Turns the desktop program's argument list into one action and at most one file name, and
 * supplies the texts printed for help and version. WantsHelpOrVersion is a quick scan that needs
 * no window, while ParseStartupArguments makes the full pass. Both stop treating arguments as
 * options at the first "--".
 */
#include "StartupArguments.h"

// lib
#include "Version.h"

namespace orvane {
namespace {

[[nodiscard]] bool IsHelp(const std::string &argument)
{
    return argument == "--help" || argument == "-h";
}

[[nodiscard]] bool IsVersion(const std::string &argument)
{
    return argument == "--version" || argument == "-v";
}

} // namespace

bool WantsHelpOrVersion(const std::vector<std::string> &arguments)
{
    for (const std::string &argument : arguments) {
        // After "--" even "--help" is a file name, so the scan stops here with false.
        if (argument == "--") {
            return false;
        }
        if (IsHelp(argument) || IsVersion(argument)) {
            return true;
        }
    }
    return false;
}

StartupArguments ParseStartupArguments(const std::vector<std::string> &arguments)
{
    StartupArguments result;
    bool optionsEnded = false;
    for (const std::string &argument : arguments) {
        // The first help, version or refused argument returns at once, so "-h -x" gives Help while
        // "-x -h" gives an error.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && IsHelp(argument)) {
            result.action = StartupArguments::Action::Help;
            return result;
        } else if (!optionsEnded && IsVersion(argument)) {
            result.action = StartupArguments::Action::Version;
            return result;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            result.action = StartupArguments::Action::Error;
            result.error = "unknown option " + argument;
            return result;
        } else if (!result.file.empty()) {
            result.action = StartupArguments::Action::Error;
            result.error = "one HEX file at a time, not " + result.file + " and " + argument;
            return result;
        } else if (argument.empty()) {
            result.action = StartupArguments::Action::Error;
            result.error = "an empty file name";
            return result;
        } else {
            result.file = argument;
        }
    }
    // An empty list gives Action::Run with no file.
    return result;
}

std::string UsageText()
{
    return "Usage: orvane [OPTIONS] [FILE.hex]\n"
           "Disassembles the program memory of a PIC microcontroller (12-bit and 14-bit\n"
           "cores) from an Intel HEX file, in a window.\n"
           "\n"
           "  FILE.hex       load this Intel HEX file at start\n"
           "  -h, --help     print this help and exit\n"
           "  -v, --version  print the version and exit\n"
           "\n"
           "The command line program orvane-cli does the same without a window.\n";
}

std::string VersionText()
{
    return std::string("orvane ") + ProgramVersion + "\n";
}

} // namespace orvane
