#include "MainWindow.h"

// lib
#include "AboutDialog.h"
#include "AnnotationEdits.h"
#include "CallGraphPanel.h"
#include "IdentifyDialog.h"
#include "ListingView.h"
#include "MainWindowParts.h"
#include "Settings.h"
#include "analysis/ProgramModel.h"
#include "analysis/Validation.h"
#include "commands/ProcessorValidation.h"
#include "io/AtomicFile.h"
#include "listing/Listing.h"
#include "listing/ModelReport.h"
#include "listing/Printer.h"
#include "listing/SymbolicListing.h"
#include "processor/ProcessorDatabase.h"

// Qt
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

// Std
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

// POSIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using namespace main_window;

namespace {

// "1,024": the same in every locale, as the status texts are English.
[[nodiscard]] QString Thousands(std::uint64_t value)
{
    QString digits = QString::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, QLatin1Char(','));
    }
    return digits;
}

[[nodiscard]] QString Plural(std::uint64_t count, const char *one, const char *many)
{
    return Thousands(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

// Hexadecimal when marked ("0x1DC8", "1DC8h", "h'1DC8'") or when a letter
// A-F shows it can be nothing else ("1DC8"); digits alone stay decimal, as the
// memory view writes addresses, and ".7624" or "d'7624'" say decimal outright.
// Empty when the text is no address of the image.
[[nodiscard]] std::optional<std::uint32_t> ParseWordAddress(QString text)
{
    text = text.trimmed();
    auto quoted = [&text](QChar radix) {
        if (text.size() >= 3 && text.front().toLower() == radix &&
            text.at(1) == QLatin1Char('\'') && text.back() == QLatin1Char('\'')) {
            text = text.mid(2, text.size() - 3);
            return true;
        }
        return false;
    };
    int base = 10;
    if (quoted(QLatin1Char('h'))) {
        base = 16;
    } else if (quoted(QLatin1Char('d'))) {
        base = 10;
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text = text.mid(2);
        base = 16;
    } else if (text.endsWith(QLatin1Char('h'), Qt::CaseInsensitive)) {
        text.chop(1);
        base = 16;
    } else if (text.startsWith(QLatin1Char('.'))) {
        text = text.mid(1);
    } else if (std::any_of(text.begin(), text.end(), [](QChar c) {
                   return (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
               })) {
        base = 16;
    }
    // toULongLong would take a sign or a second prefix; only digits are an address.
    const bool digitsOnly = std::all_of(text.begin(), text.end(), [base](QChar c) {
        return c.isDigit() || (base == 16 && QStringLiteral("abcdefABCDEF").contains(c));
    });
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, base);
    if (!ok || !digitsOnly || text.isEmpty() || value >= MemoryWords) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The part a listing names when the Processor box is empty: a common part of
// each family, in the order of FamilyNames.
[[nodiscard]] const char *DefaultPartOf(const std::string &family)
{
    static constexpr std::array<const char *, FamilyCount> Parts = {
        "16F84A",  "16F57",    "14000",  "12F675",  "10F200",
        "16F1829", "16F18877", "16F527", "18F4550", "18F4550",
    };
    const std::optional<Family> known = FamilyNamed(family);
    return Parts[static_cast<std::size_t>(known.value_or(Family{}))];
}

[[nodiscard]] QString FromBytes(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

[[nodiscard]] std::string ToBytes(const QString &text)
{
    return text.toUtf8().toStdString();
}

} // namespace

void MainWindow::RunCommand(const std::function<void()> &command)
{
    try {
        command();
    } catch (const std::exception &e) {
        showException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showException(QString());
    }
}

// ---- window operations ----

void MainWindow::MessageBox(const std::string &text, const std::string &caption)
{
    if (quietMessages_) {
        return; // the listing is being made again by itself; the status tells
    }
    showMessage(FromBytes(text), FromBytes(caption));
}

void MainWindow::ProgressSetMin(int value)
{
    progressMin_ = value;
    ShowProgress(true);
}

void MainWindow::ProgressSetMax(int value)
{
    progressMax_ = value;
    ShowProgress(true);
}

void MainWindow::ProgressSetStep(int value)
{
    progressStep_ = value;
}

void MainWindow::ProgressSetPosition(int value)
{
    progressPosition_ = value;
    ShowProgress(true);
}

void MainWindow::ProgressStepIt()
{
    progressPosition_ += progressStep_;
    if (progressPosition_ > progressMax_) {
        progressPosition_ = progressMin_;
    }
    ShowProgress(false);
}

// The engine steps the bar up to 65,536 times a command and no events are
// processed meanwhile, so the bar is painted at once; but a paint costs far
// more than a step, so only when its filled part changes by a pixel and no
// sooner than progressPaintInterval after the last paint.
void MainWindow::ShowProgress(bool force)
{
    const int range = progressMax_ - progressMin_;
    // An empty range would make the bar a busy indicator; show it empty.
    const int low = range > 0 ? progressMin_ : 0;
    const int high = range > 0 ? progressMax_ : 1;
    bool rangeChanged = false;
    if (progressBar_->minimum() != low || progressBar_->maximum() != high) {
        progressBar_->setRange(low, high);
        rangeChanged = true;
    }
    const int shown = range > 0 ? std::clamp(progressPosition_, low, high) : 0;
    const int pixel =
        range > 0
            ? static_cast<int>(static_cast<long long>(shown - low) * progressBar_->width() / range)
            : 0;
    if (!rangeChanged && pixel == progressShownPixel_) {
        if (force) {
            progressBar_->setValue(shown); // the exact value, the same picture
        }
        return;
    }
    if (!force && !rangeChanged && progressClock_.isValid() &&
        progressClock_.elapsed() < progressPaintInterval) {
        return;
    }
    progressShownPixel_ = pixel;
    const auto *bar = static_cast<const StatusBar *>(progressBar_);
    const int paints = bar->Paints();
    progressBar_->setValue(shown);
    if (progressBar_->isVisible() && bar->Paints() == paints) {
        progressBar_->repaint();
    }
    progressClock_.start();
}

std::string MainWindow::GetText(TextBox box) const
{
    switch (box) {
    case TextBox::Processor:
        return ToBytes(processorBox_->text());
    case TextBox::Family:
        return ToBytes(familyBox_->currentText());
    case TextBox::HexFile:
        return ToBytes(hexFileBox_->text());
    case TextBox::Validation:
        return ToBytes(validationBox_->text());
    }
    return {};
}

void MainWindow::SetText(TextBox box, const std::string &text)
{
    const QString value = FromBytes(text);
    switch (box) {
    case TextBox::Processor:
        processorBox_->setText(value);
        break;
    case TextBox::Family:
        familyBox_->setEditText(value);
        familyBox_->lineEdit()->setCursorPosition(0);
        break;
    case TextBox::HexFile:
        // The box shows exactly the file Load reads.
        hexFilePath_ = text;
        hexFileBox_->setText(value);
        break;
    case TextBox::Validation:
        validationBox_->setText(value);
        break;
    }
}

void MainWindow::ClearPane(Pane pane)
{
    if (pane == Pane::Listing) {
        listingPane_->clear();
    } else {
        const bool was = std::exchange(refreshingMemory_, true);
        memoryPane_->clear();
        refreshingMemory_ = was;
    }
}

void MainWindow::ShowListing(const std::shared_ptr<const orvane::Listing> &listing)
{
    // The pane paints from the listing itself; nothing is copied.
    listingPane_->setListing(listing);
}

void MainWindow::AppendLine(Pane pane, std::string_view line)
{
    if (pane == Pane::Listing) {
        listingPane_->appendLine(line);
    } else {
        const bool was = std::exchange(refreshingMemory_, true);
        memoryPane_->appendPlainText(FromBytes(line));
        memoryPane_->verticalScrollBar()->setValue(0); // the first row stays at the top
        refreshingMemory_ = was;
    }
}

void MainWindow::ClearFamilyList()
{
    const QString text = familyBox_->currentText();
    familyBox_->clear();
    familyBox_->setEditText(text);
}

void MainWindow::AddFamily(const std::string &name)
{
    // Adding to an empty list would select the new name and make it the box's
    // text; the program never selects an entry of the list.
    const QString text = familyBox_->currentText();
    familyBox_->addItem(FromBytes(name));
    familyBox_->setCurrentIndex(-1);
    familyBox_->setEditText(text);
    // The box keeps its designed width; the open list is as wide as the
    // longest name, so no family reads cut off there.
    QAbstractItemView *list = familyBox_->view();
    const int wanted = list->fontMetrics().horizontalAdvance(FromBytes(name)) +
                       2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16;
    list->setMinimumWidth(std::max(list->minimumWidth(), wanted));
}

void MainWindow::ScrollSetMin(int value)
{
    memoryScrollBar_->setMinimum(value);
}

void MainWindow::ScrollSetMax(int value)
{
    memoryScrollBar_->setMaximum(value);
}

void MainWindow::ScrollSetPosition(int value)
{
    memoryScrollBar_->setValue(value);
}

void MainWindow::ScrollSetPageSize(int value)
{
    memoryScrollBar_->setPageStep(value);
}

int MainWindow::ScrollPosition() const
{
    return memoryScrollBar_->value();
}

void MainWindow::SetEnabled(MenuItem item, bool enabled)
{
    QAction *action = nullptr;
    switch (item) {
    case MenuItem::Save:
        action = saveAction_;
        break;
    case MenuItem::Exit:
        action = exitAction_;
        break;
    case MenuItem::Load:
        action = loadAction_;
        break;
    case MenuItem::Validate:
        action = validateAction_;
        break;
    case MenuItem::Disassemble:
        action = disassembleAction_;
        break;
    case MenuItem::CheckForUpdates:
        action = checkForUpdatesAction_;
        break;
    case MenuItem::About:
        action = aboutAction_;
        break;
    }
    if (action != nullptr) {
        action->setEnabled(enabled);
    }
}

// ---- commands ----

void MainWindow::BrowseForHexFile()
{
    const QString chosen = askHexFile(FromBytes(hexFilePath_));
    if (chosen.isEmpty()) {
        return;
    }
    const std::string path = ToBytes(chosen);
    WriteSetting(SectionFile, KeyLastFile, path);
    SetText(TextBox::HexFile, path);
}

void MainWindow::ChooseAndLoadHexFile()
{
    const QString chosen = askHexFile(FromBytes(hexFilePath_));
    if (!chosen.isEmpty()) {
        LoadFile(chosen);
    }
}

void MainWindow::LoadFile(const QString &path)
{
    const std::string absolute = ToBytes(QFileInfo(path).absoluteFilePath());
    WriteSetting(SectionFile, KeyLastFile, absolute);
    SetText(TextBox::HexFile, absolute);
    if (ReadChosenFile() && LoadedWords() > 0) {
        ListLoadedFile();
    }
}

void MainWindow::ListLoadedFile()
{
    if (processorBox_->text().trimmed().isEmpty()) {
        // The best fitting processor is offered; cancelled, the box stays
        // empty and Disassemble takes the family's default part.
        IdentifyImage(this, *this, *memory_, identifyRun);
    }
    if (RunValidate()) {
        DisassembleImage();
    }
}

void MainWindow::SaveListing()
{
    QString proposed;
    if (!listingSourcePath_.empty()) {
        const QFileInfo hex(FromBytes(listingSourcePath_));
        proposed = hex.dir().filePath(hex.completeBaseName() + QStringLiteral(".asm"));
    }
    const QString chosen = askListingFile(proposed);
    if (chosen.isEmpty()) {
        return;
    }
    // The listing as the last Disassemble made it, not as the pane holds it.
    const std::shared_ptr<const orvane::Listing> listing =
        listing_ != nullptr ? listing_ : listingPane_->listing();
    const AtomicWriteOptions keepInput{.input = listingSourcePath_};
    if (const Result<void> written = WriteListingFile(ToBytes(chosen), *listing, keepInput);
        !written) {
        showMessage(QStringLiteral("Cannot save the listing to %1:\n%2.")
                        .arg(chosen, QString::fromLocal8Bit(written.Error().c_str())),
                    QStringLiteral("Save Error"));
        SetStatus(QStringLiteral("Not saved: cannot write %1").arg(QFileInfo(chosen).fileName()));
        return;
    }
    SetStatus(QStringLiteral("saved %1").arg(QFileInfo(chosen).fileName()));
}

void MainWindow::ExitAtOnce()
{
    // Ends at once: the close handler does not run, so nothing is stored.
    std::exit(0);
}

void MainWindow::LoadHexFile()
{
    ReadChosenFile();
}

bool MainWindow::ReadChosenFile()
{
    const QString name = QFileInfo(FromBytes(hexFilePath_)).fileName();
    // A path that cannot be read is refused before anything is blanked, so
    // the image, the listing and what Save would write stay as they were.
    if (hexFilePath_.empty()) {
        showMessage(QStringLiteral("No HEX file is chosen yet: choose one with Browse or "
                                   "File > Open, then Load."),
                    QStringLiteral("Load Error"));
        SetStatus(QStringLiteral("Nothing loaded: no file chosen"));
        return false;
    }
    if (const Result<OpenedFile> readable = OpenRegularFile(hexFilePath_); !readable) {
        showMessage(
            QStringLiteral("Cannot read %1:\n%2.")
                .arg(FromBytes(hexFilePath_), QString::fromLocal8Bit(readable.Error().c_str())),
            QStringLiteral("Load Error"));
        SetStatus(QStringLiteral("Nothing loaded: cannot read %1").arg(name));
        return false;
    }

    // The listing on screen no longer belongs to the image: it goes, so that
    // Find, Go to Address and Copy never act on another file's lines, and
    // Save waits for the next Disassemble.
    saveAction_->setEnabled(false);
    listing_.reset();
    listingPane_->clear();
    // Edits of another file's annotations mean nothing for this one.
    symbolic_ = SymbolicSource{};
    undo_.clear();
    redo_.clear();
    symbolsStale_ = true;
    FillSymbolsPanel();
    ModelReplaced();
    MarkListingCurrent();
    ForgetPlaces();
    linkedAddress_.reset();
    lostRecords_.clear();
    checksumErrors_ = 0;
    loadedWords_ = 0;
    SetText(TextBox::Validation, "Unknown");
    // A 16-bit family reads every byte of the file (see ReadEveryByte).
    const InstructionSet *chosenSet = FindInstructionSet(ToBytes(familyBox_->currentText()));
    const Result<LoadReport> read =
        document_.Load(hexFilePath_, chosenSet != nullptr && chosenSet->wordWidth == 16);
    if (!read) {
        // It could be opened a moment ago; the image is blank now, so say so.
        loadedPath_.clear();
        ScrollSetMax(0);
        ScrollSetPosition(0);
        RefreshMemory();
        showMessage(QStringLiteral("Cannot read %1:\n%2.")
                        .arg(FromBytes(hexFilePath_), QString::fromLocal8Bit(read.Error().c_str())),
                    QStringLiteral("Load Error"));
        SetStatus(QStringLiteral("Nothing loaded: cannot read %1").arg(name));
        return false;
    }
    if (read->format == HexFormat::Inhx16) {
        MessageBox(Inhx16NoticeText, HexFormatCaption);
    }
    // The bad records are told in one box, not a box each.
    ShowLoadErrors(name, *read);
    lostRecords_ = read->lost;
    loadedWords_ = read->words;
    loadedPath_ = hexFilePath_;
    // The status counts every bad record, kept in the report or not.
    checksumErrors_ = static_cast<int>(std::min<std::uint64_t>(read->badRecords, INT_MAX));
    ScrollSetMin(0);
    ScrollSetMax(memory_->usedCount < MemoryViewRows
                     ? 0
                     : static_cast<int>(memory_->usedCount) - (MemoryViewRows - 1));
    ScrollSetPosition(0);
    ScrollSetPageSize(MemoryViewRows);
    RefreshMemory();
    AddRecentFile(hexFilePath_);
    QString status = Plural(LoadedWords(), "word", "words") + QStringLiteral(" from ") + name;
    if (checksumErrors_ > 0) {
        status += QStringLiteral(", ") + Plural(static_cast<std::uint64_t>(checksumErrors_),
                                                "checksum error", "checksum errors");
    }
    SetStatus(status);
    if (LoadedWords() == 0 && checksumErrors_ == 0) {
        // Most often a file of another kind: say so rather than show a blank
        // image as if it were one.
        showMessage(QStringLiteral("%1 holds no program words: it has no Intel HEX data "
                                   "records.")
                        .arg(name),
                    QStringLiteral("Load"));
    }
    return true;
}

// One bad record keeps the design's box; more make one box naming the file
// and the count, with the first few records and their causes.
void MainWindow::ShowLoadErrors(const QString &file, const LoadReport &read)
{
    constexpr std::size_t Shown = 5;
    const std::uint64_t badRecords = read.badRecords;
    if (badRecords == 1 && read.errors.size() == 1) {
        showMessage(FromBytes(read.errors.front().Text()), QLatin1String(ParserErrorCaption));
    } else if (badRecords > 1) {
        QStringList lines;
        for (std::size_t i = 0; i < read.errors.size() && i < Shown; ++i) {
            lines << FromBytes(read.errors[i].Text());
        }
        const std::uint64_t more = badRecords - static_cast<std::uint64_t>(lines.size());
        if (more > 0) {
            lines << QStringLiteral("and %1 more").arg(Thousands(more));
        }
        showMessage(QStringLiteral("%1 has %2, dropped from the image:\n%3")
                        .arg(file, Plural(badRecords, "bad record", "bad records"),
                             lines.join(QLatin1Char('\n'))),
                    QLatin1String(ParserErrorCaption));
    }
}

void MainWindow::ValidateImage()
{
    RunValidate();
}

bool MainWindow::RunValidate()
{
    const std::string family = GetText(TextBox::Family);
    if (std::find(FamilyNames.begin(), FamilyNames.end(), family) == FamilyNames.end()) {
        // Disassemble would use another family than the box shows.
        SetText(TextBox::Validation, "Unknown");
        disassembleAction_->setEnabled(false);
        QStringList names;
        for (std::string_view known : FamilyNames) {
            names << FromBytes(known);
        }
        showMessage(QStringLiteral("\"%1\" is not a family. Choose one of:\n%2")
                        .arg(FromBytes(family), names.join(QLatin1Char('\n'))),
                    QStringLiteral("Validation"));
        SetStatus(QStringLiteral("Not validated: unknown family"));
        return false;
    }
    // Symbolic mode: program memory only, by the processor box.
    const Family chosen = *FamilyNamed(family);
    selectedSet_ = &InstructionSetOf(chosen);
    document_.Choose(chosen, GetText(TextBox::Processor));
    WindowProgress progress(*this);
    const Result<ValidationReport> report =
        document_.Validate(symbolicAction_->isChecked(), &progress);
    if (!report) {
        MessageBox(report.Error(), ProcessorMessageCaption);
        ShowProgress(true);
        SetStatus(QStringLiteral("Not validated: the processor does not fit"));
        return false;
    }
    if (!report->note.empty()) {
        MessageBox(report->note, ProcessorMessageCaption);
    }
    const std::uint64_t unmatched = report->unmatched;
    SetText(TextBox::Validation, std::to_string(unmatched));
    disassembleAction_->setEnabled(true);
    if (report->Warns()) {
        MessageBox(ValidationWarningText, ValidationWarningCaption);
    }
    if (const std::string outside = report->OutsideWarning(); !outside.empty()) {
        MessageBox(outside, ValidationWarningCaption);
    }
    validatedFamily_ = family;
    ShowProgress(true);
    QString status =
        QStringLiteral("Validated %1 as %2: %3 unmatched")
            .arg(Plural(LoadedWords(), "word", "words"), FromBytes(family), Thousands(unmatched));
    if (symbolicAction_->isChecked()) {
        // A processor data file that was refused stays in sight after its box.
        const ResolveResult resolved =
            ProcessorDatabase::Installed()->Resolve(GetText(TextBox::Processor));
        const std::string problem = resolved ? std::string() : resolved.Error().dataError;
        if (!problem.empty()) {
            status += QStringLiteral("; ") + FromBytes(problem);
        }
    }
    SetStatus(status);
    return true;
}

void MainWindow::FamilyTextChanged()
{
    MarkListingOutOfDate();
    familyBox_->setToolTip(familyBox_->currentText());
    FitFamilyText();
    if (GetText(TextBox::Family) != validatedFamily_) {
        disassembleAction_->setEnabled(false);
    }
}

// The pane's title says so until the next Disassemble: the listing shown
// was made with another style, processor or family than the window shows.
void MainWindow::MarkListingOutOfDate()
{
    if (listingPane_ == nullptr || listingGroup_ == nullptr || listingPane_->lineCount() == 0) {
        return;
    }
    listingOutOfDate_ = true;
    listingGroup_->setTitle(QLatin1String(ListingTitle) +
                            QStringLiteral(" (out of date: Disassemble again)"));
}

void MainWindow::MarkListingCurrent()
{
    listingOutOfDate_ = false;
    listingGroup_->setTitle(QLatin1String(ListingTitle));
}

void MainWindow::RedoListingIfOutOfDate()
{
    if (!listingOutOfDate_ || listing_ == nullptr || loadedPath_.empty()) {
        return;
    }
    // Only a family of the list can be validated; anything else keeps the
    // mark (and the Validate box for the user who asks).
    if (!FamilyNamed(GetText(TextBox::Family)).has_value()) {
        return;
    }
    quietMessages_ = true;
    const bool valid = RunValidate();
    quietMessages_ = false;
    if (!valid) {
        MarkListingOutOfDate(); // the status says why
        return;
    }
    DisassembleImage();
}

void MainWindow::IdentifyLoadedImage()
{
    if (!IdentifyImage(this, *this, *memory_, identifyRun)) {
        return;
    }
    const QString processor = processorBox_->text();
    SetStatus(QStringLiteral("Chose %1%2: Validate and Disassemble to list it")
                  .arg(processor.isEmpty() ? QString() : processor + QStringLiteral(", "),
                       familyBox_->currentText()));
}

void MainWindow::DisassembleImage()
{
    if (!disassembleAction_->isEnabled() || selectedSet_ == nullptr) {
        return; // the family changed since Validate
    }
    // A listing without a processor ("LIST P=") does not assemble: an empty
    // box takes the family's default part, shown in the box, so the listing
    // is the one the user would get by typing it.
    QString defaulted;
    if (processorBox_->text().trimmed().isEmpty()) {
        defaulted = QLatin1String(DefaultPartOf(validatedFamily_));
        SetText(TextBox::Processor, ToBytes(defaulted));
    }
    // Where only the pane still shows the last listing, its memory is filled
    // again instead of taking as much anew beside it.
    std::shared_ptr<orvane::Listing> storage;
    if (listing_ != nullptr && listingPane_->listing() == listing_ && listing_.use_count() == 2) {
        listingPane_->clear();
        storage = std::move(listing_);
    }
    if (selectedSet_->wordWidth == 16 && document_.ReadEveryByte()) {
        memory_ = &document_.Memory();
    }
    // The listing carries the word address of each line for Go To Address.
    const bool symbolic = symbolicAction_->isChecked();
    symbolic_ = SymbolicSource{};
    symbolic_.hexPath = loadedPath_;
    document_.Choose(FamilyOfSet(*selectedSet_).value_or(Family{}), GetText(TextBox::Processor));
    WindowProgress progress(*this);
    ListingRequest request;
    request.symbolic = symbolic;
    Result<Disassembly> made =
        document_.Disassemble(request, CurrentDateTimeText(), &progress, std::move(storage));
    listing_.reset();
    if (!made) {
        // The command line refuses the same names with the same words.
        MessageBox(made.Error(), ProcessorMessageCaption);
    } else {
        ListingPlan &plan = made->plan;
        if (plan.annotationsError) {
            MessageBox(AnnotationsRefusedText(*plan.annotationsError), AnnotationsMessageCaption);
        }
        if (symbolic) {
            symbolic_.processor = plan.processor;
            symbolic_.model = made->model;
            symbolic_.annotations = std::move(plan.annotations);
            symbolic_.annotationsPath = plan.annotationsPath;
            symbolic_.annotationsRefused = plan.annotationsError.has_value();
        }
        listing_ = made->listing;
        ShowListing(listing_);
    }
    // The lines are new: places of the old listing mean nothing in it.
    ForgetPlaces();
    symbolsStale_ = true;
    FillSymbolsPanel();
    ModelReplaced();
    linkedAddress_.reset();
    MarkLostRecords();
    listingPane_->flush();
    ShowProgress(true);
    if (listing_ == nullptr) {
        // Refused (a processor the family cannot decode, or no part at all):
        // the message box said why, and no listing stands for this one.
        listingPane_->clear();
        symbolic_ = SymbolicSource{};
        ModelReplaced();
        saveAction_->setEnabled(false);
        SetStatus(QStringLiteral("Not disassembled: the processor does not fit"));
        return;
    }
    MarkListingCurrent();
    listingSourcePath_ = loadedPath_;
    if (listing_->LineCount() > 0) {
        saveAction_->setEnabled(true);
    }
    QString status =
        QStringLiteral("Listed %1 as %2%3: %4")
            .arg(Plural(LoadedWords(), "word", "words"), FromBytes(validatedFamily_),
                 symbolic ? QStringLiteral(" (symbolic)") : QString(),
                 Plural(static_cast<std::uint64_t>(listingPane_->lineCount()), "line", "lines"));
    if (!defaulted.isEmpty()) {
        status +=
            QStringLiteral("; no processor given, so for %1, the family's default").arg(defaulted);
    }
    if (symbolic_.annotationsRefused) {
        status += QStringLiteral("; the annotation file was refused");
    } else if (symbolic_.annotations.has_value()) {
        status += QStringLiteral("; annotations from %1")
                      .arg(QFileInfo(FromBytes(symbolic_.annotationsPath)).fileName());
    }
    SetStatus(status);
}

void MainWindow::CheckForUpdates()
{
    // The check stays silent as designed, but a user who asked and heard
    // nothing learns from the status line that the server did not answer.
    if (!checkUpdateServer()) {
        SetStatus(QStringLiteral("Check For Updates: no answer from the update server"));
    }
}

void MainWindow::ShowAbout()
{
    if (aboutDialog_ != nullptr) {
        aboutDialog_->exec();
    }
}

void MainWindow::ShowMemoryAtScrollPosition()
{
    RefreshMemory();
}

void MainWindow::RefreshMemory()
{
    const bool was = std::exchange(refreshingMemory_, true);
    // A pane taller than the design's shows the words that follow as well.
    const int lineHeight = std::max(1, QFontMetrics(memoryPane_->font()).lineSpacing());
    const int extra = std::max(0, memoryPane_->height() - DesignPaneHeight) / lineHeight;
    // Page Up and Down move by the rows in sight, not by the design's 30.
    memoryScrollBar_->setPageStep(MemoryViewRows + extra);
    ShowMemoryRows(static_cast<std::uint32_t>(MemoryViewRows + extra));
    MarkLinkedWord();
    refreshingMemory_ = was;
}

void MainWindow::ShowMemoryRows(std::uint32_t rows)
{
    // The rows go in as one text: the pane lays it out once, where a row
    // at a time would lay out and shape every row as it came.
    const auto first = static_cast<std::uint32_t>(std::max(0, ScrollPosition()));
    std::string text;
    for (std::uint32_t a = first; a < first + rows && a < MemoryWords; ++a) {
        if (a != first) {
            text += '\n';
        }
        text += FormatMemoryRow(a, memory_->words[a]);
    }
    const bool was = std::exchange(refreshingMemory_, true);
    memoryPane_->setPlainText(FromBytes(text));
    memoryPane_->verticalScrollBar()->setValue(0); // the first row stays at the top
    refreshingMemory_ = was;
}

void MainWindow::ShowFindBar()
{
    findBar_->show();
    LayOutControls(client_->size());
    findText_->setFocus();
    findText_->selectAll();
}

void MainWindow::FindNext()
{
    const QString text = findText_->text();
    if (text.isEmpty()) {
        ShowFindBar();
        return;
    }
    const HistoryPlace from = CurrentPlace();
    if (listingPane_->find(text, false)) {
        RememberPlace(from);
        SetStatus(QStringLiteral("Found \"%1\" in line %2")
                      .arg(text, Thousands(static_cast<std::uint64_t>(
                                     listingPane_->selectionStart().line + 1))));
    } else {
        SetStatus(QStringLiteral("Not found: \"%1\"").arg(text));
    }
}

void MainWindow::FindPrevious()
{
    const QString text = findText_->text();
    if (text.isEmpty()) {
        ShowFindBar();
        return;
    }
    const HistoryPlace from = CurrentPlace();
    if (listingPane_->find(text, true)) {
        RememberPlace(from);
        SetStatus(QStringLiteral("Found \"%1\" in line %2")
                      .arg(text, Thousands(static_cast<std::uint64_t>(
                                     listingPane_->selectionStart().line + 1))));
    } else {
        SetStatus(QStringLiteral("Not found: \"%1\"").arg(text));
    }
}

void MainWindow::GoToAddress()
{
    // A refused entry comes back to the user to correct, with the reason.
    QString typed;
    QString problem;
    std::optional<std::uint32_t> address;
    while (!address) {
        typed = askAddress(typed, problem).trimmed();
        if (typed.isEmpty()) {
            return;
        }
        address = ParseWordAddress(typed);
        problem = QStringLiteral("\"%1\" is no word address: give 0 to %2, or 0x0 to 0x%3.")
                      .arg(typed)
                      .arg(MemoryWords - 1)
                      .arg(MemoryWords - 1, 0, 16);
    }
    const QString hex = AddressText(*address);
    if (*address >= memory_->usedCount) {
        // Nothing to show there: the view stays where the user was.
        SetStatus(QStringLiteral("Address %1: past the end of the loaded image (%2)")
                      .arg(hex, Plural(memory_->usedCount, "word", "words")));
        return;
    }
    RememberPlace(CurrentPlace());
    // The memory view shows the word in its first row, as far as its range
    // lets it; the listing selects the word's line, or the next listed one.
    memoryScrollBar_->setValue(static_cast<int>(std::min<std::uint32_t>(
        *address, static_cast<std::uint32_t>(memoryScrollBar_->maximum()))));
    const int line = listingPane_->lineOfAddress(*address);
    if (line >= 0) {
        listingPane_->goToLine(line);
        SetStatus(QStringLiteral("Address %1: listing line %2")
                      .arg(hex, Thousands(static_cast<std::uint64_t>(line + 1))));
    } else {
        SetStatus(QStringLiteral("Address %1: not in the listing").arg(hex));
    }
}

// The words the file set, as the load counted them, not the span up to the
// highest one: a config word far above the code would otherwise count every
// blank word between.
std::uint64_t MainWindow::LoadedWords() const
{
    return loadedWords_;
}

QString MainWindow::StatusText() const
{
    return static_cast<const StatusBar *>(progressBar_)->StatusText();
}

void MainWindow::SetStatus(const QString &text)
{
    static_cast<StatusBar *>(progressBar_)->SetStatusText(text);
}

QStringList MainWindow::RecentFiles() const
{
    QStringList files;
    for (const std::string &path : recentFiles_) {
        files << FromBytes(path);
    }
    return files;
}

void MainWindow::AddRecentFile(const std::string &path)
{
    recentFiles_.erase(std::remove(recentFiles_.begin(), recentFiles_.end(), path),
                       recentFiles_.end());
    recentFiles_.insert(recentFiles_.begin(), path);
    if (recentFiles_.size() > static_cast<std::size_t>(RecentFileCount)) {
        recentFiles_.resize(RecentFileCount);
    }
    // Stored at once, as Browse stores LastFile: File > Exit keeps them too.
    for (int i = 0; i < RecentFileCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        WriteSetting(SectionRecent, RecentKey(i),
                     index < recentFiles_.size() ? recentFiles_[index] : std::string());
    }
    RebuildRecentMenu();
}

void MainWindow::RebuildRecentMenu()
{
    recentMenu_->clear();
    for (std::size_t i = 0; i < recentFiles_.size(); ++i) {
        const QString path = FromBytes(recentFiles_[i]);
        QAction *action = recentMenu_->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()));
        action->setToolTip(path);
        action->setData(path);
        connect(action, &QAction::triggered, this,
                [this, path] { RunCommand([this, path] { LoadFile(path); }); });
    }
    recentMenu_->setEnabled(!recentFiles_.empty());
}

void MainWindow::StoreSettingsOnClose()
{
    // A failed write goes unnoticed: there is nobody left to tell.
    WriteSetting(SectionOption, KeyProcessor, GetText(TextBox::Processor));
    WriteSetting(SectionOption, KeyFamily, GetText(TextBox::Family));
    const QSize size = isMaximized() || isFullScreen() ? normalGeometry().size() : this->size();
    WriteSetting(SectionWindow, KeyWidth, std::to_string(size.width()));
    WriteSetting(SectionWindow, KeyHeight, std::to_string(size.height()));
    WriteSetting(SectionWindow, KeyMaximized, isMaximized() ? "1" : "0");
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.first().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.first().isLocalFile()) {
        event->acceptProposedAction();
        const QString path = urls.first().toLocalFile();
        RunCommand([this, &path] { LoadFile(path); });
    }
}

