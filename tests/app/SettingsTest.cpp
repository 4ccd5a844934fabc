// lib
#include "Settings.h"
#include "TestSupport.h"
#include "io/AtomicFile.h"

// GoogleTest
#include <gtest/gtest.h>

// Std
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// POSIX
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

// Returns nullopt when the file cannot be opened, so comparing the result with a string also fails
// when the file is missing.
std::optional<std::string> Slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // The two stream iterators copy every byte up to end of file into the string, with no line-end
    // translation, since the stream is opened in binary mode.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the content exactly as given, with no line-end translation, and replaces any earlier file
// at the path.
void Spit(const fs::path &path, const std::string &content)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the code under test opens it.
    std::ofstream(path, std::ios::binary) << content;
}

// One row of the read table: the file's bytes or none, what is asked for, the default, and the
// text expected back.
struct ReadCase {
    const char *name;
    std::optional<std::string> file; // nullopt: no file at all
    const char *section;
    const char *key;
    std::string defaultValue;
    std::string expected;
};

// GoogleTest finds this overload for the parameter type and prints only the row's name in failure
// messages, not its long byte strings.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReadProfileStringTest : public ::testing::TestWithParam<ReadCase> {};

// Each row writes its file into a fresh folder of its own, so no row sees another row's file.
TEST_P(ReadProfileStringTest, GivesStoredValueOrDefault)
{
    const ReadCase &c = GetParam();
    TempDir dir;
    const fs::path ini = dir.Path() / "ORVANE.INI";
    // With nullopt no file is made, so the read meets a path that does not exist.
    if (c.file) {
        Spit(ini, *c.file);
    }
    EXPECT_EQ(ReadProfileString(ini.string(), c.section, c.key, c.defaultValue), c.expected);
}

// At 2000 bytes it is longer than the 1022 bytes a read gives back, so rows that use it show the
// cut.
const std::string Long2000(2000, 'x');

// The last argument names each instance after its row, so row names must stay unique and valid as
// test names. In CutDoesNotSplitCharacter, 1021 z's plus the two bytes of one character make 1023,
// so a cut at 1022 would fall inside the character and only the 1021 z's are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadProfileStringTest,
    ::testing::Values(
        ReadCase{"NoFile", std::nullopt, "Option", "Family", "PIC16xx (14bit)", "PIC16xx (14bit)"},
        ReadCase{"EmptyFile", "", "Option", "Family", "dflt", "dflt"},
        ReadCase{"Exact", "[Option]\nProcessor=16F84A\n", "Option", "Processor", "", "16F84A"},
        ReadCase{"NamesIgnoreCase", "[OPTION]\nPROCESSOR=16F627\n", "Option", "Processor", "",
                 "16F627"},
        ReadCase{"BlanksAroundNamesDoNotCount", "  [ Option ]  \n\tProcessor  =16F627\n", "Option",
                 "Processor", "", "16F627"},
        ReadCase{"ValueKeptAsStored", "[Option]\nFamily= PIC14xx ;x=y\n", "Option", "Family", "",
                 " PIC14xx ;x=y"},
        ReadCase{"PresentButEmptyIsNotDefault", "[Option]\nFamily=\n", "Option", "Family",
                 "PIC16xx (14bit)", ""},
        ReadCase{"KeyOfOtherSectionDoesNotCount",
                 "[File]\nProcessor=wrong\n[Option]\nFamily=PIC12xx\n", "Option", "Processor",
                 "none", "none"},
        ReadCase{"KeyBeforeAnySectionDoesNotCount", "Processor=wrong\n[Option]\n", "Option",
                 "Processor", "none", "none"},
        ReadCase{"FirstSectionAndKeyWin",
                 "[Option]\nFamily=first\nFamily=second\n[Option]\nFamily=third\n", "Option",
                 "Family", "", "first"},
        ReadCase{"CommentLineIsNoKey", "[Option]\n;Processor=commented\n", "Option", "Processor",
                 "none", "none"},
        ReadCase{"WindowsLineEnds", "[File]\r\nLastFile=/tmp/a b.hex\r\n", "File", "LastFile", "",
                 "/tmp/a b.hex"},
        ReadCase{"LastLineWithoutLineEnd", "[File]\nLastFile=/x.hex", "File", "LastFile", "",
                 "/x.hex"},
        ReadCase{"LongValueCutTo1022", "[File]\nLastFile=" + Long2000 + "\n", "File", "LastFile",
                 "", std::string(1022, 'x')},
        ReadCase{"ValueOf1022Whole", "[File]\nLastFile=" + std::string(1022, 'y') + "\n", "File",
                 "LastFile", "", std::string(1022, 'y')},
        ReadCase{"CutDoesNotSplitCharacter",
                 "[File]\nLastFile=" + std::string(1021, 'z') + "\xC3\xA9" + "tail\n", "File",
                 "LastFile", "", std::string(1021, 'z')},
        ReadCase{"LongDefaultCutToo", std::nullopt, "File", "LastFile", Long2000,
                 std::string(1022, 'x')},
        ReadCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[Option]\nFamily=PIC12xx\n", "Option",
                 "Family", "", "PIC12xx"},
        ReadCase{"ByteOrderMarkOnlyAtTheStart", "[File]\n\xEF\xBB\xBF[Option]\nFamily=x\n",
                 "Option", "Family", "none", "none"}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// One row of the write table: the file before or none, the section, key and value to store, and
