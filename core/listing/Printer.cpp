#include "listing/Printer.h"

// lib
#include "Version.h"

// Std
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane {
namespace {

char *PutText(char *out, std::string_view text)
{
    if (!text.empty()) { // an empty view may hold no pointer, which memcpy must not get
        std::memcpy(out, text.data(), text.size());
    }
    return out + text.size();
}

using printer::Pairs;

// The hex digits of value, at least minDigits of them (zeros beyond the
// eighth), from the pairs table of the case wanted.
char *PutDigits(char *out, std::uint32_t value, int minDigits, const char *pairs)
{
    const int needed = value == 0 ? 1 : static_cast<int>(std::bit_width(value) + 3) / 4;
    const int width = std::max(needed, minDigits);
    char *end = out + width;
    char *at = end;
    // Two digits a step from the right; the leading zeros past the value's
    // own digits come from the zero bits shifted in.
    std::uint64_t rest = value;
    while (at - out >= 2) {
        at -= 2;
        std::memcpy(at, pairs + 2 * (rest & 0xFFu), 2);
        rest >>= 8;
    }
    if (at != out) {
        *out = pairs[2 * (rest & 0xFu) + 1];
    }
    return end;
}

// A signed operand: "-0x20", "0x1F".
char *PutSigned(char *out, std::int32_t value, int minDigits)
{
    if (value < 0) {
        *out++ = '-';
        return PutHex(out, static_cast<std::uint32_t>(-static_cast<std::int64_t>(value)),
                      minDigits);
    }
    return PutHex(out, static_cast<std::uint32_t>(value), minDigits);
}

inline char *HexInto(char *out, std::uint32_t value, int minDigits)
{
    return PutHex(out, value, minDigits);
}

} // namespace

char *printer::PutHexDigits(char *out, std::uint32_t value, int minDigits)
{
    if (minDigits <= 5 && value > 0xFFFFu && value <= 0xFFFFFu) {
        // The full image's five-digit addresses.
        out[0] = Pairs.upper[2 * (value >> 16) + 1];
        std::memcpy(out + 1, Pairs.upper + 2 * ((value >> 8) & 0xFFu), 2);
        std::memcpy(out + 3, Pairs.upper + 2 * (value & 0xFFu), 2);
        return out + 5;
    }
    return PutDigits(out, value, minDigits, Pairs.upper);
}

char *PutEightHexWords(char *out, const std::uint32_t *words)
{
#if defined(__SSE2__)
    // Four words a step, one to each 32-bit lane: the lane's nibbles, most
    // significant first, one to a byte; then digits; then each lane's four
    // digits between "0x" and ", " in a 64-bit lane.
    const __m128i nibble = _mm_set1_epi32(0xF);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i letters = _mm_set1_epi8('A' - '0' - 10);
    const __m128i frame = _mm_set1_epi64x(0x202C000000007830); // "0x", ", "
    for (int half = 0; half < 2; ++half) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + 4 * half));
        const __m128i n = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(w, 12), nibble),
                         _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(w, 8), nibble), 8)),
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(w, 4), nibble), 16),
                         _mm_slli_epi32(_mm_and_si128(w, nibble), 24)));
        const __m128i digits =
            _mm_add_epi8(_mm_add_epi8(n, zero), _mm_and_si128(_mm_cmpgt_epi8(n, nine), letters));
        const __m128i none = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32 * half),
                         _mm_or_si128(_mm_slli_epi64(_mm_unpacklo_epi32(digits, none), 16), frame));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32 * half + 16),
                         _mm_or_si128(_mm_slli_epi64(_mm_unpackhi_epi32(digits, none), 16), frame));
    }
    return out + 64;
#else
    for (int i = 0; i < 8; ++i) {
        out = PutHex(out, words[i], 4);
        *out++ = ',';
        *out++ = ' ';
    }
    return out;
#endif
}

