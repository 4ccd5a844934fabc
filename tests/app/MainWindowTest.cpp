// lib
#include "MainWindow.h"
#include "AboutDialog.h"
#include "Application.h"
#include "BuildConfig.h"
#include "CallGraphPanel.h"
#include "IdentifyDialog.h"
#include "ListingView.h"
#include "ProcessorPolicyCases.h"
#include "Settings.h"
#include "StartupArguments.h"
#include "TestSupport.h"
#include "analysis/Annotations.h"
#include "analysis/ProgramModel.h"
#include "isa/InstructionSet.h"
#include "listing/Listing.h"
#include "processor/ProcessorDatabase.h"

// Qt
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>

// POSIX
#include <sys/stat.h>

// GoogleTest
#include <gtest/gtest.h>

// Std
#include <cstdio>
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
    // Tries every 14-bit value from 0 upward and returns the first one that LookupInstruction
    // reports as NoMatch. The result is the same on every call, so tests that fill an image with
    // it see a fixed count of unmatched words.
    const InstructionSet &set = InstructionSetOf(Family::Pic16xx14Bit);
    for (std::uint32_t w = 0; w <= 0x3FFF; ++w) {
        if (LookupInstruction(&set, w) == NoMatch) {
            return w;
        }
    }
    // Throws rather than returning a matching word. A test that needs an unmatched word then fails
    // at once instead of counting nothing.
    throw std::logic_error("every 14-bit word matches a row");
}

// Returns the whole file, or nullopt when it cannot be opened. This lets a test tell a file that
// was never written apart from one written empty.
std::optional<std::string> Slurp(const std::string &path)
{
    // Binary mode keeps line ends byte for byte, so a comparison with joined "\n" lines is exact.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // istreambuf_iterator reads raw characters and skips no whitespace, unlike operator>>.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The listing shows these three as "CALL 0x0008", "GOTO 0x0001" and "RETURN"; the navigation tests
// look for those texts.
constexpr std::uint32_t Call8 = 0x2008;
constexpr std::uint32_t Goto1 = 0x2801;
constexpr std::uint32_t Return = 0x0008;

// A jump, a call, a literal, blank words (two org blocks) and a jump back.
Words NavigationProgram()
{
    // Addresses 3, 4 and 7 hold no word, so the listing breaks into org blocks. Word 0 jumps
    // forward to 5, word 1 calls 8, and word 6 jumps back to 1. These three operands are the links
    // the navigation tests follow.
    return {{0, Goto5}, {1, Call8}, {2, Movlw20}, {5, Movlw20}, {6, Goto1}, {8, Return}};
}

// The line holding the text, -1 for none.
int LineWith(const ListingView &view, std::string_view text)
{
    // Scans from the top and returns the first line that contains the text anywhere, so a text
    // that appears twice always gives the earlier line.
    for (int i = 0; i < view.lineCount(); ++i) {
        if (view.line(i).find(text) != std::string_view::npos) {
            return i;
        }
    }
    return -1;
}

// Answers the next modal dialog once it is up: the real dialogs block in
// their own event loop, so the answer has to come from a timer.
void AnswerNextModal(std::function<void(QWidget *)> answer)
{
    // Parenting the timer to qApp lets it outlive the caller's scope. The caller goes straight on
    // to a blocking call, and the timer must still be alive to fire inside that call's event loop.
    auto *timer = new QTimer(qApp);
    // Passing the timer as the context object drops the connection when the timer is deleted, so
    // the lambda can never run after deleteLater has taken effect.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer)] {
        // Polls until some modal widget is active. The dialog may take several ticks to appear,
        // and ticks before it opens do nothing.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopping before answering makes the answer run once. Otherwise a dialog opened by
            // the answer itself would be answered by the same callback on a later tick.
            timer->stop();
            // deleteLater and not delete: the timer is still inside its own timeout slot here.
            timer->deleteLater();
            // The answer may close and delete the dialog. A QPointer becomes null in that case, so
            // the check below never touches a freed widget.
            const QPointer<QWidget> guard(modal);
            answer(modal);
            // An answer cut short by a failed assertion must not
            // leave the test waiting on the dialog for ever.
            if (guard != nullptr && guard->isVisible()) {
                guard->close();
            }
        }
    });
    // Must be called before the call that opens the modal, because that call does not return until
    // the dialog closes. Each tick is 10 ms.
    timer->start(10);
}

// Types a name into a file dialog as a user would. selectFile() leaves the
// name box alone while that box has the keyboard focus, and whether it has it
// yet depends on how soon the dialog was activated.
void TypeFileName(QFileDialog *dialog, const QString &path)
{
    // "fileNameEdit" is the object name of the name box inside Qt's own file dialog. Finding it
    // works only while the widget-based dialog is in use, not a native one.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // ASSERT in a void helper only returns from the helper. The caller's accept() still runs, and
    // with an empty name it selects nothing.
    ASSERT_NE(edit, nullptr);
    edit->setText(path);
}

// One call of the window's showMessage hook. Caption comes first here, while the hook receives the
// text first.
struct Message {
    QString caption;
    QString text;
};

// One call of the askAddress hook: the entry shown in the box and the reason given, both empty on
// the first ask.
struct AddressAsk {
    QString typed;
    QString problem;
};

// Fixture that gives every test a fresh settings folder and replaces each of the window's dialogs
// with a hook. The hooks record what was asked and return the answer fields set beforehand. Tests
// pick an answer first, then drive the window, then check the recorded lists.
class MainWindowTest : public ::testing::Test {
public: // the case tables below hand the fixture to their lambdas
    void SetUp() override
    {
        // A death test's child starts the binary afresh and must find the
        // settings folder of its parent, which it inherits in the environment.
        if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
            return;
        }
        // A new QTemporaryDir for each test, removed with the fixture, so no test sees settings or
        // files left by another.
        dir_.emplace();
        ASSERT_TRUE(dir_->isValid());
        // Points the settings file into the temporary folder before any window is made. Tests that
        // write settings with WriteIni before MakeForm depend on this path being in place first.
        qputenv("XDG_CONFIG_HOME", dir_->filePath(QStringLiteral("config")).toUtf8());
    }

    std::unique_ptr<MainWindow> MakeForm()
    {
        // Each hook below must be set before show(), because a window can read settings and react
        // as soon as it is shown.
        auto form = std::make_unique<MainWindow>();
        // Records the box instead of opening it, so tests run without a modal loop and can count
        // and compare messages.
        form->showMessage = [this](const QString &text, const QString &caption) {
            messages.push_back({caption, text});
        };
        // Records the folder or file the dialog would start at and returns hexAnswer. An empty
        // answer acts as Cancel.
        form->askHexFile = [this](const QString &start) {
            hexDialogStarts.push_back(start);
            return hexAnswer;
        };
        // Records the proposed listing name and returns listingAnswer. An empty answer is a
        // cancelled save.
        form->askListingFile = [this](const QString &proposed) {
            listingDialogProposals.push_back(proposed);
            return listingAnswer;
        };
        form->showException = [this](const QString &message) { exceptions.push_back(message); };
        form->askAddress = [this](const QString &typed, const QString &problem) {
            addressAsks.push_back({typed, problem});
            // The first ask gets the answer; asked again, the user cancels.
            return typed.isEmpty() ? addressAnswer : QString();
        };
        // Opening a file offers the identified processor; by default the
        // user declines.
        form->identifyRun = [this](IdentifyDialog &dialog) {
            ++identifyOffers;
            // With no identifyAnswer set, every offer is declined. identifyOffers still counts it,
            // so tests can check that an offer was made.
            return identifyAnswer ? identifyAnswer(dialog) : static_cast<int>(QDialog::Rejected);
        };
        form->show();
        // Shortcuts reach only the active window.
        form->activateWindow();
        // EXPECT and not ASSERT: the helper returns a value, so a failed wait marks the test but
        // still hands back the window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return form;
    }

    // Needs dir_, which SetUp leaves empty in a death test's child. The Exit test therefore uses a
    // fixed path inside the child.
    [[nodiscard]] std::string Path(const char *name) const
    {
        return dir_->filePath(QLatin1String(name)).toStdString();
    }

    // The settings file's exact bytes, or nullopt when nothing has written it. Tests compare whole
    // contents to check section order and that nothing extra is stored.
    [[nodiscard]] static std::optional<std::string> Ini() { return Slurp(SettingsFilePath()); }

    // Creates the folder up to the last '/' first, since the settings folder under the temporary
    // directory does not exist until something writes there.
    static void WriteIni(const std::string &content)
    {
        const std::string path = SettingsFilePath();
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the next window reads it.
        std::ofstream(path, std::ios::binary) << content;
    }

    // Browse to a new HEX file holding the words, then Memory > Load.
    void Load(MainWindow &form, const Words &words, const char *name = "prog.hex")
    {
        // Writes a new HEX file on every call. The same name overwrites the old contents, so
        // repeated Loads of "prog.hex" each see the new words.
        const std::string path = Path(name);
        ASSERT_TRUE(test::WriteHexFile(path, words));
        hexAnswer = QString::fromStdString(path);
        // Browse stores the path in the Hex File box and in the settings at once; the Load action
        // then reads what the box names.
        form.BrowseForHexFile();
        Action(form, "Load")->trigger();
    }

    static QAction *Action(MainWindow &form, const char *name)
    {
        // Looks the action up by object name anywhere under the window, so submenu nesting does
        // not matter.
        auto *action = form.findChild<QAction *>(QLatin1String(name));
        // A missing name fails the test and returns null; the name is printed to show which one.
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
        // One row per memory word as the pane shows it, e.g. "00012:     0x0283". An empty
        // trailing line would show as an extra row.
        return Control<QPlainTextEdit>(form, "reMemory")->toPlainText().split(QLatin1Char('\n'));
    }

    static std::vector<std::string> ListingLines(MainWindow &form)
    {
        std::vector<std::string> lines;
        // Copies the view's lines so a test can compare listings made before and after a later
        // command.
        const ListingView *view = form.Listing();
        for (int i = 0; i < view->lineCount(); ++i) {
            lines.emplace_back(view->line(i));
        }
        return lines;
    }

    // Left empty in a death test's child. Every other test has it from SetUp.
    std::optional<QTemporaryDir> dir_;
    std::vector<Message> messages;
    std::vector<QString> exceptions;
    std::vector<QString> hexDialogStarts;
    std::vector<QString> listingDialogProposals;
    QString hexAnswer;
    QString listingAnswer;
    QString addressAnswer;
    // Cleared by tests that count asks per case; MakeForm's hook only appends.
    std::vector<AddressAsk> addressAsks; // what the address box showed
    int identifyOffers = 0;
    // Unset means decline. A test sets it to pick a processor in the identify dialog.
    std::function<int(IdentifyDialog &)> identifyAnswer;
};

// ---- the window as designed ----

struct ControlCase {
    const char *name;
    const char *parent;
    // A width and height of zero make isEmpty() true. Only the position is then checked, since a
    // label's size follows its font.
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
    // SCOPED_TRACE adds the control name to every failure inside the loop, so a failing row of the
    // table is named.
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto *widget = form->findChild<QWidget *>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr);
        // Checks the parent by object name. "client" is the central widget's name in this table.
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(c.parent));
        if (c.geometry.isEmpty()) {
            EXPECT_EQ(widget->pos(), c.geometry.topLeft());
        } else {
            EXPECT_EQ(widget->geometry(), c.geometry);
        }
        if (c.caption != nullptr) {
            // Group boxes keep their caption in the "title" property; labels, line edits and
            // buttons keep it in "text".
            const char *property = qobject_cast<QGroupBox *>(widget) != nullptr ? "title" : "text";
            EXPECT_EQ(widget->property(property).toString(), QLatin1String(c.caption));
        }
    }
    EXPECT_EQ(form->objectName(), QStringLiteral("PicForm"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Orvane"));
    // The client area, not the frame, matches the designed 673 by 619; the frame depends on the
    // platform.
    EXPECT_EQ(form->centralWidget()->size(), QSize(673, 619)) << "the design's size by default";
    // The window cannot be made smaller than it opens.
    EXPECT_EQ(form->minimumSize(), form->size()) << "and the least it can be";
    EXPECT_TRUE(Control<QLineEdit>(*form, "eHexFile")->text().isEmpty());
}

TEST_F(MainWindowTest, MenusHaveDesignItemsAccessKeysAndStartState)
{
    const auto form = MakeForm();
    // The design's items keep their names, captions and places; the added
    // ones sit beside them with their shortcuts.
    struct Item {
        const char *name;
        const char *caption;
        bool enabled;
        // Defaults to the empty string, so an item without a shortcut is checked to have none at
        // all.
        const char *shortcut = "";
    };
    struct MenuCase {
        const char *name;
        const char *caption;
        std::vector<Item> items;
    };
    const MenuCase cases[] = {
        {"File",
         "&File",
         {{"Open", "&Open...", true, "Ctrl+O"},
          {"RecentFiles", "&Recent Files", false},
          {"Save", "&Save", false, "Ctrl+S"},
          {"N1", "", true},
          {"Exit1", "E&xit", true, "Ctrl+Q"}}},
        {"Memory1",
         "&Memory",
         {{"Load", "&Load", true, "Ctrl+L"},
          {"", "", true},
          {"GoToAddress", "&Go to Address...", true, "Ctrl+G"},
          {"Back", "&Back", false, "Alt+Left"},
          {"Forward", "&Forward", false, "Alt+Right"}}},
        {"Operation",
         "&Operation",
         {{"Validate", "&Validate", true, "Ctrl+E"},
          {"Disassemble", "&Disassemble", false, "Ctrl+D"},
          {"Identify", "&Identify...", true, "Ctrl+I"},
          {"", "", true},
          {"Find", "&Find...", true, "Ctrl+F"},
          {"FindNext", "Find &Next", true, "F3"},
          {"FindPrevious", "Find &Previous", true, "Shift+F3"}}},
        {"View",
         "&View",
         {{"SymbolicListing", "&Symbolic Listing", true},
          {"AddressColumn", "&Address and Opcode Column", true},
          {"Symbols", "S&ymbols Panel", true},
          {"CallGraph", "&Call Graph Panel", true}}},
        {"Help",
         "&Help",
         {{"CheckForUpdates1", "&Check For Updates", true},
          {"N2", "", true},
          {"About", "&About...", true, "F1"}}},
    };
    auto *bar = Control<QMenuBar>(*form, "MainMenu");
    ASSERT_NE(bar, nullptr);
    const QList<QAction *> menus = bar->actions();
    // Compares the top-level menu count first, so the per-menu loop never indexes past the bar's
    // actions.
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
            // For a submenu entry such as Recent Files, the object name sits on the QMenu, not on
            // the action that opens it.
            const QObject *named =
                action->menu() != nullptr ? static_cast<QObject *>(action->menu()) : action;
            EXPECT_EQ(named->objectName(), QLatin1String(c.items[i].name));
            EXPECT_EQ(action->shortcut().toString(), QLatin1String(c.items[i].shortcut))
                << c.items[i].name;
            // An empty caption in the table marks a separator. Separators carry no text, so their
            // text is not compared.
            EXPECT_EQ(action->isSeparator(), c.items[i].caption[0] == '\0');
            if (!action->isSeparator()) {
                EXPECT_EQ(action->text(), QLatin1String(c.items[i].caption));
            }
            // Start state: Recent Files, Save, Back, Forward and Disassemble start disabled until
            // a file, listing, history or validation gives them something to act on.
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
              (QStringList{"PIC16xx (14bit)", "PIC16xx (12bit)", "PIC14xx", "PIC12xx", "PIC10xx",
                           "PIC16F1xxx (enhanced 14bit)", "PIC16F18xxx (enhanced 14bit, 64 banks)",
                           "PIC16F5xx (enhanced 12bit)", "PIC18xxx (16bit)",
                           "PIC18xxx (16bit, extended)"}));
    // With nothing loaded the pane still shows 30 rows of the blank value.
    const QStringList rows = MemoryRows(*form);
    ASSERT_EQ(rows.size(), 30);
    for (int a = 0; a < 30; ++a) {
        // Addresses are decimal, zero-padded to five digits: row 7 reads "00007:     0x3FFF".
        EXPECT_EQ(rows[a], QStringLiteral("%1:     0x3FFF").arg(a, 5, 10, QLatin1Char('0')));
    }
    // Only Browse, Close or an option change writes settings; opening the window alone leaves the
    // folder empty.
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
    // Stored values are shown as written, even a family not in the list or empty ones. The last
    // case shows section and key names are read without regard to case.
    const Case cases[] = {
        {"[File]\nLastFile=/data/a "
         "b.hex\n[Option]\nProcessor=16F627\nFamily=PIC14xx\n",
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
        // The drop-down keeps all ten known families whatever text the box holds.
        EXPECT_EQ(Control<QComboBox>(*form, "cbFamily")->count(), 10);
    }
}

TEST_F(MainWindowTest, CloseStoresProcessorAndFamilyForNextStart)
{
    {
        const auto form = MakeForm();
        form->SetText(TextBox::Processor, "16F627");
        form->SetText(TextBox::Family, "PIC14xx");
        form->SetText(TextBox::HexFile, "/typed/by/hand.hex");
        // close() returns true when the window accepted the close, which is where processor and
        // family are stored.
        EXPECT_TRUE(form->close());
    }
    // rfind(text, 0) == 0 means the file starts with the text. A hand-typed Hex File path is not
    // saved as LastFile.
    EXPECT_EQ(Ini().value_or("").rfind("[Option]\nProcessor=16F627\nFamily=PIC14xx\n", 0), 0u)
        << "no File section unless Browse wrote one";
    // The default "none" comes back only when the key is absent, which proves no File section was
    // written.
    EXPECT_EQ(ReadProfileString(SettingsFilePath(), "File", "LastFile", "none"), "none");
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
    // An empty family is stored as empty, not replaced by the first family in the list.
    EXPECT_EQ(form->GetText(TextBox::Family), "") << "an empty family stays empty";
    EXPECT_EQ(form->GetText(TextBox::Processor), "");
}

TEST_F(MainWindowTest, ExitEndsAtOnceWithoutStoringNames)
{
    WriteIni("[Option]\nProcessor=16F84\nFamily=PIC14xx\n");
    // Not under the test's own folder: the child has none.
    const std::string chosen = "/nowhere/chosen.hex";
    // Runs in a child process. The exit code must be 0 and come from Exit itself; falling through
    // to _Exit(3) gives a different code, so a window that does not exit fails the check.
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
    // The child's Browse appended the File section to the parent's settings file, while the
    // processor and family it typed were never written.
    EXPECT_EQ(Ini(),
              "[Option]\nProcessor=16F84\nFamily=PIC14xx\n[File]\nLastFile=" + chosen + "\n");
    const auto form = MakeForm();
    EXPECT_EQ(form->GetText(TextBox::Processor), "16F84");
    EXPECT_EQ(form->GetText(TextBox::Family), "PIC14xx");
    // The stored path comes back even though the file does not exist.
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
    // The dialog starts at the stored last file, not at the Hex File box's text.
    EXPECT_EQ(hexDialogStarts[0], QStringLiteral("/old.hex"));
    EXPECT_EQ(form->HexFilePath(), "/new/does-not-exist.hex");
    EXPECT_EQ(form->GetText(TextBox::HexFile), "/new/does-not-exist.hex");
    // Browse writes the chosen path at once, before any Load and whether or not the file exists.
    EXPECT_EQ(Ini(), "[File]\nLastFile=/new/does-not-exist.hex\n");
}

TEST_F(MainWindowTest, BrowseCancelledChangesNothing)
{
    WriteIni("[File]\nLastFile=/old.hex\n");
    const auto form = MakeForm();
    hexAnswer.clear();
    Control<QPushButton>(*form, "btnHexBrowse")->click();
    // The dialog was shown once and its cancel left box, stored path and settings as they were.
    EXPECT_EQ(hexDialogStarts.size(), 1u);
    EXPECT_EQ(form->HexFilePath(), "/old.hex");
    EXPECT_EQ(form->GetText(TextBox::HexFile), "/old.hex");
    EXPECT_EQ(Ini(), "[File]\nLastFile=/old.hex\n");
}

TEST_F(MainWindowTest, BrowseDrivesRealOpenDialog)
{
    const auto form = MakeForm();
    // Replaces the recording hook with the real open dialog so its title and filters can be
    // checked.
    form->askHexFile = [&form](const QString &start) {
        return OpenHexFileDialog(form.get(), start);
    };
    const QString target = QString::fromStdString(Path("picked.hex"));
    // Cancel runs first, so the empty path checked afterwards is the window's start state and not
    // a leftover of the confirmed run.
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
                // QFileDialog declares accept() protected. Calling it through QDialog is allowed,
                // and virtual dispatch still runs the file dialog's own accept, which takes the
                // typed name.
                static_cast<QDialog *>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
        form->BrowseForHexFile();
        EXPECT_EQ(title, QStringLiteral("Open Hex File"));
        EXPECT_EQ(filters, (QStringList{"Hex Files (*.hex)", "All Files (*)"}));
        // Only the confirmed run sets a path; the cancelled one leaves it empty.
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
    // The maximum is the used count less 29, never below 0: 100 words give 71, 31 give 2, 29 or
    // fewer give 0. At the maximum the 30 rows run one row past the last word.
    for (const Case &c :
         {Case{100, 71}, Case{0, 0}, Case{1, 0}, Case{30, 1}, Case{29, 0}, Case{31, 2}}) {
        SCOPED_TRACE(c.used);
        // Moving the bar to its end and setting Validation to "7" beforehand proves that Load
        // resets both.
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
        // A page is the 30 rows shown at the design size.
        EXPECT_EQ(bar->pageStep(), 30);
        EXPECT_EQ(form->GetText(TextBox::Validation), "Unknown");
        // Each word holds its own address, so a non-empty image shows 0x0000 at row 0 and an empty
        // one shows the blank value.
        EXPECT_EQ(MemoryRows(*form).value(0), c.used > 0 ? QStringLiteral("00000:     0x0000")
                                                         : QStringLiteral("00000:     0x3FFF"));
    }
    // The used count of 0 case is a file without words and raises the "Load" warning; every other
    // size loads silently.
    ASSERT_EQ(messages.size(), 1u) << "only the file without words warns";
    EXPECT_EQ(messages[0].caption, QStringLiteral("Load"));
}

// A path Load cannot read is named with its cause in one box, and nothing
// that was loaded before is lost: image, memory view, listing, Save.
TEST_F(MainWindowTest, LoadOfUnreadablePathNamesFileAndCauseAndKeepsTheImage)
{
    struct Case {
        const char *name;
        std::string path;
        QString cause;
    };
    // A directory with a .hex name makes the open fail with "Is a directory".
    QDir(dir_->path()).mkdir(QStringLiteral("folder.hex"));
    const Case cases[] = {
        {"missing file", Path("gone.hex"), QStringLiteral("No such file or directory")},
        {"folder", Path("folder.hex"), QStringLiteral("Is a directory")},
        {"missing folder", Path("nowhere/x.hex"), QStringLiteral("No such file or directory")},
        {"nothing chosen", "", QStringLiteral("No HEX file is chosen yet")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto form = MakeForm();
        Words words;
        for (std::uint32_t a = 0; a < 100; ++a) {
            words[a] = Goto5;
        }
        Load(*form, words);
        Action(*form, "Validate")->trigger();
        Action(*form, "Disassemble")->trigger();
        const std::vector<std::string> listing = ListingLines(*form);
        // Set-up messages are dropped so the single Load Error box is what gets counted.
        messages.clear();

        // Sets the box directly, bypassing Browse, so even an empty path reaches Load.
        form->SetText(TextBox::HexFile, c.path);
        Action(*form, "Load")->trigger();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].caption, QStringLiteral("Load Error"));
        EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(c.path)));
        // The causes are the system's error texts, except the empty path, which has its own
        // sentence.
        EXPECT_TRUE(messages[0].text.contains(c.cause)) << messages[0].text.toStdString();
        EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Nothing loaded")));
        EXPECT_EQ(form->Memory().usedCount, 100u);
        EXPECT_EQ(form->Memory().words[0], Goto5);
        EXPECT_EQ(MemoryRows(*form).value(0), QStringLiteral("00000:     0x2805"));
        // Still "0": Validate counted no unmatched words among the 100 GOTOs, and the failed Load
        // does not reset it.
        EXPECT_EQ(form->GetText(TextBox::Validation), "0") << "still the loaded image's count";
        EXPECT_EQ(ListingLines(*form), listing);
        // Save stays enabled because the image behind the listing was kept.
        EXPECT_TRUE(Action(*form, "Save")->isEnabled()) << "the listing still matches the image";
    }
}

