#pragma once

// lib
#include "isa/InstructionSet.h"
#include "listing/Listing.h"

// Std
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// Every piece of text the engine makes: instruction lines, DW and FILL, org
// lines, the listing header and the memory view's rows. Operands print in
// upper-case hex, org addresses in lower case, as the listing has always
// done. The Append and Put forms write into a caller's buffer without
// allocating; PutLineCapacity bytes always suffice for one code line.

inline constexpr std::size_t PutLineCapacity = 160;

namespace printer {

// Both hex digits of every byte value, upper and lower case.
struct DigitPairs {
    char upper[512];
    char lower[512];
};
inline constexpr DigitPairs Pairs = [] {
    DigitPairs pairs{};
    constexpr char Upper[] = "0123456789ABCDEF";
    constexpr char Lower[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 256; ++i) {
        pairs.upper[2 * i] = Upper[i >> 4];
        pairs.upper[2 * i + 1] = Upper[i & 0xFu];
        pairs.lower[2 * i] = Lower[i >> 4];
        pairs.lower[2 * i + 1] = Lower[i & 0xFu];
    }
    return pairs;
}();

// PutHex's digits, without "0x".
char *PutHexDigits(char *out, std::uint32_t value, int minDigits);

} // namespace printer

// "0x" and the value in upper-case hex with at least minDigits digits, as
// printf's "0x%0*X". Returns the end of what it wrote. The operands' usual
// two and four digits come straight from the table.
inline char *PutHex(char *out, std::uint32_t value, int minDigits)
{
    out[0] = '0';
    out[1] = 'x';
    if (minDigits == 4 && value <= 0xFFFFu) {
        std::memcpy(out + 2, printer::Pairs.upper + 2 * (value >> 8), 2);
        std::memcpy(out + 4, printer::Pairs.upper + 2 * (value & 0xFFu), 2);
        return out + 6;
    }
    if (minDigits == 2 && value <= 0xFFu) {
        std::memcpy(out + 2, printer::Pairs.upper + 2 * value, 2);
        return out + 4;
    }
    return printer::PutHexDigits(out + 2, value, minDigits);
}

// "0xHHHH, " for each of eight words below 0x10000, as PutHex with four
// digits and a separator after each: 64 characters. Returns the end.
char *PutEightHexWords(char *out, const std::uint32_t *words);

// One line of text, built in place and kept from line to line: once it has
// grown to the longest line, writing a line allocates nothing. Room hands
// out space at the end for a Put function to write into; EndAt says where
// the writing stopped.
class LineBuffer {
public:
    LineBuffer() : data_(std::make_unique<char[]>(InitialRoom)), room_(InitialRoom) {}
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] std::string_view View() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }
    // Cuts the text back to its first size characters (size is at most size()).
    void resize(std::size_t size) { size_ = size; }

    // At least extra writable characters after the text; a pointer into the
    // buffer is good until the next Room.
    [[nodiscard]] char *Room(std::size_t extra)
    {
        if (extra > room_ - size_) [[unlikely]] {
            Grow(extra);
        }
        return data_.get() + size_;
    }
    // The text now ends at end, inside the room the last Room gave.
    void EndAt(const char *end) { size_ = static_cast<std::size_t>(end - data_.get()); }

    LineBuffer &append(std::string_view text)
    {
        char *at = Room(text.size());
        if (!text.empty()) { // an empty view may hold no pointer, which memcpy must not get
            std::memcpy(at, text.data(), text.size());
        }
        size_ += text.size();
        return *this;
    }
    LineBuffer &append(std::size_t count, char c)
    {
        std::memset(Room(count), c, count);
        size_ += count;
        return *this;
    }
    void push_back(char c)
    {
        *Room(1) = c;
        ++size_;
    }
    LineBuffer &assign(std::string_view text)
    {
        size_ = 0;
        return append(text);
    }
    // PutHex's text.
    LineBuffer &AppendHex(std::uint32_t value, int minDigits)
    {
        EndAt(PutHex(Room(16), value, minDigits));
        return *this;
    }
    // The value in decimal, as std::to_string.
    LineBuffer &AppendDecimal(std::uint64_t value);
    // Spaces up to column, or one where the text reaches it already, and
    // "; ": where a comment starts. The spaces go in one piece of the
    // column's width, which takes no call where the column is a constant.
    LineBuffer &OpenComment(std::size_t column)
    {
        const std::size_t pad = size_ < column ? column - size_ : 1;
        char *at = Room(std::max<std::size_t>(column, 1) + 2);
        std::memset(at, ' ', std::max<std::size_t>(column, 1));
        at[pad] = ';';
        at[pad + 1] = ' ';
        size_ += pad + 2;
        return *this;
    }

private:
    static constexpr std::size_t InitialRoom = 256;
    void Grow(std::size_t extra);

    std::unique_ptr<char[]> data_;
    std::size_t room_ = 0;
    std::size_t size_ = 0;
};