char *PutOrg(char *out, std::uint32_t address)
{
    out = PutText(out, "    org    0x");
    return PutDigits(out, address, 1, Pairs.lower);
}

namespace {

// The text of an operand or of a fixed part of a line, written at out; each
// returns the end of what it wrote.
auto Hex(std::uint32_t value, int minDigits)
{
    return [=](char *out) { return HexInto(out, value, minDigits); };
}

auto Signed(std::int32_t value)
{
    return [=](char *out) { return PutSigned(out, value, 2); };
}

auto Fixed(std::string_view text)
{
    return [=](char *out) { return PutText(out, text); };
}

// A target the line names as an address, or, where a relative branch goes
// back past address 0 and has none, as "$-" and its distance from the line.
auto TargetText(std::int64_t target, std::uint32_t distanceBack)
{
    return [=](char *out) {
        if (target >= 0) {
            return PutHex(out, static_cast<std::uint32_t>(target), 4);
        }
        return PutHex(PutText(out, "$-"), distanceBack, 2);
    };
}

// Where a line is printed. The plain listing writes into a buffer of
// PutLineCapacity bytes with every operand as its number; the symbolic
// listing into a string, each operand through its symbolizer. One body of
// printing (PrintInstruction) serves both.
struct BufferLine {
    char *at;

    template <class Write> void Put(Write write) { at = write(at); }
    void Text(std::string_view text) { at = PutText(at, text); }
    void Char(char c) { *at++ = c; }
    void AfterMnemonic() { *at++ = ' '; }
    template <class Write> void Operand(OperandRole /*role*/, std::uint32_t /*value*/, Write write)
    {
        at = write(at);
    }
};

// The line in a LineBuffer, each operand through the symbolizer: the number
// is written in place, and stays where the symbolizer keeps it.
class SymbolizedLine {
public:
    SymbolizedLine(LineBuffer &out, OperandSymbolizer &symbolizer,
                   const DecodedInstruction &decoded, std::size_t operandColumn)
        : out_(out), symbolizer_(symbolizer), decoded_(decoded), column_(operandColumn),
          start_(out.size())
    {
    }

    template <class Write> void Put(Write write) { out_.EndAt(write(out_.Room(PieceCapacity))); }
    void Text(std::string_view text) { out_.append(text); }
    void Char(char c) { out_.push_back(c); }
    void AfterMnemonic()
    {
        const std::size_t used = out_.size() - start_;
        const std::size_t pad = column_ > used ? column_ - used : 1;
        if (pad > Spaces.size()) {
            out_.append(pad, ' ');
            return;
        }
        // A fixed-size copy, which takes no call.
        char *at = out_.Room(Spaces.size());
        std::memcpy(at, Spaces.data(), Spaces.size());
        out_.EndAt(at + pad);
    }
    template <class Write> void Operand(OperandRole role, std::uint32_t value, Write write)
    {
        char *number = out_.Room(PieceCapacity);
        const char *end = write(number);
        const std::string_view named = symbolizer_.Symbolize(
            decoded_,
            InstructionOperand{role, value,
                               std::string_view(number, static_cast<std::size_t>(end - number))});
        if (named.data() >= number && named.data() + named.size() <= end) {
            // The number, or a part of it: no room is asked for, which could
            // move it.
            std::memmove(number, named.data(), named.size());
            out_.EndAt(number + named.size());
            return;
        }
        out_.append(named);
    }

private:
    // Room for any one number or fixed piece of a line.
    static constexpr std::size_t PieceCapacity = 32;
    static constexpr std::string_view Spaces = "                ";

