/*
 * Finds the gputils linker-script and header folders and scans the linker scripts into a list of
 * processor summaries sorted by key. Each summary holds the memory map, core, family and shared
 * bank offsets. On demand, full processor descriptions with registers, bit names and config words
 * are built from the headers, with a core-based fallback when a header is missing or unusable.
 * Open builds the summaries once, and Resolve matches a typed name by exact key or offers
 * edit-distance suggestions. Load resolves the name, then builds and caches the processor per key
 * under a mutex, and Installed keeps one shared database located from the environment and the
 * standard folders.
 */
#include "ProcessorDatabase.h"

// lib
#include "GputilsData.h"
#include "ProcessorFallback.h"

// Std
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Data files are a few hundred KiB at most; anything far larger is not one.
constexpr std::uintmax_t MaxDataFileBytes = 16u * 1024u * 1024u;

// The cast to unsigned char keeps std::toupper defined for bytes above 127; the result follows the
// current C locale.
std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Checks the size against MaxDataFileBytes before opening, so an oversized or unsizable path is
// refused before any allocation, and each error is a full sentence naming the path. A short read
// is not an error: text is trimmed to the bytes actually read. An empty file yields empty text and
// true.
bool ReadFile(const std::string &path, std::string &text, std::string &error)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = "Cannot read file " + path + ": " + ec.message() + ".";
        return false;
    }
    if (size > MaxDataFileBytes) {
        error = "Cannot read file " + path + ": too large for a processor data file.";
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "Cannot read file " + path + ": cannot open it.";
        return false;
    }
    text.resize(static_cast<std::size_t>(size));
    const std::size_t got = text.empty() ? 0 : std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    text.resize(got);
    return true;
}

