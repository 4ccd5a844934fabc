// lib
#include "MainWindow.h"
#include "AboutDialog.h"
#include "Application.h"
#include "BuildConfig.h"
#include "HexFile.h"
#include "InstructionSet.h"
#include "ListingView.h"
#include "Settings.h"
#include "Version.h"

// Qt
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// GoogleTest
#include <gtest/gtest.h>

// Std
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Words = std::map<std::uint32_t, std::uint32_t>;

constexpr std::uint32_t Goto5 = 0x2805;
constexpr std::uint32_t Movlw20 = 0x3020;

// A 14-bit word that no row of the PIC16xx (14bit) set describes.
std::uint32_t UnmatchedWord()
{
    const InstructionSet &set = InstructionSetOf(Family::Pic16xx14Bit);
    for (std::uint32_t w = 0; w <= 0x3FFF; ++w) {
        if (LookupInstruction(&set, w) == NoMatch) {
            return w;
        }
    }
    throw std::logic_error("every 14-bit word matches a row");
}

std::optional<std::string> Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers the next modal dialog once it is up: the real dialogs block in
// their own event loop, so the answer has to come from a timer.
void AnswerNextModal(std::function<void(QWidget *)> answer)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer)] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            const QPointer<QWidget> guard(modal);
            answer(modal);
            // An answer cut short by a failed assertion must not leave the
            // test waiting on the dialog for ever.
            if (guard != nullptr && guard->isVisible()) {
                guard->close();
            }
        }
    });
    timer->start(10);
}

// Types a name into a file dialog as a user would. selectFile() leaves the
// name box alone while that box has the keyboard focus, and whether it has it
// yet depends on how soon the dialog was activated.
void TypeFileName(QFileDialog *dialog, const QString &path)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(path);
}

struct Message {
    QString caption;
    QString text;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A death test's child starts the binary afresh and must find the
        // settings folder of its parent, which it inherits in the environment.
        if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
            return;
        }
        dir_.emplace();
        ASSERT_TRUE(dir_->isValid());
        qputenv("XDG_CONFIG_HOME", dir_->filePath(QStringLiteral("config")).toUtf8());
    }

    std::unique_ptr<MainWindow> MakeForm()
    {
        auto form = std::make_unique<MainWindow>();
        form->showMessage = [this](const QString &text, const QString &caption) {
            messages.push_back({caption, text});
        };
        form->askHexFile = [this](const QString &start) {
            hexDialogStarts.push_back(start);
            return hexAnswer;
        };
        form->askListingFile = [this](const QString &proposed) {
            listingDialogProposals.push_back(proposed);
            return listingAnswer;
        };
        form->showException = [this](const QString &message) { exceptions.push_back(message); };
        form->show();
        return form;
    }

    [[nodiscard]] std::string Path(const char *name) const
    {
        return dir_->filePath(QLatin1String(name)).toStdString();
    }

    [[nodiscard]] static std::optional<std::string> Ini() { return Slurp(SettingsFilePath()); }

    static void WriteIni(const std::string &content)
    {
        const std::string path = SettingsFilePath();
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        std::ofstream(path, std::ios::binary) << content;
    }

    // Browse to a new HEX file holding the words, then Memory > Load.
    void Load(MainWindow &form, const Words &words, const char *name = "prog.hex")
    {
        const std::string path = Path(name);
        ASSERT_TRUE(testing::WriteHexFile(path, words));
        hexAnswer = QString::fromStdString(path);
        form.BrowseForHexFile();
        Action(form, "Load")->trigger();
    }

    static QAction *Action(MainWindow &form, const char *name)
    {
        auto *action = form.findChild<QAction *>(QLatin1String(name));
        EXPECT_NE(action, nullptr) << name;
        return action;
    }

    template <typename T> static T *Control(MainWindow &form, const char *name)
    {
        auto *widget = form.findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static QStringList MemoryRows(MainWindow &form)
    {
        return Control<QPlainTextEdit>(form, "reMemory")->toPlainText().split(QLatin1Char('\n'));
    }

    static std::vector<std::string> ListingLines(MainWindow &form)
    {
        std::vector<std::string> lines;
        const ListingView *view = form.Listing();
        for (int i = 0; i < view->lineCount(); ++i) {
            lines.emplace_back(view->line(i));
        }
        return lines;
    }

    std::optional<QTemporaryDir> dir_;
    std::vector<Message> messages;
    std::vector<QString> exceptions;
    std::vector<QString> hexDialogStarts;
    std::vector<QString> listingDialogProposals;
    QString hexAnswer;
    QString listingAnswer;
};

