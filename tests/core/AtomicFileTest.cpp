// lib
#include "AtomicFile.h"
#include "TestSupport.h"

// Std
#include <filesystem>
#include <stdexcept>

// POSIX
#include <sys/stat.h>
#include <unistd.h>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::ReadAll;
using test::TempDir;

std::size_t EntriesIn(const std::filesystem::path &dir)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir)) {
        ++n;
    }
    return n;
}

bool WriteText(std::FILE *file, const char *text)
{
    return std::fputs(text, file) >= 0;
}

TEST(AtomicFile, ReplacesOnlyWhenEverythingWasWritten)
{
    TempDir dir;
    const std::string path = dir.Write("out.asm", "good listing\n");
    chmod(path.c_str(), 0640);

    std::string error;
    EXPECT_FALSE(WriteFileAtomically(
        path, [](std::FILE *f) { return WriteText(f, "half") && false; }, &error));
    EXPECT_EQ(ReadAll(path), "good listing\n");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "the temporary file is left behind";

    EXPECT_THROW(WriteFileAtomically(path,
                                     [](std::FILE *f) -> bool {
                                         WriteText(f, "half");
                                         throw std::runtime_error("writer failed");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(ReadAll(path), "good listing\n");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);

    EXPECT_TRUE(WriteFileAtomically(
        path, [](std::FILE *f) { return WriteText(f, "new\n"); }, &error));
    EXPECT_EQ(ReadAll(path), "new\n");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file's mode is kept";
}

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
    std::filesystem::create_directory(dir.File("sub"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(
            c.path, [](std::FILE *f) { return WriteText(f, "x"); }, &error));
        EXPECT_EQ(error, c.cause);
    }
}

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
    std::string error;
    EXPECT_TRUE(WriteFileAtomically(
        "/dev/null", [](std::FILE *f) { return WriteText(f, "x"); }, &error))
        << error;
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
    std::string error;
    const bool ok = WriteFileAtomically(
        dir.File("out.asm"),
        [](std::FILE *f) {
            std::FILE *full = std::fopen("/dev/full", "w");
            const bool wrote =
                full != nullptr && std::fputs("x", full) >= 0 && std::fflush(full) == 0;
            if (full != nullptr) {
                std::fclose(full);
            }
            return wrote && WriteText(f, "x");
        },
        &error);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.asm")));
}

} // namespace
} // namespace orvane
