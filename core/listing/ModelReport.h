#pragma once

// The program model as text for people (references, the call graph), as
// DOT for Graphviz, and as JSON for other tools. The JSON follows
// docs/program-model.schema.json.

// lib
#include "analysis/ProgramModel.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"

// Std
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class LineBuffer;

// What a user asked references for: a program address (a label) and/or a
// full data address (a register). A number may be both.
struct ReferenceQuery {
    std::optional<std::uint32_t> label;
    std::optional<std::uint32_t> registerAddress;
    std::string error; // why the text names nothing
};

// A label name, a register name (the user's or the part's), or a number
// (0x1F, 1Fh or decimal digits), which asks for both spaces.
[[nodiscard]] ReferenceQuery ParseReferenceQuery(const ProgramModel &model, std::string_view text);

// One line per reference, labels by target then registers by address; with
// a query, only those it asks for.
[[nodiscard]] std::vector<std::string> ReferenceLines(const ProgramModel &model,
                                                      const ReferenceQuery *query = nullptr);

// One line per function (entry, extent, depth, callees, callers), then one
// per vector with its deepest chain against the stack.
[[nodiscard]] std::string CallGraphText(const ProgramModel &model);
[[nodiscard]] std::string CallGraphDot(const ProgramModel &model);

// The model of a loaded image: the 16-bit core's over its bytes (byte
// addresses), the others' over its words.
[[nodiscard]] ProgramModel BuildModelOf(const ProgramMemory &memory, const InstructionSet &set,
                                        const Processor &processor, const ModelExtras &extras = {});

// Who reaches a label, by the functions the sites lie in ("called from
// main, func_0012 (+3); jumped to from ..."): the first two names of each
// kind and how many more, so that a label line stays short. Empty where
// nothing reaches it.
[[nodiscard]] std::string ReferenceNote(const ProgramModel &model, std::uint32_t address);
// The same note appended to a line; false where nothing reaches the label.
bool AppendReferenceNote(const ProgramModel &model, std::uint32_t address, LineBuffer &out);

struct ExportContext {
    const ProgramMemory *memory = nullptr; // every loaded word, all regions
    const InstructionSet *set = nullptr;   // the family's set, for each word's text
    std::string family;
    std::string file;
};

// The whole model as one JSON document (two-space indents, a final newline).
[[nodiscard]] std::string ExportModelJson(const ProgramModel &model, const ExportContext &context);

} // namespace orvane
