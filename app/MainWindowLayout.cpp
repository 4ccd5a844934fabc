// The window's layout: the widgets, menus, actions and panels it is built
// from, and the boxes and dialogs it shows. Its commands are in MainWindow.cpp.
#include "MainWindow.h"

// lib
#include "Application.h"
#include "CallGraphPanel.h"
#include "ListingView.h"
#include "MainWindowParts.h"
#include "Settings.h"

#if defined(ORVANE_HAVE_UPDATE)
#include "UpdateCommand.h"
#endif

// Qt
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Std
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace orvane {

using namespace main_window;

namespace {

constexpr int ClientWidth = 673;
constexpr int ClientHeight = 619;
constexpr int DesignFontPixels = 11; // the design's 8-point fonts are 11 pixels high

constexpr int FindBarHeight = 25;
// How far a small screen may shrink the window below the design: the panes
// keep 160 pixels of height and the Setup boxes 95 of width.
constexpr int MostShrinkHeight = DesignPaneHeight - 160;
constexpr int MostShrinkWidth = 150;
// The design's family box shows a long name in a narrower face rather than
// cut; no narrower or smaller than this, where the text stays readable.
constexpr int LeastFamilyStretch = 60;
constexpr int LeastFamilyPixels = 9;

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
    } else if (!HasFontFamily(family)) {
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
        case Qt::Key_Home:
        case Qt::Key_End:
            // The first and the last used word: the ends of the range Load set.
            if (bar_ != nullptr) {
                bar_->triggerAction(event->key() == Qt::Key_Home
                                        ? QAbstractSlider::SliderToMinimum
                                        : QAbstractSlider::SliderToMaximum);
                return;
            }
            break;
        default:
            break;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent *event) override
    {
        QPlainTextEdit::paintEvent(event);
        // The pane draws no caret, so without a frame nothing shows that the
        // arrow and page keys go to it.
        if (hasFocus()) {
            QPainter painter(viewport());
            QPen pen(palette().color(QPalette::Highlight));
            pen.setStyle(Qt::DotLine);
            painter.setPen(pen);
            painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
        }
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QPlainTextEdit::focusInEvent(event);
        viewport()->update();
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QPlainTextEdit::focusOutEvent(event);
        viewport()->update();
    }

private:
    QScrollBar *&bar_;
};

// The client area: hands each new size to the window's layout.
class ClientArea final : public QWidget {
public:
    ClientArea(QWidget *parent, std::function<void(QSize)> layOut)
        : QWidget(parent), layOut_(std::move(layOut))
    {
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        layOut_(size());
    }

private:
    std::function<void(QSize)> layOut_;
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

// A short text makes a narrow box, and the title bar then cuts a longer
// caption ("Load...rror"); the box is made wide enough for the caption and the
// title bar's buttons. The text label stays when the box rebuilds its layout,
// so it carries the width.
namespace {
void ExecMessageBox(QMessageBox &box)
{
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        label->setMinimumWidth(box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120);
    }
    box.exec();
}

// What went wrong is a warning; everything else the program tells is news.
[[nodiscard]] QMessageBox::Icon MessageIcon(const QString &caption)
{
    const bool warning = caption.contains(QLatin1String("Error"), Qt::CaseInsensitive) ||
                         caption == QLatin1String("Validation") ||
                         caption == QLatin1String("Load") ||
                         caption == QLatin1String(ProcessorMessageCaption);
    return warning ? QMessageBox::Warning : QMessageBox::Information;
}
} // namespace

void ShowExceptionBox(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QLatin1String(ApplicationTitle), message,
                    QMessageBox::Ok, parent);
    ExecMessageBox(box);
}

