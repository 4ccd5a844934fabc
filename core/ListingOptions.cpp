/*
 * Writes a listing by passing everything except the options straight to WriteListing, so both
 * modes give identical output.
 */
#include "ListingOptions.h"

namespace orvane {

void WriteListingWithOptions(const ProgramMemory &memory, const InstructionSet &set,
                             const ListingOptions & /*options*/, const ListingHeader &header,
                             ListingSink &sink, Progress *progress)
{
    WriteListing(memory, set, header, sink, progress);
}

} // namespace orvane
