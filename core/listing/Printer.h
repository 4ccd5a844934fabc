#pragma once

// lib
#include "isa/InstructionSet.h"

// Std
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// Every piece of text the engine makes: instruction lines, DW and FILL, org
// lines, the listing header and the memory view's rows. Operands print in
// upper-case hex, org addresses in lower case, as the listing has always
// done. The Append and Put forms write into a caller's buffer without
// allocating; PutLineCapacity bytes always suffice for one code line.

inline constexpr std::size_t PutLineCapacity = 160;

// "0x" and the value in upper-case hex with at least minDigits digits, as
// printf's "0x%0*X". Returns the end of what it wrote.
char *PutHex(char *out, std::uint32_t value, int minDigits);

// The line for a decoded word, without a line end (the stored word is needed
// for FILL and DW lines). Returns nullptr when the word prints no line: the
// blank word 0x3FFF of a 14-bit set. out needs PutLineCapacity bytes.
char *PutInstruction(char *out, const InstructionSet &set, const DecodedInstruction &decoded,
                     std::uint32_t word);

// The same, appended to a string; false when the word prints no line.
bool FormatInstruction(const InstructionSet &set, const DecodedInstruction &decoded,
                       std::uint32_t word, std::string &out);

// "    org    0x%x": the address in lower-case hex without leading zeros.
char *PutOrg(char *out, std::uint32_t address);

// One row of the memory view: "%05u:     0x%04X" with the address and word.
[[nodiscard]] std::string FormatMemoryRow(std::uint32_t address, std::uint32_t word);

// The 22 lines before the code: comment block, LIST with the processor name
// as given, the W and F equates and the code banner. index runs 0 to
// HeaderLineCount - 1; a line that carries text from outside goes to scratch.
inline constexpr std::size_t HeaderLineCount = 22;
// The index of the "F EQU" line, after which a set's extra equates follow.
inline constexpr std::size_t FEquateLineIndex = 17;
[[nodiscard]] std::string_view HeaderLine(std::size_t index, std::string_view version,
                                          std::string_view processor, std::string_view createdOn,
                                          std::string &scratch);

// Equates the set's operands need besides W and F, which the listing puts
// right after the F line: FSR0 and FSR1 for the enhanced mid-range cores,
// none for the others.
[[nodiscard]] std::span<const std::string_view> ExtraEquateLines(const InstructionSet &set);

// The two lines after the code.
inline constexpr std::string_view TrailerLines[] = {"", "    END"};

// The "Created On" text of a moment: ISO 8601 date and time in local time,
// "2026-12-13 21:30:05", the same whatever the locale.
[[nodiscard]] std::string FormatCreatedOn(std::int64_t secondsSinceEpoch);

} // namespace orvane
