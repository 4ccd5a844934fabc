#pragma once

// Std
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

// Bytes by byte address over 24 bits, each either held (a file gave it) or
// not: what the 16-bit core's HEX files give, whose program memory, ID,
// configuration and EEPROM lie megabytes apart (0x000000, 0x200000, 0x300000,
// 0xF00000). Only the 4 KiB pages holding a byte cost memory, so an empty
// image costs nothing and a file costs the pages its bytes lie in.
class ByteImage {
public:
    static constexpr std::uint32_t AddressLimit = 0x1000000;

    ByteImage() = default;
    ByteImage(const ByteImage &) = delete;
    ByteImage &operator=(const ByteImage &) = delete;

    // Addresses from AddressLimit on are not kept; false for them.
    bool Set(std::uint32_t address, std::uint8_t value)
    {
        // A page that holds a byte already: the common case, inline.
        Page *page =
            address < AddressLimit && !pages_.empty() ? pages_[address >> PageBits].get() : nullptr;
        if (page == nullptr) {
            return SetInNewPage(address, value);
        }
        const std::uint32_t offset = address & (PageSize - 1);
        std::uint64_t &bits = page->held[offset / 64];
        const std::uint64_t bit = std::uint64_t{1} << (offset % 64);
        count_ += (bits & bit) == 0 ? 1 : 0;
        bits |= bit;
        page->values[offset] = value;
        return true;
    }
    // Sets count bytes from address on, as Set does each; address + count
    // must not pass AddressLimit.
    void SetRun(std::uint32_t address, const std::uint8_t *values, std::uint32_t count);

    [[nodiscard]] bool Holds(std::uint32_t address) const;
    // The byte, or 0xFF (erased) where none is held.
    [[nodiscard]] std::uint8_t At(std::uint32_t address) const;
    // The 16-bit word at an even address, low byte first, a byte not held
    // reading as 0xFF; *held says whether either byte is.
    [[nodiscard]] std::uint32_t WordAt(std::uint32_t even, bool *held) const
    {
        const Page *page = even < AddressLimit ? PageOf(even) : nullptr;
        if (page == nullptr) {
            *held = false;
            return 0xFFFF;
        }
        const std::uint32_t offset = even & (PageSize - 1);
        const std::uint64_t bits = (page->held[offset / 64] >> (offset % 64)) & 3u;
        *held = bits != 0;
        const std::uint32_t low = (bits & 1u) != 0 ? page->values[offset] : 0xFFu;
        const std::uint32_t high = (bits & 2u) != 0 ? page->values[offset + 1] : 0xFFu;
        return low | (high << 8);
    }
    // The first held address at or after from; nullopt when there is none.
    [[nodiscard]] std::optional<std::uint32_t> NextHeld(std::uint32_t from) const
    {
        // The usual case, inline: a run goes on at from.
        const Page *page = from < AddressLimit ? PageOf(from) : nullptr;
        if (page != nullptr) {
            const std::uint32_t offset = from & (PageSize - 1);
            if (((page->held[offset / 64] >> (offset % 64)) & 1u) != 0) {
                return from;
            }
        }
        return NextHeldSearch(from);
    }
    // The first address at or after from that is not held.
    [[nodiscard]] std::uint32_t RunEnd(std::uint32_t from) const;
    [[nodiscard]] bool Empty() const { return count_ == 0; }
    // How many bytes are held.
    [[nodiscard]] std::uint64_t Count() const { return count_; }
    // Whether any byte in [first, last) is held.
    [[nodiscard]] bool Any(std::uint32_t first, std::uint32_t last) const;
    void Clear();

private:
    static constexpr std::uint32_t PageBits = 12;
    static constexpr std::uint32_t PageSize = 1u << PageBits;
    static constexpr std::uint32_t PageCount = AddressLimit >> PageBits;
    struct Page {
        std::array<std::uint8_t, PageSize> values{};
        std::array<std::uint64_t, PageSize / 64> held{};
    };
    bool SetInNewPage(std::uint32_t address, std::uint8_t value);
    [[nodiscard]] std::optional<std::uint32_t> NextHeldSearch(std::uint32_t from) const;
    [[nodiscard]] const Page *PageOf(std::uint32_t address) const
    {
        return pages_.empty() ? nullptr : pages_[address >> PageBits].get();
    }

    std::vector<std::unique_ptr<Page>> pages_; // PageCount entries once a byte is set
    std::uint64_t count_ = 0;
};

// The byte-addressed regions of the 16-bit core beyond program memory, which
// a HEX file of such a part may hold and a 12- or 14-bit image has no room
// for: the reader keeps them whatever the family.
struct ByteRegion {
    std::uint32_t first;
    std::uint32_t end; // one past the last
};
inline constexpr ByteRegion Pic18IdRegion{0x200000, 0x200010};
inline constexpr ByteRegion Pic18ConfigRegion{0x300000, 0x300010};
inline constexpr ByteRegion Pic18EepromRegion{0xF00000, 0xF01000};
// Program memory: the 21-bit program counter's 2 MiB.
inline constexpr ByteRegion Pic18ProgramRegion{0x000000, 0x200000};

[[nodiscard]] constexpr bool InPic18DataRegion(std::uint64_t address)
{
    if (address < Pic18IdRegion.first) {
        return false; // program memory, the most bytes of a file
    }
    for (const ByteRegion &r : {Pic18IdRegion, Pic18ConfigRegion, Pic18EepromRegion}) {
        if (address >= r.first && address < r.end) {
            return true;
        }
    }
    return false;
}

} // namespace orvane
