/*
 * Reads Intel HEX and INHX16 text into word maps independently of the program's own reader, runs
 * shell commands in a folder with captured output, and tallies assembler diagnostics. Each line of
 * the reference disassembler is parsed into the same Instruction shape that OurInstruction
 * produces from the program's instruction set, so the two can be compared with ==. Both HEX
 * readers split lines, trim them, validate each record through RecordBytes and collect totals in a
 * HexWords. CompareWord classifies a word that came back from the assembler by trying identical,
 * above-width, alias and five-bit-bank matches in that order.
 */
#include "InteropSupport.h"

// Std
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>

// POSIX
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::interop {
namespace {

// Gives 0 to 15 for a hex digit of either case and -1 otherwise, so callers reject a digit by
// testing the sign.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Returns a narrower view of the same characters, so the text it came from must outlive the
// result; it also strips the '\r' of CRLF lines.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// "0x1f", "31", ".31" (decimal, as the reference tool writes signed
// offsets) and any of them after a minus sign; a negative value comes back
// in two's complement.
bool ParseNumber(std::string_view text, std::uint32_t &value)
{
    text = Trim(text);
    // Example "-.32": the sign and the dot are stripped, 32 is parsed as decimal, and 0u - 32
    // gives 0xFFFFFFE0.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    int base = 10;
    // The size test leaves a bare "0x" unstripped; from_chars then stops after the '0', and the
    // end check below rejects it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    } else if (text.size() > 1 && text[0] == '.') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    // from_chars takes neither a sign nor a prefix, which is why both are removed first; an
    // overflow reports an error code rather than wrapping.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (negative) {
        value = 0u - value;
    }
    // Trailing text such as "W" or "++" makes the whole number fail, not just a partial read.
    return ec == std::errc() && end == text.data() + text.size();
}

// The operand of MOVIW/MOVWI as the reference tool writes it: "++0",
// "--0x1", "0x1++", "0--" or "-.32[1]", turned into the canonical form
// OurInstruction gives.
bool ParseIndirect(std::string mnemonic, std::string_view operand, Instruction &out)
{
    operand = Trim(operand);
    // The shortest forms accepted, such as "++0", are three characters long.
    if (operand.size() < 3) {
        return false;
    }
    std::uint32_t n = 0;
    std::uint32_t k = 0;
    const std::string_view head = operand.substr(0, 2);
    const std::string_view tail = operand.substr(operand.size() - 2);
    // "--0x1" gives "movwi --fsr" {1}; the prefix form is tried before the postfix and indexed
    // forms.
    if (head == "++" || head == "--") {
        if (!ParseNumber(operand.substr(2), n)) {
            return false;
        }
        out = {mnemonic + " " + std::string(head) + "fsr", {n}};
        return true;
    }
    if (tail == "++" || tail == "--") {
        if (!ParseNumber(operand.substr(0, operand.size() - 2), n)) {
            return false;
        }
        out = {mnemonic + " fsr" + std::string(tail), {n}};
        return true;
    }
    // For "-.32[1]", open is 4, k parses "-.32" to 0xFFFFFFE0 and n parses "1", the length
    // excluding the closing ']'. "[1]" fails because the empty offset is rejected.
    const std::size_t open = operand.find('[');
    if (open == std::string_view::npos || operand.back() != ']' ||
        !ParseNumber(operand.substr(0, open), k) ||
        !ParseNumber(operand.substr(open + 1, operand.size() - open - 2), n)) {
        return false;
    }
    // The order {k, n} matches what OurInstruction gives for IndirectOffset.
    out = {mnemonic + " k[fsr]", {k, n}};
    return true;
}

// The bytes of one record (its text from the ':'), or nothing where a digit
// is not hex, the digits are odd in number or too few for a record, or the
// checksum does not add up.
std::optional<std::vector<std::uint8_t>> RecordBytes(std::string_view record)
{
    // A record is ':' plus pairs of digits, so its length is odd; 11 characters is the minimum,
    // covering count, two address bytes, type and checksum.
    if ((record.size() % 2) != 1 || record.size() < 11) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    unsigned sum = 0;
    // Starts after the ':' and steps a pair at a time; the odd total length means no digit is left
    // without a partner.
    for (std::size_t i = 1; i + 1 < record.size(); i += 2) {
        const int hi = HexValue(record[i]);
        const int lo = HexValue(record[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        sum += bytes.back();
    }
    // All bytes including the checksum must sum to 0 modulo 256; ":00000001FF" sums to 0x100.
    if ((sum & 0xFF) != 0) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

HexWords ParseInhx16(std::string_view text)
{
    HexWords result;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::string_view record = Trim(line);
        // Lines that do not start with ':', such as comments, are skipped without counting as bad.
        if (record.empty() || record[0] != ':') {
            continue;
        }
        const std::optional<std::vector<std::uint8_t>> read = RecordBytes(record);
        // Data records count words, the others bytes.
        const std::size_t dataBytes =
            !read ? 0 : ((*read)[3] == 0x00 ? 2 * std::size_t{(*read)[0]} : (*read)[0]);
        // ":010FFF000FEEF4" yields 7 bytes with count 1: 2 data bytes plus 5 fits. Non-data
        // records pass only when their count matches in bytes, and they are then ignored.
        if (!read || read->size() != dataBytes + 5) {
            ++result.badRecords;
            continue;
        }
        const std::vector<std::uint8_t> &f = *read;
        if (f[3] == 0x00) {
            ++result.dataRecords;
            // The address is already a word address and is not halved, unlike in ParseIntelHex.
            const std::uint32_t address = (std::uint32_t{f[1]} << 8) | f[2];
            for (std::uint32_t i = 0; i < f[0]; ++i) {
                // The high byte comes first; a later record at the same address overwrites an
                // earlier one.
                result.words[address + i] = (std::uint32_t{f[4 + 2 * i]} << 8) | f[5 + 2 * i];
            }
        }
    }
    return result;
}

HexWords ParseIntelHex(std::string_view text)
{
    HexWords result;
    // Bytes are gathered by byte address before pairing, so a word whose halves come from
    // different records still forms.
    std::map<std::uint32_t, std::uint8_t> bytes;
    // Set by a type 04 record and kept for all following data records.
    std::uint32_t upper = 0;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::string_view record = Trim(line);
        if (record.empty() || record[0] != ':') {
            continue;
        }
        const std::optional<std::vector<std::uint8_t>> read = RecordBytes(record);
        // Here the count is in bytes, so the word-count record ":010FFF000FEEF4" (7 bytes,
        // expecting 6) is bad.
        if (!read || read->size() != std::size_t{(*read)[0]} + 5) {
            ++result.badRecords;
            continue;
        }
        const std::vector<std::uint8_t> &fields = *read;
        const std::uint32_t count = fields[0];
        const std::uint32_t address = (std::uint32_t{fields[1]} << 8) | fields[2];
        const std::uint32_t type = fields[3];
        if (type == 0x00) {
            ++result.dataRecords;
            for (std::uint32_t i = 0; i < count; ++i) {
                // After ":020000040001" sets upper to 1, address 0 lands at byte 0x10000, which is
                // word 0x8000.
                bytes[(upper << 16) + address + i] = fields[4 + i];
            }
        } else if (type == 0x04 && count == 2) {
            upper = (std::uint32_t{fields[4]} << 8) | fields[5];
        }
    }
    for (auto it = bytes.begin(); it != bytes.end(); ++it) {
        const std::uint32_t byteAddress = it->first;
        // An odd byte is lone only when its even partner is missing; otherwise it was already used
        // with that partner.
        if ((byteAddress & 1u) != 0) {
            if (bytes.find(byteAddress - 1) == bytes.end()) {
                ++result.loneBytes;
            }
            continue;
        }
        const auto high = bytes.find(byteAddress + 1);
        if (high == bytes.end()) {
            ++result.loneBytes;
            continue;
        }
        // The low byte sits at the even address: bytes 00 then 28 at 0 and 1 form word 0x2800 at
        // word 0, and byte address 0x20 becomes word 0x10.
        result.words[byteAddress / 2] = it->second | (std::uint32_t{high->second} << 8);
    }
    return result;
}

std::string ReadTextFile(const std::filesystem::path &path)
{
    // Binary mode keeps the text byte for byte; failing to open throws instead of returning empty
    // text.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

CommandResult RunIn(const std::filesystem::path &dir, const std::string &command)
{
    const std::filesystem::path outFile = dir / ".command.out";
    const std::filesystem::path errFile = dir / ".command.err";
    // The braces group the command, so the redirections catch the output of every part of a
    // compound command.
    const std::string line = "cd '" + dir.string() + "' && { " + command + " ; } >'" +
                             outFile.string() + "' 2>'" + errFile.string() + "'";
    // -1 means no shell could be run; exitCode then stays at its default of -1.
    const int status = std::system(line.c_str());
    CommandResult result;
    if (status != -1 && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (status != -1 && WIFSIGNALED(status)) {
        result.exitCode = 128 + WTERMSIG(status);
    }
    // The error-code overloads keep a missing file from throwing, though ReadTextFile can still
    // throw.
    std::error_code ec;
    if (std::filesystem::exists(outFile, ec)) {
        result.out = ReadTextFile(outFile);
    }
    if (std::filesystem::exists(errFile, ec)) {
        result.err = ReadTextFile(errFile);
    }
    std::filesystem::remove(outFile, ec);
    std::filesystem::remove(errFile, ec);
    return result;
}

bool ToolAvailable(const std::string &name)
{
    // command -v exits with 0 only when the shell can find the name.
    const std::string line = "command -v '" + name + "' >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

std::map<std::string, int> CountDiagnostics(std::string_view assemblerOutput)
{
    // Static, so the pattern is compiled once for all calls.
    static const std::regex pattern(R"((Error|Warning|Message)\[(\d+)\])");
    std::map<std::string, int> counts;
    const std::string text(assemblerOutput);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        // Occurrences with the same kind and number share a key, such as "Warning[220]".
        ++counts[(*it)[1].str() + "[" + (*it)[2].str() + "]"];
    }
    return counts;
}

std::string DiagnosticsText(const std::map<std::string, int> &counts)
{
    if (counts.empty()) {
        return "none";
    }
    std::string text;
    // The map iterates in key order: {"Error[113]": 1, "Warning[220]": 2} gives "Error[113] x1,
    // Warning[220] x2".
    for (const auto &[name, count] : counts) {
        if (!text.empty()) {
            text += ", ";
        }
        text += name + " x" + std::to_string(count);
    }
    return text;
}

std::string ToText(const Instruction &instruction)
{
    std::string text = instruction.mnemonic.empty() ? "<no match>" : instruction.mnemonic;
    for (std::size_t i = 0; i < instruction.operands.size(); ++i) {
        char number[16];
        // {"addwf", {0x20, 1}} gives "addwf 0x20, 0x1"; 16 characters hold ", 0x", eight digits
        // and the terminator.
        std::snprintf(number, sizeof number, "%s0x%X", i == 0 ? " " : ", ",
                      instruction.operands[i]);
        text += number;
    }
    return text;
}

Instruction OurInstruction(const InstructionSet &set, std::uint32_t word, std::uint32_t address)
{
    const DecodedInstruction decoded = DecodeInstruction(&set, word, address);
    Instruction result;
    // The empty mnemonic is what CompareWord reads as no instruction.
    if (decoded.entry == nullptr) {
        return result;
    }
    const InstructionEntry &e = *decoded.entry;
    std::string mnemonic(e.mnemonic.data());
    for (char &c : mnemonic) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    switch (e.kind) {
    case OperandKind::Literal:
    case OperandKind::CallTarget:
    case OperandKind::GotoTarget:
        result.operands = {decoded.k};
        break;
    case OperandKind::FileBit:
        result.operands = {decoded.f, decoded.b};
        break;
    case OperandKind::FileDest:
        // Any nonzero destination becomes 1, so only 0 and 1 reach the comparison.
        result.operands = {decoded.f, decoded.d != 0 ? 1u : 0u};
        break;
    case OperandKind::FileOnly:
        result.operands = {decoded.f};
        break;
    case OperandKind::Port:
        result.operands = {decoded.k};
        break;
    case OperandKind::NoOperand:
        break;
    case OperandKind::Blank:
        mnemonic = "<blank>";
        break;
    case OperandKind::BankSelect:
    case OperandKind::WideBankSelect:
    case OperandKind::PageSelect:
        result.operands = {decoded.k};
        break;
    case OperandKind::RelativeTarget:
        // The target is absolute, so the address matters: 0x32FF at 3 gives 0x103, and 0x33FE at 0
        // gives 0xFFFFFFFF.
        result.operands = {static_cast<std::uint32_t>(decoded.target)};
        break;
    default: // the 16-bit core's forms: compared in Pic18DecodeTest
        break;
    case OperandKind::FsrAdd:
        result.operands = {decoded.n, static_cast<std::uint32_t>(decoded.offset)};
        break;
    case OperandKind::IndirectModify: {
        static constexpr const char *Forms[] = {" ++fsr", " --fsr", " fsr++", " fsr--"};
        // The low two bits of k pick the suffix in the order listed.
        mnemonic += Forms[decoded.k & 3u];
        result.operands = {decoded.n};
        break;
    }
    case OperandKind::IndirectOffset:
        mnemonic += " k[fsr]";
        // Offset before FSR, the same order ParseIndirect produces.
        result.operands = {static_cast<std::uint32_t>(decoded.offset), decoded.n};
        break;
    }
    result.mnemonic = mnemonic;
    return result;
}

bool ParseReferenceLine(std::string_view line, ReferenceLine &parsed)
{
    // The comment is cut first, so text like "; 'P'" never reaches the operand parsing.
    if (const std::size_t comment = line.find(';'); comment != std::string_view::npos) {
        line = line.substr(0, comment);
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    ReferenceLine result;
    const std::string_view addressText = Trim(line.substr(0, colon));
    // The address is always read as hex through the added prefix: "000d" becomes 0xD.
    if (addressText.empty() || !ParseNumber("0x" + std::string(addressText), result.address)) {
        return false;
    }
    std::istringstream rest{std::string(line.substr(colon + 1))};
    std::string wordText;
    std::string mnemonic;
    // The word is the first token after the colon and is also read as hex; the mnemonic is the
    // next token.
    if (!(rest >> wordText >> mnemonic) || !ParseNumber("0x" + wordText, result.word)) {
        return false;
    }
    for (char &c : mnemonic) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    result.instruction.mnemonic = mnemonic;
    // Data lines still have their operands parsed below, like any instruction.
    result.data = mnemonic == "dw" || mnemonic == "db" || mnemonic == "data";
    std::string operands;
    std::getline(rest, operands);
    // These operands are not comma lists, so they take their own parser.
    if (mnemonic == "moviw" || mnemonic == "movwi") {
        if (!ParseIndirect(mnemonic, operands, result.instruction)) {
            return false;
        }
        parsed = result;
        return true;
    }
    std::string_view remaining = Trim(operands);
    // Every comma-separated piece must be a number; "movlw W" fails on "W".
    while (!remaining.empty()) {
        const std::size_t comma = remaining.find(',');
        std::uint32_t value = 0;
        if (!ParseNumber(remaining.substr(0, comma), value)) {
            return false;
        }
        result.instruction.operands.push_back(value);
        remaining =
            comma == std::string_view::npos ? std::string_view() : remaining.substr(comma + 1);
    }
    // ADDFSR names its FSR by the register's address, 4 or 6.
    if (mnemonic == "addfsr" && !result.instruction.operands.empty()) {
        std::uint32_t &fsr = result.instruction.operands[0];
        if (fsr != 4 && fsr != 6) {
            return false;
        }
        // Address 4 becomes FSR 0 and 6 becomes FSR 1, matching OurInstruction; 5 was rejected
        // above.
        fsr = fsr == 4 ? 0 : 1;
    }
    parsed = result;
    return true;
}

const char *OutcomeName(WordOutcome outcome)
{
    switch (outcome) {
    case WordOutcome::Identical:
        return "identical";
    case WordOutcome::AliasEqual:
        return "alias-equal";
    case WordOutcome::AboveWidth:
        return "above-width";
    case WordOutcome::BlankAbsent:
        return "blank-absent";
    case WordOutcome::FiveBitBank:
        return "five-bit-bank";
    case WordOutcome::Differing:
        return "differing";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

bool IsBlankForSet(const InstructionSet &set, std::uint32_t word)
{
    // A word counts as blank when every bit of the LowMask for the set's width is set; higher bits
    // are ignored.
    const std::uint32_t width = LowMask(static_cast<std::uint8_t>(set.wordWidth));
    return (word & width) == width;
}

WordOutcome CompareWord(const InstructionSet &set, std::uint32_t written, const std::uint32_t *back)
{
    if (back == nullptr) {
        // Only the 14-bit blank 0x3FFF may be missing; on other widths a missing word is a
        // difference.
        return set.wordWidth == 14 && written == 0x3FFF ? WordOutcome::BlankAbsent
                                                        : WordOutcome::Differing;
    }
    if (*back == written) {
        return WordOutcome::Identical;
    }
    const std::uint32_t width = LowMask(static_cast<std::uint8_t>(set.wordWidth));
    // Catches only drops: the returned word has nothing outside the mask and equals the written
    // word masked, as PIC10xx 0x3FEE returning 0x0FEE.
    if ((*back & ~width) == 0 && (written & width) == *back) {
        return WordOutcome::AboveWidth;
    }
    const Instruction ours = OurInstruction(set, written);
    // Needs a real row, matching decoded operands and the same table row for both words, as
    // PIC14xx 0x0101 returning 0x0103 does.
    if (!ours.mnemonic.empty() && ours.mnemonic != "<blank>" && (*back & ~width) == 0 &&
        ours == OurInstruction(set, *back) &&
        LookupInstruction(&set, written) == LookupInstruction(&set, *back)) {
        return WordOutcome::AliasEqual;
    }
    const DecodedInstruction decoded = DecodeInstruction(&set, written);
    // 0x017E decodes to k 0x3E; 0x20 | (0x3E & 0x1F) is 0x3E, so only that word back qualifies.
    if (decoded.entry != nullptr && decoded.entry->kind == OperandKind::WideBankSelect &&
        *back == (0x0020u | (decoded.k & 0x1Fu))) {
        return WordOutcome::FiveBitBank;
    }
    return WordOutcome::Differing;
}

std::string Hex(std::uint32_t value)
{
    char text[16];
    // At least four digits, more for larger values.
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string TestName(std::string_view file)
{
    std::string name;
    for (const char c : file) {
        // "p16f84a.hex" becomes "p16f84a_hex" and then "p16f84a".
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    // The size test keeps a name that is only "_hex" from becoming empty.
    if (name.size() > 4 && name.ends_with("_hex")) {
        name.resize(name.size() - 4);
    }
    return name;
}

} // namespace orvane::interop
