#include "MainWindow.h"

// lib
#include "AboutDialog.h"
#include "AtomicFile.h"
#include "IdentifyDialog.h"
#include "Listing.h"
#include "ListingView.h"
#include "MemoryView.h"
#include "ProcessorDatabase.h"
#include "ProcessorValidation.h"
#include "Settings.h"
#include "Validation.h"

#if defined(ORVANE_HAVE_UPDATE)
#include "UpdateCommand.h"
#endif

// Qt
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

// Std
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace orvane {
namespace {

constexpr int ClientWidth = 673;
constexpr int ClientHeight = 619;
constexpr int DesignFontPixels = 11; // the design's 8-point fonts are 11 pixels high

constexpr const char *SectionFile = "File";
constexpr const char *SectionOption = "Option";
constexpr const char *KeyLastFile = "LastFile";
constexpr const char *KeyProcessor = "Processor";
constexpr const char *KeyFamily = "Family";

[[nodiscard]] QString FromBytes(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

[[nodiscard]] std::string ToBytes(const QString &text)
{
    return text.toUtf8().toStdString();
}

// The design font where the system has it, else the platform's own face at
// the design's height, so that the tabled geometry still holds the text. For
// the listing any fixed-pitch stand-in the system offers for the design face
// will do (a metric twin of it, where installed).
[[nodiscard]] QFont DesignFont(const QString &family, bool fixedPitch)
{
    QFont font(family);
    font.setPixelSize(DesignFontPixels);
    if (fixedPitch) {
        font.setStyleHint(QFont::TypeWriter);
        if (!QFontInfo(font).fixedPitch()) {
            font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        }
    } else if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) != 0) {
        font = QApplication::font();
    }
    font.setPixelSize(DesignFontPixels);
    return font;
}

// The memory pane has no scroll bar of its own: the wheel and the paging
// keys turn the memory scroll bar beside it instead.
class MemoryPane final : public QPlainTextEdit {
public:
    MemoryPane(QWidget *parent, QScrollBar *&bar) : QPlainTextEdit(parent), bar_(bar) {}

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        if (bar_ != nullptr) {
            QCoreApplication::sendEvent(bar_, event);
        }
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (bar_ != nullptr && event->modifiers() == Qt::NoModifier) {
                QCoreApplication::sendEvent(bar_, event);
                return;
            }
            break;
        default:
            break;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    QScrollBar *&bar_;
};

// Counts its paints, so that the window paints it only when it did not
// already paint itself on a new value.
class StatusBar final : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    [[nodiscard]] int Paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints_;
        QProgressBar::paintEvent(event);
    }

private:
    int paints_ = 0;
};

template <typename Widget>
Widget *Place(Widget *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel *PlaceLabel(QWidget *parent, const char *name, const QString &caption, int left, int top)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->move(left, top);
    label->adjustSize(); // labels fit their text, as the design's did
    return label;
}

QGroupBox *PlaceGroup(QWidget *parent, const char *name, const QString &caption, int left, int top,
                      int width, int height)
{
    return Place(new QGroupBox(caption, parent), name, left, top, width, height);
}

} // namespace

void ShowExceptionBox(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QLatin1String(ApplicationTitle), message,
                    QMessageBox::Ok, parent);
    box.exec();
}

