#include "processor/ProcessorDatabase.h"

// lib
#include "io/AtomicFile.h"
#include "io/FileDescriptor.h"
#include "io/RegularFile.h"
#include "processor/GputilsData.h"
#include "processor/ProcessorFallback.h"
#include "processor/ProcessorMapCache.h"

// Std
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

// POSIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The cache file is a few dozen KiB; a larger one is not ours.
constexpr std::size_t MaxCacheBytes = 16u * 1024u * 1024u;

// ASCII letters only, whatever the locale: file and part names are ASCII,
// and every script's name goes through these on each run.
std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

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

bool NameEndsWith(std::string_view name, std::string_view suffix)
{
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool FolderHas(const std::string &dir, std::string_view suffix)
{
#ifdef __linux__
    // A few entries at a time, not the whole folder as a directory stream
    // reads it at once: in a data folder nearly every name has the suffix,
    // and the first few answer on every start.
    const FileDescriptor folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        return false;
    }
    alignas(8) char buffer[1024];
    while (true) {
        const ssize_t size = getdents64(folder.Get(), buffer, sizeof buffer);
        if (size <= 0) {
            return false;
        }
        for (ssize_t at = 0; at < size;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + at);
            if (NameEndsWith(entry->d_name, suffix)) {
                return true;
            }
            at += entry->d_reclen;
        }
    }
#else
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return false;
    }
    for (const fs::directory_entry &entry : it) {
        if (NameEndsWith(entry.path().filename().string(), suffix)) {
            return true;
        }
    }
    return false;
#endif
}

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

std::string DisplayName(std::string_view key)
{
    if (!key.empty() && std::isdigit(static_cast<unsigned char>(key.front()))) {
        return "PIC" + std::string(key);
    }
    return std::string(key);
}

MemoryRegion RegionOfBlock(std::string_view blockName)
{
    std::string name = Lower(blockName);
    if (!name.empty() && name.front() == '.') {
        name.erase(0, 1);
    }
    if (name == "idlocs" || name == "userid" || name == "usrlocs") {
        return MemoryRegion::Id;
    }
    // "cfgmem": the PIC18 K80 parts' name for their config bytes.
    if (name == "config" || name == "cfgmem" || name == "devid" || name == "device_id" ||
        name == "calib") {
        return MemoryRegion::Config;
    }
    if (name == "eedata" || name == "flashdata") {
        return MemoryRegion::Eeprom;
    }
    return MemoryRegion::Program;
}

// The PIC18's core, family and access-bank split, once its map is read.
bool FinishPic18Summary(const LkrFile &lkr, ProcessorSummary &out, std::string &error)
{
    out.core = CoreKind::Pic18;
    out.family = std::string(FamilyName(Family::Pic18));
    // The RAM half of the access bank starts at address 0; gputils' scripts
    // give it as ACCESSBANK (a DATABANK in extended mode, which no symbol
    // here selects).
    for (const LkrBlock &block : lkr.accessBanks) {
        if (block.start == 0) {
            out.accessSplit = block.end + 1;
        }
    }
    if (out.accessSplit == 0 || out.accessSplit > 0x100) {
        error = out.accessSplit == 0 ? "no ACCESSBANK block at address 0"
                                     : "an access-bank RAM block past bank 0";
        return false;
    }
    if (out.memory.programWords == 0) {
        error = "no program memory block";
        return false;
    }
    return true;
}

} // namespace

std::vector<std::string> GputilsHeaderSearchPath()
{
    std::vector<std::string> folders = SplitPathList(std::getenv("GPUTILS_HEADER_PATH"));
    folders.emplace_back("/usr/share/gputils/header");
    folders.emplace_back("/usr/local/share/gputils/header");
    return folders;
}

std::vector<std::string> GputilsLkrSearchPath()
{
    std::vector<std::string> folders = SplitPathList(std::getenv("GPUTILS_LKR_PATH"));
    folders.emplace_back("/usr/share/gputils/lkr");
    folders.emplace_back("/usr/local/share/gputils/lkr");
    return folders;
}

GputilsDataPaths LocateGputilsData()
{
    return {FirstFolderWith(GputilsHeaderSearchPath(), ".inc"),
            FirstFolderWith(GputilsLkrSearchPath(), "_g.lkr")};
}