// ---- the window as designed ----

struct ControlCase {
    const char *name;
    const char *parent;
    QRect geometry; // an empty size: the control fits its text
    const char *caption;
};

TEST_F(MainWindowTest, ControlsHaveDesignNamesPlacesAndCaptions)
{
    const auto form = MakeForm();
    const ControlCase cases[] = {
        {"GroupBox1", "client", {8, 0, 513, 105}, "Setup"},
        {"Label2", "GroupBox1", {16, 24, 0, 0}, "Hex File"},
        {"eHexFile", "GroupBox1", {16, 40, 145, 21}, nullptr},
        {"btnHexBrowse", "GroupBox1", {16, 64, 75, 25}, "Browse"},
        {"Label4", "GroupBox1", {184, 24, 0, 0}, "Processor"},
        {"eProcessor", "GroupBox1", {184, 40, 145, 21}, nullptr},
        {"Label1", "GroupBox1", {352, 24, 0, 0}, "Family"},
        {"cbFamily", "GroupBox1", {352, 40, 145, 21}, nullptr},
        {"GroupBox5", "client", {528, 0, 137, 105}, "Validation Errors"},
        {"eValidation", "GroupBox5", {16, 40, 105, 21}, "Unknown"},
        {"GroupBox2", "client", {8, 112, 185, 449}, "Memory"},
        {"reMemory", "GroupBox2", {16, 24, 153, 409}, nullptr},
        {"sbMemory", "GroupBox2", {152, 26, 16, 405}, nullptr},
        {"GroupBox3", "client", {200, 112, 465, 449}, "Disassemby"},
        {"reDis", "GroupBox3", {16, 24, 433, 409}, nullptr},
        {"GroupBox4", "client", {8, 568, 657, 41}, "Status"},
        {"pbStatus", "GroupBox4", {16, 16, 625, 16}, nullptr},
    };
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto *widget = form->findChild<QWidget *>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(c.parent));
        if (c.geometry.isEmpty()) {
            EXPECT_EQ(widget->pos(), c.geometry.topLeft());
        } else {
            EXPECT_EQ(widget->geometry(), c.geometry);
        }
        if (c.caption != nullptr) {
            const char *property = qobject_cast<QGroupBox *>(widget) != nullptr ? "title" : "text";
            EXPECT_EQ(widget->property(property).toString(), QLatin1String(c.caption));
        }
    }
    EXPECT_EQ(form->objectName(), QStringLiteral("PicForm"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Orvane"));
    EXPECT_EQ(form->centralWidget()->size(), QSize(673, 619));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the window is of fixed size";
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Control<QLineEdit>(*form, "eHexFile")->text().isEmpty());
}

TEST_F(MainWindowTest, MenusHaveDesignItemsAccessKeysAndStartState)
{
    const auto form = MakeForm();
    struct Item {
        const char *name;
        const char *caption;
        bool enabled;
    };
    struct MenuCase {
        const char *name;
        const char *caption;
        std::vector<Item> items;
    };
    const MenuCase cases[] = {
        {"File", "&File", {{"Save", "&Save", false}, {"N1", "", true}, {"Exit1", "E&xit", true}}},
        {"Memory1", "&Memory", {{"Load", "&Load", true}}},
        {"Operation",
         "&Operation",
         {{"Validate", "&Validate", true},
          {"Disassemble", "&Disassemble", false},
          {"Identify", "&Identify...", true}}},
        {"View", "&View", {{"SymbolicListing", "&Symbolic Listing", true}}},
        {"Help",
         "&Help",
         {{"CheckForUpdates1", "&Check For Updates", true},
          {"N2", "", true},
          {"About", "&About...", true}}},
    };
    auto *bar = Control<QMenuBar>(*form, "MainMenu");
    ASSERT_NE(bar, nullptr);
    const QList<QAction *> menus = bar->actions();
    ASSERT_EQ(menus.size(), static_cast<qsizetype>(std::size(cases)));
    for (std::size_t m = 0; m < std::size(cases); ++m) {
        const MenuCase &c = cases[m];
        SCOPED_TRACE(c.name);
        QMenu *menu = menus[static_cast<qsizetype>(m)]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QLatin1String(c.name));
        EXPECT_EQ(menu->title(), QLatin1String(c.caption));
        const QList<QAction *> items = menu->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(c.items.size()));
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            QAction *action = items[static_cast<qsizetype>(i)];
            EXPECT_EQ(action->objectName(), QLatin1String(c.items[i].name));
            EXPECT_EQ(action->isSeparator(), c.items[i].caption[0] == '\0');
            if (!action->isSeparator()) {
                EXPECT_EQ(action->text(), QLatin1String(c.items[i].caption));
            }
            EXPECT_EQ(action->isEnabled(), c.items[i].enabled) << c.items[i].name;
        }
    }
}

