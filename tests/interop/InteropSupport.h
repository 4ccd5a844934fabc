#pragma once

// lib
#include "TestSupport.h"
#include "isa/InstructionSet.h"

// Std
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::interop {

// The words an Intel HEX text writes, read the plain way (record types 00,
// 01, 04, every record checked whole), independent of the program's reader so
// that the two can be held against each other.
struct HexWords {
    std::map<std::uint32_t, std::uint32_t> words; // word address -> 16-bit value
    int badRecords = 0;                           // checksum or syntax faults
    int dataRecords = 0;
    int loneBytes = 0; // bytes whose partner byte no record wrote
};

[[nodiscard]] HexWords ParseIntelHex(std::string_view text);
// The INHX16 layout: count and address in words, each word high byte first.
[[nodiscard]] HexWords ParseInhx16(std::string_view text);
[[nodiscard]] std::string ReadTextFile(const std::filesystem::path &path);

// A scratch folder, removed with everything in it when the object goes.
using TempDir = test::TempDir;

struct CommandResult {
    int exitCode = -1; // 128 + signal number when a signal ended it
    std::string out;
    std::string err;
};

// Runs a shell command line inside the folder, capturing both streams.
[[nodiscard]] CommandResult RunIn(const std::filesystem::path &dir, const std::string &command);
[[nodiscard]] bool ToolAvailable(const std::string &name);

// The assembler's diagnostics, counted by kind and number ("Warning[220]").
[[nodiscard]] std::map<std::string, int> CountDiagnostics(std::string_view assemblerOutput);
[[nodiscard]] std::string DiagnosticsText(const std::map<std::string, int> &counts);

// One instruction as both disassemblers can be compared: lower-case mnemonic
// and operand values in printed order (a destination as 0 for W, 1 for F;
// the register of TRIS as its operand; BRA's target address; signed values
// in two's complement; the FSR as 0 or 1). The forms of MOVIW and MOVWI are
// told apart in the mnemonic: "moviw ++fsr" {n}, "movwi fsr--" {n},
// "moviw k[fsr]" {k, n}.
struct Instruction {
    std::string mnemonic;
    std::vector<std::uint32_t> operands;
    bool operator==(const Instruction &) const = default;
};

[[nodiscard]] std::string ToText(const Instruction &instruction);

// Our decoding of a word at an address (which only a branch's target
// needs); an empty mnemonic when no row matches. The blank row gives the
// mnemonic "<blank>".
[[nodiscard]] Instruction OurInstruction(const InstructionSet &set, std::uint32_t word,
                                         std::uint32_t address = 0);

// One line of the reference disassembler: "0005:  34a5  retlw   0xa5".
struct ReferenceLine {
    std::uint32_t address = 0;
    std::uint32_t word = 0;
    Instruction instruction;
    bool data = false; // dw / db: the tool shows data, not an instruction
};

// Parses one line; false for anything that is not an address line or whose
// operands are not plain numbers.
[[nodiscard]] bool ParseReferenceLine(std::string_view line, ReferenceLine &parsed);

// How a word the HEX file wrote came back from the assembler.
enum class WordOutcome {
    Identical,
    AliasEqual,  // another encoding of the same row and operands
    AboveWidth,  // same bits within the word width; the assembler keeps no more
    BlankAbsent, // the 14-bit blank word, for which the listing prints no line
    // MOVLB of the 64-bank parts came back in the five-bit form: gputils
    // 1.4.0 knows no such part, and the stand-in it assembles for keeps the
    // low five bits of the bank.
    FiveBitBank,
    Differing,
};

[[nodiscard]] const char *OutcomeName(WordOutcome outcome);

// `back` is empty when the assembler's HEX has no word at that address.
[[nodiscard]] WordOutcome CompareWord(const InstructionSet &set, std::uint32_t written,
                                      const std::uint32_t *back);

// A word the HEX file did not write may come back only absent or blank.
[[nodiscard]] bool IsBlankForSet(const InstructionSet &set, std::uint32_t word);

// A test name from a file name: letters and digits kept, the rest '_', and
// a trailing "_hex" dropped.
[[nodiscard]] std::string TestName(std::string_view file);

// A word address or word for a failure message: "0x01A3".
[[nodiscard]] std::string Hex(std::uint32_t value);

} // namespace orvane::interop
