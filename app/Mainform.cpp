/*
 * Builds the fixed-size main window with every control at a tabled pixel position, and sends each
 * button, scroll bar move and menu item through RunCommand to a command method. It also implements
 * the window operations through which engine calls (LoadHexImage, Validate, Disassemble,
 * RefreshMemoryView) drive the text boxes, both panes, the family list, the memory scroll bar, the
 * progress bar and menu enabling. The window holds the state the commands share: the HEX path, the
 * program memory and the selected instruction set. The constructor restores the last HEX file,
 * processor and family from the settings; browsing stores the HEX path at once, and closing stores
 * processor and family. Dialogs go through replaceable function members whose defaults are the
 * free dialog functions here, and progress calls are throttled before they paint.
 */
#include "Mainform.h"

// lib
#include "AboutForm.h"
#include "AtomicFile.h"
#include "Listing.h"
#include "ListingView.h"
#include "MemoryView.h"
#include "Settings.h"
#include "Validation.h"

#if defined(ORVANE_HAVE_UPDATE)
#if __has_include("Webupdate.h")
#include "Webupdate.h"
#else
#include "update/Webupdate.h"
#endif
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

// Size of the central widget; BuildMenu then fixes the window at this size plus the menu bar's
// height, so the tabled geometry is never stretched.
constexpr int ClientWidth = 673;
constexpr int ClientHeight = 619;
constexpr int DesignFontPixels = 11; // the design's 8-point fonts are 11 pixels high

// Settings names: LastFile is written whenever a HEX file is browsed, while Processor and Family
// are written only when the window closes.
constexpr const char *SectionFile = "File";
constexpr const char *SectionOption = "Option";
constexpr const char *KeyLastFile = "LastFile";
constexpr const char *KeyProcessor = "Processor";
constexpr const char *KeyFamily = "Family";
// Used only when the Family key cannot be read, so a stored empty family stays empty.
constexpr const char *DefaultFamily = "PIC16xx (14bit)";

// The size is passed explicitly because a string_view need not end in a zero byte.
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
        // QFontInfo reports the face actually matched; if that face is proportional, the system's
        // fixed font is used instead.
        if (!QFontInfo(font).fixedPitch()) {
            font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        }
    } else if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) != 0) {
        font = QApplication::font();
    }
    // Set again because either fallback font brings its own size; for example, a 10-point system
    // fixed font still ends up 11 pixels high.
    font.setPixelSize(DesignFontPixels);
    return font;
}

// The memory pane has no scroll bar of its own: the wheel and the paging
// keys turn the memory scroll bar beside it instead.
class MemoryPane final : public QPlainTextEdit {
public:
    // Takes a reference to the window's pointer, not a copy, because the scroll bar is created
    // after the pane; a copied pointer would stay null.
    MemoryPane(QWidget *parent, QScrollBar *&bar) : QPlainTextEdit(parent), bar_(bar) {}

protected:
    // The base handler is never called, so the pane itself never scrolls by wheel; with no bar the
    // wheel is ignored.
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
            // Only unmodified keys are passed on, so Shift with an arrow key still moves the
            // selection inside the pane.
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
    // Bound to TPicForm::sbMemory_; the pane is a descendant of the window, so that member
    // outlives it.
    QScrollBar *&bar_;
};

// Counts its paints, so that the window paints it only when it did not
// already paint itself on a new value.
class StatusBar final : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    // ShowProgress reads this before and after setValue to tell whether the bar already painted
    // itself.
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

// Gives the widget its object name and absolute geometry, and returns it with its concrete type so
// callers can keep using it.
template <typename Widget>
Widget *Place(Widget *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Only the position is tabled; the size comes from the caption.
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

// Returns the first selected path, or an empty string on cancel, which btnHexBrowseClick treats as
// "keep the current file".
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
    // A typed name without a suffix gets one, so "prog" is saved as "prog.asm".
    dialog.setDefaultSuffix(QStringLiteral("asm"));
    if (!proposedFile.isEmpty()) {
        dialog.setDirectory(QFileInfo(proposedFile).absolutePath());
        dialog.selectFile(proposedFile);
    }
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().constFirst()
               : QString();
}

