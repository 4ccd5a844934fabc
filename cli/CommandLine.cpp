#include "CommandLine.h"

// lib
#include "BuildConfig.h"
#include "analysis/Annotations.h"
#include "analysis/Identification.h"
#include "analysis/ProgramModel.h"
#include "analysis/Validation.h"
#include "commands/ProcessorValidation.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"
#include "io/AtomicFile.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"
#include "listing/ModelReport.h"
#include "listing/SymbolicListing.h"
#include "processor/ProcessorDatabase.h"

// CLI11
#include <CLI/CLI.hpp>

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

struct Options {
    std::string family = std::string(DefaultFamily);
    std::string processor;
    std::string output;
    std::string hexFile;
    std::string annotations; // --annotations; empty: the file beside the HEX
    bool all = false;
    bool symbolic = false;
    bool reasons = false; // --reasons: why each page and bank is known
    bool familyGiven = false;
    std::string query;           // xrefs: a label, register or address
    std::string format = "text"; // calls: text or dot
};

// The set of the family box, or of the named processor's family when no
// family is given and the processor's family has a set. Unknown names print
// why and give nullptr.
const InstructionSet *SetFor(const Options &options, std::FILE *err);

// Loads the file; each message of the reader goes to the error stream with
// the file's name, at most CliMessageLimit of them, and a failure says why.
// *bad counts the bad records.
bool Load(const std::string &path, ProgramMemory &memory, std::FILE *err, std::uint64_t *bad)
{
    std::string cause;
    BoundedMessages messages(
        CliMessageLimit, [&path, err](const std::string &text, const std::string & /*caption*/) {
            std::fprintf(err, "%s: %s\n", path.c_str(), text.c_str());
        });
    HexFormat format = HexFormat::IntelHex;
    const bool read = ReadHexFile(path, memory, messages.Function(), &cause, &format);
    messages.Finish();
    *bad = messages.Count();
    if (!read) {
        std::fprintf(err, "orvane-cli: cannot read %s: %s\n", path.c_str(), cause.c_str());
        return false;
    }
    if (format == HexFormat::Inhx16) {
        std::fprintf(err, "%s: %s\n", path.c_str(), Inhx16NoticeText);
    }
    return true;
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

// The annotations to apply for the processor: --annotations FILE, else
// NAME.hex.orvane.toml beside the HEX where it exists. A file that is refused
// is named with its line and cause, *refused is set and nothing of it is
// applied; the command goes on without it.
std::optional<Annotations> AnnotationsFor(const Options &options, const Processor &processor,
                                          std::FILE *err, bool *refused)
{
    AnnotationsForImage found = LoadAnnotationsFor(options.hexFile, options.annotations, processor);
    if (found.error) {
        std::fprintf(err, "orvane-cli: %s; no annotations applied\n", found.error->Text().c_str());
        *refused = true;
    }
    return std::move(found.annotations);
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
    SymbolicProcessor named;
    if (options.symbolic) {
        named = ProcessorForListing(options.processor, options.family, options.familyGiven);
        if (named.processor == nullptr) {
            std::fprintf(err, "orvane-cli: %s\n", named.error.c_str());
            return ExitUsage;
        }
        set = &InstructionSetOf(named.family);
    }
    const auto memory = std::make_unique<ProgramMemory>();
    // The 16-bit core's listing reads every byte by its byte address.
    memory->keepAllBytes = set->wordWidth == 16;
    std::uint64_t bad = 0;
    if (!Load(options.hexFile, *memory, err, &bad)) {
        return ExitFileError;
    }
    int loaded = bad > 0 ? ExitBadRecords : ExitOk;
    const std::string createdOn = CurrentDateTimeText();
    const ListingHeader header{options.processor, createdOn, options.reasons};
    if (!named.note.empty()) {
        std::fprintf(err, "orvane-cli: note: %s\n", named.note.c_str());
    }
    std::optional<Annotations> annotations;
    if (named.processor != nullptr) {
        bool refused = false;
        annotations = AnnotationsFor(options, *named.processor, err, &refused);
        if (refused && loaded == ExitOk) {
            loaded = ExitBadAnnotations;
        }
    }
    const auto write = [&](ListingSink &sink) {
        if (named.processor != nullptr) {
            WriteSymbolicListing(*memory, *set, *named.processor, header, sink, nullptr,
                                 annotations ? &*annotations : nullptr);
        } else {
            WriteListing(*memory, *set, header, sink);
        }
    };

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

    std::string cause;
    const AtomicWriteOptions keepInput{.input = options.hexFile};
    const bool written = WriteFileAtomically(
        options.output,
        [&](std::FILE *file) {
            FileSink sink(file);
            write(sink);
            return sink.Finish();
        },
        &cause, keepInput);
    if (!written) {
        std::fprintf(err, "orvane-cli: cannot write %s: %s\n", options.output.c_str(),
                     cause.c_str());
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
    const InstructionSet *set = nullptr;
    if (!options.all) {
        set = SetFor(options, err);
        if (set == nullptr) {
            return ExitUsage;
        }
    }
    ValidationTarget target;
    if (options.symbolic && !options.all) {
        target = ValidationTargetFor(*ProcessorDatabase::Installed(), options.processor, *set,
                                     options.familyGiven);
    }
    const auto memory = std::make_unique<ProgramMemory>();
    memory->keepAllBytes = set != nullptr && set->wordWidth == 16;
    std::uint64_t bad = 0;
    if (!Load(options.hexFile, *memory, err, &bad)) {
        return ExitFileError;
    }
    const int loaded = bad > 0 ? ExitBadRecords : ExitOk;

    if (options.symbolic && !options.all) {
        const RegionCounts counts = CountByRegion(*set, *memory, target.map);
        std::fprintf(out, "%u\n", counts.programUnmatched);
        PrintRegionCounts(counts, out);
        if (counts.programUnmatched >= ValidationWarningCount) {
            std::fprintf(err, "%s\n", ValidationWarningText);
        }
        if (counts.outside > 0) {
            std::fprintf(
                err, "%s\n",
                OutsideWarningText(target.name, counts.outside, counts.firstOutside.value_or(0))
                    .c_str());
        }
        return loaded;
    }
    if (options.symbolic) {
        // Program memory only: the ranking identify gives.
        const Identification found = Identify(*memory, *ProcessorDatabase::Installed());
        if (!found.dataNote.empty()) {
            std::fprintf(err, "orvane-cli: %s\n", found.dataNote.c_str());
        }
        for (const FamilyRank &rank : found.families) {
            std::fprintf(out, "%7u  %.*s\n", rank.unmatched, static_cast<int>(rank.family.size()),
                         rank.family.data());
        }
        return loaded;
    }

    if (!options.all) {
        const std::uint32_t errors = CountUnmatchedWords(*set, *memory);
        std::fprintf(out, "%u\n", errors);
        if (errors >= ValidationWarningCount) {
            std::fprintf(err, "%s\n", ValidationWarningText);
        }
        return loaded;
    }

    struct Fit {
        std::uint32_t errors;
        std::string_view name;
    };
    std::vector<Fit> fits;
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        fits.push_back({CountUnmatchedWords(InstructionSetOf(static_cast<Family>(i)), *memory),
                        FamilyNames[i]});
    }
    // The core first: the 16-bit families lead where the file holds their
    // two-word code and trail where it does not (see HoldsSixteenBitCode).
    const bool sixteen = HoldsSixteenBitCode(*memory);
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
    const auto memory = std::make_unique<ProgramMemory>();
    std::uint64_t bad = 0;
    if (!Load(options.hexFile, *memory, err, &bad)) {
        return ExitFileError;
    }
    const int loaded = bad > 0 ? ExitBadRecords : ExitOk;
    if (!database->HasData()) {
        std::fprintf(err, "orvane-cli: %s\n", database->StatusNote().c_str());
    }
    const Identification found = Identify(*memory, *database);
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
    const SymbolicProcessor named =
        ProcessorForListing(options.processor, options.family, options.familyGiven);
    if (named.processor == nullptr) {
        std::fprintf(err, "orvane-cli: %s\n", named.error.c_str());
        return ExitUsage;
    }
    if (!named.note.empty()) {
        std::fprintf(err, "orvane-cli: note: %s\n", named.note.c_str());
    }
    const InstructionSet *set = &InstructionSetOf(named.family);
    const std::string family(FamilyName(named.family));
    const auto memory = std::make_unique<ProgramMemory>();
    std::uint64_t bad = 0;
    if (!Load(options.hexFile, *memory, err, &bad)) {
        return ExitFileError;
    }
    int loaded = bad > 0 ? ExitBadRecords : ExitOk;
    bool refused = false;
    const std::optional<Annotations> annotations =
        AnnotationsFor(options, *named.processor, err, &refused);
    if (refused && loaded == ExitOk) {
        loaded = ExitBadAnnotations;
    }
    const ProgramModel model =
        BuildProgramModel(memory->words.Copy(0, memory->usedCount), *set, *named.processor,
                          annotations ? ExtrasOf(*annotations) : ModelExtras{});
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
            model, {.memory = memory.get(), .set = set, .family = family, .file = options.hexFile});
        break;
    }
    return WriteOut(text, out, err) ? loaded : ExitFileError;
}

