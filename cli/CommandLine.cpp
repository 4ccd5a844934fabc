#include "CommandLine.h"

// cli
#include "Arguments.h"

// lib
#include "BuildConfig.h"
#include "analysis/Annotations.h"
#include "analysis/Identification.h"
#include "analysis/ProgramModel.h"
#include "analysis/Validation.h"
#include "commands/Document.h"
#include "commands/ProcessorValidation.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"
#include "io/AtomicFile.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"
#include "listing/ModelReport.h"
#include "listing/SymbolicListing.h"
#include "processor/ProcessorDatabase.h"

// Std
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

std::string FamilyList()
{
    std::string text;
    for (std::string_view name : FamilyNames) {
        text += "  ";
        text += name;
        text += '\n';
    }
    return text;
}

using cli::Command;
using cli::Options;

// The set of the family given, or of the named processor's family when no
// family is given and the processor's family has a set; the document gets
// both. Unknown names print why and give nullptr.
const InstructionSet *SetFor(const Options &options, Document &document, std::FILE *err);

// Loads the file into the document; its bad records go to the error stream
// with the file's name, at most CliMessageLimit of them, and a failure says
// why. The exit code so far: ExitBadRecords where records were bad.
std::optional<int> Load(const std::string &path, Document &document, bool keepAllBytes,
                        std::FILE *err)
{
    const Result<LoadReport> read = document.Load(path, keepAllBytes);
    if (!read) {
        std::fprintf(err, "orvane-cli: cannot read %s: %s\n", path.c_str(), read.Error().c_str());
        return std::nullopt;
    }
    for (std::size_t i = 0; i < read->errors.size() && i < CliMessageLimit; ++i) {
        std::fprintf(err, "%s: %s\n", path.c_str(), read->errors[i].Text().c_str());
    }
    if (read->badRecords > CliMessageLimit) {
        std::fprintf(err, "%s: %s\n", path.c_str(),
                     FurtherErrorsText(read->badRecords - CliMessageLimit).c_str());
    }
    if (read->format == HexFormat::Inhx16) {
        std::fprintf(err, "%s: %s\n", path.c_str(), Inhx16NoticeText);
    }
    return read->badRecords > 0 ? ExitBadRecords : ExitOk;
}

const InstructionSet *FamilyOrUsage(const std::string &name, std::FILE *err)
{
    const InstructionSet *set = FindInstructionSet(name);
    if (set == nullptr) {
        std::fprintf(err, "orvane-cli: unknown family \"%s\"; the families are:\n%s", name.c_str(),
                     FamilyList().c_str());
    }
    return set;
}

// The plan's notes, worded for the command line, after the load: a
// processor the data lacks, an annotation file refused (the command goes on
// without it, and exits with ExitBadAnnotations where nothing worse
// happened).
int TellPlan(const ListingPlan &plan, int loaded, std::FILE *err)
{
    if (!plan.note.empty()) {
        std::fprintf(err, "orvane-cli: note: %s\n", plan.note.c_str());
    }
    if (plan.annotationsError) {
        std::fprintf(err, "orvane-cli: %s; no annotations applied\n",
                     plan.annotationsError->Text().c_str());
        if (loaded == ExitOk) {
            return ExitBadAnnotations;
        }
    }
    return loaded;
}

// The request for the options: the annotation file given, else the one
// beside the HEX file.
ListingRequest RequestFor(const Options &options, bool symbolic)
{
    return {.symbolic = symbolic,
            .hexPath = options.hexFile,
            .annotations = options.annotations,
            .reasons = options.reasons};
}

