// lib
#include "ListingView.h"

// Qt
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

// GoogleTest
#include <gtest/gtest.h>

// Std
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace {

// Every test gets a shown view with an 11-pixel monospace font and a fixed size, so the number of
// visible lines and the character cells stay the same from run to run.
class ListingViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<ListingView>();
        QFont font = view->font();
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::TypeWriter);
        font.setPixelSize(11);
        view->setFont(font);
        view->resize(433, 409);
        view->show();
    }

    void Fill(int count)
    {
        for (int i = 0; i < count; ++i) {
            view->appendLine("    line " + std::to_string(i));
        }
        view->flush();
    }

    // Centre of a character cell of a visible line, in viewport coordinates.
    [[nodiscard]] QPoint At(int line, int column) const
    {
        // x adds a 2-pixel left margin to the width of the text before the column, plus a quarter
        // of an 'M', so the point falls inside the cell rather than on its left edge. y is the
        // middle of the line's row, counted from the first visible line.
        const QFontMetrics metrics(view->font());
        const int x = 2 + metrics.horizontalAdvance(view->lineText(line).left(column)) +
                      metrics.horizontalAdvance(QLatin1Char('M')) / 4;
        const int y =
            (line - view->firstVisibleLine()) * metrics.lineSpacing() + metrics.lineSpacing() / 2;
        return {x, y};
    }

    std::unique_ptr<ListingView> view;
};

TEST_F(ListingViewTest, KeepsLinesAsAppended)
{
    // The fourth line holds é as UTF-8 bytes: line() gives the same bytes back, while lineText()
    // gives the decoded QString.
    const std::string lines[] = {"", "    org    0x0", "", "; caf\xC3\xA9", "    END"};
    for (const std::string &line : lines) {
        view->appendLine(line);
    }
    ASSERT_EQ(view->lineCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(view->line(i), lines[i]);
    }
    EXPECT_EQ(view->lineText(3), QStringLiteral("; caf\u00E9"));
    // text() puts a newline after every line, the last one too, so five lines give five newlines.
    EXPECT_EQ(view->text(), "\n    org    0x0\n\n; caf\xC3\xA9\n    END\n");
    view->clear();
    EXPECT_EQ(view->lineCount(), 0);
    EXPECT_EQ(view->text(), "");
}

// Lines are appended here without a flush; the scroll range only has to be right once the event
// loop has run, with a maximum of 1000 minus the visible line count.
TEST_F(ListingViewTest, ScrollRangeCatchesUpOnceControlReturns)
{
    for (int i = 0; i < 1000; ++i) {
        view->appendLine("x");
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 1000 - view->visibleLineCount());
}

TEST_F(ListingViewTest, HalfAMillionLinesScrollToTheEnd)
{
    constexpr int Count = 530000;
    Fill(Count);
    EXPECT_EQ(view->lineCount(), Count);
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->firstVisibleLine(), Count - view->visibleLineCount());
    EXPECT_EQ(view->line(Count - 1), "    line 529999");
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->firstVisibleLine(), 0);
}

// The caret moves by key, the view follows it, and Shift carries the
// selection along; each step starts where the one before ended.
TEST_F(ListingViewTest, KeysMoveCaretAndShiftSelects)
{
    Fill(500);
    const int page = view->visibleLineCount();
    using C = ListingView::Cursor;
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        C caret;
        C anchor;
        int first; // first visible line
    };
    const Case cases[] = {
        {Qt::Key_Down, Qt::NoModifier, {1, 0}, {1, 0}, 0},
        {Qt::Key_End, Qt::NoModifier, {1, 10}, {1, 10}, 0},
        {Qt::Key_Down, Qt::ShiftModifier, {2, 10}, {1, 10}, 0},
        {Qt::Key_Right, Qt::ShiftModifier, {3, 0}, {1, 10}, 0},
        {Qt::Key_Home, Qt::ShiftModifier, {3, 0}, {1, 10}, 0},
        {Qt::Key_Right, Qt::NoModifier, {3, 0}, {3, 0}, 0}, // collapses to the selection's end
        {Qt::Key_PageDown, Qt::ShiftModifier, {3 + page, 0}, {3, 0}, page},
        {Qt::Key_PageUp, Qt::NoModifier, {3, 0}, {3, 0}, 0},
        {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, {499, 12}, {3, 0}, 500 - page},
        {Qt::Key_Home, Qt::ControlModifier, {0, 0}, {0, 0}, 0},
        {Qt::Key_Left, Qt::NoModifier, {0, 0}, {0, 0}, 0}, // stays at the start
        {Qt::Key_Up, Qt::ShiftModifier, {0, 0}, {0, 0}, 0},
        {Qt::Key_Down, Qt::ControlModifier, {0, 0}, {0, 0}, 1}, // Ctrl scrolls only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        QTest::keyClick(view.get(), c.key, c.modifiers);
        EXPECT_EQ(view->caret(), c.caret);
        // The anchor may be either end of the selection, so the check only asks that one of its
        // two ends equals the expected anchor.
        EXPECT_EQ(std::min(view->selectionStart(), view->selectionEnd()) == c.anchor ||
                      std::max(view->selectionStart(), view->selectionEnd()) == c.anchor,
                  true);
        EXPECT_EQ(view->hasSelection(), c.caret != c.anchor);
        EXPECT_EQ(view->firstVisibleLine(), c.first);
    }
}