TPicForm::TPicForm(QWidget *parent)
    : QMainWindow(parent), memory_(std::make_unique<ProgramMemory>())
{
    // Default dialogs are installed before anything else runs, so the calls below can already
    // report through them.
    showMessage = [this](const QString &text, const QString &caption) {
        ShowMessageBox(this, text, caption);
    };
    askHexFile = [this](const QString &startFile) { return OpenHexFileDialog(this, startFile); };
    askListingFile = [this](const QString &proposedFile) {
        return SaveListingDialog(this, proposedFile);
    };
    showException = [this](const QString &message) { ShowExceptionBox(this, message); };

    // The widgets must exist before SetText and the family-list calls below use them.
    BuildControls();
    BuildMenu();
    setWindowTitle(QLatin1String(ApplicationTitle));

    // An empty default means no file is preselected when the settings hold none.
    hexFilePath_ = ReadSetting(SectionFile, KeyLastFile, "");
    SetText(TextBox::HexFile, hexFilePath_);
    SetText(TextBox::Processor, ReadSetting(SectionOption, KeyProcessor, ""));
    SetText(TextBox::Family, ReadSetting(SectionOption, KeyFamily, DefaultFamily));

    // The view is filled from the blank image before the window is first shown.
    memory_->Clear();
    RefreshMemoryView(*this, *memory_);
    // Clearing and refilling the list keeps the family text just restored from the settings in the
    // box.
    ClearFamilyList();
    for (std::size_t i = 0; i < FamilyCount; ++i) {
        (void)InstructionSetOf(static_cast<Family>(i)); // the sets are built here, once
    }
    for (std::string_view name : FamilyNames) {
        AddFamily(std::string(name));
    }
}

TPicForm::~TPicForm() = default;