// the exact bytes expected afterwards.
struct WriteCase {
    const char *name;
    std::optional<std::string> before;
    const char *section;
    const char *key;
    const char *value;
    std::string after;
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.name;
}

class WriteProfileStringTest : public ::testing::TestWithParam<WriteCase> {};

// Each row writes once, then checks the whole file byte for byte and that the value reads back.
TEST_P(WriteProfileStringTest, ChangesOnlyTheKeysLine)
{
    const WriteCase &c = GetParam();
    TempDir dir;
    const fs::path ini = dir.Path() / "ORVANE.INI";
    if (c.before) {
        Spit(ini, *c.before);
    }
    std::string error;
    // ASSERT stops the row on a failed write and prints the error text, since the checks below
    // assume the file was written.
    ASSERT_TRUE(WriteProfileString(ini.string(), c.section, c.key, c.value, &error)) << error;
    // Slurp gives nullopt for a missing file, so this also fails if the write left no file.
    EXPECT_EQ(Slurp(ini), c.after);
    // The default "absent" differs from every row's value, including the empty one, so a match
    // shows the key is present rather than the fallback.
    EXPECT_EQ(ReadProfileString(ini.string(), c.section, c.key, "absent"), c.value);
}

// Holds a comment line, blank lines, and a key with blanks around its equals sign and after its
// value, so the rows that use it show that lines a write does not touch keep every byte.
const std::string Mixed = "; written by hand\n"
                          "[File]\n"
                          "LastFile=/home/u/a.hex\n"
                          "\n"
                          "[Option]\n"
                          "Processor=16F84\n"
                          "Family=PIC14xx\n"
                          "\n"
                          "[Other]\n"
                          "Keep = this  \n";

