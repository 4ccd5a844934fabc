#pragma once

// What the window's commands read and set on the main window, and the words
// of its message boxes. The engine knows none of it: it hands back results
// and takes a Progress, and the window shows them here.

// lib
#include "analysis/Annotations.h"
#include "listing/Listing.h"

// Std
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

enum class TextBox { Processor, Family, HexFile, Validation };
enum class Pane { Listing, Memory };
enum class MenuItem { Save, Exit, Load, Validate, Disassemble, CheckForUpdates, About };

// The rows of the memory pane at the design's size.
inline constexpr int MemoryViewRows = 30;

// The captions of the boxes about the processor and the annotation file.
inline constexpr const char *ProcessorMessageCaption = "Processor";
inline constexpr const char *ValidationWarningCaption = "Validation";
inline constexpr const char *AnnotationsMessageCaption = "Annotations";

// The box's text for a refused annotation file: its line and cause, and
// that the listing goes on without it.
[[nodiscard]] inline std::string AnnotationsRefusedText(const AnnotationError &error)
{
    return error.Text() + "\n\nThe listing is made without it.";
}

// Everything the commands need of the main window; the desktop application
// implements it on real widgets.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    // Modal box with one OK button and no icon; returns once it is closed.
    virtual void MessageBox(const std::string &text, const std::string &caption) = 0;

    // Progress bar. A step past the maximum starts again from the minimum.
    virtual void ProgressSetMin(int value) = 0;
    virtual void ProgressSetMax(int value) = 0;
    virtual void ProgressSetStep(int value) = 0;
    virtual void ProgressSetPosition(int value) = 0;
    virtual void ProgressStepIt() = 0;

    [[nodiscard]] virtual std::string GetText(TextBox box) const = 0;
    virtual void SetText(TextBox box, const std::string &text) = 0;

    virtual void ClearPane(Pane pane) = 0;
    virtual void AppendLine(Pane pane, std::string_view line) = 0;
    // Replaces the listing pane's content with the listing.
    virtual void ShowListing(const std::shared_ptr<const Listing> &listing) = 0;

    // The family box's list; emptying it keeps the box's text.
    virtual void ClearFamilyList() = 0;
    virtual void AddFamily(const std::string &name) = 0;

    // The memory scroll bar. Any change of its position, by the user or by
    // ScrollSetPosition, refreshes the memory view.
    virtual void ScrollSetMin(int value) = 0;
    virtual void ScrollSetMax(int value) = 0;
    virtual void ScrollSetPosition(int value) = 0;
    virtual void ScrollSetPageSize(int value) = 0;
    [[nodiscard]] virtual int ScrollPosition() const = 0;

    virtual void SetEnabled(MenuItem item, bool enabled) = 0;
};

// The window's progress bar as the engine's Progress: from 0 to steps, one
// by one.
class WindowProgress final : public Progress {
public:
    explicit WindowProgress(WindowOperations &window) : window_(window) {}
    void Start(int steps) override
    {
        window_.ProgressSetMin(0);
        window_.ProgressSetMax(steps);
        window_.ProgressSetStep(1);
        window_.ProgressSetPosition(0);
    }
    void Step() override { window_.ProgressStepIt(); }

private:
    WindowOperations &window_;
};

} // namespace orvane
