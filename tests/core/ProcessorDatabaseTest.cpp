// lib
#include "processor/ProcessorDatabase.h"
#include "TestSupport.h"
#include "processor/GputilsData.h"
#include "processor/ProcessorFallback.h"
#include "processor/ProcessorMapCache.h"

// Std
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// GoogleTest
#include <gtest/gtest.h>

// POSIX
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Our own small data files in the layout of the installed ones.
constexpr std::string_view SmallInc = R"(        LIST
; a header in the installed layout
        NOLIST
        IFNDEF __16F9999
           MESSG "Processor-header file mismatch."
        ENDIF
W                EQU  H'0000'
F                EQU  H'0001'
;----- Register Files -----------------------------------------------------
;-----Bank0------------------
INDF             EQU  H'0000'
STATUS           EQU  H'0003'
TMR1             EQU  H'000E'
TMR1L            EQU  H'000E'
PORTB            EQU  H'0006'
;-----Bank1------------------
TRISB            EQU  H'0086'
;----- STATUS Bits -----------------------------------------------------
C                EQU  H'0000'
Z                EQU  H'0002'
RP0              EQU  H'0005'
;----- PORTB Bits -----------------------------------------------------
RB0              EQU  H'0000'
ALTB0            EQU  H'0000'
;----- GHOST Bits -----------------------------------------------------
GH0              EQU  H'0000'
       __MAXRAM  H'00FF'
       __BADRAM  H'0007', H'0050'-H'007F'
;       Configuration Bits
_CONFIG1         EQU  H'2007'
_CONFIG2         EQU  H'2008'
;----- CONFIG1 Options --------------------------------------------------
_FOSC_HS         EQU  H'3FFE'    ; a comment
_CP_ON           EQU  H'1FFF'
;----- CONFIG2 Options --------------------------------------------------
_BOR_OFF         EQU  H'3FFE'
;----- IDLOC Equates --------------------------------------------------
_IDLOC0          EQU  H'2000'
        LIST
)";

constexpr std::string_view SmallLkr = R"(// a script in the installed layout
#DEFINE _CODEEND _DEBUGCODESTART - 1
LIBPATH .
CODEPAGE   NAME=page0      START=0x0               END=0x7FF
#IFDEF _DEBUGCODESTART
  CODEPAGE   NAME=page1      START=0x800             END=_CODEEND
#ELSE
  CODEPAGE   NAME=page1      START=0x800             END=0xFFF
#FI
CODEPAGE   NAME=.idlocs    START=0x2000            END=0x2003         PROTECTED
CODEPAGE   NAME=.config    START=0x2007            END=0x2008         PROTECTED
CODEPAGE   NAME=eedata     START=0x2100            END=0x217F         PROTECTED
DATABANK   NAME=sfr0       START=0x0               END=0x1F           PROTECTED
DATABANK   NAME=gpr1       START=0xA0              END=0xEF           SHADOW=linear0:0x2050
SHAREBANK  NAME=gprnobnk   START=0x70              END=0x7F
SHAREBANK  NAME=gprnobnk   START=0xF0              END=0xFF           PROTECTED
SECTION    NAME=PROG       ROM=page0           // ROM code space
)";

// Only names after the Register Files banner count as registers, so W and F above it are left out:
// INDF, STATUS, TMR1, TMR1L, PORTB and TRISB give six. Each '<name> Bits' banner opens a bit
// section, GHOST included although no register of that name is declared. __BADRAM yields one entry
// per item: the single H'0007' and the 0x50-0x7F span.
TEST(GputilsData, ReadsHeaderSections)
{
    IncFile inc;
    std::string error;
    ASSERT_TRUE(ParseIncFile(SmallInc, inc, error)) << error;
    ASSERT_EQ(inc.registers.size(), 6u); // W and F are not registers
    EXPECT_EQ(inc.registers[0].name, "INDF");
    EXPECT_EQ(inc.registers[5].name, "TRISB");
    EXPECT_EQ(inc.registers[5].value, 0x86u);
    ASSERT_EQ(inc.bitSections.size(), 3u);
    EXPECT_EQ(inc.bitSections[0].registerName, "STATUS");
    EXPECT_EQ(inc.bitSections[0].bits[2].name, "RP0");
    EXPECT_EQ(inc.maxRam, 0xFFu);
    ASSERT_EQ(inc.badRam.size(), 2u);
    EXPECT_EQ(inc.badRam[1].first, 0x50u);
    EXPECT_EQ(inc.badRam[1].last, 0x7Fu);
    // _CONFIG1 and _CONFIG2 are the config words. The two Options banners become sections keyed by
    // the word's name without its underscore, and _IDLOC0 is the one ID location.
    ASSERT_EQ(inc.configWords.size(), 2u);
    ASSERT_EQ(inc.configSections.size(), 2u);
    EXPECT_EQ(inc.configSections[0].wordName, "CONFIG1");
    EXPECT_EQ(inc.configSections[0].settings.size(), 2u);
    EXPECT_EQ(inc.configSections[1].settings[0].name, "_BOR_OFF");
    ASSERT_EQ(inc.idLocations.size(), 1u);
}

// ParseLkrFile keeps every CODEPAGE of the branch taken, the PROTECTED ones (.idlocs, .config,
// eedata) included. That is why there are five pages and the third is marked protected.
TEST(GputilsData, ReadsLinkerScriptTakingTheElseBranch)
{
    LkrFile lkr;
    std::string error;
    ASSERT_TRUE(ParseLkrFile(SmallLkr, lkr, error)) << error;
    ASSERT_EQ(lkr.codePages.size(), 5u);
    EXPECT_EQ(lkr.codePages[1].name, "page1");
    EXPECT_EQ(lkr.codePages[1].end, 0xFFFu);
    EXPECT_TRUE(lkr.codePages[2].isProtected);
    EXPECT_EQ(lkr.dataBanks.size(), 2u);
    EXPECT_EQ(lkr.shareBanks.size(), 2u);
}

TEST(GputilsData, BuildsProcessorFromOwnSnippets)
{
    ProcessorSummary summary;
    std::string error;
    // The key '16f9999' comes back upper-cased with the PIC prefix. programWords spans both code
    // pages, 0x0-0x7FF and 0x800-0xFFF, which is 0x1000 words. Only those two count as pages.
    ASSERT_TRUE(BuildSummary(SmallLkr, {}, "16f9999", summary, error)) << error;
    EXPECT_EQ(summary.name, "PIC16F9999");
    EXPECT_EQ(summary.core, CoreKind::MidRange);
    EXPECT_EQ(summary.family, FamilyName(Family::Pic16xx14Bit));
    EXPECT_EQ(summary.memory.programWords, 0x1000u);
    EXPECT_EQ(summary.memory.pages.size(), 2u);

    // BuildProcessorFromInc joins the header's names to the summary's map. TRISB at 0x86 answers
    // for offset 0x06 in bank 1, so PORTB and TRISB are both candidates for that offset. STATUS,
    // declared once, still answers in bank 1 and in every bank.
    Processor p;
    ASSERT_TRUE(BuildProcessorFromInc(SmallInc, summary, p, error)) << error;
    EXPECT_TRUE(p.fromGputilsData);
    EXPECT_EQ(p.bankCount, 2u);
    EXPECT_EQ(p.RegisterName(0x06, 0), "PORTB");
    EXPECT_EQ(p.RegisterName(0x06, 1), "TRISB");
    EXPECT_EQ(p.RegisterName(0x03, 1), "STATUS"); // a mirrored core register
    EXPECT_EQ(p.RegisterNameInEveryBank(0x03), "STATUS");
    EXPECT_EQ(p.RegisterNameInEveryBank(0x06), "");
    EXPECT_EQ(p.RegisterCandidates(0x06), (std::vector<std::string_view>{"PORTB", "TRISB"}));
    // TMR1 and TMR1L share 0x0E. The reverse lookup gives TMR1L, while FindRegister still finds
    // the pair name, and finds it when typed in lower case.
    EXPECT_EQ(p.RegisterName(0x0E, 0), "TMR1L"); // the low byte beats the pair name
    EXPECT_EQ(p.FindRegister("tmr1")->address, 0x0Eu);
    // RB0 and ALTB0 both name bit 0 of PORTB, and the one first in the header wins. A bit with no
    // name gives an empty string rather than a failure.
    EXPECT_EQ(p.BitName(0x06, 0, 0), "RB0"); // the first of two names
    EXPECT_EQ(p.BitName(0x03, 1, 5), "RP0");
    EXPECT_EQ(p.BitName(0x03, 0, 1), "");
    // 0x75 lies in the first SHAREBANK block, 0x70-0x7F. 0x60 lies in the __BADRAM span 0x50-0x7F.
    // 0x20 is outside both bad-RAM entries.
    EXPECT_TRUE(p.IsMirrored(0x75)); // shared bank of the script
    EXPECT_TRUE(p.IsBadRam(0x60));
    EXPECT_FALSE(p.IsBadRam(0x20));
    // SettingsOf groups the Options sections by the address of their config word: CONFIG2 at
    // 0x2008 holds only _BOR_OFF, and CONFIG1 at 0x2007 holds _FOSC_HS and _CP_ON. 0x2100 falls in
    // the eedata block, and 0x1000 is one past the end of page1.
    ASSERT_EQ(p.SettingsOf(0x2008).size(), 1u);
    EXPECT_EQ(p.SettingsOf(0x2008)[0]->name, "_BOR_OFF");
    EXPECT_EQ(p.SettingsOf(0x2007).size(), 2u);
    EXPECT_EQ(p.RegionOf(0x2100), MemoryRegion::Eeprom);
    EXPECT_EQ(p.RegionOf(0x1000), MemoryRegion::Outside);
}

// The header's names come out in byte order, each once, whatever their
// length (names of eight bytes and more that share their first eight, a
// name that starts another); a name defined twice with different values is
// listed but names no register or bit, one defined twice alike does.
TEST(GputilsData, HeaderNamesSortedOnceAndConflictsLeftOut)
{
    // Byte order puts a name before any longer name it starts, so CCPR1HLO comes before
    // CCPR1HLONG, CCPR1HLONGER and CCPR1HLONGNAME. It puts Zz before _DEVID1 because 'Z' is below
    // '_'. The _IDLOC lines, written 1 before 0, come out reordered. CLASH is both a register at
    // 0x1A and bit 3 of PORTB.
    ProcessorSummary summary;
    std::string error;
    ASSERT_TRUE(BuildSummary(SmallLkr, {}, "16f9999", summary, error)) << error;
    const std::string inc = R"(;----- Register Files -----
INDF             EQU  H'0000'
PORTB            EQU  H'0006'
CCPR1HLONGNAME   EQU  H'0015'
CCPR1HLONG       EQU  H'0016'
CCPR1HLO         EQU  H'0017'
CCPR1HLONGER     EQU  H'0018'
TWICE            EQU  H'0019'
TWICE            EQU  H'0019'
CLASH            EQU  H'001A'
;----- PORTB Bits -----
RB0              EQU  H'0000'
CLASH            EQU  H'0003'
Zz               EQU  H'0001'
_IDLOC1          EQU  H'2001'
_IDLOC0          EQU  H'2000'
_DEVID1          EQU  H'2006'
)";
    Processor p;
    ASSERT_TRUE(BuildProcessorFromInc(inc, summary, p, error)) << error;
    EXPECT_EQ(p.headerNames,
              (std::vector<std::string>{"CCPR1HLO", "CCPR1HLONG", "CCPR1HLONGER", "CCPR1HLONGNAME",
                                        "CLASH", "INDF", "PORTB", "RB0", "TWICE", "Zz", "_DEVID1",
                                        "_IDLOC0", "_IDLOC1"}));
    // The conflicting CLASH neither names a register nor fills bit 3 of PORTB. TWICE, repeated
    // with the same value 0x19, is kept. Zz, read after the conflict, still lands in bit 1, so one
    // conflict does not stop the bit section.
    EXPECT_EQ(p.FindRegister("CLASH"), nullptr);
    EXPECT_EQ(p.BitName(0x06, 0, 3), "");
    ASSERT_NE(p.FindRegister("TWICE"), nullptr);
    EXPECT_EQ(p.FindRegister("TWICE")->address, 0x19u);
    EXPECT_EQ(p.FindRegister("CCPR1HLONGER")->address, 0x18u);
    EXPECT_EQ(p.BitName(0x06, 0, 0), "RB0");
    EXPECT_EQ(p.BitName(0x06, 0, 1), "Zz");
}

