#pragma once

// Std
#include <string>
#include <vector>

namespace orvane {

// What the desktop program was asked to do on its command line.
struct StartupArguments {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string file;  // the HEX file to load at start, empty for none
    std::string error; // why the arguments were refused, for Action::Error
};

// Looks only for --help (-h) and --version (-v), which need no display and no
// window: true when one of them is there, before a "--".
[[nodiscard]] bool WantsHelpOrVersion(const std::vector<std::string> &arguments);

// The program's own arguments, without the program name and after the UI
// toolkit took its own: --help, --version and at most one file. Anything
// after "--" is a file name.
[[nodiscard]] StartupArguments ParseStartupArguments(const std::vector<std::string> &arguments);

[[nodiscard]] std::string UsageText();
[[nodiscard]] std::string VersionText();

} // namespace orvane
