#pragma once

// Std
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::fuzz {

// Reads the bytes as a gputils header and as a linker script, builds a
// processor from them where they read, and checks what must hold for any
// input: a refusal says why, a memory map stays sorted and answers its own
// bounds, and every register and bit question stays inside the tables.
// Returns an empty string when all holds, else what broke.
[[nodiscard]] std::string CheckProcessorDataInput(const std::uint8_t *data, std::size_t size);

} // namespace orvane::fuzz
