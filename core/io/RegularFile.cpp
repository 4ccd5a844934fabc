#include "io/RegularFile.h"

// lib
#include "io/FileDescriptor.h"

// Std
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

// POSIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

Result<OpenedFile> OpenRegularFile(const std::string &path)
{
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        return Fail(std::strerror(errno));
    }
    struct stat info {};
    if (fstat(file.Get(), &info) != 0) {
        return Fail(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return Fail(S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : NotRegularFileText);
    }
    return OpenedFile{std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

bool ReadRegularFile(const std::string &path, std::size_t limit, std::string &text,
                     std::string &cause)
{
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        cause = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(file.Get(), &info) != 0) {
        cause = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        cause = "not a regular file";
        return false;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        cause = "over the limit of " + std::to_string(limit) + " bytes";
        return false;
    }
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(file.Get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            cause = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            break; // shrank while read: what is there is what it holds
        }
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return true;
}

} // namespace orvane