    LineBuffer &out_;
    OperandSymbolizer &symbolizer_;
    const DecodedInstruction &decoded_;
    std::size_t column_;
    std::size_t start_;
};

template <class Line> void Fsr(Line &line, std::uint32_t n)
{
    const char name[] = {'F', 'S', 'R', static_cast<char>('0' + (n & 1u))};
    line.Operand(OperandRole::Fsr, n, Fixed(std::string_view(name, sizeof name)));
}

// The 16-bit core's file operand: "0x20, ACCESS", "0x20, BANKED", or
// "[0x20]" where the extended set reads an access-bank address below 0x60
// as an offset from FSR2. between prints what goes after the address: the
// destination or the bit number, which come before the bank in the
// assembler's order.
template <class Line, class Between>
void AccessOperand(Line &line, const InstructionSet &set, const DecodedInstruction &decoded,
                   Between between)
{
    if (set.indexedOffsets && decoded.a == 0 && decoded.f < 0x60) {
        line.Char('[');
        line.Operand(OperandRole::Offset, decoded.f, Hex(decoded.f, 2));
        line.Char(']');
        between();
        return;
    }
    line.Operand(OperandRole::File, decoded.f, Hex(decoded.f, 2));
    between();
    line.Text(", ");
    line.Operand(OperandRole::Access, decoded.a, Fixed(decoded.a != 0 ? "BANKED" : "ACCESS"));
}

template <class Line> void StackOffset(Line &line, std::uint32_t z)
{
    line.Char('[');
    line.Operand(OperandRole::StackOffset, z, Hex(z, 2));
    line.Char(']');
}

std::string_view MnemonicOf(const InstructionEntry &e)
{
    // At most 99 characters and a terminating zero in the row.
    return std::string_view(e.mnemonic.data(), std::strlen(e.mnemonic.data()));
}

// The line of a decoded word; false when the word prints none: the blank
// word 0x3FFF of a 14-bit set, 0xFFFF of a 16-bit one.
template <class Line>
bool PrintInstruction(Line &line, const InstructionSet &set, const DecodedInstruction &decoded,
                      std::uint32_t word)
{
    line.Text("    ");
    if (decoded.entry == nullptr) {
        // A word no row describes keeps its place as data, so that everything
        // after it still assembles at its own address.
        line.Text("DW ");
        line.Put(Hex(word, 4));
        return true;
    }
    const InstructionEntry &e = *decoded.entry;
    if (e.kind == OperandKind::SecondWord || (IsTwoWordForm(e.kind) && decoded.words != 2)) {
        // A second word alone, or a first word without the second an
        // assembler would write: data, which the core runs as it says.
        line.Text("DW ");
        line.Put(Hex(word, 4));
        line.Text(e.kind == OperandKind::SecondWord ? " ; runs as NOP" : "");
        return true;
    }
    if (e.kind == OperandKind::Blank) {
        // A 14-bit part's erased word is simply left out, as is the 16-bit
        // core's; every other blank word is kept as a FILL with the stored
        // value, unmasked.
        if (set.wordWidth != 12 && word == LowMask(static_cast<std::uint8_t>(set.wordWidth))) {
            return false;
        }
        line.Text("FILL ");
        line.Put(Hex(word, 2));
        line.Text(", 1");
        return true;
    }
    line.Text(MnemonicOf(e));
    if (e.kind == OperandKind::NoOperand || (e.kind == OperandKind::FastReturn && decoded.s == 0)) {
        return true;
    }
    if (e.kind == OperandKind::Port) {
        // TRIS's port reads as part of its name, one space after it in
        // every listing ("TRIS 0x06"), never in the operand column.
        line.Char(' ');
        line.Operand(OperandRole::Literal, decoded.k, Hex(decoded.k, 2));
        return true;
    }
    line.AfterMnemonic();
    switch (e.kind) {
    case OperandKind::Literal:
    case OperandKind::LinkLiteral:
        line.Operand(OperandRole::Literal, decoded.k, Hex(decoded.k, 2));
        break;
    case OperandKind::CallTarget:
    case OperandKind::GotoTarget:
        line.Operand(OperandRole::Target, decoded.k, Hex(decoded.k, 4));
        break;
    case OperandKind::FileBit:
        line.Operand(OperandRole::File, decoded.f, Hex(decoded.f, 2));
        line.Text(", ");
        line.Operand(OperandRole::Bit, decoded.b, Hex(decoded.b, 2));
        break;
    case OperandKind::FileDest:
        line.Operand(OperandRole::File, decoded.f, Hex(decoded.f, 2));
        line.Text(", ");
        line.Operand(OperandRole::Destination, decoded.d, Fixed(decoded.d != 0 ? "F" : "W"));
        break;
    case OperandKind::FileOnly:
        line.Operand(OperandRole::File, decoded.f, Hex(decoded.f, 2));
        break;
    case OperandKind::BankSelect:
    case OperandKind::WideBankSelect:
        line.Operand(OperandRole::BankLiteral, decoded.k, Hex(decoded.k, 2));
        break;
    case OperandKind::PageSelect:
        line.Operand(OperandRole::PageLiteral, decoded.k, Hex(decoded.k, 2));
        break;
    case OperandKind::RelativeTarget:
        // The target as an address: an assembler turns it back into the
        // distance from the line's own address.
        line.Operand(OperandRole::Relative, static_cast<std::uint32_t>(decoded.target),
                     TargetText(decoded.target, static_cast<std::uint32_t>(-1 - decoded.offset)));
        break;
    case OperandKind::LongRelative:
    case OperandKind::ShortRelative:
        line.Operand(OperandRole::Relative, static_cast<std::uint32_t>(decoded.target),
                     TargetText(decoded.target,
                                static_cast<std::uint32_t>(-2 - 2 * std::int64_t{decoded.offset})));
        break;
    case OperandKind::FsrAdd:
        Fsr(line, decoded.n);
        line.Text(", ");
        line.Operand(OperandRole::Offset, static_cast<std::uint32_t>(decoded.offset),
                     Signed(decoded.offset));
        break;
    case OperandKind::IndirectModify: {
        // mm: 00 ++FSRn, 01 --FSRn, 10 FSRn++, 11 FSRn--
        const std::string_view step = (decoded.k & 1u) != 0 ? "--" : "++";
        if ((decoded.k & 2u) == 0) {
            line.Text(step);
            Fsr(line, decoded.n);
        } else {
            Fsr(line, decoded.n);
            line.Text(step);
        }
        break;
    }
    case OperandKind::IndirectOffset:
        line.Operand(OperandRole::Offset, static_cast<std::uint32_t>(decoded.offset),
                     Signed(decoded.offset));
        line.Char('[');
        Fsr(line, decoded.n);
        line.Char(']');
        break;
    case OperandKind::FileAccess:
        AccessOperand(line, set, decoded, [] {});
        break;
    case OperandKind::FileDestAccess:
        AccessOperand(line, set, decoded, [&] {
            line.Text(", ");
            line.Operand(OperandRole::Destination, decoded.d, Fixed(decoded.d != 0 ? "F" : "W"));
        });
        break;
    case OperandKind::FileBitAccess:
        AccessOperand(line, set, decoded, [&] {
            line.Text(", ");
            line.Operand(OperandRole::Bit, decoded.b, Hex(decoded.b, 2));
        });
        break;
    case OperandKind::FastReturn:
        line.Operand(OperandRole::Fast, decoded.s, Fixed("FAST"));
        break;
    case OperandKind::LongCall:
    case OperandKind::LongGoto:
        line.Operand(OperandRole::Target, static_cast<std::uint32_t>(decoded.target),
                     Hex(static_cast<std::uint32_t>(decoded.target), 4));
        if (decoded.s != 0) {
            line.Text(", ");
            line.Operand(OperandRole::Fast, decoded.s, Fixed("FAST"));
        }
        break;
    case OperandKind::FileToFile:
        line.Operand(OperandRole::File, decoded.f, Hex(decoded.f, 3));
        line.Text(", ");
        line.Operand(OperandRole::File, decoded.k2, Hex(decoded.k2, 3));
        break;
    case OperandKind::FsrLoad:
    case OperandKind::FsrLiteral: {
        const char n = static_cast<char>('0' + decoded.n);
        line.Operand(OperandRole::FsrNumber, decoded.n, Fixed(std::string_view(&n, 1)));
        line.Text(", ");
        line.Operand(OperandRole::Literal, decoded.k,
                     Hex(decoded.k, e.kind == OperandKind::FsrLoad ? 3 : 2));
        break;
    }
    case OperandKind::StackToFile:
        StackOffset(line, decoded.k);
        line.Text(", ");
        line.Operand(OperandRole::File, decoded.k2, Hex(decoded.k2, 3));
        break;
    case OperandKind::StackToStack:
        StackOffset(line, decoded.k);
        line.Text(", ");
        StackOffset(line, decoded.k2);
        break;
    case OperandKind::NoOperand:
    case OperandKind::SecondWord:
    case OperandKind::Blank:
    case OperandKind::Port:
        break;
    }
    return true;
}

} // namespace

