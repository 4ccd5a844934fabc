#include "HexInputCheck.h"

// lib
#include "analysis/Validation.h"
#include "commands/Document.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"
#include "listing/Printer.h"

// Std
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// POSIX
#include <sys/mman.h>
#include <unistd.h>

namespace orvane::fuzz {
namespace {

// Validation and the listing walk every used word once per family; past this
// many words a run would be dominated by those loops, which behave the same
// at every address, and the fuzzer would try far fewer inputs on the reader.
constexpr std::uint32_t AnalysisWordLimit = 0x200;

constexpr std::string_view RuleLine = ";--------------------------------------------------------";
constexpr std::string_view OrgPrefix = "    org    0x";
// The header before the code: 22 lines, and the equates a set adds.
constexpr std::size_t BaseHeaderLines = 22;
constexpr const char *Processor = "16F877A";

std::string Fault(std::string_view what, std::uint64_t detail)
{
    return std::string(what) + " (" + std::to_string(detail) + ")";
}

// The reader opens files by path, so the input goes into an anonymous
// in-memory file that /proc names, which costs no disk and leaves nothing
// behind.
class InputFile {
public:
    InputFile() : fd_(memfd_create("orvane-hex-input", 0)) {}
    ~InputFile()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    [[nodiscard]] bool Fill(const std::uint8_t *data, std::size_t size)
    {
        // Written over the last input and then cut to size, so the pages stay
        // with the file instead of being freed and faulted in on every run.
        if (fd_ < 0) {
            return false;
        }
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return ftruncate(fd_, static_cast<off_t>(size)) == 0;
    }