int RunDisassemble(const Options &options, std::FILE *out, std::FILE *err)
{
    const InstructionSet *set = FamilyOrUsage(options.family, err);
    if (set == nullptr) {
        return ExitUsage;
    }
    if (!options.symbolic && !options.annotations.empty()) {
        std::fprintf(err, "orvane-cli: --annotations applies to the symbolic listing: add "
                          "--symbolic\n");
        return ExitUsage;
    }
    if (!options.symbolic && options.reasons) {
        std::fprintf(err, "orvane-cli: --reasons applies to the symbolic listing: add "
                          "--symbolic\n");
        return ExitUsage;
    }
    Document document;
    document.Choose(*FamilyNamed(options.family), options.processor, options.familyGiven);
    const Result<ListingPlan> plan = document.Plan(RequestFor(options, options.symbolic));
    if (!plan) {
        std::fprintf(err, "orvane-cli: %s\n", plan.Error().c_str());
        return ExitUsage;
    }
    // The 16-bit core's listing reads every byte by its byte address.
    const std::optional<int> read =
        Load(options.hexFile, document, plan->set->wordWidth == 16, err);
    if (!read) {
        return ExitFileError;
    }
    const std::string createdOn = CurrentDateTimeText();
    const int loaded = TellPlan(*plan, *read, err);
    const auto write = [&](ListingSink &sink) { document.Write(*plan, sink, createdOn); };

    if (options.output.empty() || options.output == "-") {
        FileSink sink(out);
        write(sink);
        errno = 0;
        if (!sink.Finish() || std::fflush(out) != 0 || std::ferror(out) != 0) {
            std::fprintf(err, "orvane-cli: cannot write the listing to standard output: %s\n",
                         std::strerror(errno != 0 ? errno : EIO));
            return ExitFileError;
        }
        return loaded;
    }

    const AtomicWriteOptions keepInput{.input = options.hexFile};
    const Result<void> written = WriteFileAtomically(
        options.output,
        [&](std::FILE *file) {
            FileSink sink(file);
            write(sink);
            return sink.Finish();
        },
        keepInput);
    if (!written) {
        std::fprintf(err, "orvane-cli: cannot write %s: %s\n", options.output.c_str(),
                     written.Error().c_str());
        return ExitFileError;
    }
    return loaded;
}

void PrintRegionCounts(const RegionCounts &counts, std::FILE *out)
{
    std::fprintf(out, "program: %u\nconfig: %u\nid: %u\neeprom: %u\noutside: %u\n",
                 counts.programUnmatched, counts.config, counts.id, counts.eeprom, counts.outside);
}

int RunValidate(const Options &options, std::FILE *out, std::FILE *err)
{
    Document document;
    const InstructionSet *set = nullptr;
    if (!options.all) {
        set = SetFor(options, document, err);
        if (set == nullptr) {
            return ExitUsage;
        }
    }
    const std::optional<int> read =
        Load(options.hexFile, document, set != nullptr && set->wordWidth == 16, err);
    if (!read) {
        return ExitFileError;
    }
    const int loaded = *read;
    const ProgramMemory &memory = document.Memory();

    if (!options.all) {
        const Result<ValidationReport> report = document.Validate(options.symbolic);
        if (!report) {
            std::fprintf(err, "orvane-cli: %s\n", report.Error().c_str());
            return ExitUsage;
        }
        std::fprintf(out, "%u\n", report->unmatched);
        if (report->regions) {
            PrintRegionCounts(*report->regions, out);
        }
        if (report->Warns()) {
            std::fprintf(err, "%s\n", ValidationWarningText);
        }
        if (const std::string outside = report->OutsideWarning(); !outside.empty()) {
            std::fprintf(err, "%s\n", outside.c_str());
        }
        return loaded;
    }
    if (options.symbolic) {
        // Program memory only: the ranking identify gives.
        const Identification found = Identify(memory, *ProcessorDatabase::Installed());
        if (!found.dataNote.empty()) {
            std::fprintf(err, "orvane-cli: %s\n", found.dataNote.c_str());
        }
        for (const FamilyRank &rank : found.families) {
            std::fprintf(out, "%7u  %.*s\n", rank.unmatched, static_cast<int>(rank.family.size()),
                         rank.family.data());
        }
        return loaded;
    }

    struct Fit {
        std::uint32_t errors;
        std::string_view name;
    };
    std::vector<Fit> fits;
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        fits.push_back({CountUnmatchedWords(InstructionSetOf(static_cast<Family>(i)), memory),
                        FamilyNames[i]});
    }
    // The core first: the 16-bit families lead where the file holds their
    // two-word code and trail where it does not (see HoldsSixteenBitCode).
    const bool sixteen = HoldsSixteenBitCode(memory);
    const auto group = [sixteen](const Fit &fit) {
        return (FindInstructionSet(fit.name)->wordWidth == 16) != sixteen;
    };
    std::stable_sort(fits.begin(), fits.end(), [&group](const Fit &a, const Fit &b) {
        return group(a) != group(b) ? group(b) : a.errors < b.errors;
    });
    for (const Fit &fit : fits) {
        std::fprintf(out, "%7u  %.*s\n", fit.errors, static_cast<int>(fit.name.size()),
                     fit.name.data());
    }
    return loaded;
}

