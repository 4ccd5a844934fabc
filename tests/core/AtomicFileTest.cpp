// lib
#include "io/AtomicFile.h"
#include "TestSupport.h"

// Std
#include <filesystem>
#include <functional>
#include <stdexcept>

// POSIX
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::ReadAll;
using test::TempDir;

// Counts the entries of a directory. `directory_iterator` leaves out "." and "..", so a folder
// that holds only the target gives 1, and any temporary file left beside it raises the count.
std::size_t EntriesIn(const std::filesystem::path &dir)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir)) {
        ++n;
    }
    return n;
}

// Turns the return of `fputs` (nonnegative on success, EOF on error) into the bool that every
// writer callback here returns.
bool WriteText(std::FILE *file, const char *text)
{
    return std::fputs(text, file) >= 0;
}

// The cause a write was refused with; "" where it was written.
std::string CauseOf(const Result<void> &written)
{
    // A success maps to the empty string, so one `EXPECT_EQ` against a `strerror` text checks both
    // that the write failed and why.
    return written ? std::string() : written.Error();
}

// The same existing file meets three writers in turn: one that reports failure, one that throws
// and one that succeeds. The first two must leave the old content and a single directory entry.
// The last must replace the content and keep the 0640 mode.
TEST(AtomicFile, ReplacesOnlyWhenEverythingWasWritten)
{
    TempDir dir;
    const std::string path = dir.Write("out.asm", "good listing\n");
    chmod(path.c_str(), 0640);

    // The `&& false` makes the writer return false only after bytes have already gone into the
    // temporary file, so partial output must never reach the target.
    EXPECT_FALSE(
        WriteFileAtomically(path, [](std::FILE *f) { return WriteText(f, "half") && false; }));
    EXPECT_EQ(ReadAll(path), "good listing\n");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "the temporary file is left behind";

    // The writer's exception is expected to come out of `WriteFileAtomically` unchanged rather
    // than as a failed Result, and still leave no temporary file.
    EXPECT_THROW(WriteFileAtomically(path,
                                     [](std::FILE *f) -> bool {
                                         WriteText(f, "half");
                                         throw std::runtime_error("writer failed");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(ReadAll(path), "good listing\n");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);

    EXPECT_TRUE(WriteFileAtomically(path, [](std::FILE *f) { return WriteText(f, "new\n"); }));
    EXPECT_EQ(ReadAll(path), "new\n");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    // Uses `stat` so that `st_mode` can be masked to the permission bits and compared with the
    // octal value given to `chmod` above.
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file's mode is kept";
}

// Each case pairs an unusable path with the exact `strerror` text expected as the cause: a missing
// parent folder, the directory itself, a directory named with a trailing slash, and the empty
// path.
TEST(AtomicFile, FailuresNameTheCause)
{
    TempDir dir;
    struct Case {
        std::string path;
        const char *cause;
    };
    const Case cases[] = {
        {dir.File("missing/out.asm"), "No such file or directory"},
        {dir.Path().string(), "Is a directory"},
        {dir.File("sub") + "/", "Is a directory"},
        {"", "No such file or directory"},
    };
    // Created after the cases are built but before they run, because "sub/" must exist as a
    // directory to give "Is a directory" rather than "No such file or directory".
    std::filesystem::create_directory(dir.File("sub"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(
            CauseOf(WriteFileAtomically(c.path, [](std::FILE *f) { return WriteText(f, "x"); })),
            c.cause);
    }
}

// Writing through a symlink must leave the link a link and put the content into the file it points
// to. Two entries must remain: the link and the real file, with no temporary.
TEST(AtomicFile, LinksAndSpecialFilesAreNotReplaced)
{
    TempDir dir;
    const std::string real = dir.Write("real.asm", "old\n");
    const std::string link = dir.File("link.asm");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    EXPECT_TRUE(WriteFileAtomically(link, [](std::FILE *f) { return WriteText(f, "new\n"); }));
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced by a plain file";
    EXPECT_EQ(ReadAll(real), "new\n");
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);

    // A device is written to, never swapped for a plain file.
    EXPECT_EQ(
        CauseOf(WriteFileAtomically("/dev/null", [](std::FILE *f) { return WriteText(f, "x"); })),
        "");
    // `/dev/null` must still be a character device afterwards, which shows it was written to and
    // not renamed over.
    struct stat info {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(AtomicFile, FullDeviceIsReported)
{
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // Writing through a full device fails at flush time; nothing is renamed.
    TempDir dir;
    const Result<void> written = WriteFileAtomically(dir.File("out.asm"), [](std::FILE *f) {
        std::FILE *full = std::fopen("/dev/full", "w");
        // The `&&` chain stops at the first failing step. A write to `/dev/full` is expected to
        // fail when flushed, so `wrote` is false, `WriteText` on `f` is skipped and the writer
        // returns false.
        const bool wrote = full != nullptr && std::fputs("x", full) >= 0 && std::fflush(full) == 0;
        if (full != nullptr) {
            std::fclose(full);
        }
        return wrote && WriteText(f, "x");
    });
    EXPECT_FALSE(written);
    // Because the writer failed and the target did not exist before, nothing named out.asm may
    // appear.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.asm")));
}

// ---------------------------------------------------------------------------
// Outputs that must not be replaced, or not by a rename.

TEST(AtomicFile, RefusesToReplaceItsInputHoweverNamed)
{
    // The input is reached under four names: itself, a relative symlink, a hard link and a path
    // through "sub/..". Each write must be refused with `OutputIsInputText`, so the check has to
    // compare files, not name strings.
    TempDir dir;
    const std::string input = dir.Write("x.hex", ":00000001FF\n");
    ASSERT_EQ(symlink("x.hex", dir.File("soft.hex").c_str()), 0);
    // A hard link is a second directory entry for the same file, so no comparison of path text
    // could catch it.
    ASSERT_EQ(link(input.c_str(), dir.File("hard.hex").c_str()), 0);
    std::filesystem::create_directory(dir.File("sub"));
    for (const std::string &name :
         {input, dir.File("soft.hex"), dir.File("hard.hex"), dir.File("sub/../x.hex")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CauseOf(WriteFileAtomically(
                      name, [](std::FILE *f) { return WriteText(f, "listing\n"); }, {input})),
                  OutputIsInputText);
        EXPECT_EQ(ReadAll(input), ":00000001FF\n");
        // `IsSameFile` must agree with the refusal for every alias, and must be false when the
        // second path does not exist.
        EXPECT_TRUE(IsSameFile(name, input));
    }
    EXPECT_FALSE(IsSameFile(input, dir.File("missing.hex")));
    // Another file is written as usual.
    EXPECT_TRUE(WriteFileAtomically(
        dir.File("x.asm"), [](std::FILE *f) { return WriteText(f, "listing\n"); }, {input}));
}

using test::AsNobody;
using test::Nobody;
using test::NoGroup;

TEST(AtomicFile, ReadOnlyTargetIsRefusedAsAShellWould)
{
    TempDir dir;
    // The folder may be written, so only the file's own mode stands in the way
    // of the rename, which would otherwise replace it.
    chmod(dir.Path().c_str(), 0777);
    const std::string path = dir.Write("ro.asm", "keep\n");
    chmod(path.c_str(), 0444);
    // Returns 0 for the expected refusal, 1 if the write went through and 2 for any other cause. A
    // plain int keeps the three outcomes apart when the check runs through `AsNobody`.
    const auto attempt = [&path] {
        const Result<void> written =
            WriteFileAtomically(path, [](std::FILE *f) { return WriteText(f, "new\n"); });
        if (written) {
            return 1;
        }
        return written.Error() == "Permission denied" ? 0 : 2;
    };
    // Running as root would pass the permission check, so the file and folder are handed to
    // `Nobody` and the attempt runs through `AsNobody`.
    if (geteuid() == 0) {
        // Root may write anything, as with a shell; the user nobody may not.
        ASSERT_EQ(chown(path.c_str(), Nobody, NoGroup), 0);
        ASSERT_EQ(chown(dir.Path().c_str(), Nobody, NoGroup), 0);
        EXPECT_EQ(AsNobody(attempt), 0);
    } else {
        EXPECT_EQ(attempt(), 0);
    }
    EXPECT_EQ(ReadAll(path), "keep\n");
    // A refused write must leave no temporary file beside the read-only target.
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

// Both temporary-file strategies must leave the replaced file with its original uid, gid and mode.
// The 07777 mask also covers the setuid, setgid and sticky bits.
TEST(AtomicFile, KeepsOwnerGroupAndMode)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can write a file that another user owns";
    }
    TempDir dir;
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        // Each round recreates the file and reapplies owner and mode, so the second round does not
        // depend on what the first left behind.
        const std::string path = dir.Write("theirs.asm", "old\n");
        ASSERT_EQ(chown(path.c_str(), Nobody, NoGroup), 0);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        AtomicWriteOptions options;
        options.unnamedTemporary = unnamed;
        ASSERT_TRUE(WriteFileAtomically(
            path, [](std::FILE *f) { return WriteText(f, "new\n"); }, options));
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, Nobody);
        EXPECT_EQ(info.st_gid, NoGroup);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(ReadAll(path), "new\n");
    }
}

// Points the descriptor at the file for the duration of the object.
class Redirect {
public:
    // `saved_` holds a duplicate of the original descriptor so the destructor can point `target`
    // back at it. `fflush(nullptr)` first empties every stdio output buffer, so text buffered
    // before the swap does not land in the redirected file.
    Redirect(int target, int fd) : target_(target), saved_(dup(target))
    {
        std::fflush(nullptr);
        dup2(fd, target);
    }
    // Restoring and then closing the saved copy returns `target` to its old file and leaves no
    // extra descriptor open.
    ~Redirect()
    {
        dup2(saved_, target_);
        close(saved_);
    }
    // Copies are deleted because two objects would both restore and close the same `saved_`
    // descriptor.
    Redirect(const Redirect &) = delete;
    Redirect &operator=(const Redirect &) = delete;

private:
    int target_;
    int saved_;
};

TEST(AtomicFile, OwnDescriptorsAreWrittenInPlace)
{
    struct Case {
        const char *name;
        int flags;     // how the shell opened the file
        bool onStdout; // through /dev/stdout, else /proc/self/fd/N
        const char *expected;
    };
    // The file already holds "log\n" and the descriptor stands after it, as
    // after ">> log" or after earlier output to the same descriptor.
    const Case cases[] = {
        {"AppendedStdout", O_WRONLY | O_APPEND, true, "log\nlisting\n"},
        {"StdoutAfterEarlierOutput", O_WRONLY, true, "log\nlisting\n"},
        {"AppendedProcSelfFd", O_WRONLY | O_APPEND, false, "log\nlisting\n"},
        {"ProcSelfFdAfterEarlierOutput", O_RDWR, false, "log\nlisting\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string log = dir.Write("log", "log\n");
        const int fd = open(log.c_str(), c.flags);
        ASSERT_GE(fd, 0);
        // Seeking to offset 4, the length of "log\n", imitates earlier output for the cases opened
        // without `O_APPEND`.
        ASSERT_EQ(lseek(fd, 0, SEEK_END), 4);
        Result<void> written;
        if (c.onStdout) {
            // The Redirect lives only in this block, so standard output points back at its old
            // file before `fd` is closed and before the checks below print anything.
            const Redirect redirect(1, fd);
            written = WriteFileAtomically("/dev/stdout",
                                          [](std::FILE *f) { return WriteText(f, "listing\n"); });
        } else {
            written = WriteFileAtomically("/proc/self/fd/" + std::to_string(fd),
                                          [](std::FILE *f) { return WriteText(f, "listing\n"); });
        }
        close(fd);
        EXPECT_EQ(CauseOf(written), "");
        EXPECT_EQ(ReadAll(log), c.expected);
        // A single entry shows that no temporary file was created next to the log.
        EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    }

    // A pipe is written, not replaced.
    int ends[2];
    // A pipe cannot be renamed over, so writing "/dev/fd/N" for its write end must send the six
    // bytes of "piped\n" into the pipe, where `read` finds them.
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_TRUE(WriteFileAtomically("/dev/fd/" + std::to_string(ends[1]),
                                    [](std::FILE *f) { return WriteText(f, "piped\n"); }));
    close(ends[1]);
    char buffer[16] = {};
    EXPECT_EQ(read(ends[0], buffer, sizeof buffer), 6);
    close(ends[0]);
    EXPECT_STREQ(buffer, "piped\n");

    // `DescriptorNamedBy` maps "/dev/stderr" to 2 and "/proc/self/fd/N" to N. A non-digit in the
    // number, or extra characters after a stream name, gives -1.
    EXPECT_EQ(DescriptorNamedBy("/dev/stderr"), 2);
    EXPECT_EQ(DescriptorNamedBy("/proc/self/fd/17"), 17);
    EXPECT_EQ(DescriptorNamedBy("/proc/self/fd/1x"), -1);
    EXPECT_EQ(DescriptorNamedBy("/dev/stdout2"), -1);
}

TEST(AtomicFile, DanglingLinkGetsItsTargetCreated)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("sub"));
    // link -> sub/middle -> target.asm (relative to sub), which does not exist.
    ASSERT_EQ(symlink("sub/middle", dir.File("link.asm").c_str()), 0);
    ASSERT_EQ(symlink("target.asm", dir.File("sub/middle").c_str()), 0);
    ASSERT_EQ(CauseOf(WriteFileAtomically(dir.File("link.asm"),
                                          [](std::FILE *f) { return WriteText(f, "made\n"); })),
              "");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.asm")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("sub/middle")));
    EXPECT_EQ(ReadAll(dir.File("sub/target.asm")), "made\n");

    // A loop of links is an error, not a hang.
    ASSERT_EQ(symlink("loop-b", dir.File("loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", dir.File("loop-b").c_str()), 0);
    EXPECT_EQ(CauseOf(WriteFileAtomically(dir.File("loop-a"),
                                          [](std::FILE *f) { return WriteText(f, "x"); })),
              std::strerror(ELOOP));
}

TEST(AtomicFile, EveryNameTheFileSystemTakes)
{
    TempDir dir;
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        AtomicWriteOptions options;
        options.unnamedTemporary = unnamed;
        // A 248-character name and a `NAME_MAX` name are both created and then replaced under each
        // temporary strategy, so writing must work right up to the longest name the file system
        // accepts.
        for (const std::size_t length : {std::size_t{248}, std::size_t{NAME_MAX}}) {
            const std::string path = dir.File(std::string(length, 'n'));
            for (const char *text : {"first\n", "second\n"}) { // create, then replace
                EXPECT_EQ(CauseOf(WriteFileAtomically(
                              path, [text](std::FILE *f) { return WriteText(f, text); }, options)),
                          "")
                    << length;
                EXPECT_EQ(ReadAll(path), text);
            }
            std::filesystem::remove(path);
        }
        // One character past `NAME_MAX` must fail with `ENAMETOOLONG` and create nothing.
        EXPECT_EQ(CauseOf(WriteFileAtomically(
                      dir.File(std::string(NAME_MAX + 1, 'n')),
                      [](std::FILE *f) { return WriteText(f, "x"); }, options)),
                  std::strerror(ENAMETOOLONG));
        // Zero entries: each name that fit was removed after its round, and the too-long one left
        // no temporary file.
        EXPECT_EQ(EntriesIn(dir.Path()), 0u);
    }
}