    [[nodiscard]] std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

struct ReaderMessage {
    std::string text;
    std::string caption;
};

std::string CheckMessages(const std::vector<ReaderMessage> &messages, std::uint64_t lineCount)
{
    static constexpr std::string_view Prefixes[] = {"Checksum error at line ",
                                                    "Address out of range at line ",
                                                    "Record too short for its count at line "};
    // Its column is checked by the comparison with the independent reading.
    static constexpr std::string_view ColumnPrefix = "Not a hexadecimal digit in column ";
    static constexpr std::string_view AtLine = " at line ";
    std::uint64_t previousLine = 0;
    for (const ReaderMessage &message : messages) {
        if (message.caption != "Parser Error") {
            return "reader message with caption \"" + message.caption + "\"";
        }
        const std::string_view text(message.text);
        std::string number;
        if (text.starts_with(ColumnPrefix)) {
            const std::size_t end = text.find_first_not_of("0123456789", ColumnPrefix.size());
            if (end == ColumnPrefix.size() || end == std::string_view::npos ||
                !text.substr(end).starts_with(AtLine)) {
                return "reader message without a column: \"" + message.text + "\"";
            }
            number = text.substr(end + AtLine.size());
        } else {
            const auto prefix =
                std::find_if(std::begin(Prefixes), std::end(Prefixes),
                             [&](std::string_view p) { return text.starts_with(p); });
            if (prefix == std::end(Prefixes)) {
                return "unexpected reader message \"" + message.text + "\"";
            }
            number = text.substr(prefix->size());
        }
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            return "reader message without a line number: \"" + message.text + "\"";
        }
        const std::uint64_t line = std::strtoull(number.c_str(), nullptr, 10);
        if (line == 0 || line > lineCount) {
            return Fault("reader message names a line the file does not have", line);
        }
        // One record per line, and each record reports at most once.
        if (line <= previousLine) {
            return Fault("reader messages out of line order", line);
        }
        previousLine = line;
    }
    return {};
}

// A second reading of the input, written apart from the reader and as plainly
// as possible: the whole text split into lines, each record decoded into its
// bytes. It says what the image and the messages must be, so a record with a
// good checksum that the reader loses or stores elsewhere shows up.
struct ExpectedLoad {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes; // index, word, in order
    std::vector<std::string> messages;
    std::uint32_t usedCount = 0;
    std::uint64_t lineCount = 0;
    bool wordCounted = false; // read as INHX16
};

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// -1 for a character that is no hex digit.
int HexValue(char c)
{
    const char *digits = "0123456789abcdef";
    const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    const char *found = c == '\0' ? nullptr : std::strchr(digits, lower);
    return found != nullptr ? static_cast<int>(found - digits) : -1;
}

// One record's bytes: byte k is made of characters 1 + 2k and 2 + 2k; what
// lies past the line's end or is no hex digit reads as zero (only ever used
// to find how long the record is before RecordFault has passed it).
std::uint32_t RecordByte(std::string_view line, std::size_t k)
{
    const std::size_t pos = 1 + 2 * k;
    const int high = pos < line.size() ? std::max(HexValue(line[pos]), 0) : 0;
    const int low = pos + 1 < line.size() ? std::max(HexValue(line[pos + 1]), 0) : 0;
    return static_cast<std::uint32_t>(high * 16 + low);
}

// A record carrying `carried` bytes has five more (count, address, type,
// checksum) in two characters each after the mark. What is wrong with it,
// worded as the reader words it up to the line number, or empty: the first
// character that is no hex digit, else a line too short to hold them all.
std::string RecordFault(std::string_view line, std::uint32_t carried)
{
    const std::size_t length = 1 + 2 * (5 + std::size_t{carried});
    for (std::size_t i = 1; i < length && i < line.size(); ++i) {
        if (HexValue(line[i]) < 0) {
            return "Not a hexadecimal digit in column " + std::to_string(i + 1) + " at line ";
        }
    }
    return line.size() < length ? "Record too short for its count at line " : "";
}

// Whether the record's bytes 0 .. 4 + carried - 1 and the checksum behind
// them sum to zero.
bool ChecksumHolds(std::string_view line, std::uint32_t carried)
{
    std::uint32_t sum = 0;
    for (std::uint32_t k = 0; k <= 4 + carried; ++k) {
        sum += RecordByte(line, k);
    }
    return (sum & 0xFF) == 0;
}

// The word-counted layout (INHX16): a data record's count and address are in
// words, its data twice count bytes, each word high byte first. A file is
// read that way when it has data records and every one of them fails with
// its count taken as bytes but holds with it taken as words, the line
// carrying all of those bytes in hex digits.
bool IsWordCounted(const std::vector<std::string_view> &lines)
{
    std::uint64_t dataRecords = 0;
    for (const std::string_view line : lines) {
        // Shorter than the fields before the data: no record to judge.
        if (line.size() < 11 || line[0] != ':' || RecordByte(line, 3) != 0) {
            continue;
        }
        const std::uint32_t count = RecordByte(line, 0);
        const bool asBytes = RecordFault(line, count).empty() && ChecksumHolds(line, count);
        const bool asWords = RecordFault(line, 2 * count).empty() && ChecksumHolds(line, 2 * count);
        if (asBytes || !asWords) {
            return false;
        }
        ++dataRecords;
    }
    return dataRecords > 0;
}

ExpectedLoad ReadIndependently(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    ExpectedLoad expected;
    const std::vector<std::string_view> lines = SplitLines(text);
    expected.wordCounted = IsWordCounted(lines);
    std::uint64_t extended = 0;
    std::uint64_t highest = 0;
    bool outOfRange = false;
    for (const std::string_view line : lines) {
        const std::uint64_t number = ++expected.lineCount;
        if (line.empty() || line[0] != ':') {
            continue;
        }
        const auto byte = [&line](std::size_t k) { return RecordByte(line, k); };
        const std::uint32_t count = byte(0);
        const std::uint32_t type = byte(3);
        // Type 01 carries no data and type 04 one 16-bit value, whatever the
        // count says; a word-counted data record carries twice count bytes,
        // every other record count bytes.
        const std::uint32_t carried = type == 1                           ? 0
                                      : type == 4                         ? 2
                                      : type == 0 && expected.wordCounted ? 2 * count
                                                                          : count;
        if (std::string fault = RecordFault(line, carried); !fault.empty()) {
            expected.messages.push_back(fault + std::to_string(number));
            continue;
        }
        if (!ChecksumHolds(line, carried)) {
            expected.messages.push_back("Checksum error at line " + std::to_string(number));
            continue;
        }
        if (type == 4) {
            extended = (byte(4) << 8) | byte(5);
        }
        if (type != 0) {
            continue;
        }
        const std::uint64_t address = (extended << 16) | (byte(1) << 8) | byte(2);
        const std::uint64_t first = expected.wordCounted ? address : address / 2;
        const std::uint32_t words = expected.wordCounted ? count : count / 2;
        for (std::uint32_t w = 0; w < words; ++w) {
            if (first + w < MemoryWords) {
                const std::uint32_t a = byte(4 + 2 * w);
                const std::uint32_t b = byte(5 + 2 * w);
                expected.writes.emplace_back(static_cast<std::uint32_t>(first + w),
                                             expected.wordCounted ? (a << 8) | b : a | (b << 8));
            }
        }
        // The 16-bit core's ID, configuration and EEPROM bytes are kept
        // beside the word image, and are no fault.
        bool beyondKept = !expected.wordCounted;
        for (std::uint32_t i = 0; i < count && beyondKept; ++i) {
            beyondKept =
                address + i < 2 * std::uint64_t{MemoryWords} || InPic18DataRegion(address + i);
        }
        if (first + words > MemoryWords && !beyondKept && !outOfRange) {
            outOfRange = true;
            expected.messages.push_back("Address out of range at line " + std::to_string(number));
        }
        if (!(beyondKept && first >= MemoryWords)) {
            highest = std::max(highest, first + words);
        }
    }
    expected.usedCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(highest, MemoryWords));
    return expected;
}

// Loops over the whole image run for every input; the fuzzer's tracing of
// their compares would cost more than the load itself and finds nothing.
#if defined(__clang__)
#define ORVANE_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define ORVANE_NO_COVERAGE
#endif

// Every word below usedCount is compared with the independent reading, so
// only the bound and the blank words above it are left to check here.
ORVANE_NO_COVERAGE std::string CheckImage(const ProgramMemory &memory)
{
    if (memory.usedCount > MemoryWords) {
        return Fault("usedCount beyond the image", memory.usedCount);
    }
    if (!memory.words.AllBlank(memory.usedCount, MemoryWords)) {
        for (std::uint32_t i = memory.usedCount; i < MemoryWords; ++i) {
            if (memory.words[i] != BlankWord) {
                return Fault("written word at or above usedCount, index", i);
            }
        }
    }
    return {};
}

ORVANE_NO_COVERAGE std::string CompareWithExpected(const ProgramMemory &memory,
                                                   const std::vector<ReaderMessage> &messages,
                                                   const ExpectedLoad &expected)
{
    if (memory.usedCount != expected.usedCount) {
        return Fault("usedCount differs from the independent reading", memory.usedCount);
    }
    if (messages.size() != expected.messages.size()) {
        return Fault("number of messages differs from the independent reading", messages.size());
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].text != expected.messages[i]) {
            return "message \"" + messages[i].text + "\" where the independent reading has \"" +
                   expected.messages[i] + "\"";
        }
    }
    // The image the independent reading builds, in a scratch copy that is
    // blanked again where it was written.
    static std::vector<std::uint32_t> scratch(MemoryWords, BlankWord);
    for (const auto &[index, word] : expected.writes) {
        scratch[index] = word;
    }
    const std::vector<std::uint32_t> loaded = memory.words.Copy(0, expected.usedCount);
    const bool same = std::equal(loaded.begin(), loaded.end(), scratch.begin());
    for (const auto &[index, word] : expected.writes) {
        scratch[index] = BlankWord;
    }
    if (!same) {
        // Only to name the first word that differs.
        for (const auto &[index, word] : expected.writes) {
            scratch[index] = word;
        }
        const auto differs =
            std::mismatch(scratch.begin(), scratch.begin() + expected.usedCount, loaded.begin());
        const auto at = static_cast<std::uint64_t>(differs.first - scratch.begin());
        for (const auto &[index, word] : expected.writes) {
            scratch[index] = BlankWord;
        }
        return Fault("word lost or shifted against the independent reading, index", at);
    }
    return {};
}

