#pragma once

// lib
#include "Result.h"

// Std
#include <cstdio>
#include <functional>
#include <string>

namespace orvane {

struct AtomicWriteOptions {
    // A file that must not be replaced, however it is named: the listing's
    // own input. Empty for none.
    std::string input;
    // Write through an unnamed temporary file (O_TMPFILE) where the file
    // system has one, so that not even kill -9 leaves a temporary file behind.
    // Off only to test the named fallback.
    bool unnamedTemporary = true;
    // Follow a symbolic link only as FollowOwnLinks does: for the files the
    // program keeps in a user's folders.
    bool ownLinksOnly = false;
};

// Writes a file the way a careful shell redirection would, without ever
// leaving a half-written file in place of a good one:
// - A regular file (existing or not) is written to a temporary file in its
//   folder that replaces it only once everything was written and flushed. The
//   replaced file's mode, owner and group are kept (owner and group where the
//   process may set them), and a file the user may not write is refused with
//   "Permission denied", as a shell would refuse it. A named temporary file
//   (the fallback) is removed on SIGINT, SIGTERM and SIGHUP.
// - Through a symbolic link, the file it points to is written and the link
//   kept; a dangling link gets its target created.
// - /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are written
//   through the process's own descriptor, in place: its offset and append
//   mode hold, so "-o /dev/stdout >> log" appends to the log.
// - A device, FIFO or socket is written in place, never truncated or renamed.
// The writer returns false to abandon the write. Refused with the cause.
Result<void> WriteFileAtomically(const std::string &path,
                                 const std::function<bool(std::FILE *)> &writer,
                                 const AtomicWriteOptions &options = {});

// The file a path names, the links of its last part followed (the kernel
// follows those of its folders), for a file the program keeps in a user's
// folder: a link is followed only when it belongs to the user the process
// runs as, and so does the file it leads to where that exists. Otherwise a
// link made by another user would point a program run as root at any file
// (the protected-symlink rule). Refused with the cause for such a link or a
// path that cannot be resolved.
[[nodiscard]] Result<std::string> FollowOwnLinks(const std::string &path);

// The causes FollowOwnLinks gives for a link it does not follow.
inline constexpr const char *ForeignLinkText =
    "it is a symbolic link of another user; it is not followed";
inline constexpr const char *ForeignLinkTargetText =
    "it is a symbolic link to a file of another user; it is not followed";

// The cause given when the output is the input file.
inline constexpr const char *OutputIsInputText = "it is the input file";

// True when both paths name the same existing file: the same device and
// inode, so links of either kind count.
[[nodiscard]] bool IsSameFile(const std::string &a, const std::string &b);

// The descriptor of this process that the path names (/dev/stdout is 1), or
// -1 when it names none.
[[nodiscard]] int DescriptorNamedBy(const std::string &path);

} // namespace orvane
