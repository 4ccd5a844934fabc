#pragma once

// Std
#include <cstdio>

namespace orvane {

// Exit statuses of orvane-cli.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFileError = 1;
inline constexpr int ExitUsage = 2;

// Runs orvane-cli with the given arguments, writing results to out and
// messages to err. Returns the exit status.
int RunCommandLine(int argc, const char *const *argv, std::FILE *out, std::FILE *err);

} // namespace orvane
