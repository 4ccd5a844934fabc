#pragma once

// Readers for the processor data files gputils installs: the assembler
// headers (header/p<name>.inc) and the generic linker scripts
// (lkr/<name>_g.lkr). They read text that is already in memory, keep only the
// facts the processor database needs, and never throw: a line they cannot
// read makes them return false with the line number and the cause.

// Std
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What one processor data file may hold. The installed 12/14-bit files stay
// far below (the largest header: 149 KB, 5,341 lines, 3,758 names; the
// largest script: 135 lines, 103 blocks, a config block of 14 words, two
// levels of #IFDEF); a file beyond any limit is refused with the line and
// the limit, so that one hostile file costs neither minutes nor gigabytes.
namespace data_limits {
// Read whole before parsing: identification may read a header for each of
// a hundred candidates, so this bounds its reading to some 100 MiB.
inline constexpr std::uintmax_t FileBytes = 1024u * 1024u;
inline constexpr std::size_t Lines = 65536;
inline constexpr std::size_t Registers = 8192;          // file register names
inline constexpr std::size_t NamesPerAddress = 64;      // names of one file register
inline constexpr std::size_t BitNames = 32768;          // over all registers
inline constexpr std::size_t ConfigSettings = 4096;     // named config settings
inline constexpr std::size_t ConfigWords = 64;          // _CONFIGn names, words of a config block
inline constexpr std::size_t BadRamRanges = 4096;       // __BADRAM items
inline constexpr std::size_t Nesting = 32;              // open IFDEF/IFNDEF (#IFDEF in scripts)
inline constexpr std::size_t Blocks = 1024;             // CODEPAGE ... LINEARMEM lines
inline constexpr std::uint32_t DataAddresses = 0x10000; // DATABANK ... END below this
} // namespace data_limits

struct IncSymbol {
    std::string name;
    std::uint32_t value = 0;
};

// The bit names listed under one register's heading, in file order.
struct IncBitSection {
    std::string registerName;
    std::vector<IncSymbol> bits;
};

// The named settings listed under one config word's heading ("CONFIG",
// "CONFIG1", ...); wordName is empty where the file has no such heading.
struct IncConfigSection {
    std::string wordName;
    std::vector<IncSymbol> settings;
};

struct IncAddressRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

struct IncFile {
    std::vector<IncSymbol> registers; // file registers, in file order
    std::vector<IncBitSection> bitSections;
    std::vector<IncSymbol> configWords; // "_CONFIG1" -> 0x8007
    std::vector<IncConfigSection> configSections;
    std::vector<IncSymbol> idLocations; // "_IDLOC0" -> 0x2000
    std::vector<IncSymbol> deviceIds;   // "_DEVID1" -> 0x2006
    std::optional<std::uint32_t> maxRam;
    std::vector<IncAddressRange> badRam;
};

// Reads a header. On failure, error holds "line N: cause".
[[nodiscard]] bool ParseIncFile(std::string_view text, IncFile &out, std::string &error);

// One CODEPAGE, DATABANK, SHAREBANK, LINEARMEM or ACCESSBANK line.
struct LkrBlock {
    std::string name;
    std::size_t line = 0; // where the script has it, for messages
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool isProtected = false;
};

struct LkrFile {
    std::vector<LkrBlock> codePages;
    std::vector<LkrBlock> dataBanks;
    std::vector<LkrBlock> shareBanks;
    std::vector<LkrBlock> linearMemory;
    std::vector<LkrBlock> accessBanks; // ACCESSBANK: RAM and SFR halves of the access bank
    bool hasAccessBank = false;        // only the 16-bit cores have one
};

// Reads a linker script. Preprocessor lines (#IFDEF ...) are skipped: the
// generic scripts use them only around debugger reservations. On failure,
// error holds "line N: cause".
[[nodiscard]] bool ParseLkrFile(std::string_view text, LkrFile &out, std::string &error);

} // namespace orvane
