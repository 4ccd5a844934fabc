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
#include "analysis/Annotations.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"
#include "processor/Processor.h"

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
// progress takes used / 8 steps, as the plain listing's.
// Annotations, checked against the processor (CheckAnnotations), add what
// the user knows: their label and register names replace the listing's, each
// register name gets an EQU line, comments follow their instructions, entries
// are followed as code and data ranges print as DW. The model, when given,
// must be of these words, set, processor and annotations (BuildProgramModel
// with ExtrasOf); else the listing builds its own.
void WriteSymbolicListing(const ProgramMemory &memory, const InstructionSet &set,
                          const Processor &processor, const ListingHeader &header,
                          ListingSink &sink, Progress *progress = nullptr,
                          const Annotations *annotations = nullptr,
                          const ProgramModel *model = nullptr);

struct SymbolicProcessor {
    std::shared_ptr<const Processor> processor; // null only with an error
    // The family whose set decodes the listing: the one given, or with none
    // given the named part's own.
    Family family = Family::Pic16xx14Bit;
    std::string note;  // one line when names are limited
    std::string error; // why there is no processor
};

// The one rule the command line and the window follow for the processor and
// family of a symbolic listing (and of a validation that names a part):
// - no name: the built-in knowledge of the family's core;
// - a part the installed data holds, or a part number of a 12/14-bit core it
//   lacks (built-in knowledge, with a note): that part, decoded with the
//   given family, or with its own family when none was given;
// - a given family of another core than the part's: refused, naming both;
// - a name that is no part number: refused, with the closest names.
// familyName must be a family's name when familyGiven.
[[nodiscard]] SymbolicProcessor
ProcessorForListing(std::string_view typed, std::string_view familyName, bool familyGiven = true);

// Why a family cannot decode a part of another core; "" where it can.
[[nodiscard]] std::string FamilyContradiction(std::string_view partName, Family partFamily,
                                              std::string_view familyName);

} // namespace orvane
