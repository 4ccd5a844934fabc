#pragma once

// Which family and which processor a loaded image is for: the families
// ranked by the program words their set cannot decode, and the processors
// whose memory map holds every loaded word, best fit first.

// lib
#include "image/ProgramMemory.h"
#include "processor/Processor.h"

// Std
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class ProcessorDatabase;

struct FamilyRank {
    std::string_view family;
    // Loaded words in the program memory of the family's parts (the largest
    // of them) that no row of the set matches.
    std::uint32_t unmatched = 0;
    // Loaded words outside the memory of every part of the family.
    std::uint32_t outside = 0;
};

struct ProcessorCandidate {
    std::string name; // "PIC16F84A"
    std::string family;
    CoreKind core = CoreKind::MidRange;
    std::uint32_t programWords = 0;
    // Loaded program words no set of its core matches, the mid-range core's
    // free bits aside (a RETLW with its "x" bits set runs as RETLW); on a
    // ranked 16-bit part without the extended set (no XINST setting), also
    // the words only that set runs.
    std::uint32_t unmatched = 0;
    // Config, ID and EEPROM words of the image in the part's own regions.
    std::uint32_t dataWords = 0;
    // The three below are read from the part's header, for the parts that
    // fit best by the counts above only; 0 elsewhere.
    // Cleared bits of the config words, among those its settings clear,
    // that no named setting of the part makes.
    std::uint32_t configMismatch = 0;
    // 16-bit parts: set bits of the config bytes at 0x300000.. that no
    // setting of the part clears (bits it does not implement).
    std::uint32_t configStray = 0;
    // File registers the code names, in the banks it selects, that the part
    // does not implement.
    std::uint32_t dataMisses = 0;
    // Loop counters (DECFSZ/INCFSZ operands) in a known bank that land in
    // its general-purpose RAM.
    std::uint32_t countersInRam = 0;
    // Other parts with exactly the same memory map and family, by name.
    std::vector<std::string> sameMap;
};

struct Identification {
    std::uint32_t loadedWords = 0;
    // Fewest unmatched plus outside words first; ties keep the family list's
    // order.
    std::vector<FamilyRank> families;
    // Every part whose map holds every loaded word, one line per memory map
    // and family, best fit first: fewest unmatched program words, most
    // config, ID and EEPROM words in their own regions, fewest file
    // registers it lacks, fewest config bits its settings cannot make, most
    // loop counters in RAM; then flash parts before EPROM, one-time and ROM
    // parts, the smallest program memory, the name. A line takes the place
    // of its best part, which it names first. Empty when nothing is loaded.
    // Without processor data the maps of the cores stand in.
    std::vector<ProcessorCandidate> processors;
    // One line when processor data files were refused or could not be read
    // (their parts are left out): the first with its cause, and how many
    // others. Empty when every file was read.
    std::string dataNote;
};

// The line Identification::dataNote holds for these load errors.
[[nodiscard]] std::string DataProblemsLine(const std::vector<std::string> &loadErrors);

[[nodiscard]] Identification Identify(const ProgramMemory &memory,
                                      const ProcessorDatabase &database);

// The family rows as the command line and the dialog show them:
// "      0        0  PIC16xx (14bit)".
[[nodiscard]] std::string FormatFamilyRank(const FamilyRank &rank);
// "PIC16F84A  (PIC16xx (14bit), 0x400 words; same map: PIC16F84, PIC16LF84A)".
[[nodiscard]] std::string FormatCandidate(const ProcessorCandidate &candidate);

} // namespace orvane
