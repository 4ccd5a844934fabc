#pragma once

// The symbolic listing: the same program as the plain listing, written for a
// reader and still assembling with gpasm to the same words. CALL/GOTO
// targets become labels where the page bits are known, file operands take
// the processor's register names where the bank bits are known (or where
// every possible bank has the same register), bit operands take the bit
// names of that register, computed-goto tables are marked, and config, ID
// and EEPROM words become __CONFIG, __IDLOCS and DE. Every instruction line
// carries its address in a comment column.

// lib
#include "InstructionSet.h"
#include "Listing.h"
#include "Processor.h"
#include "ProgramMemory.h"
#include "WindowOperations.h"

// Std
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class ProgramModel;

// The column where the comment of a code line starts.
inline constexpr std::size_t SymbolicCommentColumn = 40;

// The listing of the used words, decoded with the set, named with the
// processor. header.processor is used for LIST P= only where the processor
// does not come from gputils data (there its own name is used). The
// progress takes used / 8 steps, as the plain listing's. The model, when
// given, must be of these words, set and processor (BuildProgramModel); else
// the listing builds its own.
void WriteSymbolicListing(const ProgramMemory &memory, const InstructionSet &set,
                          const Processor &processor, const ListingHeader &header,
                          ListingSink &sink, Progress *progress = nullptr,
                          const ProgramModel *model = nullptr);

// The core a family's instruction set decodes.
[[nodiscard]] CoreKind CoreOfFamily(std::string_view familyName);

struct SymbolicProcessor {
    std::shared_ptr<const Processor> processor; // null only with an error
    std::string note;                           // one line when names are limited
    std::string error;                          // why there is no processor
};

// The processor the symbolic listing names registers with: the typed name
// through the installed processor database, or, with no name, the built-in
// knowledge of the family's core.
[[nodiscard]] SymbolicProcessor ProcessorForListing(std::string_view typed,
                                                    std::string_view familyName);

// Operation > Disassemble with the symbolic switch on: as Disassemble, with
// the processor of the processor box (the family's core where it is empty or
// unknown). Returns the listing shown, for File > Save.
// A listing nobody else holds may be given as storage, as to Disassemble.
std::shared_ptr<Listing> DisassembleSymbolic(WindowOperations &window, const ProgramMemory &memory,
                                             const InstructionSet *set,
                                             const std::string &createdOn,
                                             std::shared_ptr<Listing> storage = nullptr);

} // namespace orvane
