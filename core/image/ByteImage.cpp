/*
 * Keeps a sparse byte image over 24-bit addresses: the table of PageCount page pointers is made on
 * the first store, and each 4 KiB page holds its values beside a bitmap of held bytes. Set's
 * inline path serves an existing page, while SetInNewPage and SetRun make pages as needed, and all
 * keep count_ equal to the number of set bits. NextHeld's inline check falls back on
 * NextHeldSearch, which scans the bitmaps a 64-bit word at a time; Any builds on it.
 */
#include "image/ByteImage.h"

// Std
#include <algorithm>
#include <bit>
#include <cstring>

namespace orvane {

bool ByteImage::SetInNewPage(std::uint32_t address, std::uint8_t value)
{
    if (address >= AddressLimit) {
        return false;
    }
    if (pages_.empty()) {
        pages_.resize(PageCount);
    }
    // Set only comes here when it found no page, so a new one is made; Set then takes its inline
    // path and counts the byte.
    pages_[address >> PageBits] = std::make_unique<Page>();
    return Set(address, value);
}

void ByteImage::SetRun(std::uint32_t address, const std::uint8_t *values, std::uint32_t count)
{
    while (count > 0) {
        if (pages_.empty()) {
            pages_.resize(PageCount);
        }
        std::unique_ptr<Page> &page = pages_[address >> PageBits];
        if (!page) {
            page = std::make_unique<Page>();
        }
        const std::uint32_t offset = address & (PageSize - 1);
        // A run is cut at the page's end: offset 4090 with count 16 gives 6 here, and the next
        // pass writes the other 10 from offset 0 of the next page.
        const std::uint32_t length = std::min(count, PageSize - offset);
        std::memcpy(page->values.data() + offset, values, length);
        // The held bits of [offset, offset + length), a 64-bit word at a time.
        for (std::uint32_t at = offset; at < offset + length;) {
            const std::uint32_t bit = at % 64;
            const std::uint32_t bits = std::min(64 - bit, offset + length - at);
            const std::uint64_t mask =
                (bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1) << bit;
            std::uint64_t &held = page->held[at / 64];
            // Fresh bytes, the usual case, count without a bit count.
            const std::uint64_t fresh = mask & ~held;
            // Bytes already held are overwritten but not counted again.
            count_ += fresh == mask ? bits : static_cast<std::uint64_t>(std::popcount(fresh));
            held |= mask;
            at += bits;
        }
        address += length;
        values += length;
        count -= length;
    }
}

bool ByteImage::Holds(std::uint32_t address) const
{
    if (address >= AddressLimit) {
        return false;
    }
    const Page *page = PageOf(address);
    const std::uint32_t offset = address & (PageSize - 1);
    return page != nullptr && ((page->held[offset / 64] >> (offset % 64)) & 1u) != 0;
}

std::uint8_t ByteImage::At(std::uint32_t address) const
{
    return Holds(address) ? PageOf(address)->values[address & (PageSize - 1)] : 0xFF;
}

std::optional<std::uint32_t> ByteImage::NextHeldSearch(std::uint32_t from) const
{
    if (pages_.empty()) {
        return std::nullopt;
    }
    for (std::uint32_t p = from >> PageBits; p < PageCount; ++p) {
        const Page *page = pages_[p].get();
        if (page == nullptr) {
            continue;
        }
        // Only from's own page starts mid-page; each later page is searched from offset 0.
        const std::uint32_t start = p == (from >> PageBits) ? from & (PageSize - 1) : 0;
        for (std::uint32_t w = start / 64; w < PageSize / 64; ++w) {
            std::uint64_t bits = page->held[w];
            if (w == start / 64) {
                // Drops the bits below from in its first word: start 70 keeps bit 6 on of word 1.
                bits &= ~std::uint64_t{0} << (start % 64);
            }
            if (bits != 0) {
                return (p << PageBits) + w * 64 +
                       static_cast<std::uint32_t>(std::countr_zero(bits));
            }
        }
    }
    return std::nullopt;
}

std::uint32_t ByteImage::RunEnd(std::uint32_t from) const
{
    std::uint32_t a = from;
    while (a < AddressLimit && Holds(a)) {
        ++a;
    }
    return a;
}

bool ByteImage::Any(std::uint32_t first, std::uint32_t last) const
{
    const std::optional<std::uint32_t> next = NextHeld(first);
    return next.has_value() && *next < last;
}

void ByteImage::Clear()
{
    pages_.clear();
    // Frees the page table as well, so a cleared image costs no more than a new one; the next
    // store makes the table again.
    pages_.shrink_to_fit();
    count_ = 0;
}

} // namespace orvane
