#include "listing/Listing.h"

// lib
#include "io/AtomicFile.h"
#include "listing/Pic18Listing.h"
#include "listing/Printer.h"

// Std
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace orvane {
namespace {

// Small enough that a short listing touches few fresh pages (the first touch
// of a page costs more than a write call), large enough that a full image
// takes a few hundred writes.
constexpr std::size_t FileBlock = 1 << 15;

// The line of each word of the set's word width, made the first time the
// word comes by: a program repeats its instructions (a full image each word
// 32 times on average), so looking a line up beats decoding and printing it
// again. Only the plain listing may use it, where a word's line depends on
// nothing but the word; the one exception, a relative branch, whose text
// names its target, is marked and printed on the spot, as is a word with
// bits above the width.
class WordLines {
public:
    // used: the words the listing will go through, for the room to hold.
    WordLines(const InstructionSet &set, std::uint32_t used)
        : set_(set), words_(std::uint32_t{1} << std::min<std::uint32_t>(set.wordWidth, 16)),
          // Zeroed by the system: the pages of words never seen stay untouched.
          lines_(static_cast<Line *>(std::calloc(words_, sizeof(Line))))
    {
        if (lines_ == nullptr) {
            throw std::bad_alloc();
        }
        text_.reserve(std::size_t{std::min(used, words_)} * 16);
    }
    ~WordLines() { std::free(lines_); }
    WordLines(const WordLines &) = delete;
    WordLines &operator=(const WordLines &) = delete;

    // Whether the word has a line here.
    [[nodiscard]] bool Holds(std::uint32_t word) const { return word < words_; }

    // What the listing needs of a word Holds, made on first use: where its
    // text starts in text_ (above the low byte; the text's length is the
    // byte before it) and what it is (the low byte).
    using Line = std::uint32_t;
    Line Of(std::uint32_t word)
    {
        Line &line = lines_[word];
        if ((line & KnownFlag) == 0) {
            Make(word, line);
        }
        return line;
    }

    [[nodiscard]] static bool Blank(Line line) { return (line & BlankFlag) != 0; }
    [[nodiscard]] static bool HasLine(Line line) { return (line & NoLineFlag) == 0; }
    // The line names an address that follows from the word's own.
    [[nodiscard]] static bool NeedsAddress(Line line) { return (line & AddressFlag) != 0; }
    [[nodiscard]] static LineKind Kind(Line line) { return static_cast<LineKind>(line & KindBits); }
    [[nodiscard]] std::string_view Text(Line line) const
    {
        const char *start = text_.data() + (line >> 8);
        return {start, static_cast<unsigned char>(start[-1])};
    }

private:
    static constexpr std::uint8_t BlankFlag = 0x80;
    static constexpr std::uint8_t NoLineFlag = 0x40;
    static constexpr std::uint8_t AddressFlag = 0x20;
    static constexpr std::uint8_t KnownFlag = 0x10;
    static constexpr std::uint8_t KindBits = 0x0F;
    static_assert(static_cast<std::uint8_t>(LineKind::End) <= KindBits);
    static_assert(PutLineCapacity <= 0xFF);
    // The text of every line fits below 2^24 bytes.
    static_assert((std::uint64_t{1} << 16) * (PutLineCapacity + 1) < (std::uint64_t{1} << 24));

    void Make(std::uint32_t word, Line &line)
    {
        char text[PutLineCapacity];
        const DecodedInstruction decoded = DecodeInstruction(&set_, word);
        const bool blank = decoded.entry != nullptr && decoded.entry->kind == OperandKind::Blank;
        const char *end = PutInstruction(text, set_, decoded, word);
        const LineKind kind = decoded.entry == nullptr ? LineKind::Data
                              : blank                  ? LineKind::Fill
                                                       : LineKind::Instruction;
        const bool relative =
            decoded.entry != nullptr && decoded.entry->kind == OperandKind::RelativeTarget;
        const auto length = static_cast<std::size_t>(end != nullptr && !relative ? end - text : 0);
        text_.push_back(static_cast<char>(length));
        line = static_cast<Line>(text_.size() << 8) | static_cast<std::uint8_t>(kind) | KnownFlag |
               (blank ? BlankFlag : 0) | (end == nullptr ? NoLineFlag : 0) |
               (relative ? AddressFlag : 0);
        text_.append(text, length);
    }

    const InstructionSet &set_;
    std::uint32_t words_;
    Line *lines_;
    std::string text_;
};

// The lines of the word at address a: an org block first where a starts the
// listing or ends a blank run, then its own line if it has one. Returns
// whether the word is blank, which is the run state for the next word.
bool PutWord(ListingSink &sink, const InstructionSet &set, std::uint32_t a, std::uint32_t word,
             bool blankRun)
{
    const DecodedInstruction decoded = DecodeInstruction(&set, word, a);
    const bool blank = decoded.entry != nullptr && decoded.entry->kind == OperandKind::Blank;
    if (a == 0 || (blankRun && !blank)) {
        WriteOrgBlock(sink, a);
    }
    char line[PutLineCapacity];
    if (const char *end = PutInstruction(line, set, decoded, word)) {
        const LineKind kind = decoded.entry == nullptr ? LineKind::Data
                              : blank                  ? LineKind::Fill
                                                       : LineKind::Instruction;
        sink.Line(kind, a, std::string_view(line, static_cast<std::size_t>(end - line)));
    }
    return blank;
}

} // namespace

// ---- Listing ----

void Listing::Line(LineKind kind, std::uint32_t address, std::string_view text)
{
    starts_.push_back(static_cast<std::uint32_t>(buffer_.size()));
    addresses_.push_back(address);
    kinds_.push_back(kind);
    buffer_.append(text);
    buffer_.push_back('\n');
    widest_ = std::max(widest_, text.size());
}

void Listing::Clear()
{
    buffer_.clear();
    starts_.clear();
    addresses_.clear();
    kinds_.clear();
    widest_ = 0;
}

void Listing::Reserve(std::size_t lines, std::size_t bytes)
{
    buffer_.reserve(bytes);
    starts_.reserve(lines);
    addresses_.reserve(lines);
    kinds_.reserve(lines);
}

std::string_view Listing::Text(std::size_t i) const
{
    if (i >= starts_.size()) {
        return {};
    }
    const std::size_t begin = starts_[i];
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : buffer_.size();
    return std::string_view(buffer_).substr(begin, end - begin - 1);
}

std::size_t Listing::LineOfAddress(std::uint32_t address) const
{
    // The addresses of the lines that have one rise through the listing, so
    // the first line at or past the address is found by halving, once the
    // lines without an address are stepped over.
    std::size_t low = 0;
    std::size_t high = addresses_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        std::size_t probe = middle;
        while (probe < high && addresses_[probe] == NoAddress) {
            ++probe;
        }
        if (probe == high || addresses_[probe] >= address) {
            high = middle;
        } else {
            low = probe + 1;
        }
    }
    while (low < addresses_.size() && addresses_[low] == NoAddress) {
        ++low;
    }
    return low;
}

