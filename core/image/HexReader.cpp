#include "image/HexReader.h"

// Std
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// POSIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

// Room after the text of every line as read: the record decoder and the
// line-end search read whole 16-byte blocks, and the last block of a line may
// reach up to 15 characters past it. Zeroed, and never part of a line.
constexpr std::size_t ReadSlack = 32;

#if defined(__SSE2__)
// The first CR or LF in [start, stop), or stop.
const char *FindLineEnd(const char *start, const char *stop)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (const char *p = start; p < stop; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const auto ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr))));
        if (ends != 0) {
            return std::min(p + std::countr_zero(ends), stop);
        }
    }
    return stop;
}
#else
const char *FindLineEnd(const char *start, const char *stop)
{
    // The first LF, then a CR before it: both searches end at the line, so
    // reading stays linear.
    const auto *lf =
        static_cast<const char *>(std::memchr(start, '\n', static_cast<std::size_t>(stop - start)));
    const char *searchEnd = lf != nullptr ? lf : stop;
    const auto *cr = static_cast<const char *>(
        std::memchr(start, '\r', static_cast<std::size_t>(searchEnd - start)));
    return cr != nullptr ? cr : searchEnd;
}
#endif

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
// Hands out the file line by line, line end excluded. CR, LF and CR LF each
// end a line, so files from any system read the same; a UTF-8 byte order mark
// at the start is skipped. A record needs at most 521 characters (1031 for an
// INHX16 data record of 255 words), so only the first LineKeep characters of a
// line are kept: a file of one endless line costs no more memory than a short
// one, and it still counts as one line.
class LineReader {
public:
    // blockSize: how much one read asks for. The first look at a file
    // (LooksLikeInhx16) mostly needs a line or two, the load all of it.
    LineReader(std::FILE *file, std::size_t blockSize)
        : file_(file), block_(new char[blockSize + ReadSlack]), blockSize_(blockSize)
    {
    }

    // False at the end of the file (or on a read error, which ferror tells).
    // The text lives until the next call.
    bool Next(std::string_view &text)
    {
        length_ = 0;
        bool any = false;
        for (;;) {
            if (pos_ == end_ && !Fill()) {
                if (!any) {
                    return false;
                }
                break;
            }
            if (afterCr_) {
                // The LF of a CR LF pair, perhaps at the start of a new block.
                afterCr_ = false;
                if (block_[pos_] == '\n') {
                    ++pos_;
                    continue;
                }
            }
            const char *start = block_.get() + pos_;
            const char *stop = block_.get() + end_;
            const char *lineEnd = FindLineEnd(start, stop);
            const auto take = static_cast<std::size_t>(lineEnd - start);
            pos_ += take;
            if (!any && lineEnd != stop) {
                // The whole line lies in the block: no copy.
                any = true;
                afterCr_ = *lineEnd == '\r';
                ++pos_;
                text = std::string_view(start, std::min(take, LineKeep));
                return true;
            }
            any = true;
            const std::size_t kept = std::min(take, LineKeep - length_);
            std::memcpy(line_.data() + length_, start, kept);
            length_ += kept;
            if (lineEnd != stop) {
                afterCr_ = *lineEnd == '\r';
                ++pos_;
                break;
            }
        }
        text = std::string_view(line_.data(), length_);
        return true;
    }

    // The unread rest of the block in hand, for a caller that reads whole
    // lines from it itself (see Skip); the LF of a CR LF pair whose CR ended
    // the last line is passed over first. Past its end lie at least ReadSlack
    // readable bytes.
    [[nodiscard]] std::string_view Ahead()
    {
        if (afterCr_ && pos_ < end_) {
            afterCr_ = false;
            pos_ += block_[pos_] == '\n' ? 1u : 0u;
        }
        return afterCr_ ? std::string_view() : std::string_view(block_.get() + pos_, end_ - pos_);
    }

    // Takes count characters of Ahead() as read: whole lines, their line ends
    // included.
    void Skip(std::size_t count) { pos_ += count; }

private:
    // ':', count, address, type, 255 words of four digits, checksum.
    static constexpr std::size_t LineKeep = 1 + 2 + 4 + 2 + 255 * 4 + 2;

