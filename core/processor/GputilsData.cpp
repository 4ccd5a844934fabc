/*
 * Reads the text of two kinds of gputils data file: an assembler header, giving register names,
 * bit names by register, config words with their settings, ID and device-ID symbols, __MAXRAM and
 * __BADRAM, and a linker script, giving code pages, data banks, share banks, linear memory and
 * access banks. Both parsers hand each line to a lambda through ForEachLine, which refuses files
 * with too many lines or a NUL byte. The lambda returns false after filling error with "line N:
 * ...", and that stops the read. Each parser first resets out and error. Every list that one file
 * can grow is capped by a data_limits constant.
 */
#include "processor/GputilsData.h"

// Std
#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <string>
#include <unordered_map>

namespace orvane {
namespace {

// Data addresses and values in these files stay far below this; anything
// larger is a damaged number, not a fact.
constexpr std::uint64_t MaxValue = 0xFFFFFFu;

// Newline is not among these. Lines reach here already split at '\n', so only the '\r' of a CRLF
// line end, or other blanks, is left to strip.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The first space or tab: find_first_of(" \t") looks for each of the two
// at every character.
std::size_t FindBlank(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' || text[i] == '\t') {
            return i;
        }
    }
    // npos means the text holds no blank. Callers then take the whole text as one token and the
    // rest as empty.
    return std::string_view::npos;
}

// An all-blank text comes back empty. A CRLF line loses its trailing '\r' here, so later tests see
// the bare code.
inline std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// ASCII letters only, whatever the locale: every line of a header goes
// through these, and the files are ASCII.
char UpperChar(char c)
{
    // 'q' becomes 'Q'; bytes outside 'a'..'z', including any above 127, pass through unchanged.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        c = UpperChar(c);
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpperChar(x) == UpperChar(y);
           });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Splits the text into lines without copying; a last line without a line end
