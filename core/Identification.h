#pragma once

// Which family and which processor a loaded image is for: the families
// ranked by the program words their set cannot decode, and the processors
// whose memory map holds every loaded word, best fit first.

// lib
#include "Processor.h"
#include "ProgramMemory.h"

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
    // Loaded program words its family's set does not match.
    std::uint32_t unmatched = 0;
    // Config, ID and EEPROM words of the image in the part's own regions.
    std::uint32_t dataWords = 0;
    // Cleared bits of the config words that no named setting of the part
    // clears; 0 where the part's header was not read.
    std::uint32_t configMismatch = 0;
    // Other parts with exactly the same memory map and family, by name.
    std::vector<std::string> sameMap;
};

struct Identification {
    std::uint32_t loadedWords = 0;
    // Fewest unmatched plus outside words first; ties keep the family list's
    // order.
    std::vector<FamilyRank> families;
    // Every part (one line per memory map, family and config fit) whose map
    // holds every loaded word: fewest unmatched program words first, then
    // the fewest config bits its settings cannot make (read for the parts of
    // the fewest unmatched words only), then the smallest program memory,
    // then the one holding the most of the config, ID and EEPROM words in
    // its own regions, then by name. Empty when nothing is loaded. Without
    // processor data the maps of the cores stand in.
    std::vector<ProcessorCandidate> processors;
};

[[nodiscard]] Identification Identify(const ProgramMemory &memory,
                                      const ProcessorDatabase &database);

// The family rows as the command line and the dialog show them:
// "      0        0  PIC16xx (14bit)".
[[nodiscard]] std::string FormatFamilyRank(const FamilyRank &rank);
// "PIC16F84A  (PIC16xx (14bit), 0x400 words; same map: PIC16F84, PIC16LF84A)".
[[nodiscard]] std::string FormatCandidate(const ProcessorCandidate &candidate);

} // namespace orvane