TEST_F(MainWindowTest, LoadReportsEachBadChecksum)
{
    const auto form = MakeForm();
    const std::string path = Path("bad.hex");
    std::ofstream(path) << ":020000000528D1\n:02000200FF3FBE\n:02000400FF3FFF\n:00000001FF\n";
    hexAnswer = QString::fromStdString(path);
    // Browse alone does not load; LoadHexFile is called directly instead of through the menu
    // action.
    form->BrowseForHexFile();
    form->LoadHexFile();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, QStringLiteral("Parser Error"));
    // One box for the one bad record, naming its line in the file.
    EXPECT_EQ(messages[0].text, QStringLiteral("Checksum error at line 3"));
    // The records before the bad one still load.
    EXPECT_EQ(MemoryRows(*form).value(0), QStringLiteral("00000:     0x2805"));
}

TEST_F(MainWindowTest, MemoryViewFollowsScrollBar)
{
    const auto form = MakeForm();
    // Words at 12 and 99 make a used count of 100, the highest address plus one, so the bar's
    // maximum is 71.
    Words words{{12, 0x283}, {99, 0x3FFF}};
    Load(*form, words);
    auto *bar = Control<QScrollBar>(*form, "sbMemory");
    auto *pane = Control<QPlainTextEdit>(*form, "reMemory");
    EXPECT_EQ(MemoryRows(*form).value(12), QStringLiteral("00012:     0x0283"));

    // The pane is redrawn from the image on every scroll, so this appended text must disappear.
    pane->appendPlainText(QStringLiteral("typed by the user"));
    struct Case {
        QAbstractSlider::SliderAction action;
        int firstRow;
    };
    // Single steps move one row, page steps 30, and ToMaximum goes to 71. Each case starts where
    // the one before ended.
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
    // At 71 the rows run from 71 to 100. Row 100 is past the loaded words and shows the blank
    // value.
    EXPECT_EQ(MemoryRows(*form).last(), QStringLiteral("00100:     0x3FFF"))
        << "the last row lies one past the loaded words";
    EXPECT_FALSE(pane->toPlainText().contains(QStringLiteral("typed")));

    // The wheel over the pane turns the scroll bar.
    bar->setValue(10);
    // A wheel delta of -120 is one notch toward the user, which scrolls down.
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
    // From 10: Down gives 11, PageDown 41, Up on the pane 40, PageUp 10 and PageDown 40. Keys on
    // the pane reach the bar too.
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
    // A single word at 0x7FFFF makes the used count the highest address plus one, which equals
    // MemoryWords.
    Load(*form, {{0x7FFFF, 0x1234}});
    EXPECT_EQ(form->Memory().usedCount, MemoryWords);
    auto *bar = Control<QScrollBar>(*form, "sbMemory");
    // Example: with MemoryWords 524288 the maximum is 524259, 29 below the end, as in the smaller
    // images.
    EXPECT_EQ(bar->maximum(), static_cast<int>(MemoryWords) - 29);
    bar->setValue(100000);
    // Past 99999 the row number grows to six digits instead of being cut.
    EXPECT_EQ(MemoryRows(*form).first(), QStringLiteral("100000:     0x3FFF"));
    bar->setValue(bar->maximum());
    const QStringList rows = MemoryRows(*form);
    // At the maximum the 30th row would be past the image, so only 29 rows are shown.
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
    // The first `unmatched` of 32 words are bad. Nine stay silent and ten raise the box, so the
    // warning starts at exactly ten.
    for (const Case &c : {Case{0, false}, Case{9, false}, Case{10, true}, Case{32, true}}) {
        SCOPED_TRACE(c.unmatched);
        messages.clear();
        const auto form = MakeForm();
        Words words;
        for (std::uint32_t a = 0; a < 32; ++a) {
            words[a] = a < c.unmatched ? bad : Goto5;
        }
        Load(*form, words);
        // Disassemble stays off after a Load until a Validate has chosen the instruction set.
        EXPECT_FALSE(Action(*form, "Disassemble")->isEnabled());
        Action(*form, "Validate")->trigger();
        EXPECT_EQ(form->GetText(TextBox::Validation), std::to_string(c.unmatched));
        EXPECT_TRUE(Action(*form, "Disassemble")->isEnabled());
        EXPECT_EQ(form->SelectedSet(), &InstructionSetOf(Family::Pic16xx14Bit));
        // 32 words at 16 per progress step give 2 steps, and the bar ends at its maximum.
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
    // A different case, a trailing space or an empty box all fail to name a family: the text must
    // match a list entry exactly.
    for (const char *text : {"pic16xx (14bit)", "PIC16xx (14bit) ", ""}) {
        messages.clear();
        form->SetText(TextBox::Family, text);
        Action(*form, "Validate")->trigger();
        EXPECT_EQ(form->GetText(TextBox::Validation), "Unknown") << text;
        EXPECT_FALSE(Action(*form, "Disassemble")->isEnabled()) << "no family ever named";
        EXPECT_EQ(form->SelectedSet(), nullptr);
        ASSERT_EQ(messages.size(), 1u) << "an unknown family is said, not ignored";
        EXPECT_EQ(messages[0].caption, QStringLiteral("Validation"));
        // The box lists the known families so the user can see what is accepted.
        EXPECT_TRUE(messages[0].text.contains(QStringLiteral("PIC10xx")));
    }
    messages.clear();
    form->SetText(TextBox::Family, "PIC12xx");
    Action(*form, "Validate")->trigger();
    EXPECT_EQ(form->SelectedSet(), &InstructionSetOf(Family::Pic12xx));
    EXPECT_TRUE(Action(*form, "Disassemble")->isEnabled());
    EXPECT_TRUE(messages.empty());
    // A later unknown family clears the set chosen before, so Disassemble cannot go on with
    // PIC12xx.
    form->SetText(TextBox::Family, "no such family");
    Action(*form, "Validate")->trigger();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(form->GetText(TextBox::Validation), "Unknown");
    EXPECT_FALSE(Action(*form, "Disassemble")->isEnabled())
        << "Disassemble would use PIC12xx while the box names another";
}

TEST_F(MainWindowTest, EmptyImageValidatesAndListsWithoutBusyBar)
{
    const auto form = MakeForm();
    // With no words loaded Validate still runs and finds 0 unmatched.
    Action(*form, "Validate")->trigger();
    EXPECT_EQ(form->GetText(TextBox::Validation), "0");
    EXPECT_TRUE(Action(*form, "Disassemble")->isEnabled());
    auto *bar = Control<QProgressBar>(*form, "pbStatus");
    EXPECT_EQ(form->ProgressMaximum(), 0);
    // QProgressBar shows a busy indicator when minimum equals maximum, so a zero-step run must
    // still leave a non-empty range.
    EXPECT_LT(bar->minimum(), bar->maximum()) << "an empty range would show a busy bar";
    EXPECT_EQ(bar->value(), bar->minimum());
    Action(*form, "Disassemble")->trigger();
    const std::vector<std::string> lines = ListingLines(*form);
    // 22 header lines, a blank line and END: an empty image lists no org block.
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[22], "");
    EXPECT_EQ(lines[23], "    END");
    EXPECT_TRUE(messages.empty());
}

// The bar must move while the command runs, with no events processed, yet
// not be painted for every one of its steps.
TEST_F(MainWindowTest, ProgressBarIsPaintedWhileCommandsRun)
{
    // Counts every paint event that reaches the bar. It returns false so the events are still
    // delivered and the bar still paints.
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
    // Flushes paints left over from Load so only those caused by the command are counted.
    QCoreApplication::processEvents();
    auto *bar = Control<QProgressBar>(*form, "pbStatus");
    bar->installEventFilter(&counter);
    // With no minimum interval, every change of the bar's look may paint, and the count shows how
    // many there were.
    form->progressPaintInterval = 0; // every visible change, however fast the machine
    form->ValidateImage();
    // 0x10000 words at 16 per step give 4096 steps.
    const int steps = 0x10000 / 16;
    EXPECT_GE(counter.paints, 20);
    EXPECT_LE(counter.paints, bar->width() + 10);
    // At least 20 paints prove the bar moved during the run. No more than one per pixel of width,
    // and fewer than half the steps, prove that steps too small to see were not painted.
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
    // Words 1 to 4 hold the blank value, so the listing has an org block at 0 and another at 5.
    Load(*form, {{0, Goto5}, {1, 0x3FFF}, {2, 0x3FFF}, {3, 0x3FFF}, {4, 0x3FFF}, {5, Movlw20}});
    EXPECT_FALSE(Action(*form, "Disassemble")->isEnabled());
    Action(*form, "Disassemble")->trigger();
    // QAction::trigger() does nothing while the action is disabled, so no listing is made.
    EXPECT_EQ(form->Listing()->lineCount(), 0) << "a disabled item does nothing";
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();

    const std::vector<std::string> lines = ListingLines(*form);
    // 22 header lines followed by 10 lines for the two org blocks and END.
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[2], "; Created By: Orvane");
    EXPECT_EQ(lines[4], std::string("; Version: ") + ProgramVersion);
    // Only the start is checked, since the date and time change from run to run.
    EXPECT_EQ(lines[6].rfind("; Created On: ", 0), 0u);
    EXPECT_EQ(lines[11], "    LIST P=16F84A");
    const std::vector<std::string> code(lines.begin() + 22, lines.end());
    EXPECT_EQ(code,
              (std::vector<std::string>{"", "    org    0x0", "", "    GOTO 0x0005", "",
                                        "    org    0x5", "", "    MOVLW 0x20", "", "    END"}));
    EXPECT_TRUE(Action(*form, "Save")->isEnabled());

    // A later load keeps Disassemble but clears the listing of the old image,
    // and Save waits until the listing is made from the new one.
    Load(*form, {{0, Movlw20}});
    EXPECT_TRUE(Action(*form, "Disassemble")->isEnabled());
    EXPECT_FALSE(Action(*form, "Save")->isEnabled());
    EXPECT_EQ(form->Listing()->lineCount(), 0);
}