// Damaged data files: each one is refused with the line and the cause, and
// nothing else happens.
struct BadFileCase {
    // Also names the generated test case, so it has to stay a valid test-name identifier.
    const char *name;
    // Chooses between ParseIncFile and ParseLkrFile.
    bool isInc;
    std::string text;
    const char *expected; // part of the message
};

std::vector<BadFileCase> BadFileCases()
{
    // IncCutAtLineEnd stops just before the _CONFIG1 line, on a line boundary. No line is broken,
    // so what must be reported is the early end of the text itself.
    const std::string inc(SmallInc);
    const std::string lkr(SmallLkr);
    // Each damaged text is built from the good snippets, so only the damage differs.
    // IncCutInsideValue keeps find("H'3FFE'") + 4 bytes, ending the value at H'3F with no closing
    // quote. IncGarbageLine puts the closing LIST back after the garbage, leaving the unreadable
    // line as the only fault. IncBinary passes its length, 17, because the literal would otherwise
    // end at its NUL after 14 bytes.
    return {
        {"IncCutAtLineEnd", true, inc.substr(0, inc.find("_CONFIG1")), "truncated"},
        {"IncCutInsideValue", true, inc.substr(0, inc.find("H'3FFE'") + 4) + "\n",
         "value of _FOSC_HS"},
        {"IncGarbageLine", true, inc.substr(0, inc.find("_CONFIG1")) + "}}}}\n        LIST\n",
         "cannot read"},
        {"IncBadBadRam", true, "INDF EQU H'0'\n __BADRAM H'10'-\n", "__BADRAM"},
        {"IncHugeValue", true, "INDF EQU H'FFFFFFFFFFFF'\n", "value of INDF"},
        {"IncEmpty", true, "", "no register"},
        {"IncBinary", true, std::string("INDF EQU H'0'\n\0\x01\x02", 17), "NUL"},
        {"LkrGarbageLine", false, lkr + "this is not a linker line\n", "line 18"},
        {"LkrEndBeforeStart", false, "CODEPAGE NAME=p START=0x10 END=0x0\n", "before START"},
        {"LkrBadNumber", false, "CODEPAGE NAME=p START=0xZZ END=0x10\n", "START address"},
        {"LkrMissingEnd", false, "CODEPAGE NAME=p START=0x0\n", "NAME, START and END"},
        {"LkrOpenIfdef", false, "#IFDEF X\nCODEPAGE NAME=p START=0 END=1\n", "truncated"},
        {"LkrStrayFi", false, "#FI\n", "#FI without"},
        {"LkrNoCodePage", false, "LIBPATH .\n", "no CODEPAGE"},
    };
}

// Runs each BadFileCase as its own test.
class BadDataFile : public testing::TestWithParam<BadFileCase> {};

// The parser must return false and also put a message containing the expected fragment into error.
// The whole message is printed on failure, so a change of wording is easy to see.
TEST_P(BadDataFile, IsRefusedWithACause)
{
    const BadFileCase &c = GetParam();
    std::string error;
    if (c.isInc) {
        IncFile inc;
        EXPECT_FALSE(ParseIncFile(c.text, inc, error));
    } else {
        LkrFile lkr;
        EXPECT_FALSE(ParseLkrFile(c.text, lkr, error));
    }
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
}

// Test names come from each case's name field, so names must be unique and made only of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, BadDataFile, testing::ValuesIn(BadFileCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A data folder of our own: a good script with a truncated header, a script
// without its header, and a script with a garbage line.
TEST(ProcessorDatabaseFiles, BadOrMissingFilesFallBackWithAMessage)
{
    TempDir dir;
    fs::create_directories(dir.Path() / "header");
    fs::create_directories(dir.Path() / "lkr");
    dir.Write("lkr/16f9999_g.lkr", SmallLkr);
    const std::string inc(SmallInc);
    dir.Write("header/p16f9999.inc", inc.substr(0, inc.find("_CONFIG1")));
    dir.Write("lkr/16f9998_g.lkr", SmallLkr);
    dir.Write("lkr/16f9997_g.lkr", std::string(SmallLkr) + "garbage here\n");

    const auto db =
        ProcessorDatabase::Open({(dir.Path() / "header").string(), (dir.Path() / "lkr").string()});
    ASSERT_EQ(db->Processors().size(), 2u);
    ASSERT_EQ(db->LoadErrors().size(), 1u);
    EXPECT_NE(db->LoadErrors()[0].find("16f9997_g.lkr: line 18"), std::string::npos)
        << db->LoadErrors()[0];

    // A truncated header does not cost the part. Load succeeds, and the message names the header
    // file and the cause. The processor falls back to the core's names (STATUS in bank 1) but
    // keeps the memory map read from the script, as the 0x2100 and 0x1000 regions show.
    const Result<LoadResult> truncatedLoad = db->Load("16F9999");
    ASSERT_TRUE(truncatedLoad) << truncatedLoad.Error();
    const LoadResult &truncated = *truncatedLoad;
    ASSERT_TRUE(truncated.processor);
    EXPECT_NE(truncated.message.find("p16f9999.inc"), std::string::npos) << truncated.message;
    EXPECT_NE(truncated.message.find("truncated"), std::string::npos) << truncated.message;
    EXPECT_FALSE(truncated.processor->fromGputilsData);
    EXPECT_EQ(truncated.processor->RegisterName(0x03, 1), "STATUS");
    EXPECT_EQ(truncated.processor->RegionOf(0x2100), MemoryRegion::Eeprom); // the script's map
    EXPECT_EQ(truncated.processor->RegionOf(0x1000), MemoryRegion::Outside);

    // The name is typed with the PIC prefix and in lower case, and it still finds 16f9998's
    // script. With no header present, the message says so.
    const Result<LoadResult> missingLoad = db->Load("pic16f9998");
    ASSERT_TRUE(missingLoad) << missingLoad.Error();
    const LoadResult &missing = *missingLoad;
    ASSERT_TRUE(missing.processor);
    EXPECT_NE(missing.message.find("no header"), std::string::npos) << missing.message;

    // The header removed after the part was named: read on first use, so
    // still a message, with the system's cause.
    const auto db2 =
        ProcessorDatabase::Open({(dir.Path() / "header").string(), (dir.Path() / "lkr").string()});
    // Resolve reads only the script, so the header is first opened by Load. Removing the header
    // between the two calls must therefore surface as a read failure carrying the system's error
    // text.
    ASSERT_NE(db2->Resolve("16F9999").ValueOr(nullptr), nullptr);
    fs::remove(dir.Path() / "header" / "p16f9999.inc");
    const Result<LoadResult> goneLoad = db2->Load("16F9999");
    ASSERT_TRUE(goneLoad) << goneLoad.Error();
    const LoadResult &gone = *goneLoad;
    ASSERT_TRUE(gone.processor);
    EXPECT_NE(gone.message.find("Cannot read file"), std::string::npos) << gone.message;
    EXPECT_NE(gone.message.find("No such file or directory"), std::string::npos) << gone.message;
}

TEST(ProcessorDatabaseFiles, EnvironmentFoldersComeFirst)
{
    // Both folders get 200 unrelated files, and only dir also gets a script and its header. The
    // search must pass over the missing first folder and then noData before it reaches data.
    TempDir dir;
    TempDir noData; // only other files: passed over
    // Among more names than one look at a folder takes.
    for (int i = 0; i < 200; ++i) {
        dir.Write("notes-" + std::to_string(i) + ".txt", "");
        noData.Write("notes-" + std::to_string(i) + ".txt", "");
    }
    dir.Write("16f9999_g.lkr", SmallLkr);
    dir.Write("p16f9999.inc", SmallInc);
    // The old values are copied into strings because getenv's pointer may be overwritten by a
    // later setenv. The pointers are used afterwards only to tell whether each variable was set,
    // so an unset one is unset again rather than set to empty.
    const char *oldHeader = std::getenv("GPUTILS_HEADER_PATH");
    const char *oldLkr = std::getenv("GPUTILS_LKR_PATH");
    const std::string savedHeader = oldHeader ? oldHeader : "";
    const std::string savedLkr = oldLkr ? oldLkr : "";
    const std::string list =
        "/nonexistent/folder:" + noData.Path().string() + ":" + dir.Path().string();
    setenv("GPUTILS_HEADER_PATH", list.c_str(), 1);
    setenv("GPUTILS_LKR_PATH", list.c_str(), 1);
    // Both variables are restored right after LocateGputilsData and before any assertion, so a
    // failing check cannot leave them changed for later tests.
    const GputilsDataPaths paths = LocateGputilsData();
    oldHeader ? setenv("GPUTILS_HEADER_PATH", savedHeader.c_str(), 1)
              : unsetenv("GPUTILS_HEADER_PATH");
    oldLkr ? setenv("GPUTILS_LKR_PATH", savedLkr.c_str(), 1) : unsetenv("GPUTILS_LKR_PATH");
    // The first folder in each list that holds data is taken, so both paths must be dir. A
    // database opened on them loads the part with no message, and its names, TRISB included, come
    // from the header.
    EXPECT_EQ(paths.headerDir, dir.Path().string());
    EXPECT_EQ(paths.lkrDir, dir.Path().string());
    const Result<LoadResult> attempt = ProcessorDatabase::Open(paths)->Load("p16f9999");
    ASSERT_TRUE(attempt) << attempt.Error();
    const LoadResult &loaded = *attempt;
    ASSERT_TRUE(loaded.processor);
    EXPECT_EQ(loaded.message, "");
    EXPECT_EQ(loaded.processor->RegisterName(0x06, 1), "TRISB");
}

// Files past a limit of data_limits: each refused at the line that passes it,
// with the limit in the message, before the rest is read.
struct LimitCase {
    const char *name;
    bool isInc;
    // A builder rather than the text itself, so the very large inputs are made only when their
    // case runs, not when the cases are registered.
    std::function<std::string()> text;
    const char *expected; // "line N: over the limit of ..."
};

// Concatenates times copies of line. The final size is reserved first because some cases repeat a
// line hundreds of thousands of times.
std::string Repeat(std::string_view line, std::size_t times)
{
    std::string out;
    out.reserve(line.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += line;
    }
    return out;
}

// Formats one line per index with snprintf, passing the index twice so that a format can use it as
// both name and value. A format that uses it once ignores the second argument. No format here
// comes near the 95 characters the buffer can hold.
std::string Numbered(const char *format, std::size_t times)
{
    std::string out;
    char line[96];
    for (std::size_t i = 0; i < times; ++i) {
        std::snprintf(line, sizeof line, format, i, i);
        out += line;
    }
    return out;
}

constexpr const char *Page0 = "CODEPAGE NAME=page0 START=0 END=0x7FF\n";

