#pragma once

// Std
#include <cstddef>
#include <cstdio>

namespace orvane {

// Exit statuses of orvane-cli.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFileError = 1;
inline constexpr int ExitUsage = 2;
// The file was read, but some of its records were bad and left out.
inline constexpr int ExitBadRecords = 3;
// The listing was written, but the annotation file was refused and none of it
// applied. Bad records of the HEX file (3) take precedence: they are about
// the words themselves.
inline constexpr int ExitBadAnnotations = 4;

// At most this many messages about bad records per file; then one line with
// the number of the further ones.
inline constexpr std::size_t CliMessageLimit = 100;

// Runs orvane-cli with the given arguments, writing results to out and
// messages to err. Returns the exit status.
int RunCommandLine(int argc, const char *const *argv, std::FILE *out, std::FILE *err);

} // namespace orvane