TEST_F(ListingViewTest, FindWrapsAndIgnoresAsciiCase)
{
    for (const char *line : {"    GOTO 0x0005", "; a goto in a comment", "    movlw 0x20",
                             "    Goto 0x0001", "; caf\xC3\xA9 goto"}) {
        view->appendLine(line);
    }
    view->flush();
    struct Case {
        const char *text;
        bool backward;
        int line;
        int column; // -1: not found, the selection stays
    };
    const Case cases[] = {
        {"goto", false, 0, 4},
        {"goto", false, 1, 4},
        {"goto", false, 3, 4},
        {"goto", false, 4, 7},
        {"goto", false, 0, 4}, // wrapped
        {"goto", true, 4, 7},
        {"goto", true, 3, 4},
        {"GOTO 0x0005", true, 0, 4},
        {"nothing", false, 0, -1},
        {"", false, 0, -1},
        {"\xC3\xA9 g", false, 4, 5}, // columns count characters, not bytes
    };
    // A search that finds nothing, or an empty search, must leave the selection exactly where it
    // was.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.backward ? " backward" : ""));
        const auto before = view->selectionStart();
        const bool found = view->find(QString::fromUtf8(c.text), c.backward);
        EXPECT_EQ(found, c.column >= 0);
        if (found) {
            EXPECT_EQ(view->selectionStart(), (ListingView::Cursor{c.line, c.column}));
            EXPECT_EQ(view->selectedText().toLower(), QString::fromUtf8(c.text).toLower());
        } else {
            EXPECT_EQ(view->selectionStart(), before);
        }
    }
}

TEST_F(ListingViewTest, LineAddressesFindTheLineOfAWord)
{
    Fill(6);
    constexpr auto None = ListingView::NoAddress;
    EXPECT_EQ(view->lineOfAddress(0), -1) << "no table yet";
    view->setLineAddresses({None, 0, 1, None, 8, 9});
    struct Case {
        std::uint32_t address;
        int line;
    };
    for (const Case &c :
         {Case{0, 1}, Case{1, 2}, Case{2, 4}, Case{8, 4}, Case{9, 5}, Case{10, -1}}) {
        EXPECT_EQ(view->lineOfAddress(c.address), c.line) << c.address;
    }
    EXPECT_EQ(view->lineAddress(3), None);
    // A line past the end gives NoAddress rather than failing.
    EXPECT_EQ(view->lineAddress(99), None);
    view->clear();
    EXPECT_FALSE(view->hasLineAddresses());
}

// The copied text joins the lines with newlines but, unlike text(), has none after the last line.
TEST_F(ListingViewTest, SelectAllAndCopyGiveEveryLine)
{
    Fill(3);
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(view->hasSelection());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("    line 0\n    line 1\n    line 2"));
}

TEST_F(ListingViewTest, SelectionByCharacter)
{
    view->appendLine("    MOVLW 0x20");
    view->appendLine("; caf\xC3\xA9 au lait");
    view->appendLine("    END");
    view->flush();
    struct Case {
        ListingView::Cursor from;
        ListingView::Cursor to;
        QString text;
    };
    for (const Case &c :
         {Case{{0, 4}, {0, 9}, "MOVLW"}, Case{{0, 10}, {2, 4}, "0x20\n; caf\u00E9 au lait\n    "},
          Case{{1, 6}, {1, 2}, "caf\u00E9"}, // backwards
          Case{{1, 3}, {1, 3}, ""}, Case{{0, 50}, {9, 0}, "\n; caf\u00E9 au lait\n    END"}}) {
        view->setSelection(c.from, c.to);
        EXPECT_EQ(view->selectedText(), c.text);
    }
}

