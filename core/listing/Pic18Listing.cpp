#include "listing/Pic18Listing.h"

// lib
#include "listing/Pic18Symbolic.h"
#include "listing/Printer.h"

// Std
#include <algorithm>
#include <string>
#include <vector>

namespace orvane {
namespace {

// The most bytes one DB line of a data region carries.
constexpr std::uint32_t BytesPerDataLine = 8;

// Sink: the listing's sink, or the one class of sink a whole listing is
// written to, whose line goes inline.
template <typename Sink> class Pic18Writer {
public:
    Pic18Writer(const ByteImage &bytes, const InstructionSet &set, Sink &sink)
        : bytes_(bytes), set_(set), sink_(sink)
    {
    }

    // For a large image: the line of every word whose line depends on
    // nothing but the word, made once (as the other listing does).
    void MakeWordLines()
    {
        start_.resize(0x10001);
        kinds_.resize(0x10000);
        text_.reserve(0x10000 * 20);
        char line[PutLineCapacity];
        for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
            start_[word] = static_cast<std::uint32_t>(text_.size());
            const DecodedInstruction d = DecodeInstruction(&set_, word, 0);
            const bool own = d.entry == nullptr || (!IsTwoWordForm(d.entry->kind) &&
                                                    d.entry->kind != OperandKind::LongRelative &&
                                                    d.entry->kind != OperandKind::ShortRelative);
            kinds_[word] = !own ? NotMade
                           : d.entry == nullptr || d.entry->kind == OperandKind::SecondWord
                               ? LineKind::Data
                               : LineKind::Instruction;
            if (own) {
                if (const char *end = PutInstruction(line, set_, d, word)) {
                    text_.append(line, static_cast<std::size_t>(end - line));
                }
            }
        }
        start_[0x10000] = static_cast<std::uint32_t>(text_.size());
    }

    // One program word at the even address w, a missing byte reading as
    // erased; returns the address after what it printed or skipped.
    std::uint32_t Program(std::uint32_t w)
    {
        bool held = false;
        const std::uint32_t word = bytes_.WordAt(w, &held);
        if (word == 0xFFFF) {
            return w + 2; // erased: no line, and the next line needs an org
        }
        // MOVFFL's first word is 0x006n: a cheap test before the full one.
        if (const auto movffl =
                (word & 0xFFF0u) == 0x0060u ? MovfflLines(bytes_, w) : std::nullopt) {
            Org(w);
            for (std::uint32_t i = 0; i < 3; ++i) {
                sink_.Line(LineKind::Data, w + 2 * i, (*movffl)[i]);
            }
            expected_ = w + 6;
            return w + 6;
        }
        if (!kinds_.empty() && kinds_[word] != NotMade) {
            Org(w);
            sink_.Line(
                kinds_[word], w,
                std::string_view(text_).substr(start_[word], start_[word + 1] - start_[word]));
            expected_ = w + 2;
            return w + 2;
        }
        bool hasSecond = false;
        const std::uint32_t second =
            w + 2 < Pic18ProgramRegion.end ? bytes_.WordAt(w + 2, &hasSecond) : 0;
        const DecodedInstruction decoded =
            DecodeInstructionPair(&set_, word, hasSecond ? &second : nullptr, w);
        Org(w);
        char line[PutLineCapacity];
        const char *end = PutInstruction(line, set_, decoded, word);
        const bool data = decoded.entry == nullptr ||
                          decoded.entry->kind == OperandKind::SecondWord ||
                          (IsTwoWordForm(decoded.entry->kind) && decoded.words != 2);
        const std::uint32_t next = w + 2 * decoded.words;
        if (end != nullptr) {
            sink_.Line(data ? LineKind::Data : LineKind::Instruction, w,
                       std::string_view(line, static_cast<std::size_t>(end - line)));
        }
        expected_ = next;
        return next;
    }

