#pragma once

// lib
#include "commands/WindowOperations.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"
#include "listing/Printer.h"

// Std
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

inline constexpr int MemoryViewRows = 30;

// Load shows at most this many "Parser Error" boxes, then one box with the
// number of the further ones.
inline constexpr std::size_t LoadMessageBoxLimit = 10;

// Rebuilds the memory pane: thirty rows from the scroll position on. Rows
// past the end of the image are left out.
void RefreshMemoryView(WindowOperations &window, const ProgramMemory &memory);

// Memory > Load: "Unknown" in the validation box, a blank image, the file
// read into it, the scroll range set from usedCount and the view refreshed.
// Returns what ReadHexFile returned; when the file cannot be opened nothing
// after the blanking happens and the cause goes to *error when given. At most
// LoadMessageBoxLimit "Parser Error" boxes are shown, then one with the number
// of the others; *badRecords (when given) counts them all.
bool LoadHexImage(WindowOperations &window, ProgramMemory &memory, const std::string &path,
                  std::string *error = nullptr, std::uint64_t *badRecords = nullptr,
                  std::vector<LostRecord> *lost = nullptr);

} // namespace orvane
