#pragma once

// lib
#include "ListingView.h"
#include "WindowOperations.h"
#include "analysis/Annotations.h"
#include "commands/Document.h"
#include "image/ProgramMemory.h"
#include "isa/InstructionSet.h"

// Qt
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

// Std
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QDialog;
class QDockWidget;
class QFileSystemWatcher;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QScrollBar;
class QTimer;

namespace orvane {

class CallGraphPanel;
class IdentifyDialog;
struct LostRecord;
class ProgramModel;
struct Processor;
class AboutDialog;

// The application's title: the main window's caption and the caption of the
// box that reports an unexpected error.
inline constexpr const char *ApplicationTitle = "Orvane";

// The object names of the design, kept as the widgets' and menu items' object
// names: tests and users' scripts find them by these (findChild), so they stay
// as designed even where they say little. Code uses the names on the left.
namespace DesignName {
inline constexpr const char *Window = "PicForm";
inline constexpr const char *Client = "client"; // the client area under the menu bar
inline constexpr const char *SetupGroup = "GroupBox1";
inline constexpr const char *HexFileLabel = "Label2";
inline constexpr const char *HexFileBox = "eHexFile";
inline constexpr const char *BrowseButton = "btnHexBrowse";
inline constexpr const char *ProcessorLabel = "Label4";
inline constexpr const char *ProcessorBox = "eProcessor";
inline constexpr const char *FamilyLabel = "Label1";
inline constexpr const char *FamilyBox = "cbFamily";
inline constexpr const char *ValidationGroup = "GroupBox5";
inline constexpr const char *ValidationBox = "eValidation";
inline constexpr const char *MemoryGroup = "GroupBox2";
inline constexpr const char *MemoryPane = "reMemory";
inline constexpr const char *MemoryScrollBar = "sbMemory";
inline constexpr const char *ListingGroup = "GroupBox3";
inline constexpr const char *ListingPane = "reDis";
inline constexpr const char *StatusGroup = "GroupBox4";
inline constexpr const char *ProgressBar = "pbStatus";
inline constexpr const char *MenuBar = "MainMenu";
inline constexpr const char *FileMenu = "File";
inline constexpr const char *SaveItem = "Save";
inline constexpr const char *FileSeparator = "N1";
inline constexpr const char *ExitItem = "Exit1";
inline constexpr const char *MemoryMenu = "Memory1";
inline constexpr const char *LoadItem = "Load";
inline constexpr const char *OperationMenu = "Operation";
inline constexpr const char *ValidateItem = "Validate";
inline constexpr const char *DisassembleItem = "Disassemble";
inline constexpr const char *HelpMenu = "Help";
inline constexpr const char *CheckForUpdatesItem = "CheckForUpdates1";
inline constexpr const char *HelpSeparator = "N2";
inline constexpr const char *AboutItem = "About";
} // namespace DesignName

// Object names of what the window has beyond the design, for the same finders.
namespace AddedName {
inline constexpr const char *StatusText = "StatusText"; // drawn over the progress bar
inline constexpr const char *OpenItem = "Open";
inline constexpr const char *RecentMenu = "RecentFiles";
inline constexpr const char *GoToAddressItem = "GoToAddress";
inline constexpr const char *FindItem = "Find";
inline constexpr const char *FindNextItem = "FindNext";
inline constexpr const char *FindPreviousItem = "FindPrevious";
inline constexpr const char *FindBar = "FindBar";
inline constexpr const char *FindText = "FindText";
inline constexpr const char *ViewMenu = "View";
inline constexpr const char *SymbolicListingItem = "SymbolicListing";
inline constexpr const char *AddressColumnItem = "AddressColumn";
inline constexpr const char *BackItem = "Back";
inline constexpr const char *ForwardItem = "Forward";
// The listing pane's own items (its context menu, its keys).
inline constexpr const char *ReferencesItem = "References";
inline constexpr const char *RenameItem = "Rename";
inline constexpr const char *CommentItem = "Comment";
inline constexpr const char *DataItem = "MarkData";
inline constexpr const char *CodeItem = "MarkCode";
inline constexpr const char *EntryItem = "AddEntry";
inline constexpr const char *UndoItem = "UndoAnnotation";
inline constexpr const char *RedoItem = "RedoAnnotation";
inline constexpr const char *ReferencesDialog = "ReferencesDialog";
inline constexpr const char *ReferenceList = "ReferenceList";
inline constexpr const char *SymbolsPanel = "SymbolsPanel";
inline constexpr const char *SymbolsItem = "Symbols"; // View > Symbols Panel
inline constexpr const char *SymbolFilter = "SymbolFilter";
inline constexpr const char *SymbolList = "SymbolList";
inline constexpr const char *CallGraphPanel = "CallGraphPanel";
inline constexpr const char *CallGraphItem = "CallGraph"; // View > Call Graph Panel
} // namespace AddedName

// How many files File > Recent Files keeps.
inline constexpr int RecentFileCount = 5;

// What the symbolic listing shown was made from: the part, the model (null
// for a family the analysis does not know), the annotations applied and the
// file they came from, so that the window asks the same model later instead
// of analysing the image again.
struct SymbolicSource {
    std::string hexPath; // the file the image was read from
    std::shared_ptr<const Processor> processor;
    std::shared_ptr<const ProgramModel> model;
    std::optional<Annotations> annotations;
    std::string annotationsPath;
    bool annotationsRefused = false;
};

// The one main window. It owns the state the commands share (the HEX path, the
// image, the chosen instruction set) and lends its widgets to the engine
// through the window operations.
class MainWindow : public QMainWindow, public WindowOperations {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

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
    void ShowListing(const std::shared_ptr<const orvane::Listing> &listing) override;
    void ClearFamilyList() override;
    void AddFamily(const std::string &name) override;
    void ScrollSetMin(int value) override;
    void ScrollSetMax(int value) override;
    void ScrollSetPosition(int value) override;
    void ScrollSetPageSize(int value) override;
    [[nodiscard]] int ScrollPosition() const override;
    void SetEnabled(MenuItem item, bool enabled) override;

