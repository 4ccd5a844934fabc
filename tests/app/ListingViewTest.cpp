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

namespace orvane {
namespace {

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
    const std::string lines[] = {"", "    org    0x0", "", "; caf\xC3\xA9", "    END"};
    for (const std::string &line : lines) {
        view->appendLine(line);
    }
    ASSERT_EQ(view->lineCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(view->line(i), lines[i]);
    }
    EXPECT_EQ(view->lineText(3), QStringLiteral("; caf\u00E9"));
    EXPECT_EQ(view->text(), "\n    org    0x0\n\n; caf\xC3\xA9\n    END\n");
    view->clear();
    EXPECT_EQ(view->lineCount(), 0);
    EXPECT_EQ(view->text(), "");
}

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
    QTest::keyClick(view.get(), Qt::Key_End);
    EXPECT_EQ(view->firstVisibleLine(), Count - view->visibleLineCount());
    EXPECT_EQ(view->line(Count - 1), "    line 529999");
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_EQ(view->firstVisibleLine(), 0);
}

TEST_F(ListingViewTest, KeysScrollByLineAndPage)
{
    Fill(500);
    const int page = view->visibleLineCount();
    struct Case {
        Qt::Key key;
        int first;
    };
    for (const Case &c :
         {Case{Qt::Key_Down, 1}, Case{Qt::Key_PageDown, 1 + page}, Case{Qt::Key_Up, page},
          Case{Qt::Key_PageUp, 0}, Case{Qt::Key_End, 500 - page}, Case{Qt::Key_Home, 0}}) {
        QTest::keyClick(view.get(), c.key);
        EXPECT_EQ(view->firstVisibleLine(), c.first) << c.key;
    }
}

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

    QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, At(1, 12));
    EXPECT_EQ(view->selectedText(), QStringLiteral("0x20"));
}

} // namespace
} // namespace orvane