// In AddsSectionAtEnd and AddsToHeaderOnLastLine the old last line has no line end, so one is
// added before the new lines; in KeepsWindowsLineEnds the added line takes CR LF like the lines
// already there.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteProfileStringTest,
    ::testing::Values(
        WriteCase{"CreatesFile", std::nullopt, "Option", "Processor", "16F627",
                  "[Option]\nProcessor=16F627\n"},
        WriteCase{"ReplacesValueKeepsEveryOtherLine", Mixed, "Option", "Family", "PIC12xx",
                  "; written by hand\n[File]\nLastFile=/home/u/a.hex\n\n[Option]\n"
                  "Processor=16F84\nFamily=PIC12xx\n\n[Other]\nKeep = this  \n"},
        WriteCase{"MatchesNamesWithoutCase", "[OPTION]\nprocessor=old\n", "Option", "Processor",
                  "new", "[OPTION]\nprocessor=new\n"},
        WriteCase{"AddsKeyAtEndOfItsSection", Mixed, "File", "Extra", "1",
                  "; written by hand\n[File]\nLastFile=/home/u/a.hex\nExtra=1\n\n[Option]\n"
                  "Processor=16F84\nFamily=PIC14xx\n\n[Other]\nKeep = this  \n"},
        WriteCase{"AddsSectionAtEnd", "[File]\nLastFile=/a.hex", "Option", "Family", "PIC10xx",
                  "[File]\nLastFile=/a.hex\n[Option]\nFamily=PIC10xx\n"},
        WriteCase{"EmptyValueKeepsKey", "[Option]\nProcessor=16F84\n", "Option", "Processor", "",
                  "[Option]\nProcessor=\n"},
        WriteCase{"ValueStoredUnchanged", "", "Option", "Family", "  PIC14xx ; =x",
                  "[Option]\nFamily=  PIC14xx ; =x\n"},
        WriteCase{"KeepsWindowsLineEnds", "[Option]\r\nProcessor=a\r\n", "Option", "Family", "b",
                  "[Option]\r\nProcessor=a\r\nFamily=b\r\n"},
        WriteCase{"AddsToHeaderOnLastLine", "[Option]", "Option", "Family", "x",
                  "[Option]\nFamily=x\n"},
        WriteCase{"KeepsByteOrderMarkAndSection", "\xEF\xBB\xBF[Option]\r\nFamily=a\r\n", "Option",
                  "Family", "b", "\xEF\xBB\xBF[Option]\r\nFamily=b\r\n"},
        WriteCase{"ByteOrderMarkOnlyFile", "\xEF\xBB\xBF", "Option", "Family", "b",
                  "\xEF\xBB\xBF[Option]\nFamily=b\n"},
        // A bare CR at the end stays text: the added line end does not join it.
        WriteCase{"BareCarriageReturnAtTheEnd", "[File]\nLastFile=a\r", "Option", "Family", "b",
                  "[File]\nLastFile=a\r\r\n[Option]\nFamily=b\n"}),
    [](const ::testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

// Neither config nor orvane exists under the temporary folder, so the write must make both folders
// before the file.
TEST(WriteProfileString, CreatesMissingFolders)
{
    TempDir dir;
    const fs::path ini = dir.Path() / "config" / "orvane" / "ORVANE.INI";
    ASSERT_TRUE(WriteProfileString(ini.string(), "File", "LastFile", "/x.hex"));
    EXPECT_EQ(Slurp(ini), "[File]\nLastFile=/x.hex\n");
}

// A value holding a line break would start a line of its own, as "a\nFamily=forged" would store a
// second key. Each such value must be refused with an error text.
TEST(WriteProfileString, RefusesLineBreakAndLeavesFileAlone)
{
    TempDir dir;
    const fs::path ini = dir.Path() / "ORVANE.INI";
    Spit(ini, "[Option]\nProcessor=16F84\n");
    for (const char *value : {"a\nFamily=forged", "a\r", "\n"}) {
        std::string error;
        EXPECT_FALSE(WriteProfileString(ini.string(), "Option", "Processor", value, &error))
            << value;
        EXPECT_FALSE(error.empty());
    }
    // After the three refused writes, the file's bytes are exactly what they were.
    EXPECT_EQ(Slurp(ini), "[Option]\nProcessor=16F84\n");
}

// A write goes to a new file that is renamed over the old one: a reader that
// still holds the old file (here a second link to it) never sees a mix, and no
// temporary file is left behind.
TEST(WriteProfileString, ReplacesFileInOneRename)
{
    TempDir dir;
    const fs::path ini = dir.Path() / "ORVANE.INI";
    const fs::path link = dir.Path() / "old-link";
    Spit(ini, "[Option]\nProcessor=old\n");
    // The hard link is a second name for the old file's contents: if the write changed that file
    // in place, the link would show the new text.
    fs::create_hard_link(ini, link);
    ASSERT_TRUE(WriteProfileString(ini.string(), "Option", "Processor", "new"));
    EXPECT_EQ(Slurp(ini), "[Option]\nProcessor=new\n");
    // The link still shows the old text, so the new text went to a different file that now carries
    // the name.
    EXPECT_EQ(Slurp(link), "[Option]\nProcessor=old\n");
    // Listing the folder afterwards catches any temporary file the write left behind.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ORVANE.INI", "old-link"}));
}

TEST(WriteProfileString, LinkedFileStaysLinked)
{
    TempDir dir;
    const fs::path real = dir.Path() / "dotfiles" / "ORVANE.INI";
    const fs::path ini = dir.Path() / "ORVANE.INI";
    fs::create_directory(real.parent_path());
    Spit(real, "[Option]\nFamily=PIC14xx\n");
    // The settings path is made a symbolic link to a file in another folder.
    fs::create_symlink(real, ini);
    ASSERT_TRUE(WriteProfileString(ini.string(), "Option", "Family", "PIC10xx"));
    // The link stays a link instead of being replaced by a plain file, and the change lands in the
    // file it leads to.
    EXPECT_TRUE(fs::is_symlink(ini));
    EXPECT_EQ(Slurp(real), "[Option]\nFamily=PIC10xx\n");
}

TEST(WriteProfileString, FailureKeepsOldFile)
{
    TempDir dir;
    // The folder cannot be made: a plain file stands where it should be.
    const fs::path blocker = dir.Path() / "blocker";
    Spit(blocker, "not a folder");
    std::string error;
    EXPECT_FALSE(
        WriteProfileString((blocker / "ORVANE.INI").string(), "Option", "Family", "x", &error));
    EXPECT_FALSE(error.empty());

    // The settings file is a folder: it can be neither read nor replaced.
    const fs::path folder = dir.Path() / "ORVANE.INI";
    fs::create_directory(folder);
    EXPECT_FALSE(WriteProfileString(folder.string(), "Option", "Family", "x"));
    // The failed write leaves the folder in place.
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(SettingsFilePath, FollowsXdgConfigHome)
{
    struct Case {
        const char *xdg; // nullptr: unset
        std::string expected;
    };
    // A pointer from getenv can be invalidated by later setenv or unsetenv calls, so the value is
    // copied into saved before the loop changes the variable.
    const char *oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = oldXdg != nullptr ? oldXdg : "";
    // A fixed HOME makes the fallback path in the expected values predictable.
    setenv("HOME", "/home/user", 1);
    // An unset, empty or relative XDG_CONFIG_HOME each falls back to HOME/.config; only the
    // absolute one is used as given.
    for (const Case &c : {Case{"/cfg", "/cfg/orvane/ORVANE.INI"},
                          Case{nullptr, "/home/user/.config/orvane/ORVANE.INI"},
                          Case{"", "/home/user/.config/orvane/ORVANE.INI"},
                          Case{"relative/dir", "/home/user/.config/orvane/ORVANE.INI"}}) {
        if (c.xdg != nullptr) {
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        // The case's XDG value is streamed into a failure message so the failing row can be told
        // apart.
        EXPECT_EQ(SettingsFilePath(), c.expected) << (c.xdg != nullptr ? c.xdg : "(unset)");
    }
    if (oldXdg != nullptr) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    }
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

TEST(WriteProfileString, RefusesKeysThatWouldNotReadBack)
{
    TempDir dir;
    const fs::path ini = dir.Path() / "ORVANE.INI";
    Spit(ini, "[Option]\n");
    // The rows cover a leading semicolon, a bracket after a blank, an empty name, an all-blank
    // name and an equals sign inside the name; each must be refused with an error text.
    for (const char *key : {";Family", " [Family", "", "  ", "a=b"}) {
        std::string error;
        EXPECT_FALSE(WriteProfileString(ini.string(), "Option", key, "x", &error)) << key;
        EXPECT_FALSE(error.empty());
    }
    // None of the refused writes may touch the file.
    EXPECT_EQ(Slurp(ini), "[Option]\n");
}

// Whatever stands in the file's place that is not a plain file is neither
// read (a FIFO would stop start-up, /dev/zero would never end) nor written.
TEST(SettingsFile, OnlyARegularFileIsReadOrWritten)
{
    TempDir dir;
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> make;
    };
    // ASSERT inside a lambda returns only from the lambda, so a FIFO that cannot be made fails the
    // test while the loop still goes on.
    const Case cases[] = {
        {"Fifo", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"LinkToDevZero", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); }},
        {"LinkToDevNull", [](const fs::path &p) { fs::create_symlink("/dev/null", p); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own name in the one folder, so no case meets another case's path.
        const fs::path ini = dir.Path() / c.name;
        c.make(ini);
        std::string note;
        // The read falls back to the default and reports the cause in note.
        EXPECT_EQ(ReadProfileString(ini.string(), "Option", "Family", "dflt", &note), "dflt");
        EXPECT_NE(note.find("not a regular file"), std::string::npos) << note;
        std::string error;
        EXPECT_FALSE(WriteProfileString(ini.string(), "Option", "Family", "x", &error));
        // A user other than root meets the link rule first: /dev is root's.
        const bool link = std::string(c.name) != "Fifo";
        // A FIFO is no link, so its write is refused only for not being a regular file; for the
        // two links the expected text depends on which rule is met first.
        EXPECT_EQ(error, link && geteuid() != 0 ? ForeignLinkTargetText : "not a regular file");
    }
}

TEST(SettingsFile, LargeFileIsReadForItsStartAndNeverRewritten)
{
    TempDir dir;
    const fs::path ini = dir.Path() / "ORVANE.INI";
    // The head ends with ';', so the run of x's after it is one long comment line, and the
    // Processor key that follows lies past MaxSettingsBytes.
    const std::string head = "[Option]\nFamily=PIC12xx\n;";
    const std::string content = head + std::string(MaxSettingsBytes, 'x') + "\nProcessor=late\n";
    Spit(ini, content);
    std::string note;
    // Family sits in the first bytes, so it is found although the file is too large, and note
    // reports the size.
    EXPECT_EQ(ReadProfileString(ini.string(), "Option", "Family", "", &note), "PIC12xx");
    EXPECT_NE(note.find("larger than 1 MiB"), std::string::npos) << note;
    EXPECT_EQ(note.find('\n'), std::string::npos) << "the note is one line";
    // Processor lies past the limit, so it is never seen and the default comes back.
    EXPECT_EQ(ReadProfileString(ini.string(), "Option", "Processor", "beyond"), "beyond");
    std::string error;
    // A file too large to be read whole is never rewritten, so its bytes stay as they were, as the
    // next check shows.
    EXPECT_FALSE(WriteProfileString(ini.string(), "Option", "Family", "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Slurp(ini), content);

    // Exactly at the limit is still a whole file.
    Spit(ini, "[Option]\nFamily=a\n;" + std::string(MaxSettingsBytes - 20, 'y') + "\n");
    // The new content is 19 bytes of head, MaxSettingsBytes - 20 y's and one line end, exactly
    // MaxSettingsBytes; note is cleared so the check below sees only this read.
    note.clear();
    EXPECT_EQ(ReadProfileString(ini.string(), "Option", "Family", "", &note), "a");
    EXPECT_TRUE(note.empty()) << note;
    // At exactly the limit the write is allowed, and changing a to b keeps the size the same.
    EXPECT_TRUE(WriteProfileString(ini.string(), "Option", "Family", "b"));
}

// A change that would take the file past the size it is read up to is
// refused and changes nothing; a later change that fits still goes through.
TEST(SettingsFile, WriteThatWouldPassTheLimitIsRefused)
{
    struct Case {
        const char *name;
        bool bom;
        std::size_t slack; // bytes the file lies below the limit
        const char *section;
        const char *key;
        std::string value;
        bool written;
    };
    // NewKeyPast adds "Processor=16F84A" and a line end, 17 bytes against 10 of slack;
    // NewSectionFits adds "[File]\n" and "LastFile=/x.hex\n", 23 bytes against 100; in
    // ByteOrderMarkCounts the file is 2 below the limit and "a123" adds 3.
    const Case cases[] = {
        {"GrowsToTheLimit", false, 5, "Option", "Family", "a12345", true},
        {"GrowsOneBytePast", false, 5, "Option", "Family", "a123456", false},
        {"NewKeyPast", false, 10, "Option", "Processor", "16F84A", false},
        {"NewSectionFits", false, 100, "File", "LastFile", "/x.hex", true},
        // The mark is part of the file: without it the change would fit.
        {"ByteOrderMarkCounts", true, 2, "Option", "Family", "a123", false},
        {"ValueOfTwoMegabytes", false, MaxSettingsBytes - 100, "File", "LastFile",
         std::string(2 * 1024 * 1024, 'v'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path ini = dir.Path() / "ORVANE.INI";
        const std::string head = std::string(c.bom ? "\xEF\xBB\xBF" : "") + "[Option]\nFamily=a\n;";
        // The size is head.size() + (MaxSettingsBytes - slack - head.size() - 1) + 1 =
        // MaxSettingsBytes - slack. With slack 5, "a" becoming "a12345" adds 5 bytes and lands on
        // the limit, while "a123456" adds 6, one byte past.
        const std::string content =
            head + std::string(MaxSettingsBytes - c.slack - head.size() - 1, 'y') + "\n";
        Spit(ini, content);
        std::string error;
        const bool written = WriteProfileString(ini.string(), c.section, c.key, c.value, &error);
        EXPECT_EQ(written, c.written) << error;
        if (written) {
            EXPECT_LE(fs::file_size(ini), MaxSettingsBytes);
            EXPECT_EQ(ReadProfileString(ini.string(), c.section, c.key, ""), c.value);
            // A written row needs nothing more; continue skips the checks meant for refused rows.
            continue;
        }
        // A refused write names the size limit and leaves the file's bytes untouched.
        EXPECT_NE(error.find("larger than 1 MiB"), std::string::npos) << error;
        EXPECT_EQ(Slurp(ini), content);
        // A change that keeps the size, a to b, still goes through after the refusal, so a refusal
        // does not block later writes.
        EXPECT_TRUE(WriteProfileString(ini.string(), "Option", "Family", "b", &error)) << error;
    }
}

// The settings file is written through a symbolic link only when the link
// and the file it leads to belong to the user the program runs as: run as
// root in a user's folder, it would otherwise write wherever the user points
// it. Another user's files need root to make, so without root only the rows
// of the user's own files run.
TEST(SettingsFile, WrittenThroughOwnLinksOnly)
{
    // Missing means the link or target is not made at all; owner below gives it the writer's uid,
    // like Writer.
    enum class Owner { Writer, Other, Missing };
    struct Case {
        const char *name;
        Owner link;        // of ORVANE.INI, a link; Missing: a plain file instead
        Owner target;      // of the file the link leads to; Missing: a dangling link
        bool otherHop;     // another user's link between the two
        bool asNobody;     // the writer is nobody (and the other user root)
        const char *cause; // nullptr: written
    };
    const Case cases[] = {
        {"OwnLinkToOwnFile", Owner::Writer, Owner::Writer, false, false, nullptr},
        {"OwnDanglingLink", Owner::Writer, Owner::Missing, false, false, nullptr},
        {"LinkOfAnotherUser", Owner::Other, Owner::Writer, false, false, ForeignLinkText},
        {"DanglingLinkOfAnotherUser", Owner::Other, Owner::Missing, false, false, ForeignLinkText},
        {"OwnLinkToAnotherUsersFile", Owner::Writer, Owner::Other, false, false,
         ForeignLinkTargetText},
        {"ThroughAnotherUsersLink", Owner::Writer, Owner::Writer, true, false, ForeignLinkText},
        {"PlainFileOfAnotherUser", Owner::Missing, Owner::Other, false, false, nullptr},
        {"RootsLinkToNobodysFile", Owner::Other, Owner::Writer, false, true, ForeignLinkText},
        {"NobodysOwnLink", Owner::Writer, Owner::Writer, false, true, nullptr},
    };
    const bool root = geteuid() == 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A row needs root when the link, the target or the hop belongs to the other user.
        const bool needsOther = c.link == Owner::Other || c.target == Owner::Other || c.otherHop;
        if (!root && (needsOther || c.asNobody)) {
            continue; // only root can make another user's files or become nobody
        }
        // In asNobody rows the roles turn: the writer is test::Nobody and the other user is root,
        // uid 0.
        const unsigned writer = c.asNobody ? test::Nobody : geteuid();
        const unsigned other = c.asNobody ? 0 : test::Nobody;
        // Maps Other to the other user's uid and every other role to the writer's uid.
        const auto owner = [&](Owner o) { return o == Owner::Other ? other : writer; };
        TempDir dir;
        // Open to all, so nobody may write there too.
        ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
        const fs::path ini = dir.Path() / "ORVANE.INI";
        const fs::path real = dir.Path() / "real.ini";
        const fs::path hop = dir.Path() / "hop";
        const std::string before = "[Option]\nFamily=old\n";
        // With no link, the plain file stands at the settings path itself; otherwise it is
        // real.ini, reached through the link.
        const fs::path file = c.link == Owner::Missing ? ini : real;
        if (c.target != Owner::Missing) {
            Spit(file, before);
            if (root) {
                // lchown sets the owner of the path itself, so on a link it changes the link and
                // not its target; only root may give a file to another user.
                ASSERT_EQ(lchown(file.c_str(), owner(c.target), owner(c.target)), 0);
            }
        }
        if (c.link != Owner::Missing) {
            // With a hop, the settings path leads to hop, which leads to real.ini, so the write
            // must pass a link owned by the other user.
            fs::create_symlink(c.otherHop ? hop : real, ini);
            if (c.otherHop) {
                fs::create_symlink(real, hop);
                ASSERT_EQ(lchown(hop.c_str(), other, other), 0);
            }
            if (root) {
                ASSERT_EQ(lchown(ini.c_str(), owner(c.link), owner(c.link)), 0);
            }
        }
        // Returns 0 when the outcome matches the row, 1 when a write meant to be refused went
        // through, and 2 when a write meant to go through was refused or was refused with a
        // different error text.
        const auto attempt = [&ini, &c] {
            std::string error;
            if (WriteProfileString(ini.string(), "Option", "Family", "new", &error)) {
                return c.cause == nullptr ? 0 : 1;
            }
            return c.cause != nullptr && error == c.cause ? 0 : 2;
        };
        // Rows for nobody run the attempt through test::AsNobody, and its result must be 0 as
        // well.
        EXPECT_EQ(c.asNobody ? test::AsNobody(attempt) : attempt(), 0)
            << (c.cause == nullptr ? "refused" : "written, or refused for another cause");
        // After a refusal, a dangling link must not have created its target, and an existing
        // target must keep its old bytes.
        if (c.cause == nullptr) {
            EXPECT_EQ(ReadProfileString(file.string(), "Option", "Family", ""), "new");
        } else if (c.target == Owner::Missing) {
            EXPECT_FALSE(fs::exists(real)) << "the link's target was made";
        } else {
            EXPECT_EQ(Slurp(real), before);
        }
        // Whatever the outcome, the link itself must still be there, and a plain file must not
        // have become a link.
        EXPECT_EQ(fs::is_symlink(ini), c.link != Owner::Missing);
    }
}

// Forty processes each store a key of their own at the same moment, as many
// windows closing at once would: every key must survive.
TEST(SettingsFile, ConcurrentWritersLoseNothing)
{
    TempDir dir;
    const fs::path ini = dir.Path() / "ORVANE.INI";
    Spit(ini, "; shared\n[Option]\nFamily=PIC14xx\n");
    constexpr int Writers = 40;
    // The pipe serves as a start gate: every child blocks on reading it until the parent closes
    // the write end.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < Writers; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each child closes its own copy of the write end; while any copy stays open, the read
            // never sees end of file and all children wait forever.
            close(start[1]);
            char go = 0;
            (void)!read(start[0], &go, 1); // all start together
            // Even-numbered writers use Option and odd-numbered ones use File, so both sections
            // grow at once.
            const std::string key = "Key" + std::to_string(i);
            bool ok = true;
            for (int round = 0; round < 5; ++round) {
                // The write comes before "&& ok" so every round runs even after a failed one,
                // while ok keeps the record of any failure.
                ok = WriteProfileString(ini.string(), i % 2 == 0 ? "Option" : "File", key,
                                        std::to_string(round)) &&
                     ok;
            }
            // _exit ends the child without running exit handlers or flushing stdio buffers copied
            // from the parent.
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    close(start[0]);
    close(start[1]); // end of file releases every writer at once
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        // Each child must exit normally with 0, meaning all five of its writes succeeded.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Each key's last round stored "4"; "lost" comes back if another writer's rewrite dropped the
    // key.
    for (int i = 0; i < Writers; ++i) {
        EXPECT_EQ(ReadProfileString(ini.string(), i % 2 == 0 ? "Option" : "File",
                                    "Key" + std::to_string(i), "lost"),
                  "4")
            << "Key" << i;
    }
    EXPECT_EQ(ReadProfileString(ini.string(), "Option", "Family", ""), "PIC14xx");
    const std::string after = Slurp(ini).value_or("");
    // The hand-written head stays first, so all added keys went below it.
    EXPECT_TRUE(after.starts_with("; shared\n[Option]\nFamily=PIC14xx\n")) << after;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir.Path())) {
        ++entries;
    }
    // Only the settings file may remain in the folder.
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

} // namespace
} // namespace orvane
