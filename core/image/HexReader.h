#pragma once

// lib
#include "Result.h"
#include "image/ProgramMemory.h"
#include "io/RegularFile.h"

// Std
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

// Shows one message to the user: text first, then caption.
using MessageFunction = std::function<void(const std::string &text, const std::string &caption)>;

enum class HexFormat { IntelHex, Inhx16 };

// The one notice for a file read as INHX16 (see ReadHexFile).
inline constexpr const char *Inhx16NoticeText =
    "Read as INHX16: the records count and address 16-bit words, not bytes";
inline constexpr const char *HexFormatCaption = "HEX Format";

// Reads an Intel HEX file (record types 00, 01, 04) into the image, which the
// caller has blanked. CR, LF and CR LF all end a line, and a UTF-8 byte order
// mark at the start is skipped. Each bad record is dropped and reported,
// captioned "Parser Error", as "Checksum error at line N", "Not a hexadecimal
// digit in column C at line N" or "Record too short for its count at line N"
// (a lone ":" too); reading goes on. Characters after the checksum are not
// part of the record. Only a regular file is read. Returns false, leaving the image and
// usedCount untouched, when the file cannot be opened or is not a regular file
// (and false after a read error); the cause then goes to *error when given.
// A file whose data records all fail as Intel HEX but hold as INHX16 records
// (count and address in words, each word high byte first) is read as INHX16
// without a message per line; *format then says so, and the caller shows
// one notice (Inhx16NoticeText).
// A data record that was dropped while its count and address could still be
// read: where its words would have gone. The window marks the place.
struct LostRecord {
    std::uint64_t line = 0;    // in the file, from 1
    std::uint32_t address = 0; // word address
    std::uint32_t words = 0;
};

// Why a record was dropped (or, out of range, cut short).
enum class RecordFault { Checksum, NotADigit, TooShort, OutOfRange };

// One bad record: where it is and why.
struct RecordError {
    std::uint64_t line = 0; // in the file, from 1
    RecordFault fault = RecordFault::Checksum;
    std::size_t column = 0; // NotADigit: the first character that is none, from 1

    // "Checksum error at line N", as the reader words each fault.
    [[nodiscard]] std::string Text() const;
    bool operator==(const RecordError &) const = default;
};

// The caption a bad record's message goes under.
inline constexpr const char *ParserErrorCaption = "Parser Error";

// What a load read besides the words themselves.
struct HexRead {
    HexFormat format = HexFormat::IntelHex;
    std::uint64_t records = 0;       // data records stored
    std::uint64_t badRecords = 0;    // every bad record, kept below or not
    std::vector<RecordError> errors; // the first of them, in file order
    std::vector<LostRecord> lost;    // each dropped data record whose place is known
};

// How many bad records ReadHex keeps by default: more than anyone reads.
inline constexpr std::size_t KeptRecordErrors = 1000;

// Reads the file as ReadHexFile below does. Without a value, the image and
// usedCount are as ReadHexFile leaves them and the error is the cause.
[[nodiscard]] Result<HexRead> ReadHex(const std::string &path, ProgramMemory &memory,
                                      std::size_t keepErrors = KeptRecordErrors);

// The same with each bad record handed to the message function as it is
// read (text, ParserErrorCaption); lost, when given, gets each dropped data
// record whose place is known.
bool ReadHexFile(const std::string &path, ProgramMemory &memory, const MessageFunction &message,
                 std::string *error = nullptr, HexFormat *format = nullptr,
                 std::vector<LostRecord> *lost = nullptr);

// Passes the first `limit` messages of a load on and counts the rest, so a
// badly damaged file costs a bounded number of lines or boxes. Finish() then
// passes on one message with the number held back, once.
class BoundedMessages {
public:
    BoundedMessages(std::size_t limit, MessageFunction show);

    // The function to hand to ReadHexFile; it refers to this object.
    [[nodiscard]] MessageFunction Function();
    void Finish();

    // Every message seen, shown or not.
    [[nodiscard]] std::uint64_t Count() const { return count_; }

private:
    void Take(const std::string &text, const std::string &caption);

    std::size_t limit_;
    MessageFunction show_;
    std::uint64_t count_ = 0;
    std::string caption_;
    bool finished_ = false;
};

// "N further errors not shown" for the number held back.
[[nodiscard]] std::string FurtherErrorsText(std::uint64_t count);

} // namespace orvane