void Listing::WriteTo(ListingSink &sink) const
{
    for (std::size_t i = 0; i < LineCount(); ++i) {
        sink.Line(kinds_[i], addresses_[i], Text(i));
    }
}

// ---- sinks ----

void StringSink::Line(LineKind /*kind*/, std::uint32_t /*address*/, std::string_view line)
{
    text.append(line);
    text.push_back('\n');
}

FileSink::FileSink(std::FILE *file) : file_(file), block_(new char[FileBlock]) {}

FileSink::~FileSink()
{
    Drain();
}

void FileSink::Line(LineKind /*kind*/, std::uint32_t /*address*/, std::string_view text)
{
    if (used_ + text.size() + 1 > FileBlock) {
        Drain();
        if (text.size() + 1 > FileBlock) {
            // Only a processor name of 32 KiB or more gets here.
            if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
                std::fputc('\n', file_) == EOF) {
                failed_ = true;
            }
            return;
        }
    }
    char *to = block_.get() + used_;
    const char *from = text.data();
    const std::size_t size = text.size();
    // Most lines are short: two fixed-size copies that overlap, inline,
    // instead of a call.
    if (size >= 16 && size <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size >= 8 && size < 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size != 0) { // an empty view may hold no pointer, which memcpy must not get
        std::memcpy(to, from, size);
    }
    used_ += size;
    block_[used_++] = '\n';
}