    // Commands, each named for what it does.
    void BrowseForHexFile();
    // File > Open..., a dropped file, a recent file, the file named on the
    // command line: the path becomes the HEX file and is loaded at once.
    void ChooseAndLoadHexFile();
    void LoadFile(const QString &path);
    void SaveListing();
    [[noreturn]] void ExitAtOnce();
    void LoadHexFile();
    void ValidateImage();
    void DisassembleImage();
    void IdentifyLoadedImage();
    void CheckForUpdates();
    void ShowAbout();
    void ShowMemoryAtScrollPosition();
    void ShowFindBar();
    void FindNext();
    void FindPrevious();
    void GoToAddress();
    // Alt+Left, Alt+Right and the mouse's back and forward buttons: the
    // places visited by following links, Go to Address and Find.
    void GoBack();
    void GoForward();
    // Where a word of a listing line leads: the line of the label's
    // definition or of a CALL/GOTO/BRA target; -1 for none.
    [[nodiscard]] int LinkTarget(int line, const QString &word) const;
    // The word both views show, once one of them chose it.
    [[nodiscard]] std::optional<std::uint32_t> LinkedAddress() const { return linkedAddress_; }
    [[nodiscard]] std::size_t BackCount() const { return back_.size(); }
    [[nodiscard]] std::size_t ForwardCount() const { return forward_.size(); }

    // The workbench on the symbolic listing's program model.
    // X: the references of the label or register under the caret, in a list
    // that jumps on Enter or double-click.
    void ShowReferences();
    // N: a name for the label or register under the caret; ';': the comment
    // of the caret's word. Each is checked as an annotation file is, saved
    // to the file beside the HEX and shown in the listing at once.
    void RenameAtCaret();
    void CommentAtCaret();
    // D: the words of the caret's line (or the selection's lines) are data;
    // C: they are code (no longer data, and followed from the first where
    // no path reaches it); E: an entry point at the caret's word, or none
    // where there was one. Kept and shown as a rename is.
    void MarkDataAtCaret();
    void MarkCodeAtCaret();
    void ToggleEntryAtCaret();
    // Ctrl+Z / Ctrl+Shift+Z over those edits, the file written each time.
    void UndoAnnotation();
    void RedoAnnotation();
    // The annotation file as it is on disk now: listed with when it differs
    // from what the listing shows, told once and left unused when it is
    // refused. The window calls it when the file changes on disk.
    void ReloadAnnotationsIfChanged();
    [[nodiscard]] CallGraphPanel *CallGraph() const { return callGraph_; }
    // The model the shown symbolic listing was made from; null for a plain
    // listing or none.
    [[nodiscard]] const ProgramModel *Model() const { return symbolic_.model.get(); }
    // The annotations the shown listing applies (none: no file, or refused).
    [[nodiscard]] const std::optional<Annotations> &AppliedAnnotations() const
    {
        return symbolic_.annotations;
    }
    [[nodiscard]] QDialog *ReferencesWindow() const { return referencesDialog_; }