// ---- start-up and settings ----

TEST_F(MainWindowTest, FirstStartWithoutSettingsFile)
{
    const auto form = MakeForm();
    EXPECT_EQ(form->GetText(TextBox::HexFile), "");
    EXPECT_EQ(form->HexFilePath(), "");
    EXPECT_EQ(form->GetText(TextBox::Processor), "");
    EXPECT_EQ(form->GetText(TextBox::Family), "PIC16xx (14bit)");
    EXPECT_EQ(form->GetText(TextBox::Validation), "Unknown");
    auto *family = Control<QComboBox>(*form, "cbFamily");
    QStringList names;
    for (int i = 0; i < family->count(); ++i) {
        names << family->itemText(i);
    }
    EXPECT_EQ(names,
              (QStringList{"PIC16xx (14bit)", "PIC16xx (12bit)", "PIC14xx", "PIC12xx", "PIC10xx"}));
    const QStringList rows = MemoryRows(*form);
    ASSERT_EQ(rows.size(), 30);
    for (int a = 0; a < 30; ++a) {
        EXPECT_EQ(rows[a], QStringLiteral("%1:     0x3FFF").arg(a, 5, 10, QLatin1Char('0')));
    }
    EXPECT_FALSE(Ini().has_value()) << "starting writes nothing";
}