    bool Fill()
    {
        do {
            end_ = std::fread(block_.get(), 1, blockSize_, file_);
            // Only what was read and the slack behind it are ever looked at:
            // the rest of a large block a small file leaves untouched costs
            // no memory.
            std::memset(block_.get() + end_, 0, ReadSlack);
            pos_ = 0;
            if (first_) {
                first_ = false;
                static constexpr char Bom[] = "\xEF\xBB\xBF";
                if (end_ >= 3 && std::memcmp(block_.get(), Bom, 3) == 0) {
                    pos_ = 3;
                }
            }
        } while (end_ > 0 && pos_ == end_);
        return end_ > 0;
    }

    std::FILE *file_;
    // What fread filled, then ReadSlack zeros.
    std::unique_ptr<char[]> block_;
    std::size_t blockSize_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool first_ = true;
    bool afterCr_ = false;
    std::array<char, LineKeep + ReadSlack> line_{};
    std::size_t length_ = 0;
};

// The value of each character as a hex digit; 0 for any other character.
constexpr std::array<std::uint8_t, 256> DigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    for (std::size_t c = 0; c < 10; ++c) {
        values['0' + c] = static_cast<std::uint8_t>(c);
    }
    for (std::size_t c = 0; c < 6; ++c) {
        values['A' + c] = values['a' + c] = static_cast<std::uint8_t>(10 + c);
    }
    return values;
}();

#if !defined(__SSE2__)
// The same in one code a character: its value in the low four bits, and bit 4
// set for any character that is no hex digit, so that OR-ing the codes of a
// whole record tells in one test whether any of them was damaged.
constexpr std::uint8_t NotADigit = 0x10;
constexpr std::array<std::uint8_t, 256> DigitCodes = [] {
    std::array<std::uint8_t, 256> codes{};
    for (std::size_t c = 0; c < codes.size(); ++c) {
        codes[c] = NotADigit;
    }
    for (std::size_t c = 0; c < 10; ++c) {
        codes['0' + c] = static_cast<std::uint8_t>(c);
    }
    for (std::size_t c = 0; c < 6; ++c) {
        codes['A' + c] = codes['a' + c] = static_cast<std::uint8_t>(10 + c);
    }
    return codes;
}();
#endif

constexpr std::array<bool, 256> HexDigits = [] {
    std::array<bool, 256> digits{};
    for (const char c : std::string_view("0123456789ABCDEFabcdef")) {
        digits[static_cast<unsigned char>(c)] = true;
    }
    return digits;
}();

// The index of the first character of text[1, end) that is no hex digit, or
// npos. A record's fields all lie there, so a damaged character shows as the
// damage it is instead of as a 0 that the checksum may well forgive.
std::size_t FirstNonDigit(std::string_view text, std::size_t end)
{
    const std::size_t stop = std::min(end, text.size());
    for (std::size_t pos = 1; pos < stop; ++pos) {
        if (!HexDigits[static_cast<unsigned char>(text[pos])]) {
            return pos;
        }
    }
    return std::string_view::npos;
}

// Whether the record's characters up to `end` are all there and all hex
// digits.
bool WellFormed(std::string_view text, std::size_t end)
{
    return text.size() >= end && FirstNonDigit(text, end) == std::string_view::npos;
}

// One line as read, line end excluded. Every field sits at a fixed position;
// a position past the end of the line reads as "0", and any character that is
// not a hex digit counts as 0. Such a reading only serves to find where the
// record ends; its values count once FirstNonDigit has found no fault.
class RecordLine {
public:
    explicit RecordLine(std::string_view text) : text_(text) {}

    [[nodiscard]] std::uint32_t Digit(std::size_t pos) const
    {
        return pos < text_.size() ? DigitValues[static_cast<unsigned char>(text_[pos])] : 0u;
    }

    [[nodiscard]] std::uint32_t Byte(std::size_t pos) const
    {
        return (Digit(pos) << 4) | Digit(pos + 1);
    }

    [[nodiscard]] std::uint32_t Word16(std::size_t pos) const
    {
        return (Byte(pos) << 8) | Byte(pos + 2);
    }

private:
    std::string_view text_;
};