void ShowMessageBox(QWidget *parent, const QString &text, const QString &caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

QString OpenHexFileDialog(QWidget *parent, const QString &startFile)
{
    QFileDialog dialog(parent, QStringLiteral("Open Hex File"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // a name that does not exist is accepted too
    dialog.setNameFilters({QStringLiteral("Hex Files (*.hex)"), QStringLiteral("All Files (*)")});
    if (!startFile.isEmpty()) {
        dialog.setDirectory(QFileInfo(startFile).absolutePath());
        dialog.selectFile(startFile);
    }
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().constFirst()
               : QString();
}

QString SaveListingDialog(QWidget *parent, const QString &proposedFile)
{
    QFileDialog dialog(parent, QStringLiteral("Save Listing"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {QStringLiteral("Assembler Files (*.asm)"), QStringLiteral("All Files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("asm"));
    if (!proposedFile.isEmpty()) {
        dialog.setDirectory(QFileInfo(proposedFile).absolutePath());
        dialog.selectFile(proposedFile);
    }
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().constFirst()
               : QString();
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), memory_(std::make_unique<ProgramMemory>())
{
    showMessage = [this](const QString &text, const QString &caption) {
        ShowMessageBox(this, text, caption);
    };
    askHexFile = [this](const QString &startFile) { return OpenHexFileDialog(this, startFile); };
    askListingFile = [this](const QString &proposedFile) {
        return SaveListingDialog(this, proposedFile);
    };
    showException = [this](const QString &message) { ShowExceptionBox(this, message); };

    BuildControls();
    BuildMenu();
    setWindowTitle(QLatin1String(ApplicationTitle));

    hexFilePath_ = ReadSetting(SectionFile, KeyLastFile, "");
    SetText(TextBox::HexFile, hexFilePath_);
    SetText(TextBox::Processor, ReadSetting(SectionOption, KeyProcessor, ""));
    SetText(TextBox::Family, ReadSetting(SectionOption, KeyFamily, std::string(DefaultFamily)));

    memory_->Clear();
    RefreshMemoryView(*this, *memory_);
    ClearFamilyList();
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        (void)InstructionSetOf(static_cast<Family>(i)); // the sets are built here, once
    }
    for (std::string_view name : FamilyNames) {
        AddFamily(std::string(name));
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls()
{
    setObjectName(QLatin1String(DesignName::Window));
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), false));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    auto *client = new QWidget(this);
    client->setObjectName(QLatin1String(DesignName::Client));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);

    QGroupBox *setup =
        PlaceGroup(client, DesignName::SetupGroup, QStringLiteral("Setup"), 8, 0, 513, 105);
    PlaceLabel(setup, DesignName::HexFileLabel, QStringLiteral("Hex File"), 16, 24);
    hexFileBox_ = Place(new QLineEdit(setup), DesignName::HexFileBox, 16, 40, 145, 21);
    auto *browse = Place(new QPushButton(QStringLiteral("Browse"), setup), DesignName::BrowseButton,
                         16, 64, 75, 25);
    connect(browse, &QPushButton::clicked, this,
            [this] { RunCommand([this] { BrowseForHexFile(); }); });
    PlaceLabel(setup, DesignName::ProcessorLabel, QStringLiteral("Processor"), 184, 24);
    processorBox_ = Place(new QLineEdit(setup), DesignName::ProcessorBox, 184, 40, 145, 21);
    PlaceLabel(setup, DesignName::FamilyLabel, QStringLiteral("Family"), 352, 24);
    familyBox_ = Place(new QComboBox(setup), DesignName::FamilyBox, 352, 40, 145, 21);
    familyBox_->setEditable(true);
    familyBox_->setInsertPolicy(QComboBox::NoInsert); // the list stays the five names

    QGroupBox *errors = PlaceGroup(client, DesignName::ValidationGroup,
                                   QStringLiteral("Validation Errors"), 528, 0, 137, 105);
    validationBox_ = Place(new QLineEdit(QStringLiteral("Unknown"), errors),
                           DesignName::ValidationBox, 16, 40, 105, 21);

    QGroupBox *memory =
        PlaceGroup(client, DesignName::MemoryGroup, QStringLiteral("Memory"), 8, 112, 185, 449);
    memoryPane_ =
        Place(new MemoryPane(memory, memoryScrollBar_), DesignName::MemoryPane, 16, 24, 153, 409);
    memoryPane_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoryPane_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoryPane_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoryPane_->document()->setDocumentMargin(2);
    // Created after the pane, so it lies on top of the pane's right edge.
    memoryScrollBar_ =
        Place(new QScrollBar(Qt::Vertical, memory), DesignName::MemoryScrollBar, 152, 26, 16, 405);
    memoryScrollBar_->setRange(0, 30);
    memoryScrollBar_->setPageStep(MemoryViewRows);
    memoryScrollBar_->setSingleStep(1);
    memoryScrollBar_->setValue(0);
    memoryScrollBar_->setFocusPolicy(Qt::StrongFocus); // Page Up and Down work on it, as designed
    connect(memoryScrollBar_, &QScrollBar::valueChanged, this,
            [this] { RunCommand([this] { ShowMemoryAtScrollPosition(); }); });

    // "Disassemby" is the design's caption, misspelling and all: the window is
    // meant to look as designed.
    QGroupBox *listing = PlaceGroup(client, DesignName::ListingGroup, QStringLiteral("Disassemby"),
                                    200, 112, 465, 449);
    listingPane_ = Place(new ListingView(listing), DesignName::ListingPane, 16, 24, 433, 409);
    listingPane_->setFont(DesignFont(QStringLiteral("Courier New"), true));

    QGroupBox *status =
        PlaceGroup(client, DesignName::StatusGroup, QStringLiteral("Status"), 8, 568, 657, 41);
    progressBar_ = Place(new StatusBar(status), DesignName::ProgressBar, 16, 16, 625, 16);
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
}

void MainWindow::BuildMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QLatin1String(DesignName::MenuBar));
    const auto addMenu = [bar](const char *name, const QString &caption) {
        QMenu *menu = bar->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        return menu;
    };
    const auto addItem = [this](QMenu *menu, const char *name, const QString &caption,
                                void (MainWindow::*handler)()) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this,
                [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
        return action;
    };
    const auto addSeparator = [](QMenu *menu, const char *name) {
        menu->addSeparator()->setObjectName(QLatin1String(name));
    };

    QMenu *file = addMenu(DesignName::FileMenu, QStringLiteral("&File"));
    saveAction_ =
        addItem(file, DesignName::SaveItem, QStringLiteral("&Save"), &MainWindow::SaveListing);
    addSeparator(file, DesignName::FileSeparator);
    exitAction_ = file->addAction(QStringLiteral("E&xit"));
    exitAction_->setObjectName(QLatin1String(DesignName::ExitItem));
    connect(exitAction_, &QAction::triggered, this, [this] { ExitAtOnce(); });

    QMenu *memory = addMenu(DesignName::MemoryMenu, QStringLiteral("&Memory"));
    loadAction_ =
        addItem(memory, DesignName::LoadItem, QStringLiteral("&Load"), &MainWindow::LoadHexFile);

    QMenu *operation = addMenu(DesignName::OperationMenu, QStringLiteral("&Operation"));
    validateAction_ = addItem(operation, DesignName::ValidateItem, QStringLiteral("&Validate"),
                              &MainWindow::ValidateImage);
    disassembleAction_ = addItem(operation, DesignName::DisassembleItem,
                                 QStringLiteral("&Disassemble"), &MainWindow::DisassembleImage);
    identifyAction_ = addItem(operation, "Identify", QStringLiteral("&Identify..."),
                              &MainWindow::IdentifyLoadedImage);

    // Symbolic mode: remembered at once, as the last file is.
    QMenu *view = addMenu("View", QStringLiteral("&View"));
    symbolicAction_ = view->addAction(QStringLiteral("&Symbolic Listing"));
    symbolicAction_->setObjectName(QStringLiteral("SymbolicListing"));
    symbolicAction_->setCheckable(true);
    symbolicAction_->setChecked(ReadSetting(SectionOption, KeySymbolicListing, "0") == "1");
    connect(symbolicAction_, &QAction::triggered, this, [this](bool checked) {
        RunCommand([checked] { WriteSetting(SectionOption, KeySymbolicListing, checked ? "1" : "0"); });
    });

    QMenu *help = addMenu(DesignName::HelpMenu, QStringLiteral("&Help"));
    checkForUpdatesAction_ =
        addItem(help, DesignName::CheckForUpdatesItem, QStringLiteral("&Check For Updates"),
                &MainWindow::CheckForUpdates);
    addSeparator(help, DesignName::HelpSeparator);
    aboutAction_ =
        addItem(help, DesignName::AboutItem, QStringLiteral("&About..."), &MainWindow::ShowAbout);

    saveAction_->setEnabled(false);
    disassembleAction_->setEnabled(false);

    // The client area keeps its design size; the window grows by the menu bar.
    setFixedSize(ClientWidth, ClientHeight + bar->sizeHint().height());
}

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
        break;
    case TextBox::HexFile:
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
        memoryPane_->clear();
    }
}