TEST_F(MainWindowTest, StartShowsStoredValuesUnchanged)
{
    struct Case {
        const char *ini;
        const char *hexFile;
        const char *processor;
        const char *family;
    };
    const Case cases[] = {
        {"[File]\nLastFile=/data/a b.hex\n[Option]\nProcessor=16F627\nFamily=PIC14xx\n",
         "/data/a b.hex", "16F627", "PIC14xx"},
        {"[Option]\nFamily=my own family\n", "", "", "my own family"},
        {"[Option]\nFamily=\nProcessor=\n", "", "", ""},
        {"[option]\nfamily=PIC10xx\n", "", "", "PIC10xx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        WriteIni(c.ini);
        const auto form = MakeForm();
        EXPECT_EQ(form->HexFilePath(), c.hexFile);
        EXPECT_EQ(form->GetText(TextBox::HexFile), c.hexFile);
        EXPECT_EQ(form->GetText(TextBox::Processor), c.processor);
        EXPECT_EQ(form->GetText(TextBox::Family), c.family);
        EXPECT_EQ(Control<QComboBox>(*form, "cbFamily")->count(), 5);
    }
}

TEST_F(MainWindowTest, CloseStoresProcessorAndFamilyForNextStart)
{
    {
        const auto form = MakeForm();
        form->SetText(TextBox::Processor, "16F627");
        form->SetText(TextBox::Family, "PIC14xx");
        form->SetText(TextBox::HexFile, "/typed/by/hand.hex");
        EXPECT_TRUE(form->close());
    }
    EXPECT_EQ(Ini(), "[Option]\nProcessor=16F627\nFamily=PIC14xx\n")
        << "no File section unless Browse wrote one";
    {
        const auto form = MakeForm();
        EXPECT_EQ(form->GetText(TextBox::Processor), "16F627");
        EXPECT_EQ(form->GetText(TextBox::Family), "PIC14xx");
        EXPECT_EQ(form->HexFilePath(), "");
        form->SetText(TextBox::Family, "");
        form->SetText(TextBox::Processor, "");
        form->close();
    }
    const auto form = MakeForm();
    EXPECT_EQ(form->GetText(TextBox::Family), "") << "an empty family stays empty";
    EXPECT_EQ(form->GetText(TextBox::Processor), "");
}

TEST_F(MainWindowTest, ExitEndsAtOnceWithoutStoringNames)
{
    WriteIni("[Option]\nProcessor=16F84\nFamily=PIC14xx\n");
    // Not under the test's own folder: the child has none.
    const std::string chosen = "/nowhere/chosen.hex";
    EXPECT_EXIT(
        {
            const auto form = MakeForm();
            form->SetText(TextBox::Processor, "16F628");
            form->SetText(TextBox::Family, "PIC10xx");
            hexAnswer = QString::fromStdString(chosen);
            form->BrowseForHexFile();
            Action(*form, "Exit1")->trigger();
            std::_Exit(3); // not reached when Exit works
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Ini(),
              "[Option]\nProcessor=16F84\nFamily=PIC14xx\n[File]\nLastFile=" + chosen + "\n");
    const auto form = MakeForm();
    EXPECT_EQ(form->GetText(TextBox::Processor), "16F84");
    EXPECT_EQ(form->GetText(TextBox::Family), "PIC14xx");
    EXPECT_EQ(form->HexFilePath(), chosen) << "Browse stored the path at once";
}

// ---- Browse ----

TEST_F(MainWindowTest, BrowseConfirmedStoresPathAtOnce)
{
    WriteIni("[File]\nLastFile=/old.hex\n");
    const auto form = MakeForm();
    hexAnswer = QStringLiteral("/new/does-not-exist.hex");
    Control<QPushButton>(*form, "btnHexBrowse")->click();
    ASSERT_EQ(hexDialogStarts.size(), 1u);
    EXPECT_EQ(hexDialogStarts[0], QStringLiteral("/old.hex"));
    EXPECT_EQ(form->HexFilePath(), "/new/does-not-exist.hex");
    EXPECT_EQ(form->GetText(TextBox::HexFile), "/new/does-not-exist.hex");
    EXPECT_EQ(Ini(), "[File]\nLastFile=/new/does-not-exist.hex\n");
}

TEST_F(MainWindowTest, BrowseCancelledChangesNothing)
{
    WriteIni("[File]\nLastFile=/old.hex\n");
    const auto form = MakeForm();
    form->SetText(TextBox::HexFile, "/typed.hex");
    hexAnswer.clear();
    Control<QPushButton>(*form, "btnHexBrowse")->click();
    EXPECT_EQ(hexDialogStarts.size(), 1u);
    EXPECT_EQ(form->HexFilePath(), "/old.hex");
    EXPECT_EQ(form->GetText(TextBox::HexFile), "/typed.hex");
    EXPECT_EQ(Ini(), "[File]\nLastFile=/old.hex\n");
}

TEST_F(MainWindowTest, BrowseDrivesRealOpenDialog)
{
    const auto form = MakeForm();
    form->askHexFile = [&form](const QString &start) {
        return OpenHexFileDialog(form.get(), start);
    };
    const QString target = QString::fromStdString(Path("picked.hex"));
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirm" : "cancel");
        QString title;
        QStringList filters;
        AnswerNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            if (confirm) {
                TypeFileName(dialog, target);
                static_cast<QDialog *>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
        form->BrowseForHexFile();
        EXPECT_EQ(title, QStringLiteral("Open Hex File"));
        EXPECT_EQ(filters, (QStringList{"Hex Files (*.hex)", "All Files (*)"}));
        EXPECT_EQ(form->HexFilePath(), confirm ? target.toStdString() : "");
    }
}

// ---- Load and the memory view ----

TEST_F(MainWindowTest, LoadSetsScrollRangeFromUsedCount)
{
    struct Case {
        std::uint32_t used;
        int maximum;
    };
    const auto form = MakeForm();
    auto *bar = Control<QScrollBar>(*form, "sbMemory");
    for (const Case &c : {Case{100, 71}, Case{0, 0}, Case{30, 1}, Case{29, 0}, Case{31, 2}}) {
        SCOPED_TRACE(c.used);
        bar->setValue(bar->maximum());
        form->SetText(TextBox::Validation, "7");
        Words words;
        for (std::uint32_t a = 0; a < c.used; ++a) {
            words[a] = a;
        }
        Load(*form, words);
        EXPECT_EQ(form->Memory().usedCount, c.used);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), c.maximum);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(bar->pageStep(), 30);
        EXPECT_EQ(form->GetText(TextBox::Validation), "Unknown");
        EXPECT_EQ(MemoryRows(*form).value(0), c.used > 0 ? QStringLiteral("00000:     0x0000")
                                                         : QStringLiteral("00000:     0x3FFF"));
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, LoadOfMissingFileBlanksImageSilently)
{
    const auto form = MakeForm();
    Words words;
    for (std::uint32_t a = 0; a < 100; ++a) {
        words[a] = Goto5;
    }
    Load(*form, words);
    hexAnswer = QString::fromStdString(Path("gone.hex"));
    form->BrowseForHexFile();
    Action(*form, "Load")->trigger();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(form->Memory().usedCount, 100u);
    EXPECT_EQ(form->Memory().words[0], BlankWord);
    EXPECT_EQ(Control<QScrollBar>(*form, "sbMemory")->maximum(), 71);
    EXPECT_EQ(MemoryRows(*form).value(0), QStringLiteral("00000:     0x3FFF"));
    EXPECT_EQ(form->GetText(TextBox::Validation), "Unknown");
}

TEST_F(MainWindowTest, LoadReportsEachBadChecksum)
{
    const auto form = MakeForm();
    const std::string path = Path("bad.hex");
    std::ofstream(path) << ":020000000528D1\n:02000200FF3FBE\n:02000400FF3FFF\n:00000001FF\n";
    hexAnswer = QString::fromStdString(path);
    form->BrowseForHexFile();
    form->LoadHexFile();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, QStringLiteral("Parser Error"));
    EXPECT_EQ(messages[0].text, QStringLiteral("Checksum error at line 3"));
    EXPECT_EQ(MemoryRows(*form).value(0), QStringLiteral("00000:     0x2805"));
}