// Splits a colon-separated list and drops empty parts, so "a::b:" gives "a" and "b". A null value,
// as from an unset variable, gives nothing.
std::vector<std::string> SplitPathList(const char *value)
{
    std::vector<std::string> parts;
    if (value == nullptr) {
        return parts;
    }
    std::string_view list(value);
    while (true) {
        const std::size_t colon = list.find(':');
        const std::string_view part = list.substr(0, colon);
        if (!part.empty()) {
            parts.emplace_back(part);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        list.remove_prefix(colon + 1);
    }
    return parts;
}

// True when some entry's file name ends in suffix and is longer than it, so a file named just
// ".inc" does not count. A folder that cannot be opened counts as having none.
bool FolderHas(const std::string &dir, std::string_view suffix)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return false;
    }
    for (const fs::directory_entry &entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

// Returns the first folder in search order that holds such a file, or an empty string when none
// does.
std::string FirstFolderWith(const std::vector<std::string> &folders, std::string_view suffix)
{
    for (const std::string &folder : folders) {
        if (FolderHas(folder, suffix)) {
            return folder;
        }
    }
    return {};
}

// Levenshtein distance, two rows.
std::size_t EditDistance(std::string_view a, std::string_view b)
{
    // Keeps only two rows of the table, each b.size()+1 long. After the swap at the end of each
    // row, previous holds the finished row, so previous[b.size()] is the answer. For example,
    // "16F84" against "16F84A" costs one insertion, giving 1.
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// Keys that start with a digit get the PIC prefix back, so "16F84A" becomes "PIC16F84A"; any other
// key is returned unchanged.
std::string DisplayName(std::string_view key)
{
    if (!key.empty() && std::isdigit(static_cast<unsigned char>(key.front()))) {
        return "PIC" + std::string(key);
    }
    return std::string(key);
}

// Classifies a linker-script block by name, ignoring case and one leading dot, so ".CONFIG" and
// "config" both give Config. Any name not listed counts as program memory.
MemoryRegion RegionOfBlock(std::string_view blockName)
{
    std::string name = Lower(blockName);
    if (!name.empty() && name.front() == '.') {
        name.erase(0, 1);
    }
    if (name == "idlocs" || name == "userid" || name == "usrlocs") {
        return MemoryRegion::Id;
    }
    if (name == "config" || name == "devid" || name == "device_id" || name == "calib") {
        return MemoryRegion::Config;
    }
    if (name == "eedata" || name == "flashdata") {
        return MemoryRegion::Eeprom;
    }
    return MemoryRegion::Program;
}

// The part number split as "16" "LF" "1847" "" or "12" "F" "529" "T39A".
struct PartNumber {
    std::string series; // digits before the letters: 10, 12, 14, 16, 17, 18
    std::string kind;   // letters: C, F, LF, CR, CE, HV, LC ...
    std::string number; // digits after them
    std::string suffix;
};

// Returns nullopt only when the key does not start with a digit. Kind, number and suffix may each
// be empty, and the suffix takes everything after the second digit run.
std::optional<PartNumber> SplitPartNumber(std::string_view key)
{
    PartNumber part;
    std::size_t i = 0;
    while (i < key.size() && std::isdigit(static_cast<unsigned char>(key[i]))) {
        part.series += key[i++];
    }
    while (i < key.size() && std::isalpha(static_cast<unsigned char>(key[i]))) {
        part.kind += key[i++];
    }
    while (i < key.size() && std::isdigit(static_cast<unsigned char>(key[i]))) {
        part.number += key[i++];
    }
    part.suffix = std::string(key.substr(i));
    if (part.series.empty()) {
        return std::nullopt;
    }
    return part;
}

// Which classic baseline set a 12-bit part takes when its header does not
// say: the 16C5x/16F5x parts have PORTA at file 5.
bool BaselineByNameHasPortA(std::string_view key)
{
    const std::optional<PartNumber> part = SplitPartNumber(key);
    // True for 16-series parts whose number is two digits starting with 5, such as 16C54 or 16F57.
    // Three-digit numbers like 505 and unparsable keys give false.
    return part && part->series == "16" && part->number.size() == 2 && part->number[0] == '5';
}

} // namespace

// Folders from GPUTILS_HEADER_PATH come first, in their listed order, and then the two standard
// install folders, so the variable can take precedence over an installed copy.
std::vector<std::string> GputilsHeaderSearchPath()
{
    std::vector<std::string> folders = SplitPathList(std::getenv("GPUTILS_HEADER_PATH"));
    folders.emplace_back("/usr/share/gputils/header");
    folders.emplace_back("/usr/local/share/gputils/header");
    return folders;
}

// Uses the same order as the header path: GPUTILS_LKR_PATH entries first, then the standard
// folders.
std::vector<std::string> GputilsLkrSearchPath()
{
    std::vector<std::string> folders = SplitPathList(std::getenv("GPUTILS_LKR_PATH"));
    folders.emplace_back("/usr/share/gputils/lkr");
    folders.emplace_back("/usr/local/share/gputils/lkr");
    return folders;
}

// Picks the first header folder holding any .inc file and the first linker folder holding any
// _g.lkr script. Either member is empty when no folder qualifies, and an empty lkrDir makes Open
// build an empty database.
GputilsDataPaths LocateGputilsData()
{
    return {FirstFolderWith(GputilsHeaderSearchPath(), ".inc"),
            FirstFolderWith(GputilsLkrSearchPath(), "_g.lkr")};
}

// Trims surrounding whitespace, uppercases the name, and drops a leading "PIC", or a lone "P" when
// a digit follows it. For example, " pic16f84a " and "P16F84A" both give "16F84A". A name like
// "PORT" keeps its P because no digit follows.
std::string NormalizeProcessorName(std::string_view typed)
{
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front()))) {
        typed.remove_prefix(1);
    }
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) {
        typed.remove_suffix(1);
    }
    std::string key = Upper(typed);
    if (key.rfind("PIC", 0) == 0) {
        key.erase(0, 3);
    } else if (key.size() > 1 && key[0] == 'P' &&
               std::isdigit(static_cast<unsigned char>(key[1]))) {
        key.erase(0, 1);
    }
    return key;
}

