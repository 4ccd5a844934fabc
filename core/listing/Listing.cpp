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
#include <type_traits>

namespace orvane {
namespace {

// A word the listing passes over, as erased memory.
[[nodiscard]] bool IsBlank(const DecodedInstruction &decoded)
{
    return decoded.entry != nullptr && decoded.entry->kind == OperandKind::Blank;
}

// The line of each word of the set's word width, made the first time the
// word comes by: a program repeats its instructions (a full image each word
// 32 times on average), so looking a line up beats decoding and printing it
// again. Only the plain listing may use it, where a word's line depends on
// nothing but the word; the one exception, a relative branch, whose text
// names its target, is marked and printed on the spot, as is a word with
// bits above the width and a line too long for its slot.
class WordLines {
public:
    // A word's line and its line end, kept so that a listing written to a
    // file copies it whole in two fixed-size moves, whatever its length, and
    // steps on by the line's length.
    struct Slot {
        char text[31];
        // The bytes of the line with its line end when the word goes
        // straight to the file: it has a line, fits, is not blank and names
        // no address. 0 otherwise, and until the word first comes by.
        std::uint8_t fast;
    };
    static_assert(sizeof(Slot) == 32);
    // The longest text a slot holds, its line end after it.
    static constexpr std::size_t SlotText = sizeof(Slot::text) - 1;

    // used: the words the listing will go through, which bounds the lines
    // it makes.
    WordLines(const InstructionSet &set, std::uint32_t used)
        // The 16-bit core has a listing of its own; up to 15 bits, a slot's
        // number fits in the upper half of an Info.
        : set_(set), words_(std::uint32_t{1} << std::min<std::uint32_t>(set.wordWidth, 15)),
          // The Info of every word, then the slots in the order their words
          // first come by, after an empty one that every word without a slot
          // points to, so that a short listing touches as few pages as it
          // makes lines. A cache line more, to start the slots on one, so
          // that no slot straddles two. One block, zeroed by the system
          // where it is large: the pages never used stay untouched.
          memory_(std::calloc(std::size_t{words_} * sizeof(Info) +
                                  (std::size_t{std::min(used, words_)} + 1) * sizeof(Slot) + 64,
                              1))
    {
        if (memory_ == nullptr) {
            throw std::bad_alloc();
        }
        info_ = static_cast<Info *>(memory_);
        const auto after = reinterpret_cast<std::uintptr_t>(info_ + words_);
        slots_ = reinterpret_cast<Slot *>((after + 63) & ~std::uintptr_t{63});
    }
    ~WordLines() { std::free(memory_); }
    WordLines(const WordLines &) = delete;
    WordLines &operator=(const WordLines &) = delete;

    // Whether the word has a line here.
    [[nodiscard]] bool Holds(std::uint32_t word) const { return word < words_; }
    // The slot of a word Holds, empty until Of made it.
    [[nodiscard]] const Slot &SlotOf(std::uint32_t word) const { return slots_[info_[word] >> 16]; }

    // What the listing needs of a word Holds, made on first use: what it is
    // (the low byte), the length of its text (the byte above) and its slot
    // (the upper half).
    using Info = std::uint32_t;
    Info Of(std::uint32_t word)
    {
        Info &info = info_[word];
        if ((info & KnownFlag) == 0) {
            Make(word, info);
        }
        return info;
    }

    [[nodiscard]] static bool Blank(Info info) { return (info & BlankFlag) != 0; }
    [[nodiscard]] static bool HasLine(Info info) { return (info & NoLineFlag) == 0; }
    // The line is printed again each time: it names an address that follows
    // from the word's own, or it is too long for the slot.
    [[nodiscard]] static bool Reprint(Info info) { return (info & ReprintFlag) != 0; }
    [[nodiscard]] static LineKind Kind(Info info) { return static_cast<LineKind>(info & KindBits); }
    [[nodiscard]] std::string_view Text(Info info) const
    {
        return {slots_[info >> 16].text, static_cast<std::size_t>((info >> 8) & 0xFF)};
    }

private:
    static constexpr std::uint8_t BlankFlag = 0x80;
    static constexpr std::uint8_t NoLineFlag = 0x40;
    static constexpr std::uint8_t ReprintFlag = 0x20;
    static constexpr std::uint8_t KnownFlag = 0x10;
    static constexpr std::uint8_t KindBits = 0x0F;
    static_assert(static_cast<std::uint8_t>(LineKind::End) <= KindBits);

    void Make(std::uint32_t word, Info &info)
    {
        char text[PutLineCapacity];
        const DecodedInstruction decoded = DecodeInstruction(&set_, word);
        const bool blank = IsBlank(decoded);
        const char *end = PutInstruction(text, set_, decoded, word);
        const LineKind kind = decoded.entry == nullptr ? LineKind::Data
                              : blank                  ? LineKind::Fill
                                                       : LineKind::Instruction;
        const auto length = static_cast<std::size_t>(end != nullptr ? end - text : 0);
        const bool reprint =
            (decoded.entry != nullptr && decoded.entry->kind == OperandKind::RelativeTarget) ||
            length > SlotText;
        std::uint32_t index = 0;
        if (!reprint) {
            index = made_++;
            Slot &slot = slots_[index];
            slot.fast = 0;
            std::memcpy(slot.text, text, length);
            slot.text[length] = '\n';
            if (!blank && end != nullptr) {
                slot.fast = static_cast<std::uint8_t>(length + 1);
            }
        }
        info = (index << 16) | static_cast<Info>((reprint ? 0 : length) << 8) |
               static_cast<std::uint8_t>(kind) | KnownFlag | (blank ? BlankFlag : 0) |
               (end == nullptr ? NoLineFlag : 0) | (reprint ? ReprintFlag : 0);
    }

