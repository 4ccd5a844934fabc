// Shows the real main window on the current display with a HEX file loaded,
// validated and disassembled, and saves a picture of it at the design size;
// with --maximized, a picture of the window maximised with the symbolic
// listing and the find bar open instead; with --workbench, two pictures of
// the window maximised with the symbolic listing: the Symbols and Call Graph
// panels beside it (OUTPUT.png), and a references list open over it (the
// second name, given after the processor and family). Run by
// scripts/screenshot under a virtual X server.

// lib
#include "AboutDialog.h"
#include "Application.h"
#include "ListingView.h"
#include "MainWindow.h"

// Qt
#include <QAction>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QThread>

// Std
#include <cstdio>
#include <cstring>

namespace {

// Gives the server time to map and paint what is shown.
void Settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

// The caret on the first use of the word in the listing; false when none.
bool PutCaretOn(orvane::ListingView &view, const QString &word)
{
    for (int line = 0; line < view.lineCount(); ++line) {
        const QString text = view.lineText(line);
        const qsizetype at = text.indexOf(word);
        // A use, not the label's own line.
        if (at > 0 && !text.startsWith(word)) {
            view.goToLine(line); // in the middle of the view
            view.setSelection({line, static_cast<int>(at)}, {line, static_cast<int>(at)});
            return true;
        }
    }
    return false;
}

// The two workbench pictures: the panels, then a references list. The
// whole screen is taken, as the list is a window of its own.
int Workbench(orvane::MainWindow &form, const char *panelsOut, const char *referencesOut)
{
    for (const char *panel : {orvane::AddedName::SymbolsItem, orvane::AddedName::CallGraphItem}) {
        form.findChild<QAction *>(QLatin1String(panel))->trigger();
    }
    orvane::ListingView &view = *form.Listing();
    // In a function that calls and is called, so both halves of the graph
    // have rows.
    if (PutCaretOn(view, QStringLiteral("func_004C"))) {
        view.followCaretWord();
    }
    view.setFocus();
    Settle(1500);
    if (!form.screen()->grabWindow(0).save(QString::fromLocal8Bit(panelsOut))) {
        std::fprintf(stderr, "orvane_screenshot: cannot write %s\n", panelsOut);
        return 1;
    }
    for (const char *panel : {orvane::AddedName::SymbolsItem, orvane::AddedName::CallGraphItem}) {
        form.findChild<QAction *>(QLatin1String(panel))->trigger();
    }
    if (PutCaretOn(view, QStringLiteral("PORTB"))) {
        form.ShowReferences();
    }
    if (QDialog *references = form.ReferencesWindow()) {
        references->move(form.width() - references->width() - 40,
                         form.height() - references->height() - 60);
    }
    Settle(1500);
    if (!form.screen()->grabWindow(0).save(QString::fromLocal8Bit(referencesOut))) {
        std::fprintf(stderr, "orvane_screenshot: cannot write %s\n", referencesOut);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    bool maximized = false;
    bool workbench = false;
    if (argc > 1 && std::strcmp(argv[1], "--maximized") == 0) {
        maximized = true;
        --argc;
        ++argv;
    } else if (argc > 1 && std::strcmp(argv[1], "--workbench") == 0) {
        maximized = true;
        workbench = true;
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvane_screenshot [--maximized | --workbench] OUTPUT.png "
                             "FILE.hex [PROCESSOR] [FAMILY] [ABOUT.png | REFERENCES.png]\n");
        return 2;
    }
    orvane::OrvaneApplication application(argc, argv);
    orvane::MainWindow form;
    form.showMessage = [](const QString &text, const QString &caption) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    };
    form.askHexFile = [&](const QString &) { return QString::fromLocal8Bit(argv[2]); };
    form.move(0, 0);
    if (maximized) {
        // Without a window manager to do it, maximised means the whole screen.
        form.setGeometry(form.screen()->availableGeometry());
        form.showMaximized();
    } else {
        form.show();
    }
    if (maximized) {
        // The wide picture shows the listing that knows the processor.
        form.findChild<QAction *>(QLatin1String(orvane::AddedName::SymbolicListingItem))
            ->setChecked(true);
    }
    form.BrowseForHexFile();
    form.SetText(orvane::TextBox::Processor, argc > 3 ? argv[3] : "16F84A");
    form.SetText(orvane::TextBox::Family, argc > 4 ? argv[4] : "PIC16xx (14bit)");
    form.LoadHexFile();
    form.ValidateImage();
    form.DisassembleImage();
    if (workbench) {
        return argc > 5 ? Workbench(form, argv[1], argv[5]) : 2;
    }
    if (maximized) {
        form.ShowFindBar();
        form.findChild<QLineEdit *>(QStringLiteral("FindText"))->setText(QStringLiteral("decfsz"));
        form.FindNext();
    }

    Settle(1500);
    // What the X server shows, not a fresh rendering of the widgets.
    const QPixmap picture = form.screen()->grabWindow(form.winId());
    if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "orvane_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }

    // With a sixth argument, a picture of the about box as well.
    if (argc > 5) {
        orvane::AboutDialog about(&form);
        about.show();
        Settle(800);
        if (!about.screen()->grabWindow(about.winId()).save(QString::fromLocal8Bit(argv[5]))) {
            std::fprintf(stderr, "orvane_screenshot: cannot write %s\n", argv[5]);
            return 1;
        }
    }
    return 0;
}
