// The 16-bit core: its two families' words and lines, the two-word forms,
// the byte image the HEX reader keeps for it, and its plain listing.

// lib
#include "TestSupport.h"
#include "analysis/Annotations.h"
#include "analysis/Pic18Analysis.h"
#include "image/ByteImage.h"
#include "image/HexReader.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"
#include "listing/Pic18Listing.h"
#include "listing/Pic18Symbolic.h"
#include "listing/Printer.h"
#include "listing/SymbolicListing.h"
#include "processor/Processor.h"

// GoogleTest
#include <gtest/gtest.h>

// Std
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace orvane {
namespace {

const InstructionSet &Standard()
{
    return InstructionSetOf(Family::Pic18);
}
const InstructionSet &Extended()
{
    return InstructionSetOf(Family::Pic18Extended);
}

std::string LineOf(const InstructionSet &set, std::uint32_t word, const std::uint32_t *second,
                   std::uint32_t address)
{
    const DecodedInstruction d = DecodeInstructionPair(&set, word, second, address);
    std::string line;
    (void)FormatInstruction(set, d, word, line);
    return line.empty() ? line : line.substr(4);
}

struct WordCase {
    std::uint32_t word;
    std::uint32_t second; // NoSecond: none follows
    std::uint32_t address;
    std::string_view standard;
    std::string_view extended;
};
constexpr std::uint32_t NoSecond = 0xFFFFFFFF;

// Written from the data sheets' instruction tables.
// clang-format off
const WordCase WordCases[] = {
    {0x0000, NoSecond, 0, "NOP",                        "NOP"},
    {0x0001, NoSecond, 0, "DW 0x0001",                  "DW 0x0001"},
    {0x0008, NoSecond, 0, "TBLRD*",                     "TBLRD*"},
    {0x0009, NoSecond, 0, "TBLRD*+",                    "TBLRD*+"},
    {0x000A, NoSecond, 0, "TBLRD*-",                    "TBLRD*-"},
    {0x000B, NoSecond, 0, "TBLRD+*",                    "TBLRD+*"},
    {0x000F, NoSecond, 0, "TBLWT+*",                    "TBLWT+*"},
    {0x0011, NoSecond, 0, "RETFIE FAST",                "RETFIE FAST"},
    {0x0012, NoSecond, 0, "RETURN",                     "RETURN"},
    {0x0013, NoSecond, 0, "RETURN FAST",                "RETURN FAST"},
    {0x0014, NoSecond, 0, "DW 0x0014",                  "CALLW"},
    {0x00FF, NoSecond, 0, "RESET",                      "RESET"},
    {0x010F, NoSecond, 0, "MOVLB 0x0F",                 "MOVLB 0x0F"},
    {0x0110, NoSecond, 0, "DW 0x0110",                  "DW 0x0110"},
    {0x0E41, NoSecond, 0, "MOVLW 0x41",                 "MOVLW 0x41"},
    {0x0D07, NoSecond, 0, "MULLW 0x07",                 "MULLW 0x07"},
    // The access bit, and the extended set's [k] below 0x60 in the access bank.
    {0x2420, NoSecond, 0, "ADDWF 0x20, W, ACCESS",      "ADDWF [0x20], W"},
    {0x2721, NoSecond, 0, "ADDWF 0x21, F, BANKED",      "ADDWF 0x21, F, BANKED"},
    {0x2660, NoSecond, 0, "ADDWF 0x60, F, ACCESS",      "ADDWF 0x60, F, ACCESS"},
    {0x6A5F, NoSecond, 0, "CLRF 0x5F, ACCESS",          "CLRF [0x5F]"},
    {0x6E81, NoSecond, 0, "MOVWF 0x81, ACCESS",         "MOVWF 0x81, ACCESS"},
    {0x8F41, NoSecond, 0, "BSF 0x41, 0x07, BANKED",     "BSF 0x41, 0x07, BANKED"},
    {0x9E10, NoSecond, 0, "BCF 0x10, 0x07, ACCESS",     "BCF [0x10], 0x07"},
    {0x7180, NoSecond, 0, "BTG 0x80, 0x00, BANKED",     "BTG 0x80, 0x00, BANKED"},
    // Relative branches: byte targets from the next word; back past 0 by $.
    {0xD13C, NoSecond, 0x0008, "BRA 0x0282",            "BRA 0x0282"},
    {0xDFFF, NoSecond, 0x0100, "RCALL 0x0100",          "RCALL 0x0100"},
    {0xE0FE, NoSecond, 0x0010, "BZ 0x000E",             "BZ 0x000E"},
    {0xE780, NoSecond, 0x0400, "BNN 0x0302",            "BNN 0x0302"},
    {0xD7FD, NoSecond, 0x0002, "BRA $-0x04",            "BRA $-0x04"},
    // Two-word forms, with and without the second word an assembler writes.
    {0xEF80, 0xF000,   0, "GOTO 0x0100",                "GOTO 0x0100"},
    {0xED80, 0xF012,   0, "CALL 0x2500, FAST",          "CALL 0x2500, FAST"},
    {0xEC05, NoSecond, 0, "DW 0xEC05",                  "DW 0xEC05"},
    {0xEC05, 0x1234,   0, "DW 0xEC05",                  "DW 0xEC05"},
    {0xC123, 0xF456,   0, "MOVFF 0x123, 0x456",         "MOVFF 0x123, 0x456"},
    {0xEE21, 0xF0FF,   0, "LFSR 2, 0x1FF",              "LFSR 2, 0x1FF"},
    {0xEE21, 0xF1FF,   0, "DW 0xEE21",                  "DW 0xEE21"},
    {0xEE31, 0xF0FF,   0, "DW 0xEE31",                  "DW 0xEE31"}, // no FSR3
    {0xEB12, 0xF345,   0, "DW 0xEB12",                  "MOVSF [0x12], 0x345"},
    {0xEB92, 0xF034,   0, "DW 0xEB92",                  "MOVSS [0x12], [0x34]"},
    {0xEB92, 0xF0B4,   0, "DW 0xEB92",                  "DW 0xEB92"},
    // The extended set's own.
    {0xE801, NoSecond, 0, "DW 0xE801",                  "ADDFSR 0, 0x01"},
    {0xE8BF, NoSecond, 0, "DW 0xE8BF",                  "ADDFSR 2, 0x3F"},
    {0xE8C5, NoSecond, 0, "DW 0xE8C5",                  "ADDULNK 0x05"},
    {0xE960, NoSecond, 0, "DW 0xE960",                  "SUBFSR 1, 0x20"},
    {0xE9FF, NoSecond, 0, "DW 0xE9FF",                  "SUBULNK 0x3F"},
    {0xEAAB, NoSecond, 0, "DW 0xEAAB",                  "PUSHL 0xAB"},
    // A second word alone runs as NOP; the erased word prints no line.
    {0xF123, NoSecond, 0, "DW 0xF123 ; runs as NOP",    "DW 0xF123 ; runs as NOP"},
    {0xFFFF, NoSecond, 0, "",                           ""},
};
// clang-format on

TEST(Pic18Words, EachWordPrintsItsLineInBothFamilies)
{
    for (const WordCase &c : WordCases) {
        const std::uint32_t *second = c.second == NoSecond ? nullptr : &c.second;
        EXPECT_EQ(LineOf(Standard(), c.word, second, c.address), c.standard)
            << std::hex << "word 0x" << c.word;
        EXPECT_EQ(LineOf(Extended(), c.word, second, c.address), c.extended)
            << std::hex << "word 0x" << c.word;
    }
}

TEST(Pic18Words, TwoWordFormsCoverTheSecondWord)
{
    const std::uint32_t second = 0xF000;
    for (const std::uint32_t word : {0xC000u, 0xEC00u, 0xED00u, 0xEE00u, 0xEF00u}) {
        EXPECT_EQ(DecodeInstructionPair(&Standard(), word, &second, 0).words, 2u) << word;
        EXPECT_EQ(DecodeInstructionPair(&Standard(), word, nullptr, 0).words, 1u) << word;
    }
    EXPECT_EQ(DecodeInstructionPair(&Standard(), 0xEB00, &second, 0).words, 1u);
    EXPECT_EQ(DecodeInstructionPair(&Extended(), 0xEB00, &second, 0).words, 2u);
    EXPECT_EQ(DecodeInstructionPair(&Standard(), 0x2420, &second, 0).words, 1u);
}

// The extended set is the standard one with rows added behind it: every
// word the standard set decodes decodes alike.
TEST(Pic18Words, TheExtendedSetAddsToTheStandardOne)
{
    ASSERT_EQ(Extended().count, Standard().count + 12);
    EXPECT_FALSE(Standard().indexedOffsets);
    EXPECT_TRUE(Extended().indexedOffsets);
    for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
        const std::uint32_t row = LookupInstruction(&Standard(), word);
        if (row != NoMatch) {
            ASSERT_EQ(LookupInstruction(&Extended(), word), row) << std::hex << word;
        }
    }
}

// Every row fixes exactly the bits that are not its operands.
TEST(Pic18Words, RowsCoverTheWord)
{
    const auto operands = [](OperandKind kind) -> std::uint32_t {
        switch (kind) {
        case OperandKind::Literal:
        case OperandKind::ShortRelative:
        case OperandKind::LongGoto:
            return 0x00FF;
        case OperandKind::BankSelect:
            return 0x000F;
        case OperandKind::FileAccess:
            return 0x01FF;
        case OperandKind::FileDestAccess:
            return 0x03FF;
        case OperandKind::FileBitAccess:
        case OperandKind::FileToFile:
        case OperandKind::SecondWord:
            return 0x0FFF;
        case OperandKind::FastReturn:
            return 0x0001;
        case OperandKind::LongRelative:
            return 0x07FF;
        case OperandKind::LongCall:
            return 0x01FF;
        case OperandKind::FsrLoad:
            return 0x000F;
        case OperandKind::FsrLiteral:
        case OperandKind::LinkLiteral:
            return 0x003F;
        case OperandKind::StackToFile:
        case OperandKind::StackToStack:
            return 0x007F;
        default:
            return 0;
        }
    };
    for (const InstructionSet *set : {&Standard(), &Extended()}) {
        for (std::uint32_t i = 1; i < set->count; ++i) {
            const InstructionEntry &e = set->entries[i];
            EXPECT_EQ(e.mask & operands(e.kind), 0u) << e.mnemonic.data();
            EXPECT_EQ(e.mask | operands(e.kind), 0xFFFFu) << e.mnemonic.data();
        }
    }
}

// ---- the image ----

std::unique_ptr<ProgramMemory> Load(const std::string &text, bool keepAll,
                                    std::vector<std::string> *messages)
{
    test::TempDir dir;
    const auto path = dir.Path() / "in.hex";
    EXPECT_TRUE(test::WriteAll(path, text));
    auto memory = std::make_unique<ProgramMemory>();
    memory->keepAllBytes = keepAll;
    const Result<HexRead> read = ReadHex(path.string(), *memory);
    EXPECT_TRUE(read);
    if (read) {
        for (const RecordError &error : read->errors) {
            messages->push_back(error.Text());
        }
    }
    return memory;
}

// ID, configuration and EEPROM bytes lie beyond the word image; they are
// kept whatever the family and are no fault, and do not stretch the image.
TEST(Pic18Image, DataRegionsAreKeptBesideTheWordImage)
{
    const std::string text = ":020000040030CA\n:03000100220F0EBD\n"
                             ":0200000400F00A\n:030000004546472B\n"
                             ":020000040000FA\n:02000000EF000F\n:00000001FF\n";
    std::vector<std::string> messages;
    const auto memory = Load(text, false, &messages);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(memory->usedCount, 1u);
    EXPECT_EQ(memory->bytes.Count(), 6u);
    EXPECT_FALSE(memory->bytes.Holds(0x300000));
    EXPECT_EQ(memory->bytes.At(0x300001), 0x22);
    EXPECT_EQ(memory->bytes.At(0xF00002), 0x47);
    EXPECT_FALSE(memory->bytes.Holds(0)); // program bytes only with keepAllBytes
}

TEST(Pic18Image, KeepAllBytesHoldsProgramMemoryPastTheWordImage)
{
    // 0x1FFFFE: the last word of the 2 MiB program memory.
    const std::string text = ":02000004001FDB\n:02FFFE00120BE4\n:00000001FF\n";
    std::vector<std::string> messages;
    const auto kept = Load(text, true, &messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(kept->bytes.At(0x1FFFFE), 0x12);
    EXPECT_EQ(kept->bytes.At(0x1FFFFF), 0x0B);
    messages.clear();
    const auto words = Load(text, false, &messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Address out of range at line 2");
    EXPECT_TRUE(words->bytes.Empty());
}

TEST(Pic18Image, ByteImageFindsHeldBytesAcrossPages)
{
    ByteImage image;
    EXPECT_FALSE(image.NextHeld(0).has_value());
    EXPECT_TRUE(image.Set(0x1FFF, 1));
    EXPECT_TRUE(image.Set(0x2000, 2));
    EXPECT_TRUE(image.Set(0xF00000, 3));
    EXPECT_FALSE(image.Set(ByteImage::AddressLimit, 4));
    EXPECT_EQ(image.Count(), 3u);
    EXPECT_EQ(image.NextHeld(0), 0x1FFFu);
    EXPECT_EQ(image.NextHeld(0x2001), 0xF00000u);
    EXPECT_EQ(image.RunEnd(0x1FFF), 0x2001u);
    EXPECT_EQ(image.At(0x5), 0xFF);
    EXPECT_FALSE(image.NextHeld(0xF00001).has_value());
    image.Clear();
    EXPECT_TRUE(image.Empty());
}

// ---- the listing ----

TEST(Pic18Listing, ByteOrgsTwoWordLinesAndDataRegions)
{
    auto memory = std::make_unique<ProgramMemory>();
    memory->keepAllBytes = true;
    const auto word = [&memory](std::uint32_t at, std::uint32_t w) {
        memory->bytes.Set(at, static_cast<std::uint8_t>(w & 0xFF));
        memory->bytes.Set(at + 1, static_cast<std::uint8_t>(w >> 8));
    };
    word(0x0000, 0xEF20); // GOTO 0x40
    word(0x0002, 0xF000);
    word(0x0004, 0xFFFF); // erased: no line, an org after it
    word(0x0006, 0x0012);
    word(0x0040, 0xF123); // a second word alone
    word(0x0042, 0x3FFF); // the 14-bit blank value is an instruction here
    memory->bytes.Set(0x300001, 0x22);
    memory->bytes.Set(0x300002, 0x0F);
    StringSink sink;
    WriteListing(*memory, Standard(), {"18F452", "today"}, sink);
    const std::string &text = sink.text;
    EXPECT_NE(text.find("ACCESS                       EQU     H'0000'\n"), std::string::npos);
    const std::string body = text.substr(text.find("; Code\n"));
    EXPECT_EQ(body, "; Code\n"
                    ";--------------------------------------------------------\n"
                    "\n    org    0x0\n\n"
                    "    GOTO 0x0040\n"
                    "\n    org    0x6\n\n"
                    "    RETURN\n"
                    "\n    org    0x40\n\n"
                    "    DW 0xF123 ; runs as NOP\n"
                    "    INCFSZ 0xFF, F, BANKED\n"
                    "\n    org    0x300001\n\n"
                    "    DB 0x22, 0x0F\n"
                    "\n    END\n");
}

// Without every byte kept (the window's load), the listing reads the word
// image and the data regions the load keeps anyway.
TEST(Pic18Listing, ReadsTheWordImageWhenTheLoadKeptNoBytes)
{
    auto memory = test::ImageOf({0xEF20, 0xF000, 0x0012});
    memory->bytes.Set(0xF00000, 0x41);
    StringSink sink;
    WriteListing(*memory, Standard(), {"18F452", "today"}, sink);
    const std::string body = sink.text.substr(sink.text.find("    org"));
    EXPECT_EQ(body, "    org    0x0\n\n"
                    "    GOTO 0x0040\n"
                    "    RETURN\n"
                    "\n    org    0xf00000\n\n"
                    "    DB 0x41\n"
                    "\n    END\n");
}

// MOVFFL (three words, on parts the assembler does not know) stays data, its
// first word saying what the three are; a first word without its two
// followers is only data.
TEST(Pic18Listing, MovfflKeepsItsThreeWordsAsData)
{
    auto memory = std::make_unique<ProgramMemory>();
    memory->keepAllBytes = true;
    const std::uint32_t words[] = {0x0060, 0xF48C, 0xF456, 0x0012, 0x0061, 0x0012};
    for (std::uint32_t i = 0; i < std::size(words); ++i) {
        memory->bytes.Set(2 * i, static_cast<std::uint8_t>(words[i] & 0xFF));
        memory->bytes.Set(2 * i + 1, static_cast<std::uint8_t>(words[i] >> 8));
    }
    StringSink sink;
    WriteListing(*memory, Standard(), {"18F4550", "today"}, sink);
    const std::string body = sink.text.substr(sink.text.find("    org"));
    EXPECT_EQ(body, "    org    0x0\n\n"
                    "    DW 0x0060 ; MOVFFL 0x0123, 0x0456 (three words, kept as data)\n"
                    "    DW 0xF48C\n"
                    "    DW 0xF456\n"
                    "    RETURN\n"
                    "    DW 0x0061\n"
                    "    RETURN\n"
                    "\n    END\n");
}

// A large image takes the lines made once per word: each line must still be
// what the printer gives for the word where it stands, a branch naming its
// own target and a two-word form taking its own second word.
TEST(Pic18Listing, LargeImageLinesAreThePrintersLines)
{
    auto memory = std::make_unique<ProgramMemory>();
    memory->keepAllBytes = true;
    const std::vector<std::uint32_t> words = test::RandomWords(0x20000, 7, 16);
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        memory->bytes.Set(2 * i, static_cast<std::uint8_t>(words[i] & 0xFF));
        memory->bytes.Set(2 * i + 1, static_cast<std::uint8_t>(words[i] >> 8));
    }
    Listing listing;
    WriteListing(*memory, Standard(), {"18F4550", "today"}, listing);
    std::uint32_t checked = 0;
    for (std::size_t i = 0; i < listing.LineCount(); ++i) {
        const LineKind kind = listing.Kind(i);
        if (kind != LineKind::Instruction && kind != LineKind::Data) {
            continue;
        }
        const std::uint32_t a = listing.Address(i);
        const std::uint32_t w = words[a / 2];
        const std::uint32_t *second = a / 2 + 1 < words.size() ? &words[a / 2 + 1] : nullptr;
        std::string expected;
        ASSERT_TRUE(FormatInstruction(Standard(), DecodeInstructionPair(&Standard(), w, second, a),
                                      w, expected));
        ASSERT_EQ(listing.Text(i), expected) << std::hex << "address 0x" << a;
        ++checked;
    }
    EXPECT_GT(checked, 0x18000u);
}

// ---- the user's data ranges ----

// A program whose flow runs into words the user says are data: a MOVLW after
// a CALL (the callee's inline argument, say) and a GOTO whose second word
// holds a byte of a range.
std::unique_ptr<ProgramMemory> FlowIntoData()
{
    auto memory = std::make_unique<ProgramMemory>();
    memory->keepAllBytes = true;
    const std::pair<std::uint32_t, std::uint32_t> words[] = {
        {0x00, 0xEF20}, {0x02, 0xF000}, // GOTO 0x40
        {0x40, 0x0E05},                 // MOVLW 0x05
        {0x42, 0xEC27}, {0x44, 0xF000}, // CALL 0x4E
        {0x46, 0x0E07},                 // MOVLW 0x07
        {0x48, 0xD7FB},                 // BRA 0x40
        {0x4A, 0xEF20}, {0x4C, 0xF000}, // GOTO 0x40
        {0x4E, 0x0012},                 // RETURN
    };
    for (const auto &[at, word] : words) {
        memory->bytes.Set(at, static_cast<std::uint8_t>(word & 0xFF));
        memory->bytes.Set(at + 1, static_cast<std::uint8_t>(word >> 8));
    }
    return memory;
}

// The ranges are byte addresses; a word with any byte in one is data.
const std::vector<DataRange> &UserRanges()
{
    static const std::vector<DataRange> ranges = {{0x46, 0x47}, {0x4D, 0x4D}};
    return ranges;
}

TEST(Pic18UserData, RangesAreDataLinesNoPathRunsInto)
{
    const auto memory = FlowIntoData();
    const Processor processor;
    struct Case {
        const char *name;
        std::span<const DataRange> data;
        bool movlwIsData;
        bool braReached;
        bool gotoIsData;
    };
    const Case cases[] = {
        {"no ranges", {}, false, true, false},
        {"the MOVLW and the GOTO's second word", UserRanges(), true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Pic18Analysis a = AnalyzePic18(memory->bytes, Standard(), processor, {}, c.data);
        const std::size_t movlw = a.LineAt(0x46);
        const std::size_t bra = a.LineAt(0x48);
        const std::size_t jump = a.LineAt(0x4A);
        ASSERT_NE(movlw, NoPic18Line);
        ASSERT_NE(bra, NoPic18Line);
        ASSERT_NE(jump, NoPic18Line);
        EXPECT_EQ(a.Lines()[movlw].data, c.movlwIsData);
        EXPECT_EQ(a.IsReached(movlw), !c.movlwIsData);
        EXPECT_EQ(a.IsReached(bra), c.braReached);
        // The GOTO without its second word is one data word; the second
        // word its own line.
        EXPECT_EQ(a.Lines()[jump].data, c.gotoIsData);
        EXPECT_EQ(a.LineAt(0x4C) != NoPic18Line, c.gotoIsData);
        // The callee is reached either way.
        EXPECT_TRUE(a.IsReached(a.LineAt(0x4E)));
    }
}

// The analysis keeps each line's decoding as a Pic18Code: every word of
// both sets, with and without a second word, at the ends of program memory,
// comes back whole. A field DecodedInstruction gains must be kept too.
TEST(Pic18Code, KeepsEveryFieldOfTheDecoding)
{
    static_assert(sizeof(DecodedInstruction) == 64, "a new field: keep it in Pic18Code");
    const std::uint32_t seconds[] = {0xF000, 0xF0FF, 0xFFFF, 0x1234};
    for (const InstructionSet *set : {&Standard(), &Extended()}) {
        std::uint32_t checked = 0;
        for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
            for (const std::uint32_t address : {0x0u, 0x1FFFFCu}) {
                for (const std::uint32_t *second :
                     {static_cast<const std::uint32_t *>(nullptr), &seconds[word % 4]}) {
                    const DecodedInstruction d = DecodeInstructionPair(set, word, second, address);
                    const DecodedInstruction back = Pic18Code::Of(d).Full();
                    const auto fields = [](const DecodedInstruction &x) {
                        return std::tuple(x.row, x.entry, x.k, x.f, x.b, x.d, x.n, x.offset,
                                          x.target, x.a, x.s, x.k2, x.words);
                    };
                    ASSERT_EQ(fields(back), fields(d)) << std::hex << word << " at " << address;
                    ++checked;
                }
            }
        }
        EXPECT_EQ(checked, 4u * 0x10000u);
    }
}

// A write to PCL stops its path, counted as a jump the flow cannot follow;
// no path or entry makes a data line reached.
TEST(Pic18Reach, WritesToPclStopAndDataLinesStayUnreached)
{
    ByteImage bytes;
    const std::pair<std::uint32_t, std::uint32_t> words[] = {
        {0x00, 0x6EF9}, // MOVWF PCL, ACCESS
        {0x02, 0x0000}, // NOP: only the write to PCL runs into it
        {0x04, 0x0001}, // no instruction: a data line
        {0x06, 0xD7FE}, // BRA 0x04
    };
    for (const auto &[at, word] : words) {
        bytes.Set(at, static_cast<std::uint8_t>(word & 0xFF));
        bytes.Set(at + 1, static_cast<std::uint8_t>(word >> 8));
    }
    const Processor processor;
    const std::uint32_t entries[] = {0x04, 0x06};
    const Pic18Analysis a = AnalyzePic18(bytes, Standard(), processor, entries);
    for (const auto &[at, reached] : {std::pair{0x00u, true}, std::pair{0x02u, false},
                                      std::pair{0x04u, false}, std::pair{0x06u, true}}) {
        ASSERT_NE(a.LineAt(at), NoPic18Line) << at;
        EXPECT_EQ(a.IsReached(a.LineAt(at)), reached) << at;
    }
    EXPECT_TRUE(a.Lines()[a.LineAt(0x04)].data);
    EXPECT_EQ(a.UnfollowedJumps(), 1u);
    EXPECT_EQ(a.Roots(), (std::vector<std::uint32_t>{0x00, 0x06}));
    EXPECT_TRUE(a.IsBranchTarget(0x04));
}

TEST(Pic18UserData, SymbolicListingPrintsTheRangesAsWords)
{
    const auto memory = FlowIntoData();
    Processor processor;
    processor.name = "18F452";
    Annotations annotations;
    annotations.data = UserRanges();
    StringSink sink;
    WritePic18SymbolicListing(*memory, Standard(), processor, {"18F452", "today"}, sink, nullptr,
                              &annotations);
    const std::string &text = sink.text;
    const auto line = [](std::string_view code, std::string_view address) {
        std::string out(code);
        out.append(SymbolicCommentColumn - out.size(), ' ').append("; ").append(address);
        return out + "\n";
    };
    for (const std::string &expected :
         {line("    DW 0x0E07", "0x0046"), line("    DW 0xEF20", "0x004A"),
          line("    DW 0xF000", "0x004C"), line("    CALL func_004E", "0x0042")}) {
        EXPECT_NE(text.find(expected), std::string::npos) << "missing: " << expected << text;
    }
    EXPECT_EQ(text.find("MOVLW 0x07"), std::string::npos) << text;
}

} // namespace
} // namespace orvane