TEST_F(MainWindowTest, MemoryViewFollowsScrollBar)
{
    const auto form = MakeForm();
    Words words{{12, 0x283}, {99, 0x3FFF}};
    Load(*form, words);
    auto *bar = Control<QScrollBar>(*form, "sbMemory");
    auto *pane = Control<QPlainTextEdit>(*form, "reMemory");
    EXPECT_EQ(MemoryRows(*form).value(12), QStringLiteral("00012:     0x0283"));

    pane->appendPlainText(QStringLiteral("typed by the user"));
    struct Case {
        QAbstractSlider::SliderAction action;
        int firstRow;
    };
    for (const Case &c : {Case{QAbstractSlider::SliderSingleStepAdd, 1},
                          Case{QAbstractSlider::SliderSingleStepSub, 0},
                          Case{QAbstractSlider::SliderPageStepAdd, 30},
                          Case{QAbstractSlider::SliderPageStepAdd, 60},
                          Case{QAbstractSlider::SliderToMaximum, 71}}) {
        bar->triggerAction(c.action);
        const QStringList rows = MemoryRows(*form);
        ASSERT_EQ(rows.size(), 30) << c.firstRow;
        EXPECT_EQ(rows.first().left(5).toInt(), c.firstRow);
        EXPECT_EQ(rows.last().left(5).toInt(), c.firstRow + 29);
    }
    EXPECT_EQ(MemoryRows(*form).last(), QStringLiteral("00100:     0x3FFF"))
        << "the last row lies one past the loaded words";
    EXPECT_FALSE(pane->toPlainText().contains(QStringLiteral("typed")));

    // The wheel over the pane turns the scroll bar.
    bar->setValue(10);
    QWheelEvent wheel(QPointF(20, 20), pane->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pane->viewport(), &wheel);
    EXPECT_GT(bar->value(), 10);
    EXPECT_EQ(MemoryRows(*form).first().left(5).toInt(), bar->value());

    // So do the arrow and paging keys, on the bar and on the pane.
    struct Key {
        QWidget *target;
        Qt::Key key;
        int firstRow;
    };
    bar->setValue(10);
    for (const Key &k :
         {Key{bar, Qt::Key_Down, 11}, Key{bar, Qt::Key_PageDown, 41}, Key{pane, Qt::Key_Up, 40},
          Key{pane, Qt::Key_PageUp, 10}, Key{pane, Qt::Key_PageDown, 40}}) {
        QTest::keyClick(k.target, k.key);
        EXPECT_EQ(bar->value(), k.firstRow) << k.key;
        EXPECT_EQ(MemoryRows(*form).first().left(5).toInt(), k.firstRow);
    }
}

TEST_F(MainWindowTest, MemoryViewAtEndOfFullImage)
{
    const auto form = MakeForm();
    Load(*form, {{0x7FFFF, 0x1234}});
    EXPECT_EQ(form->Memory().usedCount, MemoryWords);
    auto *bar = Control<QScrollBar>(*form, "sbMemory");
    EXPECT_EQ(bar->maximum(), static_cast<int>(MemoryWords) - 29);
    bar->setValue(100000);
    EXPECT_EQ(MemoryRows(*form).first(), QStringLiteral("100000:     0x3FFF"));
    bar->setValue(bar->maximum());
    const QStringList rows = MemoryRows(*form);
    EXPECT_EQ(rows.size(), 29) << "the row past the image is left out";
    EXPECT_EQ(rows.last(), QStringLiteral("524287:     0x1234"));
}