// How far past its last byte DecodeBytes may write.
constexpr std::size_t DecodeSlack = 8;

// Reads count bytes from the 2 * count hex digits at chars into out, adding
// them to sum; false when any character is no hex digit (out and sum are then
// of no use). May read up to 14 characters past the digits (see ReadSlack)
// and write up to DecodeSlack bytes past out[count - 1].
bool DecodeBytes(const unsigned char *chars, std::size_t count, std::uint8_t *out,
                 std::uint32_t &sum)
{
#if defined(__SSE2__)
    // Sixteen digits, eight bytes, a step. A digit's value: c - '0' where
    // that is below 10, else (c | 0x20) - 'a' + 10 where that is from 10 to
    // 15; both tests unsigned, made signed by flipping the top bit.
    const __m128i zero = _mm_setzero_si128();
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i digitLimit = _mm_set1_epi8(static_cast<char>(0x80 + 10));
    const __m128i letterLimit = _mm_set1_epi8(static_cast<char>(0x80 + 6));
    const __m128i zeroChar = _mm_set1_epi8('0');
    const __m128i lowerA = _mm_set1_epi8('a');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i ten = _mm_set1_epi8(10);
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    // The first k bytes of a 16-byte block: all ones from ByteMask + 16 - k.
    alignas(16) static constexpr std::array<std::uint8_t, 32> ByteMask = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0};
    __m128i total = zero;
    for (std::size_t done = 0; done < count; done += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + 2 * done));
        const __m128i digit = _mm_sub_epi8(c, zeroChar);
        const __m128i isDigit = _mm_cmplt_epi8(_mm_xor_si128(digit, flip), digitLimit);
        const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, caseBit), lowerA);
        const __m128i isLetter = _mm_cmplt_epi8(_mm_xor_si128(letter, flip), letterLimit);
        const std::size_t bytes = std::min<std::size_t>(8, count - done);
        const unsigned lanes = (1u << (2 * bytes)) - 1u;
        const auto valid =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
        if ((valid & lanes) != lanes) {
            return false;
        }
        const __m128i values = _mm_or_si128(_mm_and_si128(isDigit, digit),
                                            _mm_and_si128(isLetter, _mm_add_epi8(letter, ten)));
        // Each pair of digits, the high one first, as one 16-bit lane.
        const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, lowByte), 4),
                                           _mm_srli_epi16(values, 8));
        const __m128i packed = _mm_packus_epi16(pairs, zero);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + done), packed);
        const __m128i kept = _mm_and_si128(
            packed,
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(ByteMask.data() + 16 - bytes)));
        total = _mm_add_epi64(total, _mm_sad_epu8(kept, zero));
    }
    sum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
    return true;
#else
    std::uint32_t flags = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t high = DigitCodes[chars[2 * i]];
        const std::uint32_t low = DigitCodes[chars[2 * i + 1]];
        flags |= high | low;
        const std::uint32_t value = ((high & 0xFu) << 4) | (low & 0xFu);
        out[i] = static_cast<std::uint8_t>(value);
        sum += value;
    }
    return (flags & NotADigit) == 0;
#endif
}

#if defined(__SSE2__)
// The sixteen hex digits at chars as eight bytes, each in the low half of a
// 16-bit lane. Clears the lanes of valid whose characters are no hex digits
// (the values are then of no use).
__m128i HexPairs(const char *chars, __m128i &valid)
{
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars));
    // '0' to '9' and 'a' to 'f' (either case) moved to the bottom of the
    // signed range, where one compare finds them.
    const __m128i isDigit = _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(0x80 - '0')),
                                           _mm_set1_epi8(static_cast<char>(-128 + 10)));
    const __m128i isLetter = _mm_cmplt_epi8(
        _mm_add_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x80 - 'a')),
        _mm_set1_epi8(static_cast<char>(-128 + 6)));
    valid = _mm_and_si128(valid, _mm_or_si128(isDigit, isLetter));
    // A digit's value is its low four bits, a letter's those and 9.
    const __m128i values = _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)),
                                        _mm_and_si128(isLetter, _mm_set1_epi8(9)));
    // Each pair, the high digit first.
    return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(values, 4), _mm_set1_epi16(0xF0)),
                        _mm_srli_epi16(values, 8));
}
#endif

