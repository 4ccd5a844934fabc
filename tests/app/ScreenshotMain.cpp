// Shows the real main window on the current display with a HEX file loaded,
// validated and disassembled, and saves a picture of it at the design size;
// with --maximized, a picture of the window maximised with the symbolic
// listing and the find bar open instead. Run by scripts/screenshot under a virtual X server.

// lib
#include "AboutDialog.h"
#include "Application.h"
#include "MainWindow.h"

// Qt
#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QThread>

// Std
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    bool maximized = false;
    if (argc > 1 && std::strcmp(argv[1], "--maximized") == 0) {
        maximized = true;
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvane_screenshot [--maximized] OUTPUT.png FILE.hex "
                             "[PROCESSOR] [FAMILY] [ABOUT.png]\n");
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
    if (maximized) {
        form.ShowFindBar();
        form.findChild<QLineEdit *>(QStringLiteral("FindText"))->setText(QStringLiteral("decfsz"));
        form.FindNext();
    }

    // Give the server time to map and paint the window.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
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
        timer.restart();
        while (timer.elapsed() < 800) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        if (!about.screen()->grabWindow(about.winId()).save(QString::fromLocal8Bit(argv[5]))) {
            std::fprintf(stderr, "orvane_screenshot: cannot write %s\n", argv[5]);
            return 1;
        }
    }
    return 0;
}