std::vector<LimitCase> LimitCases()
{
    return {
        {"IncLines", true, [] { return "INDF EQU H'0'\n" + Repeat(";\n", 70000); },
         "line 65537: over the limit of 65536 lines"},
        {"IncRegisters", true, [] { return Numbered("R%zu EQU H'%zX'\n", 9000); },
         "line 8193: over the limit of 8192 register names"},
        {"IncNamesForOneAddress", true, [] { return Numbered("R%zu EQU H'20' ; %zu\n", 100); },
         "line 65: over the limit of 64 names for one register address"},
        {"IncBitNames", true,
         [] {
             // Each bit name is distinct and its value is plain decimal without H'', so only the
             // count of bit names can stop the reader.
             return "INDF EQU H'0'\n;----- STATUS Bits -----\n" + Numbered("B%zu EQU %zu\n", 33000);
         },
         "line 32771: over the limit of 32768 bit names"},
        {"IncConfigSettings", true,
         [] {
             return "INDF EQU H'0'\n;----- CONFIG1 Options -----\n" +
                    Numbered("_S%zu EQU H'%zX'\n", 5000);
         },
         "line 4099: over the limit of 4096 config settings"},
        {"IncConfigWords", true,
         [] { return "INDF EQU H'0'\n" + Repeat("_CONFIG1 EQU H'2007'\n", 70); },
         "line 66: over the limit of 64 config words"},
        {"IncBadRam", true, [] { return "INDF EQU H'0'\n" + Repeat("__BADRAM H'10'\n", 5000); },
         "line 4098: over the limit of 4096 __BADRAM ranges"},
        {"IncNesting", true, [] { return "INDF EQU H'0'\n" + Repeat(" IFNDEF X\n", 500000); },
         "line 34: over the limit of 32 nested IFDEF/IFNDEF"},
        {"LkrLines", false, [] { return std::string(Page0) + Repeat("//\n", 70000); },
         "line 65537: over the limit of 65536 lines"},
        {"LkrBlocks", false,
         [] { return Numbered("CODEPAGE NAME=p%zu START=0 END=%zu\n", 345000); },
         "line 1025: over the limit of 1024 memory blocks"},
        {"LkrNesting", false, [] { return "#DEFINE A\n" + Repeat("#IFNDEF A\n", 500000); },
         "line 34: over the limit of 32 nested #IFDEF/#IFNDEF"},
        {"LkrDataSpan", false,
         [] { return std::string(Page0) + Repeat("DATABANK NAME=b START=0 END=16777215\n", 1000); },
         "line 2: over the limit of 65536 data addresses"},
        {"LkrConfigSpan", false,
         [] {
             return std::string(Page0) +
                    "CODEPAGE NAME=.config START=0x2007 END=16777215 PROTECTED\n";
         },
         "line 2: over the limit of 64 words in a config block"},
    };
}

class DataLimit : public testing::TestWithParam<LimitCase> {};

// The whole message is compared. It carries the line and the limit but no file name; the database
// adds the file name when it reports a script, as the folder tests show.
TEST_P(DataLimit, RefusesTheFileAtTheLineThatPassesIt)
{
    const LimitCase &c = GetParam();
    const std::string text = c.text();
    std::string error;
    if (c.isInc) {
        IncFile inc;
        EXPECT_FALSE(ParseIncFile(text, inc, error));
    } else {
        LkrFile lkr;
        EXPECT_FALSE(ParseLkrFile(text, lkr, error));
    }
    EXPECT_EQ(error, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataLimit, testing::ValuesIn(LimitCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GputilsData, OverlappingCodeBlocksAreRefused)
{
    ProcessorSummary summary;
    std::string error;
    const std::string lkr = std::string(Page0) + "CODEPAGE NAME=.config START=0x2007 END=0x2008\n"
                                                 "CODEPAGE NAME=late START=0x700 END=0x900\n";
    EXPECT_FALSE(BuildSummary(lkr, {}, "16f9999", summary, error));
    EXPECT_EQ(error, "line 3: CODEPAGE late overlaps page0 of line 1");
}

// A data folder of our own for the lazy database and its cache.
class DataFolder : public testing::Test {
protected:
    // Besides the three scripts of the earlier folder test, 17c9999 holds text that is no script
    // at all, and 16f9996 is a symlink to a file that does not exist. The cache folder starts
    // empty.
    void SetUp() override
    {
        fs::create_directories(dir_.Path() / "header");
        fs::create_directories(dir_.Path() / "lkr");
        dir_.Write("lkr/16f9999_g.lkr", SmallLkr);
        dir_.Write("header/p16f9999.inc", SmallInc);
        dir_.Write("lkr/16f9998_g.lkr", SmallLkr);
        dir_.Write("lkr/16f9997_g.lkr", std::string(SmallLkr) + "garbage here\n");
        dir_.Write("lkr/17c9999_g.lkr", "not even read\n");
        fs::create_symlink(dir_.Path() / "nowhere", dir_.Path() / "lkr" / "16f9996_g.lkr");
        fs::create_directories(dir_.Path() / "cache");
    }
    [[nodiscard]] GputilsDataPaths Paths() const
    {
        return {(dir_.Path() / "header").string(), (dir_.Path() / "lkr").string()};
    }
    [[nodiscard]] std::string CacheFolder() const { return (dir_.Path() / "cache").string(); }
    // The map cache's file within the cache folder. FolderListings declares a CacheFile of its own
    // for the listing cache's file, which hides this one.
    [[nodiscard]] fs::path CacheFile() const
    {
        return dir_.Path() / "cache" / std::string(MapCacheFileName);
    }
    // The maps of a fresh database with the cache, and where they came from.
    [[nodiscard]] std::pair<std::vector<std::string>, MapSource> Maps() const
    {
        const auto db = ProcessorDatabase::Open(Paths(), CacheFolder());
        std::vector<std::string> lines;
        for (const ProcessorSummary &summary : db->Processors()) {
            std::string line = summary.key + " " + summary.family + " " + summary.incPath;
            for (const MemoryRange &range : summary.memory.ranges) {
                line += " " + std::to_string(range.first) + "-" + std::to_string(range.last);
            }
            lines.push_back(line);
        }
        for (const std::string &error : db->LoadErrors()) {
            lines.push_back(error);
        }
        return {lines, db->MapsReadFrom()};
    }
    TempDir dir_;
};

// Resolving one part reads only that part's script. The damaged 16f9997 and the dangling 16f9996
// give no load error yet, and MapsReadFrom still reports NotRead.
TEST_F(DataFolder, OpeningReadsOnlyThePartAskedFor)
{
    const auto db = ProcessorDatabase::Open(Paths());
    EXPECT_TRUE(db->HasData());
    const ResolveResult good = db->Resolve("pic16f9999");
    ASSERT_NE(good.ValueOr(nullptr), nullptr) << test::WhyNot(good);
    EXPECT_EQ((*good)->memory.programWords, 0x1000u);
    // The damaged and the dangling scripts were not read.
    EXPECT_TRUE(db->LoadErrors().empty());
    EXPECT_EQ(db->MapsReadFrom(), MapSource::NotRead);

    // A damaged script of the part asked for: its file, line and cause, and
    // the core's names, never "not in the data".
    const Result<LoadResult> damagedLoad = db->Load("16F9997");
    ASSERT_TRUE(damagedLoad) << damagedLoad.Error();
    const LoadResult &damaged = *damagedLoad;
    ASSERT_TRUE(damaged.processor);
    EXPECT_NE(damaged.message.find("16f9997_g.lkr: line 18: cannot read 'garbage here'"),
              std::string::npos)
        << damaged.message;
    EXPECT_EQ(damaged.message.find("not in the"), std::string::npos) << damaged.message;
    EXPECT_EQ(damaged.message.find('\n'), std::string::npos);
    EXPECT_EQ(damaged.processor->core, CoreKind::MidRange);
    EXPECT_EQ(damaged.processor->RegisterName(0x03, 1), "STATUS");
    const ResolveResult resolved = db->Resolve("16F9997");
    EXPECT_EQ(resolved.ValueOr(nullptr), nullptr);
    EXPECT_NE(resolved.Error().dataError.find("16f9997_g.lkr"), std::string::npos);

    // The dangling symlink is reported with the system's error for its missing target.
    const Result<LoadResult> danglingLoad = db->Load("16F9996");
    ASSERT_TRUE(danglingLoad) << danglingLoad.Error();
    const LoadResult &dangling = *danglingLoad;
    ASSERT_TRUE(dangling.processor);
    EXPECT_NE(dangling.message.find("16f9996_g.lkr: No such file or directory"), std::string::npos)
        << dangling.message;

    // Listing every part reads every script once; the refused ones are
    // named, the 16-bit one is not even read.
    ASSERT_EQ(db->Processors().size(), 2u);
    EXPECT_EQ(db->MapsReadFrom(), MapSource::Scripts);
    EXPECT_EQ(db->LoadErrors().size(), 2u);
    EXPECT_EQ(db->Resolve("16F9998").ValueOr(nullptr), &db->Processors()[0]);
    EXPECT_NE(db->Resolve("16F9997").Error().dataError.find("line 18"), std::string::npos);
}

TEST_F(DataFolder, ScriptsFoundByTheirNameOrByTheListing)
{
    // A script whose file name is not the lower-case one the part's name
    // gives is still found, by listing the folder.
    dir_.Write("lkr/16F9995_g.lkr", SmallLkr);
    const auto db = ProcessorDatabase::Open(Paths());
    const ResolveResult upper = db->Resolve("pic16f9995");
    ASSERT_NE(upper.ValueOr(nullptr), nullptr) << test::WhyNot(upper);
    EXPECT_EQ((*upper)->key, "16F9995");
    // A typed path never leads to a file: it is an unknown name.
    for (const char *typed : {"../lkr/16f9999", "16f9999_g.lkr/.."}) {
        const ResolveResult resolved = db->Resolve(typed);
        ASSERT_EQ(resolved.ValueOr(nullptr), nullptr) << typed;
        EXPECT_EQ(resolved.Error().message.rfind("Unknown processor", 0), 0u)
            << resolved.Error().message;
        EXPECT_NE(resolved.Error().message.find("Closest known:"), std::string::npos);
    }
    EXPECT_NE(db->Resolve(" 16F9999 ").ValueOr(nullptr), nullptr);
}

TEST_F(DataFolder, UnreadableHeaderNamesTheCause)
{
    // A directory where the header should be is reported as not a regular file, and a mode-0 file
    // with the system's Permission denied. In both cases the part still loads, and the cause is
    // carried in the message.
    fs::remove(dir_.Path() / "header" / "p16f9999.inc");
    fs::create_directory(dir_.Path() / "header" / "p16f9999.inc");
    const LoadResult directory = ProcessorDatabase::Open(Paths())->Load("16F9999").Value();
    EXPECT_NE(directory.message.find("p16f9999.inc: not a regular file."), std::string::npos)
        << directory.message;
    fs::remove(dir_.Path() / "header" / "p16f9999.inc");
    if (geteuid() != 0) { // root reads whatever the mode says
        dir_.Write("header/p16f9999.inc", SmallInc);
        chmod((dir_.Path() / "header" / "p16f9999.inc").c_str(), 0);
        const LoadResult denied = ProcessorDatabase::Open(Paths())->Load("16F9999").Value();
        EXPECT_NE(denied.message.find("p16f9999.inc: Permission denied."), std::string::npos)
            << denied.message;
    }
}

TEST_F(DataFolder, CacheAnswersUntilTheDataChanges)
{
    // The first open reads the scripts and writes the cache file. The second reads that file and
    // must produce the same lines.
    const auto [fresh, first] = Maps();
    EXPECT_EQ(first, MapSource::Scripts);
    ASSERT_TRUE(fs::exists(CacheFile()));
    const auto [again, second] = Maps();
    EXPECT_EQ(second, MapSource::Cache);
    EXPECT_EQ(again, fresh);

    // A script changed (its size and times change with it): read again.
    dir_.Write("lkr/16f9998_g.lkr",
               std::string(SmallLkr) + "CODEPAGE NAME=more START=0x3000 END=0x3001\n");
    // Appending a block to 16f9998 changes that part's ranges, so the maps differ. The open after
    // the reread is answered from the rewritten cache.
    const auto [changed, third] = Maps();
    EXPECT_EQ(third, MapSource::Scripts);
    EXPECT_NE(changed, fresh);
    EXPECT_EQ(Maps().second, MapSource::Cache);

    // The header of a 12-bit part, which its summary reads: read again.
    dir_.Write("lkr/10f9999_g.lkr", "CODEPAGE NAME=page0 START=0 END=0xFF\n"
                                    "CODEPAGE NAME=.config START=0xFFF END=0xFFF\n");
    dir_.Write("header/p10f9999.inc", "INDF EQU H'0000'\nSTATUS EQU H'0003'\n");
    // The header decides this part's family. With INDF and STATUS it is Pic10xx; once the header
    // has INTCON at 0x0B instead of STATUS, it becomes Pic16F5xx. front() is this part's line
    // because 10F9999 sorts before the 16F parts.
    const auto [baseline, fifth] = Maps();
    EXPECT_EQ(fifth, MapSource::Scripts);
    ASSERT_NE(baseline.front().find(FamilyName(Family::Pic10xx)), std::string::npos)
        << baseline.front();
    EXPECT_EQ(Maps().second, MapSource::Cache);
    dir_.Write("header/p10f9999.inc", "INDF EQU H'0000'\nINTCON EQU H'000B'\n");
    const auto [enhanced, sixth] = Maps();
    EXPECT_EQ(sixth, MapSource::Scripts);
    EXPECT_NE(enhanced.front().find(FamilyName(Family::Pic16F5xx)), std::string::npos)
        << enhanced.front();

    // A part gone: read again.
    fs::remove(dir_.Path() / "lkr" / "16f9998_g.lkr");
    // Removing 16f9998's script drops exactly one summary line, and the error lines stay as they
    // were.
    const auto [fewer, fourth] = Maps();
    EXPECT_EQ(fourth, MapSource::Scripts);
    EXPECT_EQ(fewer.size(), enhanced.size() - 1);
}

// Whatever lies where the cache should be, it is read again from the
// scripts, gives the same maps, and is replaced by a good cache.
TEST_F(DataFolder, DamagedOrForeignCacheIsRebuiltNotBelieved)
{
    // The cache written after a read from the scripts is the reference. Every damaged variant
    // below must be refused, must give the same maps as the scripts, and must then be overwritten
    // with exactly these bytes.
    const auto [expected, source] = Maps();
    ASSERT_EQ(source, MapSource::Scripts);
    const std::string good = test::ReadAll(CacheFile());
    ASSERT_GT(good.size(), 64u);

    // Flips the lowest bit of the byte at one offset, so the file keeps its size.
    const auto flipped = [&good](std::size_t at) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    // A body with a count far past the data, under a header that matches.
    std::string hugeCount = good.substr(40);
    hugeCount.replace(0, 4, "\xFF\xFF\xFF\x7F", 4);
    // Reads the eight bytes at offset 16 as a little-endian 64-bit number, which is the
    // fingerprint the rebuilt header needs.
    const std::uint64_t fingerprint = [&good] {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value |= std::uint64_t{static_cast<unsigned char>(good[16 + i])} << (8 * i);
        }
        return value;
    }();
    // The flips at offsets 8, 16 and 24 hit the version, fingerprint and size fields the case
    // names give. 4096 bytes of 0x5A form a file of no known layout.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"empty", ""},
        {"cut in the header", good.substr(0, 20)},
        {"cut in the body", good.substr(0, good.size() - 7)},
        {"a byte of the body changed", flipped(good.size() - 3)},
        {"another version", flipped(8)},
        {"another fingerprint", flipped(16)},
        {"a size that does not match", flipped(24)},
        {"random bytes", std::string(4096, '\x5A')},
        {"a count past every bound", MapCacheHeader(fingerprint, hugeCount) + hugeCount},
        {"bytes after the end", good + "x"},
    };
    // Each case overwrites the cache file and opens a fresh database through Maps(). The name is
    // kept only for failure messages.
    for (const auto &[name, bytes] : cases) {
        ASSERT_TRUE(test::WriteAll(CacheFile(), bytes)) << name;
        const auto [maps, from] = Maps();
        EXPECT_EQ(from, MapSource::Scripts) << name;
        EXPECT_EQ(maps, expected) << name;
        EXPECT_EQ(test::ReadAll(CacheFile()), good) << name;
    }
    // Not a file at all.
    fs::remove(CacheFile());
    // A directory at the cache path cannot be read as a cache, and the maps still come from the
    // scripts unchanged.
    fs::create_directory(CacheFile());
    EXPECT_EQ(Maps(), std::make_pair(expected, MapSource::Scripts));
}