// Keeps only what the checks need of a listing, so that a large one costs no
// memory.
class ListingCheck final : public ListingSink {
public:
    ListingCheck(std::uint32_t usedCount, std::size_t headerLines)
        : usedCount_(usedCount), headerLines_(headerLines)
    {
    }

    void Line(LineKind /*kind*/, std::uint32_t /*address*/, std::string_view line) override
    {
        ++lineCount_;
        previous_ = last_;
        last_ = line;
        if (!fault_.empty()) {
            return;
        }
        if (line.find('\n') != std::string_view::npos || line.size() >= 1024) {
            fault_ = Fault("malformed listing line", lineCount_);
        } else if (lineCount_ == 1 && line != RuleLine) {
            fault_ = "listing does not start with the rule line";
        } else if (lineCount_ == 12 && line != std::string("    LIST P=") + Processor) {
            fault_ = "processor line is \"" + std::string(line) + "\"";
        } else if (lineCount_ > BaseHeaderLines - 4 && lineCount_ <= headerLines_ - 4 &&
                   line.find(" EQU ") == std::string_view::npos) {
            fault_ = Fault("header line that is no equate", lineCount_);
        } else if (lineCount_ > headerLines_) {
            CodeLine(line);
        }
    }

    [[nodiscard]] std::string Verdict(const InstructionSet &set, const ProgramMemory &memory) const
    {
        if (!fault_.empty()) {
            return fault_;
        }
        if (lineCount_ < headerLines_ + 2 || previous_ != "" || last_ != "    END") {
            return Fault("listing does not end with an empty line and END, lines", lineCount_);
        }
        if (usedCount_ > 0 && orgCount_ == 0) {
            return "listing without the org block for address 0";
        }
        // Every word prints exactly one line, except the erased word of a
        // 14-bit part, which prints none.
        std::uint64_t expected = usedCount_;
        if (set.wordWidth == 14) {
            const std::vector<std::uint32_t> words = memory.words.Copy(0, usedCount_);
            expected -=
                static_cast<std::uint64_t>(std::count(words.begin(), words.end(), BlankWord));
        }
        if (codeLines_ != expected + 1) { // the END line counts as code here
            return Fault("listing has the wrong number of word lines", codeLines_);
        }
        return {};
    }

private:
    void CodeLine(std::string_view line)
    {
        if (line.empty()) {
            return;
        }
        if (!line.starts_with(OrgPrefix)) {
            ++codeLines_;
            return;
        }
        const std::string digits(line.substr(OrgPrefix.size()));
        if (digits.empty() || digits.find_first_not_of("0123456789abcdef") != std::string::npos) {
            fault_ = "org line \"" + std::string(line) + "\"";
            return;
        }
        const std::uint64_t address = std::strtoull(digits.c_str(), nullptr, 16);
        if (orgCount_ == 0 ? address != 0 : address <= lastOrg_) {
            fault_ = Fault("org addresses out of order at", address);
        } else if (address >= usedCount_) {
            fault_ = Fault("org address past the used words", address);
        }
        lastOrg_ = address;
        ++orgCount_;
    }

