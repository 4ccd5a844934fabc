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
#include <sys/mman.h>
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

namespace {

// Opens path when it is a regular file of at most limit bytes: the descriptor
// (to be owned by the caller) and its size, or -1 with the cause. A whole-file
// reader names a folder as what it is not, like any other non-file.
int OpenRegular(const std::string &path, std::size_t limit, std::size_t &size, std::string &cause)
{
    Result<OpenedFile> opened = OpenRegularFile(path);
    if (!opened) {
        cause = opened.Error() == std::strerror(EISDIR) ? std::string(NotRegularFileText)
                                                        : opened.Error();
        return -1;
    }
    if (opened->size > limit) {
        cause = "over the limit of " + std::to_string(limit) + " bytes";
        return -1;
    }
    size = static_cast<std::size_t>(opened->size);
    return opened->descriptor.Release();
}

} // namespace

Result<std::string> ReadRegularFile(const std::string &path, std::size_t limit)
{
    std::size_t size = 0;
    std::string cause;
    const FileDescriptor file(OpenRegular(path, limit, size, cause));
    if (file.Get() < 0) {
        return Fail(std::move(cause));
    }
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(file.Get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Fail(std::strerror(errno));
        }
        if (n == 0) {
            break; // shrank while read: what is there is what it holds
        }
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

MappedFile::~MappedFile()
{
    if (mapped_) {
        munmap(const_cast<char *>(data_), size_);
    }
}

bool MappedFile::Open(const std::string &path, std::size_t limit, std::string &cause)
{
    if (mapped_) {
        munmap(const_cast<char *>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    std::size_t size = 0;
    const FileDescriptor file(OpenRegular(path, limit, size, cause));
    if (file.Get() < 0) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    // Populated at once: one call maps every page rather than a fault each.
    void *bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.Get(), 0);
    if (bytes == MAP_FAILED) {
        cause = std::strerror(errno);
        return false;
    }
    data_ = static_cast<const char *>(bytes);
    size_ = size;
    mapped_ = true;
    return true;
}

} // namespace orvane
