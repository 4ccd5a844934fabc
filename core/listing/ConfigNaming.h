#pragma once

// How the symbolic listing names a 12/14-bit config word by the settings the
// part's header defines ("_FOSC_HS & _WDTE_OFF & _CP_OFF"), where they give
// the word back exactly.

// lib
#include "processor/Processor.h"

// Std
#include <cstdint>
#include <string>

namespace orvane {

// The settings of one config word that give it back exactly, as
// "A & B & C"; empty when they cannot. Each field is named once, by the
// first setting in the header's order whose bits equal the word's there (the
// header lists the current name before its old alias). A final "& mask"
// clears what no setting describes: bits outside every field that are clear
// in the word (calibration bits, unimplemented bits written as 0), and the
// upper bits of constants wider than the word (16-bit constants on some
// 14-bit parts). Bits above the word's width, which no assembler keeps, are
// left out of the comparison. *agreeing gets the names either way, for the
// comment of a word left in hex.
[[nodiscard]] std::string NamedConfig(const Processor &processor, std::uint32_t address,
                                      std::uint32_t word, std::uint32_t width,
                                      std::string &agreeing);

} // namespace orvane