// Guesses the core from the part number alone. The key needs a series, letters and a number, or
// the result is nullopt. Examples: "16F1847" (four digits starting with 1) is EnhancedMidRange,
// "16F54" is Baseline, "16F84" is MidRange, "12F629" is MidRange and "10F320" is MidRange. Apart
// from "14000", any series other than 10, 12 and 16 gives nullopt.
std::optional<CoreKind> InferCoreFromName(std::string_view typed)
{
    const std::string key = NormalizeProcessorName(typed);
    if (key == "14000") {
        return CoreKind::MidRange;
    }
    const std::optional<PartNumber> part = SplitPartNumber(key);
    if (!part || part->kind.empty() || part->number.empty()) {
        return std::nullopt;
    }
    const std::string &n = part->number;
    if (part->series == "10") {
        // 10F2xx are baseline; 10F3xx mid-range.
        return n[0] == '3' ? CoreKind::MidRange : CoreKind::Baseline;
    }
    if (part->series == "12") {
        if (n.size() == 4 && n[0] == '1') {
            return CoreKind::EnhancedMidRange;
        }
        return n[0] == '5' ? CoreKind::Baseline : CoreKind::MidRange;
    }
    if (part->series == "14" && n.empty()) {
        return std::nullopt;
    }
    if (part->series == "16") {
        if (n.size() == 5) {
            // The PIC16F183xx keep 32 banks; the later five-digit parts have 64.
            return n.rfind("183", 0) == 0 ? CoreKind::EnhancedMidRange
                                          : CoreKind::EnhancedMidRange64;
        }
        if (n.size() == 4 && n[0] == '1') {
            return CoreKind::EnhancedMidRange;
        }
        if (n == "527" || n == "570") {
            return CoreKind::EnhancedBaseline;
        }
        // Two-digit 5x numbers, three-digit 50x numbers and 526 are baseline; every other
        // 16-series number falls to MidRange.
        if ((n.size() == 2 && n[0] == '5') || (n.size() == 3 && n[0] == '5' && n[1] == '0') ||
            n == "526") {
            return CoreKind::Baseline;
        }
        return CoreKind::MidRange;
    }
    return std::nullopt;
}

// For baseline, the header's PORTA-at-5 answer wins, and the name test is used only when
// hasPortAAt5 is empty; that choice picks between the 16xx 12-bit set and the 10xx set. The final
// return covers a core value outside the switch.
std::string_view FamilyFor(CoreKind core, std::string_view typedName,
                           std::optional<bool> hasPortAAt5)
{
    const std::string key = NormalizeProcessorName(typedName);
    switch (core) {
    case CoreKind::Baseline:
        return hasPortAAt5.value_or(BaselineByNameHasPortA(key)) ? FamilyName(Family::Pic16xx12Bit)
                                                                 : FamilyName(Family::Pic10xx);
    case CoreKind::MidRange:
        if (key == "14000") {
            return FamilyName(Family::Pic14xx);
        }
        // The 14-bit 12-series parts (and the rfPIC12F675 versions) take the
        // set without OPTION and TRIS.
        if (key.rfind("12", 0) == 0 || key.rfind("RF6", 0) == 0) {
            return FamilyName(Family::Pic12xx);
        }
        return FamilyName(Family::Pic16xx14Bit);
    case CoreKind::EnhancedMidRange:
        return FamilyName(Family::Pic16F1xxx);
    case CoreKind::EnhancedMidRange64:
        return FamilyName(Family::Pic16F18xxx);
    case CoreKind::EnhancedBaseline:
        return FamilyName(Family::Pic16F5xx);
    }
    return FamilyName(Family::Pic16xx14Bit);
}

std::uint32_t PageSize(CoreKind core)
{
    return FactsOfCore(core).pageWords;
}

