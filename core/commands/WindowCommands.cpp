#include "commands/WindowCommands.h"

// lib
#include "analysis/ProgramModel.h"
#include "analysis/Validation.h"
#include "commands/ProcessorValidation.h"
#include "listing/SymbolicListing.h"

namespace orvane {

// The pane of a window that knows nothing better takes the listing line by
// line.
void WindowOperations::ShowListing(const std::shared_ptr<const Listing> &listing)
{
    ClearPane(Pane::Listing);
    if (listing == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < listing->LineCount(); ++i) {
        AppendLine(Pane::Listing, listing->Text(i));
    }
}

void WindowProgress::Start(int steps)
{
    window_.ProgressSetMin(0);
    window_.ProgressSetMax(steps);
    window_.ProgressSetStep(1);
    window_.ProgressSetPosition(0);
}

std::optional<std::uint32_t> Validate(WindowOperations &window, const ProgramMemory &memory,
                                      const InstructionSet *&selectedSet)
{
    if (const InstructionSet *named = FindInstructionSet(window.GetText(TextBox::Family))) {
        selectedSet = named;
    }
    if (selectedSet == nullptr) {
        window.SetText(TextBox::Validation, "Unknown");
        return std::nullopt;
    }

    window.ProgressSetMin(0);
    window.ProgressSetMax(static_cast<int>(memory.usedCount >> 4));
    window.ProgressSetStep(1);
    window.ProgressSetPosition(0);

    std::uint32_t errors = 0;
    for (std::uint32_t i = 0; i < memory.usedCount; ++i) {
        if (LookupInstruction(selectedSet, memory.words[i]) == NoMatch) {
            ++errors;
        }
        if ((i + 1) % 16 == 0) {
            window.ProgressStepIt();
        }
    }

    window.SetText(TextBox::Validation, std::to_string(errors));
    window.SetEnabled(MenuItem::Disassemble, true);
    if (errors >= ValidationWarningCount) {
        window.MessageBox(ValidationWarningText, ValidationWarningCaption);
    }
    return errors;
}

std::shared_ptr<Listing> Disassemble(WindowOperations &window, const ProgramMemory &memory,
                                     const InstructionSet *set, const std::string &createdOn,
                                     std::shared_ptr<Listing> storage)
{
    if (set == nullptr) {
        return nullptr;
    }
    std::shared_ptr<Listing> listing =
        storage != nullptr ? std::move(storage) : std::make_shared<Listing>();
    listing->Clear();
    // About 18 bytes a line, one line a word, and the header.
    listing->Reserve(memory.usedCount + 64, std::size_t{memory.usedCount} * 18 + 2048);
    const std::string processor = window.GetText(TextBox::Processor);
    WindowProgress progress(window);
    WriteListing(memory, *set, {processor, createdOn}, *listing, &progress);
    window.ShowListing(listing);
    return listing;
}

std::shared_ptr<Listing> DisassembleSymbolic(WindowOperations &window, const ProgramMemory &memory,
                                             const InstructionSet *set,
                                             const std::string &createdOn,
                                             std::shared_ptr<Listing> storage,
                                             SymbolicSource *source)
{
    if (set == nullptr) {
        return nullptr;
    }
    const std::string typed = window.GetText(TextBox::Processor);
    const SymbolicProcessor chosen = ProcessorForListing(typed, window.GetText(TextBox::Family));
    if (chosen.processor == nullptr) {
        // The command line refuses the same names with the same words.
        window.MessageBox(chosen.error, ProcessorMessageCaption);
        return nullptr;
    }
    std::shared_ptr<Listing> listing =
        storage != nullptr ? std::move(storage) : std::make_shared<Listing>();
    listing->Clear();
    listing->Reserve(memory.usedCount + 64, std::size_t{memory.usedCount} * 40 + 4096);
    const Annotations *applied = nullptr;
    const ProgramModel *model = nullptr;
    if (source != nullptr) {
        source->processor = chosen.processor;
        source->model.reset();
        source->annotations.reset();
        source->annotationsPath.clear();
        source->annotationsRefused = false;
        if (!source->hexPath.empty()) {
            AnnotationsForImage found = LoadAnnotationsFor(source->hexPath, {}, *chosen.processor);
            source->annotationsPath = DefaultAnnotationsPath(source->hexPath);
            if (found.error) {
                source->annotationsRefused = true;
                window.MessageBox(found.error->Text() + "\n\nThe listing is made without it.",
                                  AnnotationsMessageCaption);
            } else if (found.annotations) {
                source->annotations = std::move(found.annotations);
                applied = &*source->annotations;
            }
        }
        // The 16-bit core's listing follows its own facts: no model to ask.
        if (set->wordWidth != 16) {
            source->model = std::make_shared<const ProgramModel>(
                BuildProgramModel(memory.words.Copy(0, memory.usedCount), *set, *chosen.processor,
                                  applied != nullptr ? ExtrasOf(*applied) : ModelExtras{}));
            model = source->model.get();
        }
    }
    WindowProgress progress(window);
    WriteSymbolicListing(memory, *set, *chosen.processor, {typed, createdOn}, *listing, &progress,
                         applied, model);
    window.ShowListing(listing);
    return listing;
}

} // namespace orvane
