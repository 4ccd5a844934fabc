#pragma once

// Std
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class Listing;

enum class TextBox { Processor, Family, HexFile, Validation };
enum class Pane { Listing, Memory };
enum class MenuItem { Save, Exit, Load, Validate, Disassemble, CheckForUpdates, About };

// Everything the engine needs of the main window. The desktop application
// implements it on real widgets; HeadlessWindow records the calls for the
// tests.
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
    // Replaces the listing pane's content with the listing. By default it
    // goes through ClearPane and AppendLine; a pane that can hold the
    // listing itself takes it whole instead.
    virtual void ShowListing(const std::shared_ptr<const Listing> &listing);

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

} // namespace orvane