// A PIC18 file loaded while the family box named a 12/14-bit family lists
// every word once a PIC18 family is chosen, 0x3FFF included (the 14-bit
// blank value, which the word image alone would drop), plain and symbolic.
TEST_F(MainWindowTest, Pic18FileListsEveryWordPlainAndSymbolic)
{
    const auto form = MakeForm();
    form->SetText(TextBox::Processor, "18F4550");
    form->SetText(TextBox::Family, "PIC16xx (14bit)");
    // INCFSZ 0xFF, F, BANKED / MOVWF PORTB, ACCESS / RETURN
    Load(*form, {{0, 0x3FFF}, {1, 0x6E81}, {2, 0x0012}}, "p18.hex");
    form->SetText(TextBox::Family, "PIC18xxx (16bit)");
    Action(*form, "Validate")->trigger();
    ASSERT_TRUE(Action(*form, "Disassemble")->isEnabled());
    Action(*form, "SymbolicListing")->setChecked(false);
    Action(*form, "Disassemble")->trigger();
    const std::vector<std::string> plain = ListingLines(*form);
    const std::vector<std::string> code{"    INCFSZ 0xFF, F, BANKED", "    MOVWF 0x81, ACCESS",
                                        "    RETURN"};
    // std::search finds the three lines one after another, in that order.
    const auto at = std::search(plain.begin(), plain.end(), code.begin(), code.end());
    EXPECT_NE(at, plain.end()) << "every word, in order";

    Action(*form, "SymbolicListing")->setChecked(true);
    Action(*form, "Disassemble")->trigger();
    const std::vector<std::string> named = ListingLines(*form);
    const auto has = [&named](std::string_view part) {
        return std::any_of(named.begin(), named.end(), [part](const std::string &line) {
            return line.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("    #include <p18f4550.inc>"));
    EXPECT_TRUE(has("    INCFSZ 0xFF, F, BANKED"));
    EXPECT_TRUE(has("    MOVWF PORTB, ACCESS"));
    // Put back unchecked, since the choice is stored in the settings.
    Action(*form, "SymbolicListing")->setChecked(false);
}

TEST_F(MainWindowTest, SaveWritesEveryLineEndedByLineEnd)
{
    const auto form = MakeForm();
    Load(*form, {{0, Goto5}, {1, Movlw20}}, "blink.hex");
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();

    // An empty answer is Cancel: the proposal is recorded but nothing is written.
    listingAnswer.clear();
    Action(*form, "Save")->trigger();
    ASSERT_EQ(listingDialogProposals.size(), 1u);
    // The proposal is the HEX file's path with .asm in place of .hex.
    EXPECT_EQ(listingDialogProposals[0], QString::fromStdString(Path("blink.asm")));
    EXPECT_FALSE(Slurp(Path("blink.asm")).has_value()) << "cancelled";

    listingAnswer = QString::fromStdString(Path("out.asm"));
    // An existing file is replaced whole, not appended to.
    std::ofstream(Path("out.asm")) << "old content";
    Action(*form, "Save")->trigger();
    std::string expected;
    for (const std::string &line : ListingLines(*form)) {
        expected += line + "\n";
    }
    EXPECT_EQ(Slurp(Path("out.asm")), expected);
    EXPECT_TRUE(messages.empty());
}

// View > Symbolic Listing changes the listing on screen at once and what
// every later Disassemble makes; it is remembered; File > Save writes what is
// shown.
TEST_F(MainWindowTest, SymbolicSwitchChangesNextDisassembleAndSaveWritesIt)
{
    const auto form = MakeForm();
    form->SetText(TextBox::Processor, "16F84A");
    // BSF STATUS,RP0 / MOVWF 0x06 / GOTO 2: a bank-1 write of TRISB.
    Load(*form, {{0, 0x1683}, {1, 0x0086}, {2, 0x2802}}, "bank.hex");
    Action(*form, "Validate")->trigger();
    QAction *symbolic = Action(*form, "SymbolicListing");
    // The menu item is a checkable toggle whose state is the listing style.
    ASSERT_TRUE(symbolic->isCheckable());
    EXPECT_FALSE(symbolic->isChecked()) << "the plain listing is the default";

    Action(*form, "Disassemble")->trigger();
    const std::vector<std::string> plain = ListingLines(*form);
    EXPECT_NE(std::find(plain.begin(), plain.end(), "    MOVWF 0x06"), plain.end());

    // trigger() flips the check, and the listing is made again straight away in the new style.
    symbolic->trigger();
    EXPECT_TRUE(symbolic->isChecked());
    EXPECT_NE(ListingLines(*form), plain) << "the switch makes the listing again";
    // Remade at once, so the title carries no out-of-date mark.
    EXPECT_EQ(Control<QGroupBox>(*form, "GroupBox3")->title(), QStringLiteral("Disassemby"));
    // The choice is written to the settings at once, not only on close.
    EXPECT_NE(Ini().value_or("").find("SymbolicListing=1"), std::string::npos);

    Action(*form, "Disassemble")->trigger();
    const std::vector<std::string> named = ListingLines(*form);
    const auto has = [&named](std::string_view part) {
        return std::any_of(named.begin(), named.end(), [part](const std::string &line) {
            return line.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("MOVWF   TRISB"));
    // Either form is accepted, since the name of the bit may or may not be known for the part.
    EXPECT_TRUE(has("BSF     STATUS, RP0") || has("BSF     STATUS, 0x05"));
    EXPECT_TRUE(has("label_0002:"));
    EXPECT_FALSE(has("MOVWF 0x06"));

    listingAnswer = QString::fromStdString(Path("named.asm"));
    Action(*form, "Save")->trigger();
    std::string expected;
    for (const std::string &line : named) {
        expected += line + "\n";
    }
    EXPECT_EQ(Slurp(Path("named.asm")), expected);

    symbolic->trigger();
    Action(*form, "Disassemble")->trigger();
    std::vector<std::string> again = ListingLines(*form);
    // Only the creation time may differ between two plain listings.
    ASSERT_EQ(again.size(), plain.size());
    again[6] = plain[6];
    EXPECT_EQ(again, plain);
    EXPECT_TRUE(messages.empty());
}

// The pane shows the listing model itself, and Save writes the model: text
// that reaches the pane afterwards is not saved.
TEST_F(MainWindowTest, SaveWritesTheListingModelNotThePane)
{
    const auto form = MakeForm();
    Load(*form, {{0, Goto5}, {1, Movlw20}});
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    // A shared pointer to a const Listing: the pane holds the model itself and cannot change it.
    const std::shared_ptr<const orvane::Listing> shown = form->Listing()->listing();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->LineCount(), 29u);
    EXPECT_EQ(shown->Kind(25), LineKind::Instruction);
    EXPECT_EQ(shown->Address(25), 0u);
    const std::string model(shown->Bytes());

    // AppendLine adds to what the view shows, not to the model behind it.
    form->AppendLine(Pane::Listing, "typed into the pane");
    EXPECT_EQ(form->Listing()->lineCount(), 30);
    EXPECT_EQ(shown->LineCount(), 29u) << "the shown model is never changed";

    listingAnswer = QString::fromStdString(Path("model.asm"));
    Action(*form, "Save")->trigger();
    // Saved bytes equal the model's bytes as taken before the append.
    EXPECT_EQ(Slurp(Path("model.asm")), model);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, SaveFailureNamesFileAndCause)
{
    const auto form = MakeForm();
    Load(*form, {{0, Goto5}});
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    // A folder named like the target makes the write fail with "Is a directory".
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
        // The box names the chosen path as well as the system's cause.
        EXPECT_TRUE(messages[0].text.contains(listingAnswer)) << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.contains(c.cause)) << messages[0].text.toStdString();
    }
}

TEST_F(MainWindowTest, SaveDrivesRealSaveDialog)
{
    const auto form = MakeForm();
    Load(*form, {{0, Goto5}}, "prog.hex");
    // Called directly, not through the actions, since only the dialog is under test here.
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
        // selectedFiles() reports the name the dialog opened with, the HEX file's name with .asm.
        proposed = dialog->selectedFiles();
        TypeFileName(dialog, target);
        static_cast<QDialog *>(dialog)->accept();
    });
    form->SaveListing();
    EXPECT_EQ(title, QStringLiteral("Save Listing"));
    EXPECT_EQ(filters, (QStringList{"Assembler Files (*.asm)", "All Files (*)"}));
    EXPECT_EQ(proposed, QStringList{QString::fromStdString(Path("prog.asm"))});
    // The file exists afterwards, so the typed name reached the save.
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
             // Installs the real box on this form. The next two cases call f.MessageBox on the
             // same form and rely on this hook still being in place.
             f.showMessage = [&f](const QString &text, const QString &caption) {
                 ShowMessageBox(&f, text, caption);
             };
             f.MessageBox("Checksum error at line 7", "Parser Error");
         },
         "Parser Error", "Checksum error at line 7", QMessageBox::Warning},
        {[](MainWindow &f) { f.MessageBox("ok", "Load Error"); }, "Load Error", "ok",
         QMessageBox::Warning},
        {[](MainWindow &f) { f.MessageBox("Read as INHX16", "HEX Format"); }, "HEX Format",
         "Read as INHX16", QMessageBox::Information},
        {[](MainWindow &f) { ShowExceptionBox(&f, QStringLiteral("out of luck")); }, "Orvane",
         "out of luck", QMessageBox::Critical},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        QString caption;
        QString text;
        // Starts at an icon none of the cases expects, so a box that was never seen fails the icon
        // check.
        QMessageBox::Icon icon = QMessageBox::Question;
        QMessageBox::StandardButtons buttons;
        AnswerNextModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            // Wide enough that the title bar need not cut the caption.
            EXPECT_GT(box->width(), box->fontMetrics().horizontalAdvance(box->windowTitle()) + 100);
            // Clicking OK closes the box, and the call in c.show returns.
            box->button(QMessageBox::Ok)->click();
        });
        c.show(*form);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(icon, c.icon);
        // OK is the only button each box offers.
        EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
}

TEST_F(MainWindowTest, ExceptionInCommandIsShownAndProgramGoesOn)
{
    const auto form = MakeForm();
    // Keeps the recording hook to put back after the throwing one.
    const auto working = form->askHexFile;
    // An exception from inside a command is caught by the window and handed to showException
    // instead of ending the program.
    form->askHexFile = [](const QString &) -> QString { throw std::runtime_error("disk on fire"); };
    Control<QPushButton>(*form, "btnHexBrowse")->click();
    form->askHexFile = working;
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions[0], QStringLiteral("disk on fire"));
    Load(*form, {{0, Goto5}});
    // The same window loads normally afterwards.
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
    // qApp is an OrvaneApplication, whose showException hook receives exceptions escaping any
    // event handler.
    auto *application = qobject_cast<OrvaneApplication *>(qApp);
    ASSERT_NE(application, nullptr);
    std::vector<QString> shown;
    const auto saved = application->showException;
    application->showException = [&shown](const QString &message) { shown.push_back(message); };
    QEvent direct(QEvent::User);
    // One event sent directly and one posted through the event loop. Both throw and both must be
    // caught.
    QCoreApplication::sendEvent(&thrower, &direct);
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    // The hook is put back before the checks, so a failed expectation does not leave it pointing
    // at the local vector.
    application->showException = saved;
    EXPECT_EQ(shown, (std::vector<QString>{"thrown by a handler", "thrown by a handler"}));
}

