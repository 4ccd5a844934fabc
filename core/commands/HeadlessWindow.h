#pragma once

// lib
#include "commands/WindowOperations.h"

// Std
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvane {

// A window without a screen: it keeps what it is asked to show, so the
// command line and the tests can drive the engine and read the result.
class HeadlessWindow : public WindowOperations {
public:
    struct Message {
        std::string text;
        std::string caption;
        bool operator==(const Message &) const = default;
    };

    struct Progress {
        int min = 0;
        int max = 100;
        int step = 1;
        int position = 0;
        int stepCount = 0; // StepIt calls since the last SetPosition
    };

    struct Scroll {
        int min = 0;
        int max = 30;
        int position = 0;
        int pageSize = 30;
    };

    void MessageBox(const std::string &text, const std::string &caption) override;

    void ProgressSetMin(int value) override { progress.min = value; }
    void ProgressSetMax(int value) override { progress.max = value; }
    void ProgressSetStep(int value) override { progress.step = value; }
    void ProgressSetPosition(int value) override;
    void ProgressStepIt() override;

    [[nodiscard]] std::string GetText(TextBox box) const override;
    void SetText(TextBox box, const std::string &text) override { texts[box] = text; }

    void ClearPane(Pane pane) override { panes[pane].clear(); }
    void AppendLine(Pane pane, std::string_view line) override;

    void ClearFamilyList() override { familyList.clear(); }
    void AddFamily(const std::string &name) override { familyList.push_back(name); }

    void ScrollSetMin(int value) override { scroll.min = value; }
    void ScrollSetMax(int value) override { scroll.max = value; }
    void ScrollSetPosition(int value) override;
    void ScrollSetPageSize(int value) override { scroll.pageSize = value; }
    [[nodiscard]] int ScrollPosition() const override { return scroll.position; }

    void SetEnabled(MenuItem item, bool enabled) override { enabled_[item] = enabled; }
    [[nodiscard]] bool IsEnabled(MenuItem item) const;

    [[nodiscard]] const std::vector<std::string> &Lines(Pane pane) { return panes[pane]; }

    std::vector<Message> messages;
    Progress progress;
    Scroll scroll;
    std::map<TextBox, std::string> texts;
    std::map<Pane, std::vector<std::string>> panes;
    std::vector<std::string> familyList;
    // Called when the scroll position changes, as the real scroll bar runs
    // its change handler.
    std::function<void()> onScrollChange;

private:
    std::map<MenuItem, bool> enabled_{{MenuItem::Save, false}, {MenuItem::Disassemble, false}};
};

} // namespace orvane
