#pragma once

// What a part's name alone tells: its normal form, the core of a 12/14-bit
// part number and the family whose set decodes it. The database keys on
// these names, and the built-in parts stand in by them where the data has
// none.

// lib
#include "isa/CoreFacts.h"

// Std
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// A name as users type it ("pic16f84a", "P16F84A", "16f84a") in the form the
// database keys on: upper case, without the PIC/P prefix ("16F84A").
[[nodiscard]] std::string NormalizeProcessorName(std::string_view typed);

// The core a part number belongs to, from the name alone, for parts the data
// does not know; nothing for names that are not 12/14-bit part numbers.
[[nodiscard]] std::optional<CoreKind> InferCoreFromName(std::string_view typed);

// The family whose instruction set decodes a part. hasPortAAt5 tells the two
// classic baseline sets apart (PORTA at file 5 takes TRIS 5); where it is not
// known the part number decides.
[[nodiscard]] std::string_view FamilyFor(CoreKind core, std::string_view typedName,
                                         std::optional<bool> hasPortAAt5 = std::nullopt);

} // namespace orvane
