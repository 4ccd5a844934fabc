#pragma once

// lib
#include "ProgramMemory.h"

// Std
#include <functional>
#include <string>

namespace orvane {

// Shows one message to the user: text first, then caption.
using MessageFunction = std::function<void(const std::string &text, const std::string &caption)>;

// Reads an Intel HEX file (record types 00, 01, 04) into the image, which the
// caller has blanked. Each record with a bad checksum is dropped and reported
// as "Checksum error at line N" captioned "Parser Error"; reading goes on.
// Returns false, leaving the image and usedCount untouched, when the file
// cannot be opened or read; the cause then goes to *error when given.
bool ReadHexFile(const std::string &path, ProgramMemory &memory, const MessageFunction &message,
                 std::string *error = nullptr);

} // namespace orvane
