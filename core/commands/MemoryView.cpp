/*
 * Shows up to thirty formatted memory rows from the scroll position on. It also loads a HEX file
 * into a blanked image, sends parser errors through a bounded message box counter, and sizes the
 * scroll range so the last view ends at usedCount.
 */
#include "commands/MemoryView.h"

namespace orvane {

void RefreshMemoryView(WindowOperations &window, const ProgramMemory &memory)
{
    window.ClearPane(Pane::Memory);
    const int position = window.ScrollPosition();
    // A negative scroll position is clamped to the first word.
    const std::uint32_t first = position < 0 ? 0u : static_cast<std::uint32_t>(position);
    for (std::uint32_t a = first; a < first + MemoryViewRows && a < MemoryWords; ++a) {
        window.AppendLine(Pane::Memory, FormatMemoryRow(a, memory.words[a]));
    }
}

bool LoadHexImage(WindowOperations &window, ProgramMemory &memory, const std::string &path,
                  std::string *error, std::uint64_t *badRecords, std::vector<LostRecord> *lost)
{
    window.SetText(TextBox::Validation, "Unknown");
    memory.Clear();
    RefreshMemoryView(window, memory);
    BoundedMessages messages(LoadMessageBoxLimit,
                             [&window](const std::string &text, const std::string &caption) {
                                 window.MessageBox(text, caption);
                             });
    std::string cause;
    HexFormat format = HexFormat::IntelHex;
    const bool read = ReadHexFile(path, memory, messages.Function(), &cause, &format, lost);
    messages.Finish();
    if (error != nullptr) {
        *error = cause;
    }
    if (badRecords != nullptr) {
        *badRecords = messages.Count();
    }
    // After a failed read the image stays blank, and the scroll range and view set before the read
    // stand.
    if (!read) {
        return false;
    }
    if (format == HexFormat::Inhx16) {
        window.MessageBox(Inhx16NoticeText, HexFormatCaption);
    }
    window.ScrollSetMin(0);
    // The view is scrolled so its bottom row can reach usedCount. For example, a usedCount of 100
    // gives a maximum of 71, and that view shows words 71 to 100.
    window.ScrollSetMax(memory.usedCount < MemoryViewRows
                            ? 0
                            : static_cast<int>(memory.usedCount) - (MemoryViewRows - 1));
    window.ScrollSetPosition(0);
    window.ScrollSetPageSize(MemoryViewRows);
    RefreshMemoryView(window, memory);
    return true;
}

} // namespace orvane
