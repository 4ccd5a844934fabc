/*
 * Reads, checks and writes the TOML annotation file kept beside a HEX image, which gives program
 * labels, data-register names, comments after instructions, extra entry points and data ranges.
 * ParseAnnotations parses the text and hands the root table to Reader, which fills an Annotations
 * value and an AnnotationLines record of the line each item stood on, reporting only the fault
 * nearest the top of the file. CheckAnnotations then tests those annotations against a Processor
 * and uses the recorded lines in its messages. LoadAnnotationsFor runs loading and checking, in
 * that order, for a HEX path. FormatAnnotations writes the same layout back through Quoted, so
 * that reading it again gives the same annotations, and SaveAnnotations writes that text to the
 * file atomically.
 */
#include "analysis/Annotations.h"

// lib
#include "image/ProgramMemory.h"
#include "io/AtomicFile.h"
#include "io/RegularFile.h"
#include "isa/CoreFacts.h"
#include "isa/InstructionSet.h"

// toml++, compiled into this file alone: header-only, so that orvane-cli
// with its static C++ runtime carries no second, shared one, and without
// exceptions, so that a broken file is a result to report, not a throw.
// Only its reader: its writers would bring the maths library into the
// program for one function, and the quoting written here is all that is
// written.
#undef TOML_HEADER_ONLY
#undef TOML_EXCEPTIONS
#undef TOML_ENABLE_FORMATTERS
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

// Std
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_map>

