// The window's processor knowledge: View > Symbolic Listing remembered in the
// settings file, Validate in symbolic mode going by the processor box, and
// Operation > Identify... filling the boxes from the chosen line.

// lib
#include "IdentifyDialog.h"
#include "MainWindow.h"
#include "Settings.h"
#include "TestSupport.h"
#include "analysis/Validation.h"
#include "commands/ProcessorValidation.h"
#include "processor/ProcessorDatabase.h"

// Qt
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

// GoogleTest
#include <gtest/gtest.h>

// Std
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Words = std::map<std::uint32_t, std::uint32_t>;

// Each test gets its own temporary folder as the settings home. Windows from MakeForm send their
// message boxes into messages, answer the hex file question with hexAnswer, and turn any shown
// exception into a test failure.
class ProcessorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is made fresh for every test and removed with the fixture, so no settings
        // carry over between tests.
        dir_.emplace();
        ASSERT_TRUE(dir_->isValid());
        // This is set before any window is made, so Ini() reads only what this test's windows
        // wrote.
        qputenv("XDG_CONFIG_HOME", dir_->filePath(QStringLiteral("config")).toUtf8());
    }

    std::unique_ptr<MainWindow> MakeForm()
    {
        auto form = std::make_unique<MainWindow>();
        // These hooks stand in for the window's dialogs, so the tests run without any modal box
        // waiting for a click.
        form->showMessage = [this](const QString &text, const QString &caption) {
            messages.push_back({text.toStdString(), caption.toStdString()});
        };
        // Any hex file question gets hexAnswer, which Load sets just before it browses.
        form->askHexFile = [this](const QString &) { return hexAnswer; };
        form->showException = [](const QString &message) {
            ADD_FAILURE() << message.toStdString();
        };
        form->show();
        return form;
    }

    // Writes words to prog.hex in the test folder, makes that path the answer to the browse
    // question, then triggers Load. A failed ASSERT here ends only this helper, not the calling
    // test.
    void Load(MainWindow &form, const Words &words)
    {
        const std::string path = dir_->filePath(QStringLiteral("prog.hex")).toStdString();
        ASSERT_TRUE(test::WriteHexFile(path, words));
        hexAnswer = QString::fromStdString(path);
        form.BrowseForHexFile();
        Action(form, "Load")->trigger();
    }

    // Finds the action by its object name. A missing name records a failure and still returns
    // null, so callers that go on to use the pointer check it first, as in
    // SymbolicSwitchIsRememberedAtOnce.
    static QAction *Action(MainWindow &form, const char *name)
    {
        auto *action = form.findChild<QAction *>(QLatin1String(name));
        EXPECT_NE(action, nullptr) << name;
        return action;
    }

    // Reads the whole settings file as bytes; a file that does not exist yet reads as an empty
    // string, which the "starting writes nothing" check relies on.
    static std::string Ini()
    {
        std::ifstream in(SettingsFilePath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::optional<QTemporaryDir> dir_;
    std::vector<std::pair<std::string, std::string>> messages; // text, caption
    QString hexAnswer;
};

// A mid-range program with a config word, and one word past the EEPROM of
// every mid-range part.
const Words ProgramWithStrayWord = {
    {0x0000, 0x2805}, {0x0005, 0x0008}, {0x2007, 0x3FF1}, {0x2300, 0x0000}};

// Three windows are made in turn, each destroyed at the end of its block, so the second and third
// see only what the settings file kept.
TEST_F(ProcessorWindowTest, SymbolicSwitchIsRememberedAtOnce)
{
    {
        const auto form = MakeForm();
        QAction *symbolic = Action(*form, "SymbolicListing");
        ASSERT_NE(symbolic, nullptr);
        EXPECT_TRUE(symbolic->isCheckable());
        EXPECT_FALSE(symbolic->isChecked()) << "off by default";
        EXPECT_EQ(Ini(), "") << "starting writes nothing";
        symbolic->trigger();
        EXPECT_TRUE(symbolic->isChecked());
        // The window is still open while the file is read, so the switch must be written when it
        // is triggered, not when the window closes.
        EXPECT_NE(Ini().find("[Option]\nSymbolicListing=1\n"), std::string::npos) << Ini();
    }
    {
        const auto form = MakeForm();
        QAction *symbolic = Action(*form, "SymbolicListing");
        EXPECT_TRUE(symbolic->isChecked()) << "remembered for the next start";
        symbolic->trigger();
        EXPECT_NE(Ini().find("SymbolicListing=0\n"), std::string::npos) << Ini();
    }
    const auto form = MakeForm();
    EXPECT_FALSE(Action(*form, "SymbolicListing")->isChecked());
}

// The word at 0x2300 lies past the memory of every mid-range part, so symbolic mode reports
// exactly one stray word, while plain mode counts all four words.
TEST_F(ProcessorWindowTest, ValidateInSymbolicModeGoesByTheProcessorBox)
{
    const auto form = MakeForm();
    Load(*form, ProgramWithStrayWord);
    form->SetText(TextBox::Family, "PIC16xx (14bit)");

    // Plain mode: every word counts, the config word too, and nothing is
    // said about regions.
    Action(*form, "Validate")->trigger();
    EXPECT_EQ(form->GetText(TextBox::Validation), "1");
    EXPECT_TRUE(messages.empty());

    Action(*form, "SymbolicListing")->trigger();
    // With the processor box empty, symbolic validation falls back to the family's core, as the
    // message naming the mid-range core shows.
    form->SetText(TextBox::Processor, "");
    Action(*form, "Validate")->trigger();
    EXPECT_EQ(form->GetText(TextBox::Validation), "0");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first,
              "Words outside the memory of the mid-range (14-bit) core: 1, first at 0x2300");
    EXPECT_EQ(messages[0].second, "Validation");

    messages.clear();
    // A processor name that is not known gives one message naming it under
    // ProcessorMessageCaption.
    form->SetText(TextBox::Processor, "Z80");
    Action(*form, "Validate")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].first.find("Z80"), std::string::npos) << messages[0].first;
    EXPECT_EQ(messages[0].second, ProcessorMessageCaption);

    // This part needs installed processor data; without it the part is skipped, so the test still
    // passes on a machine that has none.
    if (ProcessorDatabase::Installed()->HasData()) {
        messages.clear();
        form->SetText(TextBox::Processor, "16F84A");
        Action(*form, "Validate")->trigger();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, "Words outside the memory of PIC16F84A: 1, first at 0x2300");
    }
}

