#pragma once

// lib
#include "ProgramMemory.h"

// Std
#include <functional>
#include <string>

namespace orvane {

// Shows one message to the user: text first, then caption.
using MessageFunction = std::function<void(const std::string &text, const std::string &caption)>;

enum class HexFormat { IntelHex, Inhx16 };

// The one notice for a file read as INHX16 (see ReadHexFile).
inline constexpr const char *Inhx16NoticeText =
    "Read as INHX16: the records count and address 16-bit words, not bytes";
inline constexpr const char *HexFormatCaption = "HEX Format";

// Reads an Intel HEX file (record types 00, 01, 04) into the image, which the
// caller has blanked. Each record with a bad checksum is dropped and reported
// as "Checksum error at line N" captioned "Parser Error"; reading goes on.
// Returns false, leaving the image and usedCount untouched, when the file
// cannot be opened or read; the cause then goes to *error when given.
// A file whose data records all fail as Intel HEX but hold as INHX16 records
// (count and address in words, each word high byte first) is read as INHX16
// without a message per line; *format then says so, and the caller shows
// one notice (Inhx16NoticeText).
bool ReadHexFile(const std::string &path, ProgramMemory &memory, const MessageFunction &message,
                 std::string *error = nullptr, HexFormat *format = nullptr);

} // namespace orvane