// Builds a summary from a linker script, consulting the header only for baseline parts. out is
// reset only after the script parses, so a parse failure leaves it untouched, while later failures
// leave it partly filled. Returns false with a reason for 16-bit cores (an access bank, or a
// config address at 0x10000 or above) and when no core can be determined.
bool BuildSummary(std::string_view lkrText, std::string_view incText, std::string_view gputilsName,
                  ProcessorSummary &out, std::string &error)
{
    LkrFile lkr;
    if (!ParseLkrFile(lkrText, lkr, error)) {
        return false;
    }
    out = ProcessorSummary{};
    out.gputilsName = Lower(gputilsName);
    out.key = Upper(gputilsName);
    out.name = DisplayName(out.key);

    std::optional<std::uint32_t> configAddress;
    // Each code block becomes a range. Program blocks add to programWords, and only those whose
    // name starts with "page" count as pages. A Config block whose name contains "config" gives
    // the config address, and the last such block wins.
    for (const LkrBlock &block : lkr.codePages) {
        MemoryRange range{block.start, block.end, RegionOfBlock(block.name), block.name};
        if (range.region == MemoryRegion::Config &&
            Lower(block.name).find("config") != std::string::npos) {
            configAddress = block.start;
        }
        if (range.region == MemoryRegion::Program) {
            out.memory.programWords += range.Size();
            if (Lower(block.name).rfind("page", 0) == 0) {
                out.memory.pages.push_back(range);
            }
        }
        out.memory.ranges.push_back(std::move(range));
    }
    if (lkr.hasAccessBank || (configAddress && *configAddress >= 0x10000)) {
        error = "a 16-bit core; only the 12- and 14-bit cores are handled";
        return false;
    }
    const auto byFirst = [](const MemoryRange &a, const MemoryRange &b) {
        return a.first < b.first;
    };
    // Sorting by start address puts ranges and pages in memory order, whatever order the script
    // lists them in.
    std::sort(out.memory.ranges.begin(), out.memory.ranges.end(), byFirst);
    std::sort(out.memory.pages.begin(), out.memory.pages.end(), byFirst);

    // A known config word address decides the core. Comparing an empty optional is false, so a
    // script without a config block falls through to the name.
    if (configAddress == 0xFFF || configAddress == 0x7FF || configAddress == 0x3FF) {
        out.core = CoreKind::Baseline;
    } else if (configAddress == 0x8007) {
        out.core = CoreKind::EnhancedMidRange;
    } else if (configAddress == 0x2007) {
        out.core = CoreKind::MidRange;
    } else if (const std::optional<CoreKind> inferred = InferCoreFromName(out.key)) {
        out.core = *inferred;
    } else {
        error = "no config word address that tells the core";
        return false;
    }

    std::optional<bool> hasPortA;
    // Only a baseline core reads the header. An INTCON register makes it EnhancedBaseline, and
    // PORTA at 5 is remembered for FamilyFor. A header that fails to parse is ignored and leaves
    // hasPortA empty.
    if (out.core == CoreKind::Baseline && !incText.empty()) {
        // The enhanced baseline has interrupts: an INTCON register.
        IncFile inc;
        std::string incError;
        if (ParseIncFile(incText, inc, incError)) {
            bool hasIntcon = false;
            bool portA = false;
            for (const IncSymbol &symbol : inc.registers) {
                hasIntcon = hasIntcon || symbol.name == "INTCON";
                portA = portA || (symbol.name == "PORTA" && symbol.value == 0x05);
            }
            hasPortA = portA;
            if (hasIntcon) {
                out.core = CoreKind::EnhancedBaseline;
            }
        }
    }
    // An enhanced mid-range part whose data or share banks reach above 0xFFF is taken as
    // EnhancedMidRange64.
    if (out.core == CoreKind::EnhancedMidRange) {
        std::uint32_t topData = 0;
        for (const auto *blocks : {&lkr.dataBanks, &lkr.shareBanks}) {
            for (const LkrBlock &block : *blocks) {
                topData = std::max(topData, block.end);
            }
        }
        if (topData > 0xFFF) {
            out.core = CoreKind::EnhancedMidRange64;
        }
    }
    out.family = std::string(FamilyFor(out.core, out.key, hasPortA));

    // A SHAREBANK name whose blocks sit at the same offsets of every bank
    // makes those offsets one register for all banks.
    const std::uint32_t bankSize = FactsOfCore(out.core).bankSize;
    std::map<std::string, std::vector<const LkrBlock *>> groups;
    std::set<std::uint32_t> banks;
    // Collects every bank index touched by any data or share block, and a block spanning banks
    // adds each bank it crosses. For example, with a bankSize of 0x80, a block from 0x70 to 0x10F
    // adds banks 0, 1 and 2.
    for (const auto *blocks : {&lkr.dataBanks, &lkr.shareBanks}) {
        for (const LkrBlock &block : *blocks) {
            for (std::uint32_t bank = block.start / bankSize; bank <= block.end / bankSize;
                 ++bank) {
                banks.insert(bank);
            }
        }
    }
    for (const LkrBlock &block : lkr.shareBanks) {
        groups[block.name].push_back(&block);
    }
    // A share name qualifies only with at least two blocks and exactly one block per bank found
    // above; each offset that lies inside every one of its blocks is then recorded. For example,
    // with bankSize 0x80, blocks 0x70–0x7F and 0xF0–0xFF give offsets 0x70 to 0x7F, because 0xF0
    // is base 0x80 plus 0x70.
    for (const auto &[name, blocks] : groups) {
        if (blocks.size() < 2 || blocks.size() != banks.size()) {
            continue;
        }
        for (std::uint32_t offset = 0; offset < bankSize; ++offset) {
            const bool everywhere =
                std::all_of(blocks.begin(), blocks.end(), [&](const LkrBlock *block) {
                    const std::uint32_t base = block->start / bankSize * bankSize;
                    return base + offset >= block->start && base + offset <= block->end;
                });
            if (everywhere) {
                out.sharedOffsets.push_back(offset);
            }
        }
    }
    return true;
}

