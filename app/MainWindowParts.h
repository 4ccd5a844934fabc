#pragma once

// What the window's two files share (MainWindow.cpp, its commands;
// MainWindowLayout.cpp, its layout): the names of its settings, the captions
// and sizes both use, and the progress bar that carries the status text.

// Qt
#include <QPainter>
#include <QProgressBar>
#include <QString>

// Std
#include <cstdint>
#include <string>

namespace orvane::main_window {

inline constexpr const char *SectionFile = "File";
inline constexpr const char *SectionOption = "Option";
inline constexpr const char *KeyLastFile = "LastFile";
inline constexpr const char *KeyProcessor = "Processor";
inline constexpr const char *KeyFamily = "Family";
inline constexpr const char *KeySymbolic = "SymbolicListing";
inline constexpr const char *KeyAddressColumn = "AddressColumn";
inline constexpr const char *SectionWindow = "Window";
inline constexpr const char *KeyWidth = "Width";
inline constexpr const char *KeyHeight = "Height";
inline constexpr const char *KeyMaximized = "Maximized";
inline constexpr const char *SectionRecent = "Recent";

inline constexpr const char *ListingTitle = "Disassemby";

// The design's height of the memory and listing panes; what the window grows
// beyond its design size goes to them.
inline constexpr int DesignPaneHeight = 409;

[[nodiscard]] inline std::string RecentKey(int index)
{
    return "File" + std::to_string(index + 1);
}

// "0x001C", as the status and the listing's notes write word addresses.
[[nodiscard]] inline QString AddressText(std::uint32_t address)
{
    return QStringLiteral("0x") +
           QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// Counts its paints, so that the window paints it only when it did not
// already paint itself on a new value.
// It also carries the status text, drawn over the bar so that the Status
// group keeps the design's size and look.
class StatusBar final : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    [[nodiscard]] int Paints() const { return paints_; }

    [[nodiscard]] QString StatusText() const { return status_; }
    void SetStatusText(const QString &text)
    {
        status_ = text;
        setAccessibleDescription(text);
        setToolTip(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints_;
        QProgressBar::paintEvent(event);
        if (status_.isEmpty()) {
            return;
        }
        // Highlighted text over the filled part, plain text over the rest.
        QPainter painter(this);
        const QRect area = rect().adjusted(4, 0, -4, 0);
        const QString text = fontMetrics().elidedText(status_, Qt::ElideMiddle, area.width());
        const int range = maximum() - minimum();
        const int filled =
            range > 0
                ? static_cast<int>(static_cast<long long>(value() - minimum()) * width() / range)
                : 0;
        painter.setClipRect(QRect(0, 0, filled, height()));
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(area, Qt::AlignCenter, text);
        painter.setClipRect(QRect(filled, 0, width() - filled, height()));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, Qt::AlignCenter, text);
    }

private:
    int paints_ = 0;
    QString status_;
};

} // namespace orvane::main_window