// ---- Validate ----

TEST_F(MainWindowTest, ValidateCountsUnmatchedWordsAndWarnsFromTen)
{
    struct Case {
        std::uint32_t unmatched;
        bool warns;
    };
    const std::uint32_t bad = UnmatchedWord();
    for (const Case &c : {Case{0, false}, Case{9, false}, Case{10, true}, Case{32, true}}) {
        SCOPED_TRACE(c.unmatched);
        messages.clear();
        const auto form = MakeForm();
        Words words;
        for (std::uint32_t a = 0; a < 32; ++a) {
            words[a] = a < c.unmatched ? bad : Goto5;
        }
        Load(*form, words);
        EXPECT_FALSE(Action(*form, "Disassemble")->isEnabled());
        Action(*form, "Validate")->trigger();
        EXPECT_EQ(form->GetText(TextBox::Validation), std::to_string(c.unmatched));
        EXPECT_TRUE(Action(*form, "Disassemble")->isEnabled());
        EXPECT_EQ(form->SelectedSet(), &InstructionSetOf(Family::Pic16xx14Bit));
        EXPECT_EQ(form->ProgressMaximum(), 2);
        EXPECT_EQ(form->ProgressPosition(), 2);
        EXPECT_EQ(Control<QProgressBar>(*form, "pbStatus")->value(), 2);
        if (c.warns) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].caption, QStringLiteral("Validation"));
            EXPECT_EQ(messages[0].text,
                      QStringLiteral("Validation Errors, please verify processor selection"));
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(MainWindowTest, ValidateGoesByExactFamilyText)
{
    const auto form = MakeForm();
    Load(*form, {{0, Goto5}, {1, Movlw20}});
    for (const char *text : {"pic16xx (14bit)", "PIC16xx (14bit) ", ""}) {
        form->SetText(TextBox::Family, text);
        Action(*form, "Validate")->trigger();
        EXPECT_EQ(form->GetText(TextBox::Validation), "Unknown") << text;
        EXPECT_FALSE(Action(*form, "Disassemble")->isEnabled()) << "no family ever named";
        EXPECT_EQ(form->SelectedSet(), nullptr);
    }
    form->SetText(TextBox::Family, "PIC12xx");
    Action(*form, "Validate")->trigger();
    EXPECT_EQ(form->SelectedSet(), &InstructionSetOf(Family::Pic12xx));
    form->SetText(TextBox::Family, "no such family");
    Action(*form, "Validate")->trigger();
    EXPECT_EQ(form->SelectedSet(), &InstructionSetOf(Family::Pic12xx)) << "the earlier set stays";
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, EmptyImageValidatesAndListsWithoutBusyBar)
{
    const auto form = MakeForm();
    Action(*form, "Validate")->trigger();
    EXPECT_EQ(form->GetText(TextBox::Validation), "0");
    EXPECT_TRUE(Action(*form, "Disassemble")->isEnabled());
    auto *bar = Control<QProgressBar>(*form, "pbStatus");
    EXPECT_EQ(form->ProgressMaximum(), 0);
    EXPECT_LT(bar->minimum(), bar->maximum()) << "an empty range would show a busy bar";
    EXPECT_EQ(bar->value(), bar->minimum());
    Action(*form, "Disassemble")->trigger();
    const std::vector<std::string> lines = ListingLines(*form);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[22], "");
    EXPECT_EQ(lines[23], "    END");
    EXPECT_TRUE(messages.empty());
}

// The bar must move while the command runs, with no events processed, yet
// not be painted for every one of its steps.
TEST_F(MainWindowTest, ProgressBarIsPaintedWhileCommandsRun)
{
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    const auto form = MakeForm();
    Words words;
    for (std::uint32_t a = 0; a < 0x10000; ++a) {
        words[a] = Goto5;
    }
    Load(*form, words);
    QCoreApplication::processEvents();
    auto *bar = Control<QProgressBar>(*form, "pbStatus");
    bar->installEventFilter(&counter);
    form->progressPaintInterval = 0; // every visible change, however fast the machine
    form->ValidateImage();
    const int steps = 0x10000 / 16;
    EXPECT_GE(counter.paints, 20);
    EXPECT_LE(counter.paints, bar->width() + 10);
    EXPECT_LT(counter.paints, steps / 2);
    EXPECT_EQ(bar->value(), steps);

    counter.paints = 0;
    form->DisassembleImage();
    EXPECT_GE(counter.paints, 20);
    EXPECT_LE(counter.paints, bar->width() + 10);
}

