// lib
#include "io/RegularFile.h"
#include "TestSupport.h"

// Std
#include <string>

// POSIX
#include <sys/stat.h>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::TempDir;

// The mapping the caches are read through takes and refuses exactly what the
// plain read does, with the same cause, and gives the same bytes.
TEST(RegularFile, MappedFileAgreesWithTheRead)
{
    const TempDir dir;
    const std::string bytes("\0cache\xFF bytes\n", 14);
    const std::string file = dir.Write("cache.bin", bytes);
    const std::string empty = dir.Write("empty.bin", "");
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    struct Case {
        const char *name;
        std::string path;
        std::size_t limit;
        bool ok;
        std::string cause; // part of it
    };
    const Case cases[] = {
        {"whole file", file, 1024, true, ""},
        {"at the limit", file, bytes.size(), true, ""},
        {"over the limit", file, bytes.size() - 1, false, "over the limit of 13 bytes"},
        {"empty", empty, 1024, true, ""},
        {"missing", dir.File("missing.bin"), 1024, false, "No such file"},
        {"a folder", dir.Path().string(), 1024, false, "not a regular file"},
        {"a FIFO, not waited on", dir.File("fifo"), 1024, false, "not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> read = ReadRegularFile(c.path, c.limit);
        EXPECT_EQ(read.HasValue(), c.ok);
        MappedFile mapped;
        std::string mapCause;
        EXPECT_EQ(mapped.Open(c.path, c.limit, mapCause), c.ok);
        EXPECT_EQ(mapCause, read ? std::string() : read.Error());
        EXPECT_NE(mapCause.find(c.cause), std::string::npos) << mapCause;
        if (c.ok) {
            EXPECT_EQ(mapped.Bytes(), *read);
        } else {
            EXPECT_TRUE(mapped.Bytes().empty());
        }
    }
    // Opened again, a mapping lets go of the first file.
    MappedFile mapped;
    std::string cause;
    ASSERT_TRUE(mapped.Open(file, 1024, cause));
    ASSERT_FALSE(mapped.Open(dir.File("missing.bin"), 1024, cause));
    EXPECT_TRUE(mapped.Bytes().empty());
    ASSERT_TRUE(mapped.Open(file, 1024, cause));
    EXPECT_EQ(mapped.Bytes(), bytes);
}

} // namespace
} // namespace orvane
