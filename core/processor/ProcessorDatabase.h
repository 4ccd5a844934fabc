#pragma once

// The processors of the 12- and 14-bit cores and of the PIC18, read at run time from the data
// gputils installs. Opening the database reads nothing: a part asked for by
// name gets its own script read, found by its file name (the folder is
// listed only when that name is not there, or for the closest names), and
// its header on first use of its names; the memory maps of every part, for
// identification, come from a cache of them when it still matches the data
// files, else from the scripts. Every file is read within limits
// (GputilsData.h). Without gputils data, for a part it does not know or whose
// file is refused, the built-in knowledge of the core stands in, with a note
// saying why names are limited.

// lib
#include "Result.h"
#include "processor/PartNumbers.h"
#include "processor/Processor.h"

// Std
#include <functional>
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
    // The 16-bit core: the first data address of bank 0 past the access
    // bank's RAM half (0x60 or 0x80); the SFR half starts at 0xF00 + this.
    // 0 on the 12/14-bit cores.
    std::uint32_t accessSplit = 0;
    std::string incPath; // empty where the header is missing
    std::string lkrPath;
};

// Why a typed name found no part.
struct ResolveError {
    std::string message;                  // for the user, with the closest names
    std::vector<std::string> suggestions; // closest known names, best first
    // Set when the data has a script for the name but it could not be used:
    // the file and the cause ("Cannot read processor data ...: line 3: ...").
    std::string dataError;
};

// The part a typed name stands for (never nullptr), or why there is none.
using ResolveResult = Result<const ProcessorSummary *, ResolveError>;

struct LoadResult {
    std::shared_ptr<const Processor> processor; // nullptr only for a name that is no part number
    // Empty when the part came fully from gputils data; else one line saying
    // why names are limited (no data, part unknown to it, or a bad data file
    // named with its cause).
    std::string message;
};

// Where Processors() found the memory maps.
enum class MapSource : std::uint8_t { NotRead, Cache, Scripts };

class ProcessorDatabase {
public:
    // No data: every name resolves through the built-in core knowledge only.
    ProcessorDatabase() = default;

    // Reads nothing yet: the scripts under paths.lkrDir are listed on first
    // need, and a name asked for whose script is where its name says is read
    // without listing the folder at all. With
    // a cache folder, the memory maps of all parts are kept there between
    // runs (MapCacheFileName); without one they are read from the scripts.
    [[nodiscard]] static std::shared_ptr<const ProcessorDatabase>
    Open(const GputilsDataPaths &paths, std::string cacheFolder = {});
    // Open(LocateGputilsData(), DefaultCacheFolder()), once per process.
    [[nodiscard]] static std::shared_ptr<const ProcessorDatabase> Installed();

    [[nodiscard]] bool HasData() const;
    [[nodiscard]] const GputilsDataPaths &Paths() const { return paths_; }
    // One line for the user: where the data comes from, or that it is
    // missing and names are limited.
    [[nodiscard]] std::string StatusNote() const;
    // One line per data file read so far that could not be used, with the
    // file and the cause (every script's, once Processors() was asked).
    [[nodiscard]] std::vector<std::string> LoadErrors() const;

    // Every 12/14-bit and PIC18 processor of the data, sorted by name. The first call
    // reads the memory maps of all parts (from the cache when it matches);
    // later calls answer at once.
    [[nodiscard]] std::span<const ProcessorSummary> Processors() const;
    [[nodiscard]] MapSource MapsReadFrom() const;

    // Exact lookup of a typed name, reading only that part's script; unknown
    // names get a message with the closest known names (by edit distance, on
    // the scripts' names alone).
    [[nodiscard]] ResolveResult Resolve(std::string_view typed) const;

    // Whether a part read for one look is kept for the next: a listing keeps
    // its part; identification reads many and keeps none of them.
    enum class Keep : std::uint8_t { Yes, No };