// counts as a line. A file of more lines than any data file has is refused
// before its first line past the limit is read.
template <typename Handler>
bool ForEachLine(std::string_view text, std::string &error, Handler &&handler)
{
    std::size_t lineNumber = 0;
    // Where the first NUL byte is, looked for once rather than on each line.
    const std::size_t nulAt = text.find('\0');
    // The pointer sits at the text's end when the text has no NUL. Lines are read in order, so the
    // first line whose end lies past this pointer is the one holding the NUL.
    const char *const nul = text.data() + (nulAt == std::string_view::npos ? text.size() : nulAt);
    while (!text.empty()) {
        ++lineNumber;
        // The count is checked before the line is looked at: exactly data_limits::Lines lines
        // pass, and the next one fails.
        if (lineNumber > data_limits::Lines) {
            error = "line " + std::to_string(lineNumber) + ": over the limit of " +
                    std::to_string(data_limits::Lines) + " lines";
            return false;
        }
        // With no '\n' left, substr takes the rest of the text as the last line and the break
        // below ends the loop. A text ending in '\n' is empty after the last remove_prefix, so no
        // extra empty line is counted.
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (nul < line.data() + line.size()) {
            error = "line " + std::to_string(lineNumber) + ": holds a NUL byte; not a text file";
            return false;
        }
        // A false from the handler means it has already set error; it is passed up unchanged.
        if (!handler(lineNumber, line)) {
            return false;
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return true;
}

// Parsing into 64 bits lets a long number such as "FFFFFFFFFF" fail the MaxValue test instead of
// wrapping into 32 bits. The pointer test rejects trailing text: "12x" stops at 'x' and fails.
// value is written only on success, so a failed parse leaves it unchanged.
bool ParseDigits(std::string_view digits, int base, std::uint32_t &value)
{
    if (digits.empty()) {
        return false;
    }
    std::uint64_t parsed = 0;
    const auto [ptr, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed, base);
    if (ec != std::errc() || ptr != digits.data() + digits.size() || parsed > MaxValue) {
        return false;
    }
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

// An assembler number as the headers write them: H'1F', B'0101', D'12',
// 0x1F, or plain hexadecimal (the headers' default radix).
bool ParseIncNumber(std::string_view token, std::uint32_t &value)
{
    // "H'1F'" has size 5, so its digits are substr(2, 2) = "1F", giving 31. "D'12'" gives 12.
    // "0x1F" gives 31. A bare "10" is read as hexadecimal and gives 16.
    token = Trim(token);
    // "H''" passes the size test but yields empty digits, which ParseDigits refuses.
    if (token.size() >= 3 && token[1] == '\'' && token.back() == '\'') {
        const std::string_view digits = token.substr(2, token.size() - 3);
        switch (UpperChar(token[0])) {
        case 'H':
            return ParseDigits(digits, 16, value);
        case 'D':
            return ParseDigits(digits, 10, value);
        case 'B':
            return ParseDigits(digits, 2, value);
        case 'O':
            return ParseDigits(digits, 8, value);
        default:
            return false;
        }
    }
    if (StartsWithNoCase(token, "0x")) {
        return ParseDigits(token.substr(2), 16, value);
    }
    return ParseDigits(token, 16, value);
}

// Linker scripts count in decimal unless "0x" is written, so "0x7FF" and "2047" both give 2047.
bool ParseLkrNumber(std::string_view token, std::uint32_t &value)
{
    token = Trim(token);
    if (StartsWithNoCase(token, "0x")) {
        return ParseDigits(token.substr(2), 16, value);
    }
    return ParseDigits(token, 10, value);
}

std::string LineError(std::size_t line, std::string_view cause)
{
    return "line " + std::to_string(line) + ": " + std::string(cause);
}

std::string LimitError(std::size_t line, std::size_t limit, std::string_view what)
{
    return LineError(line, "over the limit of " + std::to_string(limit) + " " + std::string(what));
}

// Shows a damaged line in a message without flooding it.
std::string Excerpt(std::string_view line)
{
    // Keeps at most the first 40 characters of the trimmed line, turns each non-printing byte into
    // '?', and marks a cut with "...".
    line = Trim(line);
    std::string out;
    for (const char c : line.substr(0, 40)) {
        out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    if (line.size() > 40) {
        out += "...";
    }
    return out;
}

// A symbol is ASCII letters, digits and '_', and may not start with a digit. An empty name is
// refused.
bool IsSymbolName(std::string_view name)
{
    if (name.empty() || (name.front() >= '0' && name.front() <= '9')) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// "__BADRAM H'06',H'09',H'10'-H'12'" in any mix of single addresses and
// ranges.
bool ParseBadRam(std::string_view list, std::vector<IncAddressRange> &out)
{
    // "H'06',H'10'-H'12'" gives {6,6} and {16,18}. An empty item, as after a trailing comma, fails
    // because ParseIncNumber refuses empty text. Ranges parsed before a failing item stay pushed
    // onto out.
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view item = Trim(list.substr(0, comma));
        IncAddressRange range;
        const std::size_t dash = item.find('-');
        if (dash == std::string_view::npos) {
            if (!ParseIncNumber(item, range.first)) {
                return false;
            }
            range.last = range.first;
        } else if (!ParseIncNumber(item.substr(0, dash), range.first) ||
                   !ParseIncNumber(item.substr(dash + 1), range.last) || range.last < range.first) {
            return false;
        }
        out.push_back(range);
        if (comma == std::string_view::npos) {
            return true;
        }
        list.remove_prefix(comma + 1);
    }
}

// The mode decides where a NAME EQU line without a leading '_' goes: Registers into registers,
// Bits into the last bit section, and Config and Other nowhere.
enum class IncMode : std::uint8_t { Registers, Bits, Config, Other };

// The words of a heading comment such as ";----- STATUS Bits -----", without
// the dashes; empty for a comment that is not a heading.
std::string_view HeadingText(std::string_view comment)
{
    // ";----- STATUS Bits -----" gives "STATUS Bits". A comment not starting with ";-", such as
    // ";; note", gives empty, and so does ";---".
    if (comment.size() < 2 || comment[0] != ';' || comment[1] != '-') {
        return {};
    }
    comment.remove_prefix(1);
    while (!comment.empty() && (comment.front() == '-' || IsSpace(comment.front()))) {
        comment.remove_prefix(1);
    }
    while (!comment.empty() && (comment.back() == '-' || IsSpace(comment.back()))) {
        comment.remove_suffix(1);
    }
    return comment;
}

} // namespace

bool ParseIncFile(std::string_view text, IncFile &out, std::string &error)
{
    out = IncFile{};
    error.clear();
    // Registers is the starting mode, so EQU lines that come before any heading are taken as
    // register names.
    IncMode mode = IncMode::Registers;
    // These two flags detect truncation: once a NOLIST is seen, a later LIST must follow, or the
    // file is refused at the end.
    bool sawNoList = false;
    bool sawListAfterNoList = false;
    // Only the depth is tracked; IFDEF conditions are not evaluated, so the lines of every branch
    // are read.
    std::size_t nesting = 0;
    std::size_t bitNames = 0;
    std::size_t settings = 0;
    // Names per file register address, so that no address collects more
    // than a register ever has.
    std::unordered_map<std::uint32_t, std::size_t> namesAt;

    const bool ok = ForEachLine(text, error, [&](std::size_t number, std::string_view raw) {
        const std::string_view line = Trim(raw);
        if (line.empty()) {
            return true;
        }
        // The PIC18 headers' "#define DDRA TRISA": names for an older
        // core's code, no register of their own.
        if (line.front() == '#' && line.size() > 7 && EqualsNoCase(line.substr(0, 7), "#DEFINE") &&
            IsSpace(line[7])) {
            return true;
        }
        if (line.front() == ';') {
            const std::string_view heading = HeadingText(line);
            if (heading.empty()) {
                // A plain comment naming "Configuration Bits" opens an unnamed config section. The
                // next "CONFIG... Options" heading names it, as long as it is still empty.
                if (line.find("Configuration Bits") != std::string_view::npos) {
                    mode = IncMode::Config;
                    out.configSections.push_back({});
                }
                return true;
            }
            // Headings are tested in this order, so "Bank 0" returns to Registers mode before the
            // bit-section fallback below can take "Bank" as a register name.
            if (StartsWithNoCase(heading, "Register Files") || StartsWithNoCase(heading, "Bank")) {
                mode = IncMode::Registers;
            } else if (StartsWithNoCase(heading, "CONFIG") &&
                       heading.find("Options") != std::string_view::npos) {
                mode = IncMode::Config;
                // ";----- CONFIG1 Options -----" gives the word "CONFIG1", stored upper-cased as
                // the section's wordName.
                const std::string_view word = Trim(heading.substr(0, heading.find(' ')));
                // The blank section is reused rather than followed by a new one, so a banner and
                // its CONFIG heading make one section.
                if (!out.configSections.empty() && out.configSections.back().wordName.empty() &&
                    out.configSections.back().settings.empty()) {
                    out.configSections.back().wordName = Upper(word);
                } else {
                    out.configSections.push_back({Upper(word), {}});
                }
            } else if (heading.find("Equates") != std::string_view::npos) {
                mode = IncMode::Other;
            } else {
                // "NAME Bits", or on old headers a bare register name.
                std::string_view name = heading.substr(0, heading.find(' '));
                // A heading whose first word is no symbol, such as one starting with a digit,
                // switches to Other, so the EQU lines under it are dropped.
                if (IsSymbolName(name)) {
                    mode = IncMode::Bits;
                    out.bitSections.push_back({std::string(name), {}});
                } else {
                    mode = IncMode::Other;
                }
            }
            return true;
        }

        // Only the text before the first ';' is code, so a trailing comment on an EQU line is
        // ignored.
        std::string_view code = line.substr(0, line.find(';'));
        code = Trim(code);
        if (code.empty()) {
            return true;
        }
        const std::size_t firstEnd = FindBlank(code);
        const std::string_view first = code.substr(0, firstEnd);
        const std::string_view rest =
            firstEnd == std::string_view::npos ? std::string_view{} : Trim(code.substr(firstEnd));

        // Every directive starts with one of these letters; the many
        // "NAME EQU value" lines of other names skip the comparisons.
        const char lead = UpperChar(first.front());
        const bool mayBeDirective =
            lead == 'L' || lead == 'N' || lead == 'I' || lead == 'E' || lead == 'M' || lead == '_';
        if (mayBeDirective) {
            // A LIST before any NOLIST leaves the flag false. After a NOLIST it sets the flag true
            // until another NOLIST clears it.
            if (EqualsNoCase(first, "LIST")) {
                sawListAfterNoList = sawNoList;
                return true;
            }
            if (EqualsNoCase(first, "NOLIST")) {
                sawNoList = true;
                sawListAfterNoList = false;
                return true;
            }
            if (EqualsNoCase(first, "IFNDEF") || EqualsNoCase(first, "IFDEF")) {
                if (++nesting > data_limits::Nesting) {
                    error = LimitError(number, data_limits::Nesting, "nested IFDEF/IFNDEF");
                    return false;
                }
                return true;
            }
            if (EqualsNoCase(first, "ENDIF")) {
                // An ENDIF with nothing open leaves the count at zero rather than wrapping below
                // it.
                nesting -= nesting > 0 ? 1 : 0;
                return true;
            }
            if (EqualsNoCase(first, "ELSE") || EqualsNoCase(first, "MESSG") ||
                EqualsNoCase(first, "ERROR")) {
                return true;
            }
            // Each __MAXRAM line overwrites the value, so the last one in the file wins.
            if (EqualsNoCase(first, "__MAXRAM")) {
                std::uint32_t value = 0;
                if (!ParseIncNumber(rest, value)) {
                    error =
                        LineError(number, "cannot read the __MAXRAM value '" + Excerpt(rest) + "'");
                    return false;
                }
                out.maxRam = value;
                return true;
            }
            if (EqualsNoCase(first, "__BADRAM")) {
                if (!ParseBadRam(rest, out.badRam)) {
                    error =
                        LineError(number, "cannot read the __BADRAM list '" + Excerpt(rest) + "'");
                    return false;
                }
                // The limit is tested after the whole list is appended, and it counts the ranges
                // of all __BADRAM lines together.
                if (out.badRam.size() > data_limits::BadRamRanges) {
                    error = LimitError(number, data_limits::BadRamRanges, "__BADRAM ranges");
                    return false;
                }
                return true;
            }
        }

        // NAME EQU value
        const std::size_t opEnd = FindBlank(rest);
        const std::string_view op = rest.substr(0, opEnd);
        // Any code line that is not a known directive or NAME EQU value fails the whole file. This
        // includes lines starting with a directive letter that match no directive.
        if (!EqualsNoCase(op, "EQU") || !IsSymbolName(first)) {
            error = LineError(number, "cannot read '" + Excerpt(line) + "'");
            return false;
        }
        IncSymbol symbol{std::string(first), 0};
        const std::string_view valueText =
            opEnd == std::string_view::npos ? std::string_view{} : rest.substr(opEnd);
        if (!ParseIncNumber(valueText, symbol.value)) {
            error = LineError(number, "cannot read the value of " + symbol.name + " '" +
                                          Excerpt(valueText) + "'");
            return false;
        }

        // These names skip the mode switch below. Those that are neither config words, ID
        // locations, device IDs nor Config-mode settings are dropped.
        if (symbol.name.front() == '_') {
            // Read in the file's text, case aside: thousands of a PIC18
            // header's names start with '_'.
            const std::string_view name = first;
            // "_CONFIG", "_CONFIG2", and the PIC18's config bytes "_CONFIG1L".
            const char last = UpperChar(name.back());
            // "_CONFIG1L" (size 9, ending 'L') gives wordNumber substr(7, 1) = "1". "_CONFIG2" has
            // size 8, so byteHalf is false and wordNumber is "2". "_CONFIGL" gives "L", which is
            // no digit, so it is no config word.
            const bool byteHalf = name.size() > 8 && (last == 'L' || last == 'H');
            const std::string_view wordNumber =
                name.size() > 7 + (byteHalf ? 1 : 0)
                    ? name.substr(7, name.size() - 7 - (byteHalf ? 1 : 0))
                    : std::string_view();
            // A word is either bare "_CONFIG" or "_CONFIG" followed by one or two digits, with an
            // optional L/H after them.
            if (EqualsNoCase(name, "_CONFIG") ||
                (StartsWithNoCase(name, "_CONFIG") && !wordNumber.empty() &&
                 wordNumber.size() <= 2 &&
                 std::all_of(wordNumber.begin(), wordNumber.end(),
                             [](char c) { return c >= '0' && c <= '9'; }))) {
                if (out.configWords.size() >= data_limits::ConfigWords) {
                    error = LimitError(number, data_limits::ConfigWords, "config words");
                    return false;
                }
                out.configWords.push_back(std::move(symbol));
            } else if (StartsWithNoCase(name, "_IDLOC")) {
                out.idLocations.push_back(std::move(symbol));
            } else if (StartsWithNoCase(name, "_DEVID")) {
                out.deviceIds.push_back(std::move(symbol));
            } else if (mode == IncMode::Config) {
                if (++settings > data_limits::ConfigSettings) {
                    error = LimitError(number, data_limits::ConfigSettings, "config settings");
                    return false;
                }
                // A setting that comes before any config heading gets an unnamed section of its
                // own.
                if (out.configSections.empty()) {
                    out.configSections.push_back({});
                }
                out.configSections.back().settings.push_back(std::move(symbol));
            }
            return true;
        }
        switch (mode) {
        case IncMode::Registers:
            // The names W and F are never kept as registers; with those two names no register is
            // recorded.
            if (symbol.name != "W" && symbol.name != "F") {
                if (out.registers.size() >= data_limits::Registers) {
                    error = LimitError(number, data_limits::Registers, "register names");
                    return false;
                }
                // Counted per value, so many names for one address fail once they exceed
                // NamesPerAddress, even when the total is under the register limit.
                if (++namesAt[symbol.value] > data_limits::NamesPerAddress) {
                    error = LimitError(number, data_limits::NamesPerAddress,
                                       "names for one register address");
                    return false;
                }
                out.registers.push_back(std::move(symbol));
            }
            break;
        case IncMode::Bits:
            if (++bitNames > data_limits::BitNames) {
                error = LimitError(number, data_limits::BitNames, "bit names");
                return false;
            }
            // Bits mode is set only right after a bit section is pushed, so back() always has a
            // section here.
            out.bitSections.back().bits.push_back(std::move(symbol));
            break;
        case IncMode::Config:
        case IncMode::Other:
            break;
        }
        return true;
    });
    if (!ok) {
        return false;
    }
    if (sawNoList && !sawListAfterNoList) {
        error = "the file ends before its closing LIST line; it looks truncated";
        return false;
    }
    if (out.registers.empty()) {
        error = "no register definitions found";
        return false;
    }
    // Headings with nothing under them (an empty config banner) say nothing.
    std::erase_if(out.configSections,
                  [](const IncConfigSection &section) { return section.settings.empty(); });
    // Reached only with at least one register name and a LIST after any NOLIST. Config sections
    // left without settings have been removed.
    return true;
}

bool ParseLkrFile(std::string_view text, LkrFile &out, std::string &error)
{
    out = LkrFile{};
    error.clear();
    // Names from #DEFINE lines, upper-cased, so #IFDEF tests ignore case.
    std::set<std::string> defined;
    // One entry per open #IFDEF: whether its current branch is read. A line
    // is read when no open branch is skipped, which the count says at once.
    std::vector<bool> active;
    // The number of entries in active that are false. A line is read only when it is zero.
    std::size_t skipped = 0;
    // Counts blocks of every kind together against data_limits::Blocks.
    std::size_t blocks = 0;

    const bool ok = ForEachLine(text, error, [&](std::size_t number, std::string_view raw) {
        // A "//" anywhere cuts the line, including one inside a field value.
        std::string_view line = raw.substr(0, raw.find("//"));
        line = Trim(line);
        if (line.empty()) {
            return true;
        }
        const std::size_t firstEnd = FindBlank(line);
        // The keyword is upper-cased, so "codepage" and "CODEPAGE" read alike.
        const std::string first = Upper(line.substr(0, firstEnd));
        const std::string_view rest =
            firstEnd == std::string_view::npos ? std::string_view{} : Trim(line.substr(firstEnd));

        if (first == "#IFDEF" || first == "#IFNDEF") {
            const bool isDefined = defined.count(Upper(rest.substr(0, FindBlank(rest)))) > 0;
            if (active.size() >= data_limits::Nesting) {
                error = LimitError(number, data_limits::Nesting, "nested #IFDEF/#IFNDEF");
                return false;
            }
            // #IFDEF X is read when X is defined, and #IFNDEF X when it is not. A #DEFINE seen
            // earlier in a skipped branch was never stored.
            active.push_back(first == "#IFDEF" ? isDefined : !isDefined);
            if (!active.back()) {
                ++skipped;
            }
            return true;
        }
        if (first == "#ELSE") {
            if (active.empty()) {
                error = LineError(number, "#ELSE without #IFDEF");
                return false;
            }
            // Flipping a read branch to skipped adds one to skipped, and flipping a skipped branch
            // to read removes one. This keeps the count equal to the false entries.
            if (active.back()) {
                ++skipped;
            } else {
                --skipped;
            }
            active.back() = !active.back();
            return true;
        }
        if (first == "#FI") {
            if (active.empty()) {
                error = LineError(number, "#FI without #IFDEF");
                return false;
            }
            // Closing a skipped branch removes its count; closing a read one leaves skipped as it
            // was.
            if (!active.back()) {
                --skipped;
            }
            active.pop_back();
            return true;
        }
        // Inside a skipped branch every other line is ignored, including #DEFINE and lines that
        // would be errors elsewhere.
        if (skipped > 0) {
            return true;
        }
        if (first == "#DEFINE") {
            defined.insert(Upper(rest.substr(0, FindBlank(rest))));
            return true;
        }
        // These keywords are accepted and ignored; the database takes nothing from them.
        if (first == "LIBPATH" || first == "FILES" || first == "SECTION" || first == "STACK" ||
            first == "INCLUDE") {
            return true;
        }
        std::vector<LkrBlock> *target = nullptr;
        if (first == "CODEPAGE") {
            target = &out.codePages;
        } else if (first == "DATABANK") {
            target = &out.dataBanks;
        } else if (first == "SHAREBANK") {
            target = &out.shareBanks;
        } else if (first == "LINEARMEM") {
            target = &out.linearMemory;
        } else if (first == "ACCESSBANK") {
            // An ACCESSBANK line also sets hasAccessBank, so its presence is known without
            // checking the list.
            out.hasAccessBank = true;
            target = &out.accessBanks;
        } else {
            error = LineError(number, "cannot read '" + Excerpt(line) + "'");
            return false;
        }

        if (++blocks > data_limits::Blocks) {
            error = LimitError(number, data_limits::Blocks, "memory blocks");
            return false;
        }
        LkrBlock block;
        block.line = number;
        bool haveName = false;
        bool haveStart = false;
        bool haveEnd = false;
        std::string_view fields = rest;
        // "NAME=gpr0 START=0x20 END=0x7F PROTECTED" gives name "gpr0", start 32 and end 127, and
        // sets isProtected. A key given twice keeps its last value.
        while (!fields.empty()) {
            const std::size_t end = FindBlank(fields);
            const std::string_view field = fields.substr(0, end);
            fields = end == std::string_view::npos ? std::string_view{} : Trim(fields.substr(end));
            const std::size_t equals = field.find('=');
            const std::string key = Upper(field.substr(0, equals));
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view{} : field.substr(equals + 1);
            if (key == "NAME") {
                block.name = std::string(value);
                // "NAME=" with no value counts as no name and is refused below.
                haveName = !value.empty();
            } else if (key == "START") {
                haveStart = ParseLkrNumber(value, block.start);
                if (!haveStart) {
                    error =
                        LineError(number, "cannot read the START address '" + Excerpt(value) + "'");
                    return false;
                }
            } else if (key == "END") {
                haveEnd = ParseLkrNumber(value, block.end);
                if (!haveEnd) {
                    error =
                        LineError(number, "cannot read the END address '" + Excerpt(value) + "'");
                    return false;
                }
            } else if (key == "PROTECTED") {
                block.isProtected = true;
            }
            // SHADOW=... and other keys carry nothing the database uses.
        }
        // A START or END that fails to parse has already returned, so here only a missing key or
        // an empty NAME is left.
        if (!haveName || !haveStart || !haveEnd) {
            error = LineError(number, first + " needs NAME, START and END");
            return false;
        }
        if (block.end < block.start) {
            error = LineError(number, "END lies before START in '" + Excerpt(line) + "'");
            return false;
        }
        // Data blocks are walked bank by bank and a config block word by
        // word: their span is what one file could make cost.
        if (target != &out.codePages && block.end >= data_limits::DataAddresses) {
            error = LimitError(number, data_limits::DataAddresses, "data addresses");
            return false;
        }
        // A code page whose name holds "CONFIG" in any case fails when END - START reaches
        // ConfigWords, so START 0x2007 with END 0x2007 spans 0 and passes.
        if (target == &out.codePages && Upper(block.name).find("CONFIG") != std::string::npos &&
            block.end - block.start >= data_limits::ConfigWords) {
            error = LimitError(number, data_limits::ConfigWords, "words in a config block");
            return false;
        }
        // target was set by the keyword chain above, so the block goes into the list its keyword
        // names.
        target->push_back(std::move(block));
        return true;
    });
    if (!ok) {
        return false;
    }
    // An #IFDEF still open at the end of the file means the file was cut short.
    if (!active.empty()) {
        error = "the file ends inside an #IFDEF; it looks truncated";
        return false;
    }
    // A script must yield at least one code page; one with only data blocks is refused.
    if (out.codePages.empty()) {
        error = "no CODEPAGE lines found";
        return false;
    }
    return true;
}

} // namespace orvane
