#include "AtomicFile.h"

// Std
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

// POSIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

bool Fail(std::string *error, int code)
{
    if (error != nullptr) {
        *error = std::strerror(code != 0 ? code : EIO);
    }
    return false;
}

// Runs the writer on an open file, flushes it (and syncs it to disk when
// asked) and closes it. The file is closed however this ends; on failure
// code holds the cause.
bool WriteAndClose(std::FILE *file, const std::function<bool(std::FILE *)> &writer, bool sync,
                   int &code)
{
    bool ok = false;
    code = 0;
    try {
        errno = 0;
        ok = writer(file);
        code = errno;
        if (ok && (std::fflush(file) != 0 || std::ferror(file) != 0 ||
                   (sync && fsync(fileno(file)) != 0))) {
            ok = false;
            code = errno;
        }
    } catch (...) {
        std::fclose(file);
        throw;
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        code = errno;
    }
    return ok;
}

// A device, pipe or socket cannot be replaced by a renamed file, and must not
// be: writing to /dev/null or a pipe is meant literally.
bool WriteInPlace(const std::string &path, const std::function<bool(std::FILE *)> &writer,
                  std::string *error)
{
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return Fail(error, errno);
    }
    int code = 0;
    return WriteAndClose(file, writer, false, code) || Fail(error, code);
}

} // namespace

bool WriteFileAtomically(const std::string &requestedPath,
                         const std::function<bool(std::FILE *)> &writer, std::string *error)
{
    if (requestedPath.empty()) {
        return Fail(error, ENOENT);
    }
    std::string path = requestedPath;
    struct stat existing {};
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        return Fail(error, EISDIR);
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        return WriteInPlace(path, writer, error);
    }
    if (exists) {
        // Through a link, replace the file it points to and keep the link.
        if (char *real = realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    const std::string::size_type slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        return Fail(error, EISDIR);
    }

    const std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return Fail(error, errno);
    }
    const std::string tempPath(name.data());

    // mkstemp makes the file private; give it the mode a new file would get,
    // or the mode of the file it replaces.
    mode_t mode = 0666;
    if (S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    fchmod(fd, mode);

    std::FILE *file = fdopen(fd, "w");
    if (file == nullptr) {
        const int code = errno;
        close(fd);
        unlink(tempPath.c_str());
        return Fail(error, code);
    }

    int code = 0;
    bool ok = false;
    try {
        ok = WriteAndClose(file, writer, true, code);
    } catch (...) {
        unlink(tempPath.c_str());
        throw;
    }
    if (ok && std::rename(tempPath.c_str(), path.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        unlink(tempPath.c_str());
        return Fail(error, code);
    }
    return true;
}

} // namespace orvane
