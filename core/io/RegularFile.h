#pragma once

// Std
#include <cstddef>
#include <string>

namespace orvane {

// Reads a regular file of at most limit bytes; false with the cause (the
// system's text where it has one). Non-blocking, so that a FIFO in a file's
// place is refused rather than waited on.
bool ReadRegularFile(const std::string &path, std::size_t limit, std::string &text,
                     std::string &cause);

} // namespace orvane
