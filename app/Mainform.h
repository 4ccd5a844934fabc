#pragma once

// lib
#include "InstructionSet.h"
#include "ProgramMemory.h"
#include "WindowOperations.h"

// Qt
#include <QElapsedTimer>
#include <QMainWindow>

// Std
#include <functional>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QScrollBar;

namespace orvane {

class ListingView;
class TAboutBox;

// The application's title: the main window's caption and the caption of the
// box that reports an unexpected error.
inline constexpr const char *ApplicationTitle = "Orvane";

// The one main window. It owns the state the commands share (the HEX path, the
// image, the chosen instruction set) and lends its widgets to the engine
// through the window operations.
class TPicForm : public QMainWindow, public WindowOperations {
    Q_OBJECT

public:
    explicit TPicForm(QWidget *parent = nullptr);
    ~TPicForm() override;

    // Window operations.
    void MessageBox(const std::string &text, const std::string &caption) override;
    void ProgressSetMin(int value) override;
    void ProgressSetMax(int value) override;
    void ProgressSetStep(int value) override;
    void ProgressSetPosition(int value) override;
    void ProgressStepIt() override;
    [[nodiscard]] std::string GetText(TextBox box) const override;
    void SetText(TextBox box, const std::string &text) override;
    void ClearPane(Pane pane) override;
    void AppendLine(Pane pane, std::string_view line) override;
    void ClearFamilyList() override;
    void AddFamily(const std::string &name) override;
    void ScrollSetMin(int value) override;
    void ScrollSetMax(int value) override;
    void ScrollSetPosition(int value) override;
    void ScrollSetPageSize(int value) override;
    [[nodiscard]] int ScrollPosition() const override;
    void SetEnabled(MenuItem item, bool enabled) override;

    // Commands, one per control and event.
    void btnHexBrowseClick();
    void SaveClick();
    [[noreturn]] void Exit1Click();
    void LoadClick();
    void ValidateClick();
    void DisassembleClick();
    void CheckForUpdates1Click();
    void AboutClick();
    void sbMemoryChange();

    void SetAboutBox(TAboutBox *box) { aboutBox_ = box; }

    [[nodiscard]] const std::string &HexFilePath() const { return hexFilePath_; }
    [[nodiscard]] const ProgramMemory &Memory() const { return *memory_; }
    [[nodiscard]] const InstructionSet *SelectedSet() const { return selectedSet_; }
    [[nodiscard]] int ProgressPosition() const { return progressPosition_; }
    [[nodiscard]] int ProgressMaximum() const { return progressMax_; }
    [[nodiscard]] ListingView *Listing() const { return reDis_; }

    // The modal dialogs, replaceable so that tests can answer them. An empty
    // file name means the dialog was cancelled.
    std::function<void(const QString &text, const QString &caption)> showMessage;
    std::function<QString(const QString &startFile)> askHexFile;
    std::function<QString(const QString &proposedFile)> askListingFile;
    std::function<void(const QString &message)> showException;

    // Least time between two paints of the progress bar while a command runs.
    int progressPaintInterval = 25;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    void BuildMenu();
    void FormClose();
    void ShowProgress(bool force);
    // Runs a handler; an exception that escapes it is shown, and the program
    // goes on.
    void RunCommand(const std::function<void()> &command);

    std::string hexFilePath_;
    std::unique_ptr<ProgramMemory> memory_;
    const InstructionSet *selectedSet_ = nullptr;
    TAboutBox *aboutBox_ = nullptr;

    int progressMin_ = 0;
    int progressMax_ = 100;
    int progressStep_ = 1;
    int progressPosition_ = 0;
    int progressShownPixel_ = -1;
    QElapsedTimer progressClock_;

    QLineEdit *eHexFile_ = nullptr;
    QLineEdit *eProcessor_ = nullptr;
    QComboBox *cbFamily_ = nullptr;
    QLineEdit *eValidation_ = nullptr;
    QPlainTextEdit *reMemory_ = nullptr;
    QScrollBar *sbMemory_ = nullptr;
    ListingView *reDis_ = nullptr;
    QProgressBar *pbStatus_ = nullptr;
    QAction *save_ = nullptr;
    QAction *exit1_ = nullptr;
    QAction *load_ = nullptr;
    QAction *validate_ = nullptr;
    QAction *disassemble_ = nullptr;
    QAction *checkForUpdates1_ = nullptr;
    QAction *about_ = nullptr;
};

// The real modal dialogs behind the window's replaceable ones.
void ShowMessageBox(QWidget *parent, const QString &text, const QString &caption);
[[nodiscard]] QString OpenHexFileDialog(QWidget *parent, const QString &startFile);
[[nodiscard]] QString SaveListingDialog(QWidget *parent, const QString &proposedFile);

// The modal box for an error nobody caught: captioned with the application
// title, the message as its text.
void ShowExceptionBox(QWidget *parent, const QString &message);

} // namespace orvane