void TPicForm::BuildControls()
{
    setObjectName(QStringLiteral("PicForm"));
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), false));
    // No maximize button; together with the fixed sizes, the window cannot be resized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);

    QGroupBox *setup = PlaceGroup(client, "GroupBox1", QStringLiteral("Setup"), 8, 0, 513, 105);
    PlaceLabel(setup, "Label2", QStringLiteral("Hex File"), 16, 24);
    eHexFile_ = Place(new QLineEdit(setup), "eHexFile", 16, 40, 145, 21);
    auto *browse =
        Place(new QPushButton(QStringLiteral("Browse"), setup), "btnHexBrowse", 16, 64, 75, 25);
    // Every control handler goes through RunCommand, so an exception becomes a message box instead
    // of leaving the event loop.
    connect(browse, &QPushButton::clicked, this,
            [this] { RunCommand([this] { btnHexBrowseClick(); }); });
    PlaceLabel(setup, "Label4", QStringLiteral("Processor"), 184, 24);
    eProcessor_ = Place(new QLineEdit(setup), "eProcessor", 184, 40, 145, 21);
    PlaceLabel(setup, "Label1", QStringLiteral("Family"), 352, 24);
    cbFamily_ = Place(new QComboBox(setup), "cbFamily", 352, 40, 145, 21);
    // Editable, so a family not in the list can be typed; GetText returns whatever the box shows.
    cbFamily_->setEditable(true);
    cbFamily_->setInsertPolicy(QComboBox::NoInsert); // the list stays the five names

    QGroupBox *errors =
        PlaceGroup(client, "GroupBox5", QStringLiteral("Validation Errors"), 528, 0, 137, 105);
    eValidation_ =
        Place(new QLineEdit(QStringLiteral("Unknown"), errors), "eValidation", 16, 40, 105, 21);

    QGroupBox *memory = PlaceGroup(client, "GroupBox2", QStringLiteral("Memory"), 8, 112, 185, 449);
    // The pane receives sbMemory_ while it is still null; the assignment below reaches it through
    // the reference.
    reMemory_ = Place(new MemoryPane(memory, sbMemory_), "reMemory", 16, 24, 153, 409);
    // The pane's own bars are off; sbMemory_ stands in for both the wheel and the paging keys.
    reMemory_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reMemory_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reMemory_->setLineWrapMode(QPlainTextEdit::NoWrap);
    reMemory_->document()->setDocumentMargin(2);
    // Created after the pane, so it lies on top of the pane's right edge.
    sbMemory_ = Place(new QScrollBar(Qt::Vertical, memory), "sbMemory", 152, 26, 16, 405);
    // Initial range only; ScrollSetMin, ScrollSetMax and ScrollSetPageSize can replace it later.
    sbMemory_->setRange(0, 30);
    sbMemory_->setPageStep(MemoryViewRows);
    sbMemory_->setSingleStep(1);
    sbMemory_->setValue(0);
    sbMemory_->setFocusPolicy(Qt::StrongFocus); // Page Up and Down work on it, as designed
    // Emitted for user moves and for ScrollSetPosition alike, but only when the value actually
    // changes; each emission redraws the memory view.
    connect(sbMemory_, &QScrollBar::valueChanged, this,
            [this] { RunCommand([this] { sbMemoryChange(); }); });

    QGroupBox *listing =
        PlaceGroup(client, "GroupBox3", QStringLiteral("Disassemby"), 200, 112, 465, 449);
    reDis_ = Place(new ListingView(listing), "reDis", 16, 24, 433, 409);
    reDis_->setFont(DesignFont(QStringLiteral("Courier New"), true));

    QGroupBox *status = PlaceGroup(client, "GroupBox4", QStringLiteral("Status"), 8, 568, 657, 41);
    // Must be a StatusBar, because ShowProgress static_casts pbStatus_ to one to read its paint
    // count.
    pbStatus_ = Place(new StatusBar(status), "pbStatus", 16, 16, 625, 16);
    pbStatus_->setTextVisible(false);
    pbStatus_->setRange(0, 100);
    pbStatus_->setValue(0);
}

void TPicForm::BuildMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    const auto addMenu = [bar](const char *name, const QString &caption) {
        QMenu *menu = bar->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        return menu;
    };
    // The handler is a member-function pointer, called inside RunCommand like the control
    // handlers.
    const auto addItem = [this](QMenu *menu, const char *name, const QString &caption,
                                void (TPicForm::*handler)()) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this,
                [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
        return action;
    };
    const auto addSeparator = [](QMenu *menu, const char *name) {
        menu->addSeparator()->setObjectName(QLatin1String(name));
    };

    QMenu *file = addMenu("File", QStringLiteral("&File"));
    save_ = addItem(file, "Save", QStringLiteral("&Save"), &TPicForm::SaveClick);
    addSeparator(file, "N1");
    // Connected directly rather than through RunCommand: Exit1Click ends the process and never
    // returns.
    exit1_ = file->addAction(QStringLiteral("E&xit"));
    exit1_->setObjectName(QStringLiteral("Exit1"));
    connect(exit1_, &QAction::triggered, this, [this] { Exit1Click(); });

    QMenu *memory = addMenu("Memory1", QStringLiteral("&Memory"));
    load_ = addItem(memory, "Load", QStringLiteral("&Load"), &TPicForm::LoadClick);

    QMenu *operation = addMenu("Operation", QStringLiteral("&Operation"));
    validate_ =
        addItem(operation, "Validate", QStringLiteral("&Validate"), &TPicForm::ValidateClick);
    disassemble_ = addItem(operation, "Disassemble", QStringLiteral("&Disassemble"),
                           &TPicForm::DisassembleClick);

    QMenu *help = addMenu("Help", QStringLiteral("&Help"));
    checkForUpdates1_ = addItem(help, "CheckForUpdates1", QStringLiteral("&Check For Updates"),
                                &TPicForm::CheckForUpdates1Click);
    addSeparator(help, "N2");
    about_ = addItem(help, "About", QStringLiteral("&About..."), &TPicForm::AboutClick);

    // Save becomes enabled once a disassembly produces lines; Disassemble stays off until
    // SetEnabled turns it on.
    save_->setEnabled(false);
    disassemble_->setEnabled(false);

    // The client area keeps its design size; the window grows by the menu bar.
    setFixedSize(ClientWidth, ClientHeight + bar->sizeHint().height());
}

