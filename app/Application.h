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

// Whether a face of the family is installed, by its own name. Unlike asking
// QFontInfo what a QFont of that name resolves to, this looks for no stand-in,
// which for a family the system lacks costs a search of every face.
[[nodiscard]] bool HasFontFamily(const QString &family);

} // namespace orvane