// ---- navigation ----

MainWindow::HistoryPlace MainWindow::CurrentPlace() const
{
    return {listingPane_->anchor(), listingPane_->caret(), memoryScrollBar_->value()};
}

void MainWindow::Visit(const HistoryPlace &place)
{
    memoryScrollBar_->setValue(place.memoryRow);
    listingPane_->restoreSelection(place.anchor, place.position);
}

void MainWindow::RememberPlace(const HistoryPlace &place)
{
    // A new way forks the history: where Forward led is gone.
    constexpr std::size_t MostPlaces = 1000;
    back_.push_back(place);
    if (back_.size() > MostPlaces) {
        back_.erase(back_.begin());
    }
    forward_.clear();
    backAction_->setEnabled(true);
    forwardAction_->setEnabled(false);
}

void MainWindow::ForgetPlaces()
{
    back_.clear();
    forward_.clear();
    backAction_->setEnabled(false);
    forwardAction_->setEnabled(false);
}

MainWindow::WordCursor MainWindow::ToWordCursor(ListingView::Cursor cursor) const
{
    WordCursor word;
    word.cursor = cursor;
    // A label, comment or org line stands just before its word.
    constexpr int Reach = 64;
    const ListingView &view = *listingPane_;
    for (int line = cursor.line; line < view.lineCount() && line < cursor.line + Reach; ++line) {
        const std::uint32_t address = view.lineAddress(line);
        if (address != ListingView::NoAddress) {
            word.address = address;
            word.linesBefore = line - cursor.line;
            break;
        }
    }
    return word;
}