// ---- Disassemble and Save ----

TEST_F(MainWindowTest, DisassembleFillsListingAndEnablesSave)
{
    const auto form = MakeForm();
    form->SetText(TextBox::Processor, "16F84A");
    Load(*form, {{0, Goto5}, {1, 0x3FFF}, {2, 0x3FFF}, {3, 0x3FFF}, {4, 0x3FFF}, {5, Movlw20}});
    EXPECT_FALSE(Action(*form, "Disassemble")->isEnabled());
    Action(*form, "Disassemble")->trigger();
    EXPECT_EQ(form->Listing()->lineCount(), 0) << "a disabled item does nothing";
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();

    const std::vector<std::string> lines = ListingLines(*form);
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[2], "; Created By: Orvane");
    EXPECT_EQ(lines[4], std::string("; Version: ") + ProgramVersion);
    EXPECT_EQ(lines[6].rfind("; Created On: ", 0), 0u);
    EXPECT_EQ(lines[11], "    LIST P=16F84A");
    const std::vector<std::string> code(lines.begin() + 22, lines.end());
    EXPECT_EQ(code,
              (std::vector<std::string>{"", "    org    0x0", "", "    GOTO 0x0005", "",
                                        "    org    0x5", "", "    MOVLW 0x20", "", "    END"}));
    EXPECT_TRUE(Action(*form, "Save")->isEnabled());

    // Later loads leave both commands and the listing in place.
    Load(*form, {{0, Movlw20}});
    EXPECT_TRUE(Action(*form, "Disassemble")->isEnabled());
    EXPECT_TRUE(Action(*form, "Save")->isEnabled());
    EXPECT_EQ(form->Listing()->lineCount(), 32);
}

TEST_F(MainWindowTest, SaveWritesEveryLineEndedByLineEnd)
{
    const auto form = MakeForm();
    Load(*form, {{0, Goto5}, {1, Movlw20}}, "blink.hex");
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();

    listingAnswer.clear();
    Action(*form, "Save")->trigger();
    ASSERT_EQ(listingDialogProposals.size(), 1u);
    EXPECT_EQ(listingDialogProposals[0], QString::fromStdString(Path("blink.asm")));
    EXPECT_FALSE(Slurp(Path("blink.asm")).has_value()) << "cancelled";

    listingAnswer = QString::fromStdString(Path("out.asm"));
    std::ofstream(Path("out.asm")) << "old content";
    Action(*form, "Save")->trigger();
    std::string expected;
    for (const std::string &line : ListingLines(*form)) {
        expected += line + "\n";
    }
    EXPECT_EQ(Slurp(Path("out.asm")), expected);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, SaveFailureNamesFileAndCause)
{
    const auto form = MakeForm();
    Load(*form, {{0, Goto5}});
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    QDir(dir_->path()).mkdir(QStringLiteral("folder.asm"));
    struct Case {
        std::string target;
        QString cause;
    };
    for (const Case &c :
         {Case{Path("missing/out.asm"), QStringLiteral("No such file or directory")},
          Case{Path("folder.asm"), QStringLiteral("Is a directory")}}) {
        SCOPED_TRACE(c.target);
        messages.clear();
        listingAnswer = QString::fromStdString(c.target);
        Action(*form, "Save")->trigger();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].caption, QStringLiteral("Save Error"));
        EXPECT_TRUE(messages[0].text.contains(listingAnswer)) << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.contains(c.cause)) << messages[0].text.toStdString();
    }
}

