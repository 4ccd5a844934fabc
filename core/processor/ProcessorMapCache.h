#pragma once

// The memory maps of every part, kept between runs so that identification
// need not read several hundred linker scripts each time. The file is a
// convenience, never a source of truth: it is believed only when its header,
// version, checksum and fingerprint (the data folders' file names, sizes and
// times) all match and every count and address in it lies within what a
// script could give; anything else and the scripts are read again.

// lib
#include "processor/ProcessorDatabase.h"

// Std
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct MapCacheContents {
    std::vector<ProcessorSummary> processors; // sorted by key
    // Per processor: the fingerprint of the header its summary was read
    // from (the 12-bit parts), 0 where only the script was read. Checked
    // one by one, so that only those headers need a look on every run.
    std::vector<std::uint64_t> headerStamps;
    std::vector<std::string> loadErrors;
};

// $XDG_CACHE_HOME/orvane (an absolute $XDG_CACHE_HOME only), else
// $HOME/.cache/orvane; empty when neither is known.
[[nodiscard]] std::string DefaultCacheFolder();

inline constexpr std::string_view MapCacheFileName = "processor-maps.bin";

// The whole file: header, then the body.
[[nodiscard]] std::string EncodeMapCache(std::uint64_t fingerprint,
                                         const MapCacheContents &contents);
// A header for the given body, as EncodeMapCache makes it; for tests and the
// fuzz target, which hand the reader bodies of their own.
[[nodiscard]] std::string MapCacheHeader(std::uint64_t fingerprint, std::string_view body);

// False, with the reason, for anything but a whole, undamaged file made for
// this fingerprint; out is then left empty.
[[nodiscard]] bool DecodeMapCache(std::string_view bytes, std::uint64_t fingerprint,
                                  MapCacheContents &out, std::string &why);

// 64-bit FNV-1a, continued from seed: the checksum of the body and the
// fingerprint of the data folders.
[[nodiscard]] std::uint64_t HashBytes(std::string_view bytes,
                                      std::uint64_t seed = 0xCBF29CE484222325ull);

} // namespace orvane
