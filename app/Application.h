#pragma once

// Qt
#include <QApplication>

// Std
#include <functional>

namespace orvane {

// The application object. An exception that escapes an event handler is shown
// in a box captioned with the application title, and the program goes on.
class OrvaneApplication : public QApplication {
    Q_OBJECT

public:
    OrvaneApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Shows the message of an uncaught exception; tests replace it.
    std::function<void(const QString &message)> showException;
};

} // namespace orvane
