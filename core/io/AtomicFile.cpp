#include "io/AtomicFile.h"

// Std
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>

// POSIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

// As many links as the kernel itself follows before it gives up.
constexpr int MaxLinkHops = 40;

// Causes of ResolveTarget beyond the errno values, which are all positive.
constexpr int ForeignLink = -1;   // a link of another user
constexpr int ForeignTarget = -2; // a link to a file of another user

// The text of a cause: a link ResolveTarget does not follow, or an errno
// value (0 for one the system did not set).
std::string CauseText(int code)
{
    return code == ForeignLink     ? ForeignLinkText
           : code == ForeignTarget ? ForeignLinkTargetText
                                   : std::strerror(code != 0 ? code : EIO);
}

bool Fail(std::string *error, int code)
{
    if (error != nullptr) {
        *error = CauseText(code);
    }
    return false;
}

bool Fail(std::string *error, const char *cause)
{
    if (error != nullptr) {
        *error = cause;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Named temporary files that a signal must not leave behind. The handler may
// only use async-signal-safe calls, so the names live in fixed slots.

constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t CleanupSlots = 8;

struct CleanupSlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX]{};
};

struct CleanupTable {
    CleanupSlot slots[CleanupSlots];
    std::mutex mutex; // guards installing and restoring the handlers
    int registered = 0;
    struct sigaction previous[std::size(CleanupSignals)]{};
};

CleanupTable &Cleanup()
{
    static CleanupTable table;
    return table;
}

extern "C" void RemoveTemporariesOnSignal(int signal)
{
    CleanupTable &table = Cleanup();
    for (CleanupSlot &slot : table.slots) {
        if (slot.used.load()) {
            unlink(slot.path);
        }
    }
    // Then whatever the signal did before: usually the end of the process.
    for (std::size_t i = 0; i < std::size(CleanupSignals); ++i) {
        if (CleanupSignals[i] == signal) {
            sigaction(signal, &table.previous[i], nullptr);
        }
    }
    raise(signal);
}

// Keeps one temporary name registered for removal on a signal while it lives.
class TemporaryName {
public:
    explicit TemporaryName(const std::string &path)
    {
        if (path.size() >= PATH_MAX) {
            return;
        }
        CleanupTable &table = Cleanup();
        const std::lock_guard lock(table.mutex);
        for (CleanupSlot &slot : table.slots) {
            if (!slot.used.load()) {
                std::memcpy(slot.path, path.c_str(), path.size() + 1);
                slot.used.store(true);
                slot_ = &slot;
                break;
            }
        }
        if (slot_ != nullptr && table.registered++ == 0) {
            struct sigaction action {};
            action.sa_handler = RemoveTemporariesOnSignal;
            sigemptyset(&action.sa_mask);
            for (std::size_t i = 0; i < std::size(CleanupSignals); ++i) {
                sigaction(CleanupSignals[i], &action, &table.previous[i]);
                // A signal the process ignores stays ignored.
                if (table.previous[i].sa_handler == SIG_IGN) {
                    sigaction(CleanupSignals[i], &table.previous[i], nullptr);
                }
            }
        }
    }
    ~TemporaryName()
    {
        if (slot_ == nullptr) {
            return;
        }
        CleanupTable &table = Cleanup();
        const std::lock_guard lock(table.mutex);
        slot_->used.store(false);
        if (--table.registered == 0) {
            for (std::size_t i = 0; i < std::size(CleanupSignals); ++i) {
                sigaction(CleanupSignals[i], &table.previous[i], nullptr);
            }
        }
    }
    TemporaryName(const TemporaryName &) = delete;
    TemporaryName &operator=(const TemporaryName &) = delete;

private:
    CleanupSlot *slot_ = nullptr;
};

// ---------------------------------------------------------------------------

struct Target {
    std::string path;    // the file that gets written, links followed
    int descriptor = -1; // one of the process's own descriptors, or -1
    bool exists = false;
    struct stat info {};
};