TEST_F(MainWindowTest, AboutBoxShowsVersionAndClosesByEnterOrCloseBox)
{
    const auto form = MakeForm();
    AboutDialog about(form.get());
    // Makes the About action show this dialog instead of making its own, so the test can inspect
    // it.
    form->SetAboutDialog(&about);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    // The dialog has a fixed size.
    EXPECT_EQ(about.size(), QSize(298, 213));
    struct Case {
        const char *name;
        QString text;
    };
    for (const Case &c :
         {Case{"ProductName", "Orvane"},
          Case{"Version", QStringLiteral("Version: ") + QLatin1String(ProgramVersion)},
          Case{"License", "Released under the MIT License"},
          Case{"Label1", QStringLiteral("visit us at: ") + QString::fromUtf8(UpdateHost)}}) {
        auto *label = about.findChild<QLabel *>(QLatin1String(c.name));
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(label->text(), c.text);
    }
    // Only checked to be non-empty, since its wording is not fixed here.
    EXPECT_FALSE(about.findChild<QLabel *>(QStringLiteral("Copyright"))->text().isEmpty());
    EXPECT_FALSE(about.findChild<QLabel *>(QStringLiteral("ProgramIcon"))->pixmap().isNull());

    // Set before showing About to prove that the dialog leaves the window's boxes as they were.
    form->SetText(TextBox::Processor, "16F84");
    for (bool byEnter : {true, false}) {
        bool sawAbout = false;
        AnswerNextModal([&](QWidget *modal) {
            sawAbout = modal == &about;
            if (byEnter) {
                // Return presses the default button, which closes the dialog.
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

// ---- beyond the design ----

// Mend: a listing made from one file is never saved under another's name.
TEST_F(MainWindowTest, LoadAfterListingDisablesSaveUntilNextDisassemble)
{
    const auto form = MakeForm();
    // Each Load writes a HEX file under its own name, so the later proposal can show which file
    // the listing came from.
    Load(*form, {{0, Goto5}}, "first.hex");
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    ASSERT_FALSE(ListingLines(*form).empty());
    ASSERT_TRUE(Action(*form, "Save")->isEnabled());

    Load(*form, {{0, Movlw20}, {1, Movlw20}}, "second.hex");
    EXPECT_FALSE(Action(*form, "Save")->isEnabled());
    EXPECT_TRUE(ListingLines(*form).empty()) << "another file's listing does not stay";
    // The Save shortcut sent to the window must do nothing while the action is disabled.
    QTest::keySequence(form.get(), QKeySequence::Save);
    EXPECT_TRUE(listingDialogProposals.empty()) << "Ctrl+S with Save disabled does nothing";

    Action(*form, "Disassemble")->trigger();
    listingAnswer.clear();
    Action(*form, "Save")->trigger();
    ASSERT_EQ(listingDialogProposals.size(), 1u);
    // The proposal follows the file now loaded.
    EXPECT_EQ(listingDialogProposals[0], QString::fromStdString(Path("second.asm")));

    // Browsing to a third file without loading it changes nothing of that.
    hexAnswer = QString::fromStdString(Path("third.hex"));
    // Browse changes the box and the stored path but not the loaded image, so the listing still
    // belongs to second.hex.
    form->BrowseForHexFile();
    Action(*form, "Save")->trigger();
    EXPECT_EQ(listingDialogProposals.back(), QString::fromStdString(Path("second.asm")));
}

// Mend: the window never shows one family while Disassemble would use another.
TEST_F(MainWindowTest, FamilyChangeDisablesDisassembleUntilValidate)
{
    struct Case {
        const char *name;
        std::function<void(MainWindow &, QComboBox *)> change;
        bool disassembleStays;
    };
    // Index 4 is "PIC10xx" in the list. "typed, then typed back" deletes the closing parenthesis
    // and types it again, so the text ends as it was; an edit still disables Disassemble. Only
    // SetText with the same text keeps it.
    const Case cases[] = {
        {"chosen from the list", [](MainWindow &, QComboBox *box) { box->setCurrentIndex(4); },
         false},
        {"typed",
         [](MainWindow &, QComboBox *box) {
             box->lineEdit()->clear();
             QTest::keyClicks(box->lineEdit(), "PIC12xx");
         },
         false},
        {"typed, then typed back",
         [](MainWindow &, QComboBox *box) {
             QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
             QTest::keyClick(box->lineEdit(), Qt::Key_ParenRight);
         },
         false},
        {"set to the same text",
         [](MainWindow &f, QComboBox *) { f.SetText(TextBox::Family, "PIC16xx (14bit)"); }, true},
        {"processor changed",
         [](MainWindow &f, QComboBox *) { f.SetText(TextBox::Processor, "16F628A"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto form = MakeForm();
        // The image and family are fresh for each case, so every change starts from an enabled
        // Disassemble.
        Load(*form, {{0, 0x0000}, {1, Goto5}});
        Action(*form, "Validate")->trigger();
        ASSERT_TRUE(Action(*form, "Disassemble")->isEnabled());
        auto *box = Control<QComboBox>(*form, "cbFamily");
        c.change(*form, box);
        EXPECT_EQ(Action(*form, "Disassemble")->isEnabled(), c.disassembleStays);
        if (!c.disassembleStays) {
            // Called directly, bypassing the disabled action, and still refused.
            form->DisassembleImage();
            EXPECT_EQ(form->Listing()->lineCount(), 0) << "not even called directly";
            Action(*form, "Validate")->trigger();
            EXPECT_TRUE(Action(*form, "Disassemble")->isEnabled());
            // After the new Validate, the chosen set is the 14-bit one exactly when the box names
            // that family.
            EXPECT_EQ(std::string(form->SelectedSet() == &InstructionSetOf(Family::Pic16xx14Bit)
                                      ? "PIC16xx (14bit)"
                                      : "other"),
                      form->GetText(TextBox::Family) == "PIC16xx (14bit)" ? "PIC16xx (14bit)"
                                                                          : "other");
        }
    }
}

// Mend: what Load reads is what the Hex File box shows; the result boxes and
// the memory pane take no typing, and Tab leaves them.
TEST_F(MainWindowTest, ResultBoxesAndHexFileBoxAreReadOnly)
{
    WriteIni("[File]\nLastFile=/stored.hex\n");
    const auto form = MakeForm();
    struct Case {
        const char *name;
        std::function<QString()> text;
    };
    auto *hexFile = Control<QLineEdit>(*form, "eHexFile");
    auto *validation = Control<QLineEdit>(*form, "eValidation");
    auto *memory = Control<QPlainTextEdit>(*form, "reMemory");
    const Case cases[] = {
        {"eHexFile", [hexFile] { return hexFile->text(); }},
        {"eValidation", [validation] { return validation->text(); }},
        {"reMemory", [memory] { return memory->toPlainText(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *widget = Control<QWidget>(*form, c.name);
        const QString before = c.text();
        widget->setFocus();
        // Typing, Backspace and paste are all ignored, so the text stays as it was.
        QTest::keyClicks(widget, "xyz");
        QTest::keyClick(widget, Qt::Key_Backspace);
        QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(c.text(), before);
    }
    // The stored path is still what Load would read.
    EXPECT_EQ(form->HexFilePath(), "/stored.hex");

    // Tab moves on from the memory pane instead of typing a tab into it.
    form->activateWindow();
    memory->setFocus();
    QTest::keyClick(memory, Qt::Key_Tab);
    EXPECT_FALSE(memory->toPlainText().contains(QLatin1Char('\t')));
    EXPECT_FALSE(memory->hasFocus());
}

TEST_F(MainWindowTest, StartupArgumentsAreParsedBeforeAnyWindow)
{
    using Action = StartupArguments::Action;
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::string file;
        bool early; // answered without a display
    };
    // "--" ends the options, so "--help" after it is a file name. A second file is an error that
    // keeps the first. An empty argument is an error. Help and version win over a file and are the
    // only cases answered without a display.
    const Case cases[] = {
        {{}, Action::Run, "", false},
        {{"blink.hex"}, Action::Run, "blink.hex", false},
        {{"--help"}, Action::Help, "", true},
        {{"-h"}, Action::Help, "", true},
        {{"blink.hex", "--version"}, Action::Version, "blink.hex", true},
        {{"-v"}, Action::Version, "", true},
        {{"--", "--help"}, Action::Run, "--help", false},
        {{"--frobnicate"}, Action::Error, "", false},
        {{"a.hex", "b.hex"}, Action::Error, "a.hex", false},
        {{""}, Action::Error, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const StartupArguments parsed = ParseStartupArguments(c.arguments);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.file, c.file);
        // An error always comes with a message; every other action comes with none.
        EXPECT_EQ(parsed.error.empty(), c.action != Action::Error);
        EXPECT_EQ(WantsHelpOrVersion(c.arguments), c.early);
    }
    EXPECT_EQ(VersionText(), std::string("orvane ") + ProgramVersion + "\n");
    EXPECT_NE(UsageText().find("FILE.hex"), std::string::npos);
}

// The file of the command line, a dropped file, File > Open and a recent
// file all put the file in the Hex File box and load it.
TEST_F(MainWindowTest, EveryWayToOpenAFileLoadsIt)
{
    struct Case {
        const char *name;
        std::function<void(MainWindowTest &, MainWindow &, const std::string &)> open;
    };
    // Each case opens the same file a different way; the checks after it must not depend on the
    // way.
    const Case cases[] = {
        {"file argument (relative)",
         [](MainWindowTest &, MainWindow &f, const std::string &path) {
             // A relative name is resolved against the current folder when LoadFile runs, so the
             // folder is changed around the call and restored afterwards.
             const QString old = QDir::currentPath();
             QDir::setCurrent(QFileInfo(QString::fromStdString(path)).absolutePath());
             f.LoadFile(QFileInfo(QString::fromStdString(path)).fileName());
             QDir::setCurrent(old);
         }},
        {"File > Open",
         [](MainWindowTest &t, MainWindow &f, const std::string &path) {
             t.hexAnswer = QString::fromStdString(path);
             QTest::keySequence(&f, QKeySequence::Open);
         }},
        {"drop",
         [](MainWindowTest &, MainWindow &f, const std::string &path) {
             QMimeData data;
             data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
             // A drop is only sent after its drag enter was accepted, as a real drag would be.
             QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton,
                                   Qt::NoModifier);
             QCoreApplication::sendEvent(&f, &enter);
             ASSERT_TRUE(enter.isAccepted());
             QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton,
                             Qt::NoModifier);
             QCoreApplication::sendEvent(&f, &drop);
         }},
        {"recent file",
         [](MainWindowTest &t, MainWindow &f, const std::string &) {
             QMenu *recent = f.findChild<QMenu *>(QStringLiteral("RecentFiles"));
             ASSERT_NE(recent, nullptr);
             // Two entries: listed.hex, loaded just before and so first, and opened.hex from the
             // written settings.
             ASSERT_EQ(recent->actions().size(), 2);
             EXPECT_EQ(recent->actions()[0]->data().toString(),
                       QString::fromStdString(t.Path("listed.hex")));
             recent->actions()[1]->trigger();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each time so stored recent files and processor names do not carry over between
        // cases.
        QFile::remove(QString::fromStdString(SettingsFilePath()));
        const std::string path = Path("opened.hex");
        ASSERT_TRUE(test::WriteHexFile(path, {{0, Movlw20}, {1, Goto5}, {2, Goto5}}));
        if (std::string(c.name) == "recent file") {
            // Writes the recent list before the window starts, so the menu holds the file to open.
            WriteIni("[Recent]\nFile1=" + path + "\n");
        }
        const auto form = MakeForm();
        // Another file's listing is on screen when the file is opened.
        Load(*form, {{0, Goto5}, {0x1C, Goto5}}, "listed.hex");
        Action(*form, "Validate")->trigger();
        Action(*form, "Disassemble")->trigger();
        ASSERT_GT(form->Listing()->lineCount(), 0);
        identifyOffers = 0;
        c.open(*this, *form, path);
        // One step: loaded, the processor offered, validated and listed.
        EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Listed 3 words as ")))
            << form->StatusText().toStdString();
        // The Processor box already holds the part the earlier listing used, so no identify offer
        // is made.
        EXPECT_EQ(identifyOffers, 0) << "the box names the part the listing before took";
        EXPECT_EQ(form->HexFilePath(), path);
        // Mend: the old listing goes, so nothing acts on it any more.
        EXPECT_TRUE(Action(*form, "Save")->isEnabled());
        form->findChild<QLineEdit *>(QStringLiteral("FindText"))->setText(QStringLiteral("0x1C"));
        Action(*form, "FindNext")->trigger();
        EXPECT_EQ(form->StatusText(), QStringLiteral("Not found: \"0x1C\""));
        addressAnswer = QStringLiteral("1");
        form->GoToAddress();
        // Address 1 is the first GOTO 0x0005 line of the new listing. The status gives line
        // numbers counted from 1, hence the +1.
        EXPECT_EQ(form->StatusText(), QStringLiteral("Address 0x0001: listing line %1")
                                          .arg(LineWith(*form->Listing(), "    GOTO 0x0005") + 1));
        addressAnswer = QStringLiteral("0x1C");
        form->GoToAddress();
        // 0x1C was inside the old image but lies past the new one's 3 words.
        EXPECT_EQ(form->StatusText(),
                  QStringLiteral("Address 0x001C: past the end of the loaded image (3 words)"));
        EXPECT_EQ(form->GetText(TextBox::HexFile), path);
        EXPECT_EQ(form->Memory().usedCount, 3u);
        EXPECT_EQ(MemoryRows(*form).value(0), QStringLiteral("00000:     0x3020"));
        EXPECT_EQ(ReadProfileString(SettingsFilePath(), "File", "LastFile", ""), path);
        EXPECT_EQ(form->RecentFiles().value(0), QString::fromStdString(path));
    }
}

TEST_F(MainWindowTest, DropOfSeveralOrNonLocalFilesIsRefused)
{
    const auto form = MakeForm();
    // Two local files, one remote URL and no URL at all: each must be refused.
    for (const QList<QUrl> &urls :
         {QList<QUrl>{QUrl::fromLocalFile("/a.hex"), QUrl::fromLocalFile("/b.hex")},
          QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.hex"))}, QList<QUrl>{}}) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // Events are created accepted, so the flag is cleared first to make the check below mean
        // something.
        enter.setAccepted(false);
        QCoreApplication::sendEvent(form.get(), &enter);
        EXPECT_FALSE(enter.isAccepted()) << urls.size();
    }
}

TEST_F(MainWindowTest, RecentFilesKeepTheLastFiveNewestFirst)
{
    std::vector<std::string> paths;
    {
        const auto form = MakeForm();
        for (int i = 0; i < 7; ++i) {
            const std::string name = "r" + std::to_string(i) + ".hex";
            Load(*form, {{0, Goto5}}, name.c_str());
            paths.push_back(Path(name.c_str()));
        }
        // After r0 to r6 the list is r6, r5, r4, r3, r2. Loading r4 again moves it to the top with
        // no duplicate, giving r4, r6, r5, r3, r2.
        Load(*form, {{0, Goto5}},
             "r4.hex"); // again: moves to the top, not twice in
        EXPECT_EQ(form->RecentFiles(),
                  (QStringList{QString::fromStdString(paths[4]), QString::fromStdString(paths[6]),
                               QString::fromStdString(paths[5]), QString::fromStdString(paths[3]),
                               QString::fromStdString(paths[2])}));
        EXPECT_EQ(ReadProfileString(SettingsFilePath(), "Recent", "File1", ""), paths[4]);
        // File1 is the newest and File5 the oldest entry kept.
        EXPECT_EQ(ReadProfileString(SettingsFilePath(), "Recent", "File5", ""), paths[2]);
        // A file that cannot be read does not join them.
        form->SetText(TextBox::HexFile, Path("gone.hex"));
        Action(*form, "Load")->trigger();
        // Only files that loaded are added.
        EXPECT_EQ(form->RecentFiles().size(), 5);
    }
    const auto form = MakeForm();
    EXPECT_EQ(form->RecentFiles().value(0), QString::fromStdString(paths[4]));
    auto *recent = form->findChild<QMenu *>(QStringLiteral("RecentFiles"));
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->actions().size(), 5);
    // The menu shows an access number and the file name, not the whole path.
    EXPECT_EQ(recent->actions()[0]->text(), QStringLiteral("&1 r4.hex"));
    EXPECT_TRUE(recent->isEnabled());
}

TEST_F(MainWindowTest, StatusTextSaysWhatEachCommandDid)
{
    const auto form = MakeForm();
    EXPECT_EQ(form->StatusText(), QString()) << "nothing at start: the design's look";
    const std::string path = Path("blink.hex");
    std::ofstream(path) << ":020000000528D1\n:02000200FF3FBE\n:02000400FF3FFF\n"
                           ":02000600FF3FFF\n:00000001FF\n";
    hexAnswer = QString::fromStdString(path);
    form->BrowseForHexFile();
    Action(*form, "Load")->trigger();
    // The second word holds the blank value: erased memory, not counted.
    EXPECT_EQ(form->StatusText(), QStringLiteral("1 word from blink.hex, 2 checksum errors"));
    Words many;
    for (std::uint32_t a = 0; a < 1024; ++a) {
        many[a] = a == 0 ? UnmatchedWord() : Goto5;
    }
    Load(*form, many, "blink.hex");
    // The count uses a comma as thousands separator: 1024 shows as "1,024".
    EXPECT_EQ(form->StatusText(), QStringLiteral("1,024 words from blink.hex"));
    QTest::keyClick(form.get(), Qt::Key_E, Qt::ControlModifier); // Validate
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Validated 1,024 words as PIC16xx (14bit): 1 unmatched"));
    QTest::keyClick(form.get(), Qt::Key_D, Qt::ControlModifier); // Disassemble
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Listed 1,024 words as PIC16xx (14bit): %1 lines; no processor "
                             "given, so for 16F84A, the family's default")
                  .arg(QLocale(QLocale::English).toString(form->Listing()->lineCount())));
    listingAnswer = QString::fromStdString(Path("blink.asm"));
    Action(*form, "Save")->trigger();
    EXPECT_EQ(form->StatusText(), QStringLiteral("saved blink.asm"));
}

// Mend: a change of listing style, processor or family marks the listing shown
// out of date in the pane's title until the next Disassemble.
TEST_F(MainWindowTest, ChangesMarkTheListingOutOfDateUntilDisassemble)
{
    struct Case {
        const char *name;
        std::function<void(MainWindow &)> change;
        bool redone; // the listing was made again at once (see AChangeRedoes...)
    };
    const Case cases[] = {
        {"symbolic listing", [](MainWindow &f) { Action(f, "SymbolicListing")->toggle(); }, true},
        {"processor", [](MainWindow &f) { f.SetText(TextBox::Processor, "16F628A"); }, false},
        {"processor typed",
         [](MainWindow &f) { QTest::keyClicks(Control<QLineEdit>(f, "eProcessor"), "x"); }, false},
        {"family",
         [](MainWindow &f) {
             f.SetText(TextBox::Family, "PIC12xx");
             Action(f, "Validate")->trigger();
         },
         false},
    };
    const auto form = MakeForm();
    auto *group = Control<QGroupBox>(*form, "GroupBox3");
    const QString title = QStringLiteral("Disassemby");
    // Emptied so each Disassemble takes the family's default part and every case starts from the
    // same listing.
    form->SetText(TextBox::Processor, "");
    Action(*form, "SymbolicListing")->setChecked(false);
    EXPECT_EQ(group->title(), title) << "nothing listed, nothing out of date";
    Load(*form, {{0, Goto5}, {1, Movlw20}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Action(*form, "Validate")->trigger();
        Action(*form, "Disassemble")->trigger();
        ASSERT_EQ(group->title(), title);
        c.change(*form);
        // A style change remakes the listing at once, so its title stays plain. Processor and
        // family changes only mark the listing out of date.
        EXPECT_EQ(group->title(),
                  c.redone ? title : title + QStringLiteral(" (out of date: Disassemble again)"));
        // Resets the processor, validates and lists again, so the next case starts with a current
        // listing.
        form->SetText(TextBox::Processor, "");
        Action(*form, "Validate")->trigger();
        Action(*form, "Disassemble")->trigger();
        EXPECT_EQ(group->title(), title);
    }
    Load(*form, {{0, Goto5}});
    // An empty pane after a new Load has nothing to be out of date.
    EXPECT_EQ(group->title(), title) << "a new file's blank pane is not out of date";
}

// Mend: a file that gives no words, most often not a HEX file at all, is
// named in a warning rather than shown as a blank image without a word.
TEST_F(MainWindowTest, LoadOfAFileWithoutWordsWarns)
{
    const auto form = MakeForm();
    const std::string path = Path("notes.txt");
    std::ofstream(path) << "Shopping list\nmilk\n";
    // LoadFile goes around Browse; the file exists but holds no HEX records.
    form->LoadFile(QString::fromStdString(path));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, QStringLiteral("Load"));
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("notes.txt holds no program words")));
    EXPECT_EQ(form->StatusText(), QStringLiteral("0 words from notes.txt"));
    messages.clear();
    // The following Load of real words raises no box.
    Load(*form, {{0, Goto5}});
    EXPECT_TRUE(messages.empty());
}

// Mend: an empty Processor box never gives "LIST P=" (a listing that does
// not assemble): the family's default part goes into the box and the listing,
// and the status says so; a typed name stays as typed.
TEST_F(MainWindowTest, EmptyProcessorTakesTheFamilysDefaultPart)
{
    struct Case {
        const char *family;
        const char *typed;
        const char *listed;
        bool defaulted;
    };
    // A blank or whitespace-only Processor box takes the family's default part; a typed part is
    // kept and listed as typed.
    const Case cases[] = {
        {"PIC16xx (14bit)", "", "16F84A", true},
        {"PIC12xx", "  ", "12F675", true},
        {"PIC16F1xxx (enhanced 14bit)", "", "16F1829", true},
        {"PIC16xx (14bit)", "16F628A", "16F628A", false},
    };
    const auto form = MakeForm();
    Load(*form, {{0, Goto5}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        form->SetText(TextBox::Family, c.family);
        form->SetText(TextBox::Processor, c.typed);
        Action(*form, "Validate")->trigger();
        Action(*form, "Disassemble")->trigger();
        EXPECT_EQ(form->GetText(TextBox::Processor), c.listed);
        const std::vector<std::string> lines = ListingLines(*form);
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("    LIST P=") + c.listed),
                  lines.end());
        EXPECT_EQ(form->StatusText().contains(QStringLiteral("no processor given")), c.defaulted);
    }
}

// Mend: in a window taller than designed, Page Down moves by the rows in
// sight; the memory view shows when it has the keyboard.
TEST_F(MainWindowTest, MemoryViewPagesByVisibleRowsAndShowsFocus)
{
    const auto form = MakeForm();
    Words words;
    for (std::uint32_t a = 0; a < 1000; ++a) {
        words[a] = Goto5;
    }
    Load(*form, words);
    auto *bar = Control<QScrollBar>(*form, "sbMemory");
    auto *pane = Control<QPlainTextEdit>(*form, "reMemory");
    // 300 pixels taller than designed gives more than 30 rows.
    form->resize(form->width(), form->height() + 300);
    QCoreApplication::processEvents();
    const int rows = static_cast<int>(MemoryRows(*form).size());
    ASSERT_GT(rows, 30);
    // The page step follows the rows in sight, not the designed 30.
    EXPECT_EQ(bar->pageStep(), rows);
    bar->setValue(0);
    QTest::keyClick(pane, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), rows);
    EXPECT_EQ(MemoryRows(*form).first().left(5).toInt(), rows);

    auto *listing = form->Listing();
    listing->setFocus();
    QCoreApplication::processEvents();
    // Grabbed while the listing has focus, to compare with the pane focused.
    const QImage unfocused = pane->viewport()->grab().toImage();
    pane->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(pane->hasFocus());
    // A frame in the highlight colour along the pane's edge.
    const QColor highlight = pane->palette().color(QPalette::Highlight);
    // Counts pixels in the leftmost column that have the highlight colour, the frame drawn while
    // the pane has focus.
    const auto edgeDots = [&highlight](const QImage &image) {
        int dots = 0;
        for (int y = 0; y < image.height(); ++y) {
            dots += image.pixelColor(0, y) == highlight ? 1 : 0;
        }
        return dots;
    };
    EXPECT_EQ(edgeDots(unfocused), 0);
    EXPECT_GT(edgeDots(pane->viewport()->grab().toImage()), 10) << "the focus shows";
}

// Mend: Check For Updates stays silent as designed, but says in the status
// line when the server gave no answer.
TEST_F(MainWindowTest, CheckForUpdatesSaysWhenTheServerDoesNotAnswer)
{
    const auto form = MakeForm();
    // The hook returns whether the server answered. An answer leaves the status empty.
    form->checkUpdateServer = [] { return true; };
    Action(*form, "CheckForUpdates1")->trigger();
    EXPECT_EQ(form->StatusText(), QString());
    form->checkUpdateServer = [] { return false; };
    Action(*form, "CheckForUpdates1")->trigger();
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Check For Updates: no answer from the update server"));
    EXPECT_TRUE(messages.empty());
}

// Mend: the status counts the words the file holds, not the span up to the
// highest one (a config word or EEPROM far above the code).
TEST_F(MainWindowTest, LoadStatusCountsTheWordsTheFileHolds)
{
    struct Case {
        const char *name;
        Words words;
        const char *status;
    };
    // Config words or EEPROM far above the code count as single words, not as the span up to them.
    const Case cases[] = {
        {"packed", {{0, Goto5}, {1, Goto5}, {2, Movlw20}}, "3 words from prog.hex"},
        {"config word above", {{0, Goto5}, {1, Goto5}, {0x2007, 0x3F72}}, "3 words from prog.hex"},
        {"EEPROM far above", {{0, Goto5}, {0xF000, 0x0012}}, "2 words from prog.hex"},
        {"one", {{0x100, Goto5}}, "1 word from prog.hex"},
    };
    const auto form = MakeForm();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load(*form, c.words);
        EXPECT_EQ(form->StatusText(), QString::fromLatin1(c.status));
        Action(*form, "Validate")->trigger();
        EXPECT_TRUE(form->StatusText().startsWith(
            QStringLiteral("Validated ") +
            QString::fromLatin1(c.status).section(QLatin1Char(' '), 0, 1)));
    }
}

// Find runs over the listing pane's text, F3 and Shift+F3 step through the
// matches and wrap around the ends.
TEST_F(MainWindowTest, FindInListing)
{
    const auto form = MakeForm();
    // Two GOTOs with a MOVLW between them, two lines apart in the listing.
    Load(*form, {{0, Goto5}, {1, Movlw20}, {2, Goto5}, {3, Movlw20}});
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    const ListingView *view = form->Listing();
    auto lineOf = [view](const char *text) {
        for (int i = 0; i < view->lineCount(); ++i) {
            if (view->line(i) == text) {
                return i;
            }
        }
        return -1;
    };
    const int firstGoto = lineOf("    GOTO 0x0005");
    ASSERT_GE(firstGoto, 0);

    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    auto *bar = form->findChild<QWidget *>(QStringLiteral("FindBar"));
    auto *text = form->findChild<QLineEdit *>(QStringLiteral("FindText"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // Showing the find bar takes room from the listing, which is 409 high without it.
    EXPECT_LT(view->height(), 409) << "the listing makes room for the bar";
    QTest::keyClicks(text, "goto");
    // Return finds the first match. "goto" matches "GOTO", so the search ignores case.
    QTest::keyClick(text, Qt::Key_Return);

    struct Step {
        const char *how;
        int line; // line of the selected match, relative to the first GOTO
    };
    // From the first GOTO: F3 goes to the second and then wraps to the first. Shift+F3 wraps back
    // to the second and then returns to the first.
    const Step steps[] = {
        {"F3", 2},
        {"F3", 0}, // wrapped around the end
        {"S-F3", 2},
        {"S-F3", 0},
    };
    EXPECT_EQ(view->selectionStart().line, firstGoto);
    EXPECT_EQ(view->selectedText(), QStringLiteral("GOTO"));
    for (const Step &step : steps) {
        SCOPED_TRACE(step.how);
        QTest::keyClick(form.get(), Qt::Key_F3,
                        step.how[0] == 'S' ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(view->selectionStart().line, firstGoto + step.line);
    }
    text->setText(QStringLiteral("no such text"));
    const auto before = view->selectionStart();
    QTest::keyClick(form.get(), Qt::Key_F3);
    // A failed search leaves the selection where it was and reports the text in the status.
    EXPECT_EQ(view->selectionStart(), before);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Not found: \"no such text\""));
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    // Escape hides the bar and the listing takes its height back.
    EXPECT_EQ(view->height(), 409);
}

// Go to address moves the memory view and the listing to the word.
TEST_F(MainWindowTest, GoToAddressInMemoryViewAndListing)
{
    const auto form = MakeForm();
    Words words;
    for (std::uint32_t a = 0; a < 100; ++a) {
        // Words 40 to 49 are blank, so the listing starts a new org block at 50.
        words[a] = a < 40 || a >= 50 ? Goto5 : BlankWord; // an org block at 50
    }
    words[60] = Movlw20;
    Load(*form, words);
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    const ListingView *view = form->Listing();
    auto *bar = Control<QScrollBar>(*form, "sbMemory");
    struct Case {
        const char *typed;
        int memoryRow;         // first row of the memory view
        const char *listed;    // the selected listing line, nullptr for none
        std::uint32_t address; // its address
        bool error;
    };
    // Letters or a mark make hex; digits alone are decimal, as the memory
    // view writes addresses.
    const Case cases[] = {
        {"0x3C", 60, "    MOVLW 0x20", 60, false},
        {"60", 60, "    MOVLW 0x20", 60, false},
        {"3Ch", 60, "    MOVLW 0x20", 60, false},
        {"h'3C'", 60, "    MOVLW 0x20", 60, false},
        {"3C", 60, "    MOVLW 0x20", 60, false},
        {" 3c ", 60, "    MOVLW 0x20", 60, false},
        {".60", 60, "    MOVLW 0x20", 60, false},
        {"d'60'", 60, "    MOVLW 0x20", 60, false},
        {"0", 0, "    GOTO 0x0005", 0, false},
        {"45", 45, "    GOTO 0x0005", 50, false}, // blank: the next listed word
        {"95", 71, "    GOTO 0x0005", 95, false}, // the view's range ends at 71
        {"0x80000", -1, nullptr, 0, true},
        {"twelve", -1, nullptr, 0, true},
        {"-1", -1, nullptr, 0, true},
        {"0x", -1, nullptr, 0, true},
        {"h'3C", -1, nullptr, 0, true},
        {"0x+3C", -1, nullptr, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        messages.clear();
        addressAsks.clear();
        // Started away from every expected row, so a move is always visible.
        bar->setValue(10);
        addressAnswer = QString::fromLatin1(c.typed);
        QTest::keyClick(form.get(), Qt::Key_G, Qt::ControlModifier);
        EXPECT_TRUE(messages.empty()) << "no box: the address box itself says what is wrong";
        if (c.error) {
            // Asked again with the entry kept for correcting and the reason.
            ASSERT_EQ(addressAsks.size(), 2u);
            // The second ask shows the refused entry with surrounding spaces removed.
            EXPECT_EQ(addressAsks[1].typed, QString::fromLatin1(c.typed).trimmed());
            EXPECT_TRUE(addressAsks[1].problem.contains(QStringLiteral("is no word address")));
            EXPECT_EQ(bar->value(), 10);
            continue;
        }
        ASSERT_EQ(addressAsks.size(), 1u);
        EXPECT_EQ(bar->value(), c.memoryRow);
        EXPECT_EQ(MemoryRows(*form).first().left(5).toInt(), c.memoryRow);
        const int line = view->selectionStart().line;
        EXPECT_EQ(view->line(line), c.listed);
        EXPECT_EQ(view->lineAddress(line), c.address);
        EXPECT_EQ(view->selectedText(), view->lineText(line));
        // The selected line is scrolled into sight.
        EXPECT_GE(line, view->firstVisibleLine());
        EXPECT_LT(line, view->firstVisibleLine() + view->visibleLineCount());
    }
    // Past the loaded words: the view stays, and the status says why.
    addressAnswer = QStringLiteral("0x7FFFF");
    bar->setValue(10);
    form->GoToAddress();
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Address 0x7FFFF: past the end of the loaded image (100 words)"));
    // A correction after a refused entry goes to the corrected address.
    form->askAddress = [](const QString &typed, const QString &) {
        return typed.isEmpty() ? QStringLiteral("3G") : QStringLiteral("3C");
    };
    form->GoToAddress();
    EXPECT_EQ(bar->value(), 60);
    form->askAddress = [this](const QString &, const QString &) { return addressAnswer; };
    // An empty answer cancels and nothing moves.
    addressAnswer.clear(); // cancelled
    bar->setValue(10);
    form->GoToAddress();
    EXPECT_EQ(bar->value(), 10);
}

TEST_F(MainWindowTest, MemoryPaneHomeAndEndGoToFirstAndLastUsedWord)
{
    const auto form = MakeForm();
    Words words;
    for (std::uint32_t a = 0; a < 100; ++a) {
        words[a] = Goto5;
    }
    Load(*form, words);
    auto *pane = Control<QPlainTextEdit>(*form, "reMemory");
    QTest::keyClick(pane, Qt::Key_End);
    // End shows the last used word at the bottom: 71 at the top plus 29 rows reaches address 99.
    EXPECT_EQ(Control<QScrollBar>(*form, "sbMemory")->value(), 71);
    EXPECT_EQ(MemoryRows(*form).value(28), QStringLiteral("00099:     0x2805"));
    QTest::keyClick(pane, Qt::Key_Home);
    EXPECT_EQ(Control<QScrollBar>(*form, "sbMemory")->value(), 0);
}

// The window grows from its design size; the panes take the room; the size
// comes back at the next start.
TEST_F(MainWindowTest, ResizeGrowsPanesAndIsRemembered)
{
    const QSize design(673, 619);
    QSize grown;
    {
        const auto form = MakeForm();
        Words words;
        for (std::uint32_t a = 0; a < 200; ++a) {
            words[a] = Goto5;
        }
        Load(*form, words);
        // The frame's size, added to each wanted client size, so that resize() targets the client
        // area.
        const QSize frame = form->size() - form->centralWidget()->size();
        struct Case {
            QSize client;
            QSize listing;
            int memoryRows;
        };
        const int rowHeight =
            QFontMetrics(Control<QWidget>(*form, "reMemory")->font()).lineSpacing();
        // At 900 by 800 the client grows by 227 by 181. The listing takes all of it, and the
        // memory pane adds as many rows as whole row heights fit into 181. Smaller sizes stop at
        // the design.
        const Case cases[] = {
            {{900, 800}, {433 + 227, 409 + 181}, 30 + 181 / rowHeight},
            {{500, 500}, {433, 409}, 30}, // never below the design
            {design, {433, 409}, 30},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.client.width());
            form->resize(c.client + frame);
            QCoreApplication::processEvents();
            EXPECT_EQ(form->centralWidget()->size(), c.client.expandedTo(design));
            EXPECT_EQ(form->Listing()->size(), c.listing);
            EXPECT_EQ(MemoryRows(*form).size(), c.memoryRows);
            const QSize extra = c.client.expandedTo(design) - design;
            // The status bar widens with the window; the status group and the Validation box move
            // with its bottom and right edges.
            EXPECT_EQ(Control<QWidget>(*form, "pbStatus")->width(), 625 + extra.width());
            EXPECT_EQ(Control<QWidget>(*form, "GroupBox4")->y(), 568 + extra.height());
            EXPECT_EQ(Control<QWidget>(*form, "GroupBox5")->x(), 528 + extra.width());
            // The Setup boxes share the growth and keep their order and gaps.
            auto *hexFile = Control<QWidget>(*form, "eHexFile");
            auto *processor = Control<QWidget>(*form, "eProcessor");
            auto *family = Control<QWidget>(*form, "cbFamily");
            EXPECT_EQ(hexFile->width() + processor->width() + family->width(),
                      3 * 145 + extra.width());
            // geometry().right() is x + width - 1, so at the design 16 + 145 - 1 = 160 and the gap
            // to 184 is 24; the gaps stay as the boxes grow.
            EXPECT_EQ(processor->x() - hexFile->geometry().right(), 184 - 160);
            EXPECT_EQ(family->x() - processor->geometry().right(), 352 - 328);
            EXPECT_EQ(family->geometry().right(), 352 + 144 + extra.width());
            // A long family shows its start, and its tip names it whole.
            const std::string longest(FamilyNames[6]);
            form->SetText(TextBox::Family, longest);
            auto *familyEdit = Control<QComboBox>(*form, "cbFamily")->lineEdit();
            // The cursor at 0 shows the start of the text rather than its end.
            EXPECT_EQ(familyEdit->cursorPosition(), 0);
            EXPECT_EQ(family->toolTip(), QString::fromStdString(longest));
        }
        form->resize(QSize(800, 700) + frame);
        // The size set last is what close stores.
        grown = form->size();
        form->close();
    }
    // The stored Width is the whole window, frame included.
    EXPECT_EQ(ReadProfileString(SettingsFilePath(), "Window", "Width", ""),
              std::to_string(grown.width()));
    {
        const auto form = MakeForm();
        EXPECT_EQ(form->size(), grown);
        form->showMaximized();
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->isMaximized());
        form->close();
    }
    // A maximized close stores the flag, and the next start opens maximized.
    EXPECT_EQ(ReadProfileString(SettingsFilePath(), "Window", "Maximized", ""), "1");
    const auto form = MakeForm();
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
}

// A stored size the screen cannot hold (a settings file from a larger
// display, or damaged) is brought within the available screen before the
// window uses it; 60000 x 60000 once crashed the window at every start.
TEST_F(MainWindowTest, StoredSizeIsFittedToTheScreen)
{
    // Huge, zero, negative, non-numeric, empty and overflowing values must all end between the
    // least size and the screen.
    const char *sizes[][2] = {{"60000", "60000"}, {"20000", "700"}, {"0", "0"},
                              {"-5000", "-1"},    {"abc", ""},      {"99999999999999999999", "7"}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::string(size[0]) + " x " + size[1]);
        ASSERT_TRUE(WriteProfileString(SettingsFilePath(), "Window", "Width", size[0]));
        ASSERT_TRUE(WriteProfileString(SettingsFilePath(), "Window", "Height", size[1]));
        const auto form = MakeForm();
        const QRect screen = form->screen()->availableGeometry();
        const QSize least = form->minimumSize();
        EXPECT_GE(form->width(), least.width());
        EXPECT_GE(form->height(), least.height());
        EXPECT_LE(form->width(), std::max(screen.width(), least.width()));
        EXPECT_LE(form->height(), std::max(screen.height(), least.height()));
        // A far off-screen position is clamped: x to the screen's left edge, y so the window's top
        // stays on the screen.
        form->MoveOnScreen(QPoint(-30000, 50000));
        EXPECT_EQ(form->pos().x(), screen.x());
        EXPECT_LE(form->pos().y(), std::max(screen.y(), screen.bottom() + 1 - form->height()));
        form->close();
    }
}

TEST(WindowGeometry, FitsTheAvailableScreen)
{
    struct Case {
        const char *name;
        QRect wanted;
        QRect available;
        QRect fitted;
    };
    const QSize least(673, 640);
    // PastTheRightEdge moves the window left and up to fit: 1920 - 800 = 1120 and 1080 - 700 =
    // 380. With no screen known, the position is kept, the width is capped at MaxWindowSide and
    // the height is raised to the least.
    const Case cases[] = {
        {"FitsAsItIs", {192, 107, 800, 700}, {0, 0, 1920, 1080}, {192, 107, 800, 700}},
        {"TooLarge", {0, 0, 60000, 60000}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {"ZeroIsTheLeast", {10, 10, 0, 0}, {0, 0, 1920, 1080}, {10, 10, 673, 640}},
        {"NegativePosition", {-5000, -300, 800, 700}, {0, 0, 1920, 1080}, {0, 0, 800, 700}},
        {"PastTheRightEdge", {1800, 1000, 800, 700}, {0, 0, 1920, 1080}, {1120, 380, 800, 700}},
        {"ScreenBesideTheFirst",
         {100, 100, 800, 700},
         {1920, 24, 1280, 1000},
         {1920, 100, 800, 700}},
        // The least size wins over a small screen, placed at its start.
        {"ScreenSmallerThanTheLeast", {50, 50, 900, 900}, {0, 0, 640, 480}, {0, 0, 673, 640}},
        {"HugeScreenStillHasAMaximum",
         {0, 0, 60000, 60000},
         {0, 0, 100000, 100000},
         {0, 0, MainWindow::MaxWindowSide, MainWindow::MaxWindowSide}},
        {"NoScreenKnown", {-20, 30, 60000, 100}, {}, {-20, 30, MainWindow::MaxWindowSide, 640}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MainWindow::FitToScreen(c.wanted, c.available, least), c.fitted);
    }
}

// ---------------------------------------------------------------------------
// Hostile files: a bounded number of boxes, devices refused, the input kept

// Mend: many bad records make one box naming the file and the count, with
// the first few records and their causes; one bad record keeps its own box.
TEST_F(MainWindowTest, LoadShowsOneBoxNamingFileAndCountOfBadRecords)
{
    struct Case {
        int bad;
        const char *status;
        QString text;
    };
    const QString first5 = QStringLiteral("Checksum error at line 1\nChecksum error at line 2\n"
                                          "Checksum error at line 3\nChecksum error at line 4\n"
                                          "Checksum error at line 5");
    // The box lists the first five bad records and then "and N more": 1000 less 5 gives 995. Five
    // or fewer are all listed with no tail.
    const Case cases[] = {
        {1000, ", 1,000 checksum errors",
         QStringLiteral("damaged.hex has 1,000 bad records, dropped from the image:\n") + first5 +
             QStringLiteral("\nand 995 more")},
        {5, ", 5 checksum errors",
         QStringLiteral("damaged.hex has 5 bad records, dropped from the image:\n") + first5},
        {2, ", 2 checksum errors",
         QStringLiteral("damaged.hex has 2 bad records, dropped from the image:\n"
                        "Checksum error at line 1\nChecksum error at line 2")},
    };
    const auto form = MakeForm();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bad);
        messages.clear();
        const std::string path = Path("damaged.hex");
        {
            std::ofstream out(path);
            for (int i = 0; i < c.bad; ++i) {
                // The same bad record repeated, so every line of the file is a bad record.
                out << ":020000000028D7\n"; // checksum off by one
            }
        }
        hexAnswer = QString::fromStdString(path);
        form->BrowseForHexFile();
        form->LoadHexFile();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].caption, QStringLiteral("Parser Error"));
        EXPECT_EQ(messages[0].text, c.text);
        // The status ends with the number of bad records.
        EXPECT_TRUE(form->StatusText().endsWith(QLatin1String(c.status)))
            << form->StatusText().toStdString();
    }
}