// The line for a decoded word, without a line end (the stored word is needed
// for FILL and DW lines). Returns nullptr when the word prints no line: the
// blank word 0x3FFF of a 14-bit set. out needs PutLineCapacity bytes.
char *PutInstruction(char *out, const InstructionSet &set, const DecodedInstruction &decoded,
                     std::uint32_t word);

// The same, appended to a string; false when the word prints no line.
bool FormatInstruction(const InstructionSet &set, const DecodedInstruction &decoded,
                       std::uint32_t word, std::string &out);

// "    org    0x%x": the address in lower-case hex without leading zeros.
char *PutOrg(char *out, std::uint32_t address);

// One row of the memory view: "%05u:     0x%04X" with the address and word.
[[nodiscard]] std::string FormatMemoryRow(std::uint32_t address, std::uint32_t word);

// The instruction line of a word with every operand handed to a symbolizer
// first: the one way labels and register and bit names reach operands.

// What an operand of an instruction line stands for.
enum class OperandRole : std::uint8_t {
    Literal,     // k of MOVLW, RETLW, ADDLW ..., LFSR and ADDULNK
    PageLiteral, // MOVLP's k
    BankLiteral, // MOVLB's k
    Target,      // a CALL or GOTO address
    Relative,    // a relative branch's target address ("$-0x02" before address 0)
    File,        // a file register address
    Bit,         // a bit number of the file operand before it
    Destination, // W or F
    Access,      // ACCESS or BANKED
    Fast,        // FAST
    Fsr,         // FSR0 or FSR1 (ADDFSR, MOVIW, MOVWI)
    FsrNumber,   // the n of LFSR, ADDFSR and SUBFSR on the 16-bit core
    Offset,      // a signed offset from an FSR, or the extended set's [offset]
    StackOffset, // [z] of MOVSF and MOVSS
};

struct InstructionOperand {
    OperandRole role = OperandRole::Literal;
    // The field the operand prints: f, b, d, a, s, n, k or k2; a target
    // address; a signed offset as its two's complement.
    std::uint32_t value = 0;
    std::string_view number; // the plain listing's text of it
};

class OperandSymbolizer {
public:
    virtual ~OperandSymbolizer() = default;
    // The text printed for the operand: operand.number keeps the plain
    // listing's. Called for every operand of a line, in the order they print;
    // the view must stay valid until the next call.
    [[nodiscard]] virtual std::string_view Symbolize(const DecodedInstruction &decoded,
                                                     const InstructionOperand &operand) = 0;
};

// PutInstruction's line appended to out, its operands through the
// symbolizer. operandColumn 0 puts one space between mnemonic and operands,
// as the plain listing does; a column pads the line to it from the line's
// start (at least one space). A word that is data (DW) or blank (FILL) has
// no operands to name and prints as in the plain listing. False when the
// word prints no line.
bool AppendInstruction(LineBuffer &out, const InstructionSet &set,
                       const DecodedInstruction &decoded, std::uint32_t word,
                       OperandSymbolizer &symbolizer, std::size_t operandColumn = 0);
bool AppendInstruction(std::string &out, const InstructionSet &set,
                       const DecodedInstruction &decoded, std::uint32_t word,
                       OperandSymbolizer &symbolizer, std::size_t operandColumn = 0);

// ---- the frame around the code, which every listing shares ----

inline constexpr std::string_view RuleLine =
    ";--------------------------------------------------------";

// "NAME                         EQU     H'0004'": the name padded to 29
// columns (one space at least), the value in four or more hex digits.
[[nodiscard]] std::string EquLine(std::string_view name, std::uint32_t value);
void WriteEquate(ListingSink &sink, std::string_view name, std::uint32_t value);

// A rule, "; title", a rule.
void WriteBanner(ListingSink &sink, std::string_view title);

// The comment block that opens a listing: who made it, the version, when.
void WriteCreatedBlock(ListingSink &sink, std::string_view createdBy, std::string_view createdOn);

// A blank line, "    org    0x...", a blank line.
void WriteOrgBlock(ListingSink &sink, std::uint32_t address);

// The lines after the code: a blank line and END.
void WriteTrailer(ListingSink &sink);

// The plain listing's header, before any equate a set adds: the comment
// block, LIST, the W and F equates and the code banner.
inline constexpr std::size_t HeaderLineCount = 22;

// The equates the set's operands need besides W and F: FSR0 and FSR1 for
// the enhanced mid-range cores; the bank and return modes of the 16-bit
// core; none for the others.
struct Equate {
    std::string_view name;
    std::uint32_t value;
};
[[nodiscard]] std::span<const Equate> ExtraEquates(const InstructionSet &set);

// The "Equ" banner, W, F and the set's extra equates, and a blank line: what
// a listing without a processor header defines for its operands.
void WriteCoreEquates(ListingSink &sink, const InstructionSet &set);

// The "Created On" text of a moment: ISO 8601 date and time in local time,
// "2026-12-13 21:30:05", the same whatever the locale.
[[nodiscard]] std::string FormatCreatedOn(std::int64_t secondsSinceEpoch);

} // namespace orvane