// Builds a full processor from a header on top of the summary's name, core, family and memory map.
// Registers are keyed by address, bit names are attached per register, and config words and
// settings are tied to addresses. FinishBanks then completes the banks using the shared offsets.
// out is reset only once the header parses.
bool BuildProcessorFromInc(std::string_view incText, const ProcessorSummary &summary,
                           Processor &out, std::string &error)
{
    IncFile inc;
    if (!ParseIncFile(incText, inc, error)) {
        return false;
    }
    out = Processor{};
    out.name = summary.name;
    out.gputilsName = summary.gputilsName;
    out.core = summary.core;
    out.family = FamilyNamed(summary.family).value_or(Family::Pic16xx14Bit);
    out.fromGputilsData = true;
    out.memory = summary.memory;
    out.maxRam = inc.maxRam;
    for (const IncAddressRange &range : inc.badRam) {
        out.badRam.emplace_back(range.first, range.last);
    }

    // A name the header defines twice with different values cannot be used
    // with it: the assembler rejects the second definition.
    std::unordered_map<std::string, std::uint32_t> values;
    values.reserve(inc.registers.size() * 4);
    std::set<std::string> conflicting;
    // Records the first value seen for each name across registers and bit names alike. A later,
    // different value marks the name as conflicting, and conflicting names are left out of
    // registers and bits below.
    const auto note = [&](const IncSymbol &symbol) {
        const auto [it, added] = values.emplace(symbol.name, symbol.value);
        if (!added && it->second != symbol.value) {
            conflicting.insert(symbol.name);
        }
    };
    for (const IncSymbol &symbol : inc.registers) {
        note(symbol);
    }
    for (const IncBitSection &section : inc.bitSections) {
        for (const IncSymbol &symbol : section.bits) {
            note(symbol);
        }
    }

    // One register per address; the first name listed is the canonical one,
    // except that the low byte of a register pair ("TMR1L" beside "TMR1")
    // says more about an 8-bit operand than the pair's name.
    std::map<std::uint32_t, RegisterInfo> byAddress;
    for (const IncSymbol &symbol : inc.registers) {
        if (conflicting.count(symbol.name) > 0) {
            continue;
        }
        // try_emplace makes the first name at an address canonical. For example, TMR1 followed by
        // TMR1L at the same address leaves the name TMR1L with alias TMR1. Any other new name at
        // that address is appended as an alias, and names already present are not added twice.
        auto [it, added] = byAddress.try_emplace(symbol.value);
        RegisterInfo &info = it->second;
        if (added) {
            info.name = symbol.name;
            info.address = symbol.value;
        } else if (symbol.name == info.name + "L" &&
                   std::find(info.aliases.begin(), info.aliases.end(), symbol.name) ==
                       info.aliases.end()) {
            info.aliases.insert(info.aliases.begin(), info.name);
            info.name = symbol.name;
        } else if (symbol.name != info.name && std::find(info.aliases.begin(), info.aliases.end(),
                                                         symbol.name) == info.aliases.end()) {
            info.aliases.push_back(symbol.name);
        }
    }
    // byName points into byAddress, whose nodes do not move while nothing is inserted or erased.
    // emplace keeps the first register for a name that appears at two addresses.
    std::unordered_map<std::string, RegisterInfo *> byName;
    for (auto &[address, info] : byAddress) {
        byName.emplace(info.name, &info);
        for (const std::string &alias : info.aliases) {
            byName.emplace(alias, &info);
        }
    }
    const auto findByName = [&](const std::string &name) -> RegisterInfo * {
        const auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    };
    // Bit sections are matched to a register by its name, then by the name plus "_REG", and
    // unmatched sections are dropped. A bit number beyond the register's bits, a slot already
    // named, or a conflicting name is skipped, so the first name given for each bit stays.
    for (const IncBitSection &section : inc.bitSections) {
        RegisterInfo *info = findByName(section.registerName);
        if (info == nullptr) {
            info = findByName(section.registerName + "_REG"); // "OPTION Bits" on old headers
        }
        if (info == nullptr) {
            continue;
        }
        for (const IncSymbol &bit : section.bits) {
            if (bit.value < info->bits.size() && info->bits[bit.value].empty() &&
                conflicting.count(bit.name) == 0) {
                info->bits[bit.value] = bit.name;
            }
        }
    }
    // byAddress is ordered, so registers come out sorted by address.
    out.registers.reserve(byAddress.size());
    for (auto &[address, info] : byAddress) {
        out.registers.push_back(std::move(info));
    }

    // Config words: the header's, else the linker script's config block.
    for (const IncSymbol &word : inc.configWords) {
        out.configWords.push_back({word.name, word.value});
    }
    // Without config words in the header, each address of a config-named block becomes one. A
    // block from 0x2007 to 0x2008 gives _CONFIG1 at 0x2007 and _CONFIG2 at 0x2008, while a
    // one-word block gives just _CONFIG.
    if (out.configWords.empty()) {
        for (const MemoryRange &range : out.memory.ranges) {
            if (range.region == MemoryRegion::Config &&
                Lower(range.name).find("config") != std::string::npos) {
                for (std::uint32_t address = range.first; address <= range.last; ++address) {
                    out.configWords.push_back(
                        {range.first == range.last
                             ? std::string("_CONFIG")
                             : "_CONFIG" + std::to_string(address - range.first + 1),
                         address});
                }
            }
        }
    }
    std::sort(out.configWords.begin(), out.configWords.end(),
              [](const ConfigWord &a, const ConfigWord &b) { return a.address < b.address; });
    // Settings whose section names no word go to the lowest config address, or to 0 when there are
    // no config words.
    const std::uint32_t defaultConfig =
        out.configWords.empty() ? 0 : out.configWords.front().address;
    for (const IncConfigSection &section : inc.configSections) {
        std::uint32_t address = defaultConfig;
        // The section's word name, prefixed with "_", is compared with the uppercased word names.
        // With several matches, the last one in address order wins, and with no match the default
        // stays.
        if (!section.wordName.empty()) {
            const std::string wanted = "_" + section.wordName;
            for (const ConfigWord &word : out.configWords) {
                if (Upper(word.name) == wanted) {
                    address = word.address;
                }
            }
        }
        for (const IncSymbol &setting : section.settings) {
            out.configSettings.push_back({setting.name, setting.value, address});
        }
    }

    // Offsets the linker script shares between all banks (the classic
    // baseline's first sixteen files) hold the same registers everywhere.
    FinishBanks(out, summary.sharedOffsets);
    return true;
}