TEST_F(ProcessorWindowTest, IdentifyFillsTheBoxesFromTheChosenLine)
{
    const auto form = MakeForm();
    Load(*form, {{0x0000, 0x2805}, {0x0005, 0x0008}, {0x2007, 0x3FF1}});
    form->SetText(TextBox::Family, "PIC10xx");
    form->SetText(TextBox::Processor, "");

    // Through the menu, answered as a user would: the first processor line.
    bool answered = false;
    // The dialog is modal, so the trigger below does not return until it closes; a zero-delay
    // timer runs inside the dialog's own event loop and answers it as a user would.
    QTimer::singleShot(0, [&answered] {
        auto *dialog = qobject_cast<IdentifyDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto *families = dialog->findChild<QListWidget *>(IdentifyNames::Families);
        auto *processors = dialog->findChild<QListWidget *>(IdentifyNames::Processors);
        ASSERT_NE(families, nullptr);
        ASSERT_NE(processors, nullptr);
        // The family line may carry a prefix before the name, hence endsWith; for this 14-bit
        // image that family must rank first.
        EXPECT_TRUE(families->item(0)->text().endsWith(QStringLiteral("PIC16xx (14bit)")))
            << families->item(0)->text().toStdString();
        ASSERT_GT(processors->count(), 0);
        processors->setCurrentRow(0);
        answered = true;
        dialog->accept();
    });
    Action(*form, "Identify")->trigger();
    // This confirms the timer really found and answered the dialog, rather than the trigger
    // returning without one.
    ASSERT_TRUE(answered);
    EXPECT_EQ(form->GetText(TextBox::Family), "PIC16xx (14bit)");
    if (ProcessorDatabase::Installed()->HasData()) {
        const std::string processor = form->GetText(TextBox::Processor);
        EXPECT_FALSE(processor.empty());
        EXPECT_NE(ProcessorDatabase::Installed()->Resolve(processor).ValueOr(nullptr), nullptr)
            << processor;
    }

    // A family line fills the family box alone; cancelling changes nothing.
    form->SetText(TextBox::Processor, "kept");
    // IdentifyImage takes the runner in place of showing the dialog. With an empty image, row 2 is
    // a family line, so only the family box changes and the processor box keeps "kept".
    IdentifyImage(form.get(), *form, *std::make_unique<ProgramMemory>(), [](IdentifyDialog &d) {
        auto *families = d.findChild<QListWidget *>(IdentifyNames::Families);
        families->setCurrentRow(2);
        return static_cast<int>(QDialog::Accepted);
    });
    EXPECT_EQ(form->GetText(TextBox::Processor), "kept");
    EXPECT_EQ(form->GetText(TextBox::Family), std::string(FamilyNames[2]))
        << "an empty image ties every family, so the list keeps its order";
    // A rejected dialog leaves the family box as it was, even though row 0 was chosen before
    // rejecting.
    IdentifyImage(form.get(), *form, *std::make_unique<ProgramMemory>(), [](IdentifyDialog &d) {
        d.findChild<QListWidget *>(IdentifyNames::Families)->setCurrentRow(0);
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_EQ(form->GetText(TextBox::Family), std::string(FamilyNames[2]));
}

// Parts whose data files were refused are missing from the list: the dialog
// says which file and why, and says nothing when every file was read.
TEST(IdentifyDialogNote, NamesRefusedDataFiles)
{
    // One loaded word and no dataNote: the dialog has no note label at all.
    Identification found;
    found.loadedWords = 1;
    EXPECT_EQ(IdentifyDialog(found).findChild<QLabel *>(IdentifyNames::DataNote), nullptr);
    // With two refused files, the note shows the first problem whole and only counts the rest, as
    // in "(and 1 other processor data file not used)".
    found.dataNote = DataProblemsLine({"Cannot read processor data /d/16f877a_g.lkr: line 3: over "
                                       "the limit of 1024 memory blocks.",
                                       "Cannot read file /d/16f84a_g.lkr: Permission denied."});
    const IdentifyDialog dialog(found);
    const auto *note = dialog.findChild<QLabel *>(IdentifyNames::DataNote);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text().toStdString(),
              "Cannot read processor data /d/16f877a_g.lkr: line 3: over the limit of 1024 memory "
              "blocks. (and 1 other processor data file not used)");
}

// Mend: the dialog opens wide enough for its processor lines, every part of
// the same map can be chosen, and the window's status says what was chosen.
TEST_F(ProcessorWindowTest, IdentifyOffersEveryPartOfTheSameMapAndSaysWhatWasChosen)
{
    // The identification is built by hand: the best part has three same-map parts and the other
    // has none. The list therefore has 1 + 3 + 1 = 5 lines: row 0 is the best part, rows 1 to 3
    // its same-map parts, and row 4 the other part.
    Identification found;
    found.loadedWords = 3;
    ProcessorCandidate best;
    best.name = "PIC16F84A";
    best.family = std::string(FamilyNames[0]);
    best.programWords = 0x400;
    best.sameMap = {"PIC16F84", "PIC16LF84A", "PIC16CR84-NAMED-LONGER-THAN-THE-OLD-WIDTH"};
    ProcessorCandidate other = best;
    other.name = "PIC12F675";
    other.family = std::string(FamilyNames[3]);
    other.sameMap.clear();
    found.processors = {best, other};

    struct Case {
        int row;
        const char *processor;
        const char *family;
    };
    // Row 2 is the second same-map part, PIC16LF84A, and the chosen name drops its "PIC". Row 4
    // brings the other part's family, PIC12xx, into the family box.
    const Case cases[] = {
        {0, "16F84A", "PIC16xx (14bit)"},
        {2, "16LF84A", "PIC16xx (14bit)"},
        {4, "12F675", "PIC12xx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        IdentifyDialog dialog(found);
        dialog.show();
        // Processing events lets the shown dialog lay itself out, so the viewport width below is
        // measured as it really is.
        QCoreApplication::processEvents();
        auto *processors = dialog.findChild<QListWidget *>(IdentifyNames::Processors);
        ASSERT_NE(processors, nullptr);
        ASSERT_EQ(processors->count(), 5);
        EXPECT_EQ(processors->item(1)->text(),
                  QStringLiteral("    PIC16F84  (same map as PIC16F84A)"));
        // The longest same-map name is longer than the old fixed width, so this fails if the list
        // opens too narrow to show it whole.
        EXPECT_GE(processors->viewport()->width(), processors->sizeHintForColumn(0))
            << "the longest line shows whole";
        processors->setCurrentRow(c.row);
        EXPECT_EQ(dialog.ChosenProcessor(), c.processor);
        EXPECT_EQ(dialog.ChosenFamily(), c.family);
    }

    const auto form = MakeForm();
    Load(*form, {{0x0000, 0x2805}});
    // The window's identifyRun replaces running the dialog; it picks the first family line and
    // accepts.
    form->identifyRun = [](IdentifyDialog &d) {
        d.findChild<QListWidget *>(IdentifyNames::Families)->setCurrentRow(0);
        return static_cast<int>(QDialog::Accepted);
    };
    Action(*form, "Identify")->trigger();
    // The status starts with "Chose " and names the family now in the family box.
    EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Chose ")))
        << form->StatusText().toStdString();
    EXPECT_TRUE(
        form->StatusText().contains(QString::fromStdString(form->GetText(TextBox::Family))));
}

} // namespace
} // namespace orvane