char *PutInstruction(char *out, const InstructionSet &set, const DecodedInstruction &decoded,
                     std::uint32_t word)
{
    BufferLine line{out};
    return PrintInstruction(line, set, decoded, word) ? line.at : nullptr;
}

bool FormatInstruction(const InstructionSet &set, const DecodedInstruction &decoded,
                       std::uint32_t word, std::string &out)
{
    char line[PutLineCapacity];
    const char *end = PutInstruction(line, set, decoded, word);
    if (end == nullptr) {
        return false;
    }
    out.append(line, static_cast<std::size_t>(end - line));
    return true;
}

bool AppendInstruction(LineBuffer &out, const InstructionSet &set,
                       const DecodedInstruction &decoded, std::uint32_t word,
                       OperandSymbolizer &symbolizer, std::size_t operandColumn)
{
    const std::size_t start = out.size();
    SymbolizedLine line(out, symbolizer, decoded, operandColumn);
    if (!PrintInstruction(line, set, decoded, word)) {
        out.resize(start);
        return false;
    }
    return true;
}

bool AppendInstruction(std::string &out, const InstructionSet &set,
                       const DecodedInstruction &decoded, std::uint32_t word,
                       OperandSymbolizer &symbolizer, std::size_t operandColumn)
{
    LineBuffer line;
    if (!AppendInstruction(line, set, decoded, word, symbolizer, operandColumn)) {
        return false;
    }
    out.append(line.View());
    return true;
}