// The bad records are counted from what the load read, not from the boxes:
// records refused for different causes, each worded its own way, all count,
// and a box that only carries a record error's caption counts for nothing.
TEST_F(MainWindowTest, BadRecordsCountFromTheLoadNotFromCaptions)
{
    const auto form = MakeForm();
    // A box that only has the parser's caption passes through as written and is not counted as a
    // bad record.
    form->MessageBox("Checksum error at line 9", "Parser Error");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Checksum error at line 9"));
    messages.clear();
    const std::string path = Path("mixed.hex");
    {
        std::ofstream out(path);
        out << ":020000000528D1\n" // good: 0x2805 at 0
            << ":020000000028D7\n" // checksum off by one
            << ":020002000G28D5\n" // not a digit
            << ":0400040000\n"     // too short for its count
            << ":00000001FF\n";
    }
    hexAnswer = QString::fromStdString(path);
    form->BrowseForHexFile();
    form->LoadHexFile();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, QStringLiteral("Parser Error"));
    // Three causes, each with its own sentence and line number, in one box.
    EXPECT_EQ(messages[0].text,
              QStringLiteral("mixed.hex has 3 bad records, dropped from the image:\n"
                             "Checksum error at line 2\n"
                             "Not a hexadecimal digit in column 11 at line 3\n"
                             "Record too short for its count at line 4"));
    // All three bad records count under the one word "checksum errors".
    EXPECT_EQ(form->StatusText(), QStringLiteral("1 word from mixed.hex, 3 checksum errors"));
}

TEST_F(MainWindowTest, LoadOfADeviceOrFifoSaysSo)
{
    const auto form = MakeForm();
    const std::string fifo = Path("fifo.hex");
    // 0600 gives the owner read and write. Opening a FIFO for reading blocks until a writer comes,
    // and /dev/zero never ends, so neither may be opened to read.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {std::string("/dev/zero"), fifo}) {
        SCOPED_TRACE(path);
        messages.clear();
        hexAnswer = QString::fromStdString(path);
        form->BrowseForHexFile();
        form->LoadHexFile(); // returns at once: nothing is read from either
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].caption, QStringLiteral("Load Error"));
        EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(path)));
        EXPECT_TRUE(messages[0].text.contains(QStringLiteral("not a regular file")));
    }
}

TEST_F(MainWindowTest, SaveNeverReplacesTheHexFile)
{
    const auto form = MakeForm();
    Load(*form, {{0, Goto5}});
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    const std::optional<std::string> hex = Slurp(Path("prog.hex"));
    ASSERT_TRUE(hex.has_value());
    messages.clear();
    // The input file's own path is offered as the listing target.
    listingAnswer = QString::fromStdString(Path("prog.hex"));
    Action(*form, "Save")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, QStringLiteral("Save Error"));
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("it is the input file")));
    // Refused, and the HEX file keeps its bytes.
    EXPECT_EQ(Slurp(Path("prog.hex")), hex);
}

// ---- navigation: links, history, linked views ----

