#pragma once

// Qt
#include <QDialog>

namespace orvane {

// Help > About...: the program's icon, name, version, copyright and web
// address. Made once at start-up and shown modally as often as asked.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
};

// The program's icon, as the window and the about box show it.
[[nodiscard]] QIcon ProgramIcon();

} // namespace orvane