// The usual data record: ':10AAAA00', 32 digits, the checksum, a line end.
constexpr std::ptrdiff_t UsualLine = 44;
// Its count and type fields as the first four bytes read little-endian give
// them, the address masked out.
constexpr std::uint32_t UsualRecordBytes = 0x10;

using ErrorFunction = std::function<void(const RecordError &)>;

constexpr std::uint32_t TypeData = 0x00;
constexpr std::uint32_t TypeEndOfFile = 0x01;
constexpr std::uint32_t TypeExtendedLinear = 0x04;

class HexLoad {
public:
    // wordCounted: the INHX16 layout (see WordCountedRecordFits).
    HexLoad(ProgramMemory &memory, const ErrorFunction &report, bool wordCounted = false,
            std::vector<LostRecord> *lost = nullptr)
        : memory_(memory), report_(report), wordCounted_(wordCounted), lost_(lost)
    {
    }

    void Line(std::string_view text)
    {
        ++lineNumber_;
        if (text.empty() || text[0] != ':') {
            return;
        }
        const RecordLine line(text);
        const std::uint32_t count = line.Byte(1);
        const std::uint32_t type = line.Byte(7);
        // Data and every type but these two: all N bytes, checksum right
        // behind.
        const std::uint32_t bytes = type == TypeEndOfFile              ? 0
                                    : type == TypeExtendedLinear       ? 2
                                    : wordCounted_ && type == TypeData ? 2 * count
                                                                       : count;
        const std::size_t checksumPos = 9 + 2 * static_cast<std::size_t>(bytes);
        // A data record dropped below still tells where its words belonged
        // while its count, address and type are digits.
        const auto noteLost = [&] {
            const bool placeKnown = type == TypeData && text.size() >= 9 &&
                                    FirstNonDigit(text, 9) == std::string_view::npos;
            NoteLost(placeKnown, count, line.Word16(3));
        };
        if (text.size() < checksumPos + 2) {
            noteLost();
            if (const std::size_t bad = FirstNonDigit(text, checksumPos + 2);
                bad != std::string_view::npos) {
                ReportNonDigit(bad);
            } else {
                Report(RecordFault::TooShort);
            }
            return;
        }

        // Every character of the record is there: one pass reads its bytes,
        // checksum included, and sums them.
        const auto *chars = reinterpret_cast<const unsigned char *>(text.data()) + 1;
        std::uint32_t sum = 0;
        if (!DecodeBytes(chars, (checksumPos + 1) / 2, record_.data(), sum)) {
            noteLost();
            ReportNonDigit(FirstNonDigit(text, checksumPos + 2));
            return;
        }
        if ((sum & 0xFF) != 0) {
            noteLost();
            Report(RecordFault::Checksum);
            return;
        }
        if (type == TypeExtendedLinear) {
            extendedAddress_ = (std::uint32_t{record_[4]} << 8) | record_[5];
        } else if (type == TypeData) {
            ++records_;
            StoreData(count, (std::uint32_t{record_[1]} << 8) | record_[2]);
        }
    }