    // The full data of a part, read on first use and kept (the last few
    // parts only). Names the data does not know, or whose files are refused,
    // but that are part numbers of a 12/14-bit core get the built-in
    // knowledge of that core.
    // Fails only for a name that is no part number, with the reason.
    [[nodiscard]] Result<LoadResult> Load(std::string_view typed) const;
    [[nodiscard]] LoadResult Load(const ProcessorSummary &summary, Keep keep = Keep::Yes) const;

    // For identification, which ranks many parts by what their headers say
    // about config words and file registers: each part as Load(summary,
    // Keep::No) gives it, except that a part whose header was read in an
    // earlier run comes from the cache folder (HeaderCacheFileName) while its
    // header's name, size and times and its summary are unchanged; such a
    // part has no names. New headers read are added to the cache.
    [[nodiscard]] std::vector<LoadResult>
    LoadForRanking(std::span<const ProcessorSummary *const> parts) const;
    // The same, each part handed to visit (its index in parts) as soon as
    // it is had and dropped after, so that ranking holds one part at a time
    // rather than every candidate's registers at once.
    void LoadForRanking(std::span<const ProcessorSummary *const> parts,
                        const std::function<void(std::size_t, LoadResult &)> &visit) const;

    // How many loaded parts stay kept at most.
    static constexpr std::size_t KeptProcessors = 8;

private:
    struct Entry {
        std::string key;  // "16F877A"
        std::string stem; // the script's name without "_g.lkr"
    };

    // The entry of a part's script found by its name alone
    // (lkrDir/16f877a_g.lkr for "16F877A"), without listing the folder.
    [[nodiscard]] static std::optional<Entry> DirectEntry(const std::string &lkrDir,
                                                          const std::string &key);
    [[nodiscard]] const ProcessorSummary *SummaryOf(const Entry &entry, std::string &error) const;
    [[nodiscard]] std::string HeaderPathOf(std::string_view stem) const;
    void ReadAllMaps() const; // under mutex_
    // The scripts' names, listed once on first need.
    [[nodiscard]] const std::vector<Entry> &Entries() const;

    GputilsDataPaths paths_;
    std::string cacheFolder_;
    mutable std::once_flag listed_;
    mutable std::vector<Entry> entries_; // sorted by key, once listed_
    mutable std::string listError_;      // why the folder could not be listed

    mutable std::mutex mutex_;
    mutable MapSource mapSource_ = MapSource::NotRead;
    mutable std::vector<ProcessorSummary> processors_; // set once, when all maps are read
    mutable std::map<std::string, std::unique_ptr<ProcessorSummary>, std::less<>> single_;
    mutable std::map<std::string, std::string, std::less<>> singleErrors_;
    mutable std::vector<std::string> loadErrors_;
    mutable std::map<std::string, LoadResult> cache_;
    mutable std::vector<std::string> cacheOrder_; // oldest first
};

// Reads one processor data file within data_limits::FileBytes; refused with
// "Cannot read file PATH: cause." (the system's error text) otherwise.
[[nodiscard]] Result<std::string> ReadDataFile(const std::string &path);

// What a part's summary alone says of it (name, core, family, memory map),
// before its header adds the registers: the start of every part built from
// gputils data, from the header itself or from its cached facts.
[[nodiscard]] Processor ProcessorOfSummary(const ProcessorSummary &summary);

// Builds a part from a header's text and its summary; exposed for tests and
// the fuzz target. Returns false with the cause on a bad header.
[[nodiscard]] bool BuildProcessorFromInc(std::string_view incText, const ProcessorSummary &summary,
                                         Processor &out, std::string &error);

// Builds a summary from a linker script's text; false with the cause when the
// script cannot be read or is for a core outside the 12/14-bit ones and the
// PIC18. A PIC18 script's byte addresses become word addresses of the image
// (byte / 2) like every map; its config words keep the header's byte
// addresses. The
// header's text (may be empty) is read only for 12-bit parts, to tell the
// enhanced baseline and the two classic baseline sets apart.
[[nodiscard]] bool BuildSummary(std::string_view lkrText, std::string_view incText,
                                std::string_view gputilsName, ProcessorSummary &out,
                                std::string &error);

} // namespace orvane