    // The run of held bytes from a in a data region, up to its end.
    std::uint32_t Data(std::uint32_t a, std::uint32_t regionEnd)
    {
        const std::uint32_t end = std::min(bytes_.RunEnd(a), regionEnd);
        Org(a);
        for (std::uint32_t at = a; at < end; at += BytesPerDataLine) {
            char line[PutLineCapacity];
            char *out = line;
            for (const char c : std::string_view("    DB ")) {
                *out++ = c;
            }
            const std::uint32_t stop = std::min(end, at + BytesPerDataLine);
            for (std::uint32_t i = at; i < stop; ++i) {
                if (i != at) {
                    *out++ = ',';
                    *out++ = ' ';
                }
                out = PutHex(out, bytes_.At(i), 2);
            }
            sink_.Line(LineKind::Data, at,
                       std::string_view(line, static_cast<std::size_t>(out - line)));
        }
        expected_ = end;
        return end;
    }

private:
    static constexpr auto NotMade = static_cast<LineKind>(0xFF);

    void Org(std::uint32_t a)
    {
        if (a != expected_) {
            WriteOrgBlock(sink_, a);
        }
    }

    const ByteImage &bytes_;
    const InstructionSet &set_;
    Sink &sink_;
    std::uint32_t expected_ = NoAddress;
    std::string text_;
    std::vector<std::uint32_t> start_;
    std::vector<LineKind> kinds_;
};

// Images from this many bytes on repay the lines made up front.
constexpr std::uint64_t WordLinesWorthFrom = 0x40000;

} // namespace

const ByteImage &Pic18BytesOf(const ProgramMemory &memory, ByteImage &scratch)
{
    if (memory.keepAllBytes) {
        return memory.bytes;
    }
    for (std::uint32_t a = 0; a < memory.usedCount; ++a) {
        const std::uint32_t word = memory.words[a];
        if (word != BlankWord) {
            scratch.Set(2 * a, static_cast<std::uint8_t>(word & 0xFF));
            scratch.Set(2 * a + 1, static_cast<std::uint8_t>((word >> 8) & 0xFF));
        }
    }
    for (std::optional<std::uint32_t> a = memory.bytes.NextHeld(0); a.has_value();
         a = memory.bytes.NextHeld(*a + 1)) {
        scratch.Set(*a, memory.bytes.At(*a));
    }
    return scratch;
}

namespace {

template <typename Sink>
void WriteBytes(const ByteImage &bytes, const InstructionSet &set, Sink &sink, ProgressPace &pace)
{
    Pic18Writer<Sink> writer(bytes, set, sink);
    if (bytes.Count() >= WordLinesWorthFrom) {
        writer.MakeWordLines();
    }
    std::uint64_t done = 0;
    std::optional<std::uint32_t> next = bytes.NextHeld(0);
    while (next.has_value()) {
        const std::uint32_t a = *next;
        std::uint32_t after = 0;
        if (a < Pic18ProgramRegion.end) {
            after = writer.Program(a & ~1u);
        } else {
            std::uint32_t regionEnd = ByteImage::AddressLimit;
            for (const ByteRegion &r : {Pic18IdRegion, Pic18ConfigRegion, Pic18EepromRegion}) {
                if (a >= r.first && a < r.end) {
                    regionEnd = r.end;
                }
            }
            after = writer.Data(a, regionEnd);
        }
        done += after - a;
        pace.Reach(done);
        next = bytes.NextHeld(after);
    }
}

} // namespace

void WritePic18Listing(const ProgramMemory &memory, const InstructionSet &set,
                       const ListingHeader &header, ListingSink &sink, Progress *progress)
{
    ByteImage scratch;
    const ByteImage &bytes = Pic18BytesOf(memory, scratch);
    // Two steps every 32 bytes, as the other listing takes two every 16 words.
    ProgressPace pace(progress, bytes.Count(), 32);
    WriteListingHeader(set, header, sink);
    if (auto *file = dynamic_cast<FileSink *>(&sink)) {
        WriteBytes(bytes, set, *file, pace);
    } else {
        WriteBytes(bytes, set, sink, pace);
    }
    WriteTrailer(sink);
}

} // namespace orvane