// Scans the linker folder once for *_g.lkr scripts and keeps a summary for each part that builds.
// Unreadable files and bad data are recorded in loadErrors_ instead of aborting. An empty lkrDir
// gives an empty database, and an unreadable folder gives an empty one with a single error.
std::shared_ptr<const ProcessorDatabase> ProcessorDatabase::Open(const GputilsDataPaths &paths)
{
    auto database = std::make_shared<ProcessorDatabase>();
    database->paths_ = paths;
    if (paths.lkrDir.empty()) {
        return database;
    }
    std::error_code ec;
    fs::directory_iterator it(paths.lkrDir, ec);
    if (ec) {
        database->loadErrors_.push_back("Cannot read folder " + paths.lkrDir + ": " + ec.message() +
                                        ".");
        return database;
    }
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : it) {
        const std::string file = entry.path().filename().string();
        constexpr std::string_view suffix = "_g.lkr";
        if (file.size() > suffix.size() &&
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(file.substr(0, file.size() - suffix.size()));
        }
    }
    // Sorting the names makes the build order, and so the order of loadErrors_, independent of
    // directory order.
    std::sort(names.begin(), names.end());

    std::string lkrText;
    std::string incText;
    for (const std::string &name : names) {
        const std::string lower = Lower(name);
        // The 16-bit cores' scripts need not even be read.
        if (lower.rfind("17", 0) == 0 || lower.rfind("18", 0) == 0) {
            continue;
        }
        const std::string lkrPath = (fs::path(paths.lkrDir) / (name + "_g.lkr")).string();
        std::string error;
        if (!ReadFile(lkrPath, lkrText, error)) {
            database->loadErrors_.push_back(error);
            continue;
        }
        std::string incPath;
        incText.clear();
        if (!paths.headerDir.empty()) {
            // The header is looked for as p<name>.inc, then as <name>.inc, in lowercase, and the
            // first regular file found is kept.
            for (const std::string &candidate : {"p" + lower + ".inc", lower + ".inc"}) {
                const fs::path path = fs::path(paths.headerDir) / candidate;
                if (fs::is_regular_file(path, ec)) {
                    incPath = path.string();
                    break;
                }
            }
        }
        ProcessorSummary summary;
        // The first pass ignores the header. Only a baseline result leads to reading it for a
        // second pass, which can turn the core into EnhancedBaseline and settle the family; if the
        // header cannot be read, the first result stands.
        bool built = BuildSummary(lkrText, {}, name, summary, error);
        // Only the 12-bit parts need their header for the summary; the
        // others are told apart by their linker script alone.
        if (built && summary.core == CoreKind::Baseline && !incPath.empty()) {
            std::string ignored;
            if (ReadFile(incPath, incText, ignored)) {
                built = BuildSummary(lkrText, incText, name, summary, error);
            }
        }
        if (!built) {
            // Scripts rejected as 16-bit cores are skipped silently, while other failures are kept
            // as load errors.
            if (error.find("16-bit core") == std::string::npos) {
                database->loadErrors_.push_back("Cannot read processor data " + lkrPath + ": " +
                                                error + ".");
            }
            continue;
        }
        summary.incPath = incPath;
        summary.lkrPath = lkrPath;
        database->processors_.push_back(std::move(summary));
    }
    // Resolve's binary search depends on this order by key.
    std::sort(database->processors_.begin(), database->processors_.end(),
              [](const ProcessorSummary &a, const ProcessorSummary &b) { return a.key < b.key; });
    return database;
}