void ShowMessageBox(QWidget *parent, const QString &text, const QString &caption)
{
    QMessageBox box(MessageIcon(caption), caption, text, QMessageBox::Ok, parent);
    ExecMessageBox(box);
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

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    showMessage = [this](const QString &text, const QString &caption) {
        ShowMessageBox(this, text, caption);
    };
    askHexFile = [this](const QString &startFile) { return OpenHexFileDialog(this, startFile); };
    askListingFile = [this](const QString &proposedFile) {
        return SaveListingDialog(this, proposedFile);
    };
    showException = [this](const QString &message) { ShowExceptionBox(this, message); };
    askAddress = [this](const QString &typed, const QString &problem) {
        QString label = QStringLiteral("Word address (hex as 1DC8, 0x1DC8, h'1DC8' or 1DC8h;\n"
                                       "decimal as 7624 or .7624):");
        if (!problem.isEmpty()) {
            label = problem + QStringLiteral("\n\n") + label;
        }
        return QInputDialog::getText(this, QStringLiteral("Go to Address"), label,
                                     QLineEdit::Normal, typed);
    };

    askText = [this](const QString &title, const QString &label,
                     const QString &current) -> std::optional<QString> {
        bool ok = false;
        QString text = QInputDialog::getText(this, title, label, QLineEdit::Normal, current, &ok);
        return ok ? std::optional<QString>(std::move(text)) : std::nullopt;
    };

    checkUpdateServer = [this] {
#if defined(ORVANE_HAVE_UPDATE)
        return orvane::CheckForUpdates([this](const std::string &text, const std::string &caption) {
            MessageBox(text, caption);
        });
#else
        return true;
#endif
    };

    BuildControls();
    BuildMenu();
    setWindowTitle(QLatin1String(ApplicationTitle));

    hexFilePath_ = ReadSetting(SectionFile, KeyLastFile, "");
    SetText(TextBox::HexFile, hexFilePath_);
    SetText(TextBox::Processor, ReadSetting(SectionOption, KeyProcessor, ""));
    SetText(TextBox::Family, ReadSetting(SectionOption, KeyFamily, std::string(DefaultFamily)));

    memory_->Clear();
    ShowMemoryRows(MemoryViewRows);
    ClearFamilyList();
    for (std::string_view name : FamilyNames) {
        AddFamily(std::string(name));
    }

    for (int i = 0; i < RecentFileCount; ++i) {
        std::string path = ReadSetting(SectionRecent, RecentKey(i), "");
        if (!path.empty()) {
            recentFiles_.push_back(std::move(path));
        }
    }
    RebuildRecentMenu();
    RestoreWindowSize();
    setAcceptDrops(true);
    connect(familyBox_, &QComboBox::editTextChanged, this, [this] { FamilyTextChanged(); });
    // A chosen name longer than the box shows its start, where the family is
    // named, not its tail; the tip holds it whole.
    connect(familyBox_, &QComboBox::textActivated, this, [this] {
        QTimer::singleShot(0, familyBox_, [this] { familyBox_->lineEdit()->setCursorPosition(0); });
    });
    connect(processorBox_, &QLineEdit::textChanged, this, [this] { MarkListingOutOfDate(); });
    // A name typed in full (Enter, or leaving the box) or chosen from the
    // list makes the listing again.
    const auto redo = [this] { RunCommand([this] { RedoListingIfOutOfDate(); }); };
    connect(processorBox_, &QLineEdit::editingFinished, this, redo);
    connect(familyBox_->lineEdit(), &QLineEdit::editingFinished, this, redo);
    connect(familyBox_, &QComboBox::textActivated, this, redo);

    listingPane_->linkTarget = [this](int line, const QString &word) {
        return LinkTarget(line, word);
    };
    connect(listingPane_, &ListingView::linkActivated, this, [this](int line, const QString &word) {
        RunCommand([this, line, &word] { FollowLink(line, word); });
    });
    connect(listingPane_, &ListingView::caretMoved, this,
            [this](int line) { RunCommand([this, line] { ShowListingWordInMemory(line); }); });
    connect(memoryPane_, &QPlainTextEdit::cursorPositionChanged, this,
            [this] { RunCommand([this] { ShowMemoryRowInListing(); }); });
    // The mouse's back and forward buttons, wherever the pointer is.
    listingPane_->viewport()->installEventFilter(this);
    memoryPane_->viewport()->installEventFilter(this);
    ShowAddressColumn(addressColumnAction_->isChecked());
    BuildWorkbenchActions();
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls()
{
    setObjectName(QLatin1String(DesignName::Window));
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), false));
    auto *client = new ClientArea(this, [this](QSize size) { LayOutControls(size); });
    client->setObjectName(QLatin1String(DesignName::Client));
    client->setMinimumSize(ClientWidth, ClientHeight);
    client->resize(ClientWidth, ClientHeight);
    setCentralWidget(client);
    client_ = client;

    QGroupBox *setup = setupGroup_ =
        PlaceGroup(client, DesignName::SetupGroup, QStringLiteral("Setup"), 8, 0, 513, 105);
    PlaceLabel(setup, DesignName::HexFileLabel, QStringLiteral("Hex File"), 16, 24);
    hexFileBox_ = Place(new QLineEdit(setup), DesignName::HexFileBox, 16, 40, 145, 21);
    // It shows the file Load reads and nothing else; Browse, File > Open and
    // dropping a file change it.
    hexFileBox_->setReadOnly(true);
    auto *browse = Place(new QPushButton(QStringLiteral("Browse"), setup), DesignName::BrowseButton,
                         16, 64, 75, 25);
    connect(browse, &QPushButton::clicked, this,
            [this] { RunCommand([this] { BrowseForHexFile(); }); });
    processorLabel_ =
        PlaceLabel(setup, DesignName::ProcessorLabel, QStringLiteral("Processor"), 184, 24);
    processorBox_ = Place(new QLineEdit(setup), DesignName::ProcessorBox, 184, 40, 145, 21);
    familyLabel_ = PlaceLabel(setup, DesignName::FamilyLabel, QStringLiteral("Family"), 352, 24);
    familyBox_ = Place(new QComboBox(setup), DesignName::FamilyBox, 352, 40, 145, 21);
    familyBox_->setEditable(true);
    familyBox_->setInsertPolicy(QComboBox::NoInsert); // the list stays the family names

    QGroupBox *errors = validationGroup_ = PlaceGroup(
        client, DesignName::ValidationGroup, QStringLiteral("Validation Errors"), 528, 0, 137, 105);
    validationBox_ = Place(new QLineEdit(QStringLiteral("Unknown"), errors),
                           DesignName::ValidationBox, 16, 40, 105, 21);
    validationBox_->setReadOnly(true);

    QGroupBox *memory = memoryGroup_ =
        PlaceGroup(client, DesignName::MemoryGroup, QStringLiteral("Memory"), 8, 112, 185, 449);
    memoryPane_ =
        Place(new MemoryPane(memory, memoryScrollBar_), DesignName::MemoryPane, 16, 24, 153, 409);
    memoryPane_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoryPane_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoryPane_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoryPane_->document()->setDocumentMargin(2);
    // Selectable, not editable; Tab leaves it.
    memoryPane_->setReadOnly(true);
    memoryPane_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memoryPane_->setTabChangesFocus(true);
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
    QGroupBox *listing = listingGroup_ = PlaceGroup(
        client, DesignName::ListingGroup, QLatin1String(ListingTitle), 200, 112, 465, 449);
    listingPane_ = Place(new ListingView(listing), DesignName::ListingPane, 16, 24, 433, 409);
    listingPane_->setFont(DesignFont(QStringLiteral("Courier New"), true));

    // The find bar lies under the listing while open; the listing makes room.
    findBar_ = new QWidget(listing);
    findBar_->setObjectName(QLatin1String(AddedName::FindBar));
    auto *findRow = new QHBoxLayout(findBar_);
    findRow->setContentsMargins(0, 0, 0, 0);
    findRow->setSpacing(4);
    auto *findLabel = new QLabel(QStringLiteral("Find:"), findBar_);
    findText_ = new QLineEdit(findBar_);
    findText_->setObjectName(QLatin1String(AddedName::FindText));
    findText_->setClearButtonEnabled(true);
    findLabel->setBuddy(findText_);
    auto *previous = new QPushButton(QStringLiteral("Previous"), findBar_);
    auto *next = new QPushButton(QStringLiteral("Next"), findBar_);
    auto *close = new QToolButton(findBar_);
    close->setText(QStringLiteral("\u00D7"));
    close->setToolTip(QStringLiteral("Close the find bar (Esc)"));
    close->setAutoRaise(true);
    findRow->addWidget(findLabel);
    findRow->addWidget(findText_, 1);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    findRow->addWidget(close);
    connect(findText_, &QLineEdit::returnPressed, this, [this] {
        RunCommand([this] {
            (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) ? FindPrevious()
                                                                       : FindNext();
        });
    });
    connect(next, &QPushButton::clicked, this, [this] { RunCommand([this] { FindNext(); }); });
    connect(previous, &QPushButton::clicked, this,
            [this] { RunCommand([this] { FindPrevious(); }); });
    const auto closeFindBar = [this] {
        findBar_->hide();
        LayOutControls(client_->size());
        listingPane_->setFocus();
    };
    connect(close, &QToolButton::clicked, this, closeFindBar);
    auto *escape = new QAction(findBar_);
    escape->setShortcut(Qt::Key_Escape);
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    findBar_->addAction(escape);
    connect(escape, &QAction::triggered, this, closeFindBar);
    findBar_->hide();

    QGroupBox *status = statusGroup_ =
        PlaceGroup(client, DesignName::StatusGroup, QStringLiteral("Status"), 8, 568, 657, 41);
    progressBar_ = Place(new StatusBar(status), DesignName::ProgressBar, 16, 16, 625, 16);
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setAccessibleName(QLatin1String(AddedName::StatusText));
}