int RunIdentify(const Options &options, std::FILE *out, std::FILE *err)
{
    const auto database = ProcessorDatabase::Installed();
    Document document;
    const std::optional<int> read = Load(options.hexFile, document, false, err);
    if (!read) {
        return ExitFileError;
    }
    const int loaded = *read;
    if (!database->HasData()) {
        std::fprintf(err, "orvane-cli: %s\n", database->StatusNote().c_str());
    }
    const Identification found = Identify(document.Memory(), *database);
    if (!found.dataNote.empty()) {
        std::fprintf(err, "orvane-cli: %s\n", found.dataNote.c_str());
    }
    std::fprintf(out, "families (unmatched program words, words outside their memory):\n");
    for (const FamilyRank &rank : found.families) {
        std::fprintf(out, "%s\n", FormatFamilyRank(rank).c_str());
    }
    if (found.loadedWords == 0) {
        std::fprintf(out, "no words loaded, so no processor to name\n");
        return loaded;
    }
    std::fprintf(out, "processors holding every loaded word, best fit first:\n");
    for (const ProcessorCandidate &candidate : found.processors) {
        std::fprintf(out, "  %s\n", FormatCandidate(candidate).c_str());
    }
    if (found.processors.empty()) {
        std::fprintf(out, "  none: the words lie outside the memory of every known processor\n");
    }
    return loaded;
}

// Writes the text whole to standard output; false with a message when it
// cannot.
bool WriteOut(const std::string &text, std::FILE *out, std::FILE *err)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0 ||
        std::ferror(out) != 0) {
        std::fprintf(err, "orvane-cli: cannot write to standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return false;
    }
    return true;
}

enum class ModelCommand { Xrefs, Calls, Export };

// xrefs, calls and export: the file's program model, made once, as text,
// DOT or JSON.
int RunModel(ModelCommand command, const Options &options, std::FILE *out, std::FILE *err)
{
    if (FamilyOrUsage(options.family, err) == nullptr) {
        return ExitUsage;
    }
    Document document;
    document.Choose(*FamilyNamed(options.family), options.processor, options.familyGiven);
    const Result<ListingPlan> plan = document.Plan(RequestFor(options, true));
    if (!plan) {
        std::fprintf(err, "orvane-cli: %s\n", plan.Error().c_str());
        return ExitUsage;
    }
    if (!plan->note.empty()) {
        std::fprintf(err, "orvane-cli: note: %s\n", plan->note.c_str());
    }
    const InstructionSet *set = plan->set;
    const std::string family(FamilyNameOf(*set));
    const std::optional<int> read = Load(options.hexFile, document, false, err);
    if (!read) {
        return ExitFileError;
    }
    ListingPlan told = *plan;
    told.note.clear(); // told before the load
    const int loaded = TellPlan(told, *read, err);
    const ProgramMemory &memory = document.Memory();
    const ProgramModel model =
        BuildModelOf(memory, *set, *plan->processor,
                     plan->annotations ? ExtrasOf(*plan->annotations) : ModelExtras{});
    std::string text;
    switch (command) {
    case ModelCommand::Xrefs: {
        ReferenceQuery query;
        if (!options.query.empty()) {
            query = ParseReferenceQuery(model, options.query);
            if (!query.error.empty()) {
                std::fprintf(err, "orvane-cli: %s in %s\n", query.error.c_str(),
                             options.hexFile.c_str());
                return ExitUsage;
            }
        }
        for (const std::string &line :
             ReferenceLines(model, options.query.empty() ? nullptr : &query)) {
            text.append(line).push_back('\n');
        }
        break;
    }
    case ModelCommand::Calls:
        text = options.format == "dot" ? CallGraphDot(model) : CallGraphText(model);
        break;
    case ModelCommand::Export:
        text = ExportModelJson(
            model, {.memory = &memory, .set = set, .family = family, .file = options.hexFile});
        break;
    }
    return WriteOut(text, out, err) ? loaded : ExitFileError;
}