// The stamp the database takes of a folder.
FolderStamp StampOf(const fs::path &folder)
{
    // Device and inode tell a replaced folder from the same one, and the modification and
    // status-change times to the nanosecond tell an edited one. st_mtim and st_ctim are the Linux
    // stat fields for those times.
    struct stat info {};
    EXPECT_EQ(stat(folder.c_str(), &info), 0) << folder;
    return {static_cast<std::uint64_t>(info.st_dev),
            static_cast<std::uint64_t>(info.st_ino),
            info.st_mtim.tv_sec,
            info.st_mtim.tv_nsec,
            info.st_ctim.tv_sec,
            info.st_ctim.tv_nsec};
}

// Waits until the clock file times are taken from has passed the folder's
// last change, so that the next change shows in the folder's times (the
// database keeps no listing of a folder changed this recently).
void AfterLastChange(const fs::path &folder)
{
    // Polls at most 3000 times with a 1 ms sleep, about three seconds, and returns either way. The
    // coarse real-time clock is compared with the folder's status-change time, seconds first and
    // then nanoseconds.
    const FolderStamp stamp = StampOf(folder);
    for (int waited = 0; waited < 3000; ++waited) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > stamp.changedSeconds ||
            (now.tv_sec == stamp.changedSeconds && now.tv_nsec > stamp.changedNanoseconds)) {
            return;
        }
        usleep(1000);
    }
}

// Returns the names sorted, the order a kept listing must hold them in. directory_iterator yields
// neither '.' nor '..'.
std::vector<std::string> NamesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Works on the folder-listing cache rather than the map cache. Both live in the same cache folder,
// so Maps() and View() in one test share it.
class FolderListings : public DataFolder {
protected:
    [[nodiscard]] fs::path CacheFile() const
    {
        return dir_.Path() / "cache" / std::string(FolderCacheFileName);
    }
    // What a database makes of the folders: the parts it lists, their
    // headers and the errors; with the cache, or as read afresh.
    [[nodiscard]] std::string View(bool cached = true) const
    {
        // cached=false opens without a cache folder. That gives the reference view that every
        // cached one is compared against.
        const auto db = cached ? ProcessorDatabase::Open(Paths(), CacheFolder())
                               : ProcessorDatabase::Open(Paths());
        // StatusNote heads the view, so a change in what the database says about its folders shows
        // as well as a change in the parts.
        std::string view = db->StatusNote();
        for (const ProcessorSummary &summary : db->Processors()) {
            view += "\n" + summary.key + " " + summary.incPath;
        }
        for (const std::string &error : db->LoadErrors()) {
            view += "\n" + error;
        }
        return view;
    }
    // A listing of the folder as it stands, but for one name more among the
    // scripts and none among the headers: seen only while it is believed.
    [[nodiscard]] CachedFolder Forged(const std::string &name) const
    {
        // The stamp is taken now, so the forgery passes any comparison with the folder as it
        // stands. For lkr the names are the real ones plus 16f9990_g.lkr, a script that does not
        // exist, re-sorted to keep the listing in order; for header the list stays empty. A
        // database that believes the forgery therefore differs from a fresh listing.
        const fs::path folder = dir_.Path() / name;
        CachedFolder forged{folder.string(), StampOf(folder), {}};
        if (name == "lkr") {
            forged.names = NamesIn(folder);
            forged.names.push_back("16f9990_g.lkr");
            std::sort(forged.names.begin(), forged.names.end());
        }
        return forged;
    }
};

// A kept listing answers while the folder's entries stay as they were, and
// anything that adds, removes or renames one, or replaces the folder, has it
// listed again.
TEST_F(FolderListings, BelievedOnlyWhileTheFolderIsUnchanged)
{
    // Builds a change that writes one file. The text views the snippets, which live for the whole
    // program, so capturing the view by value is enough.
    const auto write = [](const char *name, std::string_view text) {
        return [name, text](const fs::path &folder) {
            ASSERT_TRUE(test::WriteAll(folder / name, text));
        };
    };
    // Replaces a folder with a copy of itself: the same names under a new inode. copy_symlinks
    // copies the dangling 16f9996 link as a link; without it, the copy would try to follow the
    // link to a missing file.
    const auto replace = [](const fs::path &folder) {
        const fs::path old = folder.string() + ".old";
        fs::rename(folder, old);
        fs::copy(old, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove_all(old);
    };
    struct Change {
        const char *name;
        const char *folder;
        std::function<void(const fs::path &)> apply;
    };
    // Order matters here. The rename steps act on files the add steps made, 16f9994_g.lkr and
    // p16f9998.inc, and each change applies to the folder the previous one left behind.
    const std::vector<Change> changes = {
        {"a script added", "lkr", write("16f9994_g.lkr", SmallLkr)},
        {"a script removed", "lkr", [](const fs::path &f) { fs::remove(f / "16f9998_g.lkr"); }},
        {"a script renamed", "lkr",
         [](const fs::path &f) { fs::rename(f / "16f9994_g.lkr", f / "16f9993_g.lkr"); }},
        {"the scripts' folder replaced", "lkr", replace},
        {"a header added", "header", write("p16f9998.inc", SmallInc)},
        {"the headers' folder replaced", "header", replace},
        {"a header renamed", "header",
         [](const fs::path &f) { fs::rename(f / "p16f9998.inc", f / "p16f9993.inc"); }},
        {"a header removed", "header", [](const fs::path &f) { fs::remove(f / "p16f9999.inc"); }},
    };
    // Folders changed this recently are listed each time, not kept.
    EXPECT_EQ(View(), View(false));
    // The cache file exists only if some folder was kept. Every kept folder must have last changed
    // more than two seconds before now.
    if (fs::exists(CacheFile())) { // only on a machine slow enough for them to settle
        std::vector<CachedFolder> kept;
        std::string why;
        ASSERT_TRUE(DecodeFolderCache(test::ReadAll(CacheFile()), kept, why)) << why;
        const std::time_t now = std::time(nullptr);
        for (const CachedFolder &folder : kept) {
            EXPECT_LT(folder.stamp.changedSeconds, now - 2) << folder.path;
        }
    }
    // For each change: forge the listing and check that it is believed, wait until a change will
    // move the folder's times, apply the change, and expect the cached view to match a fresh one
    // again.
    for (const Change &change : changes) {
        const fs::path folder = dir_.Path() / change.folder;
        ASSERT_TRUE(test::WriteAll(CacheFile(), EncodeFolderCache({Forged(change.folder)})));
        const std::string forged = View();
        EXPECT_NE(forged, View(false)) << change.name << ": the kept listing is believed";
        AfterLastChange(folder);
        change.apply(folder);
        EXPECT_EQ(View(), View(false)) << change.name;
    }
}

// A file edited in place leaves its folder's times alone: the listing still
// answers, and the maps' own fingerprint has the script read again.
TEST_F(FolderListings, ScriptEditedInPlaceIsReadAgain)
{
    // The listing cache is written to match the lkr folder exactly, so the folder is not listed
    // again. Any reread must come from the map cache's own check of the scripts.
    const fs::path lkr = dir_.Path() / "lkr";
    CachedFolder asItIs{lkr.string(), StampOf(lkr), NamesIn(lkr)};
    ASSERT_TRUE(test::WriteAll(CacheFile(), EncodeFolderCache({asItIs})));
    const auto [fresh, first] = Maps();
    EXPECT_EQ(first, MapSource::Scripts);
    EXPECT_EQ(Maps().second, MapSource::Cache);
    {
        // Appending through ofstream edits the file in place. That changes neither the folder's
        // names nor its times, as the stamp check just after confirms.
        std::ofstream script(lkr / "16f9998_g.lkr", std::ios::app);
        script << "CODEPAGE NAME=more START=0x3000 END=0x3001\n";
    }
    ASSERT_EQ(StampOf(lkr), asItIs.stamp);
    const auto [edited, second] = Maps();
    EXPECT_EQ(second, MapSource::Scripts);
    EXPECT_NE(edited, fresh);
    EXPECT_EQ(View(), View(false));
}

// Whatever lies where the listings are kept, the folders are listed as
// without a cache.
TEST_F(FolderListings, DamagedListingsAreNotBelieved)
{
    // The intact forgery is believed, which the ASSERT_NE below confirms first. Every variant must
    // then fail to decode, give a reason, leave the result empty, and, once written, leave the
    // view as if there were no cache.
    const CachedFolder forged = Forged("lkr");
    const std::string good = EncodeFolderCache({forged});
    const auto flipped = [&good](std::size_t at) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    // Edits a copy of the forgery and encodes it again, so the file's own integrity checks pass
    // and only the rules on names and path can refuse it.
    const auto with = [&forged](const std::function<void(CachedFolder &)> &edit) {
        CachedFolder folder = forged;
        edit(folder);
        return EncodeFolderCache({folder});
    };
    ASSERT_TRUE(test::WriteAll(CacheFile(), good));
    ASSERT_NE(View(), View(false));
    // The inserted '..' and empty names sort first anyway, and 'zz/16f9990_g.lkr' sorts last.
    // Those three are refused for what the name is, not for its order.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"empty", ""},
        {"cut in the header", good.substr(0, 20)},
        {"cut in the body", good.substr(0, good.size() - 5)},
        {"a byte of the body changed", flipped(good.size() - 3)},
        {"another version", flipped(8)},
        {"a size that does not match", flipped(24)},
        {"random bytes", std::string(4096, '\x5A')},
        {"bytes after the end", good + "x"},
        {"names out of order",
         with([](CachedFolder &f) { std::swap(f.names.front(), f.names.back()); })},
        {"a name twice",
         with([](CachedFolder &f) { f.names.insert(f.names.begin(), f.names[0]); })},
        {"a name with a slash", with([](CachedFolder &f) { f.names.back() = "zz/16f9990_g.lkr"; })},
        {"a name for the parent",
         with([](CachedFolder &f) { f.names.insert(f.names.begin(), ".."); })},
        {"an empty name", with([](CachedFolder &f) { f.names.insert(f.names.begin(), ""); })},
        {"a name with a line end", with([](CachedFolder &f) { f.names.back() += "\n"; })},
        {"no path", with([](CachedFolder &f) { f.path.clear(); })},
    };
    for (const auto &[name, bytes] : cases) {
        std::vector<CachedFolder> read;
        std::string why;
        EXPECT_FALSE(DecodeFolderCache(bytes, read, why)) << name;
        EXPECT_FALSE(why.empty()) << name;
        EXPECT_TRUE(read.empty()) << name;
        ASSERT_TRUE(test::WriteAll(CacheFile(), bytes)) << name;
        EXPECT_EQ(View(), View(false)) << name;
    }
    // Not a file at all.
    fs::remove(CacheFile());
    fs::create_directory(CacheFile());
    EXPECT_EQ(View(), View(false));
}