void MainWindow::AppendLine(Pane pane, std::string_view line)
{
    if (pane == Pane::Listing) {
        listingPane_->appendLine(line);
    } else {
        memoryPane_->appendPlainText(FromBytes(line));
        memoryPane_->verticalScrollBar()->setValue(0); // the first row stays at the top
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
    hexFilePath_ = path;
    SetText(TextBox::HexFile, hexFilePath_);
}

void MainWindow::SaveListing()
{
    QString proposed;
    if (!hexFilePath_.empty()) {
        const QFileInfo hex(FromBytes(hexFilePath_));
        proposed = hex.dir().filePath(hex.completeBaseName() + QStringLiteral(".asm"));
    }
    const QString chosen = askListingFile(proposed);
    if (chosen.isEmpty()) {
        return;
    }
    std::string cause;
    const bool written = WriteFileAtomically(
        ToBytes(chosen),
        [this](std::FILE *file) {
            for (int i = 0; i < listingPane_->lineCount(); ++i) {
                const std::string_view line = listingPane_->line(i);
                std::fwrite(line.data(), 1, line.size(), file);
                std::fputc('\n', file);
            }
            return std::ferror(file) == 0;
        },
        &cause);
    if (!written) {
        showMessage(QStringLiteral("Cannot save the listing to %1:\n%2.")
                        .arg(chosen, QString::fromLocal8Bit(cause.c_str())),
                    QStringLiteral("Save Error"));
    }
}

void MainWindow::ExitAtOnce()
{
    // Ends at once: the close handler does not run, so nothing is stored.
    std::exit(0);
}

void MainWindow::LoadHexFile()
{
    // A file that cannot be opened leaves the blank image and says nothing.
    LoadHexImage(*this, *memory_, hexFilePath_);
}

void MainWindow::ValidateImage()
{
    if (symbolicAction_->isChecked()) {
        ValidateForProcessor(*this, *memory_, selectedSet_, *ProcessorDatabase::Installed());
    } else {
        Validate(*this, *memory_, selectedSet_);
    }
    ShowProgress(true);
}

void MainWindow::IdentifyLoadedImage()
{
    IdentifyImage(this, *this, *memory_);
}

void MainWindow::DisassembleImage()
{
    Disassemble(*this, *memory_, selectedSet_, CurrentDateTimeText());
    listingPane_->flush();
    ShowProgress(true);
    if (listingPane_->lineCount() > 0) {
        saveAction_->setEnabled(true);
    }
}

void MainWindow::CheckForUpdates()
{
#if defined(ORVANE_HAVE_UPDATE)
    orvane::CheckForUpdates(static_cast<WindowOperations &>(*this));
#endif
}

void MainWindow::ShowAbout()
{
    if (aboutDialog_ != nullptr) {
        aboutDialog_->exec();
    }
}

void MainWindow::ShowMemoryAtScrollPosition()
{
    RefreshMemoryView(*this, *memory_);
}

void MainWindow::StoreProcessorAndFamily()
{
    // A failed write goes unnoticed: there is nobody left to tell.
    WriteSetting(SectionOption, KeyProcessor, GetText(TextBox::Processor));
    WriteSetting(SectionOption, KeyFamily, GetText(TextBox::Family));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    RunCommand([this] { StoreProcessorAndFamily(); });
    event->accept();
}

} // namespace orvane