LineBuffer &LineBuffer::AppendDecimal(std::uint64_t value)
{
    char *at = Room(20);
    EndAt(std::to_chars(at, at + 20, value).ptr);
    return *this;
}

void LineBuffer::Grow(std::size_t extra)
{
    const std::size_t room = std::max(2 * room_, size_ + extra);
    auto data = std::make_unique<char[]>(room);
    std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    room_ = room;
}

std::string FormatMemoryRow(std::uint32_t address, std::uint32_t word)
{
    // "%05u": decimal, zero-padded to five digits, more where needed.
    char decimal[10];
    int n = 0;
    do {
        decimal[n++] = static_cast<char>('0' + address % 10);
        address /= 10;
    } while (address != 0);
    char row[32];
    char *out = row;
    for (int i = n; i < 5; ++i) {
        *out++ = '0';
    }
    while (n > 0) {
        *out++ = decimal[--n];
    }
    out = PutText(out, ":     ");
    out = PutHex(out, word, 4);
    return std::string(row, static_cast<std::size_t>(out - row));
}

std::span<const Equate> ExtraEquates(const InstructionSet &set)
{
    static constexpr Equate FsrEquates[] = {{"FSR0", 0x04}, {"FSR1", 0x06}};
    // The 16-bit core's operands name the bank and the return mode.
    static constexpr Equate AccessEquates[] = {{"ACCESS", 0}, {"BANKED", 1}, {"FAST", 1}};
    if (set.wordWidth == 16) {
        return AccessEquates;
    }
    if (UsesFsrNames(set)) {
        return FsrEquates;
    }
    return {};
}

