#pragma once

// lib
#include "image/ProgramMemory.h"
#include "io/AtomicFile.h"
#include "isa/InstructionSet.h"

// Std
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What a listing line is. New kinds go at the end; readers that do not know
// a kind treat its line as plain text.
enum class LineKind : std::uint8_t {
    Blank,       // an empty line
    Comment,     // a line of the header's comment block
    Processor,   // LIST P=
    Equate,      // an EQU line
    Org,         // org; its address is the word the block starts at
    Instruction, // a decoded word; its address is the word's
    Fill,        // FILL for a blank word that prints; the word's address
    Data,        // DW for a word no row describes; the word's address
    End,         // END
};

// The address of a line that stands for no word.
inline constexpr std::uint32_t NoAddress = std::numeric_limits<std::uint32_t>::max();

// Where listing lines go, in order. The text comes without a line end and
// lives only for the call.
class ListingSink {
public:
    virtual ~ListingSink() = default;
    virtual void Line(LineKind kind, std::uint32_t address, std::string_view text) = 0;
};

// The listing as data: one byte buffer holding every line and its line end,
// where each line starts, and each line's kind and word address. Half a
// million lines take a dozen megabytes and no allocation per line, and the
// buffer is exactly what a saved listing file holds.
class Listing final : public ListingSink {
public:
    void Line(LineKind kind, std::uint32_t address, std::string_view text) override;

    void Clear();
    void Reserve(std::size_t lines, std::size_t bytes);

    [[nodiscard]] std::size_t LineCount() const { return starts_.size(); }
    // Line i without its line end; empty past the last line.
    [[nodiscard]] std::string_view Text(std::size_t i) const;
    [[nodiscard]] LineKind Kind(std::size_t i) const { return kinds_[i]; }
    [[nodiscard]] std::uint32_t Address(std::size_t i) const { return addresses_[i]; }
    // Every line, each followed by "\n".
    [[nodiscard]] std::string_view Bytes() const { return buffer_; }
    // The longest line, in bytes.
    [[nodiscard]] std::size_t WidestLine() const { return widest_; }
    // The first line that stands for the word at the address, or for the
    // nearest word after it that has a line; LineCount() when there is none.
    [[nodiscard]] std::size_t LineOfAddress(std::uint32_t address) const;

    // Hands every line to another sink, as they were received.
    void WriteTo(ListingSink &sink) const;

private:
    std::string buffer_;
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> addresses_;
    std::vector<LineKind> kinds_;
    std::size_t widest_ = 0;
};

// Collects the text alone, each line followed by "\n".
class StringSink final : public ListingSink {
public:
    void Line(LineKind kind, std::uint32_t address, std::string_view text) override;
    std::string text;
};

// Writes to an open file (standard output, or the temporary file of an
// atomic write) in large blocks. Finish() writes what is left and says
// whether every write succeeded.
class FileSink final : public ListingSink {
public:
    // Small enough that a short listing touches few fresh pages (the first
    // touch of a page costs more than a write call), large enough that a
    // full image takes a few hundred writes.
    static constexpr std::size_t BlockSize = std::size_t{1} << 15;

    explicit FileSink(std::FILE *file);
    ~FileSink() override;
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    // Inline, so that a loop over a FileSink copies each line in place.
    void Line(LineKind /*kind*/, std::uint32_t /*address*/, std::string_view text) override
    {
        const std::size_t size = text.size();
        if (size + 1 > BlockSize - used_) {
            LongLine(text);
            return;
        }
        char *to = block_.get() + used_;
        const char *from = text.data();
        // Most lines are short: two fixed-size copies that overlap instead
        // of a call.
        if (size >= 16 && size <= 32) {
            std::memcpy(to, from, 16);
            std::memcpy(to + size - 16, from + size - 16, 16);
        } else if (size >= 8 && size < 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + size - 8, from + size - 8, 8);
        } else if (size != 0) { // an empty view may hold no pointer, which memcpy must not get
            std::memcpy(to, from, size);
        }
        to[size] = '\n';
        used_ += size + 1;
    }
    [[nodiscard]] bool Finish();

    // Writing straight into the block: Room(n) (n at most BlockSize) makes
    // n bytes free from the returned place on, writing the block out first
    // where fewer are; Commit(end) then takes everything up to end as
    // written lines. Nothing else may come between the two.
    char *Room(std::size_t n)
    {
        if (n > BlockSize - used_) {
            Drain();
        }
        return block_.get() + used_;
    }
    [[nodiscard]] std::size_t Free() const { return BlockSize - used_; }
    void Commit(const char *end) { used_ = static_cast<std::size_t>(end - block_.get()); }

private:
    // A line that does not fit in what is left of the block.
    void LongLine(std::string_view text);
    void Drain();

    std::FILE *file_;
    std::unique_ptr<char[]> block_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

// How far a long command has come: Start once with the number of steps that
// will follow, then Step that many times.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void Start(int steps) = 0;
    virtual void Step() = 0;
};

// The pace every listing keeps: Start announces total / unit * 2 steps
// (rounded down), and two steps follow at the start of every unit of work
// (16 words, 32 bytes), a last partial unit included.
class ProgressPace {
public:
    ProgressPace(Progress *progress, std::uint64_t total, std::uint32_t unit)
        : progress_(progress), unit_(unit),
          // Without a progress to tell no unit ever starts, so that the
          // listing's loop pays one comparison a word.
          started_(progress != nullptr ? 0 : std::numeric_limits<std::uint64_t>::max())
    {
        if (progress_ != nullptr) {
            progress_->Start(static_cast<int>(2 * total / unit));
        }
    }

    // Everything before position is done.
    void Reach(std::uint64_t position)
    {
        for (; started_ < position; started_ += unit_) {
            progress_->Step();
            progress_->Step();
        }
    }

private:
    Progress *progress_;
    std::uint64_t unit_;
    std::uint64_t started_;
};

// What the header carries from outside.
struct ListingHeader {
    std::string_view processor; // as typed, after "LIST P="
    std::string_view createdOn; // after "Created On: "
    // The symbolic listing only: say after each CALL/GOTO and banked file
    // operand why its page or bank is known there.
    bool reasons = false;
};

// The listing of the used words decoded with the set, in one pass: header,
// an org block at address 0 and after every run of blank words, one line per
// word, END. The progress takes used / 8 steps in all: two at every address
// that is a multiple of 16.
void WriteListing(const ProgramMemory &memory, const InstructionSet &set,
                  const ListingHeader &header, ListingSink &sink, Progress *progress = nullptr);

// The header alone: the comment block, LIST, the equates the set needs.
void WriteListingHeader(const InstructionSet &set, const ListingHeader &header, ListingSink &sink);

// The current local date and time as the listing header shows it.
[[nodiscard]] std::string CurrentDateTimeText();

// File > Save: the listing written through a temporary file, so a failure
// leaves any earlier file whole. Refused with the cause.
Result<void> WriteListingFile(const std::string &path, const Listing &listing,
                              const AtomicWriteOptions &options = {});

} // namespace orvane
