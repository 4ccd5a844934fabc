#pragma once

// lib
#include "Result.h"
#include "io/FileDescriptor.h"

// Std
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Reads a regular file of at most limit bytes: its bytes, or the cause (the
// system's text where it has one). Non-blocking, so that a FIFO in a file's
// place is refused rather than waited on.
[[nodiscard]] Result<std::string> ReadRegularFile(const std::string &path, std::size_t limit);

// A regular file of at most limit bytes, mapped read-only, for the caches read
// whole at every start: the system lends the pages it already holds instead of
// copying them into fresh memory a page at a time, which in a short run cost
// more than all the decoding. The files are replaced by renaming, never
// rewritten in place, so the mapped bytes stay as they were when opened.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile();

    // False with the cause, as ReadRegularFile gives it; an empty file maps to
    // no bytes.
    bool Open(const std::string &path, std::size_t limit, std::string &cause);
    [[nodiscard]] std::string_view Bytes() const { return {data_, size_}; }

private:
    const char *data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

} // namespace orvane