void MainWindow::LayOutControls(QSize client)
{
    if (listingPane_ == nullptr || progressBar_ == nullptr) {
        return; // still being built
    }
    // Below the design only where a small screen asks for it (see
    // MinimumWindowSize): the panes and boxes give up what is missing.
    const int dx = std::max(-MostShrinkWidth, client.width() - ClientWidth);
    const int dy = std::max(-MostShrinkHeight, client.height() - ClientHeight);
    setupGroup_->setGeometry(8, 0, 513 + dx, 105);
    // The three boxes share the width the window grows by, so a long path or
    // family name reads whole in a wider window.
    const int share = dx / 3;
    hexFileBox_->setGeometry(16, 40, 145 + share, 21);
    processorLabel_->move(184 + share, 24);
    processorBox_->setGeometry(184 + share, 40, 145 + share, 21);
    familyLabel_->move(352 + 2 * share, 24);
    familyBox_->setGeometry(352 + 2 * share, 40, 145 + dx - 2 * share, 21);
    validationGroup_->setGeometry(528 + dx, 0, 137, 105);
    memoryGroup_->setGeometry(8, 112, 185, 449 + dy);
    memoryPane_->setGeometry(16, 24, 153, DesignPaneHeight + dy);
    memoryScrollBar_->setGeometry(152, 26, 16, 405 + dy);
    listingGroup_->setGeometry(200, 112, 465 + dx, 449 + dy);
    int listingHeight = DesignPaneHeight + dy;
    if (findBar_->isVisibleTo(this)) {
        listingHeight -= FindBarHeight + 4;
        findBar_->setGeometry(16, 24 + listingHeight + 4, 433 + dx, FindBarHeight);
    }
    listingPane_->setGeometry(16, 24, 433 + dx, listingHeight);
    statusGroup_->setGeometry(8, 568 + dy, 657 + dx, 41);
    progressBar_->setGeometry(16, 16, 625 + dx, 16);
    progressShownPixel_ = -1; // the bar's width in pixels changed
    FitFamilyText();
    RefreshMemory();
}