    std::uint32_t usedCount_;
    std::size_t headerLines_;
    std::uint64_t lineCount_ = 0;
    std::uint64_t codeLines_ = 0;
    std::uint64_t orgCount_ = 0;
    std::uint64_t lastOrg_ = 0;
    std::string previous_;
    std::string last_;
    std::string fault_;
};

// Counts the steps a command announces and takes.
class StepCount final : public Progress {
public:
    void Start(int steps) override
    {
        announced = steps;
        taken = 0;
    }
    void Step() override { ++taken; }
    int announced = -1;
    int taken = 0;
};

std::string CheckValidate(const ProgramMemory &memory)
{
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        const InstructionSet &set = InstructionSetOf(static_cast<Family>(i));
        StepCount progress;
        const std::uint32_t shown = CountUnmatched(set, memory, &progress);
        const std::uint32_t errors = CountUnmatchedWords(set, memory);
        if (shown != errors) {
            return "Validate shows " + std::to_string(shown) + " for " + std::to_string(errors) +
                   " unmatched words";
        }
        const int steps = static_cast<int>(memory.usedCount / 16);
        if (progress.announced != steps || progress.taken != steps) {
            return Fault("Validate progress steps", static_cast<std::uint64_t>(progress.taken));
        }
    }
    return {};
}