const InstructionSet *SetFor(const Options &options, std::FILE *err)
{
    std::string family = options.family;
    if (!options.processor.empty()) {
        // Without a family any set will do to name the part; its own family
        // is chosen below. A given family must decode the part's core.
        const InstructionSet *given = options.familyGiven ? FindInstructionSet(family) : nullptr;
        if (options.familyGiven && given == nullptr) {
            return FamilyOrUsage(family, err);
        }
        const ValidationTarget target = ValidationTargetFor(
            *ProcessorDatabase::Installed(), options.processor,
            given != nullptr ? *given : InstructionSetOf(Family{}), options.familyGiven);
        if (!target.error.empty()) {
            std::fprintf(err, "orvane-cli: %s\n", target.error.c_str());
            return nullptr;
        }
        if (!target.note.empty()) {
            // Worded as disassemble words it.
            std::fprintf(err, "orvane-cli: note: %s\n", target.note.c_str());
        }
        if (!options.familyGiven && FindInstructionSet(target.family) != nullptr) {
            family = target.family;
        }
    }
    return FamilyOrUsage(family, err);
}

} // namespace

int RunCommandLine(int argc, const char *const *argv, std::FILE *out, std::FILE *err)
{
    CLI::App app("Orvane: disassembles the program memory of a PIC microcontroller "
                 "(12-bit, 14-bit and 16-bit cores) from an Intel HEX file.",
                 "orvane-cli");
    app.set_version_flag("--version", ProgramVersion);
    app.require_subcommand(1);

    Options options;
    std::string familyHelp = "Family: one of ";
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        familyHelp += (i == 0 ? "\"" : ", \"") + std::string(FamilyNames[i]) + "\"";
    }

    CLI::App *disassemble =
        app.add_subcommand("disassemble", "Write the assembler listing of a HEX file");
    disassemble->add_option("--family", options.family, familyHelp)->capture_default_str();
    disassemble->add_option("--processor", options.processor,
                            "Processor name for the LIST P= line (e.g. 16F84A)");
    disassemble->add_flag("--symbolic", options.symbolic,
                          "Write the symbolic listing: labels, register, bit and config names "
                          "of the processor (--processor; without it the family's core)");
    disassemble->add_option("--annotations", options.annotations,
                            "Annotation file (TOML) for the symbolic listing; without it "
                            "FILE.hex.orvane.toml is used where it exists");
    disassemble->add_flag("--reasons", options.reasons,
                          "Symbolic listing: say in a comment why the page of each CALL/GOTO "
                          "and the bank of each banked file operand are known");
    disassemble->add_option("-o,--output", options.output,
                            "Write the listing to this file instead of standard output");
    disassemble->add_option("FILE.hex", options.hexFile, "Intel HEX file")->required();

    CLI::App *validate =
        app.add_subcommand("validate", "Count the words that match no instruction of a family");
    validate->add_option("--family", options.family, familyHelp)->capture_default_str();
    validate->add_flag("--all", options.all,
                       "Count for every family, fewest unmatched words first");
    validate->add_option("--processor", options.processor,
                         "Processor (e.g. 16F877A); without --family its family is used");
    validate->add_flag("--symbolic", options.symbolic,
                       "Symbolic mode: count program memory only, then the words per region "
                       "of the processor (program unmatched, config, id, eeprom, outside)");
    validate->add_option("FILE.hex", options.hexFile, "Intel HEX file")->required();

    CLI::App *identify = app.add_subcommand(
        "identify", "Rank the families and list the processors whose memory holds the file");
    identify->add_option("FILE.hex", options.hexFile, "Intel HEX file")->required();

    const auto modelOptions = [&](CLI::App *command) {
        command->add_option("--family", options.family, familyHelp)->capture_default_str();
        command->add_option("--processor", options.processor,
                            "Processor (e.g. 16F877A) whose banks, registers and stack the "
                            "model uses; without it the family's core");
        command->add_option("--annotations", options.annotations,
                            "Annotation file (TOML) with names, comments, entries and data; "
                            "without it FILE.hex.orvane.toml is used where it exists");
    };
    CLI::App *xrefs = app.add_subcommand(
        "xrefs", "List the references: who calls or jumps to a label, who reads, writes or "
                 "tests a register");
    modelOptions(xrefs);
    xrefs->add_option("FILE.hex", options.hexFile, "Intel HEX file")->required();
    xrefs->add_option("WHAT", options.query,
                      "A label, a register name or an address (0x1F, 1Fh); without it, all");
    CLI::App *calls = app.add_subcommand(
        "calls", "Write the call graph: each function's extent, callees, callers and stack "
                 "depth, and the deepest chain from each vector");
    modelOptions(calls);
    calls->add_option("--format", options.format, "text, or dot for Graphviz")
        ->check(CLI::IsMember({"text", "dot"}))
        ->capture_default_str();
    calls->add_option("FILE.hex", options.hexFile, "Intel HEX file")->required();
    CLI::App *exportCommand = app.add_subcommand(
        "export", "Write the program model as JSON (docs/program-model.schema.json)");
    modelOptions(exportCommand);
    exportCommand->add_option("FILE.hex", options.hexFile, "Intel HEX file")->required();

    app.add_subcommand("families", "List the family names");

    // Without this, a mistyped command reads as a missing one.
    const auto isCommand = [&app](const std::string &word) {
        const auto commands = app.get_subcommands({});
        return std::any_of(commands.begin(), commands.end(),
                           [&word](const CLI::App *command) { return command->check_name(word); });
    };
    if (argc > 1 && argv[1][0] != '-' && !isCommand(argv[1])) {
        std::fprintf(err,
                     "orvane-cli: unknown command \"%s\"; the commands are disassemble, "
                     "validate, identify, xrefs, calls, export and families\nRun with --help "
                     "for more information.\n",
                     argv[1]);
        return ExitUsage;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), out);
        return ExitOk;
    } catch (const CLI::CallForAllHelp &) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), out);
        return ExitOk;
    } catch (const CLI::CallForVersion &) {
        std::fprintf(out, "%s\n", ProgramVersion);
        return ExitOk;
    } catch (const CLI::ParseError &e) {
        std::fprintf(err, "orvane-cli: %s\nRun with --help for more information.\n", e.what());
        return ExitUsage;
    }

    options.familyGiven = disassemble->count("--family") > 0 || validate->count("--family") > 0 ||
                          xrefs->count("--family") > 0 || calls->count("--family") > 0 ||
                          exportCommand->count("--family") > 0;
    if (identify->parsed()) {
        return RunIdentify(options, out, err);
    }
    if (validate->parsed()) {
        return RunValidate(options, out, err);
    }
    if (disassemble->parsed()) {
        return RunDisassemble(options, out, err);
    }
    if (xrefs->parsed()) {
        return RunModel(ModelCommand::Xrefs, options, out, err);
    }
    if (calls->parsed()) {
        return RunModel(ModelCommand::Calls, options, out, err);
    }
    if (exportCommand->parsed()) {
        return RunModel(ModelCommand::Export, options, out, err);
    }
    for (std::string_view name : FamilyNames) {
        std::fprintf(out, "%.*s\n", static_cast<int>(name.size()), name.data());
    }
    return ExitOk;
}

} // namespace orvane
