#pragma once

// The Operation menu's commands as the window runs them: each reads what it
// needs from the boxes, drives the progress bar, shows its result and
// returns it, so the window never reads a result back out of a box.

// lib
#include "analysis/Annotations.h"
#include "commands/WindowOperations.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"

// Std
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class ProgramModel;
struct Processor;

// The window's progress bar as a Progress: from 0 to steps, one by one.
class WindowProgress final : public Progress {
public:
    explicit WindowProgress(WindowOperations &window) : window_(window) {}
    void Start(int steps) override;
    void Step() override { window_.ProgressStepIt(); }

private:
    WindowOperations &window_;
};

// Operation > Validate: picks the set named by the family box (an unknown name
// keeps selectedSet as it was), counts the unmatched words while driving the
// progress bar, shows the count, enables Disassemble and warns from ten on.
// With no set ever chosen the box reads "Unknown", nothing else changes and
// the result is empty; otherwise it is the count shown.
std::optional<std::uint32_t> Validate(WindowOperations &window, const ProgramMemory &memory,
                                      const InstructionSet *&selectedSet);

// Operation > Disassemble: builds the listing of the image with the set, the
// processor name taken from the processor box and the progress bar moving,
// and shows it in the listing pane. Returns it for File > Save; without a set
// nothing happens and the result is null. A listing nobody else holds any
// more may be given as storage: it is emptied and filled again, which spares
// the memory of a second one.
std::shared_ptr<Listing> Disassemble(WindowOperations &window, const ProgramMemory &memory,
                                     const InstructionSet *set, const std::string &createdOn,
                                     std::shared_ptr<Listing> storage = nullptr);

// Operation > Disassemble with the symbolic switch on: as Disassemble, with
// the processor of the processor box (the family's core where it is empty).
// A processor the family cannot decode, or a name that is no part, gets a
// box saying why, as the command line words it, and a null result.
// A listing nobody else holds may be given as storage, as to Disassemble.
// With a source, the annotation file beside its HEX applies as on the
// command line (a file refused gets one box naming file, line and cause, and
// the listing is made without it), and the source keeps what the listing was
// made from, so that the window asks the same model later instead of
// analysing the image again.
struct SymbolicSource {
    std::string hexPath; // in: the file the image was read from
    // out: the part, the model (null for a family the analysis does not
    // know), the annotations applied and the file they came from.
    std::shared_ptr<const Processor> processor;
    std::shared_ptr<const ProgramModel> model;
    std::optional<Annotations> annotations;
    std::string annotationsPath;
    bool annotationsRefused = false;
};
std::shared_ptr<Listing> DisassembleSymbolic(WindowOperations &window, const ProgramMemory &memory,
                                             const InstructionSet *set,
                                             const std::string &createdOn,
                                             std::shared_ptr<Listing> storage = nullptr,
                                             SymbolicSource *source = nullptr);

// The box's text for a refused annotation file: its line and cause, and
// that the listing goes on without it.
[[nodiscard]] std::string AnnotationsRefusedText(const AnnotationError &error);

// The caption of the box for a refused annotation file.
inline constexpr const char *AnnotationsMessageCaption = "Annotations";

} // namespace orvane
