#pragma once

// Std
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::fuzz {

// Loads the bytes as a HEX file, then validates and disassembles the image,
// and checks what must hold for any input whatever: the image stays inside
// its bounds, messages name real lines, the listing keeps its frame. Returns
// an empty string when all holds, else what broke.
[[nodiscard]] std::string CheckHexInput(const std::uint8_t *data, std::size_t size);

} // namespace orvane::fuzz
