// lib
#include "AboutDialog.h"
#include "Application.h"
#include "MainWindow.h"
#include "StartupArguments.h"

// Qt
#include <QTimer>

// Std
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

[[nodiscard]] std::vector<std::string> ArgumentsOf(int argc, char *argv[])
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// Prints what --help and --version ask for; the exit status to return, or -1
// to go on and open the window.
[[nodiscard]] int Answer(const orvane::StartupArguments &arguments)
{
    using Action = orvane::StartupArguments::Action;
    switch (arguments.action) {
    case Action::Help:
        std::fputs(orvane::UsageText().c_str(), stdout);
        return 0;
    case Action::Version:
        std::fputs(orvane::VersionText().c_str(), stdout);
        return 0;
    case Action::Error:
        std::fprintf(stderr, "orvane: %s\nRun orvane --help for more information.\n",
                     arguments.error.c_str());
        return 2;
    case Action::Run:
        break;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Help and version need no window, and so no display: answered before
    // the application object connects to one.
    if (orvane::WantsHelpOrVersion(ArgumentsOf(argc, argv))) {
        return Answer(orvane::ParseStartupArguments(ArgumentsOf(argc, argv)));
    }
    orvane::OrvaneApplication application(argc, argv);
    // The application object has taken its own options (-platform, -style...).
    const orvane::StartupArguments arguments =
        orvane::ParseStartupArguments(ArgumentsOf(argc, argv));
    if (const int status = Answer(arguments); status >= 0) {
        return status;
    }
    try {
        orvane::MainWindow window;
        window.MoveOnScreen(QPoint(192, 107));
        orvane::AboutDialog about(&window);
        window.SetAboutDialog(&about);
        window.show();
        if (!arguments.file.empty()) {
            // Once the window is up, so that a box about the file has a parent to show over.
            const QString file = QString::fromLocal8Bit(arguments.file.c_str());
            QTimer::singleShot(0, &window, [&window, file] { window.LoadFile(file); });
        }
        application.exec();
    } catch (const std::exception &e) {
        application.showException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        application.showException(QString());
    }
    return 0;
}
