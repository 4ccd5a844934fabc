/*
 * Maps each core kind to a readable name that ends with its instruction word width in brackets.
 */
#include "isa/CoreFacts.h"

namespace orvane {

std::string_view CoreKindName(CoreKind core)
{
    switch (core) {
    case CoreKind::Baseline:
        return "baseline (12-bit)";
    case CoreKind::MidRange:
        return "mid-range (14-bit)";
    case CoreKind::EnhancedMidRange:
        return "enhanced mid-range (14-bit)";
    case CoreKind::EnhancedMidRange64:
        return "enhanced mid-range, 64 banks (14-bit)";
    case CoreKind::EnhancedBaseline:
        return "enhanced baseline (12-bit)";
    case CoreKind::Pic18:
        return "PIC18 (16-bit)";
    }
    // Reached only by a value outside the six enumerators, such as one cast from a stray byte.
    return "unknown";
}

} // namespace orvane
