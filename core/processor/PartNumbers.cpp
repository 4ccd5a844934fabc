/*
 * Turns a typed part name into the database's key and reads the core and the decoding family from
 * its digits alone. NormalizeProcessorName runs first in every public function, so the rest sees
 * upper case without the PIC/P prefix. SplitPartNumber then cuts the key into digits, letters,
 * digits and a suffix, and InferCoreFromName tests those pieces against fixed patterns. FamilyFor
 * maps a core to a family, using either the header's PORTA fact or the part number when that fact
 * is unknown.
 */
#include "processor/PartNumbers.h"

// Std
#include <cctype>

namespace orvane {
namespace {

// The part number split as "16" "LF" "1847" "" or "12" "F" "529" "T39A".
struct PartNumber {
    std::string series; // digits before the letters: 10, 12, 14, 16, 17, 18
    std::string kind;   // letters: C, F, LF, CR, CE, HV, LC ...
    std::string number; // digits after them
    std::string suffix;
};

// Three greedy runs (digits, letters, digits), with whatever follows kept as the suffix:
// "16LF1847" gives "16" "LF" "1847" "". A key that does not start with a digit, such as "RF675",
// gives nothing.
std::optional<PartNumber> SplitPartNumber(std::string_view key)
{
    PartNumber part;
    std::size_t i = 0;
    while (i < key.size() && std::isdigit(static_cast<unsigned char>(key[i]))) {
        part.series += key[i++];
    }
    while (i < key.size() && std::isalpha(static_cast<unsigned char>(key[i]))) {
        part.kind += key[i++];
    }
    while (i < key.size() && std::isdigit(static_cast<unsigned char>(key[i]))) {
        part.number += key[i++];
    }
    part.suffix = std::string(key.substr(i));
    if (part.series.empty()) {
        return std::nullopt;
    }
    return part;
}

// Which classic baseline set a 12-bit part takes when its header does not
// say: the 16C5x/16F5x parts have PORTA at file 5.
bool BaselineByNameHasPortA(std::string_view key)
{
    const std::optional<PartNumber> part = SplitPartNumber(key);
    // "16F54" qualifies, with two digits starting with 5; "16F505" does not, since it has three
    // digits.
    return part && part->series == "16" && part->number.size() == 2 && part->number[0] == '5';
}

} // namespace

std::string NormalizeProcessorName(std::string_view typed)
{
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front()))) {
        typed.remove_prefix(1);
    }
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) {
        typed.remove_suffix(1);
    }
    std::string key(typed);
    for (char &c : key) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The "PIC" test comes first, so "PIC16F84A" loses three letters. A lone 'P' is removed only
    // before a digit, so "P16F84A" becomes "16F84A" while a name like "PX" keeps its P.
    if (key.rfind("PIC", 0) == 0) {
        key.erase(0, 3);
    } else if (key.size() > 1 && key[0] == 'P' &&
               std::isdigit(static_cast<unsigned char>(key[1]))) {
        key.erase(0, 1);
    }
    return key;
}

std::optional<CoreKind> InferCoreFromName(std::string_view typed)
{
    const std::string key = NormalizeProcessorName(typed);
    // "14000" has no letters, so the kind test below would refuse it; it is matched whole here
    // first.
    if (key == "14000") {
        return CoreKind::MidRange;
    }
    const std::optional<PartNumber> part = SplitPartNumber(key);
    // Both letters and a number are required: "16", "16F" and "16F" followed only by letters give
    // no core. Past this check n is non-empty, so n[0] is safe.
    if (!part || part->kind.empty() || part->number.empty()) {
        return std::nullopt;
    }
    const std::string &n = part->number;
    if (part->series == "10") {
        // 10F2xx are baseline; 10F3xx mid-range.
        return n[0] == '3' ? CoreKind::MidRange : CoreKind::Baseline;
    }
    if (part->series == "12") {
        // "12F1840" (four digits, leading 1) is enhanced mid-range; "12F508" is baseline; "12F675"
        // is mid-range.
        if (n.size() == 4 && n[0] == '1') {
            return CoreKind::EnhancedMidRange;
        }
        return n[0] == '5' ? CoreKind::Baseline : CoreKind::MidRange;
    }
    if (part->series == "14" && n.empty()) {
        return std::nullopt;
    }
    if (part->series == "16") {
        // "16F18346" starts with 183 and keeps 32 banks; "16F18456" takes the 64-bank core.
        if (n.size() == 5) {
            // The PIC16F183xx keep 32 banks; the later five-digit parts have 64.
            return n.rfind("183", 0) == 0 ? CoreKind::EnhancedMidRange
                                          : CoreKind::EnhancedMidRange64;
        }
        if (n.size() == 4 && n[0] == '1') {
            return CoreKind::EnhancedMidRange;
        }
        // Tested before the baseline rule, which would otherwise take neither of these, since both
        // fall through to mid-range.
        if (n == "527" || n == "570") {
            return CoreKind::EnhancedBaseline;
        }
        // Matches "16C54" or "16F57" (two digits from 5), "16F505" or "16F506" (50x), and
        // "16F526".
        if ((n.size() == 2 && n[0] == '5') || (n.size() == 3 && n[0] == '5' && n[1] == '0') ||
            n == "526") {
            return CoreKind::Baseline;
        }
        return CoreKind::MidRange;
    }
    return std::nullopt;
}

std::string_view FamilyFor(CoreKind core, std::string_view typedName,
                           std::optional<bool> hasPortAAt5)
{
    const std::string key = NormalizeProcessorName(typedName);
    switch (core) {
    case CoreKind::Baseline:
        // The header's PORTA-at-5 answer, when given, decides; otherwise the part number does,
        // through BaselineByNameHasPortA.
        return hasPortAAt5.value_or(BaselineByNameHasPortA(key)) ? FamilyName(Family::Pic16xx12Bit)
                                                                 : FamilyName(Family::Pic10xx);
    case CoreKind::MidRange:
        if (key == "14000") {
            return FamilyName(Family::Pic14xx);
        }
        // The 14-bit 12-series parts (and the rfPIC12F675 versions) take the
        // set without OPTION and TRIS.
        if (key.rfind("12", 0) == 0 || key.rfind("RF6", 0) == 0) {
            return FamilyName(Family::Pic12xx);
        }
        return FamilyName(Family::Pic16xx14Bit);
    case CoreKind::EnhancedMidRange:
        return FamilyName(Family::Pic16F1xxx);
    case CoreKind::EnhancedMidRange64:
        return FamilyName(Family::Pic16F18xxx);
    case CoreKind::EnhancedBaseline:
        return FamilyName(Family::Pic16F5xx);
    case CoreKind::Pic18:
        return FamilyName(Family::Pic18);
    }
    // Reached only for a CoreKind value outside the cases listed.
    return FamilyName(Family::Pic16xx14Bit);
}

} // namespace orvane
