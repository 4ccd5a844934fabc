#pragma once

// Readers for the processor data files gputils installs: the assembler
// headers (header/p<name>.inc) and the generic linker scripts
// (lkr/<name>_g.lkr). They read text that is already in memory, keep only the
// facts the processor database needs, and never throw: a line they cannot
// read makes them return false with the line number and the cause.

// Std
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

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

// One CODEPAGE, DATABANK, SHAREBANK or LINEARMEM line.
struct LkrBlock {
    std::string name;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool isProtected = false;
};

struct LkrFile {
    std::vector<LkrBlock> codePages;
    std::vector<LkrBlock> dataBanks;
    std::vector<LkrBlock> shareBanks;
    std::vector<LkrBlock> linearMemory;
    bool hasAccessBank = false; // only the 16-bit cores have one
};

// Reads a linker script. Preprocessor lines (#IFDEF ...) are skipped: the
// generic scripts use them only around debugger reservations. On failure,
// error holds "line N: cause".
[[nodiscard]] bool ParseLkrFile(std::string_view text, LkrFile &out, std::string &error);

} // namespace orvane