const InstructionSet *SetFor(const Options &options, Document &document, std::FILE *err)
{
    if (FamilyOrUsage(options.family, err) == nullptr) {
        return nullptr;
    }
    // Without a family any will do to name the part; its own family is
    // chosen then. A given family must decode the part's core.
    document.Choose(*FamilyNamed(options.family), options.processor, options.familyGiven);
    if (!options.processor.empty()) {
        const Result<ValidationTarget> target = document.Target();
        if (!target) {
            std::fprintf(err, "orvane-cli: %s\n", target.Error().c_str());
            return nullptr;
        }
        if (!target->note.empty()) {
            // Worded as disassemble words it.
            std::fprintf(err, "orvane-cli: note: %s\n", target->note.c_str());
        }
    }
    return &InstructionSetOf(document.DecodingFamily());
}

} // namespace

int RunCommandLine(int argc, const char *const *argv, std::FILE *out, std::FILE *err)
{
    // Most runs name a command and give its options plainly, and are read
    // here; the others (help, version, mistakes) go to CLI11, whose setting
    // up would cost more than the rest of a short run.
    std::optional<cli::ParsedLine> line = cli::ReadQuickly(argc, argv);
    if (!line) {
        const cli::CommandInfo *named = cli::NamedCommand(argc, argv);
        if (argc == 2 && std::string_view(argv[1]) == "--version") {
            std::fprintf(out, "%s\n", ProgramVersion);
            return ExitOk;
        }
        // Without this, a mistyped command reads as a missing one.
        if (named == nullptr && argc > 1 && argv[1][0] != '-') {
            std::fprintf(err,
                         "orvane-cli: unknown command \"%s\"; the commands are disassemble, "
                         "validate, identify, xrefs, calls, export and families\nRun with --help "
                         "for more information.\n",
                         argv[1]);
            return ExitUsage;
        }
        // Only the command named first is set up where one is: the others'
        // options would only slow the reading. Without a command first
        // every command is there, for the help and the messages to name.
        line = cli::ReadFully(argc, argv, named, out, err);
        if (line->exit) {
            return *line->exit;
        }
    }
    const Options &options = line->options;
    switch (line->command) {
    case Command::Identify:
        return RunIdentify(options, out, err);
    case Command::Validate:
        return RunValidate(options, out, err);
    case Command::Disassemble:
        return RunDisassemble(options, out, err);
    case Command::Xrefs:
        return RunModel(ModelCommand::Xrefs, options, out, err);
    case Command::Calls:
        return RunModel(ModelCommand::Calls, options, out, err);
    case Command::Export:
        return RunModel(ModelCommand::Export, options, out, err);
    case Command::Families:
        break;
    }
    for (std::string_view name : FamilyNames) {
        std::fprintf(out, "%.*s\n", static_cast<int>(name.size()), name.data());
    }
    return ExitOk;
}

} // namespace orvane
