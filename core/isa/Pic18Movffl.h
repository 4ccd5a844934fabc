#pragma once

// Std
#include <cstdint>
#include <optional>

namespace orvane {

// MOVFFL fs, fd: the three-word move over the 14-bit data space of the newer
// PIC18 parts (K42, Q10, Q43 ...), which the two families' sets leave out:
// the installed assembler knows none of those parts, so the listings keep
// its words as data and say what they are.
//   0000 0000 0110 ssss   fs<13:10>
//   1111 ssss ssss ssdd   fs<9:0>, fd<13:12>
//   1111 dddd dddd dddd   fd<11:0>
struct Movffl {
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
};

[[nodiscard]] constexpr std::optional<Movffl>
DecodeMovffl(std::uint32_t first, std::uint32_t second, std::uint32_t third)
{
    if ((first & 0xFFF0u) != 0x0060u || (second & 0xF000u) != 0xF000u ||
        (third & 0xF000u) != 0xF000u) {
        return std::nullopt;
    }
    return Movffl{((first & 0xFu) << 10) | ((second >> 2) & 0x3FFu),
                  ((second & 0x3u) << 12) | (third & 0xFFFu)};
}

static_assert(DecodeMovffl(0x0060, 0xF48C, 0xF456)->source == 0x123);
static_assert(DecodeMovffl(0x0060, 0xF48C, 0xF456)->destination == 0x456);
static_assert(DecodeMovffl(0x006F, 0xFFFF, 0xFFFF)->source == 0x3FFF);
static_assert(DecodeMovffl(0x006F, 0xFFFF, 0xFFFF)->destination == 0x3FFF);
static_assert(!DecodeMovffl(0x0070, 0xF000, 0xF000).has_value());

} // namespace orvane