    // The least size of the window on a screen with that much room (empty:
    // unknown): the design's where it fits, else as much smaller as the
    // screen needs, down to a floor that keeps every control usable. frame
    // is what the title bar and borders add around it.
    [[nodiscard]] static QSize MinimumWindowSize(const QSize &design, const QRect &available,
                                                 const QSize &frame);
    void SetAboutDialog(AboutDialog *dialog) { aboutDialog_ = dialog; }
    // Moves the window there, or as near as keeps it on the available screen.
    void MoveOnScreen(QPoint position);

    // The geometry the window gets when it asks for `wanted`: at least
    // `minimum`, and otherwise within the available screen (an empty one
    // when unknown) and at most MaxWindowSide on each side. A size from a
    // damaged or foreign settings file must neither push the window off the
    // screen nor take gigabytes for its pixels.
    static constexpr int MaxWindowSide = 8192;
    [[nodiscard]] static QRect FitToScreen(const QRect &wanted, const QRect &available,
                                           const QSize &minimum);

    [[nodiscard]] const std::string &HexFilePath() const { return hexFilePath_; }
    [[nodiscard]] const ProgramMemory &Memory() const { return *memory_; }
    [[nodiscard]] const InstructionSet *SelectedSet() const { return selectedSet_; }
    [[nodiscard]] int ProgressPosition() const { return progressPosition_; }
    [[nodiscard]] int ProgressMaximum() const { return progressMax_; }
    [[nodiscard]] ListingView *Listing() const { return listingPane_; }
    // The short account of the last command in the Status group.
    [[nodiscard]] QString StatusText() const;
    // The words the last Load read that hold something other than the blank value.
    [[nodiscard]] std::uint64_t LoadedWords() const;
    [[nodiscard]] QStringList RecentFiles() const;

    // The modal dialogs, replaceable so that tests can answer them. An empty
    // file name means the dialog was cancelled.
    std::function<void(const QString &text, const QString &caption)> showMessage;
    std::function<QString(const QString &startFile)> askHexFile;
    std::function<QString(const QString &proposedFile)> askListingFile;
    std::function<void(const QString &message)> showException;
    // Asks for a word address, showing the last entry and why it was refused
    // (both empty the first time); an empty text means cancelled.
    std::function<QString(const QString &typed, const QString &problem)> askAddress;
    // Help > Check For Updates: shows what it has to and returns false when
    // the server gave no answer.
    std::function<bool()> checkUpdateServer;
    // Shows the Identify dialog and returns its result; empty means exec().
    std::function<int(IdentifyDialog &)> identifyRun;
    // Asks for a line of text, showing the current one; nullopt: cancelled.
    std::function<std::optional<QString>(const QString &title, const QString &label,
                                         const QString &current)>
        askText;

