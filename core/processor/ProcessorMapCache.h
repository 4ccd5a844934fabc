#pragma once

// The memory maps of every part, kept between runs so that identification
// need not read several hundred linker scripts each time. The file is a
// convenience, never a source of truth: it is believed only when its header,
// version, checksum and fingerprint (the data folders' file names, sizes and
// times) all match and every count and address in it lies within what a
// script could give; anything else and the scripts are read again.

// lib
#include "processor/Processor.h"
#include "processor/ProcessorDatabase.h"

// Std
#include <cstdint>
#include <functional>
#include <optional>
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

// What identification asks of a part's header, kept between runs beside the
// maps (HeaderCacheFileName) so that ranking some fifty candidates does not
// read some fifty headers: the bank layout, unusable RAM, where registers
// lie and what the config settings clear; no names. Believed, like the maps,
// only from a whole file, and an entry only while undamaged (each carries its
// own checksum, checked when it is read whole) and while its stamp (the
// header file's name, size and times and the part's summary) matches.
struct HeaderFacts {
    std::string key; // "16F877A"
    std::uint64_t stamp = 0;
    std::uint32_t bankSize = 0;
    std::uint32_t bankCount = 0;
    std::optional<std::uint32_t> maxRam;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> badRam;   // inclusive ranges
    std::vector<std::uint32_t> registers;                          // data addresses, ascending
    std::vector<std::uint32_t> configWords;                        // word addresses, ascending
    std::vector<std::pair<std::uint32_t, std::uint32_t>> settings; // (word, value), header order
};

inline constexpr std::string_view HeaderCacheFileName = "processor-headers.bin";

// The facts of a part read whole, and back: a part with the summary's map
// and these facts, which answers identification's questions (IsBadRam,
// RegisterAtAddress, SettingsOf) as the part read whole does.
[[nodiscard]] HeaderFacts FactsOfProcessor(const Processor &processor);
[[nodiscard]] Processor ProcessorOfFacts(const HeaderFacts &facts, const ProcessorSummary &summary);

// The bytes of a summary as the map cache holds them: what a part read from
// its header also depends on, for the stamp of its facts.
[[nodiscard]] std::string SummaryBytes(const ProcessorSummary &summary);

// facts sorted by key, each key once.
[[nodiscard]] std::string EncodeHeaderCache(const std::vector<HeaderFacts> &facts);
// False, with the reason, for anything but a whole, undamaged file; out is
// then left empty. With wanted, only the parts it asks for are read whole and
// kept (the others are checked as far as their sizes), since ranking asks
// for a few dozen of several hundred.
[[nodiscard]] bool DecodeHeaderCache(std::string_view bytes, std::vector<HeaderFacts> &out,
                                     std::string &why,
                                     const std::function<bool(std::string_view key)> &wanted = {});

// The data folders' listings, kept between runs beside the maps
// (FolderCacheFileName) so that a run need not list a thousand names twice.
// A listing is believed only while the folder's own stamp is the one it was
// listed with: adding, removing or renaming an entry changes the folder's
// times, replacing the folder its inode. Edits in place change only a file's
// own times, which the maps' fingerprint checks as before.
struct FolderStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FolderStamp &) const = default;
};

struct CachedFolder {
    std::string path;
    FolderStamp stamp;
    std::vector<std::string> names; // sorted, each once, never "." or ".."
};

inline constexpr std::string_view FolderCacheFileName = "processor-folders.bin";

[[nodiscard]] std::string EncodeFolderCache(const std::vector<CachedFolder> &folders);
// A header for the given body, as EncodeFolderCache makes it; for the fuzz
// target, which hands the reader bodies of its own.
[[nodiscard]] std::string FolderCacheHeader(std::string_view body);
// False, with the reason, for anything but a whole, undamaged file whose
// listings are sorted names without a '/'; out is then left empty.
[[nodiscard]] bool DecodeFolderCache(std::string_view bytes, std::vector<CachedFolder> &out,
                                     std::string &why);

// A 64-bit hash in the manner of FNV-1a, eight bytes a step, continued from
// seed: the checksum of the body and the fingerprint of the data folders.
[[nodiscard]] std::uint64_t HashBytes(std::string_view bytes,
                                      std::uint64_t seed = 0xCBF29CE484222325ull);

} // namespace orvane