TEST_F(MainWindowTest, FollowingALinkAndWalkingTheHistory)
{
    // Three ways to follow a link: Enter at the caret, a double-click, or a Ctrl+click.
    struct Way {
        const char *name;
        std::function<void(ListingView &, ListingView::Cursor)> follow;
    };
    const Way ways[] = {
        {"Enter",
         [](ListingView &v, ListingView::Cursor at) {
             v.setSelection(at, at);
             QTest::keyClick(&v, Qt::Key_Return);
         }},
        {"double-click",
         [](ListingView &v, ListingView::Cursor at) {
             QTest::mouseDClick(v.viewport(), Qt::LeftButton, {}, v.pointAt(at));
         }},
        {"Ctrl+click",
         [](ListingView &v, ListingView::Cursor at) {
             QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::ControlModifier, v.pointAt(at));
         }},
    };
    struct Link {
        const char *line;     // the line the link is on
        const char *word;     // the word followed
        std::uint32_t target; // the address of the line it leads to
    };
    const Link links[] = {
        {"    GOTO 0x0005", "0x0005", 5},
        {"    CALL 0x0008", "0x0008", 8},
        {"    GOTO 0x0001", "0x0001", 1},
    };
    const auto form = MakeForm();
    Load(*form, NavigationProgram());
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    ListingView &view = *form->Listing();
    view.setFocus();
    for (const Way &way : ways) {
        for (const Link &link : links) {
            SCOPED_TRACE(std::string(way.name) + ": " + link.line);
            const int from = LineWith(view, link.line);
            ASSERT_GE(from, 0);
            // The column where the operand starts. Adding 1 puts the caret inside the word, not at
            // its edge.
            const int column = static_cast<int>(std::string_view(view.line(from)).find(link.word));
            view.setSelection({from, 0}, {from, 0});
            const std::size_t backBefore = form->BackCount();
            way.follow(view, {from, column + 1});
            const int to = view.selectionStart().line;
            EXPECT_EQ(view.lineAddress(to), link.target);
            // Each follow adds one step to the Back history.
            EXPECT_EQ(form->BackCount(), backBefore + 1);
            EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Followed ")));
            // Back where the link was, then forward to where it led.
            QTest::keyClick(&view, Qt::Key_Left, Qt::AltModifier);
            EXPECT_EQ(view.caret().line, from);
            QTest::keyClick(&view, Qt::Key_Right, Qt::AltModifier);
            EXPECT_EQ(view.caret().line, to);
            // The mouse's buttons walk the same history.
            QTest::mouseClick(view.viewport(), Qt::BackButton);
            EXPECT_EQ(view.caret().line, from);
            QTest::mouseClick(view.viewport(), Qt::ForwardButton);
            EXPECT_EQ(view.caret().line, to);
        }
    }
}

TEST_F(MainWindowTest, WordsThatAreNoLinksStayPut)
{
    struct Case {
        const char *line;
        const char *word;
    };
    // A literal, a mnemonic, an org operand and an instruction with no operand all lead nowhere.
    const Case cases[] = {
        {"    MOVLW 0x20", "0x20"},  // a literal, not an address
        {"    GOTO 0x0005", "GOTO"}, // the mnemonic
        {"    org    0x5", "0x5"},   // an org line holds no instruction
        {"    RETURN", "RETURN"},
    };
    const auto form = MakeForm();
    Load(*form, NavigationProgram());
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    ListingView &view = *form->Listing();
    view.setFocus();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const int line = LineWith(view, c.line);
        ASSERT_GE(line, 0);
        const int column = static_cast<int>(std::string_view(view.line(line)).find(c.word));
        view.setSelection({line, column}, {line, column});
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_EQ(view.caret().line, line);
        // Still 0 after every case on this one window, since nothing was followed.
        EXPECT_EQ(form->BackCount(), 0u);
        EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Nothing to follow")));
        // A double-click on a word that leads nowhere selects it, as before.
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.pointAt({line, column}));
        // Without a link, a double-click keeps its usual word selection.
        EXPECT_EQ(view.selectedText(), QLatin1String(c.word));
    }
}

TEST_F(MainWindowTest, SymbolicLabelsAreLinksToTheirDefinition)
{
    const auto form = MakeForm();
    form->SetText(TextBox::Processor, "16F84A");
    Action(*form, "SymbolicListing")->setChecked(true);
    Load(*form, NavigationProgram());
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    ListingView &view = *form->Listing();
    view.setFocus();
    // Every label used as an operand leads to the line that defines it.
    int followed = 0;
    for (int line = 0; line < view.lineCount(); ++line) {
        const QString text = view.lineText(line);
        const qsizetype at = text.indexOf(QStringLiteral("label_"));
        // A definition starts in column 0, so at == 0; lines without a label give -1; other lines
        // not starting with a space are skipped too. Only uses as operands are followed.
        if (at <= 0 || text.at(0) != QLatin1Char(' ')) {
            continue; // a definition, or no label
        }
        SCOPED_TRACE(text.toStdString());
        view.setSelection({line, static_cast<int>(at)}, {line, static_cast<int>(at)});
        const QString word = view.caretWord();
        QTest::keyClick(&view, Qt::Key_Return);
        // The target line starts with the label and its colon, which is how a definition is
        // written.
        EXPECT_TRUE(view.lineText(view.caret().line).startsWith(word + QLatin1Char(':')));
        QTest::keyClick(&view, Qt::Key_Left, Qt::AltModifier);
        EXPECT_EQ(view.caret().line, line);
        ++followed;
    }
    EXPECT_GE(followed, 2) << "the program jumps to 5, 1 and calls 8";
}

TEST_F(MainWindowTest, GoToAddressAndFindAreStepsOfTheHistory)
{
    const auto form = MakeForm();
    Load(*form, NavigationProgram());
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    ListingView &view = *form->Listing();
    const int start = LineWith(view, "    CALL 0x0008");
    // A caret at column 2 of the CALL line is the place Back must return to.
    view.setSelection({start, 2}, {start, 2});
    addressAnswer = QStringLiteral("0x8");
    form->GoToAddress();
    const int atEight = view.caret().line;
    EXPECT_EQ(view.lineAddress(atEight), 8u);
    form->findChild<QLineEdit *>(QStringLiteral("FindText"))
        ->setText(QStringLiteral("GOTO 0x0001"));
    form->FindPrevious();
    const int found = view.caret().line;
    EXPECT_EQ(found, LineWith(view, "    GOTO 0x0001"));
    // GoToAddress and FindPrevious each added one step.
    EXPECT_EQ(form->BackCount(), 2u);
    Action(*form, "Back")->trigger();
    EXPECT_EQ(view.caret().line, atEight);
    Action(*form, "Back")->trigger();
    // Back returns to the exact caret, column included.
    EXPECT_EQ(view.caret(), (ListingView::Cursor{start, 2}));
    EXPECT_FALSE(Action(*form, "Back")->isEnabled());
    Action(*form, "Forward")->trigger();
    Action(*form, "Forward")->trigger();
    EXPECT_EQ(view.caret().line, found);
    EXPECT_FALSE(Action(*form, "Forward")->isEnabled());
    // A new step after going back drops the way forward.
    Action(*form, "Back")->trigger();
    addressAnswer = QStringLiteral("0");
    form->GoToAddress();
    EXPECT_EQ(form->ForwardCount(), 0u);
    // A new listing starts a new history.
    Action(*form, "Disassemble")->trigger();
    EXPECT_EQ(form->BackCount(), 0u);
}

TEST_F(MainWindowTest, ListingAndMemoryViewFollowEachOther)
{
    const auto form = MakeForm();
    Words words = NavigationProgram();
    // Words 100 to 199 give room to scroll the memory view away from the top.
    for (std::uint32_t a = 100; a < 200; ++a) {
        words[a] = Movlw20;
    }
    Load(*form, words);
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    ListingView &view = *form->Listing();
    auto *memory = Control<QPlainTextEdit>(*form, "reMemory");
    auto *bar = Control<QScrollBar>(*form, "sbMemory");
    // The memory view marks the linked word with a single extra selection; this returns that row's
    // text.
    const auto markedRow = [memory]() -> QString {
        const QList<QTextEdit::ExtraSelection> marks = memory->extraSelections();
        return marks.size() == 1 ? marks[0].cursor.block().text() : QString();
    };
    // The listing's caret chooses the word; the memory view marks it and
    // brings it into sight.
    struct ListingCase {
        std::uint32_t address;
        int firstRow; // the memory view's first row after
    };
    // Words 5 and 8 are already in sight from row 0. 150 scrolls the view to 150. 160 is in sight
    // from 150 and does not scroll. 2 scrolls back up to put row 2 at the top.
    const ListingCase listingCases[] = {{5, 0}, {8, 0}, {150, 150}, {160, 150}, {2, 2}};
    for (const ListingCase &c : listingCases) {
        SCOPED_TRACE(c.address);
        const int line = view.lineOfAddress(c.address);
        view.setSelection({line, 4}, {line, 4});
        EXPECT_EQ(form->LinkedAddress(), c.address);
        EXPECT_EQ(bar->value(), c.firstRow);
        EXPECT_EQ(markedRow().left(5).toUInt(nullptr, 10), c.address);
    }
    // A line without a word leaves both as they are.
    view.setSelection({0, 0}, {0, 0});
    EXPECT_EQ(form->LinkedAddress(), 2u);
    // A row clicked in the memory view selects the word's listing line.
    bar->setValue(0);
    struct MemoryCase {
        int row;
        const char *line; // nullptr: a blank word, the listing stays
    };
    // Row 3 is a blank word with no listing line, so the listing caret stays where it was.
    const MemoryCase memoryCases[] = {
        {1, "    CALL 0x0008"}, {6, "    GOTO 0x0001"}, {3, nullptr}, {8, "    RETURN"}};
    for (const MemoryCase &c : memoryCases) {
        SCOPED_TRACE(c.row);
        const int before = view.caret().line;
        const QTextCursor row(memory->document()->findBlockByNumber(c.row));
        // Eight pixels right of the cursor rectangle's centre lands inside the row's text.
        QTest::mouseClick(memory->viewport(), Qt::LeftButton, {},
                          memory->cursorRect(row).center() + QPoint(8, 0));
        EXPECT_EQ(form->LinkedAddress(), static_cast<std::uint32_t>(c.row));
        EXPECT_EQ(markedRow().left(5).toInt(), c.row);
        if (c.line == nullptr) {
            EXPECT_EQ(view.caret().line, before);
        } else {
            EXPECT_EQ(view.selectedText(), QLatin1String(c.line));
            EXPECT_EQ(view.lineAddress(view.caret().line), static_cast<std::uint32_t>(c.row));
        }
    }
    // Scrolling keeps the mark on its word, not on its row.
    bar->setValue(4);
    // After scrolling to 4, the mark stays on address 8 rather than on the same screen row.
    EXPECT_EQ(markedRow().left(5).toInt(), 8);
}

TEST_F(MainWindowTest, AddressAndOpcodeColumnIsShownOnlyInTheWindow)
{
    const auto form = MakeForm();
    QAction *column = Action(*form, "AddressColumn");
    EXPECT_TRUE(column->isCheckable());
    EXPECT_FALSE(column->isChecked()) << "off by default";
    Load(*form, NavigationProgram());
    Action(*form, "Validate")->trigger();
    Action(*form, "Disassemble")->trigger();
    ListingView &view = *form->Listing();
    const std::vector<std::string> lines = ListingLines(*form);
    struct Case {
        const char *line;
        const char *column; // beside it while shown
    };
    // The column shows a four-digit address and the word's opcode. Org and END lines have none.
    const Case cases[] = {
        {"    GOTO 0x0005", "0000 2805"}, {"    CALL 0x0008", "0001 2008"},
        {"    MOVLW 0x20", "0002 3020"},  {"    RETURN", "0008 0008"},
        {"    org    0x5", ""},           {"    END", ""},
    };
    // Hidden, shown and hidden again: turning the column off must remove it again.
    for (const bool shown : {false, true, false}) {
        column->setChecked(shown);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.line) + (shown ? " shown" : " hidden"));
            const int line = LineWith(view, c.line);
            ASSERT_GE(line, 0);
            EXPECT_EQ(view.addressColumnText(line), shown ? QLatin1String(c.column) : QString());
            // The text moves right of the column, and clicks still find it.
            const ListingView::Cursor at{line, 6};
            // Converting a cursor to a point and back gives the same cursor while the column
            // shifts the text.
            EXPECT_EQ(view.cursorAt(view.pointAt(at)), at);
        }
        // The lines themselves never include the column.
        EXPECT_EQ(ListingLines(*form), lines) << "the text is the listing's alone";
    }
    // Saved with the column shown: the listing, nothing of the column.
    column->setChecked(true);
    listingAnswer = QString::fromStdString(Path("shown.asm"));
    Action(*form, "Save")->trigger();
    std::string expected;
    for (const std::string &line : lines) {
        expected += line + '\n';
    }
    EXPECT_EQ(Slurp(Path("shown.asm")), expected);
    // The column setting is stored in the Option section.
    EXPECT_EQ(ReadProfileString(SettingsFilePath(), "Option", "AddressColumn", ""), "1");
}

// ---- one step from a file to a listing ----

TEST_F(MainWindowTest, OpenListsTheFileInOneStep)
{
    struct Case {
        const char *name;
        const char *processor; // in the box before
        std::function<int(IdentifyDialog &)> answer;
        bool offered;
        const char *listed; // after LIST P=
    };
    // A given processor makes no offer. An accepted offer takes the first part in the dialog's
    // list. A declined offer falls back to 16F84A, the family's default.
    const Case cases[] = {
        {"processor given", "16F628A", nullptr, false, "16F628A"},
        {"identified part accepted", "",
         [](IdentifyDialog &d) {
             // Takes the dialog's processor list by its object-name constant and selects its first
             // row.
             auto *list = d.findChild<QListWidget *>(QLatin1String(IdentifyNames::Processors));
             list->setCurrentRow(0);
             return static_cast<int>(QDialog::Accepted);
         },
         true, nullptr},
        {"offer declined", "", nullptr, true, "16F84A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so the Processor box starts with what the case sets, not what a case before
        // stored.
        QFile::remove(QString::fromStdString(SettingsFilePath()));
        const auto form = MakeForm();
        form->SetText(TextBox::Processor, c.processor);
        identifyOffers = 0;
        identifyAnswer = c.answer;
        const std::string path = Path("one-step.hex");
        ASSERT_TRUE(test::WriteHexFile(path, NavigationProgram()));
        hexAnswer = QString::fromStdString(path);
        // The Open shortcut browses, loads, validates and lists in one go.
        QTest::keySequence(form.get(), QKeySequence::Open);
        EXPECT_EQ(identifyOffers, c.offered ? 1 : 0);
        EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Listed 6 words")))
            << form->StatusText().toStdString();
        EXPECT_TRUE(Action(*form, "Save")->isEnabled());
        const std::string processor = form->GetText(TextBox::Processor);
        EXPECT_FALSE(processor.empty());
        if (c.listed != nullptr) {
            EXPECT_EQ(processor, c.listed);
        }
        // Whatever part ended in the box is the one the listing's LIST line names.
        EXPECT_GE(LineWith(*form->Listing(), "    LIST P=" + processor), 0);
        EXPECT_GE(LineWith(*form->Listing(), "    CALL 0x0008"), 0);
    }
}

TEST_F(MainWindowTest, AChangeRedoesTheListingWhereItCan)
{
    struct Case {
        const char *name;
        std::function<void(MainWindow &)> change;
        bool redone;
        const char *line;   // a line the listing has after, when redone
        const char *status; // and what the status says of it
    };
    // Ctrl+A selects the box's text so the typing replaces it, and Return ends the edit.
    const auto typeInto = [](QWidget *box, const char *text) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QLatin1String(text));
        QTest::keyClick(box, Qt::Key_Return);
    };
    // Style changes and edits typed by the user remake the listing. An unknown family and a
    // processor set by the program only mark it out of date.
    const Case cases[] = {
        {"symbolic listing", [](MainWindow &f) { Action(f, "SymbolicListing")->toggle(); }, true,
         "    errorlevel", "(symbolic)"},
        {"processor typed",
         [typeInto](MainWindow &f) { typeInto(Control<QLineEdit>(f, "eProcessor"), "16F628A"); },
         true, "    LIST P=16F628A", "as PIC16xx (14bit)"},
        {"family typed",
         [typeInto](MainWindow &f) {
             typeInto(Control<QComboBox>(f, "cbFamily")->lineEdit(), "PIC16F1xxx (enhanced 14bit)");
         },
         true, "    LIST P=16F84A", "as PIC16F1xxx (enhanced 14bit)"},
        {"unknown family",
         [typeInto](MainWindow &f) {
             typeInto(Control<QComboBox>(f, "cbFamily")->lineEdit(), "PIC99");
         },
         false, nullptr, nullptr},
        {"processor set by program",
         [](MainWindow &f) { f.SetText(TextBox::Processor, "16F628A"); }, false, nullptr, nullptr},
    };
    const QString title = QStringLiteral("Disassemby");
    const QString outOfDate = title + QStringLiteral(" (out of date: Disassemble again)");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromStdString(SettingsFilePath()));
        const auto form = MakeForm();
        auto *group = Control<QGroupBox>(*form, "GroupBox3");
        form->SetText(TextBox::Processor, "");
        Load(*form, NavigationProgram());
        Action(*form, "Validate")->trigger();
        Action(*form, "Disassemble")->trigger();
        ASSERT_EQ(group->title(), title);
        messages.clear();
        c.change(*form);
        EXPECT_TRUE(messages.empty()) << "a change made by itself shows no box";
        // Remade at once it keeps the plain title; otherwise it carries the out-of-date mark.
        EXPECT_EQ(group->title(), c.redone ? title : outOfDate);
        if (c.redone) {
            EXPECT_GE(LineWith(*form->Listing(), c.line), 0);
            EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Listed ")));
            EXPECT_TRUE(form->StatusText().contains(QLatin1String(c.status)))
                << form->StatusText().toStdString();
        }
    }
}

// ---- mends ----