    // Least time between two paints of the progress bar while a command runs.
    int progressPaintInterval = 25;

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildControls();
    void BuildMenu();
    // Places the controls that grow with the window; at the design size
    // everything sits where the design put it.
    void LayOutControls(QSize client);
    void RestoreWindowSize();
    void StoreSettingsOnClose();
    void RefreshMemory();
    // The memory pane: rows from the scroll position on, those past the end
    // of the image left out.
    void ShowMemoryRows(std::uint32_t rows);
    void SetStatus(const QString &text);
    void AddRecentFile(const std::string &path);
    void RebuildRecentMenu();
    void FamilyTextChanged();
    void MarkListingOutOfDate();
    void ShowLoadErrors(const QString &file, const LoadReport &read);
    void MarkListingCurrent();
    // Load, then (with words loaded) the processor offered where the box is
    // empty, Validate and Disassemble: what opening a file does.
    void ListLoadedFile();
    // Reads the chosen file; false when nothing was loaded.
    bool ReadChosenFile();
    bool RunValidate();
    // A change of style, processor or family made the listing out of date:
    // it is made again where Validate allows, with no boxes; else the mark
    // in the pane's title stays.
    void RedoListingIfOutOfDate();
    // The font that shows the family's whole name in its box.
    void FitFamilyText();
    // The window's listing with a comment where a bad record's words were.
    void MarkLostRecords();

