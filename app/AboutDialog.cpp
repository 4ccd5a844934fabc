/*
 * Builds the about box as a fixed-size window whose children sit at absolute pixel positions: a
 * sunken panel holding the program icon and text labels, and an OK button below it that accepts
 * the dialog. All geometry here assumes the 11-pixel font the constructor sets before placing
 * anything. showEvent then centres the dialog on its own screen each time it opens.
 */
#include "AboutDialog.h"

// lib
#include "Application.h"
#include "BuildConfig.h"
#include "Version.h"

// Qt
#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace orvane {
namespace {

// Creates a label owned by parent and tagged with an object name. Its top-left corner goes at
// (left, top), and it is sized once to fit the caption.
QLabel *PlaceLabel(QWidget *parent, const char *name, const QString &caption, int left, int top)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/orvane/orvane.png"));
}

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The preferred face is used only when it is installed; otherwise the application font is
    // kept. Either way the pixel size is forced to 11, so the fixed coordinates below fit.
    QFont font(QStringLiteral("MS Sans Serif"));
    if (!HasFontFamily(font.family())) {
        font = QApplication::font();
    }
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(298, 213);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(8, 8, 281, 161);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    auto *icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setGeometry(8, 8, 57, 57);
    // The pixmap is requested at the label's 57×57 size, and scaled contents stretch it when the
    // icon has no image of that size.
    icon->setPixmap(ProgramIcon().pixmap(57, 57));
    icon->setScaledContents(true);

    PlaceLabel(panel, "ProductName", QStringLiteral("Orvane"), 80, 16);
    PlaceLabel(panel, "Version", QStringLiteral("Version: %1").arg(QLatin1String(ProgramVersion)),
               80, 40);
    PlaceLabel(panel, "Copyright", QStringLiteral("Copyright \u00A9 2026 the Orvane developers"), 8,
               80);
    PlaceLabel(panel, "License", QStringLiteral("Released under the MIT License"), 8, 96);
    PlaceLabel(panel, "Label1",
               QStringLiteral("visit us at: %1").arg(QString::fromUtf8(UpdateHost)), 55, 112);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setGeometry(111, 180, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::showEvent(QShowEvent *event)
{
    // Centred on the screen, not on the main window.
    if (const QScreen *current = screen()) {
        // Aligns the dialog's centre with the centre of the screen's available area. On an area
        // 1920 pixels wide, the centre is x 959 and a 298-wide dialog's centre is 148, so the
        // dialog lands at x 811.
        move(current->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

} // namespace orvane
