#pragma once

// lib
#include "HexReader.h"
#include "Printer.h"
#include "ProgramMemory.h"
#include "WindowOperations.h"

// Std
#include <cstdint>
#include <string>

namespace orvane {

inline constexpr int MemoryViewRows = 30;

// Rebuilds the memory pane: thirty rows from the scroll position on. Rows
// past the end of the image are left out.
void RefreshMemoryView(WindowOperations &window, const ProgramMemory &memory);

// Memory > Load: "Unknown" in the validation box, a blank image, the file
// read into it, the scroll range set from usedCount and the view refreshed.
// Returns what ReadHexFile returned; when the file cannot be opened nothing
// after the blanking happens and the cause goes to *error when given.
bool LoadHexImage(WindowOperations &window, ProgramMemory &memory, const std::string &path,
                  std::string *error = nullptr);

} // namespace orvane
