/*
 * Runs the window's validate and disassemble commands over an image. They read the family and
 * processor text boxes, report progress through a WindowProgress, and put counts, message boxes
 * and listings back into the window. The symbolic path plans through PlanListing, so it refuses
 * the same names as the command line, and it returns the processor, model and annotations through
 * the optional source.
 */
#include "commands/WindowCommands.h"

// lib
#include "analysis/Validation.h"
#include "commands/Document.h"
#include "commands/ProcessorValidation.h"

namespace orvane {

// The pane of a window that knows nothing better takes the listing line by
// line.
void WindowOperations::ShowListing(const std::shared_ptr<const Listing> &listing)
{
    ClearPane(Pane::Listing);
    // A null listing leaves the pane cleared.
    if (listing == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < listing->LineCount(); ++i) {
        AppendLine(Pane::Listing, listing->Text(i));
    }
}

void WindowProgress::Start(int steps)
{
    // The bar runs from 0 to steps in unit steps, so each StepIt marks one step of the caller's
    // work.
    window_.ProgressSetMin(0);
    window_.ProgressSetMax(steps);
    window_.ProgressSetStep(1);
    window_.ProgressSetPosition(0);
}

std::string AnnotationsRefusedText(const AnnotationError &error)
{
    return error.Text() + "\n\nThe listing is made without it.";
}

std::optional<std::uint32_t> Validate(WindowOperations &window, const ProgramMemory &memory,
                                      const InstructionSet *&selectedSet)
{
    // A family box naming a known set replaces the caller's selection; otherwise the earlier
    // selection is reused.
    if (const InstructionSet *named = FindInstructionSet(window.GetText(TextBox::Family))) {
        selectedSet = named;
    }
    // With neither a typed family nor an earlier one, the count is unknown and the Disassemble
    // item is left as it was.
    if (selectedSet == nullptr) {
        window.SetText(TextBox::Validation, "Unknown");
        return std::nullopt;
    }
    WindowProgress progress(window);
    const std::uint32_t errors = CountUnmatched(*selectedSet, memory, &progress);
    window.SetText(TextBox::Validation, std::to_string(errors));
    // Disassemble is enabled because selectedSet now holds a set to list with.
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
    // A plain listing needs only the set in its plan; symbolic stays false, so no annotations are
    // read.
    ListingPlan plan;
    plan.set = set;
    WindowProgress progress(window);
    Disassembly made = ListImage(memory, std::move(plan), window.GetText(TextBox::Processor),
                                 createdOn, &progress, std::move(storage));
    window.ShowListing(made.listing);
    return made.listing;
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
    const std::optional<Family> family = FamilyNamed(window.GetText(TextBox::Family));
    ListingRequest request;
    request.symbolic = true;
    request.hexPath = source != nullptr ? source->hexPath : std::string();
    Result<ListingPlan> plan =
        PlanListing({family.value_or(FamilyOfSet(*set).value_or(Family{})), typed}, request);
    if (!plan) {
        // The command line refuses the same names with the same words.
        window.MessageBox(plan.Error(), ProcessorMessageCaption);
        return nullptr;
    }
    // Refused annotations are reported, but the listing is still made.
    if (plan->annotationsError) {
        window.MessageBox(AnnotationsRefusedText(*plan->annotationsError),
                          AnnotationsMessageCaption);
    }
    WindowProgress progress(window);
    Disassembly made =
        ListImage(memory, std::move(*plan), typed, createdOn, &progress, std::move(storage));
    // The source is filled only after listing, because ListImage is what builds the model.
    if (source != nullptr) {
        source->processor = made.plan.processor;
        source->model = made.model;
        source->annotations = std::move(made.plan.annotations);
        source->annotationsPath = made.plan.annotationsPath;
        source->annotationsRefused = made.plan.annotationsError.has_value();
    }
    window.ShowListing(made.listing);
    return made.listing;
}

} // namespace orvane