    // Reads the whole lines at the start of text that are the usual data
    // record, 16 bytes written ':10AAAA00', 32 digits and the checksum, in
    // either case, with its checksum right and its line end (LF, CR or CR LF)
    // right behind, just as Line would: those need no search for their line
    // end and no look at each field. Stops at the first line of any other
    // form, which Line then reads, and at the last 44 characters of text.
    // Past text's end there must be ReadSlack readable bytes. Gives how many
    // characters it read.
    std::size_t UsualRecords(std::string_view text)
    {
#if defined(__SSE2__)
        if (wordCounted_) {
            return 0;
        }
        const char *begin = text.data();
        const char *p = begin;
        const char *stop = begin + text.size();
        while (stop - p >= UsualLine + 1 && p[0] == ':') {
            const char ending = p[UsualLine - 1];
            if (ending != '\n' && ending != '\r') {
                break;
            }
            // The 42 digits, count to checksum, as three blocks of sixteen;
            // the last starts at character 27 and so repeats three bytes of
            // the second.
            __m128i valid = _mm_set1_epi8(-1);
            const __m128i head = _mm_packus_epi16(HexPairs(p + 1, valid), HexPairs(p + 17, valid));
            const __m128i tail = _mm_packus_epi16(HexPairs(p + 27, valid), _mm_setzero_si128());
            const auto fields = static_cast<std::uint32_t>(_mm_cvtsi128_si32(head));
            if (_mm_movemask_epi8(valid) != 0xFFFF || (fields & 0xFF0000FFu) != UsualRecordBytes) {
                break;
            }
            // Bytes 16 to 20 of the record, the last data and the checksum.
            const __m128i last = _mm_srli_si128(tail, 3);
            const __m128i sums = _mm_add_epi64(_mm_sad_epu8(head, _mm_setzero_si128()),
                                               _mm_sad_epu8(last, _mm_setzero_si128()));
            const auto sum = static_cast<std::uint32_t>(
                _mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_srli_si128(sums, 8))));
            if ((sum & 0xFF) != 0) {
                break;
            }
            ++lineNumber_;
            ++records_;
            const std::uint32_t address = (fields >> 8 & 0xFF) << 8 | (fields >> 16 & 0xFF);
            const std::uint64_t first = (std::uint64_t{extendedAddress_} << 16) + address;
            // StoreData's usual cases, with the data still in hand: all of
            // the record in the word image, or, where every byte is kept,
            // all of it above the image in the 16-bit core's program memory,
            // where it neither stretches the image nor is out of range.
            const __m128i data = _mm_or_si128(_mm_srli_si128(head, 4), _mm_slli_si128(tail, 9));
            const auto keepBytes = [&] {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(record_.data() + 4), data);
                memory_.bytes.SetRun(static_cast<std::uint32_t>(first), record_.data() + 4, 16);
            };
            if (first + 16 <= 2 * std::uint64_t{MemoryWords}) {
                if (memory_.keepAllBytes) {
                    keepBytes();
                }
                const __m128i blank = _mm_set1_epi32(static_cast<int>(BlankWord));
                const auto start = static_cast<std::uint32_t>(first / 2);
                auto *stored = reinterpret_cast<__m128i *>(memory_.words.Stored() + start);
                _mm_storeu_si128(
                    stored, _mm_xor_si128(_mm_unpacklo_epi16(data, _mm_setzero_si128()), blank));
                _mm_storeu_si128(
                    stored + 1,
                    _mm_xor_si128(_mm_unpackhi_epi16(data, _mm_setzero_si128()), blank));
                runningMax_ = std::max<std::uint64_t>(runningMax_, start + 8);
            } else if (memory_.keepAllBytes && first >= 2 * std::uint64_t{MemoryWords} &&
                       first + 16 <= Pic18IdRegion.first) {
                keepBytes();
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(record_.data()), head);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(record_.data() + 16), last);
                StoreData(16, address);
            }
            p += UsualLine + (ending == '\r' && p[UsualLine] == '\n' ? 1 : 0);
        }
        return static_cast<std::size_t>(p - begin);
#else
        (void)text;
        return 0;
#endif
    }

    [[nodiscard]] std::uint64_t Records() const
    {
        return records_;
    }

    [[nodiscard]] std::uint32_t UsedCount() const
    {
        return runningMax_ > MemoryWords ? MemoryWords : static_cast<std::uint32_t>(runningMax_);
    }