std::uint32_t PageSize(CoreKind core)
{
    return FactsOfCore(core).pageWords;
}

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

    // The 16-bit core's scripts give byte addresses and an access bank; its
    // config lies at 0x300000 or, on the J parts, in the last flash page.
    bool sixteenBit = lkr.hasAccessBank;
    for (const LkrBlock &block : lkr.codePages) {
        sixteenBit = sixteenBit ||
                     (RegionOfBlock(block.name) == MemoryRegion::Config && block.start >= 0x10000);
    }
    if (sixteenBit && !out.key.starts_with("18")) {
        error = "a 16-bit core other than the PIC18; only the 12- and 14-bit cores and the PIC18 "
                "are handled";
        return false;
    }
    // Byte addresses halve to the image's word addresses (the reader takes
    // no address past 16 MiB, where the HEX reader keeps nothing either).
    const std::uint32_t scale = sixteenBit ? 2 : 1;
    std::optional<std::uint32_t> configAddress;
    for (const LkrBlock &block : lkr.codePages) {
        MemoryRange range{block.start / scale, block.end / scale, RegionOfBlock(block.name),
                          block.name};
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
    // Every address lies in one block at most, so that a lookup is one
    // binary search: blocks that overlap are a damaged script.
    std::vector<const LkrBlock *> byStart;
    byStart.reserve(lkr.codePages.size());
    for (const LkrBlock &block : lkr.codePages) {
        byStart.push_back(&block);
    }
    std::sort(byStart.begin(), byStart.end(), [](const LkrBlock *a, const LkrBlock *b) {
        return a->start != b->start ? a->start < b->start : a->line < b->line;
    });
    for (std::size_t i = 1; i < byStart.size(); ++i) {
        const LkrBlock &before = *byStart[i - 1];
        const LkrBlock &block = *byStart[i];
        if (block.start <= before.end) {
            const LkrBlock &later = block.line > before.line ? block : before;
            const LkrBlock &earlier = block.line > before.line ? before : block;
            error = "line " + std::to_string(later.line) + ": CODEPAGE " + later.name +
                    " overlaps " + earlier.name + " of line " + std::to_string(earlier.line);
            return false;
        }
    }
    const auto byFirst = [](const MemoryRange &a, const MemoryRange &b) {
        return a.first < b.first;
    };
    std::sort(out.memory.ranges.begin(), out.memory.ranges.end(), byFirst);
    std::sort(out.memory.pages.begin(), out.memory.pages.end(), byFirst);

    if (sixteenBit) {
        return FinishPic18Summary(lkr, out, error);
    }
    if (configAddress == 0xFFF || configAddress == 0x7FF || configAddress == 0x3FF) {
        out.core = CoreKind::Baseline;
    } else if (configAddress == FactsOfCore(CoreKind::EnhancedMidRange).configWords.first) {
        out.core = CoreKind::EnhancedMidRange;
    } else if (configAddress == FactsOfCore(CoreKind::MidRange).configWords.first) {
        out.core = CoreKind::MidRange;
    } else if (const std::optional<CoreKind> inferred = InferCoreFromName(out.key)) {
        out.core = *inferred;
    } else {
        error = "no config word address that tells the core";
        return false;
    }

    std::optional<bool> hasPortA;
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
    // Data blocks end below data_limits::DataAddresses (the reader refuses
    // others), so the banks fit a table.
    std::vector<bool> bankUsed(data_limits::DataAddresses / bankSize + 1, false);
    std::size_t banks = 0;
    for (const auto *blocks : {&lkr.dataBanks, &lkr.shareBanks}) {
        for (const LkrBlock &block : *blocks) {
            const std::uint32_t last =
                std::min(block.end / bankSize, static_cast<std::uint32_t>(bankUsed.size() - 1));
            for (std::uint32_t bank = block.start / bankSize; bank <= last; ++bank) {
                if (!bankUsed[bank]) {
                    ++banks;
                    bankUsed[bank] = true;
                }
            }
        }
    }
    for (const LkrBlock &block : lkr.shareBanks) {
        groups[block.name].push_back(&block);
    }
    for (const auto &[name, blocks] : groups) {
        if (blocks.size() < 2 || blocks.size() != banks) {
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

Processor ProcessorOfSummary(const ProcessorSummary &summary)
{
    Processor processor;
    processor.name = summary.name;
    processor.gputilsName = summary.gputilsName;
    processor.core = summary.core;
    processor.family = FamilyNamed(summary.family).value_or(Family::Pic16xx14Bit);
    processor.fromGputilsData = true;
    processor.memory = summary.memory;
    processor.accessSplit = summary.accessSplit;
    return processor;
}

bool BuildProcessorFromInc(std::string_view incText, const ProcessorSummary &summary,
                           Processor &out, std::string &error)
{
    IncFile inc;
    if (!ParseIncFile(incText, inc, error)) {
        return false;
    }
    out = ProcessorOfSummary(summary);
    out.maxRam = inc.maxRam;
    for (const IncAddressRange &range : inc.badRam) {
        out.badRam.emplace_back(range.first, range.last);
    }

    // A name the header defines twice with different values cannot be used
    // with it: the assembler rejects the second definition. The names, sorted
    // once, give both those and the header's names in order.
    // Sorted by their first eight bytes as one number (most names are no
    // longer), the rest of the name only where those are the same.
    struct Named {
        std::uint64_t lead;
        std::string_view name;
        std::uint32_t value;
    };
    const auto leadOf = [](std::string_view name) {
        std::uint64_t lead = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            lead = (lead << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
        }
        return lead;
    };
    std::vector<Named> named;
    std::size_t bitCount = 0;
    for (const IncBitSection &section : inc.bitSections) {
        bitCount += section.bits.size();
    }
    named.reserve(inc.registers.size() + bitCount);
    for (const IncSymbol &symbol : inc.registers) {
        named.push_back({leadOf(symbol.name), symbol.name, symbol.value});
    }
    for (const IncBitSection &section : inc.bitSections) {
        for (const IncSymbol &symbol : section.bits) {
            named.push_back({leadOf(symbol.name), symbol.name, symbol.value});
        }
    }
    // A name holds no NUL byte (ParseIncFile refuses those), so the zeros
    // that pad a short name's lead sort it before every longer one.
    std::sort(named.begin(), named.end(), [](const Named &a, const Named &b) {
        if (a.lead != b.lead) {
            return a.lead < b.lead;
        }
        return a.name.size() > 8 && b.name.size() > 8 ? a.name.substr(8) < b.name.substr(8)
                                                      : a.name.size() < b.name.size();
    });
    std::set<std::string, std::less<>> conflicting;
    std::vector<std::string_view> unique;
    unique.reserve(named.size());
    for (std::size_t i = 0; i < named.size();) {
        std::size_t end = i + 1;
        bool differs = false;
        while (end < named.size() && named[end].name == named[i].name) {
            differs = differs || named[end].value != named[i].value;
            ++end;
        }
        if (differs) {
            conflicting.emplace(named[i].name);
        }
        unique.push_back(named[i].name);
        i = end;
    }
    std::vector<std::string_view> marks; // the ID locations' and device IDs' names
    for (const auto *symbols : {&inc.idLocations, &inc.deviceIds}) {
        for (const IncSymbol &symbol : *symbols) {
            marks.push_back(symbol.name);
        }
    }
    std::sort(marks.begin(), marks.end());
    out.headerNames.reserve(unique.size() + marks.size());
    for (std::size_t u = 0, m = 0; u < unique.size() || m < marks.size();) {
        const bool fromMarks = u == unique.size() || (m < marks.size() && marks[m] < unique[u]);
        out.headerNames.emplace_back(fromMarks ? marks[m++] : unique[u++]);
    }

    // One register per address; the first name listed is the canonical one,
    // except that the low byte of a register pair ("TMR1L" beside "TMR1")
    // says more about an 8-bit operand than the pair's name.
    std::map<std::uint32_t, RegisterInfo> byAddress;
    for (const IncSymbol &symbol : inc.registers) {
        if (conflicting.count(symbol.name) > 0) {
            continue;
        }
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
    for (const IncBitSection &section : inc.bitSections) {
        RegisterInfo *info = findByName(section.registerName);
        if (info == nullptr) {
            info = findByName(section.registerName + "_REG"); // "OPTION Bits" on old headers
        }
        if (info == nullptr) {
            continue;
        }
        for (const IncSymbol &bit : section.bits) {
            if (bit.value < RegisterInfo::RegisterBits && conflicting.count(bit.name) == 0 &&
                info->BitSlot(bit.value).empty()) {
                info->BitSlot(bit.value) = bit.name;
            }
        }
    }
    out.registers.reserve(byAddress.size());
    for (auto &[address, info] : byAddress) {
        out.registers.push_back(std::move(info));
    }

    // Config words: the header's, else the linker script's config block.
    for (const IncSymbol &word : inc.configWords) {
        out.configWords.push_back({word.name, word.value});
    }
    if (out.configWords.empty()) {
        for (const MemoryRange &range : out.memory.ranges) {
            if (range.region == MemoryRegion::Config && out.core == CoreKind::Pic18 &&
                (Lower(range.name).find("config") != std::string::npos ||
                 Lower(range.name) == "cfgmem")) {
                // The J parts' headers name no config bytes: the script's
                // block gives them, CONFIG1L, CONFIG1H, ... by byte address.
                for (std::uint32_t byte = 0;
                     byte < range.Size() * 2 && out.configWords.size() < data_limits::ConfigWords;
                     ++byte) {
                    out.configWords.push_back(
                        {"_CONFIG" + std::to_string(byte / 2 + 1) + (byte % 2 == 0 ? "L" : "H"),
                         range.first * 2 + byte});
                }
            } else if (range.region == MemoryRegion::Config &&
                       Lower(range.name).find("config") != std::string::npos) {
                for (std::uint32_t address = range.first;
                     address <= range.last && out.configWords.size() < data_limits::ConfigWords;
                     ++address) {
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
    const std::uint32_t defaultConfig =
        out.configWords.empty() ? 0 : out.configWords.front().address;
    // The last word of a name wins, as a search from the front would find.
    std::unordered_map<std::string, std::uint32_t> configAddressOf;
    for (const ConfigWord &word : out.configWords) {
        configAddressOf[Upper(word.name)] = word.address;
    }
    for (const IncConfigSection &section : inc.configSections) {
        std::uint32_t address = defaultConfig;
        if (!section.wordName.empty()) {
            if (const auto it = configAddressOf.find("_" + section.wordName);
                it != configAddressOf.end()) {
                address = it->second;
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

Result<std::string> ReadDataFile(const std::string &path)
{
    Result<std::string> text = ReadRegularFile(path, data_limits::FileBytes);
    if (!text) {
        return Fail("Cannot read file " + path + ": " + text.Error() + ".");
    }
    return text;
}

namespace {

constexpr std::string_view LkrSuffix = "_g.lkr";

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The names in a folder (not "." and ".."), sorted, as views into one
// string: a folder of a thousand headers is listed on every identification.
// Filled in place and never moved, since a short text's views point into it.
struct FolderListing {
    FolderListing() = default;
    FolderListing(const FolderListing &) = delete;
    FolderListing &operator=(const FolderListing &) = delete;
    std::string text;
    std::vector<std::string_view> names;
};

// Empty when the folder cannot be listed, with the cause.
void FolderNames(const std::string &dir, FolderListing &listing, std::string *cause = nullptr)
{
    DIR *folder = opendir(dir.c_str());
    if (folder == nullptr) {
        if (cause != nullptr) {
            *cause = std::strerror(errno);
        }
        return;
    }
    std::vector<std::pair<std::size_t, std::size_t>> spans; // offset, size
    while (const dirent *entry = readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            spans.emplace_back(listing.text.size(), name.size());
            listing.text += name;
        }
    }
    closedir(folder);
    listing.names.reserve(spans.size());
    for (const auto &[offset, size] : spans) {
        listing.names.push_back(std::string_view(listing.text).substr(offset, size));
    }
    std::sort(listing.names.begin(), listing.names.end());
}

// Writes a cache file whole, making its folder first. A cache that cannot be
// written costs the next run time, nothing else: no message.
void WriteCacheFile(const std::string &cacheFolder, const std::string &path,
                    const std::string &bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(cacheFolder, ec);
    (void)WriteFileAtomically(path, [&bytes](std::FILE *file) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
}

// A folder whose last change is this recent may change again within the
// same tick of its file system's clock (two seconds on the coarsest) and
// keep its times: its listing is not kept.
constexpr std::int64_t SettleSeconds = 3;

FolderStamp StampOfFolder(const struct stat &info)
{
    return {static_cast<std::uint64_t>(info.st_dev),
            static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec),
            static_cast<std::int64_t>(info.st_ctim.tv_sec),
            static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

// Lists dir as FolderNames does, taking the listing kept in cacheFolder
// while the folder's stamp is the one it was listed with, and keeping a
// listing read afresh there once the folder has settled. A cache that
// cannot be read or written costs time, nothing else.
void ListDataFolder(const std::string &dir, const std::string &cacheFolder, FolderListing &listing,
                    std::string *cause = nullptr)
{
    struct timespec now {};
    struct stat info {};
    // Opened, not only looked at: a folder that cannot be read is listed, and
    // refused, as without a cache.
    const FileDescriptor folder(
        cacheFolder.empty() ? -1 : open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0 || clock_gettime(CLOCK_REALTIME, &now) != 0 ||
        fstat(folder.Get(), &info) != 0) {
        FolderNames(dir, listing, cause);
        return;
    }
    const FolderStamp stamp = StampOfFolder(info);
    const std::string cachePath = cacheFolder + "/" + std::string(FolderCacheFileName);
    std::vector<CachedFolder> folders;
    std::string ignored;
    if (const Result<std::string> bytes = ReadRegularFile(cachePath, MaxCacheBytes);
        !bytes || !DecodeFolderCache(*bytes, folders, ignored)) {
        folders.clear();
    }
    const auto kept =
        std::find_if(folders.begin(), folders.end(),
                     [&dir](const CachedFolder &cached) { return cached.path == dir; });
    if (kept != folders.end() && kept->stamp == stamp) {
        std::size_t bytes = 0;
        for (const std::string &name : kept->names) {
            bytes += name.size();
        }
        listing.text.reserve(bytes);
        for (const std::string &name : kept->names) {
            listing.text += name;
        }
        listing.names.reserve(kept->names.size());
        std::size_t offset = 0;
        for (const std::string &name : kept->names) {
            listing.names.push_back(std::string_view(listing.text).substr(offset, name.size()));
            offset += name.size();
        }
        return;
    }
    // Stamped before the listing: a change between the two makes the next
    // run list the folder again.
    std::string failed;
    FolderNames(dir, listing, &failed);
    if (cause != nullptr) {
        *cause = failed;
    }
    const std::int64_t settled = static_cast<std::int64_t>(now.tv_sec) - SettleSeconds;
    if (!failed.empty() || stamp.modifiedSeconds >= settled || stamp.changedSeconds >= settled) {
        return;
    }
    CachedFolder fresh{dir, stamp, {listing.names.begin(), listing.names.end()}};
    if (kept != folders.end()) {
        *kept = std::move(fresh);
    } else {
        // A few folders at most: the oldest goes first.
        if (folders.size() >= 8) {
            folders.erase(folders.begin());
        }
        folders.push_back(std::move(fresh));
    }
    WriteCacheFile(cacheFolder, cachePath, EncodeFolderCache(folders));
}

// The PIC17's scripts need not even be read: no family decodes that core.
bool IsSixteenBitName(std::string_view lowerStem)
{
    return lowerStem.starts_with("17");
}

// What identifies a file's contents without reading them: a file replaced,
// edited or touched gets another fingerprint.
void AddFileStamp(std::string &stamp, int dirFd, const std::string &name)
{
    stamp += name;
    stamp += '\0';
    struct stat info {};
    if (dirFd < 0 || fstatat(dirFd, name.c_str(), &info, 0) != 0) {
        stamp += "missing";
    } else {
        const std::uint64_t fields[] = {
            static_cast<std::uint64_t>(info.st_dev),
            static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size),
            static_cast<std::uint64_t>(info.st_mtim.tv_sec),
            static_cast<std::uint64_t>(info.st_mtim.tv_nsec),
            static_cast<std::uint64_t>(info.st_ctim.tv_sec),
            static_cast<std::uint64_t>(info.st_ctim.tv_nsec),
        };
        stamp.append(reinterpret_cast<const char *>(fields), sizeof fields);
    }
    stamp += '\n';
}

// The header name the part's summary uses: "p16f84a.inc", else "16f84a.inc".
std::string HeaderNameIn(const std::vector<std::string_view> &headerNames, const std::string &lower)
{
    for (const std::string &candidate : {"p" + lower + ".inc", lower + ".inc"}) {
        if (std::binary_search(headerNames.begin(), headerNames.end(),
                               std::string_view(candidate))) {
            return candidate;
        }
    }
    return {};
}

// Builds one part's summary from its files: the script, and for the 12-bit
// parts the header, which tells the enhanced baseline and the two classic
// baseline sets apart.
bool BuildSummaryFromFiles(const std::string &stem, const std::string &lkrPath,
                           const std::string &incPath, ProcessorSummary &summary,
                           std::string &error)
{
    const Result<std::string> lkrText = ReadDataFile(lkrPath);
    if (!lkrText) {
        error = lkrText.Error();
        return false;
    }
    bool built = BuildSummary(*lkrText, {}, stem, summary, error);
    if (built && summary.core == CoreKind::Baseline && !incPath.empty()) {
        if (const Result<std::string> incText = ReadDataFile(incPath)) {
            built = BuildSummary(*lkrText, *incText, stem, summary, error);
        }
    }
    if (!built) {
        if (error.find("16-bit core") == std::string::npos) {
            error = "Cannot read processor data " + lkrPath + ": " + error + ".";
        }
        return false;
    }
    summary.incPath = incPath;
    summary.lkrPath = lkrPath;
    return true;
}

bool IsSixteenBitError(const std::string &error)
{
    return error.find("16-bit core") != std::string::npos;
}

} // namespace

std::shared_ptr<const ProcessorDatabase> ProcessorDatabase::Open(const GputilsDataPaths &paths,
                                                                 std::string cacheFolder)
{
    auto database = std::make_shared<ProcessorDatabase>();
    database->paths_ = paths;
    database->cacheFolder_ = std::move(cacheFolder);
    return database;
}

const std::vector<ProcessorDatabase::Entry> &ProcessorDatabase::Entries() const
{
    std::call_once(listed_, [this] {
        if (paths_.lkrDir.empty()) {
            return;
        }
        std::string cause;
        FolderListing listing;
        ListDataFolder(paths_.lkrDir, cacheFolder_, listing, &cause);
        const std::vector<std::string_view> &files = listing.names;
        if (!cause.empty()) {
            listError_ = "Cannot read folder " + paths_.lkrDir + ": " + cause + ".";
            return;
        }
        entries_.reserve(files.size());
        for (const std::string_view file : files) {
            if (!EndsWith(file, LkrSuffix)) {
                continue;
            }
            std::string stem(file.substr(0, file.size() - LkrSuffix.size()));
            if (IsSixteenBitName(Lower(stem))) {
                continue;
            }
            entries_.push_back({Upper(stem), std::move(stem)});
        }
        // The names came sorted, and their keys keep that order but where a
        // stem and a longer one swap places ("_g.lkr" sorting after the
        // digits): an insertion sort moves those few.
        for (std::size_t i = 1; i < entries_.size(); ++i) {
            if (!(entries_[i].key < entries_[i - 1].key)) {
                continue;
            }
            Entry moved = std::move(entries_[i]);
            std::size_t j = i;
            for (; j > 0 && moved.key < entries_[j - 1].key; --j) {
                entries_[j] = std::move(entries_[j - 1]);
            }
            entries_[j] = std::move(moved);
        }
    });
    return entries_;
}

std::optional<ProcessorDatabase::Entry> ProcessorDatabase::DirectEntry(const std::string &lkrDir,
                                                                       const std::string &key)
{
    // Letters and digits only: anything else (a '/', a dot) is left to the
    // listing, which no typed name can lead out of the folder.
    const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (lkrDir.empty() || !plain) {
        return std::nullopt;
    }
    std::string stem = Lower(key);
    if (IsSixteenBitName(stem)) {
        return std::nullopt;
    }
    // Whatever has the name is listed, a file or not: reading it says why
    // it cannot be used, as it would after a listing.
    const std::string path = lkrDir + "/" + stem + std::string(LkrSuffix);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return Entry{key, std::move(stem)};
}

bool ProcessorDatabase::HasData() const
{
    return !Entries().empty();
}

std::shared_ptr<const ProcessorDatabase> ProcessorDatabase::Installed()
{
    // Never destroyed: the process's exit need not free several hundred
    // parts one by one.
    static const auto *const database = new std::shared_ptr<const ProcessorDatabase>(
        Open(LocateGputilsData(), DefaultCacheFolder()));
    return *database;
}

std::string ProcessorDatabase::StatusNote() const
{
    if (HasData()) {
        std::string note = "processor data: " + std::to_string(Entries().size()) +
                           " processors from " + paths_.lkrDir;
        if (paths_.headerDir.empty()) {
            note += "; headers not found, so " + std::string(LimitedNamesNote);
        }
        return note;
    }
    return "gputils processor data not found; " + std::string(LimitedNamesNote);
}

std::vector<std::string> ProcessorDatabase::LoadErrors() const
{
    (void)Entries();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!listError_.empty()) {
        std::vector<std::string> errors{listError_};
        errors.insert(errors.end(), loadErrors_.begin(), loadErrors_.end());
        return errors;
    }
    return loadErrors_;
}

std::span<const ProcessorSummary> ProcessorDatabase::Processors() const
{
    (void)Entries(); // listed before the lock: ReadAllMaps reads them under it
    const std::lock_guard<std::mutex> lock(mutex_);
    if (mapSource_ == MapSource::NotRead) {
        ReadAllMaps();
    }
    // Never changed again once read, so the span outlives the lock.
    return processors_;
}

MapSource ProcessorDatabase::MapsReadFrom() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return mapSource_;
}

std::string ProcessorDatabase::HeaderPathOf(std::string_view stem) const
{
    if (paths_.headerDir.empty()) {
        return {};
    }
    const std::string lower = Lower(stem);
    for (const std::string &candidate : {"p" + lower + ".inc", lower + ".inc"}) {
        // Whatever has the name is the header: if it cannot be read, the
        // user reads why rather than that there is none.
        const std::string path = paths_.headerDir + "/" + candidate;
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0) {
            return path;
        }
    }
    return {};
}

void ProcessorDatabase::ReadAllMaps() const
{
    FolderListing headerListing;
    if (!paths_.headerDir.empty()) {
        ListDataFolder(paths_.headerDir, cacheFolder_, headerListing);
    }
    const std::vector<std::string_view> &headerNames = headerListing.names;
    std::vector<std::string> incNames;
    incNames.reserve(entries_.size());
    for (const Entry &entry : entries_) {
        incNames.push_back(HeaderNameIn(headerNames, Lower(entry.stem)));
    }

    // The fingerprint: the folders, every script's name, size and times and
    // every header's name. The headers of the 12-bit parts, whose summaries
    // read them, have a fingerprint each in the cache.
    std::string stamp = "orvane processor maps\n" + paths_.lkrDir + '\n' + paths_.headerDir + '\n';
    // Room for every script's name, times and header name at once.
    stamp.reserve(stamp.size() + entries_.size() * 128);
    std::uint64_t fingerprint = 0;
    std::string cachePath;
    const FileDescriptor incDir(
        cacheFolder_.empty() || paths_.headerDir.empty()
            ? -1
            : open(paths_.headerDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto stampOf = [&incDir](const std::string &incName) -> std::uint64_t {
        std::string one;
        AddFileStamp(one, incDir.Get(), incName);
        return HashBytes(one) | 1; // never 0, which means "none"
    };
    const auto headerStamp = [&stampOf](const ProcessorSummary &summary) -> std::uint64_t {
        if (summary.incPath.empty() || CoreWordWidth(summary.core) != 12) {
            return 0;
        }
        return stampOf(summary.incPath.substr(summary.incPath.find_last_of('/') + 1));
    };
    if (!cacheFolder_.empty()) {
        const FileDescriptor lkrDir(
            open(paths_.lkrDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            AddFileStamp(stamp, lkrDir.Get(), entries_[i].stem + std::string(LkrSuffix));
            stamp += incNames[i];
            stamp += '\n';
        }
        fingerprint = HashBytes(stamp);
        cachePath = cacheFolder_ + "/" + std::string(MapCacheFileName);
        MappedFile bytes;
        std::string ignored;
        MapCacheContents cached;
        if (bytes.Open(cachePath, MaxCacheBytes, ignored) &&
            DecodeMapCache(bytes.Bytes(), fingerprint, cached, ignored)) {
            bool headersSame = true;
            for (std::size_t i = 0; i < cached.processors.size() && headersSame; ++i) {
                headersSame = cached.headerStamps[i] == headerStamp(cached.processors[i]);
            }
            if (headersSame) {
                processors_ = std::move(cached.processors);
                loadErrors_ = std::move(cached.loadErrors);
                mapSource_ = MapSource::Cache;
                return;
            }
        }
    }

    MapCacheContents read;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry &entry = entries_[i];
        ProcessorSummary summary;
        std::string error;
        const std::string lkrPath = paths_.lkrDir + "/" + entry.stem + std::string(LkrSuffix);
        const std::string incPath =
            incNames[i].empty() ? std::string{} : paths_.headerDir + "/" + incNames[i];
        // Taken before the header is read: a header changed meanwhile makes
        // the next run read it again rather than trust what this one saw.
        const std::uint64_t before =
            cachePath.empty() || incPath.empty() ? 0 : stampOf(incNames[i]);
        if (BuildSummaryFromFiles(entry.stem, lkrPath, incPath, summary, error)) {
            read.headerStamps.push_back(CoreWordWidth(summary.core) == 12 ? before : 0);
            read.processors.push_back(std::move(summary));
        } else if (!IsSixteenBitError(error)) {
            read.loadErrors.push_back(error);
        }
    }
    // In key order already: the scripts were read in it.
    if (!cachePath.empty()) {
        WriteCacheFile(cacheFolder_, cachePath, EncodeMapCache(fingerprint, read));
    }
    processors_ = std::move(read.processors);
    // Errors met reading single parts before stay, once each.
    for (std::string &error : read.loadErrors) {
        if (std::find(loadErrors_.begin(), loadErrors_.end(), error) == loadErrors_.end()) {
            loadErrors_.push_back(std::move(error));
        }
    }
    mapSource_ = MapSource::Scripts;
}

const ProcessorSummary *ProcessorDatabase::SummaryOf(const Entry &entry, std::string &error) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (mapSource_ != MapSource::NotRead) {
        const auto it = std::lower_bound(processors_.begin(), processors_.end(), entry.key,
                                         [](const ProcessorSummary &summary,
                                            const std::string &key) { return summary.key < key; });
        if (it != processors_.end() && it->key == entry.key) {
            return &*it;
        }
        // Not among the maps: the reason is among the errors, or a 16-bit core.
        const std::string lkrName = entry.stem + std::string(LkrSuffix);
        for (const std::string &loadError : loadErrors_) {
            if (loadError.find("/" + lkrName + ":") != std::string::npos) {
                error = loadError;
                return nullptr;
            }
        }
        error = "a 16-bit core";
        return nullptr;
    }
    if (const auto it = single_.find(entry.key); it != single_.end()) {
        return it->second.get();
    }
    if (const auto it = singleErrors_.find(entry.key); it != singleErrors_.end()) {
        error = it->second;
        return nullptr;
    }
    auto summary = std::make_unique<ProcessorSummary>();
    const std::string lkrPath = paths_.lkrDir + "/" + entry.stem + std::string(LkrSuffix);
    if (!BuildSummaryFromFiles(entry.stem, lkrPath, HeaderPathOf(entry.stem), *summary, error)) {
        singleErrors_.emplace(entry.key, error);
        if (!IsSixteenBitError(error)) {
            loadErrors_.push_back(error);
        }
        return nullptr;
    }
    return single_.emplace(entry.key, std::move(summary)).first->second.get();
}

ResolveResult ProcessorDatabase::Resolve(std::string_view typed) const
{
    ResolveError result;
    const std::string key = NormalizeProcessorName(typed);
    if (key.empty()) {
        result.message = "No processor name given.";
        return Fail(std::move(result));
    }
    // The script's name follows from the part's: "16F877A" is in
    // 16f877a_g.lkr, which, where it is there, is the one the listing would
    // find. Only a name not found that way lists the folder.
    const std::optional<Entry> direct = DirectEntry(paths_.lkrDir, key);
    const std::vector<Entry> *entries = nullptr;
    const Entry *found = direct ? &*direct : nullptr;
    if (found == nullptr) {
        entries = &Entries();
        const auto it = std::lower_bound(
            entries->begin(), entries->end(), key,
            [](const Entry &entry, const std::string &value) { return entry.key < value; });
        found = it != entries->end() && it->key == key ? &*it : nullptr;
    }
    if (found != nullptr) {
        std::string error;
        if (const ProcessorSummary *summary = SummaryOf(*found, error); summary != nullptr) {
            return summary;
        }
        if (!IsSixteenBitError(error)) {
            // The data has the part, but its file is refused: that, not a
            // list of other names, is what the user needs to read.
            result.message = error;
            result.dataError = error;
            return Fail(std::move(result));
        }
    }
    if (entries == nullptr) {
        entries = &Entries();
    }

    std::vector<std::pair<std::size_t, const Entry *>> ranked;
    ranked.reserve(entries->size());
    for (const Entry &entry : *entries) {
        ranked.emplace_back(EditDistance(key, entry.key), &entry);
    }
    constexpr std::size_t MaxSuggestions = 5;
    const std::size_t count = std::min(MaxSuggestions, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count),
                      ranked.end(), [](const auto &a, const auto &b) {
                          return a.first != b.first ? a.first < b.first
                                                    : a.second->key < b.second->key;
                      });
    for (std::size_t i = 0; i < count; ++i) {
        result.suggestions.push_back(DisplayName(ranked[i].second->key));
    }
    const std::string shown = std::string(typed.substr(0, 40));
    if (key.rfind("17", 0) == 0) {
        result.message = "Processor " + shown +
                         " has a 16-bit core other than the PIC18; only the 12- and 14-bit cores "
                         "and the PIC18 are handled.";
        return Fail(std::move(result));
    }
    if (!HasData() && key.rfind("18", 0) == 0) {
        // The PIC18's maps come from the data alone: no core map stands in.
        result.message = "Processor " + shown +
                         " has a 16-bit core, whose parts are known only from the gputils "
                         "processor data, which was not found.";
        return Fail(std::move(result));
    }
    result.message = "Unknown processor " + shown;
    if (!HasData()) {
        result.message += " (gputils processor data not found).";
        return Fail(std::move(result));
    }
    result.message += ". Closest known:";
    for (std::size_t i = 0; i < result.suggestions.size(); ++i) {
        result.message += (i == 0 ? " " : ", ") + result.suggestions[i];
    }
    result.message += ".";
    return Fail(std::move(result));
}

LoadResult ProcessorDatabase::Load(const ProcessorSummary &summary, Keep keep) const
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (const auto it = cache_.find(summary.key); it != cache_.end()) {
            return it->second;
        }
    }
    LoadResult result;
    std::string error;
    auto processor = std::make_shared<Processor>();
    if (summary.incPath.empty()) {
        error = "no header for " + summary.name + " in " +
                (paths_.headerDir.empty() ? std::string("the gputils data") : paths_.headerDir);
    } else if (const Result<std::string> text = ReadDataFile(summary.incPath)) {
        if (BuildProcessorFromInc(*text, summary, *processor, error)) {
            result.processor = std::move(processor);
        } else {
            error = "Cannot read processor data " + summary.incPath + ": " + error + ".";
        }
    } else {
        error = text.Error();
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
    if (keep == Keep::No) {
        return result;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto [it, added] = cache_.emplace(summary.key, std::move(result));
    if (added) {
        cacheOrder_.push_back(summary.key);
        if (cacheOrder_.size() > KeptProcessors) {
            // The oldest goes; whoever still holds its processor keeps it.
            cache_.erase(cacheOrder_.front());
            cacheOrder_.erase(cacheOrder_.begin());
        }
    }
    return it->second;
}

std::vector<LoadResult>
ProcessorDatabase::LoadForRanking(std::span<const ProcessorSummary *const> parts) const
{
    std::vector<LoadResult> results(parts.size());
    LoadForRanking(
        parts, [&results](std::size_t i, LoadResult &result) { results[i] = std::move(result); });
    return results;
}

void ProcessorDatabase::LoadForRanking(
    std::span<const ProcessorSummary *const> parts,
    const std::function<void(std::size_t, LoadResult &)> &visit) const
{
    if (cacheFolder_.empty() || paths_.headerDir.empty()) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            LoadResult result = Load(*parts[i], Keep::No);
            visit(i, result);
        }
        return;
    }
    const std::string cachePath = cacheFolder_ + "/" + std::string(HeaderCacheFileName);
    std::vector<std::string_view> keys;
    keys.reserve(parts.size());
    for (const ProcessorSummary *part : parts) {
        keys.push_back(part->key);
    }
    std::sort(keys.begin(), keys.end());
    MappedFile cacheBytes;
    std::vector<HeaderFacts> cached;
    {
        std::string ignored;
        if (!cacheBytes.Open(cachePath, MaxCacheBytes, ignored) ||
            !DecodeHeaderCache(cacheBytes.Bytes(), cached, ignored, [&keys](std::string_view key) {
                return std::binary_search(keys.begin(), keys.end(), key);
            })) {
            cached.clear();
        }
    }
    const FileDescriptor incDir(open(paths_.headerDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<HeaderFacts> added;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const ProcessorSummary &summary = *parts[i];
        if (summary.incPath.empty()) {
            LoadResult result = Load(summary, Keep::No);
            visit(i, result);
            continue;
        }
        // Taken before the header is read: a header changed meanwhile makes
        // the next run read it again rather than trust what this one saw.
        std::string stamp;
        AddFileStamp(stamp, incDir.Get(),
                     summary.incPath.substr(summary.incPath.find_last_of('/') + 1));
        const std::uint64_t fingerprint = HashBytes(SummaryBytes(summary), HashBytes(stamp));
        const auto it = std::lower_bound(
            cached.begin(), cached.end(), summary.key,
            [](const HeaderFacts &facts, const std::string &key) { return facts.key < key; });
        if (it != cached.end() && it->key == summary.key && it->stamp == fingerprint) {
            LoadResult result;
            result.processor = std::make_shared<Processor>(ProcessorOfFacts(*it, summary));
            visit(i, result);
            continue;
        }
        LoadResult result = Load(summary, Keep::No);
        // A refused header is read again next time, so the user reads why.
        if (result.processor && result.processor->fromGputilsData) {
            HeaderFacts facts = FactsOfProcessor(*result.processor);
            facts.key = summary.key;
            facts.stamp = fingerprint;
            added.push_back(std::move(facts));
        }
        visit(i, result);
    }
    if (added.empty()) {
        return;
    }
    // The new facts replace the old of their parts; the others stay.
    {
        std::string ignored;
        if (!DecodeHeaderCache(cacheBytes.Bytes(), cached, ignored)) {
            cached.clear();
        }
    }
    std::sort(added.begin(), added.end(),
              [](const HeaderFacts &a, const HeaderFacts &b) { return a.key < b.key; });
    std::vector<HeaderFacts> merged;
    merged.reserve(cached.size() + added.size());
    auto old = cached.begin();
    for (HeaderFacts &facts : added) {
        while (old != cached.end() && old->key < facts.key) {
            merged.push_back(std::move(*old++));
        }
        if (old != cached.end() && old->key == facts.key) {
            ++old;
        }
        if (merged.empty() || merged.back().key != facts.key) {
            merged.push_back(std::move(facts));
        }
    }
    std::move(old, cached.end(), std::back_inserter(merged));
    WriteCacheFile(cacheFolder_, cachePath, EncodeHeaderCache(merged));
}

Result<LoadResult> ProcessorDatabase::Load(std::string_view typed) const
{
    const ResolveResult resolved = Resolve(typed);
    if (resolved) {
        return Load(**resolved);
    }
    const ResolveError &why = resolved.Error();
    LoadResult result;
    const std::optional<CoreKind> core = InferCoreFromName(typed);
    if (!core) {
        return Fail(why.message);
    }
    const std::string key = NormalizeProcessorName(typed);
    if (!why.dataError.empty()) {
        result.message = why.dataError + " So " + DisplayName(key) + " is taken as " +
                         std::string(CoreKindName(*core)) + ", " + std::string(LimitedNamesNote) +
                         ".";
    } else {
        result.message = DisplayName(key) +
                         (HasData() ? " is not in the installed processor data"
                                    : ": gputils processor data not found") +
                         "; taken as " + std::string(CoreKindName(*core)) + ", " +
                         std::string(LimitedNamesNote) + ".";
        // A part number one keystroke away from known ones is likely a slip;
        // a real part the data lacks gets no "closest" part, which would mislead.
        std::string close;
        for (const std::string &suggestion : why.suggestions) {
            if (EditDistance(key, NormalizeProcessorName(suggestion)) <= 1) {
                close.append(close.empty() ? "" : " or ").append(suggestion);
            }
        }
        if (!close.empty()) {
            result.message += " Did you mean " + close + "?";
        }
    }
    result.processor = std::make_shared<Processor>(FallbackProcessor(*core, key, result.message));
    return result;
}

} // namespace orvane