TEST_F(MainWindowTest, SaveDrivesRealSaveDialog)
{
    const auto form = MakeForm();
    Load(*form, {{0, Goto5}}, "prog.hex");
    form->ValidateImage();
    form->DisassembleImage();
    form->askListingFile = [&form](const QString &proposed) {
        return SaveListingDialog(form.get(), proposed);
    };
    QString title;
    QStringList filters;
    QStringList proposed;
    const QString target = QString::fromStdString(Path("chosen.asm"));
    AnswerNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        proposed = dialog->selectedFiles();
        TypeFileName(dialog, target);
        static_cast<QDialog *>(dialog)->accept();
    });
    form->SaveListing();
    EXPECT_EQ(title, QStringLiteral("Save Listing"));
    EXPECT_EQ(filters, (QStringList{"Assembler Files (*.asm)", "All Files (*)"}));
    EXPECT_EQ(proposed, QStringList{QString::fromStdString(Path("prog.asm"))});
    EXPECT_TRUE(Slurp(target.toStdString()).has_value());
}

// ---- message boxes, errors and the about box ----

TEST_F(MainWindowTest, RealMessageBoxesHaveCaptionTextAndOneButton)
{
    struct Case {
        std::function<void(MainWindow &)> show;
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };
    const auto form = MakeForm();
    const Case cases[] = {
        {[](MainWindow &f) {
             f.showMessage = [&f](const QString &text, const QString &caption) {
                 ShowMessageBox(&f, text, caption);
             };
             f.MessageBox("Checksum error at line 7", "Parser Error");
         },
         "Parser Error", "Checksum error at line 7", QMessageBox::NoIcon},
        {[](MainWindow &f) { ShowExceptionBox(&f, QStringLiteral("out of luck")); }, "Orvane",
         "out of luck", QMessageBox::Critical},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::Question;
        QMessageBox::StandardButtons buttons;
        AnswerNextModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            box->button(QMessageBox::Ok)->click();
        });
        c.show(*form);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
}

TEST_F(MainWindowTest, ExceptionInCommandIsShownAndProgramGoesOn)
{
    const auto form = MakeForm();
    const auto working = form->askHexFile;
    form->askHexFile = [](const QString &) -> QString { throw std::runtime_error("disk on fire"); };
    Control<QPushButton>(*form, "btnHexBrowse")->click();
    form->askHexFile = working;
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions[0], QStringLiteral("disk on fire"));
    Load(*form, {{0, Goto5}});
    EXPECT_EQ(form->Memory().usedCount, 1u) << "the window still works";
}

TEST_F(MainWindowTest, ExceptionEscapingEventHandlerIsShownByApplication)
{
    struct Thrower : QObject {
        bool event(QEvent *event) override
        {
            if (event->type() == QEvent::User) {
                throw std::runtime_error("thrown by a handler");
            }
            return QObject::event(event);
        }
    } thrower;
    auto *application = qobject_cast<OrvaneApplication *>(qApp);
    ASSERT_NE(application, nullptr);
    std::vector<QString> shown;
    const auto saved = application->showException;
    application->showException = [&shown](const QString &message) { shown.push_back(message); };
    QEvent direct(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &direct);
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    application->showException = saved;
    EXPECT_EQ(shown, (std::vector<QString>{"thrown by a handler", "thrown by a handler"}));
}

TEST_F(MainWindowTest, AboutBoxShowsVersionAndClosesByEnterOrCloseBox)
{
    const auto form = MakeForm();
    AboutDialog about(form.get());
    form->SetAboutDialog(&about);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about.size(), QSize(298, 213));
    struct Case {
        const char *name;
        QString text;
    };
    for (const Case &c :
         {Case{"ProductName", "Orvane"}, Case{"Version", "Version: 0.3.0.476"},
          Case{"Label1", QStringLiteral("visit us at: ") + QString::fromUtf8(UpdateHost)}}) {
        auto *label = about.findChild<QLabel *>(QLatin1String(c.name));
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(label->text(), c.text);
    }
    EXPECT_FALSE(about.findChild<QLabel *>(QStringLiteral("Copyright"))->text().isEmpty());
    EXPECT_FALSE(about.findChild<QLabel *>(QStringLiteral("ProgramIcon"))->pixmap().isNull());

    form->SetText(TextBox::Processor, "16F84");
    for (bool byEnter : {true, false}) {
        bool sawAbout = false;
        AnswerNextModal([&](QWidget *modal) {
            sawAbout = modal == &about;
            if (byEnter) {
                QTest::keyClick(modal, Qt::Key_Return);
            } else {
                modal->close();
            }
        });
        Action(*form, "About")->trigger();
        EXPECT_TRUE(sawAbout);
        EXPECT_FALSE(about.isVisible());
    }
    EXPECT_EQ(form->GetText(TextBox::Processor), "16F84");
}

} // namespace
} // namespace orvane