TEST_F(ListingViewTest, MouseDragSelectsAndDoubleClickPicksWord)
{
    view->appendLine("    GOTO 0x0005");
    view->appendLine("    MOVLW 0x20");
    view->flush();
    QWidget *port = view->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, At(0, 4));
    QTest::mouseMove(port, At(1, 9));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, At(1, 9));
    EXPECT_EQ(view->selectedText(), QStringLiteral("GOTO 0x0005\n    MOVLW"));

    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, At(0, 9));
    EXPECT_EQ(view->selectedText(), QStringLiteral("GOTO ")) << "shift-click moves one end";

    // A double-click at column 12 of "    MOVLW 0x20" selects the whole word around it.
    QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, At(1, 12));
    EXPECT_EQ(view->selectedText(), QStringLiteral("0x20"));
}

TEST_F(ListingViewTest, CaretWordAndItsOtherUsesGetAMark)
{
    const std::string lines[] = {
        "label_0005:",
        "    GOTO label_0005",
        "    MOVLW 0x20",
        "    CALL label_0005x",
        "    GOTO label_0005 ; label_0005",
    };
    for (const std::string &line : lines) {
        view->appendLine(line);
    }
    view->flush();
    struct Case {
        ListingView::Cursor anchor;
        ListingView::Cursor position;
        const char *word;
    };
    // A caret counts as on a word from the word's first letter to just past its last letter. A
    // selection gives a word only when it covers exactly one whole word.
    const Case cases[] = {
        {{1, 9}, {1, 9}, "label_0005"},   // on its first letter
        {{1, 19}, {1, 19}, "label_0005"}, // just past its end
        {{1, 5}, {1, 5}, "GOTO"},
        {{2, 10}, {2, 10}, "0x20"},
        {{2, 2}, {2, 2}, ""},            // between blanks
        {{1, 9}, {1, 19}, "label_0005"}, // the selection is the word
        {{1, 9}, {1, 14}, ""},           // part of a word is none
        {{1, 4}, {1, 19}, ""},           // nor are two
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        view->setSelection(c.anchor, c.position);
        EXPECT_EQ(view->caretWord(), QLatin1String(c.word));
    }
    // The other whole-word uses get a tint; a longer name holding it does not.
    view->setSelection({1, 10}, {1, 10});
    // Tinting is detected from the grabbed viewport: the pixel one row below the top of a
    // character cell is compared with the palette's base colour.
    const QImage picture = view->viewport()->grab().toImage();
    const QColor base = view->palette().color(QPalette::Base);
    // Uses pointAt for the cell's x and the line's position under the first visible line for its
    // top.
    const auto tinted = [&](int line, int column) {
        const QPoint cell = view->pointAt({line, column});
        const int top =
            (line - view->firstVisibleLine()) * QFontMetrics(view->font()).lineSpacing();
        return picture.pixelColor(cell.x(), top + 1) != base;
    };
    EXPECT_TRUE(tinted(0, 3));   // the definition
    EXPECT_TRUE(tinted(4, 12));  // another use
    EXPECT_TRUE(tinted(4, 25));  // and one in a comment
    EXPECT_FALSE(tinted(3, 12)); // label_0005x is another name
    EXPECT_FALSE(tinted(2, 6));  // MOVLW
}

// Each follow-up emits linkActivated with the target line and the word: Enter on the caret's word,
// a double-click, or a Ctrl-click. On a word with no target, Enter still emits -1, while
// Ctrl-click acts as a plain click that only moves the caret, which the final check on {2, 5}
// shows.
TEST_F(ListingViewTest, LinksAreFollowedByEnterDoubleClickAndCtrlClick)
{
    Fill(40);
    // Every "line N" word leads to line N.
    view->linkTarget = [](int, const QString &word) {
        bool ok = false;
        const int target = word.toInt(&ok);
        return ok ? target : -1;
    };
    std::vector<std::pair<int, QString>> followed;
    QObject::connect(
        view.get(), &ListingView::linkActivated,
        [&followed](int line, const QString &word) { followed.emplace_back(line, word); });
    view->setSelection({3, 9}, {3, 9});
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->pointAt({5, 9}));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->pointAt({7, 9}));
    view->setSelection({2, 5}, {2, 5}); // "line" leads nowhere
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->pointAt({2, 5}));
    const std::vector<std::pair<int, QString>> expected = {
        {3, QStringLiteral("3")},
        {5, QStringLiteral("5")},
        {7, QStringLiteral("7")},
        {-1, QStringLiteral("line")}, // Enter says so; a click on no link is a click
    };
    EXPECT_EQ(followed, expected);
    EXPECT_EQ(view->caret(), (ListingView::Cursor{2, 5}));
}

} // namespace
} // namespace orvane
