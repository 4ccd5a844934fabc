/*
 * Keeps in memory what a screenless window is told to show. The progress bar wraps to its minimum
 * once a step passes the maximum, and the scroll change handler runs only when the position
 * actually moves.
 */
#include "commands/HeadlessWindow.h"

namespace orvane {

void HeadlessWindow::MessageBox(const std::string &text, const std::string &caption)
{
    messages.push_back({text, caption});
}

void HeadlessWindow::ProgressSetPosition(int value)
{
    progress.position = value;
    progress.stepCount = 0;
}

void HeadlessWindow::ProgressStepIt()
{
    ++progress.stepCount;
    progress.position += progress.step;
    // With min 0, max 100 and step 1, stepping from 100 gives 101, so the position wraps to 0.
    if (progress.position > progress.max) {
        progress.position = progress.min;
    }
}

std::string HeadlessWindow::GetText(TextBox box) const
{
    const auto it = texts.find(box);
    return it == texts.end() ? std::string() : it->second;
}

void HeadlessWindow::AppendLine(Pane pane, std::string_view line)
{
    panes[pane].emplace_back(line);
}

void HeadlessWindow::ScrollSetPosition(int value)
{
    const bool changed = value != scroll.position;
    scroll.position = value;
    if (changed && onScrollChange) {
        onScrollChange();
    }
}

bool HeadlessWindow::IsEnabled(MenuItem item) const
{
    const auto it = enabled_.find(item);
    return it == enabled_.end() || it->second;
}

} // namespace orvane