void FileSink::Drain()
{
    if (used_ > 0 && !failed_) {
        failed_ = std::fwrite(block_.get(), 1, used_, file_) != used_;
    }
    used_ = 0;
}

bool FileSink::Finish()
{
    Drain();
    return !failed_ && std::ferror(file_) == 0;
}

// ---- the listing ----

void WriteListingHeader(const InstructionSet &set, const ListingHeader &header, ListingSink &sink)
{
    WriteCreatedBlock(sink, "Orvane", header.createdOn);
    WriteBanner(sink, "Processor Type");
    sink.Line(LineKind::Processor, NoAddress, std::string("    LIST P=").append(header.processor));
    sink.Line(LineKind::Blank, NoAddress, "");
    WriteCoreEquates(sink, set);
    WriteBanner(sink, "Code");
}

namespace {
template <typename Sink>
void WriteWordListing(const ProgramMemory &memory, const InstructionSet &set,
                      const ListingHeader &header, Sink &sink, Progress *progress);
} // namespace

void WriteListing(const ProgramMemory &memory, const InstructionSet &set,
                  const ListingHeader &header, ListingSink &sink, Progress *progress)
{
    if (set.wordWidth == 16) {
        WritePic18Listing(memory, set, header, sink, progress);
        return;
    }
    // The one sink of a whole listing written out: its own line, inline.
    if (auto *file = dynamic_cast<FileSink *>(&sink)) {
        WriteWordListing(memory, set, header, *file, progress);
    } else {
        WriteWordListing(memory, set, header, sink, progress);
    }
}

namespace {

template <typename Sink>
void WriteWordListing(const ProgramMemory &memory, const InstructionSet &set,
                      const ListingHeader &header, Sink &sink, Progress *progress)
{
    const std::uint32_t used = memory.usedCount;
    // The bar keeps the pace of the former marking and printing passes: one
    // step each as every run of sixteen words starts.
    constexpr std::uint32_t StepWords = 16;
    ProgressPace pace(progress, used, StepWords);

    WriteListingHeader(set, header, sink);

    // The first word after a run of blank words restarts the address
    // sequence, so it gets an org block; so does address 0. A word no row
    // matches prints as data and so ends a run like an instruction.
    bool blankRun = false;
    WordLines lines(set, used);
    for (std::uint32_t run = 0; run < used; run += StepWords) {
        pace.Reach(run + 1);
        const std::uint32_t end = std::min(used, run + StepWords);
        for (std::uint32_t a = run; a < end; ++a) {
            const std::uint32_t word = memory.words[a];
            if (!lines.Holds(word)) {
                blankRun = PutWord(sink, set, a, word, blankRun);
                continue;
            }
            const WordLines::Line line = lines.Of(word);
            if (WordLines::NeedsAddress(line)) {
                blankRun = PutWord(sink, set, a, word, blankRun);
                continue;
            }
            const bool blank = WordLines::Blank(line);
            if (a == 0 || (blankRun && !blank)) {
                WriteOrgBlock(sink, a);
            }
            blankRun = blank;
            if (WordLines::HasLine(line)) {
                sink.Line(WordLines::Kind(line), a, lines.Text(line));
            }
        }
    }

    WriteTrailer(sink);
}

} // namespace

std::string CurrentDateTimeText()
{
    return FormatCreatedOn(static_cast<std::int64_t>(std::time(nullptr)));
}

Result<void> WriteListingFile(const std::string &path, const Listing &listing,
                              const AtomicWriteOptions &options)
{
    return WriteFileAtomically(
        path,
        [&listing](std::FILE *file) {
            const std::string_view bytes = listing.Bytes();
            return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        },
        options);
}

} // namespace orvane