// Built on the first call from the located gputils folders and shared afterwards. A function-local
// static is initialised only once, even with concurrent callers.
std::shared_ptr<const ProcessorDatabase> ProcessorDatabase::Installed()
{
    static const std::shared_ptr<const ProcessorDatabase> database = Open(LocateGputilsData());
    return database;
}

// Reports the processor count and linker folder when data was found, and adds the limited-names
// note when no header folder was located.
std::string ProcessorDatabase::StatusNote() const
{
    if (HasData()) {
        std::string note = "processor data: " + std::to_string(processors_.size()) +
                           " processors from " + paths_.lkrDir;
        if (paths_.headerDir.empty()) {
            note += "; headers not found, so " + std::string(LimitedNamesNote);
        }
        return note;
    }
    return "gputils processor data not found; " + std::string(LimitedNamesNote);
}

// An exact key match is found by binary search in the sorted summaries. Otherwise summary stays
// null, and up to five names are offered, ranked by edit distance with ties broken by key. The
// message quotes the typed text cut to 40 characters. 17- and 18-series names get the 16-bit-core
// message, which lists no suggestions.
ResolveResult ProcessorDatabase::Resolve(std::string_view typed) const
{
    ResolveResult result;
    const std::string key = NormalizeProcessorName(typed);
    if (key.empty()) {
        result.message = "No processor name given.";
        return result;
    }
    const auto it = std::lower_bound(processors_.begin(), processors_.end(), key,
                                     [](const ProcessorSummary &summary, const std::string &value) {
                                         return summary.key < value;
                                     });
    if (it != processors_.end() && it->key == key) {
        result.summary = &*it;
        return result;
    }

    std::vector<std::pair<std::size_t, const ProcessorSummary *>> ranked;
    ranked.reserve(processors_.size());
    for (const ProcessorSummary &summary : processors_) {
        ranked.emplace_back(EditDistance(key, summary.key), &summary);
    }
    constexpr std::size_t MaxSuggestions = 5;
    const std::size_t count = std::min(MaxSuggestions, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count),
                      ranked.end(), [](const auto &a, const auto &b) {
                          return a.first != b.first ? a.first < b.first
                                                    : a.second->key < b.second->key;
                      });
    for (std::size_t i = 0; i < count; ++i) {
        result.suggestions.push_back(ranked[i].second->name);
    }
    const std::string shown = std::string(typed.substr(0, 40));
    if (key.rfind("17", 0) == 0 || key.rfind("18", 0) == 0) {
        result.message =
            "Processor " + shown + " has a 16-bit core; only the 12- and 14-bit cores are handled.";
        return result;
    }
    result.message = "Unknown processor " + shown;
    if (!HasData()) {
        result.message += " (gputils processor data not found).";
        return result;
    }
    result.message += ". Closest known:";
    for (std::size_t i = 0; i < result.suggestions.size(); ++i) {
        result.message += (i == 0 ? " " : ", ") + result.suggestions[i];
    }
    result.message += ".";
    return result;
}

