#pragma once

// lib
#include "Result.h"
#include "image/ProgramMemory.h"
#include "io/RegularFile.h"

// Std
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

enum class HexFormat { IntelHex, Inhx16 };

// The one notice for a file read as INHX16 (see ReadHex).
inline constexpr const char *Inhx16NoticeText =
    "Read as INHX16: the records count and address 16-bit words, not bytes";
inline constexpr const char *HexFormatCaption = "HEX Format";

// Reads an Intel HEX file (record types 00, 01, 04) into the image, which the
// caller has blanked. CR, LF and CR LF all end a line, and a UTF-8 byte order
// mark at the start is skipped. Each bad record is dropped and reported
// (RecordError), captioned "Parser Error" where it is shown, as "Checksum
// error at line N", "Not a hexadecimal digit in column C at line N" or
// "Record too short for its count at line N" (a lone ":" too); reading goes
// on. Characters after the checksum are not part of the record. Only a
// regular file is read: one that cannot be opened or is no regular file is
// refused with the cause, leaving the image and usedCount untouched (and so
// is a read error).
// A file whose data records all fail as Intel HEX but hold as INHX16 records
// (count and address in words, each word high byte first) is read as INHX16
// without a bad record per line; the format read says so, and the caller
// shows one notice (Inhx16NoticeText).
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

// Reads the file as told above, keeping the first keepErrors bad records
// (and counting all of them). Refused with the cause when the file cannot be
// read; the image and usedCount are then as described above.
[[nodiscard]] Result<HexRead> ReadHex(const std::string &path, ProgramMemory &memory,
                                      std::size_t keepErrors = KeptRecordErrors);

// "N further errors not shown" for the number held back.
[[nodiscard]] std::string FurtherErrorsText(std::uint64_t count);

} // namespace orvane