ListingView::Cursor MainWindow::FromWordCursor(const WordCursor &word) const
{
    if (word.address == ListingView::NoAddress) {
        return word.cursor; // the view clamps it to its lines
    }
    const int line = listingPane_->lineOfAddress(word.address);
    if (line < 0) {
        return {std::max(0, listingPane_->lineCount() - 1), 0};
    }
    return {std::max(0, line - word.linesBefore), word.cursor.column};
}

void MainWindow::RelistKeepingPlaces()
{
    // The lines move when a label, comment or data run comes or goes; the
    // words stay where they are.
    const auto toWords = [this](const std::vector<HistoryPlace> &places) {
        std::vector<WordPlace> words;
        words.reserve(places.size());
        for (const HistoryPlace &place : places) {
            words.push_back(
                {ToWordCursor(place.anchor), ToWordCursor(place.position), place.memoryRow});
        }
        return words;
    };
    const auto toPlaces = [this](const std::vector<WordPlace> &words) {
        std::vector<HistoryPlace> places;
        places.reserve(words.size());
        for (const WordPlace &word : words) {
            places.push_back(
                {FromWordCursor(word.anchor), FromWordCursor(word.position), word.memoryRow});
        }
        return places;
    };
    const std::vector<WordPlace> back = toWords(back_);
    const std::vector<WordPlace> forward = toWords(forward_);
    const WordCursor anchor = ToWordCursor(listingPane_->anchor());
    const WordCursor caret = ToWordCursor(listingPane_->caret());
    DisassembleImage();
    if (listing_ == nullptr) {
        return; // refused, and said why: no lines to put the places on
    }
    back_ = toPlaces(back);
    forward_ = toPlaces(forward);
    backAction_->setEnabled(!back_.empty());
    forwardAction_->setEnabled(!forward_.empty());
    listingPane_->restoreSelection(FromWordCursor(anchor), FromWordCursor(caret));
}