void MainWindow::FitFamilyText()
{
    QLineEdit *edit = familyBox_->lineEdit();
    const QString text = familyBox_->currentText();
    // The line edit keeps two pixels each side and a pixel for the caret.
    const int room = edit->contentsRect().width() - 5;
    QFont font = familyBox_->font();
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : DesignFontPixels;
    // Narrower first, then smaller: the name keeps its height longest.
    for (int size = pixels; size >= LeastFamilyPixels; --size) {
        for (int stretch = 100; stretch >= LeastFamilyStretch; stretch -= 5) {
            font.setPixelSize(size);
            font.setStretch(stretch);
            if (QFontMetrics(font).horizontalAdvance(text) <= room) {
                edit->setFont(font);
                return;
            }
        }
    }
    edit->setFont(font); // the narrowest; the start shows and the tip names it
}

QSize MainWindow::MinimumWindowSize(const QSize &design, const QRect &available, const QSize &frame)
{
    if (available.isEmpty()) {
        return design;
    }
    const QSize room = available.size() - frame;
    return {std::clamp(room.width(), design.width() - MostShrinkWidth, design.width()),
            std::clamp(room.height(), design.height() - MostShrinkHeight, design.height())};
}

QRect MainWindow::FitToScreen(const QRect &wanted, const QRect &available, const QSize &minimum)
{
    // One axis: the size between the least and the room there is, and a
    // start that keeps the window on the screen wherever it fits at all.
    const auto fit = [](int want, int least, int start, int room, int place) {
        const int most = std::max(least, room > 0 ? std::min(room, MaxWindowSide) : MaxWindowSide);
        const int size = std::clamp(want, least, most);
        if (room > 0) {
            place = std::clamp(place, start, std::max(start, start + room - size));
        }
        return std::pair{size, place};
    };
    const auto [width, x] =
        fit(wanted.width(), minimum.width(), available.x(), available.width(), wanted.x());
    const auto [height, y] =
        fit(wanted.height(), minimum.height(), available.y(), available.height(), wanted.y());
    return {x, y, width, height};
}

