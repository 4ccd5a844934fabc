#pragma once

// How a listing is made, shared by the command line (--symbolic,
// --processor) and the window (View > Symbolic Listing, the processor box).
// The spec listing is the default, line for line.

// lib
#include "InstructionSet.h"
#include "Listing.h"
#include "ProgramMemory.h"

// Std
#include <string>

namespace orvane {

struct ListingOptions {
    // Symbolic mode: validation counts program memory only (see
    // ProcessorValidation.h) and the listing names what the processor
    // knows.
    bool symbolic = false;
    // As typed (box or --processor); empty when none is chosen.
    std::string processor;
};

// The one entry for every caller that writes a listing with options. The
// symbolic listing has no printer of its own yet, so both modes write the
// spec listing for now.
void WriteListingWithOptions(const ProgramMemory &memory, const InstructionSet &set,
                             const ListingOptions &options, const ListingHeader &header,
                             ListingSink &sink, Progress *progress = nullptr);

} // namespace orvane