void MainWindow::GoBack()
{
    if (back_.empty()) {
        SetStatus(QStringLiteral("Back: no earlier place"));
        return;
    }
    forward_.push_back(CurrentPlace());
    const HistoryPlace place = back_.back();
    back_.pop_back();
    Visit(place);
    backAction_->setEnabled(!back_.empty());
    forwardAction_->setEnabled(true);
    SetStatus(QStringLiteral("Back to listing line %1")
                  .arg(Thousands(static_cast<std::uint64_t>(place.position.line + 1))));
}

void MainWindow::GoForward()
{
    if (forward_.empty()) {
        SetStatus(QStringLiteral("Forward: no later place"));
        return;
    }
    back_.push_back(CurrentPlace());
    const HistoryPlace place = forward_.back();
    forward_.pop_back();
    Visit(place);
    backAction_->setEnabled(true);
    forwardAction_->setEnabled(!forward_.empty());
    SetStatus(QStringLiteral("Forward to listing line %1")
                  .arg(Thousands(static_cast<std::uint64_t>(place.position.line + 1))));
}

int MainWindow::LinkTarget(int line, const QString &word) const
{
    const ListingView &view = *listingPane_;
    // A label: the line that defines it ("name:" at the start).
    const std::string definition = ToBytes(word) + ':';
    for (int i = 0; i < view.lineCount(); ++i) {
        if (view.line(i).starts_with(definition)) {
            return i;
        }
    }
    // An address: a number the printer wrote as "0x...", as the operand of
    // an instruction whose meaning is a jump, a call or a branch.
    if (!word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || selectedSet_ == nullptr) {
        return -1;
    }
    bool ok = false;
    const uint target = word.mid(2).toUInt(&ok, 16);
    const std::uint32_t at = view.lineAddress(line);
    if (!ok || target >= memory_->usedCount || at == ListingView::NoAddress || at >= MemoryWords) {
        return -1;
    }
    const DecodedInstruction decoded = DecodeInstruction(selectedSet_, memory_->words[at], at);
    if (decoded.entry == nullptr) {
        return -1;
    }
    switch (decoded.entry->meaning.flow) {
    case InstructionFlow::Goto:
    case InstructionFlow::Call:
    case InstructionFlow::Branch:
        return view.lineOfAddress(target);
    default:
        return -1;
    }
}