void MainWindow::MoveOnScreen(QPoint position)
{
    const QRect available = screen() != nullptr ? screen()->availableGeometry() : QRect();
    move(FitToScreen(QRect(position, size()), available, minimumSize()).topLeft());
}

void MainWindow::RestoreWindowSize()
{
    // The design's size is the least; a stored size larger than that comes
    // back as far as the screen holds it, and so does a maximised window.
    const QSize design(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    const QRect room = screen() != nullptr ? screen()->availableGeometry() : QRect();
    // The frame is not known before the window is shown: a title bar and
    // borders as most desktops draw them.
    const QSize least = MinimumWindowSize(design, room, QSize(8, 32));
    client_->setMinimumSize(least - QSize(0, design.height() - ClientHeight));
    setMinimumSize(least);
    const auto stored = [](const char *key) {
        const std::string text = ReadSetting(SectionWindow, key, "0");
        // strtol saturates where atoi would overflow.
        const long value = std::strtol(text.c_str(), nullptr, 10);
        return static_cast<int>(std::clamp<long>(value, 0, MaxWindowSide));
    };
    const QRect available = screen() != nullptr ? screen()->availableGeometry() : QRect();
    resize(FitToScreen(QRect(pos(), QSize(stored(KeyWidth), stored(KeyHeight))), available, least)
               .size());
    if (ReadSetting(SectionWindow, KeyMaximized, "0") == "1") {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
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
    QAction *open = addItem(file, AddedName::OpenItem, QStringLiteral("&Open..."),
                            &MainWindow::ChooseAndLoadHexFile);
    open->setShortcut(QKeySequence::Open);
    recentMenu_ = file->addMenu(QStringLiteral("&Recent Files"));
    recentMenu_->setObjectName(QLatin1String(AddedName::RecentMenu));
    saveAction_ =
        addItem(file, DesignName::SaveItem, QStringLiteral("&Save"), &MainWindow::SaveListing);
    saveAction_->setShortcut(QKeySequence::Save);
    addSeparator(file, DesignName::FileSeparator);
    exitAction_ = file->addAction(QStringLiteral("E&xit"));
    exitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    exitAction_->setObjectName(QLatin1String(DesignName::ExitItem));
    connect(exitAction_, &QAction::triggered, this, [this] { ExitAtOnce(); });

    QMenu *memory = addMenu(DesignName::MemoryMenu, QStringLiteral("&Memory"));
    loadAction_ =
        addItem(memory, DesignName::LoadItem, QStringLiteral("&Load"), &MainWindow::LoadHexFile);
    memory->addSeparator();
    addItem(memory, AddedName::GoToAddressItem, QStringLiteral("&Go to Address..."),
            &MainWindow::GoToAddress)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    backAction_ =
        addItem(memory, AddedName::BackItem, QStringLiteral("&Back"), &MainWindow::GoBack);
    backAction_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    forwardAction_ =
        addItem(memory, AddedName::ForwardItem, QStringLiteral("&Forward"), &MainWindow::GoForward);
    forwardAction_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));

    QMenu *operation = addMenu(DesignName::OperationMenu, QStringLiteral("&Operation"));
    validateAction_ = addItem(operation, DesignName::ValidateItem, QStringLiteral("&Validate"),
                              &MainWindow::ValidateImage);
    disassembleAction_ = addItem(operation, DesignName::DisassembleItem,
                                 QStringLiteral("&Disassemble"), &MainWindow::DisassembleImage);
    identifyAction_ = addItem(operation, "Identify", QStringLiteral("&Identify..."),
                              &MainWindow::IdentifyLoadedImage);
    // The commands a user runs on every file, on keys no other item uses.
    loadAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    validateAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    disassembleAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    identifyAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));

    operation->addSeparator();
    addItem(operation, AddedName::FindItem, QStringLiteral("&Find..."), &MainWindow::ShowFindBar)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    addItem(operation, AddedName::FindNextItem, QStringLiteral("Find &Next"), &MainWindow::FindNext)
        ->setShortcut(QKeySequence(Qt::Key_F3));
    addItem(operation, AddedName::FindPreviousItem, QStringLiteral("Find &Previous"),
            &MainWindow::FindPrevious)
        ->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));

    QMenu *view = addMenu(AddedName::ViewMenu, QStringLiteral("&View"));
    symbolicAction_ = view->addAction(QStringLiteral("&Symbolic Listing"));
    symbolicAction_->setObjectName(QLatin1String(AddedName::SymbolicListingItem));
    symbolicAction_->setCheckable(true);
    symbolicAction_->setChecked(ReadSetting(SectionOption, KeySymbolic, "0") == "1");
    // Takes effect at the next Disassemble; the listing shown stays what it
    // is, so File > Save still writes what is on screen.
    connect(symbolicAction_, &QAction::toggled, this, [this](bool on) {
        WriteSetting(SectionOption, KeySymbolic, on ? "1" : "0");
        MarkListingOutOfDate();
        RunCommand([this] { RedoListingIfOutOfDate(); });
    });
    addressColumnAction_ = view->addAction(QStringLiteral("&Address and Opcode Column"));
    addressColumnAction_->setObjectName(QLatin1String(AddedName::AddressColumnItem));
    addressColumnAction_->setCheckable(true);
    addressColumnAction_->setChecked(ReadSetting(SectionOption, KeyAddressColumn, "0") == "1");
    connect(addressColumnAction_, &QAction::toggled, this, [this](bool on) {
        WriteSetting(SectionOption, KeyAddressColumn, on ? "1" : "0");
        ShowAddressColumn(on);
    });
    BuildSymbolsPanel(view);
    BuildCallGraphPanel(view);

    QMenu *help = addMenu(DesignName::HelpMenu, QStringLiteral("&Help"));
    checkForUpdatesAction_ =
        addItem(help, DesignName::CheckForUpdatesItem, QStringLiteral("&Check For Updates"),
                &MainWindow::CheckForUpdates);
    addSeparator(help, DesignName::HelpSeparator);
    aboutAction_ =
        addItem(help, DesignName::AboutItem, QStringLiteral("&About..."), &MainWindow::ShowAbout);
    aboutAction_->setShortcut(QKeySequence(Qt::Key_F1));

    saveAction_->setEnabled(false);
    disassembleAction_->setEnabled(false);
    backAction_->setEnabled(false);
    forwardAction_->setEnabled(false);
}