namespace orvane {
namespace {

// Data addresses of any part lie below this (64 banks of 128 bytes at most,
// and the processor data reader refuses more).
constexpr std::uint32_t DataAddressLimit = 0x10000;

// Upper-cases byte by byte, casting through unsigned char so bytes past ASCII are not passed to
// toupper as negative values; every case-insensitive comparison of names here goes through it.
std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The width is a minimum, not a cap, so Hex(0x123, 4) gives "0x0123" while Hex(0x12345, 4) gives
// "0x12345"; digits past the 16-byte buffer's room would be cut off by snprintf.
std::string Hex(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Program-memory (word) addresses are written with four digits, as in the labels and comments
// tables.
std::string WordAddress(std::uint32_t address)
{
    return Hex(address, 4);
}

// Data (file) addresses are written with three digits, as 0x0A0, in the registers table and its
// messages.
std::string FileAddress(std::uint32_t address)
{
    return Hex(address, 3);
}

// Lines from the TOML library count from 1; a key or node with no known position gives 0.
int LineOf(const toml::source_region &source)
{
    return static_cast<int>(source.begin.line);
}

// A hexadecimal address written as 0x0123 (any case, up to eight digits).
std::optional<std::uint32_t> ParseHex(std::string_view text)
{
    // The size bounds allow one to eight digits after the prefix, so the value always fits 32
    // bits; "0x" alone or a ninth digit is refused here.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' ||
        (text[1] != 'x' && text[1] != 'X')) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const char *first = text.data() + 2;
    const char *last = text.data() + text.size();
    // from_chars takes neither a sign nor a second "0x", so "0x-1" and "0x0x1" fail; end must
    // reach the last character, so trailing text such as "0x12g" also fails.
    const auto [end, ec] = std::from_chars(first, last, value, 16);
    if (ec != std::errc{} || end != last) {
        return std::nullopt;
    }
    return value;
}

// Assembler-legal: a letter or underscore, then letters, digits and
// underscores. gpasm takes a few more characters, but these read the same
// in every assembler and every tool a listing goes on to.
bool IsLegalName(std::string_view name)
{
    // The length limit is checked first, so an overlong name is refused without scanning it.
    if (name.empty() || name.size() > MaxAnnotationNameLength) {
        return false;
    }
    const auto letter = [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
    };
    if (!letter(name.front())) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [&letter](char c) {
        return letter(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// Words gpasm reads as something else than a symbol wherever they stand:
// its directives, operators and the mid-range pseudo-instructions. The
// families' own mnemonics are added from their sets.
constexpr std::array ReservedWords = {
    "ACCESS_OVR", "BADRAM", "BADROM", "BANKISEL", "BANKSEL", "CBLOCK", "CODE", "CODE_PACK",
    "CONFIG", "CONSTANT", "DA", "DATA", "DB", "DE", "DT", "DTM", "DW", "ELIF", "ELSE", "END",
    "ENDC", "ENDIF", "ENDM", "ENDW", "EQU", "ERROR", "ERRORLEVEL", "EXITM", "EXPAND", "EXTERN",
    "FILL", "GLOBAL", "HIGH", "IDATA", "IDATA_ACS", "IDLOCS", "IF", "IFDEF", "IFNDEF", "INCLUDE",
    "LIST", "LOCAL", "LOW", "MACRO", "MESSG", "MESSAGE", "NOEXPAND", "NOLIST", "ORG", "PAGE",
    "PAGESEL", "PAGESELW", "PROCESSOR", "RADIX", "RES", "SET", "SPACE", "SUBTITLE", "TITLE",
    "UDATA", "UDATA_ACS", "UDATA_OVR", "UDATA_SHR", "UPPER", "VARIABLE", "WHILE",
    // The mid-range pseudo-instructions.
    "ADDCF", "ADDDCF", "B", "BC", "BDC", "BNC", "BNDC", "BNZ", "BZ", "CLRC", "CLRDC", "CLRZ",
    "LCALL", "LGOTO", "MOVFW", "NEGF", "SETC", "SETDC", "SETZ", "SKPC", "SKPDC", "SKPNC", "SKPNDC",
    "SKPNZ", "SKPZ", "SUBCF", "SUBDCF", "TSTF",
    // Names every symbolic listing defines or uses.
    "W", "F", "FSR0", "FSR1"};

// Built once on first use and kept for the program's life: the fixed words plus every family's
// mnemonics, all upper case, so a lookup of Upper(name) is case-insensitive.
const std::set<std::string> &Reserved()
{
    static const std::set<std::string> words = [] {
        std::set<std::string> out(ReservedWords.begin(), ReservedWords.end());
        for (std::size_t i = 0; i < FamilyCount; ++i) {
            const InstructionSet &set = InstructionSetOf(static_cast<Family>(i));
            for (std::uint32_t r = 0; r < set.count; ++r) {
                const std::string mnemonic = Upper(set.entries[r].mnemonic.data());
                // A mnemonic that is not itself a legal name could never clash with one, so only
                // legal ones are added.
                if (IsLegalName(mnemonic)) {
                    out.insert(mnemonic);
                }
            }
        }
        return out;
    }();
    return words;
}

// The name the listing itself gives a label there, when the name has that
// form: "func_0123" is the listing's own name for 0x0123.
std::optional<std::uint32_t> GeneratedLabelAddress(std::string_view name)
{
    // The prefix matches in any case and needs at least one character after it; the rest must be
    // hex digits in full, so "FUNC_01a0" gives 0x1A0, while "func_12g", "func_" and a value too
    // large for 32 bits give nothing.
    for (const std::string_view prefix : {"func_", "label_", "table_"}) {
        if (name.size() > prefix.size() && Upper(name.substr(0, prefix.size())) == Upper(prefix)) {
            const std::string_view digits = name.substr(prefix.size());
            std::uint32_t value = 0;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
            if (ec == std::errc{} && end == digits.data() + digits.size()) {
                return value;
            }
        }
    }
    return std::nullopt;
}

AnnotationError Fault(std::string_view file, int line, std::string cause)
{
    return AnnotationError{std::string(file), line, std::move(cause)};
}

// Reads one file's tables into the annotations; the first fault stops it.
// toml++ hands a table's keys over in sorted order, not in the file's, so
// every fault is noted and the one nearest the top of the file is told: the
// one a person reading from the top meets first.
class Reader {
public:
    // A Reader is used for one file: construct it, call Read once, then take annotations and
    // lines.
    explicit Reader(std::string_view file) : file_(file) {}

    // The first fault by line, or none.
    std::optional<AnnotationError> Read(const toml::table &root);

    // Filled as tables are read; labels and registers only enter it in TakeNames, at the end of
    // Read.
    Annotations annotations;
    // The line of each item, by address; Address fills these maps as it checks for duplicates, and
    // CheckAnnotations later uses them to place its messages.
    AnnotationLines lines;

private:
    // A name held back until every table is read, so that clashes between labels and registers can
    // be judged in file order.
    struct PendingName {
        int line = 0;
        std::uint32_t address = 0;
        bool registers = false;
        std::string name;
    };

    void Note(int line, std::string cause);
    bool ReadText(const toml::node &node, int line, std::string_view what, std::string &out);
    void ReadNames(const toml::node &node, int line, bool registers);
    void ReadComments(const toml::node &node, int line);
    void ReadCode(const toml::node &node, int line);
    void ReadRange(const toml::node &item, int line);
    bool Address(const toml::key &key, std::uint32_t limit, std::map<std::uint32_t, int> &seen,
                 std::uint32_t &address);
    bool LegalName(std::string_view name, int line, std::uint32_t address, bool registers);
    void TakeNames();

    std::string file_;
    // The fault with the lowest line noted so far; Read returns it.
    std::optional<AnnotationError> fault_;
    // Names that passed their own checks, in the order the sorted keys gave them, not yet checked
    // against each other.
    std::vector<PendingName> names_;
};

void Reader::Note(int line, std::string cause)
{
    // A fault on the same line as the one kept does not replace it, so of two faults on one line
    // the first noted is told.
    if (!fault_ || line < fault_->line) {
        fault_ = Fault(file_, line, std::move(cause));
    }
}

std::optional<AnnotationError> Reader::Read(const toml::table &root)
{
    // Reading goes on after a fault, because the keys come in sorted order and a later key may lie
    // higher in the file.
    for (const auto &[key, node] : root) {
        const int line = LineOf(key.source());
        const std::string_view name = key.str();
        if (name == "processor") {
            ReadText(node, line, "the processor", annotations.processor);
            // The line is kept even when the value was not text, so CheckAnnotations can point at
            // it.
            lines.processor = line;
        } else if (name == "family") {
            if (ReadText(node, line, "the family", annotations.family) &&
                !FamilyNamed(annotations.family).has_value()) {
                // Builds the list for the message, e.g. "a", "b" for two family names, each in
                // quotes and separated by commas.
                std::string known;
                for (const std::string_view family : FamilyNames) {
                    known.append(known.empty() ? "\"" : ", \"").append(family).append("\"");
                }
                Note(line,
                     "unknown family \"" + annotations.family + "\"; the families are " + known);
            }
        } else if (name == "labels") {
            ReadNames(node, line, false);
        } else if (name == "registers") {
            ReadNames(node, line, true);
        } else if (name == "comments") {
            ReadComments(node, line);
        } else if (name == "code") {
            ReadCode(node, line);
        } else {
            Note(line, "unknown key \"" + std::string(name) +
                           "\"; the keys are processor, family, labels, comments, registers "
                           "and code");
        }
    }
    // Must run after every table is read, since labels and registers may come in either order.
    TakeNames();
    return fault_;
}

bool Reader::ReadText(const toml::node &node, int line, std::string_view what, std::string &out)
{
    // value_exact takes only a TOML string, so a number or a table in its place is a fault here
    // rather than being converted.
    const std::optional<std::string> text = node.value_exact<std::string>();
    if (!text.has_value()) {
        Note(line, std::string(what) + " is to be text in quotes");
        return false;
    }
    out = *text;
    return true;
}

bool Reader::Address(const toml::key &key, std::uint32_t limit, std::map<std::uint32_t, int> &seen,
                     std::uint32_t &address)
{
    // Checks one table key as an address: hexadecimal, below limit, and not already in seen; on
    // success address holds the value.
    const int line = LineOf(key.source());
    const std::optional<std::uint32_t> parsed = ParseHex(key.str());
    if (!parsed.has_value()) {
        Note(line, "bad address \"" + std::string(key.str()) +
                       "\": addresses are hexadecimal, as 0x0123");
        return false;
    }
    // Addresses at or past the limit are refused; the message shows limit - 1 as the last legal
    // address.
    if (*parsed >= limit) {
        Note(line, "bad address " + std::string(key.str()) + ": past the last address " +
                       Hex(limit - 1, 4));
        return false;
    }
    address = *parsed;
    // The same address may be spelled twice (0x123 and 0x0123), which TOML
    // takes as two keys.
    const auto [it, inserted] = seen.emplace(address, line);
    if (!inserted) {
        Note(std::max(line, it->second), "address " + WordAddress(address) +
                                             " is given twice (lines " +
                                             std::to_string(std::min(line, it->second)) + " and " +
                                             std::to_string(std::max(line, it->second)) + ")");
        return false;
    }
    return true;
}

bool Reader::LegalName(std::string_view name, int line, std::uint32_t address, bool registers)
{
    // Only the first 20 characters are shown, so an overlong name does not swamp the message.
    if (name.size() > MaxAnnotationNameLength) {
        Note(line, "the name \"" + std::string(name.substr(0, 20)) + "...\" is longer than " +
                       std::to_string(MaxAnnotationNameLength) + " characters");
        return false;
    }
    if (!IsLegalName(name)) {
        Note(line, "\"" + std::string(name) +
                       "\" is not a name the assembler takes: a letter or _ first, then "
                       "letters, digits and _");
        return false;
    }
    const std::string upper = Upper(name);
    // The test runs on the upper-cased name, which makes no difference for underscores but keeps
    // it beside the reserved-word test.
    if (upper.starts_with("__")) {
        Note(line, "\"" + std::string(name) + "\": names starting with __ are the assembler's");
        return false;
    }
    if (Reserved().contains(upper)) {
        Note(line, "\"" + std::string(name) +
                       "\" is a mnemonic or a word of the assembler, not a free name");
        return false;
    }
    // A name of the listing's own form is allowed only as a label at the very address it names:
    // "func_0123" may label 0x0123, not 0x0124, and no register may take it.
    if (const auto own = GeneratedLabelAddress(name);
        own.has_value() && (registers || *own != address)) {
        Note(line, "\"" + std::string(name) + "\" has the form of the listing's own label for " +
                       WordAddress(*own) + "; choose another name");
        return false;
    }
    return true;
}

void Reader::ReadNames(const toml::node &node, int line, bool registers)
{
    // One routine serves both tables; registers decides the section name in messages, the address
    // limit and which line map is filled.
    const char *section = registers ? "[registers]" : "[labels]";
    const toml::table *table = node.as_table();
    if (table == nullptr) {
        Note(line, std::string(section) + " is to be a table of address = \"name\"");
        return;
    }
    // The duplicate map is per section, so a label and a register may share an address.
    std::map<std::uint32_t, int> &seen = registers ? lines.registers : lines.labels;
    for (const auto &[key, value] : *table) {
        std::uint32_t address = 0;
        const int at = LineOf(key.source());
        std::string name;
        // The checks short-circuit in order, so an entry with a bad address has its name neither
        // read nor checked, and each entry notes at most one fault.
        if (Address(key, registers ? DataAddressLimit : MemoryWords, seen, address) &&
            ReadText(value, at, "the name of " + std::string(key.str()), name) &&
            LegalName(name, at, address, registers)) {
            // A passing name is only held here; TakeNames decides whether it enters the
            // annotations.
            names_.push_back({at, address, registers, std::move(name)});
        }
    }
}

// Labels and registers share the assembler's one set of names. Two names
// that differ only in case are taken as one: gpasm tells them apart, but a
// reader would not.
void Reader::TakeNames()
{
    // Sorting by line lets the earlier spelling of a name win and the later one be reported,
    // whichever table each came from.
    std::sort(names_.begin(), names_.end(),
              [](const PendingName &a, const PendingName &b) { return a.line < b.line; });
    std::unordered_map<std::string, int> given;
    for (PendingName &pending : names_) {
        // Names are compared upper-cased, so "Count" and "COUNT" clash; the first line stored is
        // the one the message cites.
        const auto [it, inserted] = given.emplace(Upper(pending.name), pending.line);
        if (!inserted) {
            Note(pending.line, "duplicate name \"" + pending.name + "\": given on line " +
                                   std::to_string(it->second) + " already");
            continue;
        }
        (pending.registers ? annotations.registers : annotations.labels)
            .emplace(pending.address, std::move(pending.name));
    }
}

void Reader::ReadComments(const toml::node &node, int line)
{
    const toml::table *table = node.as_table();
    if (table == nullptr) {
        Note(line, "[comments] is to be a table of address = \"text\"");
        return;
    }
    for (const auto &[key, value] : *table) {
        std::uint32_t address = 0;
        const int at = LineOf(key.source());
        std::string text;
        // A bad address or non-text value was already noted by Address or ReadText, so the entry
        // is just skipped.
        if (!Address(key, MemoryWords, lines.comments, address) ||
            !ReadText(value, at, "the comment of " + std::string(key.str()), text)) {
            continue;
        }
        // The comment ends its listing line: a line break or another
        // control character would put the rest where the assembler reads it.
        if (std::any_of(text.begin(), text.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return (u < 0x20 && u != '\t') || u == 0x7F;
            })) {
            Note(at, "the comment of " + std::string(key.str()) +
                         " holds a line break or another control character");
        } else if (text.size() > MaxAnnotationCommentLength) {
            Note(at, "the comment of " + std::string(key.str()) + " is longer than " +
                         std::to_string(MaxAnnotationCommentLength) + " characters");
        } else {
            annotations.comments.emplace(address, std::move(text));
        }
    }
}

void Reader::ReadRange(const toml::node &item, int line)
{
    // A non-string item has no text, leaves dash at npos and so falls to the bad-range message
    // below.
    const std::optional<std::string> text = item.value_exact<std::string>();
    // The first dash splits the text; since ParseHex takes no dash, "0x0300-0x033F" splits
    // cleanly, while "0x0300-" or "-0x033F" leaves one side empty and fails.
    const std::size_t dash = text.has_value() ? text->find('-') : std::string::npos;
    const std::optional<std::uint32_t> first =
        dash == std::string::npos ? std::nullopt
                                  : ParseHex(std::string_view(*text).substr(0, dash));
    const std::optional<std::uint32_t> last =
        dash == std::string::npos ? std::nullopt
                                  : ParseHex(std::string_view(*text).substr(dash + 1));
    if (!first.has_value() || !last.has_value()) {
        Note(line, "bad range: a range is written in quotes as \"0x0300-0x033F\"");
        return;
    }
    // Both ends count: "0x0300-0x0300" is a one-word range; the last address must lie below
    // MemoryWords.
    if (*first > *last || *last >= MemoryWords) {
        Note(line, "bad range \"" + *text +
                       "\": the first address is to come first, the last below " +
                       WordAddress(MemoryWords));
        return;
    }
    // Two ranges may not start at the same address; lines.data is keyed by the first address,
    // which the overlap check below relies on to find both lines.
    const auto [it, inserted] = lines.data.emplace(*first, line);
    if (!inserted) {
        Note(line, "the range \"" + *text + "\" starts where the range on line " +
                       std::to_string(it->second) + " starts");
        return;
    }
    // Added unsorted; ReadCode sorts the ranges once every item has been read.
    annotations.data.push_back({*first, *last});
}

void Reader::ReadCode(const toml::node &node, int line)
{
    const toml::table *table = node.as_table();
    if (table == nullptr) {
        Note(line, "[code] is to be a table with entries and data");
        return;
    }
    for (const auto &[key, value] : *table) {
        const int at = LineOf(key.source());
        const toml::array *array = value.as_array();
        // The key name is checked before the value's type, so an unknown key is reported as such
        // even when its value is not a list.
        if (key.str() != "entries" && key.str() != "data") {
            Note(at, "unknown key \"" + std::string(key.str()) +
                         "\" in [code]; the keys are entries and data");
            continue;
        }
        if (array == nullptr) {
            Note(at, std::string(key.str()) + " is to be a list in [ ]");
            continue;
        }
        for (const toml::node &item : *array) {
            // An item with no recorded position is placed on its key's line, so its fault still
            // has a line.
            const int itemLine = item.source().begin.line > 0 ? LineOf(item.source()) : at;
            if (key.str() == "data") {
                ReadRange(item, itemLine);
                continue;
            }
            std::optional<std::uint32_t> address;
            // An entry may be a TOML integer, written either in decimal or as 0x0400, or a quoted
            // hex string; a negative or too large integer leaves address empty and is reported
            // below.
            if (const std::optional<std::int64_t> n = item.value_exact<std::int64_t>()) {
                if (*n >= 0 && *n < std::int64_t{MemoryWords}) {
                    address = static_cast<std::uint32_t>(*n);
                }
            } else if (const auto text = item.value_exact<std::string>()) {
                address = ParseHex(*text);
            }
            // The second test covers the string form, whose value ParseHex does not bound.
            if (!address.has_value() || *address >= MemoryWords) {
                Note(itemLine, "bad entry address: a word address such as 0x0400 is expected, "
                               "below " +
                                   WordAddress(MemoryWords));
                continue;
            }
            // An entry given twice is one entry.
            lines.entries.emplace(*address, itemLine);
        }
    }
    // lines.entries is ordered by address, so entries come out ascending and with no duplicates.
    for (const auto &[address, at] : lines.entries) {
        annotations.entries.push_back(address);
    }
    // IsData searches these ranges by their first address, so they must stay sorted.
    std::sort(annotations.data.begin(), annotations.data.end(),
              [](const DataRange &a, const DataRange &b) { return a.first < b.first; });
    // Since no two ranges share a first address, any overlap shows up between neighbours after
    // sorting; e.g. 0x0300-0x033F and 0x0330-0x0350 are reported on the later of their two lines.
    for (std::size_t i = 1; i < annotations.data.size(); ++i) {
        const DataRange &before = annotations.data[i - 1];
        const DataRange &range = annotations.data[i];
        if (range.first <= before.last) {
            const int a = lines.data.at(before.first);
            const int b = lines.data.at(range.first);
            Note(std::max(a, b), "the ranges " + WordAddress(before.first) + "-" +
                                     WordAddress(before.last) + " and " + WordAddress(range.first) +
                                     "-" + WordAddress(range.last) + " overlap (lines " +
                                     std::to_string(std::min(a, b)) + " and " +
                                     std::to_string(std::max(a, b)) + ")");
        }
    }
}

// Register, bit and config names of the part, in upper case.
std::set<std::string> PartNames(const Processor &processor)
{
    // Bit slots left empty are skipped, so an empty string never enters the set.
    std::set<std::string> names;
    for (const RegisterInfo &info : processor.registers) {
        names.insert(Upper(info.name));
        for (const std::string &alias : info.aliases) {
            names.insert(Upper(alias));
        }
        for (const std::string &bit : info.bits) {
            if (!bit.empty()) {
                names.insert(Upper(bit));
            }
        }
    }
    for (const ConfigSetting &setting : processor.configSettings) {
        names.insert(Upper(setting.name));
    }
    for (const ConfigWord &word : processor.configWords) {
        names.insert(Upper(word.name));
    }
    for (const std::string &name : processor.headerNames) {
        names.insert(Upper(name));
    }
    return names;
}

// "PIC16F877A", "p16f877a" and "16F877A" are one part.
std::string PartKey(std::string_view name)
{
    // The prefix is dropped after upper-casing, so "p16f877a" gives "16F877A"; a single P is only
    // dropped before a digit, leaving a name such as "PX1" whole.
    std::string key = Upper(name);
    if (key.starts_with("PIC")) {
        key.erase(0, 3);
    } else if (key.starts_with("P") && key.size() > 1 &&
               std::isdigit(static_cast<unsigned char>(key[1])) != 0) {
        key.erase(0, 1);
    }
    return key;
}

// Always a basic string in double quotes, as a person writes them, with the
// text beyond ASCII kept as it is. Escaped: quotes, backslashes, control
// characters, DEL and the line and paragraph separators; in text that is not
// whole UTF-8, every character past ASCII and each byte of a broken
// sequence (\u00XX), a sequence cut off at the very end being left out.
std::string Quoted(const std::string &text)
{
    const auto hex = [](std::string &out, const char *prefix, std::uint32_t value, int digits) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%s%0*X", prefix, digits, value);
        out += buffer;
    };
    // A first pass decides whether the whole text is valid UTF-8; when it is not, every character
    // past ASCII is escaped, not only the broken bytes.
    bool whole = true;
    {
        toml::impl::utf8_decoder decoder;
        for (const char c : text) {
            decoder(static_cast<std::uint8_t>(c));
            if (decoder.error()) {
                whole = false;
                break;
            }
        }
        // A sequence still waiting for bytes at the end also makes the text not whole.
        whole = whole && !decoder.needs_more_input();
    }
    std::string out = "\"";
    toml::impl::utf8_decoder decoder;
    std::size_t start = 0;
    // start marks the first byte of the sequence being decoded and end the byte after the last one
    // fed, so text[start, end) is one character once it is complete.
    for (std::size_t end = 0; end < text.size();) {
        decoder(static_cast<std::uint8_t>(text[end++]));
        if (decoder.error()) {
            for (; start < end; ++start) {
                hex(out, "\\u00", static_cast<std::uint8_t>(text[start]), 2);
            }
            decoder.reset();
            continue;
        }
        // A multi-byte character is not finished yet; keep feeding bytes without moving start.
        if (!decoder.has_code_point()) {
            continue;
        }
        const auto code = static_cast<std::uint32_t>(decoder.codepoint);
        switch (code) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (code <= 0x1F || code == 0x7F) {
                hex(out, "\\u", code, 4);
            } else if (code > 0x7F &&
                       (!whole || code == 0x85 || code == 0x2028 || code == 0x2029)) {
                hex(out, code > 0xFFFF ? "\\U" : "\\u", code, code > 0xFFFF ? 8 : 4);
            } else {
                // Printable characters are copied as their original bytes, so valid UTF-8 stays
                // unchanged.
                out.append(text, start, end - start);
            }
            break;
        }
        // Bytes left between start and the end of the text when the loop stops, a sequence cut off
        // at the end, are never appended.
        start = end;
    }
    out += '"';
    return out;
}

void WriteTable(std::ostringstream &out, const char *header,
                const std::map<std::uint32_t, std::string> &entries,
                std::string (*address)(std::uint32_t))
{
    // An empty table writes no header, so a file with no labels has no [labels] section.
    if (entries.empty()) {
        return;
    }
    // A blank line comes before each section; keys are written as bare hex addresses, which
    // ParseHex reads back.
    out << '\n' << header << '\n';
    for (const auto &[at, text] : entries) {
        out << address(at) << " = " << Quoted(text) << '\n';
    }
}

} // namespace

bool Annotations::IsData(std::uint32_t address) const
{
    // The search needs data sorted by first address and not overlapping: upper_bound finds the
    // first range that starts past the address, and the range before it is the only one that can
    // hold it.
    const auto it = std::upper_bound(
        data.begin(), data.end(), address,
        [](std::uint32_t value, const DataRange &range) { return value < range.first; });
    // E.g. with ranges 0x0300-0x033F and 0x0400-0x040F, 0x0320 finds the first range and its
    // Contains decides; an address below 0x0300 has no range before it and is not data.
    return it != data.begin() && std::prev(it)->Contains(address);
}

std::string AnnotationError::Text() const
{
    // Gives "file: line N: cause", or "file: cause" when the line is 0, as for a file that could
    // not be read.
    std::string text = file + ": ";
    if (line > 0) {
        text += "line " + std::to_string(line) + ": ";
    }
    return text + cause;
}

Result<LoadedAnnotations, AnnotationError> ParseAnnotations(std::string_view text,
                                                            std::string_view fileName)
{
    // A syntax error ends reading at once and is reported at the parser's line; the Reader runs
    // only on TOML that parsed.
    toml::parse_result parsed = toml::parse(text, fileName);
    if (!parsed) {
        const toml::parse_error &error = parsed.error();
        return Fail(Fault(fileName, LineOf(error.source()),
                          "broken TOML: " + std::string(error.description())));
    }
    // The Reader is given the file name so that every fault it notes names it.
    Reader reader(fileName);
    if (std::optional<AnnotationError> fault = reader.Read(parsed.table())) {
        return Fail(std::move(*fault));
    }
    return LoadedAnnotations{std::move(reader.annotations), std::move(reader.lines)};
}

Result<LoadedAnnotations, AnnotationError> LoadAnnotations(const std::string &path)
{
    // Reading is capped at MaxAnnotationFileBytes, and a failure is reported with no line.
    const Result<std::string> text = ReadRegularFile(path, MaxAnnotationFileBytes);
    if (!text) {
        return Fail(Fault(path, 0, "cannot read it: " + text.Error()));
    }
    return ParseAnnotations(*text, path);
}

Result<void, AnnotationError> CheckAnnotations(const Annotations &annotations,
                                               const AnnotationLines &lines,
                                               const Processor &processor,
                                               std::string_view fileName)
{
    // As when reading: the fault nearest the top of the file is told.
    std::optional<AnnotationError> first;
    // Keeps the fault with the lowest line, as Reader::Note does; a fault whose line is unknown
    // (0) is told ahead of any numbered one.
    const auto note = [&first, fileName](int line, std::string cause) {
        if (!first || line < first->line) {
            first = Fault(fileName, line, std::move(cause));
        }
    };
    // Gives 0 for an address with no recorded line, such as annotations built in code rather than
    // read from a file.
    const auto lineOf = [](const std::map<std::uint32_t, int> &map, std::uint32_t address) {
        const auto it = map.find(address);
        return it == map.end() ? 0 : it->second;
    };
    // The processor name is compared only when the file names one and the processor came from
    // gputils data, after PartKey has evened out the prefixes and case.
    if (!annotations.processor.empty() && processor.fromGputilsData &&
        PartKey(annotations.processor) != PartKey(processor.name)) {
        note(lines.processor,
             "the file is for " + annotations.processor + ", the listing for " + processor.name);
    }
    // Labels, comments, data ranges and entries must all lie in the program region of the part's
    // memory map.
    const auto inProgram = [&processor](std::uint32_t address) {
        return processor.RegionOf(address) == MemoryRegion::Program;
    };
    const std::string outside = " lies outside the program memory of " + processor.name;

    // Built once for this check, upper case, so checkName's lookups are case-insensitive.
    const std::set<std::string> partNames = PartNames(processor);
    const CoreFacts &facts = FactsOfCore(processor.core);
    // A name the part's header defines, or one the listing gives to a
    // vector, means something else to the assembler.
    const auto checkName = [&](std::string_view name, int line,
                               std::optional<std::uint32_t> label) {
        // A part name is reported first, and then no vector name is checked.
        if (partNames.contains(Upper(name))) {
            note(line, "\"" + std::string(name) + "\" is a register, bit or config name of " +
                           processor.name);
        } else if (name == "reset_vector" && label != facts.resetVector) {
            note(line,
                 "\"reset_vector\" is the listing's name for " + WordAddress(facts.resetVector));
        } else if (name == "isr" && (!label.has_value() || label != facts.interruptVector)) {
            note(line, "\"isr\" is the listing's name for the interrupt vector");
        }
    };

    for (const auto &[address, name] : annotations.labels) {
        const int line = lineOf(lines.labels, address);
        if (!inProgram(address)) {
            note(line, "bad address: label " + WordAddress(address) + outside);
        }
        checkName(name, line, address);
    }
    for (const auto &[address, text] : annotations.comments) {
        if (!inProgram(address)) {
            note(lineOf(lines.comments, address),
                 "bad address: comment " + WordAddress(address) + outside);
        }
    }
    // Each factor is at least 1, so a part with no bank data still gives a bound; 4 banks of 128
    // bytes give 512, so register addresses run to 0x1FF.
    const std::uint32_t dataEnd = std::max<std::uint32_t>(processor.bankCount, 1) *
                                  std::max<std::uint32_t>(processor.bankSize, 1);
    for (const auto &[address, name] : annotations.registers) {
        const int line = lineOf(lines.registers, address);
        // Only the first failing address test is told for a register, but its name is still
        // checked below.
        if (address >= dataEnd) {
            note(line, "bad address: register " + FileAddress(address) +
                           " lies past the data memory of " + processor.name + " (" +
                           FileAddress(dataEnd - 1) + ")");
        } else if (const RegisterInfo *info = processor.RegisterAtAddress(address)) {
            // A register the part defines at that address cannot take a user name; names go only
            // to general-purpose RAM.
            note(line, "bad address: " + FileAddress(address) + " is " + info->name + " of " +
                           processor.name + "; names are for general-purpose RAM");
        } else if (processor.IsBadRam(address)) {
            note(line,
                 "bad address: " + FileAddress(address) + " is no memory of " + processor.name);
        }
        checkName(name, line, std::nullopt);
    }
    for (const DataRange &range : annotations.data) {
        if (!inProgram(range.first) || !inProgram(range.last)) {
            note(lineOf(lines.data, range.first), "bad range: " + WordAddress(range.first) + "-" +
                                                      WordAddress(range.last) + outside);
        }
    }
    for (const std::uint32_t entry : annotations.entries) {
        const int line = lineOf(lines.entries, entry);
        if (!inProgram(entry)) {
            note(line, "bad address: entry " + WordAddress(entry) + outside);
        } else if (annotations.IsData(entry)) {
            note(line, "bad address: entry " + WordAddress(entry) + " lies in a data range");
        }
    }
    // No fault means the annotations fit this processor.
    if (first) {
        return Fail(std::move(*first));
    }
    return {};
}

std::string FormatAnnotations(const Annotations &annotations)
{
    std::ostringstream out;
    // The comment line comes first; processor and family follow only when set.
    out << "# Orvane annotations: names, comments and code marks for one HEX file.\n";
    if (!annotations.processor.empty()) {
        out << "processor = " << Quoted(annotations.processor) << '\n';
    }
    if (!annotations.family.empty()) {
        out << "family = " << Quoted(annotations.family) << '\n';
    }
    // Labels and comments use four-digit word addresses, registers three-digit file addresses, as
    // ReadNames and ReadComments expect back.
    WriteTable(out, "[labels]          # word address = name", annotations.labels, WordAddress);
    WriteTable(out, "[comments]        # word address = text, printed after the instruction",
               annotations.comments, WordAddress);
    WriteTable(out, "[registers]       # file address = name (bank-qualified: 0x0A0 is bank 1)",
               annotations.registers, FileAddress);
    // The [code] section is written only when there are entries or data ranges, mirroring
    // ReadCode.
    if (!annotations.entries.empty() || !annotations.data.empty()) {
        out << "\n[code]\n";
        // One item a line, so that adding one changes one line of a diff.
        if (!annotations.entries.empty()) {
            // Entries are written as bare hex integers, one of the forms ReadCode accepts.
            out << "entries = [            # extra entry points\n";
            for (const std::uint32_t entry : annotations.entries) {
                out << "    " << WordAddress(entry) << ",\n";
            }
            out << "]\n";
        }
        if (!annotations.data.empty()) {
            out << "data = [               # word ranges that are data\n";
            // Each range is a quoted string in exactly the form ReadRange parses.
            for (const DataRange &range : annotations.data) {
                out << "    \"" << WordAddress(range.first) << '-' << WordAddress(range.last)
                    << "\",\n";
            }
            out << "]\n";
        }
    }
    return out.str();
}

Result<void> SaveAnnotations(const std::string &path, const Annotations &annotations)
{
    // The whole text is built before the file is opened.
    const std::string text = FormatAnnotations(annotations);
    // The file sits in the user's folder beside the HEX: a link there that
    // another user made is not followed.
    AtomicWriteOptions options;
    // The write is done by WriteFileAtomically, asked here to follow only links the user owns.
    options.ownLinksOnly = true;
    return WriteFileAtomically(
        path,
        [&text](std::FILE *file) {
            // The writer reports success only when every byte was written.
            return std::fwrite(text.data(), 1, text.size(), file) == text.size();
        },
        options);
}

std::string DefaultAnnotationsPath(const std::string &hexPath)
{
    // E.g. "prog.hex" gives "prog.hex.orvane.toml".
    return hexPath + ".orvane.toml";
}

Result<AnnotationsForImage, AnnotationError>
LoadAnnotationsFor(const std::string &hexPath, const std::string &given, const Processor &processor)
{
    AnnotationsForImage result;
    // A given path is used as it is; only the default path may be missing without a fault.
    const std::string path = given.empty() ? DefaultAnnotationsPath(hexPath) : given;
    if (given.empty()) {
        std::error_code ec;
        // A missing default file, or one whose existence cannot be told, gives an empty result
        // with an empty path.
        if (!std::filesystem::exists(path, ec)) {
            return result; // no file beside the HEX: nothing to apply
        }
    }
    // The path is set before loading, so a result that has annotations always says where they came
    // from.
    result.path = path;
    Result<LoadedAnnotations, AnnotationError> loaded = LoadAnnotations(path);
    if (!loaded) {
        return Fail(std::move(loaded).Error());
    }
    // Checking needs the line maps from loading; the lines are dropped afterwards and only the
    // annotations are kept.
    if (const Result<void, AnnotationError> checked =
            CheckAnnotations(loaded->annotations, loaded->lines, processor, path);
        !checked) {
        return Fail(checked.Error());
    }
    result.annotations = std::move(loaded->annotations);
    return result;
}

} // namespace orvane