// A folder that cannot be read is refused as without a cache, whatever
// listing of it is kept.
TEST_F(FolderListings, UnreadableFolderIsRefusedAsBefore)
{
    const fs::path lkr = dir_.Path() / "lkr";
    // The forgery is written again after chmod, because changing the mode moves the folder's
    // status-change time. A listing stamped before that would be refused on its stamp alone,
    // whereas the check here is that the folder is still reported as unreadable. The mode is
    // restored so the folder can be removed.
    ASSERT_TRUE(test::WriteAll(CacheFile(), EncodeFolderCache({Forged("lkr")})));
    if (geteuid() != 0) { // root reads whatever the mode says
        chmod(lkr.c_str(), 0);
        ASSERT_TRUE(test::WriteAll(CacheFile(), EncodeFolderCache({Forged("lkr")})));
        const std::string view = View();
        EXPECT_NE(view.find("Permission denied"), std::string::npos) << view;
        EXPECT_EQ(view, View(false));
        chmod(lkr.c_str(), 0755);
    }
    // With the scripts' folder gone entirely, the view must say that no data was found, with or
    // without the cache.
    fs::remove_all(lkr);
    const std::string view = View();
    EXPECT_NE(view.find("gputils processor data not found"), std::string::npos) << view;
    EXPECT_EQ(view, View(false));
}

// Folders long settled, as installed data is, are kept and then believed.
TEST(FolderListingsOfInstalledData, SettledFoldersAreKept)
{
    // The installed folders settled long ago, so the first open keeps both, with stamps and names
    // that match the folders. A second open must give the same note, part count and error count.
    const GputilsDataPaths paths = LocateGputilsData();
    if (paths.lkrDir.empty() || paths.headerDir.empty()) {
        GTEST_SKIP() << "gputils processor data not installed";
    }
    const TempDir cache;
    const auto note = [&] {
        const auto db = ProcessorDatabase::Open(paths, cache.Path().string());
        return db->StatusNote() + " " + std::to_string(db->Processors().size()) + " " +
               std::to_string(db->LoadErrors().size());
    };
    const std::string first = note();
    std::vector<CachedFolder> kept;
    std::string why;
    ASSERT_TRUE(DecodeFolderCache(test::ReadAll(cache.Path() / std::string(FolderCacheFileName)),
                                  kept, why))
        << why;
    ASSERT_EQ(kept.size(), 2u);
    for (const CachedFolder &folder : kept) {
        EXPECT_TRUE(folder.path == paths.lkrDir || folder.path == paths.headerDir) << folder.path;
        EXPECT_EQ(folder.stamp, StampOf(folder.path)) << folder.path;
        EXPECT_EQ(folder.names, NamesIn(folder.path)) << folder.path;
    }
    EXPECT_EQ(note(), first);
}

// What ranking sees of a part, whichever way it was read.
std::string RankingView(const Processor &p)
{
    // Prints only what ranking uses, with names left out, so a processor read whole and one
    // rebuilt from the header cache print alike. All numbers are in decimal.
    std::ostringstream out;
    out << p.name << " core " << static_cast<int>(p.core) << " banks " << p.bankSize << "x"
        << p.bankCount << " max " << p.maxRam.value_or(0) << " data " << p.fromGputilsData
        << " bad";
    for (const auto &[first, last] : p.badRam) {
        out << " " << first << "-" << last;
    }
    out << " regs";
    for (const RegisterInfo &info : p.registers) {
        out << " " << info.address;
    }
    out << " config";
    for (const ConfigWord &word : p.configWords) {
        out << " " << word.address << ":";
        for (const ConfigSetting *setting : p.SettingsOf(word.address)) {
            out << " " << setting->value;
        }
    }
    return out.str();
}

// The headers identification ranks by come from the cache while the header
// and the part's summary are unchanged, answer as the header read whole
// does, and are read again when the header changes or the cache is damaged.
TEST_F(DataFolder, HeaderCacheAnswersUntilTheHeaderChanges)
{
    // The header cache's file, in the same folder as the map and listing caches.
    const fs::path cacheFile = dir_.Path() / "cache" / std::string(HeaderCacheFileName);
    struct Ranked {
        std::string view;
        bool named = false; // read whole: the names are there
    };
    // Opens a fresh database with the cache and loads the one part for ranking. A register with a
    // name means the header was read whole; an unnamed one means the facts came from the cache.
    const auto rank = [this] {
        const auto db = ProcessorDatabase::Open(Paths(), CacheFolder());
        const ProcessorSummary *summary = db->Resolve("16F9999").ValueOr(nullptr);
        EXPECT_NE(summary, nullptr);
        const ProcessorSummary *const parts[] = {summary};
        const std::vector<LoadResult> loaded = db->LoadForRanking(parts);
        EXPECT_EQ(loaded.size(), 1u);
        const Processor &p = *loaded.front().processor;
        return Ranked{RankingView(p), !p.registers.empty() && !p.registers[0].name.empty()};
    };
    const Ranked whole = rank();
    EXPECT_TRUE(whole.named);
    // In decimal, __BADRAM H'0007' and H'0050'-H'007F' give 7-7 and 80-127. CONFIG1 at 0x2007 is
    // 8199, with settings 0x3FFE and 0x1FFF, that is 16382 and 8191. CONFIG2 at 0x2008 is 8200,
    // with 16382.
    EXPECT_NE(whole.view.find("bad 7-7 80-127"), std::string::npos) << whole.view;
    EXPECT_NE(whole.view.find("8199: 16382 8191 8200: 16382"), std::string::npos) << whole.view;
    ASSERT_TRUE(fs::exists(cacheFile));
    const std::string good = test::ReadAll(cacheFile);

    const Ranked cached = rank();
    EXPECT_FALSE(cached.named);
    EXPECT_EQ(cached.view, whole.view);

    // Damage at byte 9, at the middle and at the last byte each makes the header be read whole
    // again. Each gives the same view and has the cache rewritten to the good bytes.
    for (const std::size_t at : {std::size_t{9}, good.size() / 2, good.size() - 1}) {
        std::string damaged = good;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        ASSERT_TRUE(test::WriteAll(cacheFile, damaged));
        const Ranked reread = rank();
        EXPECT_TRUE(reread.named) << at;
        EXPECT_EQ(reread.view, whole.view) << at;
        EXPECT_EQ(test::ReadAll(cacheFile), good) << at;
    }

    // PORTC is inserted right after PORTB, which changes both the header's bytes and its
    // registers.
    std::string withPortC(SmallInc);
    const std::string portB = "PORTB            EQU  H'0006'\n";
    withPortC.insert(withPortC.find(portB) + portB.size(), "PORTC            EQU  H'0007'\n");
    dir_.Write("header/p16f9999.inc", withPortC);
    const Ranked changed = rank();
    EXPECT_TRUE(changed.named);
    // Registers appear once per address, in address order: TMR1 and TMR1L share 14, TRISB's 0x86
    // is 134, and the new PORTC is 7. After this reread, the next two ranks come from the cache
    // with the same view and no names.
    EXPECT_NE(changed.view.find("regs 0 3 6 7 14 134"), std::string::npos) << changed.view;
    EXPECT_EQ(rank().view, changed.view);
    EXPECT_FALSE(rank().named);
}

// One well-formed part, including a repeated config word 0x2007 that the reader accepts. Each
// variant changes one field of it.
TEST(ProcessorMapCache, HeaderReaderKeepsToItsBounds)
{
    HeaderFacts part;
    part.key = "16F1";
    part.stamp = 99;
    part.bankSize = 0x80;
    part.bankCount = 4;
    part.maxRam = 0x1FF;
    part.badRam = {{0x70, 0x7F}};
    part.registers = {0, 3, 0x86};
    part.configWords = {0x2007, 0x2007, 0x2008};
    part.settings = {{0x2007, 0x3FFE}, {0x2008, 0x1FFF}};
    // Returns a one-part list holding a changed copy of part.
    const auto with = [&part](const std::function<void(HeaderFacts &)> &change) {
        HeaderFacts other = part;
        change(other);
        return std::vector<HeaderFacts>{other};
    };
    struct Case {
        const char *name;
        std::vector<HeaderFacts> facts;
        const char *why; // "" when it is read
    };
    // Registers must rise strictly, since {3, 3} is refused, while config words may repeat but not
    // fall, since {9, 8} is refused. Two parts with the same key count as out of order.
    const std::vector<Case> cases = {
        {"one part", {part}, ""},
        {"no parts", {}, ""},
        {"parts out of order", {part, part}, "out of order"},
        {"no bank size", with([](HeaderFacts &f) { f.bankSize = 0; }), "banks out of bounds"},
        {"registers out of order", with([](HeaderFacts &f) {
             f.registers = {3, 3};
         }),
         "registers out of order"},
        {"config words out of order", with([](HeaderFacts &f) {
             f.configWords = {9, 8};
         }),
         "config words out of order"},
        {"bad RAM ending first", with([](HeaderFacts &f) {
             f.badRam = {{9, 8}};
         }),
         "ends before it starts"},
        {"too many registers", with([](HeaderFacts &f) {
             f.registers.resize(data_limits::Registers + 1);
             for (std::uint32_t i = 0; i < f.registers.size(); ++i) {
                 f.registers[i] = i;
             }
         }),
         "too many registers"},
    };
    // A file that is read must encode back to the same bytes, and a refused one must leave out
    // empty. For the readable cases why.find("") returns 0, so the second check always passes
    // there.
    for (const Case &c : cases) {
        const std::string bytes = EncodeHeaderCache(c.facts);
        std::vector<HeaderFacts> out;
        std::string why;
        const bool read = DecodeHeaderCache(bytes, out, why);
        EXPECT_EQ(read, std::string_view(c.why).empty()) << c.name << ": " << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        if (read) {
            EXPECT_EQ(EncodeHeaderCache(out), bytes) << c.name;
        } else {
            EXPECT_TRUE(out.empty()) << c.name;
        }
    }
    // Asked for one part of two: that one, read whole; the other's damage
    // past its sizes is not looked at, but its sizes are.
    HeaderFacts other = part;
    other.key = "16F2";
    const auto onlyOther = [](std::string_view key) { return key == "16F2"; };
    std::vector<HeaderFacts> one;
    std::string why;
    ASSERT_TRUE(DecodeHeaderCache(EncodeHeaderCache({part, other}), one, why, onlyOther)) << why;
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(EncodeHeaderCache(one), EncodeHeaderCache({other}));
    // The first part has one register past the limit. It is refused even though the filter skips
    // that part, so each part's sizes are checked.
    HeaderFacts huge = part;
    huge.registers.assign(data_limits::Registers + 1, 0);
    EXPECT_FALSE(DecodeHeaderCache(EncodeHeaderCache({huge, other}), one, why, onlyOther));
    EXPECT_NE(why.find("too many registers"), std::string::npos) << why;
    // Each part has its own checksum, checked where the part is read whole:
    // damage (here in the other's last setting) refuses the file when that
    // part is asked for, and costs nothing when it is not.
    std::string damaged = EncodeHeaderCache({part, other});
    damaged.back() = static_cast<char>(damaged.back() ^ 0x01);
    EXPECT_FALSE(DecodeHeaderCache(damaged, one, why, onlyOther));
    EXPECT_NE(why.find("damaged"), std::string::npos) << why;
    EXPECT_FALSE(DecodeHeaderCache(damaged, one, why));
    const auto onlyFirst = [](std::string_view key) { return key == "16F1"; };
    ASSERT_TRUE(DecodeHeaderCache(damaged, one, why, onlyFirst)) << why;
    EXPECT_EQ(EncodeHeaderCache(one), EncodeHeaderCache({part}));

    // Cut anywhere, it is refused whole.
    const std::string bytes = EncodeHeaderCache({part});
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        std::vector<HeaderFacts> out;
        std::string why;
        EXPECT_FALSE(DecodeHeaderCache(bytes.substr(0, size), out, why)) << size;
    }
}

