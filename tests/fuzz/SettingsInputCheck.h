#pragma once

// Std
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::fuzz {

// Takes the bytes as a settings file (optionally preceded by a section, a key
// and a value, each ended by a \x01 byte), writes the value and reads it back,
// and checks that the value comes back, every other line stays as it was, and
// a refused write changes nothing. Returns an empty string when all holds,
// else what broke.
[[nodiscard]] std::string CheckSettingsInput(const std::uint8_t *data, std::size_t size);

} // namespace orvane::fuzz