std::string FolderOf(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows the links of the last part of the path (the folders are followed by
// the kernel) until a file, a missing name or one of our descriptors. With
// ownLinksOnly, a link or the file it leads to that another user owns gives
// ForeignLink or ForeignTarget.
int ResolveTarget(const std::string &requested, Target &target, bool ownLinksOnly = false)
{
    std::string current = requested;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        target.descriptor = DescriptorNamedBy(current);
        if (target.descriptor >= 0) {
            return 0;
        }
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return errno;
            }
            target.path = current;
            target.exists = false;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            if (ownLinksOnly && hop > 0 && info.st_uid != geteuid()) {
                return ForeignTarget;
            }
            target.path = current;
            target.exists = true;
            target.info = info;
            return 0;
        }
        if (ownLinksOnly && info.st_uid != geteuid()) {
            return ForeignLink;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(current.c_str(), link.data(), link.size());
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) >= link.size()) {
            return ENAMETOOLONG;
        }
        link.resize(static_cast<std::size_t>(length));
        current = link.starts_with('/') ? link : FolderOf(current) + "/" + link;
    }
    return ELOOP;
}

// Writes everything and flushes it to the file (and to disk when asked),
// leaving the file open. On failure code holds the cause.
bool WriteAndFlush(std::FILE *file, const std::function<bool(std::FILE *)> &writer, bool sync,
                   int &code)
{
    errno = 0;
    bool ok = writer(file);
    code = errno;
    if (ok &&
        (std::fflush(file) != 0 || std::ferror(file) != 0 || (sync && fsync(fileno(file)) != 0))) {
        ok = false;
        code = errno;
    }
    return ok;
}

// Runs the writer and closes the file however this ends; false on failure,
// with the cause in code. A writer's exception passes through.
bool WriteAndClose(std::FILE *file, const std::function<bool(std::FILE *)> &writer, bool sync,
                   int &code)
{
    bool ok = false;
    try {
        ok = WriteAndFlush(file, writer, sync, code);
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

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsInput(const struct stat &info, const AtomicWriteOptions &options)
{
    struct stat input {};
    return !options.input.empty() && stat(options.input.c_str(), &input) == 0 &&
           SameFile(info, input);
}

// Through a descriptor of our own: a copy of it shares its offset and its
// append mode, so the writing goes on where the shell put it.
bool WriteToDescriptor(int descriptor, const std::function<bool(std::FILE *)> &writer,
                       std::string *error, const AtomicWriteOptions &options)
{
    const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
        return Fail(error, errno);
    }
    struct stat info {};
    if (fstat(copy, &info) == 0 && IsInput(info, options)) {
        close(copy);
        return Fail(error, OutputIsInputText);
    }
    std::FILE *file = fdopen(copy, "w");
    if (file == nullptr) {
        const int code = errno;
        close(copy);
        return Fail(error, code);
    }
    int code = 0;
    return WriteAndClose(file, writer, false, code) || Fail(error, code);
}

// A device, FIFO or socket: written to as it is, never truncated.
bool WriteInPlace(const std::string &path, const std::function<bool(std::FILE *)> &writer,
                  std::string *error)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return Fail(error, errno);
    }
    std::FILE *file = fdopen(fd, "w");
    if (file == nullptr) {
        const int code = errno;
        close(fd);
        return Fail(error, code);
    }
    int code = 0;
    return WriteAndClose(file, writer, false, code) || Fail(error, code);
}

mode_t NewFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A short name beside the target: the target's own name may already be as
// long as a name can be.
std::string ShortTemporaryName(const std::string &folder)
{
    static std::atomic<unsigned> counter{0};
    return folder + "/.orvane-" + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

// Gives the unnamed file its name: straight at the target when there is none
// yet, else through a short-lived name renamed over the target.
int LinkIn(int fd, const Target &target, const std::string &folder)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (!target.exists) {
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = ShortTemporaryName(folder);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        const TemporaryName guard(name);
        if (std::rename(name.c_str(), target.path.c_str()) != 0) {
            const int code = errno;
            unlink(name.c_str());
            return code;
        }
        return 0;
    }
    return EEXIST;
}