// The what() text is decoded as local 8-bit; any other thrown type shows an empty message.
// Whatever the command changed before throwing stays changed.
void TPicForm::RunCommand(const std::function<void()> &command)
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

void TPicForm::MessageBox(const std::string &text, const std::string &caption)
{
    // Engine text is UTF-8 bytes and is decoded before display.
    showMessage(FromBytes(text), FromBytes(caption));
}

// Min, Max and Position force a paint, because they change what the bar should show at once.
void TPicForm::ProgressSetMin(int value)
{
    progressMin_ = value;
    ShowProgress(true);
}

void TPicForm::ProgressSetMax(int value)
{
    progressMax_ = value;
    ShowProgress(true);
}

void TPicForm::ProgressSetStep(int value)
{
    // Only stored; it takes effect at the next ProgressStepIt.
    progressStep_ = value;
}

void TPicForm::ProgressSetPosition(int value)
{
    progressPosition_ = value;
    ShowProgress(true);
}

void TPicForm::ProgressStepIt()
{
    // Going past the maximum wraps to the minimum: with 0..100, step 10 and position 95, the next
    // step gives 105, which is shown as 0.
    progressPosition_ += progressStep_;
    if (progressPosition_ > progressMax_) {
        progressPosition_ = progressMin_;
    }
    // Not forced, so frequent steps are subject to the pixel and time throttle.
    ShowProgress(false);
}

// The engine steps the bar up to 65,536 times a command and no events are
// processed meanwhile, so the bar is painted at once; but a paint costs far
// more than a step, so only when its filled part changes by a pixel and no
// sooner than progressPaintInterval after the last paint.
void TPicForm::ShowProgress(bool force)
{
    // Example: range 0..65536 on a 625-pixel bar at position 32768 gives pixel 32768*625/65536 =
    // 312, so single steps change the pixel only about every 105 positions. The long long product
    // keeps wide ranges from overflowing int.
    const int range = progressMax_ - progressMin_;
    // An empty range would make the bar a busy indicator; show it empty.
    const int low = range > 0 ? progressMin_ : 0;
    const int high = range > 0 ? progressMax_ : 1;
    bool rangeChanged = false;
    if (pbStatus_->minimum() != low || pbStatus_->maximum() != high) {
        pbStatus_->setRange(low, high);
        rangeChanged = true;
    }
    // A position outside the range is drawn at the nearer end.
    const int shown = range > 0 ? std::clamp(progressPosition_, low, high) : 0;
    const int pixel =
        range > 0
            ? static_cast<int>(static_cast<long long>(shown - low) * pbStatus_->width() / range)
            : 0;
    // progressShownPixel_ starts at -1, so the first call always gets past this check.
    if (!rangeChanged && pixel == progressShownPixel_) {
        if (force) {
            pbStatus_->setValue(shown); // the exact value, the same picture
        }
        return;
    }
    // Only unforced calls with an unchanged range are delayed; before the first paint the clock is
    // invalid, so that paint is never held back.
    if (!force && !rangeChanged && progressClock_.isValid() &&
        progressClock_.elapsed() < progressPaintInterval) {
        return;
    }
    progressShownPixel_ = pixel;
    // Safe only because BuildControls creates pbStatus_ as a StatusBar.
    const auto *bar = static_cast<const StatusBar *>(pbStatus_);
    const int paints = bar->Paints();
    pbStatus_->setValue(shown);
    // If setValue already painted the bar, the count has moved and a second paint is skipped;
    // otherwise repaint() paints immediately, because no events are processed while the command
    // runs. A hidden bar is not painted.
    if (pbStatus_->isVisible() && bar->Paints() == paints) {
        pbStatus_->repaint();
    }
    // Restarted only after a real update, so the interval counts from the last paint.
    progressClock_.start();
}

