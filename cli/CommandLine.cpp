#include "CommandLine.h"

// lib
#include "AtomicFile.h"
#include "BuildConfig.h"
#include "HexReader.h"
#include "Identification.h"
#include "InstructionSet.h"
#include "Listing.h"
#include "ProcessorDatabase.h"
#include "ProcessorValidation.h"
#include "ProgramMemory.h"
#include "SymbolicListing.h"
#include "Validation.h"

// CLI11
#include <CLI/CLI.hpp>

// Std
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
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
    bool all = false;
    bool symbolic = false;
    bool familyGiven = false;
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

int RunDisassemble(const Options &options, std::FILE *out, std::FILE *err)
{
    const InstructionSet *set = FamilyOrUsage(options.family, err);
    if (set == nullptr) {
        return ExitUsage;
    }
    const auto memory = std::make_unique<ProgramMemory>();
    // The 16-bit core's listing reads every byte by its byte address.
    memory->keepAllBytes = set->wordWidth == 16;
    std::uint64_t bad = 0;
    if (!Load(options.hexFile, *memory, err, &bad)) {
        return ExitFileError;
    }
    const int loaded = bad > 0 ? ExitBadRecords : ExitOk;
    const std::string createdOn = CurrentDateTimeText();
    const ListingHeader header{options.processor, createdOn};
    SymbolicProcessor named;
    if (options.symbolic && set->wordWidth == 16) {
        std::fprintf(err, "orvane-cli: note: the symbolic listing does not know the 16-bit core "
                          "yet; this is the plain listing\n");
    } else if (options.symbolic) {
        named = ProcessorForListing(options.processor, options.family);
        if (named.processor == nullptr) {
            std::fprintf(err, "orvane-cli: %s\n", named.error.c_str());
            return ExitUsage;
        }
        if (!named.note.empty()) {
            std::fprintf(err, "orvane-cli: note: %s\n", named.note.c_str());
        }
    }
    const auto write = [&](ListingSink &sink) {
        if (named.processor != nullptr) {
            WriteSymbolicListing(*memory, *set, *named.processor, header, sink);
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
        target = ValidationTargetFor(*ProcessorDatabase::Installed(), options.processor, *set);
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

const InstructionSet *SetFor(const Options &options, std::FILE *err)
{
    std::string family = options.family;
    if (!options.processor.empty()) {
        // Any set will do to name the part; its own family is chosen below.
        const ValidationTarget target = ValidationTargetFor(
            *ProcessorDatabase::Installed(), options.processor, InstructionSetOf(Family{}));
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
                     "validate, identify and families\nRun with --help for more information.\n",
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

    options.familyGiven = disassemble->count("--family") > 0 || validate->count("--family") > 0;
    if (identify->parsed()) {
        return RunIdentify(options, out, err);
    }
    if (validate->parsed()) {
        return RunValidate(options, out, err);
    }
    if (disassemble->parsed()) {
        return RunDisassemble(options, out, err);
    }
    for (std::string_view name : FamilyNames) {
        std::fprintf(out, "%.*s\n", static_cast<int>(name.size()), name.data());
    }
    return ExitOk;
}

} // namespace orvane
