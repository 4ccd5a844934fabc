#pragma once

// lib
#include "analysis/Annotations.h"
#include "analysis/ProgramModel.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"
#include "processor/Processor.h"

// Std
#include <array>
#include <optional>
#include <string>

namespace orvane {

// The symbolic listing of the 16-bit core: the plain listing's lines, read
// with the part's names, still assembling with gpasm to the file's bytes.
// - Every CALL, RCALL, GOTO, BRA and conditional-branch target that starts
//   a line gets a label (func_ for calls, label_ for the others).
// - A file operand takes the part's register name where its full address is
//   proven: an access-bank operand at or above the part's access split, a
//   banked one where the BSR is known (MOVLB followed along straight-line
//   code; unknown at every label, vector and gap, after calls, jumps and any
//   write the listing cannot follow), MOVFF's and MOVSF's full addresses.
//   Bit operands of a named register take its bit names. With the extended
//   set an access operand below 0x60 is an FSR2 offset and stays [k].
// - A TBLRD whose TBLPTRU/H/L were each set by MOVLW and MOVWF gets its
//   table labelled (table_) and those MOVLW lines UPPER/HIGH/LOW of it.
// - The configuration bytes become CONFIG lines where the part's settings
//   give every byte back as the assembler writes it; else DB lines with the
//   settings that agree in a comment. ID and EEPROM bytes are DB lines.
// - The program model's vector and user labels take their place too; each
//   label line says who reaches it. The annotations' register names come
//   before the part's (defined with EQU lines), their comments follow the
//   lines they are for.
// Names come from the included header when the part is from gputils data;
// otherwise the listing defines what it uses with EQU lines. The model is
// built here when none (or a 12/14-bit one) is given.
void WritePic18SymbolicListing(const ProgramMemory &memory, const InstructionSet &set,
                               const Processor &processor, const ListingHeader &header,
                               ListingSink &sink, Progress *progress = nullptr,
                               const Annotations *annotations = nullptr,
                               const ProgramModel *model = nullptr);

// MOVFFL's three words at the even address w as three DW lines, the first
// saying what they are (see isa/Pic18Movffl.h); nullopt where the words
// there are not MOVFFL's.
[[nodiscard]] std::optional<std::array<std::string, 3>> MovfflLines(const ByteImage &bytes,
                                                                    std::uint32_t w);

} // namespace orvane