    // Navigation: a place is the listing's selection and the memory view's row.
    struct HistoryPlace {
        ListingView::Cursor anchor;
        ListingView::Cursor position;
        int memoryRow = 0;
    };
    [[nodiscard]] HistoryPlace CurrentPlace() const;
    void Visit(const HistoryPlace &place);
    void RememberPlace(const HistoryPlace &place);
    void ForgetPlaces();
    // A place of the listing by the word it stands at, so that it survives a
    // listing made again: the first word at or after its line, and how many
    // lines before that word's line it lies.
    struct WordCursor {
        std::uint32_t address = ListingView::NoAddress;
        int linesBefore = 0;
        ListingView::Cursor cursor; // where no line has a word
    };
    struct WordPlace {
        WordCursor anchor;
        WordCursor position;
        int memoryRow = 0;
    };
    [[nodiscard]] WordCursor ToWordCursor(ListingView::Cursor cursor) const;
    [[nodiscard]] ListingView::Cursor FromWordCursor(const WordCursor &word) const;
    // Disassembles again with the annotation file as it is, keeping the
    // selection and the Back/Forward places on their words.
    void RelistKeepingPlaces();
    void FollowLink(int targetLine, const QString &word);
    // The two views following each other.
    void ShowListingWordInMemory(int line);
    void ShowMemoryRowInListing();
    void MarkLinkedWord();
    void ShowAddressColumn(bool shown);
    void ShowProgress(bool force);
    // The workbench: what the caret's word names, and edits of the
    // annotations.
    struct CaretSymbol {
        enum class Kind { None, Label, Register } kind = Kind::None;
        QString name;
        std::vector<std::uint32_t> addresses; // program or full data addresses
    };
    [[nodiscard]] CaretSymbol SymbolAtCaret() const;
    // Why the window cannot annotate now; empty when it can.
    [[nodiscard]] QString WhyNoAnnotating() const;
    // The first fault of the annotations as a file would show it, or empty.
    [[nodiscard]] QString AnnotationsProblem(const Annotations &annotations) const;
    // Writes the annotations and lists with them; false (said why) when the
    // file could not be written.
    bool StoreAnnotations(const Annotations &annotations);
    void EditAnnotations(const Annotations &next, const QString &done);
    // The program words of the caret's line, or of the selected lines:
    // first and last; nullopt (said in the status) where there are none.
    [[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>>
    WordsAtCaret(const QString &command);
    // The new model went to the panels and the annotation file is watched.
    void ModelReplaced();
    void WatchAnnotationFile();
    void BuildCallGraphPanel(QMenu *view);
    void ShowCallGraphAtCaret();
    void BuildWorkbenchActions();
    // Puts the listing on the word's line, a step of the history; false
    // (said in the status) where the listing has no line for it.
    bool GoToWord(std::uint32_t address);
    void FollowReference(QListWidgetItem *item);
    // The Symbols panel: filled when shown, as a full image has many.
    void BuildSymbolsPanel(QMenu *view);
    void FillSymbolsPanel();
    void FilterSymbols();
    void FollowSymbol(QListWidgetItem *item);
    // Runs a handler; an exception that escapes it is shown, and the program
    // goes on.
    void RunCommand(const std::function<void()> &command);

    std::string hexFilePath_;
    std::string loadedPath_;              // the file the image was last read from
    std::string listingSourcePath_;       // the file the shown listing was made from
    std::string validatedFamily_;         // the family text the last Validate used
    int checksumErrors_ = 0;              // bad records of the last load
    std::uint64_t loadedWords_ = 0;       // words the last load set (see LoadedWords)
    std::vector<LostRecord> lostRecords_; // the last load's dropped records
    bool listingOutOfDate_ = false;
    // While the listing is made again by itself, boxes go to the status.
    bool quietMessages_ = false;
    std::vector<HistoryPlace> back_;
    std::vector<HistoryPlace> forward_;
    // What the shown symbolic listing was made from.
    SymbolicSource symbolic_;
    std::vector<Annotations> undo_;
    std::vector<Annotations> redo_;
    // The annotation file beside the HEX, re-read when it changes on disk.
    QFileSystemWatcher *annotationWatcher_ = nullptr;
    QTimer *annotationReload_ = nullptr;
    std::string lastRefusal_; // the refusal already told, so it is told once
    CallGraphPanel *callGraph_ = nullptr;
    QDialog *referencesDialog_ = nullptr;
    QListWidget *referenceList_ = nullptr;
    QDockWidget *symbolsDock_ = nullptr;
    QLineEdit *symbolFilter_ = nullptr;
    QListWidget *symbolList_ = nullptr;
    bool symbolsStale_ = true;
    std::optional<std::uint32_t> linkedAddress_;
    bool linking_ = false;          // one view is moving the other
    bool refreshingMemory_ = false; // the memory pane's text is being replaced
    std::vector<std::string> recentFiles_;
    // The file's image, family, processor and listing, which the commands
    // drive; memory_ is its image.
    Document document_;
    ProgramMemory *memory_ = &document_.Memory();
    const InstructionSet *selectedSet_ = nullptr;
    AboutDialog *aboutDialog_ = nullptr;

    int progressMin_ = 0;
    int progressMax_ = 100;
    int progressStep_ = 1;
    int progressPosition_ = 0;
    int progressShownPixel_ = -1;
    QElapsedTimer progressClock_;

    QWidget *client_ = nullptr;
    QGroupBox *setupGroup_ = nullptr;
    QGroupBox *validationGroup_ = nullptr;
    QGroupBox *memoryGroup_ = nullptr;
    QGroupBox *listingGroup_ = nullptr;
    QGroupBox *statusGroup_ = nullptr;
    QWidget *findBar_ = nullptr;
    QLineEdit *findText_ = nullptr;
    QMenu *recentMenu_ = nullptr;
    QLineEdit *hexFileBox_ = nullptr;
    QLabel *processorLabel_ = nullptr;
    QLabel *familyLabel_ = nullptr;
    QLineEdit *processorBox_ = nullptr;
    QComboBox *familyBox_ = nullptr;
    QLineEdit *validationBox_ = nullptr;
    QPlainTextEdit *memoryPane_ = nullptr;
    QScrollBar *memoryScrollBar_ = nullptr;
    ListingView *listingPane_ = nullptr;
    // The listing of the last Disassemble, which File > Save writes.
    std::shared_ptr<orvane::Listing> listing_;
    QProgressBar *progressBar_ = nullptr;
    QAction *saveAction_ = nullptr;
    QAction *exitAction_ = nullptr;
    QAction *loadAction_ = nullptr;
    QAction *validateAction_ = nullptr;
    QAction *disassembleAction_ = nullptr;
    QAction *checkForUpdatesAction_ = nullptr;
    QAction *aboutAction_ = nullptr;
    QAction *identifyAction_ = nullptr;
    QAction *symbolicAction_ = nullptr; // View > Symbolic Listing, checkable
    QAction *addressColumnAction_ = nullptr;
    QAction *backAction_ = nullptr;
    QAction *forwardAction_ = nullptr;
};

// The real modal dialogs behind the window's replaceable ones.
void ShowMessageBox(QWidget *parent, const QString &text, const QString &caption);
[[nodiscard]] QString OpenHexFileDialog(QWidget *parent, const QString &startFile);
[[nodiscard]] QString SaveListingDialog(QWidget *parent, const QString &proposedFile);

// The modal box for an error nobody caught: captioned with the application
// title, the message as its text.
void ShowExceptionBox(QWidget *parent, const QString &message);

} // namespace orvane