TEST(AtomicFile, NoTemporaryFileAfterAKill)
{
    struct Case {
        const char *name;
        bool unnamed;
        int signal;
    };
    // kill -9 cannot be caught: only an unnamed temporary file survives it
    // without a trace. The named one is removed on the signals that can be.
    const Case cases[] = {
        {"UnnamedKill", true, SIGKILL}, {"UnnamedTerm", true, SIGTERM},
        {"UnnamedInt", true, SIGINT},   {"NamedTerm", false, SIGTERM},
        {"NamedInt", false, SIGINT},    {"NamedHangUp", false, SIGHUP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("out.asm", "good listing\n");
        // The child writes one byte to this pipe only after its first block is flushed. The parent
        // waits for it, so the signal arrives while the temporary file exists.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            AtomicWriteOptions options;
            options.unnamedTemporary = c.unnamed;
            (void)WriteFileAtomically(
                path,
                [&ready](std::FILE *f) {
                    // A 1 MiB block (1 << 20 = 1,048,576 bytes) is written and flushed before the
                    // ready byte is sent.
                    const std::string block(1 << 20, 'x');
                    std::fwrite(block.data(), 1, block.size(), f);
                    std::fflush(f);
                    (void)!write(ready[1], "w", 1);
                    // This loop never ends, so the child leaves only through the signal. The
                    // `return true` only gives the lambda its bool type.
                    for (;;) { // a listing that takes its time
                        std::fwrite(block.data(), 1, 4096, f);
                        usleep(1000);
                    }
                    return true;
                },
                options);
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        // A named temporary adds a second entry while the write is under way. An unnamed one may
        // add none, hence the lower bound of 1 for those cases.
        EXPECT_GE(EntriesIn(dir.Path()), c.unnamed ? 1u : 2u); // mid-write
        kill(child, c.signal);
        int status = 0;
        waitpid(child, &status, 0);
        // The child must have ended by the very signal sent, so any cleanup that runs for a named
        // temporary must still end the process by that signal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "a temporary file was left behind";
        EXPECT_EQ(ReadAll(path), "good listing\n");
    }
}

TEST(AtomicFile, HandlersAreRestoredAfterTheWrite)
{
    TempDir dir;
    AtomicWriteOptions options;
    options.unnamedTemporary = false;
    // Reads the SIGTERM disposition without changing it (a null new action), before and after a
    // named-temporary write, and requires both to match.
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    ASSERT_TRUE(WriteFileAtomically(
        dir.File("out.asm"), [](std::FILE *f) { return WriteText(f, "x"); }, options));
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

} // namespace
} // namespace orvane