TEST(ProcessorMapCache, ReaderKeepsToItsBounds)
{
    // Four-byte little-endian integer, low byte first.
    const auto u32 = [](std::uint32_t value) {
        std::string out;
        for (int i = 0; i < 4; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        return out;
    };
    // Length-prefixed string: the four-byte size, then the bytes.
    const auto str = [&u32](std::string_view text) { return u32(text.size()) + std::string(text); };
    // A part record written field by field, with the ranges passed in and the access value last.
    // Besides the ranges, the family string and the access value are the fields the cases vary.
    const auto part = [&](std::string_view family, std::string ranges, std::uint32_t access = 0) {
        return u32(0) + u32(0) + str("PIC16F1") + str("16f1") + str("16F1") +
               std::string(1, '\x01') + str(family) + str("") + str("/l/16f1_g.lkr") + u32(0x800) +
               ranges + u32(0) + u32(0) + u32(access);
    };
    // One range record: first and last word, a region byte, and the name "r".
    const auto range = [&](std::uint32_t first, std::uint32_t last, char region) {
        return u32(first) + u32(last) + std::string(1, region) + str("r");
    };
    // One part whose one range has this name: names are checked eight bytes
    // at a time, then byte by byte.
    const auto named = [&](const std::string &name) {
        // The range is written out inline, region byte 0 over 0-0x7FF, so that its name can be any
        // bytes.
        return u32(1) +
               part("PIC16xx (14bit)",
                    u32(1) + u32(0) + u32(0x7FF) + std::string(1, '\0') + str(name)) +
               u32(0);
    };
    struct Case {
        const char *name;
        std::string body;
        const char *why; // "" when it is read
    };
    // DecodeMapCache gets the fingerprint 7 the header was built with, so each refusal comes from
    // the body. 'a count past the end' announces 3 parts but holds one. 'a string past the end'
    // gives a string length far beyond the file. 'a long name' shows that bytes above 0x7F are
    // accepted in names.
    const std::vector<Case> cases = {
        {"one part", u32(1) + part("PIC16xx (14bit)", u32(1) + range(0, 0x7FF, 0)) + u32(0), ""},
        {"no parts", u32(0) + u32(0), ""},
        {"too many parts", u32(0xFFFFFFFF), "too many processors"},
        {"a count past the end", u32(3) + part("PIC16xx (14bit)", u32(0)), "the file ends early"},
        {"unknown family", u32(1) + part("PIC99", u32(0)) + u32(0), "unknown core or family"},
        {"an access bank on a 14-bit part", u32(1) + part("PIC16xx (14bit)", u32(0), 0x60) + u32(0),
         "access bank"},
        {"range ends first", u32(1) + part("PIC10xx", u32(1) + range(9, 8, 0)) + u32(0),
         "out of bounds"},
        {"overlapping ranges",
         u32(1) + part("PIC10xx", u32(2) + range(0, 8, 0) + range(8, 9, 1)) + u32(0),
         "overlapping"},
        {"unknown region", u32(1) + part("PIC10xx", u32(1) + range(0, 8, 9)) + u32(0),
         "out of bounds"},
        {"a string past the end", u32(1) + u32(0) + u32(0) + u32(0x7FFFFFFF), "too many bytes"},
        {"trailing bytes", u32(0) + u32(0) + "x", "bytes after the end"},
        {"a long name", named("abcdefghijklmnopq\x80\xFF"), ""},
        {"a NUL in a short name", named(std::string("ab\0c", 4)), "a NUL or a line end"},
        {"a line end in a long name's first eight bytes", named("abc\ndefghijkl"),
         "a NUL or a line end"},
        {"a NUL past a long name's first eight", named(std::string("abcdefghij\0k", 12)),
         "a NUL or a line end"},
        {"a line end ending a long name", named("abcdefghijklmnop\n"), "a NUL or a line end"},
    };
    // For the readable cases why stays empty and find("") is 0, so only the returned flag decides
    // them.
    for (const Case &c : cases) {
        MapCacheContents out;
        std::string why;
        const bool read = DecodeMapCache(MapCacheHeader(7, c.body) + c.body, 7, out, why);
        EXPECT_EQ(read, std::string_view(c.why).empty()) << c.name << ": " << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        if (!read) {
            EXPECT_TRUE(out.processors.empty()) << c.name;
        }
    }
}

// Without any data: every core still answers regions and core names.
struct FallbackCase {
    const char *typed;
    CoreKind core;
    std::string_view family;
    std::uint32_t configAddress;
    std::uint32_t idAddress;
    // Empty for the baseline parts, which have no EEPROM address to check.
    std::optional<std::uint32_t> eepromAddress;
    // An offset and bank, and the register name expected there.
    std::uint32_t offset;
    std::uint32_t bank;
    const char *registerName;
};

class Fallback : public testing::TestWithParam<FallbackCase> {};

// A default-constructed database has no folders. Load then falls back to what the part number and
// core alone give: core and family, the core's regions, core register names and STATUS bit Z, and
// at least one config word. Both the processor's note and the message say that the data was not
// used.
TEST_P(Fallback, CoreKnowledgeWithoutData)
{
    const FallbackCase &c = GetParam();
    const ProcessorDatabase empty;
    EXPECT_FALSE(empty.HasData());
    EXPECT_NE(empty.StatusNote().find("limited"), std::string::npos);
    const Result<LoadResult> attempt = empty.Load(c.typed);
    ASSERT_TRUE(attempt) << attempt.Error();
    const LoadResult &loaded = *attempt;
    ASSERT_TRUE(loaded.processor) << loaded.message;
    const Processor &p = *loaded.processor;
    EXPECT_EQ(p.core, c.core);
    EXPECT_EQ(FamilyName(p.family), c.family);
    EXPECT_FALSE(p.fromGputilsData);
    EXPECT_NE(p.note.find("limited"), std::string::npos);
    EXPECT_NE(loaded.message.find("not found"), std::string::npos) << loaded.message;
    EXPECT_EQ(p.RegionOf(0), MemoryRegion::Program);
    EXPECT_EQ(p.RegionOf(c.configAddress), MemoryRegion::Config);
    EXPECT_EQ(p.RegionOf(c.idAddress), MemoryRegion::Id);
    if (c.eepromAddress) {
        EXPECT_EQ(p.RegionOf(*c.eepromAddress), MemoryRegion::Eeprom);
    }
    // 0xFFFFF lies outside every core's regions.
    EXPECT_EQ(p.RegionOf(0xFFFFF), MemoryRegion::Outside);
    EXPECT_EQ(p.RegisterName(c.offset, c.bank), c.registerName);
    EXPECT_EQ(p.RegisterNameInEveryBank(0x03), "STATUS");
    EXPECT_EQ(p.BitName(0x03, 0, 2), "Z");
    EXPECT_FALSE(p.configWords.empty());
}

// The cases cover each non-PIC18 family, from PCLATH at offset 0x0A of bank 3 on the 16F877A to
// BSR at 0x08 of bank 31 on the 16F1847. Generated tests are named by index.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fallback,
    testing::Values(
        FallbackCase{"16F877A", CoreKind::MidRange, FamilyName(Family::Pic16xx14Bit), 0x2007,
                     0x2000, 0x2100, 0x0A, 3, "PCLATH"},
        FallbackCase{"PIC12F675", CoreKind::MidRange, FamilyName(Family::Pic12xx), 0x2007, 0x2003,
                     0x21FF, 0x01, 1, "OPTION_REG"},
        FallbackCase{"14000", CoreKind::MidRange, FamilyName(Family::Pic14xx), 0x2007, 0x2000,
                     0x2100, 0x0B, 0, "INTCON"},
        FallbackCase{"p16f54", CoreKind::Baseline, FamilyName(Family::Pic16xx12Bit), 0xFFF, 0x800,
                     std::nullopt, 0x05, 0, "PORTA"},
        FallbackCase{"10F200", CoreKind::Baseline, FamilyName(Family::Pic10xx), 0xFFF, 0x800,
                     std::nullopt, 0x05, 0, "OSCCAL"},
        FallbackCase{"16F527", CoreKind::EnhancedBaseline, FamilyName(Family::Pic16F5xx), 0xFFF,
                     0x840, 0x800, 0x04, 2, "FSR"},
        FallbackCase{"16F1847", CoreKind::EnhancedMidRange, FamilyName(Family::Pic16F1xxx), 0x8007,
                     0x8000, 0xF000, 0x08, 31, "BSR"},
        FallbackCase{"16F18446", CoreKind::EnhancedMidRange64, FamilyName(Family::Pic16F18xxx),
                     0x800B, 0x8003, 0xF0FF, 0x09, 63, "WREG"}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

// Without data, only part numbers of the cores the fallback knows are taken. The empty string, a
// plain word, a PIC18 number and a 17C number are all refused with a message, and the PIC18 one
// says its core is 16-bit.
TEST(Fallback, NamesThatAreNoPartNumber)
{
    const ProcessorDatabase empty;
    for (const char *typed : {"", "hello", "18F452", "PIC17C42"}) {
        const Result<LoadResult> loaded = empty.Load(typed);
        ASSERT_FALSE(loaded) << typed;
        EXPECT_FALSE(loaded.Error().empty()) << typed;
    }
    const Result<LoadResult> pic18 = empty.Load("18F452");
    ASSERT_FALSE(pic18);
    EXPECT_NE(pic18.Error().find("16-bit"), std::string::npos);
}

// --- With the installed gputils data ---

class InstalledData : public testing::Test {
protected:
    // Opens the installed data for each test and skips every test of the fixture when none is
    // found.
    void SetUp() override
    {
        db_ = ProcessorDatabase::Installed();
        if (!db_->HasData()) {
            GTEST_SKIP() << "gputils processor data not installed (searched "
                            "$GPUTILS_LKR_PATH, /usr/share/gputils/lkr, "
                            "/usr/local/share/gputils/lkr)";
        }
    }
    // Loads a part that must be in the installed data, and expects no message, so neither a
    // fallback nor a read problem.
    [[nodiscard]] const Processor &Part(std::string_view name)
    {
        const LoadResult loaded = db_->Load(name).Value();
        EXPECT_EQ(loaded.message, "") << name;
        return *loaded.processor;
    }
    std::shared_ptr<const ProcessorDatabase> db_;
};

TEST_F(InstalledData, TypedNamesResolve)
{
    // The PIC or P prefix, any case, and surrounding spaces all resolve to the same part. Its name
    // is upper case with PIC, and its gputils name is lower case without a prefix.
    for (const char *typed : {"16F84A", "pic16f84a", "p16f84a", "PIC16F84A", " P16F84a "}) {
        const ResolveResult r = db_->Resolve(typed);
        ASSERT_NE(r.ValueOr(nullptr), nullptr) << typed << ": " << test::WhyNot(r);
        EXPECT_EQ((*r)->name, "PIC16F84A");
        EXPECT_EQ((*r)->gputilsName, "16f84a");
    }
    // An LF part resolves to its own name, not to the matching F part.
    const ResolveResult lf = db_->Resolve("pic16lf18313");
    ASSERT_NE(lf.ValueOr(nullptr), nullptr);
    EXPECT_EQ((*lf)->name, "PIC16LF18313");
}

TEST_F(InstalledData, UnknownNamesGetTheClosestKnown)
{
    struct Case {
        const char *typed;
        const char *expectedSuggestion;
    };
    // At most five suggestions are given. For pic16f18446, which is absent from the installed
    // data, any suggestion starting PIC16F18 is accepted.
    for (const Case &c : {Case{"16F84B", "PIC16F84A"}, Case{"16F877AA", "PIC16F877A"},
                          Case{"pic16f18446", "PIC16F18"}, Case{"12F6755", "PIC12F675"}}) {
        const ResolveResult r = db_->Resolve(c.typed);
        EXPECT_EQ(r.ValueOr(nullptr), nullptr) << c.typed;
        EXPECT_NE(test::WhyNot(r).find("Unknown processor"), std::string::npos) << test::WhyNot(r);
        EXPECT_NE(test::WhyNot(r).find(c.expectedSuggestion), std::string::npos) << test::WhyNot(r);
        ASSERT_FALSE(r.Error().suggestions.empty());
        EXPECT_LE(r.Error().suggestions.size(), 5u);
    }
    EXPECT_NE(test::WhyNot(db_->Resolve("17C42")).find("16-bit core"), std::string::npos);
}

struct RegionCase {
    const char *processor;
    std::uint32_t address;
    MemoryRegion region;
};

// Each address is checked on the summary's map, compared through MemoryRegionName for readable
// failures, and again on the loaded processor. The 16F877A rows walk the edges: program up to
// 0x1FFF, ID 0x2000-0x2003, config at 0x2007 only, and EEPROM 0x2100-0x21FF.
TEST_F(InstalledData, RegionsOfWordAddresses)
{
    const RegionCase cases[] = {
        {"16F877A", 0x0000, MemoryRegion::Program},  {"16F877A", 0x1FFF, MemoryRegion::Program},
        {"16F877A", 0x2000, MemoryRegion::Id},       {"16F877A", 0x2003, MemoryRegion::Id},
        {"16F877A", 0x2004, MemoryRegion::Outside},  {"16F877A", 0x2007, MemoryRegion::Config},
        {"16F877A", 0x2008, MemoryRegion::Outside},  {"16F877A", 0x2100, MemoryRegion::Eeprom},
        {"16F877A", 0x21FF, MemoryRegion::Eeprom},   {"16F877A", 0x2200, MemoryRegion::Outside},
        {"16F84A", 0x03FF, MemoryRegion::Program},   {"16F84A", 0x0400, MemoryRegion::Outside},
        {"16F84A", 0x2140, MemoryRegion::Outside},   {"16F887", 0x2008, MemoryRegion::Config},
        {"12F675", 0x03FF, MemoryRegion::Program},   {"12F675", 0x2180, MemoryRegion::Outside},
        {"16F1847", 0x1FFF, MemoryRegion::Program},  {"16F1847", 0x8000, MemoryRegion::Id},
        {"16F1847", 0x8008, MemoryRegion::Config},   {"16F1847", 0x8009, MemoryRegion::Outside},
        {"16F1847", 0xF000, MemoryRegion::Eeprom},   {"16F1847", 0x2007, MemoryRegion::Outside},
        {"10F200", 0x00FF, MemoryRegion::Program},   {"10F200", 0x0100, MemoryRegion::Id},
        {"10F200", 0x0104, MemoryRegion::Outside},   {"10F200", 0x0FFF, MemoryRegion::Config},
        {"12C508", 0x0200, MemoryRegion::Id},        {"16F54", 0x0203, MemoryRegion::Id},
        {"16F57", 0x07FF, MemoryRegion::Program},    {"16F527", 0x0400, MemoryRegion::Eeprom},
        {"16F527", 0x0440, MemoryRegion::Id},        {"16F527", 0x0FFF, MemoryRegion::Config},
        {"16LF18313", 0x800A, MemoryRegion::Config}, {"16LF18313", 0x0800, MemoryRegion::Outside},
    };
    for (const RegionCase &c : cases) {
        const ResolveResult r = db_->Resolve(c.processor);
        ASSERT_NE(r.ValueOr(nullptr), nullptr) << c.processor;
        EXPECT_EQ(MemoryRegionName((*r)->memory.RegionOf(c.address)), MemoryRegionName(c.region))
            << c.processor << " @0x" << std::hex << c.address;
        EXPECT_EQ(Part(c.processor).RegionOf(c.address), c.region);
    }
}

TEST_F(InstalledData, NamesForTheListing)
{
    // STATUS has a name that holds in every bank. PORTB and TRISB share offset 0x06 in banks 0 and
    // 1, so that offset has no every-bank name.
    const Processor &a = Part("16F877A");
    EXPECT_EQ(a.bankCount, 4u);
    EXPECT_EQ(a.RegisterName(0x06, 0), "PORTB");
    EXPECT_EQ(a.RegisterName(0x06, 1), "TRISB");
    EXPECT_EQ(a.RegisterNameInEveryBank(0x03), "STATUS");
    EXPECT_EQ(a.RegisterNameInEveryBank(0x06), "");
    EXPECT_EQ(a.RegisterNameInEveryBank(0x70), ""); // shared RAM has no name
    EXPECT_EQ(a.BitName(0x03, 2, 5), "RP0");
    EXPECT_EQ(a.BitName(0x0B, 0, 2), "TMR0IF"); // the first of TMR0IF/T0IF in this header
    EXPECT_EQ(Part("16F84A").BitName(0x0B, 1, 2), "T0IF"); // and of T0IF/TMR0IF in this one
    EXPECT_EQ(a.BitName(0x06, 1, 7), "TRISB7");
    ASSERT_EQ(a.configWords.size(), 1u);
    EXPECT_EQ(a.configWords[0].address, 0x2007u);
    EXPECT_FALSE(a.SettingsOf(0x2007).empty());

    // The enhanced mid-range part has 32 banks with BSR at 0x08 in all of them. _CONFIG2 is its
    // second config word, and the settings at 0x8008 include _WRT_OFF.
    const Processor &e = Part("16F1847");
    EXPECT_EQ(e.bankCount, 32u);
    EXPECT_EQ(e.RegisterNameInEveryBank(0x08), "BSR");
    EXPECT_EQ(e.RegisterName(0x0C, 1), "TRISA");
    EXPECT_EQ(e.RegisterName(0x04, 0), "FSR0L");
    ASSERT_EQ(e.configWords.size(), 2u);
    EXPECT_EQ(e.configWords[1].name, "_CONFIG2");
    bool sawWrtOff = false;
    for (const ConfigSetting *s : e.SettingsOf(0x8008)) {
        sawWrtOff = sawWrtOff || s->name == "_WRT_OFF";
    }
    EXPECT_TRUE(sawWrtOff);

    // The 16F57's banks are 0x20 bytes each, and PA0 is bit 5 of STATUS, read here in bank 3.
    const Processor &b = Part("16F57");
    EXPECT_EQ(b.bankSize, 0x20u);
    EXPECT_EQ(b.bankCount, 4u);
    EXPECT_EQ(b.RegisterNameInEveryBank(0x07), "PORTC"); // the whole first half-bank is shared
    EXPECT_EQ(b.BitName(0x03, 3, 5), "PA0");
}

TEST_F(InstalledData, EveryClassicCorpusProcessorHasItsManifestFamily)
{
    // Each row gives the corpus entry, the typed part name, the core's word width and the family
    // name; ORVANE_CORPUS_DIR comes from the build. Each part must resolve, match width and
    // family, and load with no message.
    const fs::path manifest = fs::path(ORVANE_CORPUS_DIR) / "MANIFEST.tsv";
    const auto rows = test::ManifestRows(manifest);
    if (rows.empty()) {
        GTEST_SKIP() << "no corpus manifest at " << manifest;
    }
    for (const auto &row : rows) {
        ASSERT_GE(row.size(), 4u);
        const ResolveResult r = db_->Resolve(row[1]);
        ASSERT_NE(r.ValueOr(nullptr), nullptr) << row[0] << ": " << test::WhyNot(r);
        EXPECT_EQ((*r)->family, row[3]) << row[0] << " (" << row[1] << ")";
        EXPECT_EQ(CoreWordWidth((*r)->core), std::stoul(row[2])) << row[0];
        const LoadResult loaded = db_->Load(**r);
        EXPECT_EQ(loaded.message, "") << row[0];
        EXPECT_EQ(FamilyName(loaded.processor->family), row[3]) << row[0];
    }
}

TEST_F(InstalledData, EveryEnhancedCorpusProcessorHasAnEnhancedFamily)
{
    // Here row[2] is enhanced-12 or enhanced-14. An enhanced-12 part must be Pic16F5xx. An
    // enhanced-14 part must be Pic16F1xxx, or, when absent from the data, a fallback loaded by its
    // part number.
    const fs::path manifest = fs::path(ORVANE_CORPUS_DIR) / "enhanced" / "MANIFEST.tsv";
    const auto rows = test::ManifestRows(manifest);
    if (rows.empty()) {
        GTEST_SKIP() << "no enhanced corpus manifest at " << manifest;
    }
    for (const auto &row : rows) {
        ASSERT_GE(row.size(), 3u);
        const std::string &processor = row[1];
        const ResolveResult r = db_->Resolve(processor);
        // Load is tried for every row before the family is checked, so even a part unknown to the
        // data must load.
        const Result<LoadResult> attempt = db_->Load(processor);
        ASSERT_TRUE(attempt) << row[0] << ": " << attempt.Error();
        const LoadResult &loaded = *attempt;
        ASSERT_TRUE(loaded.processor) << row[0] << ": " << loaded.message;
        if (row[2] == "enhanced-12") {
            ASSERT_NE(r.ValueOr(nullptr), nullptr) << row[0] << ": " << test::WhyNot(r);
            EXPECT_EQ((*r)->family, FamilyName(Family::Pic16F5xx)) << row[0];
            continue;
        }
        ASSERT_EQ(row[2], "enhanced-14") << row[0];
        if (r.ValueOr(nullptr) == nullptr) {
            // A part newer than the installed data (PIC16F18446 for gputils
            // 1.4.0): reported unknown with suggestions, and taken by its
            // part number as a 64-bank part with the core's names.
            EXPECT_FALSE(r.Error().suggestions.empty()) << row[0];
            EXPECT_NE(test::WhyNot(r).find("Unknown processor"), std::string::npos)
                << test::WhyNot(r);
            EXPECT_EQ(loaded.processor->family, Family::Pic16F18xxx) << row[0];
            EXPECT_NE(loaded.message.find("limited"), std::string::npos) << loaded.message;
            continue;
        }
        EXPECT_EQ((*r)->family, FamilyName(Family::Pic16F1xxx)) << row[0];
        EXPECT_EQ(loaded.message, "") << row[0];
    }
}

// Every part of the data loads, agrees with its summary, and answers the
// listing's questions for every offset and bank without tripping.
TEST_F(InstalledData, EveryProcessorLoadsConsistently)
{
    // Tallies the families of all loaded parts; after the loop they are checked against the
    // families the instruction tables know.
    std::map<std::string, int> families;
    for (const ProcessorSummary &summary : db_->Processors()) {
        const LoadResult loaded = db_->Load(summary);
        ASSERT_TRUE(loaded.processor) << summary.name;
        const Processor &p = *loaded.processor;
        // Only parts that have a header path must load silently and from the data.
        if (!summary.incPath.empty()) {
            EXPECT_EQ(loaded.message, "") << summary.name;
            EXPECT_TRUE(p.fromGputilsData) << summary.name;
        }
        EXPECT_EQ(p.core, summary.core) << summary.name;
        EXPECT_EQ(FamilyName(p.family), summary.family) << summary.name;
        EXPECT_GT(p.memory.programWords, 0u) << summary.name;
        EXPECT_EQ(p.RegionOf(0), MemoryRegion::Program) << summary.name;
        EXPECT_NE(p.memory.FirstOf(MemoryRegion::Config), nullptr) << summary.name;
        EXPECT_FALSE(p.configWords.empty()) << summary.name;
        if (p.core == CoreKind::Pic18) {
            // One access bank, the core registers at the top of its SFR half.
            EXPECT_TRUE(p.accessSplit == 0x60 || p.accessSplit == 0x80) << summary.name;
            // PIC18 registers are looked up by full data address: 0xFD8 and 0xFF9 in the access
            // bank's SFR half.
            ASSERT_NE(p.RegisterAtAddress(0xFD8), nullptr) << summary.name;
            EXPECT_EQ(p.RegisterAtAddress(0xFD8)->name, "STATUS") << summary.name;
            EXPECT_EQ(p.RegisterAtAddress(0xFF9)->name, "PCL") << summary.name;
        } else {
            EXPECT_EQ(p.RegisterNameInEveryBank(0x02), "PCL") << summary.name;
            EXPECT_EQ(p.RegisterNameInEveryBank(0x03), "STATUS") << summary.name;
        }
        // Asks for bit 7 at every offset of every bank only to make sure no lookup trips; the
        // results are discarded.
        for (std::uint32_t bank = 0; bank < p.bankCount; ++bank) {
            for (std::uint32_t offset = 0; offset < p.bankSize; ++offset) {
                (void)p.BitName(offset, bank, 7);
            }
        }
        ++families[std::string(FamilyName(p.family))];
    }
    // Every family of the data is one the instruction tables know.
    for (const auto &[family, count] : families) {
        EXPECT_TRUE(
            family == FamilyName(Family::Pic16xx14Bit) ||
            family == FamilyName(Family::Pic16xx12Bit) || family == FamilyName(Family::Pic14xx) ||
            family == FamilyName(Family::Pic12xx) || family == FamilyName(Family::Pic10xx) ||
            family == FamilyName(Family::Pic16F1xxx) || family == FamilyName(Family::Pic16F18xxx) ||
            family == FamilyName(Family::Pic16F5xx) || family == FamilyName(Family::Pic18))
            << family;
    }
    EXPECT_GT(db_->Processors().size(), 300u);
    // The streamed message is only evaluated when the check fails, so front() is only called on a
    // non-empty list.
    EXPECT_TRUE(db_->LoadErrors().empty()) << db_->LoadErrors().front();
    // Every PIC18 script of the data is among them.
    std::size_t pic18Scripts = 0;
    // Counts the files named 18*_g.lkr in the scripts folder; each one must have become a PIC18
    // part.
    for (const auto &entry : fs::directory_iterator(db_->Paths().lkrDir)) {
        const std::string name = entry.path().filename().string();
        pic18Scripts += name.starts_with("18") && name.ends_with("_g.lkr") ? 1 : 0;
    }
    EXPECT_EQ(families[std::string(FamilyName(Family::Pic18))], static_cast<int>(pic18Scripts));
}

// The 16-bit parts: byte addresses of the scripts halved to the image's
// word addresses; config at 0x300000, or in the last flash page on the J
// parts; the access-bank split from the script.
struct Pic18MapCase {
    const char *processor;
    // Program size in bytes, as the script gives it.
    std::uint32_t programBytes;
    // First data address past the access RAM, as read from the script.
    std::uint32_t accessSplit;
    std::uint32_t configByte; // the config block's first byte address
    std::uint32_t configBytes;
    const char *firstConfigWord; // the 18F452 has no CONFIG1L
    bool hasIdAndEeprom;
};

class Pic18Map : public InstalledData, public testing::WithParamInterface<Pic18MapCase> {};

// The summary's map is in word addresses, so each byte address from the script is halved: config
// at 0x300000 is word 0x180000, and a 14-byte block is 7 words. Config words keep byte addresses.
// The first one sits at the block's start, or one byte past it when the part's first word is
// _CONFIG1H.
TEST_P(Pic18Map, MemoryMapAndAccessBank)
{
    const Pic18MapCase &c = GetParam();
    const ResolveResult resolved = db_->Resolve(c.processor);
    ASSERT_NE(resolved.ValueOr(nullptr), nullptr) << test::WhyNot(resolved);
    const ProcessorSummary &summary = **resolved;
    EXPECT_EQ(summary.core, CoreKind::Pic18);
    EXPECT_EQ(summary.family, FamilyName(Family::Pic18));
    EXPECT_EQ(summary.memory.programWords * 2, c.programBytes);
    EXPECT_EQ(summary.accessSplit, c.accessSplit);
    EXPECT_EQ(summary.memory.RegionOf(0), MemoryRegion::Program);
    EXPECT_EQ(summary.memory.RegionOf(c.programBytes / 2 - 1), MemoryRegion::Program);
    const std::optional<MemoryRange> config = summary.memory.SpanOf(MemoryRegion::Config);
    ASSERT_TRUE(config);
    const MemoryRange *configBlock = summary.memory.RangeOf(c.configByte / 2);
    ASSERT_NE(configBlock, nullptr);
    EXPECT_EQ(configBlock->region, MemoryRegion::Config);
    EXPECT_EQ(configBlock->Size() * 2, c.configBytes);
    EXPECT_EQ(summary.memory.RegionOf(0x200000 / 2),
              c.hasIdAndEeprom ? MemoryRegion::Id : MemoryRegion::Outside);
    EXPECT_EQ(summary.memory.RegionOf(0xF00000 / 2),
              c.hasIdAndEeprom ? MemoryRegion::Eeprom : MemoryRegion::Outside);

    const LoadResult loaded = db_->Load(summary);
    ASSERT_TRUE(loaded.processor);
    EXPECT_EQ(loaded.message, "");
    const Processor &p = *loaded.processor;
    EXPECT_EQ(p.accessSplit, c.accessSplit);
    ASSERT_FALSE(p.configWords.empty());
    EXPECT_EQ(p.configWords.front().name, c.firstConfigWord);
    EXPECT_EQ(p.configWords.front().address,
              c.configByte + (std::string_view(c.firstConfigWord) == "_CONFIG1H" ? 1u : 0u));
    // INTCON at 0xFF2 must exist on every part listed, with bit 7 named.
    const RegisterInfo *intcon = p.RegisterAtAddress(0xFF2);
    ASSERT_NE(intcon, nullptr);
    EXPECT_EQ(intcon->name, "INTCON");
    EXPECT_FALSE(intcon->bits[7].empty());
}

// The J parts have no ID or EEPROM block. Their 8-byte config block starts right where their
// reported program bytes end: 0x3FF8 for 18F24J50 and 0x1FFF8 for 18F47J53.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pic18Map,
    testing::Values(Pic18MapCase{"18F4550", 0x8000, 0x60, 0x300000, 14, "_CONFIG1L", true},
                    Pic18MapCase{"PIC18F452", 0x8000, 0x80, 0x300000, 14, "_CONFIG1H", true},
                    Pic18MapCase{"18f14k50", 0x4000, 0x60, 0x300000, 14, "_CONFIG1L", true},
                    Pic18MapCase{"18F24J50", 0x3FF8, 0x60, 0x3FF8, 8, "_CONFIG1L", false},
                    Pic18MapCase{"18F47J53", 0x1FFF8, 0x60, 0x1FFF8, 8, "_CONFIG1L", false}),
    [](const auto &info) { return std::string(info.param.processor); });

TEST_F(InstalledData, Pic18ConfigSettingsAndBitNames)
{
    // Settings are found by the config word's byte address 0x300000. Registers and bits are found
    // by full data address, such as PORTB at 0xF81 and INTCON at 0xFF2.
    const Processor &p = Part("18F4550");
    const std::vector<const ConfigSetting *> first = p.SettingsOf(0x300000);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front()->name, "_PLLDIV_1_1L");
    EXPECT_EQ(first.front()->value, 0xF8u);
    EXPECT_EQ(p.RegisterAtAddress(0xF81)->name, "PORTB");
    EXPECT_EQ(p.BitNameAtAddress(0xFF2, 7), p.RegisterAtAddress(0xFF2)->bits[7]);
}

