/*
 * Sets up the application object and routes every event through notify. notify turns an exception
 * thrown from any handler into a call to showException, then reports the event as unhandled.
 */
#include "Application.h"

// lib
#include "AboutDialog.h"
#include "MainWindow.h"

// Qt
#include <QFontDatabase>

// Std
#include <exception>

namespace orvane {

OrvaneApplication::OrvaneApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QLatin1String(ApplicationTitle));
    setWindowIcon(ProgramIcon());
    showException = [](const QString &message) { ShowExceptionBox(activeWindow(), message); };
}

bool OrvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        showException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        // An exception not derived from std::exception gives an empty message.
        showException(QString());
    }
    // Once an exception has been caught, the event counts as not handled.
    return false;
}

bool HasFontFamily(const QString &family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

} // namespace orvane