private:
    void NoteLost(bool placeKnown, std::uint32_t count, std::uint32_t address)
    {
        if (lost_ == nullptr || !placeKnown) {
            return;
        }
        const std::uint64_t start = wordCounted_
                                        ? (std::uint64_t{extendedAddress_} << 16) + address
                                        : ((std::uint64_t{extendedAddress_} << 16) + address) / 2;
        if (start < MemoryWords) {
            lost_->push_back(
                {lineNumber_, static_cast<std::uint32_t>(start), wordCounted_ ? count : count / 2});
        }
    }

    // The data of the record just read: its bytes from record_[4] on.
    void StoreData(std::uint32_t count, std::uint32_t address)
    {
        const std::uint8_t *data = record_.data() + 4;
        // INHX16 addresses and counts words and writes each word high byte
        // first.
        const std::uint64_t start = wordCounted_
                                        ? (std::uint64_t{extendedAddress_} << 16) + address
                                        : ((std::uint64_t{extendedAddress_} << 16) + address) / 2;
        const std::uint32_t wordCount = wordCounted_ ? count : count / 2;
        if (!wordCounted_ && start + wordCount <= MemoryWords) {
            // The usual record: all of it in the image, low byte first.
            memory_.words.StoreBytePairs(static_cast<std::uint32_t>(start), data, wordCount);
        } else {
            for (std::uint32_t i = 0; i < wordCount; ++i) {
                const std::uint64_t index = start + i;
                if (index >= MemoryWords) {
                    break;
                }
                const std::uint32_t first = data[2 * i];
                const std::uint32_t second = data[2 * i + 1];
                memory_.words[index] = wordCounted_ ? (first << 8) | second : first | (second << 8);
            }
        }
        // The bytes by byte address, for the 16-bit core (INHX16 holds no
        // such file). Bytes in its ID, configuration and EEPROM regions are
        // kept whatever the family, and are no fault; with keepAllBytes,
        // none below the 24-bit limit is.
        bool beyondKept = !wordCounted_; // every byte past the word image was kept
        const std::uint64_t first = (std::uint64_t{extendedAddress_} << 16) + address;
        if (!wordCounted_ && memory_.keepAllBytes && first + count <= Pic18IdRegion.first) {
            // Program memory of the 16-bit core: every byte kept.
            memory_.bytes.SetRun(static_cast<std::uint32_t>(first), data, count);
        } else if (!wordCounted_ &&
                   (memory_.keepAllBytes || first + count > 2 * std::uint64_t{MemoryWords})) {
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint64_t at = first + i;
                const bool kept =
                    InPic18DataRegion(at) || (memory_.keepAllBytes && at < ByteImage::AddressLimit);
                if (kept) {
                    memory_.bytes.Set(static_cast<std::uint32_t>(at), data[i]);
                } else if (at >= 2 * std::uint64_t{MemoryWords}) {
                    beyondKept = false;
                }
            }
        }
        const std::uint64_t end = start + wordCount;
        if (end > MemoryWords && !beyondKept && !reportedOutOfRange_) {
            reportedOutOfRange_ = true;
            Report(RecordFault::OutOfRange);
        }
        // A record wholly in the 16-bit core's data regions lies outside
        // the word image and does not stretch it.
        if (end > runningMax_ && !(beyondKept && start >= MemoryWords)) {
            runningMax_ = end;
        }
    }

    void ReportNonDigit(std::size_t index)
    {
        Report(RecordFault::NotADigit, index + 1);
    }

    void Report(RecordFault fault, std::size_t column = 0)
    {
        if (report_) {
            report_({lineNumber_, fault, column});
        }
    }

    ProgramMemory &memory_;
    const ErrorFunction &report_;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t records_ = 0;
    std::uint32_t extendedAddress_ = 0;
    std::uint64_t runningMax_ = 0;
    bool reportedOutOfRange_ = false;
    bool wordCounted_ = false;
    std::vector<LostRecord> *lost_ = nullptr;
    // The bytes of the record being read, count to checksum, and room for
    // what DecodeBytes writes past them.
    std::array<std::uint8_t, 4 + 2 * 255 + 1 + DecodeSlack> record_;
};

// A data record with its count field taken as bytes (Intel HEX) or as words
// (INHX16, where the data is twice as long): whether the line holds all of
// it in hex digits and its checksum holds.
bool RecordChecksumFits(std::string_view text, bool wordCounted)
{
    const RecordLine line(text);
    const std::uint32_t count = line.Byte(1);
    const std::uint32_t address = line.Word16(3);
    const std::uint32_t bytes = wordCounted ? 2 * count : count;
    const std::size_t checksumPos = 9 + 2 * static_cast<std::size_t>(bytes);
    if (!WellFormed(text, checksumPos + 2)) {
        return false;
    }
    std::uint32_t sum = count + (address >> 8) + (address & 0xFF) + TypeData;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        sum += line.Byte(9 + 2 * i);
    }
    return ((0u - sum) & 0xFF) == line.Byte(checksumPos);
}