// A PIC18 script the reader cannot trust is refused with its cause, like
// any other; a good one comes back from the cache as it was read.
TEST_F(DataFolder, Pic18ScriptsAreReadCheckedAndCached)
{
    // Seven lines of a PIC18 script in byte addresses: 0x0-0x7FFF gives 0x4000 words, and the
    // access RAM 0x0-0x5F sets the split at 0x60. 18f9998 has no ACCESSBANK line at all. 18f9997
    // appends an eighth line whose END, 0x1000001, is past 0xFFFFFF.
    const std::string good = "CODEPAGE NAME=page START=0x0 END=0x7FFF\n"
                             "CODEPAGE NAME=idlocs START=0x200000 END=0x200007 PROTECTED\n"
                             "CODEPAGE NAME=config START=0x300000 END=0x30000D PROTECTED\n"
                             "CODEPAGE NAME=eedata START=0xF00000 END=0xF000FF PROTECTED\n"
                             "ACCESSBANK NAME=accessram START=0x0 END=0x5F\n"
                             "DATABANK NAME=gpr0 START=0x60 END=0xFF\n"
                             "ACCESSBANK NAME=accesssfr START=0xF60 END=0xFFF PROTECTED\n";
    dir_.Write("lkr/18f9999_g.lkr", good);
    dir_.Write("lkr/18f9998_g.lkr", "CODEPAGE NAME=page START=0x0 END=0x7FFF\n"
                                    "CODEPAGE NAME=config START=0x300000 END=0x30000D\n");
    dir_.Write("lkr/18f9997_g.lkr", good + "CODEPAGE NAME=far START=0xFFFFFE END=0x1000001\n");
    const auto db = ProcessorDatabase::Open(Paths());
    const ResolveResult r = db->Resolve("18F9999");
    ASSERT_NE(r.ValueOr(nullptr), nullptr) << test::WhyNot(r);
    EXPECT_EQ((*r)->memory.programWords, 0x4000u);
    EXPECT_EQ((*r)->accessSplit, 0x60u);
    EXPECT_NE(db->Resolve("18F9998").Error().dataError.find("no ACCESSBANK block"),
              std::string::npos);
    EXPECT_NE(db->Resolve("18F9997").Error().dataError.find("line 8: cannot read the END address"),
              std::string::npos)
        << db->Resolve("18F9997").Error().dataError;

    // Maps() opens with the cache folder. The PIC18 summaries must survive the round trip through
    // the cache file with their core and access split unchanged.
    const auto [fresh, first] = Maps();
    EXPECT_EQ(first, MapSource::Scripts);
    const auto [again, second] = Maps();
    EXPECT_EQ(second, MapSource::Cache);
    EXPECT_EQ(again, fresh);
    const auto cached = ProcessorDatabase::Open(Paths(), CacheFolder());
    const auto it = std::find_if(cached->Processors().begin(), cached->Processors().end(),
                                 [](const ProcessorSummary &s) { return s.key == "18F9999"; });
    ASSERT_NE(it, cached->Processors().end());
    EXPECT_EQ(it->core, CoreKind::Pic18);
    EXPECT_EQ(it->accessSplit, 0x60u);
}

} // namespace
} // namespace orvane
