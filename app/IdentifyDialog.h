#pragma once

// Operation > Identify...: the families ranked for the loaded image and the
// processors whose memory holds it, best fit first. Choosing a processor line
// fills the processor and family boxes; choosing a family line fills the
// family box.

// lib
#include "WindowOperations.h"
#include "analysis/Identification.h"
#include "image/ProgramMemory.h"

// Qt
#include <QDialog>

// Std
#include <functional>
#include <string>
#include <vector>

class QListWidget;

namespace orvane {

// The names tests find the dialog's parts by.
namespace IdentifyNames {
inline constexpr const char *Dialog = "IdentifyDialog";
inline constexpr const char *Families = "lbFamilies";
inline constexpr const char *Processors = "lbProcessors";
inline constexpr const char *DataNote = "lblDataNote";
} // namespace IdentifyNames

class IdentifyDialog : public QDialog {
    Q_OBJECT

public:
    IdentifyDialog(Identification found, QWidget *parent = nullptr);

    // What accepting the dialog chose: the family and, for a processor line,
    // the processor's name; both empty when nothing is chosen.
    [[nodiscard]] std::string ChosenFamily() const;
    [[nodiscard]] std::string ChosenProcessor() const;

private:
    Identification found_;
    QListWidget *families_ = nullptr;
    QListWidget *processors_ = nullptr;
    // Each line of the processor list: its candidate and the part it names.
    struct ProcessorRow {
        std::size_t candidate;
        std::string name;
    };
    std::vector<ProcessorRow> rows_;
};

// Identifies the image, shows the dialog modally and fills the boxes from the
// chosen line. run shows the dialog (exec by default; tests answer it).
// Returns true when a line was chosen.
bool IdentifyImage(QWidget *parent, WindowOperations &window, const ProgramMemory &memory,
                   const std::function<int(IdentifyDialog &)> &run = {});

} // namespace orvane