// Checks the cache first, builds outside the lock, then stores the result. If another thread
// stored the same key meanwhile, emplace keeps the earlier entry and returns it, so all callers
// for one key share one result. A missing or bad header still yields a processor: the core
// fallback with the summary's names, family and memory map, and a message giving the reason.
LoadResult ProcessorDatabase::Load(const ProcessorSummary &summary) const
{
    {
        const std::lock_guard<std::mutex> lock(cacheMutex_);
        if (const auto it = cache_.find(summary.key); it != cache_.end()) {
            return it->second;
        }
    }
    LoadResult result;
    std::string error;
    std::string text;
    auto processor = std::make_shared<Processor>();
    if (summary.incPath.empty()) {
        error = "no header for " + summary.name + " in " +
                (paths_.headerDir.empty() ? std::string("the gputils data") : paths_.headerDir);
    } else if (ReadFile(summary.incPath, text, error)) {
        if (BuildProcessorFromInc(text, summary, *processor, error)) {
            result.processor = std::move(processor);
        } else {
            error = "Cannot read processor data " + summary.incPath + ": " + error + ".";
        }
    }
    if (!result.processor) {
        // The memory map from the linker script still holds; the names come
        // from the core.
        result.message = error + " So " + std::string(LimitedNamesNote) + ".";
        Processor fallback = FallbackProcessor(summary.core, summary.key, result.message);
        fallback.name = summary.name;
        fallback.gputilsName = summary.gputilsName;
        fallback.family = FamilyNamed(summary.family).value_or(fallback.family);
        fallback.memory = summary.memory;
        result.processor = std::make_shared<Processor>(std::move(fallback));
    }
    const std::lock_guard<std::mutex> lock(cacheMutex_);
    return cache_.emplace(summary.key, std::move(result)).first->second;
}

// Names found in the database go through the cached load. Other names are built from the core
// inferred from the name, without caching, and with a message that says so. When no core can be
// inferred, only the resolve message is set.
LoadResult ProcessorDatabase::Load(std::string_view typed) const
{
    const ResolveResult resolved = Resolve(typed);
    if (resolved.summary != nullptr) {
        return Load(*resolved.summary);
    }
    LoadResult result;
    const std::optional<CoreKind> core = InferCoreFromName(typed);
    if (!core) {
        result.message = resolved.message;
        return result;
    }
    const std::string key = NormalizeProcessorName(typed);
    result.message = DisplayName(key) +
                     (HasData() ? " is not in the gputils processor data"
                                : ": gputils processor data not found") +
                     "; taken as " + std::string(CoreKindName(*core)) + ", " +
                     std::string(LimitedNamesNote) + ".";
    result.processor = std::make_shared<Processor>(FallbackProcessor(*core, key, result.message));
    return result;
}

} // namespace orvane