// INHX16 writes the count and address fields in words. Read as Intel HEX,
// every data record of such a file fails its checksum. The file is taken as
// INHX16 when every data record fails as byte-counted and holds as
// word-counted; the first record that says otherwise ends the look, so an
// Intel HEX file costs a line or two here. A mix of good and bad records
// stays Intel HEX, each bad line reported.
bool LooksLikeInhx16(std::FILE *file)
{
    const auto reader = std::make_unique<LineReader>(file, std::size_t{1} << 12);
    std::string_view text;
    std::uint64_t wordRecords = 0;
    while (reader->Next(text)) {
        if (text.size() < 11 || text[0] != ':' || RecordLine(text).Byte(7) != TypeData) {
            continue;
        }
        if (RecordChecksumFits(text, false) || !RecordChecksumFits(text, true)) {
            return false;
        }
        ++wordRecords;
    }
    return wordRecords > 0 && std::ferror(file) == 0;
}

// The reader behind both forms: each bad record goes to report as it is
// read, each lost record to lost.
Result<HexFormat> ReadRecords(const std::string &path, ProgramMemory &memory,
                              const ErrorFunction &report, std::vector<LostRecord> *lost,
                              std::uint64_t *records = nullptr)
{
    const auto fail = [](const std::string &cause) { return Fail(cause); };
    Result<OpenedFile> opened = OpenRegularFile(path);
    if (!opened) {
        return fail(opened.Error());
    }
    // A quarter megabyte of records writes some 50,000 words: one large page
    // for the image then costs less than the small ones they would touch.
    if (opened->size >= 0x40000) {
        memory.words.PreferLargePages();
    }
    const std::unique_ptr<std::FILE, FileCloser> file(fdopen(opened->descriptor.Get(), "r"));
    if (!file) {
        return fail(std::strerror(errno));
    }
    (void)opened->descriptor.Release(); // the stream closes it now

    const bool inhx16 = LooksLikeInhx16(file.get());
    std::rewind(file.get());

    memory.usedCount = 0;
    HexLoad load(memory, report, inhx16, lost);
    LineReader reader(file.get(), std::size_t{1} << 16);
    std::string_view text;
    errno = 0;
    for (;;) {
        // A file of other lines pays one look a line for the usual records.
        const std::string_view ahead = reader.Ahead();
        constexpr auto usualEnd = static_cast<std::size_t>(UsualLine - 1);
        if (ahead.size() > usualEnd + 1 && (ahead[usualEnd] == '\n' || ahead[usualEnd] == '\r')) {
            reader.Skip(load.UsualRecords(ahead));
        }
        if (!reader.Next(text)) {
            break;
        }
        load.Line(text);
    }
    const bool readFailed = std::ferror(file.get()) != 0;
    const int readErrno = errno;
    memory.usedCount = load.UsedCount();
    if (records != nullptr) {
        *records = load.Records();
    }
    if (readFailed) {
        return fail(std::strerror(readErrno != 0 ? readErrno : EIO));
    }
    return inhx16 ? HexFormat::Inhx16 : HexFormat::IntelHex;
}

} // namespace

std::string RecordError::Text() const
{
    const std::string at = " at line " + std::to_string(line);
    switch (fault) {
    case RecordFault::Checksum:
        return "Checksum error" + at;
    case RecordFault::NotADigit:
        return "Not a hexadecimal digit in column " + std::to_string(column) + at;
    case RecordFault::TooShort:
        return "Record too short for its count" + at;
    case RecordFault::OutOfRange:
        return "Address out of range" + at;
    }
    return "Bad record" + at;
}

Result<HexRead> ReadHex(const std::string &path, ProgramMemory &memory, std::size_t keepErrors)
{
    HexRead read;
    const ErrorFunction keep = [&read, keepErrors](const RecordError &error) {
        if (read.badRecords++ < keepErrors) {
            read.errors.push_back(error);
        }
    };
    Result<HexFormat> format = ReadRecords(path, memory, keep, &read.lost, &read.records);
    if (!format) {
        return Fail(std::move(format).Error());
    }
    read.format = *format;
    return read;
}

std::string FurtherErrorsText(std::uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " further error" : " further errors") +
           " not shown";
}

} // namespace orvane