std::string TPicForm::GetText(TextBox box) const
{
    switch (box) {
    case TextBox::Processor:
        return ToBytes(eProcessor_->text());
    case TextBox::Family:
        // The edit text, whether typed or taken from the list.
        return ToBytes(cbFamily_->currentText());
    case TextBox::HexFile:
        return ToBytes(eHexFile_->text());
    case TextBox::Validation:
        return ToBytes(eValidation_->text());
    }
    // Reached only for a value outside the four cases.
    return {};
}

void TPicForm::SetText(TextBox box, const std::string &text)
{
    const QString value = FromBytes(text);
    switch (box) {
    case TextBox::Processor:
        eProcessor_->setText(value);
        break;
    case TextBox::Family:
        // Changes only the shown text; the list entries stay as they are.
        cbFamily_->setEditText(value);
        break;
    case TextBox::HexFile:
        eHexFile_->setText(value);
        break;
    case TextBox::Validation:
        eValidation_->setText(value);
        break;
    }
}

void TPicForm::ClearPane(Pane pane)
{
    // Any pane other than Listing means the memory pane.
    if (pane == Pane::Listing) {
        reDis_->clear();
    } else {
        reMemory_->clear();
    }
}

void TPicForm::AppendLine(Pane pane, std::string_view line)
{
    if (pane == Pane::Listing) {
        reDis_->appendLine(line);
    } else {
        reMemory_->appendPlainText(FromBytes(line));
        reMemory_->verticalScrollBar()->setValue(0); // the first row stays at the top
    }
}

void TPicForm::ClearFamilyList()
{
    // clear() would also empty the edit text, so it is saved and restored.
    const QString text = cbFamily_->currentText();
    cbFamily_->clear();
    cbFamily_->setEditText(text);
}

void TPicForm::AddFamily(const std::string &name)
{
    // Adding to an empty list would select the new name and make it the box's
    // text; the program never selects an entry of the list.
    const QString text = cbFamily_->currentText();
    cbFamily_->addItem(FromBytes(name));
    // The saved text is restored last, so neither the new entry nor the deselection decides what
    // the box shows.
    cbFamily_->setCurrentIndex(-1);
    cbFamily_->setEditText(text);
}

void TPicForm::ScrollSetMin(int value)
{
    // The range setters may clamp the current value, which emits valueChanged and redraws the
    // memory view.
    sbMemory_->setMinimum(value);
}

void TPicForm::ScrollSetMax(int value)
{
    sbMemory_->setMaximum(value);
}

void TPicForm::ScrollSetPosition(int value)
{
    sbMemory_->setValue(value);
}

void TPicForm::ScrollSetPageSize(int value)
{
    sbMemory_->setPageStep(value);
}

int TPicForm::ScrollPosition() const
{
    return sbMemory_->value();
}

void TPicForm::SetEnabled(MenuItem item, bool enabled)
{
    QAction *action = nullptr;
    switch (item) {
    case MenuItem::Save:
        action = save_;
        break;
    case MenuItem::Exit:
        action = exit1_;
        break;
    case MenuItem::Load:
        action = load_;
        break;
    case MenuItem::Validate:
        action = validate_;
        break;
    case MenuItem::Disassemble:
        action = disassemble_;
        break;
    case MenuItem::CheckForUpdates:
        action = checkForUpdates1_;
        break;
    case MenuItem::About:
        action = about_;
        break;
    }
    // An item matching no case leaves action null, and nothing changes.
    if (action != nullptr) {
        action->setEnabled(enabled);
    }
}