// Mend: the design's family box shows every family's whole name, in a
// narrower face where the name is long.
TEST_F(MainWindowTest, EveryFamilyNameFitsItsBoxAtTheDesignSize)
{
    const auto form = MakeForm();
    auto *box = Control<QComboBox>(*form, "cbFamily");
    ASSERT_EQ(box->width(), 145);
    QLineEdit *edit = box->lineEdit();
    // Every name must fit inside the box's content width less 4 pixels, at a pixel size of at
    // least 9.
    for (std::string_view name : FamilyNames) {
        SCOPED_TRACE(name);
        form->SetText(TextBox::Family, std::string(name));
        const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(text), edit->contentsRect().width() - 4);
        EXPECT_GE(edit->font().pixelSize(), 9);
    }
    form->SetText(TextBox::Family, "PIC12xx");
    // A stretch of 100 is the unchanged face; only long names get a narrower one.
    EXPECT_EQ(edit->font().stretch(), 100) << "a short name keeps the design's face";
}

TEST(WindowGeometry, MinimumSizeFitsSmallScreens)
{
    const QSize design(673, 640);
    const QSize frame(8, 32);
    struct Case {
        const char *name;
        QRect available;
        QSize least;
    };
    // Only the height shrinks to the screen: 500 - 32 = 468, or 476 - 32 = 444 below a panel. The
    // tiny screen stops at a floor of 150 by 249 below the design size.
    const Case cases[] = {
        {"room enough", {0, 0, 1280, 1024}, design},
        {"unknown screen", {}, design},
        {"1600x1000 at scale 2", {0, 0, 800, 500}, {673, 468}},
        {"1600x1000 at scale 2 with a panel", {0, 24, 800, 476}, {673, 444}},
        {"tiny", {0, 0, 320, 200}, {673 - 150, 640 - 249}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MainWindow::MinimumWindowSize(design, c.available, frame), c.least);
    }
}

// Run by ctest with QT_SCALE_FACTOR=2 on a 1600x1000 offscreen screen; skipped
// elsewhere.
TEST_F(MainWindowTest, ScaledWindowFitsA1600x1000Screen)
{
    // The check needs a scaled offscreen screen that only the ctest run provides.
    if (qgetenv("QT_SCALE_FACTOR") != "2") {
        GTEST_SKIP() << "needs QT_SCALE_FACTOR=2 (ctest runs it so)";
    }
    const auto form = MakeForm();
    const QRect screen = form->screen()->availableGeometry();
    // At scale 2 the available logical screen is half of 1600 by 1000.
    ASSERT_EQ(screen.size() * 2, QSize(1600, 1000)) << "the ctest screen";
    // Eight and 32 are the frame allowances also used by MinimumWindowSize.
    EXPECT_LE(form->minimumSize().width() + 8, screen.width());
    EXPECT_LE(form->minimumSize().height() + 32, screen.height());
    EXPECT_LE(form->height(), screen.height());
    // Everything stays inside the smaller client area.
    const QWidget *client = form->centralWidget();
    for (const char *name : {"GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4", "GroupBox5"}) {
        SCOPED_TRACE(name);
        const QRect box = Control<QWidget>(*form, name)->geometry();
        EXPECT_TRUE(client->rect().contains(box)) << box.y() << "+" << box.height();
    }
    // However small the window, the listing keeps at least 160 pixels of height.
    EXPECT_GE(form->Listing()->height(), 160);
}

// Mend: the window's listing says where a bad record's words went missing;
// the saved listing is the listing alone, as the command line writes it.
TEST_F(MainWindowTest, ListingMarksWhereRecordsWereLost)
{
    // One record of four words, Intel HEX (bytes, low byte first).
    const auto record = [](std::uint32_t word, std::uint32_t value) {
        // Four copies of the word, each written low byte first.
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        // Intel HEX addresses bytes, so word n starts at byte 2n.
        return test::HexRecord(0x00, word * 2, bytes);
    };
    struct Case {
        const char *name;
        std::function<std::string(std::string)> damage;
        const char *mark; // the comment line, nullptr for none
    };
    // A wrong checksum digit, a non-digit inside the data and a record cut short each lose four
    // words from address 4. A damaged address field leaves no address to place a mark at.
    const Case cases[] = {
        {"checksum",
         [](std::string r) {
             // Changes the last checksum digit to any other digit, so the sum no longer matches.
             r.back() = r.back() == '0' ? '1' : '0';
             return r;
         },
         "; lost: 4 words from 0x0004, a bad record at line 2 of the HEX file"},
        {"damaged data", [](std::string r) { return r.replace(12, 1, "x"); },
         "; lost: 4 words from 0x0004, a bad record at line 2 of the HEX file"},
        {"cut short", [](std::string r) { return r.substr(0, 20); },
         "; lost: 4 words from 0x0004, a bad record at line 2 of the HEX file"},
        {"damaged address", [](std::string r) { return r.replace(4, 1, "g"); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("damaged.hex");
        std::ofstream(path) << record(0, Movlw20) << '\n'
                            << c.damage(record(4, Goto5)) << '\n'
                            << record(8, Movlw20) << '\n'
                            << ":00000001FF\n";
        const auto form = MakeForm();
        form->SetText(TextBox::Processor, "16F84A");
        // Opening a file lists it in one step, so the listing is there without further actions.
        form->LoadFile(QString::fromStdString(path));
        const ListingView &view = *form->Listing();
        ASSERT_GT(view.lineCount(), 0) << form->StatusText().toStdString();
        const int mark = LineWith(view, "; lost:");
        if (c.mark == nullptr) {
            EXPECT_EQ(mark, -1);
            continue;
        }
        ASSERT_GE(mark, 0);
        EXPECT_EQ(view.line(mark), c.mark);
        // Between the last word before the gap and the first after it.
        EXPECT_LT(view.lineOfAddress(3), mark);
        EXPECT_GT(view.lineOfAddress(8), mark);
        listingAnswer = QString::fromStdString(Path("damaged.asm"));
        Action(*form, "Save")->trigger();
        const std::optional<std::string> saved = Slurp(Path("damaged.asm"));
        ASSERT_TRUE(saved.has_value());
        // The mark is only in the window, never in the saved file.
        EXPECT_EQ(saved->find("; lost:"), std::string::npos);
        // Every saved line ends with a newline, so the count shows the saved file has one line
        // fewer than the view: the mark line.
        EXPECT_EQ(std::count(saved->begin(), saved->end(), '\n'), view.lineCount() - 1);
    }
}

// The command line's table of processor and family cases (ProcessorCliTest),
// in the window, where the family box always names a family: a symbolic
// Validate and Disassemble make the same listing or refuse with the same
// words in a box.
TEST_F(MainWindowTest, ProcessorAndFamilyFollowTheCommandLinesPolicy)
{
    const bool haveData = ProcessorDatabase::Installed()->HasData();
    for (const test::ProcessorPolicyCase &c : test::ProcessorPolicyCases) {
        // Cases without a family belong to the command line only. Cases that need processor data
        // are skipped when none is installed.
        if (c.family == nullptr || (c.needsData && !haveData)) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const auto form = MakeForm();
        Load(*form, test::PolicyWords, "policy.hex");
        form->SetText(TextBox::Family, c.family);
        form->SetText(TextBox::Processor, c.processor);
        // A plain Validate takes the family box alone, so Disassemble opens.
        Action(*form, "SymbolicListing")->setChecked(false);
        Action(*form, "Validate")->trigger();
        ASSERT_TRUE(Action(*form, "Disassemble")->isEnabled());
        Action(*form, "SymbolicListing")->setChecked(true);
        messages.clear();
        Action(*form, "Disassemble")->trigger();
        const std::vector<std::string> lines = ListingLines(*form);
        if (c.refusal != nullptr) {
            EXPECT_TRUE(lines.empty());
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].text.contains(QLatin1String(c.refusal)))
                << messages[0].text.toStdString();
            // A refused listing leaves nothing to save.
            EXPECT_FALSE(Action(*form, "Save")->isEnabled());
            messages.clear();
            Action(*form, "Validate")->trigger();
            ASSERT_EQ(messages.size(), 1u) << "a symbolic Validate refuses alike";
            EXPECT_TRUE(messages[0].text.contains(QLatin1String(c.refusal)))
                << messages[0].text.toStdString();
            continue;
        }
        // The mnemonic followed by a space, at the start of an indented instruction line.
        const std::string instruction = std::string("    ") + c.mnemonic + " ";
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(),
                        [&](const std::string &line) { return line.rfind(instruction, 0) == 0; }))
            << "no " << c.mnemonic;
        for (const Message &m : messages) {
            // No box with the "Processor" caption appears when the listing is made.
            EXPECT_NE(m.caption, QStringLiteral("Processor")) << m.text.toStdString();
        }
    }
}

// ---- the workbench: references and annotations on the program model ----

constexpr std::uint32_t MovwfPortb = 0x0086; // MOVWF 0x06, PORTB in bank 0
constexpr std::uint32_t Movwf20 = 0x00A0;    // MOVWF 0x20, a register without a name

// Converts with the view's size, so the text need not end in a null character.
[[nodiscard]] QString FromStd(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Two uses of PORTB, one of 0x20, a call, a jump forward and one back.
Words WorkbenchProgram()
{
    // Words 2 and 6 write PORTB, word 3 writes 0x20, word 1 calls 8, word 0 jumps forward to 5 and
    // word 7 jumps back to 1.
    return {{0, Goto5},   {1, Call8},      {2, MovwfPortb}, {3, Movwf20},
            {5, Movlw20}, {6, MovwfPortb}, {7, Goto1},      {8, Return}};
}

// Fixture for the annotation tests: each starts from a symbolic listing of a 16F84A program and
// answers text prompts from a queue.
class WorkbenchTest : public MainWindowTest {
public:
    // A symbolic listing of the program for the 16F84A, the annotation file
    // beside the HEX holding `annotations` when given.
    std::unique_ptr<MainWindow> ListProgram(const char *annotationText = nullptr,
                                            const Words &program = WorkbenchProgram())
    {
        auto form = MakeForm();
        // Each text prompt takes the next queued answer. With the queue empty it returns nullopt,
        // which the window treats as Cancel. The text shown is recorded either way.
        form->askText = [this](const QString &, const QString &,
                               const QString &current) -> std::optional<QString> {
            textAsks.push_back(current);
            if (textAnswers.empty()) {
                return std::nullopt;
            }
            QString answer = textAnswers.front();
            textAnswers.erase(textAnswers.begin());
            return answer;
        };
        form->SetText(TextBox::Processor, "16F84A");
        Action(*form, "SymbolicListing")->setChecked(true);
        if (annotationText != nullptr) {
            // Written before Load, so the listing starts from these annotations.
            std::ofstream(AnnotationPath(), std::ios::binary) << annotationText;
        }
        Load(*form, program);
        Action(*form, "Validate")->trigger();
        Action(*form, "Disassemble")->trigger();
        form->Listing()->setFocus();
        return form;
    }

    // The annotation file sits beside prog.hex, the name Load uses by default.
    [[nodiscard]] std::string AnnotationPath() const { return Path("prog.hex.orvane.toml"); }

    [[nodiscard]] std::optional<Annotations> OnDisk() const
    {
        // Reads the file as a new start would. A missing or unreadable file gives nullopt.
        Result<LoadedAnnotations, AnnotationError> loaded = LoadAnnotations(AnnotationPath());
        if (!loaded) {
            return std::nullopt;
        }
        return std::move(loaded->annotations);
    }

    // Puts the caret on the word of the first line at `address` (or, with
    // address NoAddress, of the first line holding the word).
    static void CaretOn(MainWindow &form, const QString &word,
                        std::uint32_t address = ListingView::NoAddress)
    {
        ListingView &view = *form.Listing();
        for (int line = 0; line < view.lineCount(); ++line) {
            // With an address given, only lines at that address are searched.
            if (address != ListingView::NoAddress && view.lineAddress(line) != address) {
                continue;
            }
            const qsizetype at = view.lineText(line).indexOf(word);
            if (at >= 0) {
                view.setSelection({line, static_cast<int>(at)}, {line, static_cast<int>(at)});
                // Checks the caret lands inside the word the caller means, not a longer word that
                // contains it.
                ASSERT_EQ(view.caretWord(), word);
                return;
            }
        }
        FAIL() << "no " << word.toStdString() << " in the listing";
    }

    static void Press(MainWindow &form, int key, Qt::KeyboardModifiers modifiers = {})
    {
        // A key reaches the listing's shortcuts only while the window is active and the listing
        // has focus.
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        form.Listing()->setFocus();
        QTest::keyClick(form.Listing(), static_cast<Qt::Key>(key), modifiers);
    }

    std::vector<QString> textAnswers;
    std::vector<QString> textAsks; // the text each ask showed
};

TEST_F(WorkbenchTest, ReferencesAreListedAndFollowed)
{
    const auto form = ListProgram();
    const ProgramModel *model = form->Model();
    ASSERT_NE(model, nullptr) << "the window keeps the model of its symbolic listing";
    // The generated label names are read from the model, since the tests do not fix them.
    const QString callee = FromStd(model->LabelNameAt(8));
    const QString loop = FromStd(model->LabelNameAt(5));
    const QString back = FromStd(model->LabelNameAt(1));
    ASSERT_FALSE(callee.isEmpty());
    struct Case {
        QString word;
        std::uint32_t caretAt; // the line the caret is put on
        std::vector<std::uint32_t> sites;
        const char *kind;
    };
    // The callee at 8 is used at 1, the label at 5 at 0, the label at 1 at 7, PORTB is written at
    // 2 and 6, and 0x20 at 3. For the label at 1 the caret goes on its definition.
    const Case cases[] = {
        {callee, 1, {1}, "call"},
        {loop, 0, {0}, "goto"},
        {back, 1, {7}, "goto"}, // on its definition
        {QStringLiteral("PORTB"), 6, {2, 6}, "write"},
        {QStringLiteral("0x20"), 3, {3}, "write"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word.toStdString());
        CaretOn(*form, c.word, c.word == back ? ListingView::NoAddress : c.caretAt);
        const std::size_t backBefore = form->BackCount();
        Press(*form, Qt::Key_X);
        QDialog *dialog = form->ReferencesWindow();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("ReferenceList"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(static_cast<std::size_t>(list->count()), c.sites.size());
        for (std::size_t i = 0; i < c.sites.size(); ++i) {
            const QString row = list->item(static_cast<int>(i))->text();
            EXPECT_TRUE(
                row.startsWith(QStringLiteral("0x%1").arg(c.sites[i], 4, 16, QLatin1Char('0'))))
                << row.toStdString();
            EXPECT_TRUE(row.contains(QLatin1String(c.kind), Qt::CaseInsensitive))
                << row.toStdString();
            // The site's line as the listing shows it.
            const ListingView &view = *form->Listing();
            EXPECT_TRUE(row.contains(view.lineText(view.lineOfAddress(c.sites[i])).trimmed()))
                << row.toStdString();
        }
        // Enter on the last row jumps there, one step of the history.
        list->setCurrentRow(list->count() - 1);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(form->Listing()->lineAddress(form->Listing()->caret().line), c.sites.back());
        EXPECT_EQ(form->BackCount(), backBefore + 1);
        dialog->close();
    }
    // The context menu offers the same items as the keys.
    const QList<QAction *> items = form->Listing()->actions();
    // The listing's context menu holds exactly these actions, in this order.
    const char *names[] = {"References", "Rename",   "Comment",        "MarkData",
                           "MarkCode",   "AddEntry", "UndoAnnotation", "RedoAnnotation"};
    ASSERT_EQ(items.size(), static_cast<qsizetype>(std::size(names)));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(items[static_cast<qsizetype>(i)]->objectName(), QLatin1String(names[i]));
    }
}

TEST_F(WorkbenchTest, RenameCommentAndUndoAreKeptInTheFileBesideTheHex)
{
    const auto form = ListProgram();
    ASSERT_NE(form->Model(), nullptr);
    const QString loop = FromStd(form->Model()->LabelNameAt(5));
    // Each step: what the user does, then what the file holds.
    struct Step {
        const char *what;
        std::function<void(WorkbenchTest &, MainWindow &)> act;
        std::map<std::uint32_t, std::string> labels;
        std::map<std::uint32_t, std::string> registers;
        std::map<std::uint32_t, std::string> comments;
        const char *shown = nullptr; // in the listing afterwards
        bool refused = false;
    };
    // Puts the caret on the word at the address, queues the new name and presses N.
    const auto rename = [](QString word, std::uint32_t at, QString name) {
        return [word, at, name](WorkbenchTest &t, MainWindow &f) {
            CaretOn(f, word, at);
            t.textAnswers = {name};
            Press(f, Qt::Key_N);
        };
    };
    // Puts the caret at the start of the address's line, queues the text and presses the semicolon
    // key.
    const auto comment = [](std::uint32_t at, QString text) {
        return [at, text](WorkbenchTest &t, MainWindow &f) {
            ListingView &view = *f.Listing();
            const int line = view.lineOfAddress(at);
            view.setSelection({line, 0}, {line, 0});
            t.textAnswers = {text};
            Press(f, Qt::Key_Semicolon);
        };
    };
    const auto key = [](int k, Qt::KeyboardModifiers m) {
        return [k, m](WorkbenchTest &, MainWindow &f) { Press(f, k, m); };
    };
    // Each step lists what the file holds after it. Refused renames change nothing and are not
    // undo steps, so the first undo takes back the comment made before them.
    const Step steps[] = {
        {"rename a label",
         rename(loop, 0, QStringLiteral("main_loop")),
         {{5, "main_loop"}},
         {},
         {},
         "main_loop:"},
        {"name a register",
         rename(QStringLiteral("0x20"), 3, QStringLiteral("counter")),
         {{5, "main_loop"}},
         {{0x20, "counter"}},
         {},
         "counter"},
        {"comment a word",
         comment(2, QStringLiteral("drive the port")),
         {{5, "main_loop"}},
         {{0x20, "counter"}},
         {{2, "drive the port"}},
         "drive the port"},
        {"a part's register name is refused",
         rename(QStringLiteral("main_loop"), 0, QStringLiteral("PORTB")),
         {{5, "main_loop"}},
         {{0x20, "counter"}},
         {{2, "drive the port"}},
         nullptr,
         true},
        {"a name that is no name is refused",
         rename(QStringLiteral("main_loop"), 0, QStringLiteral("2nd loop")),
         {{5, "main_loop"}},
         {{0x20, "counter"}},
         {{2, "drive the port"}},
         nullptr,
         true},
        {"undo the comment",
         key(Qt::Key_Z, Qt::ControlModifier),
         {{5, "main_loop"}},
         {{0x20, "counter"}},
         {}},
        {"undo the register", key(Qt::Key_Z, Qt::ControlModifier), {{5, "main_loop"}}, {}, {}},
        {"redo the register",
         key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier),
         {{5, "main_loop"}},
         {{0x20, "counter"}},
         {},
         "counter"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        messages.clear();
        step.act(*this, *form);
        const std::optional<Annotations> disk = OnDisk();
        ASSERT_TRUE(disk.has_value());
        EXPECT_EQ(disk->labels, step.labels);
        EXPECT_EQ(disk->registers, step.registers);
        EXPECT_EQ(disk->comments, step.comments);
        // Only the refused steps raise a box.
        EXPECT_EQ(messages.size(), step.refused ? 1u : 0u);
        if (step.refused && !messages.empty()) {
            EXPECT_EQ(messages[0].caption, QStringLiteral("Annotations"));
        }
        ASSERT_TRUE(form->AppliedAnnotations().has_value());
        // What the listing applies and what the file holds are the same after every step.
        EXPECT_EQ(*form->AppliedAnnotations(), *disk) << "the listing shows what the file holds";
        if (step.shown != nullptr) {
            EXPECT_GE(LineWith(*form->Listing(), step.shown), 0);
        }
    }
    // The file left is the one a new start reads.
    const auto again = ListProgram();
    EXPECT_GE(LineWith(*again->Listing(), "main_loop:"), 0);
    EXPECT_GE(LineWith(*again->Listing(), "counter"), 0);
}

TEST_F(WorkbenchTest, ABadAnnotationFileIsRefusedWithOneBoxAndKept)
{
    // A label name with a space, on the file's second line.
    const char *bad = "[labels]\n0x0005 = \"main loop\"\n";
    const auto form = ListProgram(bad);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, QStringLiteral("Annotations"));
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("prog.hex.orvane.toml")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("line 2")))
        << messages[0].text.toStdString();
    // The listing is still made, without any annotations.
    EXPECT_GT(form->Listing()->lineCount(), 0) << "the listing is made without it";
    EXPECT_FALSE(form->AppliedAnnotations().has_value());
    EXPECT_TRUE(form->StatusText().contains(QStringLiteral("refused")));
    // Editing would write over what the user wrote: refused, the file kept.
    CaretOn(*form, QStringLiteral("0x20"), 3);
    textAnswers = {QStringLiteral("counter")};
    Press(*form, Qt::Key_N);
    // No prompt was shown: editing is refused before asking, so the file is not written over.
    EXPECT_TRUE(textAsks.empty());
    // The file keeps the user's bytes exactly.
    EXPECT_EQ(Slurp(AnnotationPath()).value_or(""), bad);

    // A good file applies.
    messages.clear();
    Annotations good;
    good.labels[5] = "main_loop";
    // Replacing the file with a valid one and listing again applies it silently.
    ASSERT_TRUE(SaveAnnotations(AnnotationPath(), good));
    const auto mended = ListProgram();
    EXPECT_TRUE(messages.empty());
    EXPECT_GE(LineWith(*mended->Listing(), "main_loop:"), 0);
}