std::string CheckListing(const ProgramMemory &memory, Family family)
{
    const InstructionSet &set = InstructionSetOf(family);
    ListingCheck check(memory.usedCount, BaseHeaderLines + ExtraEquates(set).size());
    WriteListing(memory, set, {Processor, "today"}, check);
    return check.Verdict(set, memory);
}

} // namespace

std::string CheckHexInput(const std::uint8_t *data, std::size_t size)
{
    static InputFile input;
    if (!input.Fill(data, size)) {
        return "cannot write the input to an in-memory file";
    }

    // One image for every input, as the program keeps one for the whole run.
    // Only the words below usedCount can differ from blank once CheckImage
    // has passed, so blanking those is enough for the next input.
    static const auto image = std::make_unique<ProgramMemory>();
    ProgramMemory *memory = image.get();
    // Once the image matched the independent reading, only the words that
    // reading wrote need blanking again. (Declared first, so it outlives the
    // blanking.)
    ExpectedLoad expected;
    struct Reblank {
        ProgramMemory *memory;
        const ExpectedLoad *matched = nullptr;
        ORVANE_NO_COVERAGE ~Reblank()
        {
            if (matched != nullptr) {
                for (const auto &write : matched->writes) {
                    memory->words[write.first] = BlankWord;
                }
            } else {
                memory->Clear();
            }
            memory->usedCount = 0;
        }
    } reblank{memory};
    // Every bad record is kept, so that each is checked against its line.
    const Result<HexRead> read =
        ReadHex(input.Path(), *memory, std::numeric_limits<std::size_t>::max());
    if (!read) {
        return "readable input refused: " + read.Error();
    }
    if (read->badRecords != read->errors.size()) {
        return Fault("bad records counted but not kept", read->badRecords);
    }
    const HexFormat format = read->format;
    std::vector<ReaderMessage> messages;
    for (const RecordError &error : read->errors) {
        messages.push_back({error.Text(), ParserErrorCaption});
    }

    const std::string_view text(reinterpret_cast<const char *>(data), size);
    expected = ReadIndependently(text);
    if ((format == HexFormat::Inhx16) != expected.wordCounted) {
        return expected.wordCounted ? "INHX16 input read as Intel HEX"
                                    : "Intel HEX input read as INHX16";
    }
    if (std::string fault = CheckMessages(messages, expected.lineCount); !fault.empty()) {
        return fault;
    }
    if (std::string fault = CheckImage(*memory); !fault.empty()) {
        return fault;
    }
    if (std::string fault = CompareWithExpected(*memory, messages, expected); !fault.empty()) {
        return fault;
    }
    reblank.matched = &expected;
    if (text.find(':') == std::string_view::npos && (memory->usedCount != 0 || !messages.empty())) {
        return "input without records changed the image or reported";
    }

    memory->usedCount = std::min(memory->usedCount, AnalysisWordLimit);
    if (std::string fault = CheckValidate(*memory); !fault.empty()) {
        return fault;
    }
    // Both word widths get a listing; the input picks which set of each.
    static constexpr Family Wide[] = {Family::Pic16xx14Bit, Family::Pic14xx, Family::Pic12xx,
                                      Family::Pic16F1xxx, Family::Pic16F18xxx};
    static constexpr Family Narrow[] = {Family::Pic16xx12Bit, Family::Pic10xx, Family::Pic16F5xx};
    const Family wide = Wide[size % std::size(Wide)];
    const Family narrow = Narrow[size % std::size(Narrow)];
    for (const Family family : {wide, narrow}) {
        if (std::string fault = CheckListing(*memory, family); !fault.empty()) {
            return std::string(FamilyNames[static_cast<std::size_t>(family)]) + ": " + fault;
        }
    }
    return {};
}

} // namespace orvane::fuzz
