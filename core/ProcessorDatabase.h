#pragma once

// The processors of the 12- and 14-bit cores, read at run time from the data
// gputils installs. Opening the database reads only the small linker
// scripts (the memory map of every part, for identification); a part's
// header with its register, bit and config names is read on first use and
// kept. Without gputils data, or for a part it does not know, the built-in
// knowledge of the core stands in, with a note saying that names are
// limited.

// lib
#include "Processor.h"

// Std
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct GputilsDataPaths {
    std::string headerDir; // holds p<name>.inc; empty when not found
    std::string lkrDir;    // holds <name>_g.lkr; empty when not found
};

// The folders searched, in order: $GPUTILS_HEADER_PATH / $GPUTILS_LKR_PATH
// (each may list several folders separated by ':'), then the folders where
// gputils' packages and its own install put them.
[[nodiscard]] std::vector<std::string> GputilsHeaderSearchPath();
[[nodiscard]] std::vector<std::string> GputilsLkrSearchPath();
// The first folder of each search path that holds the data files.
[[nodiscard]] GputilsDataPaths LocateGputilsData();

// A name as users type it ("pic16f84a", "P16F84A", "16f84a") in the form the
// database keys on: upper case, without the PIC/P prefix ("16F84A").
[[nodiscard]] std::string NormalizeProcessorName(std::string_view typed);

// The core a part number belongs to, from the name alone, for parts the data
// does not know; nothing for names that are not 12/14-bit part numbers.
[[nodiscard]] std::optional<CoreKind> InferCoreFromName(std::string_view typed);

// The family whose instruction set decodes a part. hasPortAAt5 tells the two
// classic baseline sets apart (PORTA at file 5 takes TRIS 5); where it is not
// known the part number decides.
[[nodiscard]] std::string_view FamilyFor(CoreKind core, std::string_view typedName,
                                         std::optional<bool> hasPortAAt5 = std::nullopt);

// The program-memory page the page bits select: 0x800 words on the 14-bit
// cores, 0x200 on the 12-bit cores.
[[nodiscard]] std::uint32_t PageSize(CoreKind core);

// One processor as the database lists it: enough to identify a file by its
// memory map without reading the header.
struct ProcessorSummary {
    std::string name;        // "PIC16F877A"
    std::string gputilsName; // "16f877a"
    std::string key;         // "16F877A"
    CoreKind core = CoreKind::MidRange;
    std::string family;
    MemoryMap memory;
    // Data offsets the linker script shares between every bank.
    std::vector<std::uint32_t> sharedOffsets;
    std::string incPath; // empty where the header is missing
    std::string lkrPath;
};

struct ResolveResult {
    const ProcessorSummary *summary = nullptr; // nullptr when unknown
    std::string message;                       // why not, with the closest names
    std::vector<std::string> suggestions;      // closest known names, best first
};

struct LoadResult {
    std::shared_ptr<const Processor> processor; // nullptr only for a name that is no part number
    // Empty when the part came fully from gputils data; else one line saying
    // why names are limited (no data, part unknown to it, or a bad data file
    // named with its cause).
    std::string message;
};

class ProcessorDatabase {
public:
    // No data: every name resolves through the built-in core knowledge only.
    ProcessorDatabase() = default;

    // Reads the linker scripts under paths.lkrDir. A script that cannot be
    // read leaves its part out and adds a line to LoadErrors().
    [[nodiscard]] static std::shared_ptr<const ProcessorDatabase>
    Open(const GputilsDataPaths &paths);
    // Open(LocateGputilsData()), once per process.
    [[nodiscard]] static std::shared_ptr<const ProcessorDatabase> Installed();

    [[nodiscard]] bool HasData() const { return !processors_.empty(); }
    [[nodiscard]] const GputilsDataPaths &Paths() const { return paths_; }
    // One line for the user: where the data comes from, or that it is
    // missing and names are limited.
    [[nodiscard]] std::string StatusNote() const;
    [[nodiscard]] const std::vector<std::string> &LoadErrors() const { return loadErrors_; }

    // Every 12/14-bit processor of the data, sorted by name.
    [[nodiscard]] std::span<const ProcessorSummary> Processors() const { return processors_; }

    // Exact lookup of a typed name; unknown names get a message with the
    // closest known names (by edit distance).
    [[nodiscard]] ResolveResult Resolve(std::string_view typed) const;

    // The full data of a part, read and kept on first use. Names the data
    // does not know but that are part numbers of a 12/14-bit core get the
    // built-in knowledge of that core.
    [[nodiscard]] LoadResult Load(std::string_view typed) const;
    [[nodiscard]] LoadResult Load(const ProcessorSummary &summary) const;

private:
    GputilsDataPaths paths_;
    std::vector<ProcessorSummary> processors_;
    std::vector<std::string> loadErrors_;
    mutable std::mutex cacheMutex_;
    mutable std::map<std::string, LoadResult> cache_;
};

// Builds a part from a header's text and its summary; exposed for tests and
// the fuzz target. Returns false with the cause on a bad header.
[[nodiscard]] bool BuildProcessorFromInc(std::string_view incText, const ProcessorSummary &summary,
                                         Processor &out, std::string &error);

// Builds a summary from a linker script's text; false with the cause when the
// script cannot be read or is for a core outside the 12/14-bit ones. The
// header's text (may be empty) is read only for 12-bit parts, to tell the
// enhanced baseline and the two classic baseline sets apart.
[[nodiscard]] bool BuildSummary(std::string_view lkrText, std::string_view incText,
                                std::string_view gputilsName, ProcessorSummary &out,
                                std::string &error);

} // namespace orvane