bool ReplaceRegularFile(const Target &target, const std::function<bool(std::FILE *)> &writer,
                        std::string *error, const AtomicWriteOptions &options)
{
    if (target.exists && IsInput(target.info, options)) {
        return Fail(error, OutputIsInputText);
    }
    // The rename below needs only the folder's write permission; the file's
    // own is what a shell's redirection would test, so it is tested here.
    if (target.exists && faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
        return Fail(error, errno);
    }
    const std::string::size_type slash = target.path.rfind('/');
    if (target.path.empty() || slash + 1 == target.path.size()) {
        return Fail(error, EISDIR);
    }
    const std::string folder = FolderOf(target.path);

    int fd = -1;
    bool unnamed = false;
    std::string tempPath;
    if (options.unnamedTemporary && access("/proc/self/fd", X_OK) == 0) {
        fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        unnamed = fd >= 0;
    }
    if (!unnamed) {
        // No unnamed files here (or not wanted): a short visible name.
        std::string pattern = folder + "/.orvane-XXXXXX";
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            return Fail(error, errno);
        }
        tempPath = pattern;
    }
    std::optional<TemporaryName> guard;
    if (!unnamed) {
        guard.emplace(tempPath);
    }
    const auto discard = [&] {
        if (!unnamed) {
            unlink(tempPath.c_str());
        }
    };

    if (target.exists) {
        // Root replacing another user's file keeps it theirs; anyone may at
        // least keep the group when they belong to it. Ownership first: it
        // clears the set-id bits that the mode below restores.
        if (fchown(fd, target.info.st_uid, target.info.st_gid) != 0 &&
            fchown(fd, static_cast<uid_t>(-1), target.info.st_gid) != 0) {
            // Neither is needed for the write: the new file is then the
            // writer's own.
        }
    }
    fchmod(fd, target.exists ? (target.info.st_mode & 07777) : NewFileMode());

    std::FILE *file = fdopen(fd, "w");
    if (file == nullptr) {
        const int code = errno;
        close(fd);
        discard();
        return Fail(error, code);
    }

    int code = 0;
    bool ok = false;
    try {
        ok = WriteAndFlush(file, writer, true, code);
    } catch (...) {
        std::fclose(file);
        discard();
        throw;
    }
    if (unnamed) {
        if (ok) {
            code = LinkIn(fd, target, folder);
            ok = code == 0;
        }
        std::fclose(file);
        return ok || Fail(error, code);
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && std::rename(tempPath.c_str(), target.path.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        discard();
        return Fail(error, code);
    }
    return true;
}

} // namespace

int DescriptorNamedBy(const std::string &path)
{
    if (path == "/dev/stdin") {
        return 0;
    }
    if (path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string_view prefix :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
        if (!path.starts_with(prefix)) {
            continue;
        }
        const std::string_view digits = std::string_view(path).substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return -1;
        }
        return std::atoi(std::string(digits).c_str());
    }
    return -1;
}

bool IsSameFile(const std::string &a, const std::string &b)
{
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && SameFile(first, second);
}

Result<std::string> FollowOwnLinks(const std::string &path)
{
    Target resolved;
    if (const int code = ResolveTarget(path, resolved, true); code != 0) {
        return Fail(CauseText(code));
    }
    return resolved.descriptor >= 0 ? path : resolved.path;
}

namespace {

bool WriteAtomically(const std::string &path, const std::function<bool(std::FILE *)> &writer,
                     std::string *error, const AtomicWriteOptions &options)
{
    if (path.empty()) {
        return Fail(error, ENOENT);
    }
    Target target;
    if (const int code = ResolveTarget(path, target, options.ownLinksOnly); code != 0) {
        return Fail(error, code);
    }
    if (target.descriptor >= 0) {
        return WriteToDescriptor(target.descriptor, writer, error, options);
    }
    if (target.exists && S_ISDIR(target.info.st_mode)) {
        return Fail(error, EISDIR);
    }
    if (target.exists && !S_ISREG(target.info.st_mode)) {
        if (IsInput(target.info, options)) {
            return Fail(error, OutputIsInputText);
        }
        return WriteInPlace(target.path, writer, error);
    }
    return ReplaceRegularFile(target, writer, error, options);
}

} // namespace

Result<void> WriteFileAtomically(const std::string &path,
                                 const std::function<bool(std::FILE *)> &writer,
                                 const AtomicWriteOptions &options)
{
    std::string cause;
    if (!WriteAtomically(path, writer, &cause, options)) {
        return Fail(std::move(cause));
    }
    return {};
}

} // namespace orvane
