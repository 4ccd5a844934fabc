#pragma once

// Std
#include <cstdio>
#include <functional>
#include <string>

namespace orvane {

// Writes a file through a temporary file beside it that is renamed over the
// target only once everything was written and flushed, so a failure never
// leaves a half-written file in place of a good one. The writer returns false
// to abandon the write. On failure *error (when given) holds the cause.
bool WriteFileAtomically(const std::string &path, const std::function<bool(std::FILE *)> &writer,
                         std::string *error = nullptr);

} // namespace orvane
