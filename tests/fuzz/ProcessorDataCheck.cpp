/*
 * Runs one fuzz input through each reader of processor data and returns the first broken rule as a
 * short message, or an empty string when none broke. CheckProcessorDataInput sets the order:
 * header and linker-script parsers, then a summary built from the text used as both, then a
 * processor built from the header against that summary or a fallback mid-range part, then the two
 * caches. Each cache is wrapped in a matching header and round-tripped. CheckMap and
 * CheckProcessor hold the structural rules and are applied to whatever was built.
 */
#include "ProcessorDataCheck.h"

// lib
#include "processor/GputilsData.h"
#include "processor/ProcessorDatabase.h"
#include "processor/ProcessorFallback.h"
#include "processor/ProcessorMapCache.h"

// Std
#include <algorithm>
#include <string_view>

namespace orvane::fuzz {
namespace {

// Checks ranges in list order and returns on the first fault. Starts may repeat, since only a
// strictly smaller later start fails, but each range must resolve its own first and last address
// through RangeOf.
std::string CheckMap(const MemoryMap &map)
{
    for (std::size_t i = 0; i < map.ranges.size(); ++i) {
        const MemoryRange &range = map.ranges[i];
        if (range.last < range.first) {
            return "a range ends before it starts";
        }
        if (i > 0 && map.ranges[i - 1].first > range.first) {
            return "ranges out of order";
        }
        if (map.RangeOf(range.first) == nullptr || map.RangeOf(range.last) == nullptr) {
            return "a range does not answer for its own bounds";
        }
    }
    return {};
}

// Asks the built tables every question the disassembler can ask, and holds only the answers to a
// few shape rules.
std::string CheckProcessor(const Processor &p)
{
    if (p.bankCount < 1 || p.bankCount > 64) {
        return "bank count out of 1..64";
    }
    if (p.mirroredOffsets.size() != p.bankSize) {
        return "mirror table does not cover one bank";
    }
    // The strict comparison also refuses two registers at one address.
    for (std::size_t i = 1; i < p.registers.size(); ++i) {
        if (p.registers[i - 1].address >= p.registers[i].address) {
            return "registers not sorted by address";
        }
    }
    // An offset equal to bankSize is the first one outside a bank, so it must find nothing.
    if (p.RegisterAt(p.bankSize, 0) != nullptr) {
        return "an offset past the bank has a register";
    }
    // The bound is inclusive, so bank index bankCount, one past the last, is asked too; that
    // lookup must stay inside the tables.
    for (std::uint32_t bank = 0; bank <= p.bankCount; ++bank) {
        for (std::uint32_t offset = 0; offset < p.bankSize; ++offset) {
            if (const RegisterInfo *info = p.RegisterAt(offset, bank)) {
                if (info->name.empty()) {
                    return "a register without a name";
                }
            }
            // Bits run 0..7, so bit 8 must never have a name.
            if (!p.BitName(offset, bank, 8).empty()) {
                return "a bit past bit 7 has a name";
            }
            (void)p.BitName(offset, bank, 0);
        }
    }
    // A name shared by every bank must match the name bank 0 gives at that offset.
    for (std::uint32_t offset = 0; offset < p.bankSize; ++offset) {
        const std::string_view everywhere = p.RegisterNameInEveryBank(offset);
        if (!everywhere.empty() && p.RegisterName(offset, 0) != everywhere) {
            return "the every-bank name differs from bank 0's";
        }
        (void)p.RegisterCandidates(offset);
    }
    for (const ConfigWord &word : p.configWords) {
        (void)p.SettingsOf(word.address);
    }
    return CheckMap(p.memory);
}

} // namespace

// Any parser may refuse the bytes, but a refusal with an empty error fails the check. The error
// string is shared by the calls below.
std::string CheckProcessorDataInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string error;

    // The same text is read as a gputils header and as a linker script.
    IncFile inc;
    if (!ParseIncFile(text, inc, error) && error.empty()) {
        return "header refused without a cause";
    }
    LkrFile lkr;
    if (!ParseLkrFile(text, lkr, error) && error.empty()) {
        return "linker script refused without a cause";
    }

    ProcessorSummary summary;
    // The text serves as both header and linker script, and "16f9999" names the part being built.
    if (BuildSummary(text, text, "16f9999", summary, error)) {
        if (std::string fault = CheckMap(summary.memory); !fault.empty()) {
            return "summary: " + fault;
        }
    } else {
        if (error.empty()) {
            return "summary refused without a cause";
        }
        // The header is still tried against a plain mid-range part.
        summary = ProcessorSummary{};
        // A refused summary gets a hand-made one, so the processor build below still runs on every
        // input.
        summary.name = "PIC16F9999";
        summary.key = "16F9999";
        summary.gputilsName = "16f9999";
        summary.family = "PIC16xx (14bit)";
        summary.memory = FallbackMemoryMap(CoreKind::MidRange);
    }
    Processor processor;
    // The processor build runs whether or not the summary was accepted.
    if (BuildProcessorFromInc(text, summary, processor, error)) {
        if (std::string fault = CheckProcessor(processor); !fault.empty()) {
            return "processor: " + fault;
        }
    } else if (error.empty()) {
        return "processor refused without a cause";
    }

    // The same bytes as a map cache: once as they are (nearly always refused
    // by the header), once as the body under a header that matches, so that
    // the reader's bounds, not its checksum, are what is tried.
    MapCacheContents cached;
    // DecodeMapCache must return true exactly when it leaves no reason, so success with a reason
    // fails, and so does refusal without one.
    std::string why;
    if (DecodeMapCache(text, 1, cached, why) != why.empty()) {
        return "cache: the answer and the reason disagree";
    }
    // Version 1 is passed to both the header and the decoder, so the header matches.
    const std::string wrapped = MapCacheHeader(1, text) + std::string(text);
    if (DecodeMapCache(wrapped, 1, cached, why)) {
        for (const ProcessorSummary &read : cached.processors) {
            if (std::string fault = CheckMap(read.memory); !fault.empty()) {
                return "cache: " + fault;
            }
        }
        // What was read is written back the same.
        if (EncodeMapCache(1, cached) != wrapped) {
            return "cache: read and written again, it differs";
        }
    } else if (why.empty()) {
        return "cache refused without a reason";
    }

    // The same bytes as the folder listings' body, under a header that matches.
    std::vector<CachedFolder> folders;
    // FolderCacheHeader is built over the same body, so decoding reaches the entries themselves.
    const std::string listings = FolderCacheHeader(text) + std::string(text);
    if (DecodeFolderCache(listings, folders, why)) {
        for (const CachedFolder &folder : folders) {
            // Names must be strictly ascending, which is sorted with no two neighbours equal.
            if (folder.path.empty() || !std::is_sorted(folder.names.begin(), folder.names.end()) ||
                std::adjacent_find(folder.names.begin(), folder.names.end()) !=
                    folder.names.end()) {
                return "folder listings: a path missing or names out of order";
            }
            for (const std::string &name : folder.names) {
                // Each name must be a single path component: not empty, not "." or "..", and
                // without '/'.
                if (name.empty() || name == "." || name == ".." ||
                    name.find('/') != std::string::npos) {
                    return "folder listings: a name no folder holds";
                }
            }
        }
        if (EncodeFolderCache(folders) != listings) {
            return "folder listings: read and written again, they differ";
        }
    } else if (why.empty() || !folders.empty()) {
        // A refusal must give a reason and leave the folder list empty.
        return "folder listings refused without a reason, or kept";
    }
    return {};
}

} // namespace orvane::fuzz