void MainWindow::FollowLink(int targetLine, const QString &word)
{
    if (targetLine < 0) {
        SetStatus(word.isEmpty()
                      ? QStringLiteral("Nothing to follow: no label or address at the caret")
                      : QStringLiteral("Nothing to follow: \"%1\" is no label or jump address")
                            .arg(word));
        return;
    }
    RememberPlace(CurrentPlace());
    listingPane_->goToLine(targetLine);
    SetStatus(QStringLiteral("Followed %1 to listing line %2")
                  .arg(word, Thousands(static_cast<std::uint64_t>(targetLine + 1))));
}

void MainWindow::ShowListingWordInMemory(int line)
{
    if (linking_) {
        return;
    }
    const std::uint32_t address = listingPane_->lineAddress(line);
    if (address == ListingView::NoAddress || address >= MemoryWords) {
        return;
    }
    linkedAddress_ = address;
    const int first = memoryScrollBar_->value();
    const int rows = memoryScrollBar_->pageStep();
    const auto row = static_cast<int>(address);
    linking_ = true;
    if (row < first || row >= first + rows) {
        // Out of sight: the word comes to the first row, as Go to Address puts it.
        memoryScrollBar_->setValue(std::min(row, memoryScrollBar_->maximum()));
    }
    linking_ = false;
    MarkLinkedWord();
}

void MainWindow::ShowMemoryRowInListing()
{
    if (linking_ || refreshingMemory_) {
        return;
    }
    const int row = memoryPane_->textCursor().blockNumber();
    const auto address = static_cast<std::uint32_t>(std::max(0, memoryScrollBar_->value() + row));
    if (address >= memory_->usedCount) {
        return;
    }
    linkedAddress_ = address;
    MarkLinkedWord();
    const int line = listingPane_->lineOfAddress(address);
    if (line < 0 || listingPane_->lineAddress(line) != address) {
        return; // a blank word has no line
    }
    linking_ = true;
    listingPane_->restoreSelection({line, 0},
                                   {line, static_cast<int>(listingPane_->lineText(line).size())});
    linking_ = false;
}

void MainWindow::MarkLinkedWord()
{
    QList<QTextEdit::ExtraSelection> marks;
    const int row = linkedAddress_.has_value()
                        ? static_cast<int>(*linkedAddress_) - memoryScrollBar_->value()
                        : -1;
    if (row >= 0 && row < memoryPane_->document()->blockCount()) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(memoryPane_->document()->findBlockByNumber(row));
        QColor tint = palette().color(QPalette::Highlight);
        tint.setAlpha(64);
        mark.format.setBackground(tint);
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks.push_back(mark);
    }
    memoryPane_->setExtraSelections(marks);
}

void MainWindow::ShowAddressColumn(bool shown)
{
    listingPane_->setAddressColumn(shown, [this](std::uint32_t address) {
        return address < MemoryWords ? std::optional<std::uint32_t>(memory_->words[address])
                                     : std::nullopt;
    });
}

