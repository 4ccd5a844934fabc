#pragma once

// lib
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"

namespace orvane {

// The plain listing of the 16-bit core, in the other families' style with
// byte addresses: header, org blocks, one line per instruction (a two-word
// instruction is one line covering both words), DW for a program word no
// row describes, DB for the ID, configuration and EEPROM bytes, END. The
// erased word 0xFFFF prints no line, as the 14-bit blank word does. Reads
// memory.bytes when the load kept every byte (keepAllBytes), else the word
// image and the data regions the load always keeps. Every line's address is
// a byte address.
void WritePic18Listing(const ProgramMemory &memory, const InstructionSet &set,
                       const ListingHeader &header, ListingSink &sink,
                       Progress *progress = nullptr);

// The bytes a 16-bit family reads: memory.bytes itself when the load kept
// every byte, else those rebuilt from the word image (a word holding the
// 12/14-bit blank value 0x3FFF reads as absent there) and the data regions.
// The returned pointer is either &memory.bytes or scratch.
[[nodiscard]] const ByteImage &Pic18BytesOf(const ProgramMemory &memory, ByteImage &scratch);

} // namespace orvane
