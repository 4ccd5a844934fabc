#pragma once

// lib
#include "Result.h"
#include "io/FileDescriptor.h"

// Std
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

// The cause given for a path that names a device, FIFO or socket.
inline constexpr const char *NotRegularFileText = "not a regular file";

struct OpenedFile {
    FileDescriptor descriptor;
    std::uint64_t size = 0;
};

// Opens a regular file for reading, or says why not: the system's text, the
// one for a folder, or NotRegularFileText, since a device can be endless
// (/dev/zero) and a FIFO can wait for ever. Opening does not block, so that a
// FIFO in a file's place is refused rather than waited on.
[[nodiscard]] Result<OpenedFile> OpenRegularFile(const std::string &path);

// Reads a regular file of at most limit bytes; false with the cause (the
// system's text where it has one). Non-blocking, so that a FIFO in a file's
// place is refused rather than waited on.
bool ReadRegularFile(const std::string &path, std::size_t limit, std::string &text,
                     std::string &cause);

} // namespace orvane