void MainWindow::MarkLostRecords()
{
    if (lostRecords_.empty() || listing_ == nullptr || listing_->LineCount() == 0) {
        return;
    }
    // The pane gets its own copy with the marks; Save writes the listing as
    // made, the same as the command line's.
    std::vector<LostRecord> lost = lostRecords_;
    std::stable_sort(lost.begin(), lost.end(), [](const LostRecord &a, const LostRecord &b) {
        return a.address < b.address;
    });
    auto marked = std::make_shared<orvane::Listing>();
    marked->Reserve(listing_->LineCount() + lost.size(),
                    listing_->Bytes().size() + 80 * lost.size());
    std::size_t next = 0;
    const auto markUpTo = [&](std::uint32_t address) {
        for (; next < lost.size() && lost[next].address <= address; ++next) {
            const LostRecord &record = lost[next];
            const std::string text = "; lost: " + std::to_string(record.words) +
                                     (record.words == 1 ? " word" : " words") + " from " +
                                     ToBytes(AddressText(record.address)) +
                                     ", a bad record at line " + std::to_string(record.line) +
                                     " of the HEX file";
            marked->Line(LineKind::Comment, orvane::NoAddress, text);
        }
    };
    for (std::size_t i = 0; i < listing_->LineCount(); ++i) {
        const std::uint32_t address = listing_->Address(i);
        if (address != orvane::NoAddress) {
            markUpTo(address);
        } else if (listing_->Kind(i) == LineKind::End) {
            markUpTo(orvane::NoAddress);
        }
        marked->Line(listing_->Kind(i), address, listing_->Text(i));
    }
    markUpTo(orvane::NoAddress);
    listingPane_->setListing(marked);
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton) {
        RunCommand([this, event] { event->button() == Qt::BackButton ? GoBack() : GoForward(); });
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The panes take every button for themselves; these two are the window's.
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::BackButton || press->button() == Qt::ForwardButton) {
            RunCommand(
                [this, press] { press->button() == Qt::BackButton ? GoBack() : GoForward(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- workbench: references and annotations on the program model ----

namespace {

// The targets of references, the functions' entries and the user's names
// cover every name the listing gives a program address; sorted, each once.
[[nodiscard]] std::vector<std::uint32_t> LabelledAddresses(const ProgramModel &model)
{
    std::vector<std::uint32_t> labels;
    for (const LabelReference &reference : model.LabelReferences()) {
        labels.push_back(reference.target);
    }
    for (const ModelFunction &function : model.Functions()) {
        labels.push_back(function.entry);
    }
    for (const auto &[address, name] : model.Extras().labelNames) {
        labels.push_back(address);
    }
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    return labels;
}

} // namespace

MainWindow::CaretSymbol MainWindow::SymbolAtCaret() const
{
    CaretSymbol symbol;
    const ProgramModel *model = Model();
    if (model == nullptr || listingOutOfDate_) {
        return symbol;
    }
    symbol.name = listingPane_->caretWord();
    if (symbol.name.isEmpty()) {
        return symbol;
    }
    const std::string name = ToBytes(symbol.name);
    const auto addOnce = [&symbol](std::uint32_t address) {
        if (std::find(symbol.addresses.begin(), symbol.addresses.end(), address) ==
            symbol.addresses.end()) {
            symbol.addresses.push_back(address);
        }
    };
    for (const std::uint32_t address : LabelledAddresses(*model)) {
        if (model->LabelNameAt(address) == name) {
            addOnce(address);
        }
    }
    if (!symbol.addresses.empty()) {
        symbol.kind = CaretSymbol::Kind::Label;
        return symbol;
    }
    for (const RegisterReference &reference : model->RegisterReferences()) {
        if (model->RegisterNameAt(reference.address) == name) {
            addOnce(reference.address);
        }
    }
    for (const auto &[address, label] : model->Extras().registerNames) {
        if (label == name) {
            addOnce(address);
        }
    }
    if (symbol.addresses.empty()) {
        // A register without a name shows as a number: the instruction of
        // the caret's line says which one it is, where its bank is known.
        bool number = false;
        symbol.name.toUInt(&number, 0);
        const std::uint32_t site = listingPane_->lineAddress(listingPane_->caret().line);
        if (number && site != ListingView::NoAddress) {
            for (const RegisterReference &reference : model->RegisterReferences()) {
                if (reference.site == site && !reference.candidate) {
                    addOnce(reference.address);
                }
            }
        }
    }
    if (!symbol.addresses.empty()) {
        symbol.kind = CaretSymbol::Kind::Register;
    }
    return symbol;
}

void MainWindow::ShowReferences()
{
    const CaretSymbol symbol = SymbolAtCaret();
    if (symbol.kind == CaretSymbol::Kind::None) {
        SetStatus(Model() == nullptr
                      ? QStringLiteral("References: list the file with View > Symbolic Listing "
                                       "(12- and 14-bit families)")
                      : QStringLiteral("References: no label or register at the caret"));
        return;
    }
    if (referencesDialog_ == nullptr) {
        referencesDialog_ = new QDialog(this);
        referencesDialog_->setObjectName(QLatin1String(AddedName::ReferencesDialog));
        auto *layout = new QVBoxLayout(referencesDialog_);
        referenceList_ = new QListWidget(referencesDialog_);
        referenceList_->setObjectName(QLatin1String(AddedName::ReferenceList));
        referenceList_->setFont(listingPane_->font());
        layout->addWidget(referenceList_);
        referencesDialog_->resize(560, 300);
        connect(referenceList_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
            RunCommand([this, item] { FollowReference(item); });
        });
    }
    const ProgramModel &model = *Model();
    referenceList_->clear();
    const auto addRow = [this](std::uint32_t site, const QString &kind) {
        const int line = listingPane_->lineOfAddress(site);
        const QString text = line >= 0 && listingPane_->lineAddress(line) == site
                                 ? listingPane_->lineText(line).trimmed()
                                 : QString();
        auto *item = new QListWidgetItem(
            QStringLiteral("%1  %2  %3").arg(AddressText(site), kind.leftJustified(9), text),
            referenceList_);
        item->setData(Qt::UserRole, site);
    };
    for (const std::uint32_t address : symbol.addresses) {
        if (symbol.kind == CaretSymbol::Kind::Label) {
            for (const LabelReference &reference : model.ReferencesTo(address)) {
                addRow(reference.site, FromBytes(ReferenceKindName(reference.kind)));
            }
        } else {
            for (const RegisterReference &reference : model.ReferencesToRegister(address)) {
                QString kind = FromBytes(AccessText(reference.access));
                if (reference.candidate) {
                    kind += QLatin1Char('?'); // one of the banks possible there
                }
                addRow(reference.site, kind);
            }
        }
    }
    referencesDialog_->setWindowTitle(
        QStringLiteral("References to %1 (%2)")
            .arg(symbol.name, Thousands(static_cast<std::uint64_t>(referenceList_->count()))));
    if (referenceList_->count() > 0) {
        referenceList_->setCurrentRow(0);
    }
    referencesDialog_->show();
    referencesDialog_->raise();
    referencesDialog_->activateWindow();
    referenceList_->setFocus();
    SetStatus(
        QStringLiteral("%1 references to %2")
            .arg(Thousands(static_cast<std::uint64_t>(referenceList_->count())), symbol.name));
}

bool MainWindow::GoToWord(std::uint32_t address)
{
    const int line = listingPane_->lineOfAddress(address);
    if (line < 0) {
        SetStatus(QStringLiteral("%1 is not in the listing").arg(AddressText(address)));
        return false;
    }
    RememberPlace(CurrentPlace());
    listingPane_->goToLine(line);
    return true;
}

void MainWindow::FollowReference(QListWidgetItem *item)
{
    if (item == nullptr) {
        return;
    }
    const auto site = item->data(Qt::UserRole).toUInt();
    if (!GoToWord(site)) {
        return;
    }
    // The list stays open beside the listing for the next reference.
    activateWindow();
    listingPane_->setFocus();
    SetStatus(QStringLiteral("Went to the reference at %1").arg(AddressText(site)));
}

QString MainWindow::WhyNoAnnotating() const
{
    if (Model() == nullptr || listing_ == nullptr) {
        return QStringLiteral("Annotations apply to the symbolic listing of a 12- or 14-bit "
                              "family: turn on View > Symbolic Listing and disassemble first.");
    }
    if (listingOutOfDate_) {
        return QStringLiteral("The listing is out of date: disassemble again first.");
    }
    if (symbolic_.annotationsRefused) {
        // Writing over it would lose what the user wrote there.
        return QStringLiteral("%1 was refused; mend it (or move it away) and disassemble again "
                              "before annotating.")
            .arg(FromBytes(symbolic_.annotationsPath));
    }
    return {};
}

QString MainWindow::AnnotationsProblem(const Annotations &annotations) const
{
    // The same checks a file read from disk passes, on the text it would be.
    const std::string file = symbolic_.annotationsPath;
    const Result<LoadedAnnotations, AnnotationError> parsed =
        ParseAnnotations(FormatAnnotations(annotations), file);
    if (!parsed) {
        return FromBytes(parsed.Error().cause);
    }
    if (const Result<void, AnnotationError> checked =
            CheckAnnotations(parsed->annotations, parsed->lines, *symbolic_.processor, file);
        !checked) {
        return FromBytes(checked.Error().cause);
    }
    return {};
}

bool MainWindow::StoreAnnotations(const Annotations &annotations)
{
    const Result<void> saved = SaveAnnotations(symbolic_.annotationsPath, annotations);
    if (!saved) {
        showMessage(QStringLiteral("Cannot write %1:\n%2.")
                        .arg(FromBytes(symbolic_.annotationsPath), FromBytes(saved.Error())),
                    QLatin1String(AnnotationsMessageCaption));
        return false;
    }
    // The listing is made again from the file, as a new start would make it.
    RelistKeepingPlaces();
    return true;
}

void MainWindow::EditAnnotations(const Annotations &next, const QString &done)
{
    const Annotations current = symbolic_.annotations.value_or(Annotations{});
    if (next == current) {
        return;
    }
    if (const QString problem = AnnotationsProblem(next); !problem.isEmpty()) {
        showMessage(problem, QLatin1String(AnnotationsMessageCaption));
        SetStatus(QStringLiteral("Not annotated: ") + problem);
        return;
    }
    undo_.push_back(current);
    redo_.clear();
    if (!StoreAnnotations(next)) {
        undo_.pop_back();
        return;
    }
    SetStatus(done);
}

void MainWindow::RenameAtCaret()
{
    if (const QString why = WhyNoAnnotating(); !why.isEmpty()) {
        SetStatus(QStringLiteral("Rename: ") + why);
        return;
    }
    const CaretSymbol symbol = SymbolAtCaret();
    if (symbol.kind == CaretSymbol::Kind::None) {
        SetStatus(QStringLiteral("Rename: no label or register at the caret"));
        return;
    }
    if (symbol.addresses.size() != 1) {
        SetStatus(QStringLiteral("Rename: %1 stands for several addresses").arg(symbol.name));
        return;
    }
    const bool label = symbol.kind == CaretSymbol::Kind::Label;
    const std::uint32_t address = symbol.addresses.front();
    const std::optional<QString> typed = askText(
        QStringLiteral("Rename"),
        QStringLiteral("New name of %1 (%2 %3):")
            .arg(symbol.name, label ? QStringLiteral("label at") : QStringLiteral("register"),
                 AddressText(address)),
        symbol.name);
    if (!typed.has_value() || typed->trimmed().isEmpty() || typed->trimmed() == symbol.name) {
        return;
    }
    Annotations next = symbolic_.annotations.value_or(Annotations{});
    (label ? next.labels : next.registers)[address] = ToBytes(typed->trimmed());
    EditAnnotations(next, QStringLiteral("Renamed %1 to %2").arg(symbol.name, typed->trimmed()));
}

void MainWindow::CommentAtCaret()
{
    if (const QString why = WhyNoAnnotating(); !why.isEmpty()) {
        SetStatus(QStringLiteral("Comment: ") + why);
        return;
    }
    const std::uint32_t address = listingPane_->lineAddress(listingPane_->caret().line);
    if (address == ListingView::NoAddress || address >= Model()->Size()) {
        SetStatus(QStringLiteral("Comment: no program word on the caret's line"));
        return;
    }
    Annotations next = symbolic_.annotations.value_or(Annotations{});
    const auto old = next.comments.find(address);
    const std::optional<QString> typed = askText(
        QStringLiteral("Comment"),
        QStringLiteral("Comment of the word at %1 (empty: none):").arg(AddressText(address)),
        old != next.comments.end() ? FromBytes(old->second) : QString());
    if (!typed.has_value()) {
        return;
    }
    const QString text = typed->trimmed();
    if (text.isEmpty()) {
        next.comments.erase(address);
    } else {
        next.comments[address] = ToBytes(text);
    }
    EditAnnotations(next, QStringLiteral("Comment at %1 %2")
                              .arg(AddressText(address), text.isEmpty() ? QStringLiteral("removed")
                                                                        : QStringLiteral("set")));
}

void MainWindow::UndoAnnotation()
{
    if (undo_.empty()) {
        SetStatus(QStringLiteral("Undo: no annotation to undo"));
        return;
    }
    if (const QString why = WhyNoAnnotating(); !why.isEmpty()) {
        SetStatus(QStringLiteral("Undo: ") + why);
        return;
    }
    const Annotations previous = undo_.back();
    undo_.pop_back();
    redo_.push_back(symbolic_.annotations.value_or(Annotations{}));
    if (!StoreAnnotations(previous)) {
        undo_.push_back(previous);
        redo_.pop_back();
        return;
    }
    SetStatus(QStringLiteral("Undid the last annotation"));
}

void MainWindow::RedoAnnotation()
{
    if (redo_.empty()) {
        SetStatus(QStringLiteral("Redo: no annotation to redo"));
        return;
    }
    if (const QString why = WhyNoAnnotating(); !why.isEmpty()) {
        SetStatus(QStringLiteral("Redo: ") + why);
        return;
    }
    const Annotations next = redo_.back();
    redo_.pop_back();
    undo_.push_back(symbolic_.annotations.value_or(Annotations{}));
    if (!StoreAnnotations(next)) {
        redo_.push_back(next);
        undo_.pop_back();
        return;
    }
    SetStatus(QStringLiteral("Redid the annotation"));
}

std::optional<std::pair<std::uint32_t, std::uint32_t>>
MainWindow::WordsAtCaret(const QString &command)
{
    const ProgramModel *model = Model();
    const ListingView &view = *listingPane_;
    const std::shared_ptr<const orvane::Listing> &shown = view.listing();
    const ListingView::Cursor start = view.selectionStart();
    const ListingView::Cursor end = view.selectionEnd();
    // A selection that ends at the start of a line leaves that line out, as
    // selecting whole lines with Shift+Down does.
    const int lastLine =
        view.hasSelection() && end.column == 0 && end.line > start.line ? end.line - 1 : end.line;
    std::optional<std::uint32_t> first;
    std::uint32_t last = 0;
    for (int line = start.line; line <= lastLine && line < view.lineCount(); ++line) {
        const std::uint32_t address = view.lineAddress(line);
        if (address == ListingView::NoAddress || address >= model->Size()) {
            continue;
        }
        std::uint32_t through = address;
        if (shown != nullptr && static_cast<std::size_t>(line) < shown->LineCount() &&
            shown->Kind(static_cast<std::size_t>(line)) == LineKind::Data) {
            // A DW or DT line holds a run of words, up to the next line's
            // word (a run is at most 16 words).
            constexpr std::uint32_t LongestRun = 16;
            for (int next = line + 1; next < view.lineCount() && next <= line + 4; ++next) {
                const std::uint32_t after = view.lineAddress(next);
                if (after != ListingView::NoAddress) {
                    through = std::min({after - 1, address + LongestRun - 1, model->Size() - 1});
                    break;
                }
            }
        }
        first = first.has_value() ? std::min(*first, address) : address;
        last = std::max(last, through);
    }
    if (!first.has_value()) {
        SetStatus(command + QStringLiteral(": no program word on the caret's line"));
        return std::nullopt;
    }
    return std::make_pair(*first, last);
}

namespace {

[[nodiscard]] QString RangeText(std::uint32_t first, std::uint32_t last)
{
    return first == last ? AddressText(first)
                         : QStringLiteral("%1-%2").arg(AddressText(first), AddressText(last));
}

} // namespace

void MainWindow::MarkDataAtCaret()
{
    if (const QString why = WhyNoAnnotating(); !why.isEmpty()) {
        SetStatus(QStringLiteral("Data: ") + why);
        return;
    }
    const auto words = WordsAtCaret(QStringLiteral("Data"));
    if (!words.has_value()) {
        return;
    }
    EditAnnotations(
        MarkedAsData(symbolic_.annotations.value_or(Annotations{}), words->first, words->second),
        QStringLiteral("Marked %1 as data").arg(RangeText(words->first, words->second)));
}

void MainWindow::MarkCodeAtCaret()
{
    if (const QString why = WhyNoAnnotating(); !why.isEmpty()) {
        SetStatus(QStringLiteral("Code: ") + why);
        return;
    }
    const auto words = WordsAtCaret(QStringLiteral("Code"));
    if (!words.has_value()) {
        return;
    }
    // A word some path reaches once it is no longer data needs nothing
    // more; any other needs an entry to be followed at all. Whether a path
    // reaches it is the analysis's to say, without the data ranges in its
    // way.
    const Annotations current = symbolic_.annotations.value_or(Annotations{});
    const Annotations uncut = MarkedAsCode(current, words->first, words->second, false);
    bool reached = Model()->ClassOf(words->first) == WordClass::Code;
    if (!reached && current.IsData(words->first) && selectedSet_ != nullptr) {
        const ProgramModel model =
            BuildModelOf(*memory_, *selectedSet_, *symbolic_.processor, ExtrasOf(uncut));
        reached = model.ClassOf(words->first) == WordClass::Code;
    }
    EditAnnotations(
        reached ? uncut : MarkedAsCode(current, words->first, words->second, true),
        QStringLiteral("Marked %1 as code%2")
            .arg(RangeText(words->first, words->second),
                 reached ? QString() : QStringLiteral(", an entry point at its start")));
}

void MainWindow::ToggleEntryAtCaret()
{
    if (const QString why = WhyNoAnnotating(); !why.isEmpty()) {
        SetStatus(QStringLiteral("Entry point: ") + why);
        return;
    }
    const std::uint32_t address = listingPane_->lineAddress(listingPane_->caret().line);
    if (address == ListingView::NoAddress || address >= Model()->Size()) {
        SetStatus(QStringLiteral("Entry point: no program word on the caret's line"));
        return;
    }
    const Annotations current = symbolic_.annotations.value_or(Annotations{});
    const bool had = std::binary_search(current.entries.begin(), current.entries.end(), address);
    EditAnnotations(
        EntryToggled(current, address),
        QStringLiteral("Entry point at %1 %2")
            .arg(AddressText(address), had ? QStringLiteral("removed") : QStringLiteral("added")));
}

void MainWindow::ModelReplaced()
{
    if (callGraph_ != nullptr) {
        callGraph_->setModel(symbolic_.model);
        ShowCallGraphAtCaret();
    }
    WatchAnnotationFile();
    // A file refused as the listing was made was told then; the watch tells
    // only a new refusal.
    lastRefusal_.clear();
    if (symbolic_.annotationsRefused && symbolic_.processor != nullptr) {
        const Result<AnnotationsForImage, AnnotationError> found =
            LoadAnnotationsFor(symbolic_.hexPath, {}, *symbolic_.processor);
        if (!found) {
            lastRefusal_ = found.Error().Text();
        }
    }
}

void MainWindow::WatchAnnotationFile()
{
    if (annotationWatcher_ == nullptr) {
        return;
    }
    const QStringList watched = annotationWatcher_->files() + annotationWatcher_->directories();
    if (!watched.isEmpty()) {
        annotationWatcher_->removePaths(watched);
    }
    if (Model() == nullptr || symbolic_.annotationsPath.empty()) {
        return;
    }
    const QString file = FromBytes(symbolic_.annotationsPath);
    // An atomic save puts a new file in the old one's place, and the first
    // save makes it: the folder tells of both.
    annotationWatcher_->addPath(QFileInfo(file).absolutePath());
    if (QFileInfo::exists(file)) {
        annotationWatcher_->addPath(file);
    }
}

void MainWindow::ReloadAnnotationsIfChanged()
{
    if (Model() == nullptr || listing_ == nullptr || symbolic_.processor == nullptr ||
        symbolic_.annotationsPath.empty()) {
        return;
    }
    if (QApplication::activeModalWidget() != nullptr) {
        // A box or a question is open, maybe in the middle of a listing
        // being made: the file is read once it is answered.
        annotationReload_->start();
        return;
    }
    const QString file = FromBytes(symbolic_.annotationsPath);
    // A file put in place of the watched one ended the watch on it.
    if (annotationWatcher_ != nullptr && QFileInfo::exists(file) &&
        !annotationWatcher_->files().contains(file)) {
        annotationWatcher_->addPath(file);
    }
    const Result<AnnotationsForImage, AnnotationError> found =
        LoadAnnotationsFor(symbolic_.hexPath, {}, *symbolic_.processor);
    if (!found) {
        // Told once: an editor saving the same fault again says nothing new.
        const std::string text = found.Error().Text();
        if (text != lastRefusal_) {
            lastRefusal_ = text;
            showMessage(FromBytes(text) +
                            QStringLiteral("\n\nThe listing keeps the annotations it has."),
                        QLatin1String(AnnotationsMessageCaption));
            SetStatus(QStringLiteral("%1 changed on disk and was refused; the listing keeps the "
                                     "annotations it has")
                          .arg(QFileInfo(file).fileName()));
        }
        return;
    }
    lastRefusal_.clear();
    const Annotations onDisk = found->annotations.value_or(Annotations{});
    const Annotations shown = symbolic_.annotations.value_or(Annotations{});
    // The window's own saves come back here too, and change nothing.
    if (onDisk == shown && !symbolic_.annotationsRefused) {
        return;
    }
    if (listingOutOfDate_) {
        return; // the next Disassemble reads the file as it is then
    }
    // A change made elsewhere is a step Undo takes back like the window's own.
    if (!symbolic_.annotationsRefused) {
        undo_.push_back(shown);
        redo_.clear();
    }
    RelistKeepingPlaces();
    SetStatus(QStringLiteral("Re-read %1: it changed on disk").arg(QFileInfo(file).fileName()));
}

void MainWindow::ShowCallGraphAtCaret()
{
    // Only a panel in sight follows the caret: moving costs nothing else.
    if (callGraph_ == nullptr || callGraph_->isHidden() || Model() == nullptr) {
        return;
    }
    // On a label's line, the function of the word it labels.
    const std::uint32_t address = ToWordCursor(listingPane_->caret()).address;
    if (address != ListingView::NoAddress) {
        callGraph_->showFunctionAt(address);
    }
}

void MainWindow::FillSymbolsPanel()
{
    if (symbolsDock_ == nullptr || !symbolsStale_ || symbolsDock_->isHidden()) {
        return;
    }
    symbolsStale_ = false;
    symbolList_->clear();
    const ProgramModel *model = Model();
    if (model == nullptr) {
        return;
    }
    // Program addresses jump to themselves, registers to their first use.
    const auto addRow = [this](const QString &kind, std::string_view name, std::uint32_t address,
                               std::uint32_t jumpTo) {
        auto *item = new QListWidgetItem(
            QStringLiteral("%1 %2  %3")
                .arg(kind.leftJustified(8), FromBytes(name), AddressText(address)),
            symbolList_);
        item->setData(Qt::UserRole, jumpTo);
    };
    const std::vector<std::uint32_t> labels = LabelledAddresses(*model);
    // Functions first, then labels, then registers, each by address.
    for (const bool functions : {true, false}) {
        for (const std::uint32_t address : labels) {
            const std::string_view name = model->LabelNameAt(address);
            if (!name.empty() && (model->FunctionAt(address) != nullptr) == functions) {
                addRow(functions ? QStringLiteral("function") : QStringLiteral("label"), name,
                       address, address);
            }
        }
    }
    std::optional<std::uint32_t> last;
    for (const RegisterReference &reference : model->RegisterReferences()) {
        if (reference.candidate || reference.address == last) {
            continue;
        }
        last = reference.address;
        const std::string_view name = model->RegisterNameAt(reference.address);
        if (!name.empty()) {
            addRow(QStringLiteral("register"), name, reference.address, reference.site);
        }
    }
    FilterSymbols();
}

void MainWindow::FilterSymbols()
{
    const QString filter = symbolFilter_->text().trimmed();
    for (int i = 0; i < symbolList_->count(); ++i) {
        QListWidgetItem *item = symbolList_->item(i);
        item->setHidden(!filter.isEmpty() && !item->text().contains(filter, Qt::CaseInsensitive));
    }
}

void MainWindow::FollowSymbol(QListWidgetItem *item)
{
    if (item == nullptr) {
        return;
    }
    if (!GoToWord(item->data(Qt::UserRole).toUInt())) {
        return;
    }
    SetStatus(QStringLiteral("Went to %1").arg(item->text().simplified()));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    RunCommand([this] { StoreSettingsOnClose(); });
    event->accept();
}

} // namespace orvane
