#pragma once

// lib
#include "image/ByteImage.h"

// Std
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>
// After the others: Qt's moc, reading this header for the window, cannot
// parse <compare> before the library's configuration header.
#include <compare>

namespace orvane {

inline constexpr std::uint32_t MemoryWords = 0x80000;
inline constexpr std::uint32_t BlankWord = 0x3FFF;

// The words of the image, indexed by word address: words[a] reads a word and
// words[a] = w writes one. Each word is stored XORed with BlankWord, so that
// a blank word is a stored 0: the 2 MiB come from the system as zero pages
// that cost nothing until written, and a file pays for the pages its words
// lie in rather than for blanking the whole image.
class ImageWords {
public:
    // What words[a] gives on a writable image: reads and writes the word.
    class Reference {
    public:
        explicit Reference(std::uint32_t &stored) : stored_(&stored) {}
        Reference(const Reference &) = default;
        Reference &operator=(std::uint32_t word)
        {
            *stored_ = word ^ BlankWord;
            return *this;
        }
        Reference &operator=(const Reference &other)
        {
            return *this = static_cast<std::uint32_t>(other);
        }
        operator std::uint32_t() const { return *stored_ ^ BlankWord; }

    private:
        std::uint32_t *stored_;
    };

    // Walks the words in address order, giving what operator[] gives, so the
    // standard algorithms read and write them.
    template <typename Image, typename Value> class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::uint32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Value;

        Iterator() = default;
        Iterator(Image *image, std::size_t address) : image_(image), address_(address) {}
        Value operator*() const { return (*image_)[address_]; }
        Value operator[](difference_type n) const { return *(*this + n); }
        Iterator &operator++() { return *this += 1; }
        Iterator operator++(int) { return std::exchange(*this, *this + 1); }
        Iterator &operator--() { return *this -= 1; }
        Iterator operator--(int) { return std::exchange(*this, *this - 1); }
        Iterator &operator+=(difference_type n)
        {
            address_ += static_cast<std::size_t>(n);
            return *this;
        }
        Iterator &operator-=(difference_type n) { return *this += -n; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator &a, const Iterator &b)
        {
            return static_cast<difference_type>(a.address_ - b.address_);
        }
        friend bool operator==(const Iterator &a, const Iterator &b)
        {
            return a.address_ == b.address_;
        }
        friend auto operator<=>(const Iterator &a, const Iterator &b)
        {
            return a.address_ <=> b.address_;
        }

    private:
        Image *image_ = nullptr;
        std::size_t address_ = 0;
    };
    using iterator = Iterator<ImageWords, Reference>;
    using const_iterator = Iterator<const ImageWords, std::uint32_t>;

    ImageWords();
    ~ImageWords();
    ImageWords(const ImageWords &) = delete;
    ImageWords &operator=(const ImageWords &) = delete;

    [[nodiscard]] std::uint32_t operator[](std::size_t address) const
    {
        return stored_[address] ^ BlankWord;
    }
    [[nodiscard]] Reference operator[](std::size_t address) { return Reference(stored_[address]); }
    [[nodiscard]] static constexpr std::size_t size() { return MemoryWords; }
    [[nodiscard]] iterator begin() { return {this, 0}; }
    [[nodiscard]] iterator end() { return {this, MemoryWords}; }
    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, MemoryWords}; }

    // The words [first, last) as plain values, for code that reads them as one
    // array.
    [[nodiscard]] std::vector<std::uint32_t> Copy(std::uint32_t first, std::uint32_t last) const;
    // Writes count words from first on, each from two bytes, low byte first;
    // first + count must not pass MemoryWords.
    void StoreBytePairs(std::uint32_t first, const std::uint8_t *bytes, std::uint32_t count);

    // Whether every word in [first, last) is blank.
    [[nodiscard]] bool AllBlank(std::uint32_t first, std::uint32_t last) const;
    // The words as they are kept, each XORed with BlankWord so that a blank
    // word is 0, for the loops that read or write many of them at a time.
    [[nodiscard]] std::uint32_t *Stored() { return stored_; }
    [[nodiscard]] const std::uint32_t *Stored() const { return stored_; }
    // How many words in [first, last) are not blank (see IsLoadedWord).
    [[nodiscard]] std::uint32_t CountNotBlank(std::uint32_t first, std::uint32_t last) const;
    // Blanks every word, handing the written pages back to the system.
    void Clear();
    // For a load about to write much of the image: one large page, where the
    // system has them, then costs less than the hundreds of small ones it
    // stands for. Clear goes back to small pages.
    void PreferLargePages();

private:
    std::uint32_t *stored_;
};

// The one program-memory image: 2 MiB of address space, of which only the
// pages holding loaded words are ever backed by memory.
struct ProgramMemory {
    // Indexed by word address; a word holds the 16-bit value its two file
    // bytes make, never masked to the family's width. Blank when made.
    ImageWords words;
    // One past the highest word the last load covers; never above MemoryWords.
    std::uint32_t usedCount = 0;
    // The 16-bit core's bytes by byte address. A load always keeps the ID,
    // configuration and EEPROM regions of that core here (see ByteImage.h);
    // with keepAllBytes set before it, every byte the file gives, which is
    // how a 16-bit family's listing reads the file.
    ByteImage bytes;
    bool keepAllBytes = false;

    // Blanks every word and drops the bytes; usedCount is left alone.
    void Clear()
    {
        words.Clear();
        bytes.Clear();
    }
};

// The image does not remember which words the file set: a word holding the
// blank value reads the same as one the file left out, and both mean erased
// memory, so whatever counts loaded words takes every other word as one.
[[nodiscard]] inline bool IsLoadedWord(std::uint32_t word)
{
    return word != BlankWord;
}

} // namespace orvane