void MainWindow::BuildWorkbenchActions()
{
    // The pane's own keys: plain letters that must not reach the window
    // while the user types in a box.
    const auto add = [this](const char *name, const QString &caption, const QKeySequence &keys,
                            void (MainWindow::*handler)()) {
        auto *action = new QAction(caption, listingPane_);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this,
                [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
        listingPane_->addAction(action);
        return action;
    };
    add(AddedName::ReferencesItem, QStringLiteral("&References..."), QKeySequence(Qt::Key_X),
        &MainWindow::ShowReferences);
    add(AddedName::RenameItem, QStringLiteral("Re&name..."), QKeySequence(Qt::Key_N),
        &MainWindow::RenameAtCaret);
    add(AddedName::CommentItem, QStringLiteral("C&omment..."), QKeySequence(Qt::Key_Semicolon),
        &MainWindow::CommentAtCaret);
    add(AddedName::DataItem, QStringLiteral("Mark as &Data"), QKeySequence(Qt::Key_D),
        &MainWindow::MarkDataAtCaret);
    add(AddedName::CodeItem, QStringLiteral("Mark as &Code"), QKeySequence(Qt::Key_C),
        &MainWindow::MarkCodeAtCaret);
    add(AddedName::EntryItem, QStringLiteral("&Entry Point"), QKeySequence(Qt::Key_E),
        &MainWindow::ToggleEntryAtCaret);
    add(AddedName::UndoItem, QStringLiteral("&Undo Annotation"), QKeySequence(Qt::CTRL | Qt::Key_Z),
        &MainWindow::UndoAnnotation);
    add(AddedName::RedoItem, QStringLiteral("&Redo Annotation"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &MainWindow::RedoAnnotation);

    // The file beside the HEX may be edited by hand or by another program
    // while the window shows it. A save comes as several events (a
    // temporary file, a rename): they are gathered into one re-read.
    annotationWatcher_ = new QFileSystemWatcher(this);
    annotationReload_ = new QTimer(this);
    annotationReload_->setSingleShot(true);
    annotationReload_->setInterval(150);
    const auto changed = [this](const QString &) { annotationReload_->start(); };
    connect(annotationWatcher_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(annotationWatcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(annotationReload_, &QTimer::timeout, this,
            [this] { RunCommand([this] { ReloadAnnotationsIfChanged(); }); });
    connect(listingPane_, &ListingView::caretMoved, this,
            [this] { RunCommand([this] { ShowCallGraphAtCaret(); }); });
}

void MainWindow::BuildCallGraphPanel(QMenu *view)
{
    // Hidden by default, as the Symbols panel, and below it when both show.
    callGraph_ = new CallGraphPanel(this);
    callGraph_->setObjectName(QLatin1String(AddedName::CallGraphPanel));
    addDockWidget(Qt::RightDockWidgetArea, callGraph_);
    callGraph_->hide();
    QAction *toggle = callGraph_->toggleViewAction();
    toggle->setObjectName(QLatin1String(AddedName::CallGraphItem));
    toggle->setText(QStringLiteral("&Call Graph Panel"));
    view->addAction(toggle);
    connect(callGraph_, &QDockWidget::visibilityChanged, this, [this](bool shown) {
        RunCommand([this, shown] { shown ? ShowCallGraphAtCaret() : void(); });
    });
    connect(callGraph_, &CallGraphPanel::functionActivated, this, [this](std::uint32_t entry) {
        RunCommand([this, entry] {
            if (GoToWord(entry)) {
                SetStatus(QStringLiteral("Went to the function at %1").arg(AddressText(entry)));
            }
        });
    });
}

void MainWindow::BuildSymbolsPanel(QMenu *view)
{
    // Hidden by default: the window keeps its designed look until asked.
    symbolsDock_ = new QDockWidget(QStringLiteral("Symbols"), this);
    symbolsDock_->setObjectName(QLatin1String(AddedName::SymbolsPanel));
    auto *panel = new QWidget(symbolsDock_);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 4, 4, 4);
    symbolFilter_ = new QLineEdit(panel);
    symbolFilter_->setObjectName(QLatin1String(AddedName::SymbolFilter));
    symbolFilter_->setPlaceholderText(QStringLiteral("Filter"));
    symbolFilter_->setClearButtonEnabled(true);
    symbolList_ = new QListWidget(panel);
    symbolList_->setObjectName(QLatin1String(AddedName::SymbolList));
    layout->addWidget(symbolFilter_);
    layout->addWidget(symbolList_);
    symbolsDock_->setWidget(panel);
    addDockWidget(Qt::RightDockWidgetArea, symbolsDock_);
    symbolsDock_->hide();
    QAction *toggle = symbolsDock_->toggleViewAction();
    toggle->setObjectName(QLatin1String(AddedName::SymbolsItem));
    toggle->setText(QStringLiteral("S&ymbols Panel"));
    view->addAction(toggle);
    connect(symbolsDock_, &QDockWidget::visibilityChanged, this, [this](bool shown) {
        RunCommand([this, shown] { shown ? FillSymbolsPanel() : void(); });
    });
    connect(symbolFilter_, &QLineEdit::textChanged, this, [this] { FilterSymbols(); });
    connect(symbolList_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { RunCommand([this, item] { FollowSymbol(item); }); });
}

} // namespace orvane
