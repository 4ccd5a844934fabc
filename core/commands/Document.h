#pragma once

// The document both front ends drive: one HEX file's image, the family and
// processor chosen for it, and its last listing. Each command returns what
// it found (the records read, the counts per region, the listing and its
// notes) and shows nothing: the window and the command line word and show
// the results each in their own way, so neither reads a result back out of
// what it showed.

// lib
#include "Result.h"
#include "analysis/Annotations.h"
#include "commands/ProcessorValidation.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"

// Std
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class ProcessorDatabase;
class ProgramModel;
struct Processor;

// What a load read.
struct LoadReport {
    std::string path;
    HexFormat format = HexFormat::IntelHex;
    std::uint32_t usedCount = 0;     // one past the highest word written
    std::uint64_t words = 0;         // words holding other than the blank value
    std::uint64_t records = 0;       // data records stored
    std::uint64_t badRecords = 0;    // every bad record
    std::vector<RecordError> errors; // the first KeptRecordErrors, each with line and cause
    std::vector<LostRecord> lost;    // dropped data records whose place is known
};

// What a validation counted. unmatched is the number a front end shows: every
// used word without a processor's map, program words only with one.
struct ValidationReport {
    std::uint32_t unmatched = 0;
    // By region of the processor's map (program, config, ID, EEPROM as the
    // part has them, outside); only where validation was asked to know the
    // processor.
    std::optional<RegionCounts> regions;
    std::string target; // the part or core the regions are of
    std::string note;   // the processor is not in the data; else ""
    [[nodiscard]] bool Warns() const;
    // "Words outside the memory of ...", or "" where none are.
    [[nodiscard]] std::string OutsideWarning() const;
};

// The choices of a listing made before its first line: the part and the
// annotations of a symbolic listing, and what to tell about them.
struct ListingPlan {
    bool symbolic = false;
    const InstructionSet *set = nullptr;
    std::shared_ptr<const Processor> processor;      // symbolic only
    std::string note;                                // the processor's names are limited; else ""
    std::optional<Annotations> annotations;          // the file applied
    std::string annotationsPath;                     // the file looked for; "" when none
    std::optional<AnnotationError> annotationsError; // the file was refused
    bool reasons = false;                            // a comment on why each page and bank is known
};

// What Disassemble made.
struct Disassembly {
    ListingPlan plan;
    std::shared_ptr<Listing> listing;
    // The model the symbolic listing was made from (null for a plain
    // listing, or the 16-bit core's).
    std::shared_ptr<const ProgramModel> model;
};

struct ListingRequest {
    bool symbolic = false;
    std::string hexPath; // the file whose annotations apply; empty: the loaded one
    // The annotation file to apply; empty: the one beside the HEX file, where
    // it exists. Only a symbolic listing applies annotations.
    std::string annotations;
    bool readAnnotations = true; // false: none, not even the default file
    bool reasons = false;        // see ListingHeader::reasons
};

// The family and processor as the user gave them; processor may be empty.
// familyGiven false: the family is only a default, and a named part's own
// family wins.
struct DocumentChoice {
    Family family = Family{};
    std::string processor;
    bool familyGiven = true;
};

// The part and annotations of a listing for the choice (the annotations of
// request.hexPath), refused where the processor is. Needs no image.
[[nodiscard]] Result<ListingPlan> PlanListing(const DocumentChoice &choice,
                                              const ListingRequest &request);

// Lists the image as planned into a Listing (storage, when given and held by
// nobody else, is filled again), with the model of a symbolic listing;
// processor goes after "LIST P=".
[[nodiscard]] Disassembly ListImage(const ProgramMemory &memory, ListingPlan plan,
                                    std::string_view processor, std::string_view createdOn,
                                    Progress *progress, std::shared_ptr<Listing> storage);

class Document {
public:
    Document();
    // A document over an image someone else owns and keeps alive, for the
    // commands that are handed one.
    explicit Document(ProgramMemory &image);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // Reads the file into a blank image; the last listing goes. Refused with
    // the cause when the file cannot be read: the image is then blank.
    // keepAllBytes keeps every byte below 16 MiB (see ProgramMemory).
    Result<LoadReport> Load(const std::string &path, bool keepAllBytes = false);

    // The 16-bit core's listing reads the file's bytes by byte address, which
    // a load keeps only when asked beforehand (keepAllBytes); the word image
    // alone loses a word holding 0x3FFF and bytes past 1 MiB. Reads the
    // loaded file again with every byte and takes it only when its words are
    // the ones loaded (a file changed since the load keeps the loaded image).
    // True when the image now holds every byte; Memory() may then be a new
    // image.
    bool ReadEveryByte();

    // See DocumentChoice.
    void Choose(Family family, std::string processor, bool familyGiven = true);

    // The family the commands decode with: the chosen one, or with none given
    // the named part's own.
    [[nodiscard]] Family DecodingFamily() const;
    // The part validation counts against (its map), refused where the name
    // is no part or its core contradicts a given family.
    [[nodiscard]] Result<ValidationTarget> Target() const;

    // Counts the words no row of the family matches. byRegion: against the
    // processor's map, by region (the processor is resolved as Target does).
    Result<ValidationReport> Validate(bool byRegion, Progress *progress = nullptr) const;

    // The part and annotations of a listing, refused where the processor is.
    // Needs no image: a front end may ask before it loads.
    [[nodiscard]] Result<ListingPlan> Plan(const ListingRequest &request) const;
    // Writes the planned listing of the image to the sink.
    void Write(const ListingPlan &plan, ListingSink &sink, std::string_view createdOn,
               Progress *progress = nullptr, const ProgramModel *model = nullptr) const;
    // Plans, builds the model of a symbolic listing, lists into a Listing
    // (storage, when given and held by nobody else, is filled again) and
    // keeps it as the last listing.
    Result<Disassembly> Disassemble(const ListingRequest &request, std::string_view createdOn,
                                    Progress *progress = nullptr,
                                    std::shared_ptr<Listing> storage = nullptr);

    [[nodiscard]] const ProgramMemory &Memory() const { return *memory_; }
    [[nodiscard]] ProgramMemory &Memory() { return *memory_; }
    [[nodiscard]] const std::string &Path() const { return path_; }
    [[nodiscard]] const std::string &ProcessorName() const { return choice_.processor; }
    [[nodiscard]] const std::shared_ptr<Listing> &LastListing() const { return listing_; }

private:
    std::unique_ptr<ProgramMemory> owned_;
    ProgramMemory *memory_;
    std::string path_;
    DocumentChoice choice_;
    std::shared_ptr<Listing> listing_;
};

// Validate's count on any image, for the commands that hold their own; the
// progress steps once for 16 words.
[[nodiscard]] std::uint32_t CountUnmatched(const InstructionSet &set, const ProgramMemory &memory,
                                           Progress *progress);

} // namespace orvane
