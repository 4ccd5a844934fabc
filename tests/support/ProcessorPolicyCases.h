#pragma once

// How a processor and a family given together decide a symbolic listing: one
// table, run against the command line and against the window, so the two
// cannot drift apart.

// Std
#include <cstdint>
#include <map>

namespace orvane::test {

struct ProcessorPolicyCase {
    const char *name;
    const char *processor; // "" for none
    const char *family;    // nullptr: not given (the command line alone can)
    // A part of the refusal, or nullptr where the listing is made.
    const char *refusal;
    // The mnemonic the word of PolicyWords is listed with where it is made:
    // MOVLW on a 12-bit core, RRF on a 14-bit one.
    const char *mnemonic;
    bool needsData; // the case names a part of the installed gputils data
};

// 0x0C05: MOVLW 0x05 to a 12-bit core, RRF 0x05,W to a 14-bit one.
inline const std::map<std::uint32_t, std::uint32_t> PolicyWords = {{0, 0x0C05}};

inline constexpr ProcessorPolicyCase ProcessorPolicyCases[] = {
    {"no part: the family's core", "", "PIC16xx (12bit)", nullptr, "MOVLW", false},
    {"no part, the default family", "", "PIC16xx (14bit)", nullptr, "RRF", false},
    {"a part without a family: its own family", "12F510", nullptr, nullptr, "MOVLW", true},
    {"a mid-range part without a family", "16F877A", nullptr, nullptr, "RRF", true},
    {"a part and another family of its core", "12F510", "PIC10xx", nullptr, "MOVLW", true},
    {"a part and a family of another core", "12F510", "PIC16xx (14bit)", "does not decode", nullptr,
     true},
    {"a mid-range part and a 12-bit family", "16F877A", "PIC16xx (12bit)", "does not decode",
     nullptr, true},
    {"no part number at all", "Z80", "PIC16xx (14bit)", "Unknown processor Z80", nullptr, false},
    {"a part number the data lacks", "16F18855", "PIC16F18xxx (enhanced 14bit, 64 banks)", nullptr,
     "RRF", true},
    {"a part number the data lacks, no family", "16F18855", nullptr, nullptr, "RRF", true},
    {"a part number the data lacks, another core", "16F18855", "PIC16xx (12bit)", "does not decode",
     nullptr, true},
};

} // namespace orvane::test