TEST_F(WorkbenchTest, SymbolsPanelListsFiltersAndJumps)
{
    const auto form = ListProgram("[registers]\n0x020 = \"counter\"\n");
    auto *dock = form->findChild<QDockWidget *>(QStringLiteral("SymbolsPanel"));
    ASSERT_NE(dock, nullptr);
    // Hidden by default, the panel takes no room from the client area.
    EXPECT_TRUE(dock->isHidden()) << "hidden by default: the design's look stays";
    EXPECT_EQ(form->centralWidget()->size(), QSize(673, 619));
    Action(*form, "Symbols")->trigger();
    EXPECT_FALSE(dock->isHidden());
    auto *filter = dock->findChild<QLineEdit *>(QStringLiteral("SymbolFilter"));
    auto *list = dock->findChild<QListWidget *>(QStringLiteral("SymbolList"));
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(list, nullptr);
    const QString callee = FromStd(form->Model()->LabelNameAt(8));
    const auto shown = [list] {
        QStringList rows;
        for (int i = 0; i < list->count(); ++i) {
            if (!list->item(i)->isHidden()) {
                rows << list->item(i)->text().simplified();
            }
        }
        return rows;
    };
    struct Case {
        QString filter;
        QStringList rows; // as shown, spaces folded
        std::uint32_t jumpsTo;
    };
    // The filter ignores case: "port" finds PORTB and "COUNT" finds counter. Each row shows kind,
    // name and address.
    const Case cases[] = {
        {QStringLiteral("port"), {QStringLiteral("register PORTB 0x0006")}, 2},
        {QStringLiteral("COUNT"), {QStringLiteral("register counter 0x0020")}, 3},
        {callee, {QStringLiteral("function %1 0x0008").arg(callee)}, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        filter->setText(c.filter);
        ASSERT_EQ(shown(), c.rows);
        // Selects the visible row; each case leaves exactly one.
        for (int i = 0; i < list->count(); ++i) {
            if (!list->item(i)->isHidden()) {
                list->setCurrentRow(i);
            }
        }
        const std::size_t before = form->BackCount();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(form->Listing()->lineAddress(form->Listing()->caret().line), c.jumpsTo);
        EXPECT_EQ(form->BackCount(), before + 1);
    }
    filter->clear();
    // An empty filter shows every symbol.
    EXPECT_GE(shown().size(), 5) << "functions, labels and both registers";
}

// Two uses of PORTB, one of 0x20, a call, a jump forward and one back, and a
// word after the RETURN that no path reaches.
Words AnnotatedProgram()
{
    // Word 9 follows the RETURN at 8, and no jump or call leads to it.
    Words words = WorkbenchProgram();
    words[9] = Movlw20;
    return words;
}

TEST_F(WorkbenchTest, DataCodeAndEntryAreKeptInTheFileAndUndone)
{
    const auto form = ListProgram(nullptr, AnnotatedProgram());
    ASSERT_NE(form->Model(), nullptr);
    // A place in the history before the edits: it must outlive them.
    CaretOn(*form, FromStd(form->Model()->LabelNameAt(5)), 0);
    Press(*form, Qt::Key_Return);
    ASSERT_EQ(form->BackCount(), 1u);
    // Selects from the start of a word's line to column 1 of a later word's line, so both lines
    // are in the selection.
    const auto onLine = [](std::uint32_t at, std::uint32_t through = ListingView::NoAddress) {
        return [at, through](WorkbenchTest &, MainWindow &f) {
            ListingView &view = *f.Listing();
            const int line = view.lineOfAddress(at);
            const int last = through == ListingView::NoAddress ? line : view.lineOfAddress(through);
            view.setSelection({line, 0}, {last, 1});
        };
    };
    struct Step {
        const char *what;
        std::function<void(WorkbenchTest &, MainWindow &)> select; // null: as it is
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<DataRange> data;
        std::vector<std::uint32_t> entries;
        // What the model says of the words afterwards.
        std::map<std::uint32_t, WordClass> classes;
    };
    const Qt::KeyboardModifiers none;
    // Each step presses a key on a selection and lists the data ranges and entries the file then
    // holds. Ranges stay apart across the blank word 4. C on 5 clears the whole range 5 to 6. E
    // toggles an entry. D on an entry removes it. Undo and redo step through these.
    const Step steps[] = {
        {"D marks one word as data",
         onLine(3),
         Qt::Key_D,
         none,
         {{3, 3}},
         {},
         {{3, WordClass::Data}, {2, WordClass::Code}}},
        {"D over two lines, kept apart from the range before the blank word",
         onLine(5, 6),
         Qt::Key_D,
         none,
         {{3, 3}, {5, 6}},
         {},
         {{5, WordClass::Data}, {6, WordClass::Data}}},
        {"C on a word a jump reaches needs no entry",
         onLine(5),
         Qt::Key_C,
         none,
         {{3, 3}},
         {},
         {{5, WordClass::Code}, {6, WordClass::Code}}},
        {"C on a word no path reaches makes it an entry",
         onLine(9),
         Qt::Key_C,
         none,
         {{3, 3}},
         {9},
         {{9, WordClass::Code}}},
        {"E adds an entry", onLine(2), Qt::Key_E, none, {{3, 3}}, {2, 9}, {{2, WordClass::Code}}},
        {"E again takes it away", onLine(2), Qt::Key_E, none, {{3, 3}}, {9}, {}},
        {"D over an entry takes the entry away",
         onLine(9),
         Qt::Key_D,
         none,
         {{3, 3}, {9, 9}},
         {},
         {{9, WordClass::Data}}},
        {"undo", nullptr, Qt::Key_Z, Qt::ControlModifier, {{3, 3}}, {9}, {{9, WordClass::Code}}},
        {"undo again", nullptr, Qt::Key_Z, Qt::ControlModifier, {{3, 3}}, {2, 9}, {}},
        {"redo",
         nullptr,
         Qt::Key_Z,
         Qt::ControlModifier | Qt::ShiftModifier,
         {{3, 3}},
         {9},
         {{2, WordClass::Code}}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        messages.clear();
        if (step.select) {
            step.select(*this, *form);
        }
        // The edits are key presses on the listing, each written to the file at once.
        Press(*form, step.key, step.modifiers);
        EXPECT_TRUE(messages.empty());
        const std::optional<Annotations> disk = OnDisk();
        ASSERT_TRUE(disk.has_value());
        EXPECT_EQ(disk->data, step.data);
        EXPECT_EQ(disk->entries, step.entries);
        ASSERT_TRUE(form->AppliedAnnotations().has_value());
        EXPECT_EQ(*form->AppliedAnnotations(), *disk) << "the listing shows what the file holds";
        ASSERT_NE(form->Model(), nullptr);
        for (const auto &[address, wordClass] : step.classes) {
            EXPECT_EQ(form->Model()->ClassOf(address), wordClass) << address;
        }
        for (const std::uint32_t entry : step.entries) {
            // Every entry in the file makes a function start at its word in the model.
            EXPECT_NE(form->Model()->FunctionAt(entry), nullptr) << "an entry is a function";
        }
        // Edits leave the history from before as it was.
        EXPECT_EQ(form->BackCount(), 1u) << "an edit keeps the history";
    }
    // The place before the edits is still the word it was.
    Action(*form, "Back")->trigger();
    // The step made before the edits still leads to address 0.
    EXPECT_EQ(form->Listing()->lineAddress(form->Listing()->caret().line), 0u);
}

TEST_F(WorkbenchTest, AChangeOnDiskIsReadAgainAndABadOneRefusedOnce)
{
    const auto form = ListProgram("[labels]\n0x0005 = \"first_loop\"\n");
    ASSERT_GE(LineWith(*form->Listing(), "first_loop:"), 0);
    // A place in the history, to outlive the re-reads.
    CaretOn(*form, QStringLiteral("first_loop"), 0);
    Press(*form, Qt::Key_Return);
    ASSERT_EQ(form->BackCount(), 1u);
    // The longest wait, in milliseconds, for the window to notice a change on disk.
    constexpr int Wait = 5000;
    const auto shows = [&form](const char *text) { return LineWith(*form->Listing(), text) >= 0; };
    // Each change is written as an editor writes: a new file put in place of
    // the old (what SaveAnnotations does) or the old one written over.
    struct Change {
        const char *what;
        const char *text; // the file's new text
        bool inPlace;
        const char *shown; // a label the listing then shows
        std::size_t messages;
    };
    // A file put in place of the old and a file written over must both be noticed. A bad file
    // raises one box and the same fault again raises none. The message count is cumulative: it
    // stays 1 after the mended file.
    const Change changes[] = {
        {"a new file in place of the old", "[labels]\n0x0005 = \"main_loop\"\n", false,
         "main_loop:", 0},
        {"the file written over", "[labels]\n0x0005 = \"outer_loop\"\n", true, "outer_loop:", 0},
        {"a bad file is refused", "[labels]\n0x0005 = \"bad loop\"\n", false, "outer_loop:", 1},
        {"the same fault again says nothing new", "[labels]\n0x0005 = \"bad loop\"\n", true,
         "outer_loop:", 1},
        {"mended", "[labels]\n0x0005 = \"inner_loop\"\n", false, "inner_loop:", 1},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        if (change.inPlace) {
            std::ofstream(AnnotationPath(), std::ios::binary | std::ios::trunc) << change.text;
        } else {
            const std::string temporary = AnnotationPath() + ".new";
            std::ofstream(temporary, std::ios::binary) << change.text;
            // rename replaces the file in one step, the way an editor saving through a temporary
            // file does.
            ASSERT_EQ(std::rename(temporary.c_str(), AnnotationPath().c_str()), 0);
        }
        // Waits for the box when one more is due. Otherwise it waits for the label and then 400 ms
        // more to see that nothing else follows.
        if (change.messages > messages.size()) {
            QTRY_COMPARE_WITH_TIMEOUT(messages.size(), change.messages, Wait);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(shows(change.shown), Wait);
            QTest::qWait(400); // and nothing more comes of it
        }
        EXPECT_TRUE(shows(change.shown));
        ASSERT_EQ(messages.size(), change.messages);
        if (!messages.empty()) {
            EXPECT_EQ(messages[0].caption, QStringLiteral("Annotations"));
            EXPECT_TRUE(messages[0].text.contains(QStringLiteral("prog.hex.orvane.toml")))
                << messages[0].text.toStdString();
        }
        // Re-reading the file keeps the history.
        EXPECT_EQ(form->BackCount(), 1u) << "a re-read keeps the history";
    }
    // The window's own save comes back as a change on disk, and is no news.
    CaretOn(*form, QStringLiteral("inner_loop"), 0);
    textAnswers = {QStringLiteral("own_loop")};
    Press(*form, Qt::Key_N);
    ASSERT_TRUE(shows("own_loop:"));
    const QString status = form->StatusText();
    QTest::qWait(600);
    // The window's own save, seen again on disk, changes neither status nor messages within 600
    // ms.
    EXPECT_EQ(form->StatusText(), status);
    EXPECT_EQ(messages.size(), 1u);
    // Undo steps back through the re-reads as through the window's edits.
    Press(*form, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(shows("inner_loop:"));
    Press(*form, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(shows("outer_loop:"));
    ASSERT_TRUE(OnDisk().has_value());
    // An undo writes the file as well as changing the listing.
    EXPECT_EQ(OnDisk()->labels, (std::map<std::uint32_t, std::string>{{5, "outer_loop"}}));
}

// main calls A and B, A calls B, and main ends in a loop.
Words CallingProgram()
{
    // Word 2 ends main in a loop; the routines start at 4 and 6 and each ends at its RETURN.
    return {{0, 0x2004}, {1, 0x2006}, {2, 0x2802}, {4, 0x2006}, {5, Return}, {6, Return}};
}

TEST_F(WorkbenchTest, CallGraphShowsCallersAndCalleesOfTheCaretsFunction)
{
    const auto form = ListProgram(nullptr, CallingProgram());
    ASSERT_NE(form->Model(), nullptr);
    auto *panel = form->findChild<CallGraphPanel *>(QStringLiteral("CallGraphPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isHidden()) << "hidden by default: the design's look stays";
    EXPECT_EQ(form->centralWidget()->size(), QSize(673, 619));
    Action(*form, "CallGraph")->trigger();
    ASSERT_FALSE(panel->isHidden());
    const ProgramModel &model = *form->Model();
    const auto name = [&model](std::uint32_t entry) {
        const ModelFunction *function = model.FunctionAt(entry);
        return function != nullptr ? FromStd(function->name) : QString();
    };
    ASSERT_FALSE(name(0).isEmpty());
    ASSERT_FALSE(name(4).isEmpty());
    ASSERT_FALSE(name(6).isEmpty());
    // A branch as the tree shows it: its rows, each with its own rows once
    // opened.
    const auto rows = [](QTreeWidgetItem *item) {
        // Takes the first space-separated part of each child's text, the function's name.
        QStringList texts;
        for (int i = 0; i < item->childCount(); ++i) {
            texts << item->child(i)->text(0).section(QLatin1Char(' '), 0, 0);
        }
        return texts;
    };
    struct Case {
        std::uint32_t caretAt;
        QString header; // what the header says, in part
        QStringList callers;
        QStringList callees;
        // A callee's branch, opened: its own callees.
        QStringList calleesOfFirstCallee;
    };
    // Caret in B at 6: callers main and A, no callees. In A at 4: called from main, calls B. In
    // main at 1: called from nowhere, calls A and B, and A's branch opened shows B.
    const Case cases[] = {
        {6, QStringLiteral("called from %1, %2").arg(name(0), name(4)), {name(0), name(4)}, {}, {}},
        {4, QStringLiteral("called from %1").arg(name(0)), {name(0)}, {name(6)}, {}},
        {1, QStringLiteral("called from nowhere"), {}, {name(4), name(6)}, {name(6)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caretAt);
        const int line = form->Listing()->lineOfAddress(c.caretAt);
        form->Listing()->setSelection({line, 4}, {line, 4});
        // The panel follows the function that contains the caret's word.
        EXPECT_EQ(panel->shownFunction(), model.FunctionContaining(c.caretAt)->entry);
        EXPECT_TRUE(panel->headerText().contains(c.header)) << panel->headerText().toStdString();
        EXPECT_TRUE(panel->headerText().startsWith(name(*panel->shownFunction())));
        QTreeWidget *tree = panel->tree();
        // Item 0 holds the callers and item 1 the callees.
        ASSERT_GE(tree->topLevelItemCount(), 2);
        EXPECT_EQ(rows(tree->topLevelItem(0)), c.callers);
        EXPECT_EQ(rows(tree->topLevelItem(1)), c.callees);
        if (!c.callees.isEmpty()) {
            QTreeWidgetItem *first = tree->topLevelItem(1)->child(0);
            first->setExpanded(true);
            EXPECT_EQ(rows(first), c.calleesOfFirstCallee);
        }
    }
    // A row jumps to its function, a step of the history.
    QTreeWidget *tree = panel->tree();
    // The first callee of main is A, so Return goes to 4.
    tree->setCurrentItem(tree->topLevelItem(1)->child(0));
    const std::size_t before = form->BackCount();
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(form->Listing()->lineAddress(form->Listing()->caret().line), 4u);
    EXPECT_EQ(form->BackCount(), before + 1);
    // A plain listing has no graph to show.
    Action(*form, "SymbolicListing")->setChecked(false);
    // A plain listing keeps no model, and the panel clears.
    EXPECT_EQ(form->Model(), nullptr);
    EXPECT_EQ(panel->tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(panel->headerText().startsWith(QStringLiteral("No call graph")));
}

} // namespace
} // namespace orvane