// ---- commands ----

void TPicForm::btnHexBrowseClick()
{
    const QString chosen = askHexFile(FromBytes(hexFilePath_));
    if (chosen.isEmpty()) {
        return;
    }
    const std::string path = ToBytes(chosen);
    // The chosen path is stored before it is shown; if the write fails, WriteSetting reports it on
    // stderr and the window still uses the new path.
    WriteSetting(SectionFile, KeyLastFile, path);
    hexFilePath_ = path;
    SetText(TextBox::HexFile, hexFilePath_);
}

void TPicForm::SaveClick()
{
    QString proposed;
    // Proposes the listing beside the HEX file: "/a/prog.v2.hex" gives "/a/prog.v2.asm". With no
    // HEX path, the dialog proposes nothing.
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
            // Each listing line is written with a bare LF; a stream error makes the writer report
            // failure.
            for (int i = 0; i < reDis_->lineCount(); ++i) {
                const std::string_view line = reDis_->line(i);
                std::fwrite(line.data(), 1, line.size(), file);
                std::fputc('\n', file);
            }
            return std::ferror(file) == 0;
        },
        &cause, {.input = hexFilePath_});
    // cause is filled by WriteFileAtomically and shown after the chosen path.
    if (!written) {
        showMessage(QStringLiteral("Cannot save the listing to %1:\n%2.")
                        .arg(chosen, QString::fromLocal8Bit(cause.c_str())),
                    QStringLiteral("Save Error"));
    }
}

void TPicForm::Exit1Click()
{
    // Ends at once: the close handler does not run, so nothing is stored.
    std::exit(0);
}

void TPicForm::LoadClick()
{
    // A file that cannot be opened leaves the blank image and says nothing.
    LoadHexImage(*this, *memory_, hexFilePath_);
}

void TPicForm::ValidateClick()
{
    // selectedSet_ is passed as it stands.
    Validate(*this, *memory_, selectedSet_);
    // Steps skipped by the throttle may leave the bar behind, so a forced update shows the final
    // value.
    ShowProgress(true);
}

void TPicForm::DisassembleClick()
{
    Disassemble(*this, *memory_, selectedSet_, CurrentDateTimeText());
    // Flushed after the run and before lineCount is checked.
    reDis_->flush();
    ShowProgress(true);
    // A run that produces no lines leaves Save as it was.
    if (reDis_->lineCount() > 0) {
        save_->setEnabled(true);
    }
}

void TPicForm::CheckForUpdates1Click()
{
#if defined(ORVANE_HAVE_UPDATE)
    // The cast picks the WindowOperations base for the free function; without ORVANE_HAVE_UPDATE
    // this command does nothing.
    orvane::CheckForUpdates1Click(static_cast<WindowOperations &>(*this));
#endif
}

void TPicForm::AboutClick()
{
    // Does nothing until SetAboutBox supplies a box; the window only borrows it.
    if (aboutBox_ != nullptr) {
        aboutBox_->exec();
    }
}

void TPicForm::sbMemoryChange()
{
    RefreshMemoryView(*this, *memory_);
}

// Only processor and family are stored here, because the HEX path is stored when it is chosen.
void TPicForm::FormClose()
{
    // A failed write goes unnoticed: there is nobody left to tell.
    WriteSetting(SectionOption, KeyProcessor, GetText(TextBox::Processor));
    WriteSetting(SectionOption, KeyFamily, GetText(TextBox::Family));
}

void TPicForm::closeEvent(QCloseEvent *event)
{
    // Wrapped so an exception is shown; the close is accepted either way.
    RunCommand([this] { FormClose(); });
    event->accept();
}

} // namespace orvane