    const InstructionSet &set_;
    std::uint32_t words_;
    void *memory_;
    Info *info_ = nullptr;
    Slot *slots_ = nullptr;
    std::uint32_t made_ = 1; // the slots in use, the empty one included
};

// The lines of the word at address a: an org block first where a starts the
// listing or ends a blank run, then its own line if it has one. Returns
// whether the word is blank, which is the run state for the next word.
bool PutWord(ListingSink &sink, const InstructionSet &set, std::uint32_t a, std::uint32_t word,
             bool blankRun)
{
    const DecodedInstruction decoded = DecodeInstruction(&set, word, a);
    const bool blank = IsBlank(decoded);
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

// The lines of the word at address a, as PutWord, its line looked up
// wherever the word has one.
template <typename Sink>
bool PutLine(Sink &sink, const InstructionSet &set, WordLines &lines, std::uint32_t a,
             std::uint32_t word, bool blankRun)
{
    if (!lines.Holds(word)) {
        return PutWord(sink, set, a, word, blankRun);
    }
    const WordLines::Info info = lines.Of(word);
    if (WordLines::Reprint(info)) {
        return PutWord(sink, set, a, word, blankRun);
    }
    const bool blank = WordLines::Blank(info);
    if (a == 0 || (blankRun && !blank)) {
        WriteOrgBlock(sink, a);
    }
    if (WordLines::HasLine(info)) {
        sink.Line(WordLines::Kind(info), a, lines.Text(info));
    }
    return blank;
}

// The lines of the words from a on, up to end, copied straight into the
// file's block for as long as each word's slot is ready to go there whole;
// the caller knows that no org block is due before a. Returns the first word
// left for PutLine.
std::uint32_t CopyLines(FileSink &sink, const ImageWords &words, const WordLines &lines,
                        std::uint32_t a, std::uint32_t end)
{
    constexpr std::size_t SlotBytes = sizeof(WordLines::Slot);
    // Each word writes a whole slot, so the block keeps a slot free per word
    // to come; a batch of at least this many words is worth the room check.
    constexpr std::size_t BatchWords = 256;
    static_assert(BatchWords * SlotBytes <= FileSink::BlockSize);
    while (a < end) {
        char *out = sink.Room(std::min<std::size_t>(end - a, BatchWords) * SlotBytes);
        const std::uint32_t stop =
            a + static_cast<std::uint32_t>(std::min<std::size_t>(end - a, sink.Free() / SlotBytes));
        // One word: false, and nothing written, where its slot is not ready.
        const auto put = [&out, &lines](std::uint32_t word) {
            if (!lines.Holds(word)) {
                return false;
            }
            const WordLines::Slot &slot = lines.SlotOf(word);
            const std::uint8_t size = slot.fast;
            if (size == 0) {
                return false;
            }
            std::memcpy(out, &slot, SlotBytes);
            out += size;
            return true;
        };
        // Four words read before any is written, which the compiler cannot
        // otherwise move ahead of the stores.
        for (; a + 4 <= stop; a += 4) {
            const std::uint32_t w0 = words[a];
            const std::uint32_t w1 = words[a + 1];
            const std::uint32_t w2 = words[a + 2];
            const std::uint32_t w3 = words[a + 3];
            if (!put(w0)) {
                break;
            }
            if (!put(w1)) {
                a += 1;
                break;
            }
            if (!put(w2)) {
                a += 2;
                break;
            }
            if (!put(w3)) {
                a += 3;
                break;
            }
        }
        for (; a < stop && put(words[a]); ++a) {
        }
        sink.Commit(out);
        if (a < stop) {
            break;
        }
    }
    return a;
}

// The lines of the words [first, end), blankRun saying whether the word
// before first was blank; returns whether the last was.
template <typename Sink>
bool WriteWords(Sink &sink, const ImageWords &words, const InstructionSet &set, WordLines &lines,
                std::uint32_t first, std::uint32_t end, bool blankRun)
{
    for (std::uint32_t a = first; a < end; ++a) {
        if constexpr (std::is_same_v<Sink, FileSink>) {
            if (!blankRun && a != 0) {
                a = CopyLines(sink, words, lines, a, end);
                if (a == end) {
                    break;
                }
            }
        }
        blankRun = PutLine(sink, set, lines, a, words[a], blankRun);
    }
    return blankRun;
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

FileSink::FileSink(std::FILE *file) : file_(file), block_(new char[BlockSize]) {}

FileSink::~FileSink()
{
    Drain();
}

void FileSink::LongLine(std::string_view text)
{
    Drain();
    if (text.size() + 1 <= BlockSize) {
        Line(LineKind::Blank, NoAddress, text);
        return;
    }
    // Only a processor name of 32 KiB or more gets here.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
        std::fputc('\n', file_) == EOF) {
        failed_ = true;
    }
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
    // matches prints as data and so ends a run like an instruction. Without
    // a progress to tell, the words go as one run.
    WordLines lines(set, used);
    const std::uint32_t chunk = progress != nullptr ? StepWords : std::max(used, 1u);
    bool blankRun = false;
    for (std::uint32_t run = 0; run < used; run += chunk) {
        pace.Reach(run + 1);
        const std::uint32_t end = run + std::min(used - run, chunk);
        blankRun = WriteWords(sink, memory.words, set, lines, run, end, blankRun);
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