void WriteCoreEquates(ListingSink &sink, const InstructionSet &set)
{
    WriteBanner(sink, "Equ");
    WriteEquate(sink, "W", 0);
    WriteEquate(sink, "F", 1);
    for (const Equate &equate : ExtraEquates(set)) {
        WriteEquate(sink, equate.name, equate.value);
    }
    sink.Line(LineKind::Blank, NoAddress, "");
}

namespace {

// The column where an equate's EQU starts.
constexpr std::size_t EquColumn = 29;

char *PutEqu(char *out, std::string_view name, std::uint32_t value)
{
    out = PutText(out, name);
    const std::size_t pad = name.size() < EquColumn ? EquColumn - name.size() : 1;
    std::memset(out, ' ', pad);
    out = PutText(out + pad, "EQU     H'");
    out = PutDigits(out, value, 4, Pairs.upper);
    *out++ = '\'';
    return out;
}

// What an equate line takes besides its name.
constexpr std::size_t EquWidth = EquColumn + 24;

} // namespace

std::string EquLine(std::string_view name, std::uint32_t value)
{
    std::string line(name.size() + EquWidth, '\0');
    const char *end = PutEqu(line.data(), name, value);
    line.resize(static_cast<std::size_t>(end - line.data()));
    return line;
}

void WriteEquate(ListingSink &sink, std::string_view name, std::uint32_t value)
{
    char line[PutLineCapacity];
    if (name.size() + EquWidth > sizeof line) {
        sink.Line(LineKind::Equate, NoAddress, EquLine(name, value));
        return;
    }
    const char *end = PutEqu(line, name, value);
    sink.Line(LineKind::Equate, NoAddress,
              std::string_view(line, static_cast<std::size_t>(end - line)));
}

void WriteBanner(ListingSink &sink, std::string_view title)
{
    char line[PutLineCapacity];
    sink.Line(LineKind::Comment, NoAddress, RuleLine);
    if (title.size() + 2 > sizeof line) {
        sink.Line(LineKind::Comment, NoAddress, "; " + std::string(title));
    } else {
        const char *end = PutText(PutText(line, "; "), title);
        sink.Line(LineKind::Comment, NoAddress,
                  std::string_view(line, static_cast<std::size_t>(end - line)));
    }
    sink.Line(LineKind::Comment, NoAddress, RuleLine);
}

void WriteCreatedBlock(ListingSink &sink, std::string_view createdBy, std::string_view createdOn)
{
    const auto comment = [&sink](std::string_view text) {
        sink.Line(LineKind::Comment, NoAddress, text);
    };
    comment(RuleLine);
    comment(";");
    comment(std::string("; Created By: ").append(createdBy));
    comment(";");
    comment(std::string("; Version: ").append(ProgramVersion));
    comment(";");
    comment(std::string("; Created On: ").append(createdOn));
    comment(";");
}

void WriteOrgBlock(ListingSink &sink, std::uint32_t address)
{
    char line[PutLineCapacity];
    const char *end = PutOrg(line, address);
    sink.Line(LineKind::Blank, NoAddress, {});
    sink.Line(LineKind::Org, address, std::string_view(line, static_cast<std::size_t>(end - line)));
    sink.Line(LineKind::Blank, NoAddress, {});
}

void WriteTrailer(ListingSink &sink)
{
    sink.Line(LineKind::Blank, NoAddress, "");
    sink.Line(LineKind::End, NoAddress, "    END");
}

std::string FormatCreatedOn(std::int64_t secondsSinceEpoch)
{
    const auto when = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

} // namespace orvane
