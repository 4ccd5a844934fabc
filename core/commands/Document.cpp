/*
 * Holds one loaded program image together with the user's family and part choice, and turns it
 * into validation counts and listings. Load fills the memory and records the path. Choose sets the
 * choice that Target, DecodingFamily, Plan and Write then read. Disassemble runs Plan and then
 * ListImage, which for a symbolic plan builds one ProgramModel and gives it to the writer. The
 * memory is either owned by the Document or borrowed from the caller, and ReadEveryByte replaces
 * it only when it is owned.
 */
#include "commands/Document.h"

// lib
#include "analysis/ProgramModel.h"
#include "analysis/Validation.h"
#include "listing/ModelReport.h"
#include "listing/SymbolicListing.h"
#include "processor/ProcessorDatabase.h"

// Std
#include <algorithm>
#include <utility>

namespace orvane {

bool ValidationReport::Warns() const
{
    // The count is inclusive, so ten unmatched words already warn.
    return unmatched >= ValidationWarningCount;
}

std::string ValidationReport::OutsideWarning() const
{
    // Regions exist only after a by-region validation, so the plain count never warns about words
    // outside them.
    if (!regions || regions->outside == 0) {
        return {};
    }
    return OutsideWarningText(target, regions->outside, regions->firstOutside.value_or(0));
}

std::uint32_t CountUnmatched(const InstructionSet &set, const ProgramMemory &memory,
                             Progress *progress)
{
    // Without progress the faster table count is used; with it, words are checked one by one so a
    // step can be reported every 16 words. For example, 100 words start 6 steps, taken after words
    // 16 through 96, and the last 4 words take no step.
    if (progress == nullptr) {
        return CountUnmatchedWords(set, memory);
    }
    progress->Start(static_cast<int>(memory.usedCount >> 4));
    std::uint32_t errors = 0;
    for (std::uint32_t i = 0; i < memory.usedCount; ++i) {
        if (LookupInstruction(&set, memory.words[i]) == NoMatch) {
            ++errors;
        }
        if ((i + 1) % 16 == 0) {
            progress->Step();
        }
    }
    return errors;
}

// The owned image lives as long as the Document; a borrowed image must outlive it.
Document::Document() : owned_(std::make_unique<ProgramMemory>()), memory_(owned_.get()) {}

Document::Document(ProgramMemory &image) : memory_(&image) {}

Document::~Document() = default;

Result<LoadReport> Document::Load(const std::string &path, bool keepAllBytes)
{
    // Everything from the previous file is dropped before reading, so a failed load leaves no path
    // for Plan or ReadEveryByte to reuse.
    listing_.reset();
    path_.clear();
    memory_->Clear();
    memory_->keepAllBytes = keepAllBytes;
    Result<HexRead> read = ReadHex(path, *memory_);
    if (!read) {
        // Blanked before the reader refused it: nothing of the last file
        // stays to be taken for this one.
        memory_->usedCount = 0;
        return Fail(std::move(read).Error());
    }
    // The path is kept only on success: Plan uses it as the default hex path, and ReadEveryByte
    // reads it again.
    path_ = path;
    LoadReport report;
    report.path = path;
    report.format = read->format;
    report.usedCount = memory_->usedCount;
    // Words counts the used words that are not blank.
    report.words = memory_->words.CountNotBlank(0, memory_->usedCount);
    report.records = read->records;
    report.badRecords = read->badRecords;
    report.errors = std::move(read->errors);
    report.lost = std::move(read->lost);
    return report;
}

bool Document::ReadEveryByte()
{
    // When the memory already keeps every byte, there is nothing to reread.
    if (memory_->keepAllBytes) {
        return true;
    }
    // An image someone else owns is theirs to read again.
    if (owned_ == nullptr || path_.empty()) {
        return false;
    }
    auto again = std::make_unique<ProgramMemory>();
    again->keepAllBytes = true;
    // The new read is accepted only if its used count and every word equal what is loaded now. A
    // file changed since Load is refused, and the current memory stays.
    if (!ReadHex(path_, *again) || again->usedCount != memory_->usedCount) {
        return false;
    }
    for (std::uint32_t a = 0; a < memory_->usedCount; ++a) {
        if (again->words[a] != memory_->words[a]) {
            return false;
        }
    }
    owned_ = std::move(again);
    memory_ = owned_.get();
    return true;
}

void Document::Choose(Family family, std::string processor, bool familyGiven)
{
    choice_ = {family, std::move(processor), familyGiven};
}

Result<ValidationTarget> Document::Target() const
{
    // Where the family is only a default, the part alone decides.
    return ValidationTargetFor(*ProcessorDatabase::Installed(), choice_.processor,
                               InstructionSetOf(choice_.family), choice_.familyGiven);
}

Family Document::DecodingFamily() const
{
    // An empty or whitespace-only part name, or an explicit family, keeps the chosen family.
    // Otherwise the part's own family is used when the database resolves it to a known one.
    if (choice_.familyGiven || choice_.processor.find_first_not_of(" \t") == std::string::npos) {
        return choice_.family;
    }
    const Result<ValidationTarget> target = Target();
    if (target) {
        if (const std::optional<Family> own = FamilyNamed(target->family)) {
            return *own;
        }
    }
    return choice_.family;
}

Result<ValidationReport> Document::Validate(bool byRegion, Progress *progress) const
{
    ValidationReport report;
    // The plain count needs no part: it checks every used word with the decoding family's set.
    if (!byRegion) {
        report.unmatched = CountUnmatched(InstructionSetOf(DecodingFamily()), *memory_, progress);
        return report;
    }
    Result<ValidationTarget> target = Target();
    if (!target) {
        return Fail(target.Error());
    }
    const int steps = static_cast<int>(memory_->usedCount >> 4);
    if (progress != nullptr) {
        progress->Start(steps);
    }
    // CountByRegion reports no progress, so all of its steps are taken at once afterwards. That
    // keeps the step total equal to the plain count's usedCount / 16.
    report.regions = CountByRegion(InstructionSetOf(DecodingFamily()), *memory_, target->map);
    for (int i = 0; progress != nullptr && i < steps; ++i) {
        progress->Step();
    }
    // Only words in program regions count toward the warning.
    report.unmatched = report.regions->programUnmatched;
    report.target = std::move(target->name);
    report.note = std::move(target->note);
    return report;
}

Result<ListingPlan> PlanListing(const DocumentChoice &choice, const ListingRequest &request)
{
    ListingPlan plan;
    plan.symbolic = request.symbolic;
    plan.reasons = request.symbolic && request.reasons;
    // A plain listing uses the chosen family's set directly, with no processor, and never gives
    // reasons.
    if (!request.symbolic) {
        plan.set = &InstructionSetOf(choice.family);
        return plan;
    }
    SymbolicProcessor chosen =
        ProcessorForListing(choice.processor, FamilyName(choice.family), choice.familyGiven);
    if (chosen.processor == nullptr) {
        return Fail(std::move(chosen.error));
    }
    plan.set = &InstructionSetOf(chosen.family);
    plan.processor = chosen.processor;
    plan.note = std::move(chosen.note);
    if (!request.readAnnotations || request.hexPath.empty()) {
        return plan;
    }
    Result<AnnotationsForImage, AnnotationError> found =
        LoadAnnotationsFor(request.hexPath, request.annotations, *plan.processor);
    // The path is recorded even when loading fails. A failed annotation load does not fail the
    // plan; its error is kept in annotationsError.
    plan.annotationsPath =
        request.annotations.empty() ? DefaultAnnotationsPath(request.hexPath) : request.annotations;
    if (found) {
        plan.annotations = std::move(found->annotations);
    } else {
        plan.annotationsError = std::move(found).Error();
    }
    return plan;
}

namespace {

void WritePlanned(const ProgramMemory &memory, const ListingPlan &plan, const ListingHeader &header,
                  ListingSink &sink, Progress *progress, const ProgramModel *model)
{
    // A processor in the plan is what selects the symbolic writer; the model may be null.
    if (plan.processor != nullptr) {
        WriteSymbolicListing(memory, *plan.set, *plan.processor, header, sink, progress,
                             plan.annotations ? &*plan.annotations : nullptr, model);
    } else {
        WriteListing(memory, *plan.set, header, sink, progress);
    }
}

} // namespace

Disassembly ListImage(const ProgramMemory &memory, ListingPlan plan, std::string_view processor,
                      std::string_view createdOn, Progress *progress,
                      std::shared_ptr<Listing> storage)
{
    Disassembly made;
    made.plan = std::move(plan);
    std::shared_ptr<Listing> listing =
        storage != nullptr ? std::move(storage) : std::make_shared<Listing>();
    // A reused storage is cleared first. For example, 1000 words plain reserves 1064 lines and
    // 20048 bytes.
    listing->Clear();
    // About 18 bytes a line (40 symbolic), one line a word, and the header.
    const bool symbolic = made.plan.processor != nullptr;
    listing->Reserve(memory.usedCount + 64, std::size_t{memory.usedCount} * (symbolic ? 40 : 18) +
                                                (symbolic ? 4096 : 2048));
    if (symbolic) {
        // The model is built once here, passed to the writer, and kept in the result for later
        // queries.
        made.model = std::make_shared<const ProgramModel>(
            BuildModelOf(memory, *made.plan.set, *made.plan.processor,
                         made.plan.annotations ? ExtrasOf(*made.plan.annotations) : ModelExtras{}));
    }
    WritePlanned(memory, made.plan, {processor, createdOn, made.plan.reasons}, *listing, progress,
                 made.model.get());
    made.listing = std::move(listing);
    return made;
}

Result<ListingPlan> Document::Plan(const ListingRequest &request) const
{
    ListingRequest forFile = request;
    if (forFile.hexPath.empty()) {
        // Defaulting to the loaded file lets annotations stored beside it be found.
        forFile.hexPath = path_;
    }
    return PlanListing(choice_, forFile);
}

void Document::Write(const ListingPlan &plan, ListingSink &sink, std::string_view createdOn,
                     Progress *progress, const ProgramModel *model) const
{
    WritePlanned(*memory_, plan, {choice_.processor, createdOn, plan.reasons}, sink, progress,
                 model);
}

Result<Disassembly> Document::Disassemble(const ListingRequest &request, std::string_view createdOn,
                                          Progress *progress, std::shared_ptr<Listing> storage)
{
    Result<ListingPlan> plan = Plan(request);
    if (!plan) {
        return Fail(plan.Error());
    }
    Disassembly made = ListImage(*memory_, std::move(*plan), choice_.processor, createdOn, progress,
                                 std::move(storage));
    // The Document keeps a shared handle to the same listing it returns.
    listing_ = made.listing;
    return made;
}

} // namespace orvane
