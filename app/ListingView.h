#pragma once

// lib
#include "Listing.h"

// Qt
#include <QAbstractScrollArea>
#include <QPoint>

// Std
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A read-only text pane for listings of any length. It shows a listing model
// (one byte buffer with a table of where each line starts) without copying
// it, and only the lines in view are decoded and painted, so half a million
// lines cost no layout. Selection works by character, as in a plain text
// pane.
class ListingView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // A place in the text: line number and character (not byte) column.
    struct Cursor {
        int line = 0;
        int column = 0;
        friend bool operator==(const Cursor &, const Cursor &) = default;
        friend auto operator<=>(const Cursor &, const Cursor &) = default;
    };

    explicit ListingView(QWidget *parent = nullptr);

    void clear();
    // Shows the listing in place of everything before, sharing it.
    void setListing(std::shared_ptr<const Listing> listing);
    [[nodiscard]] const std::shared_ptr<const Listing> &listing() const { return listing_; }
    // Only stores the line; the scroll range and the picture catch up in
    // flush(), which runs by itself once control returns to the event loop.
    void appendLine(std::string_view line);
    void flush();

    [[nodiscard]] int lineCount() const { return static_cast<int>(listing_->LineCount()); }
    [[nodiscard]] std::string_view line(int index) const;
    [[nodiscard]] QString lineText(int index) const;
    // Every line, each ended by a line end: what File > Save writes.
    [[nodiscard]] std::string text() const;

    void selectAll();
    void setSelection(Cursor anchor, Cursor position);
    [[nodiscard]] bool hasSelection() const { return anchor_ != position_; }
    [[nodiscard]] QString selectedText() const;
    void copy() const;

    [[nodiscard]] int firstVisibleLine() const;
    [[nodiscard]] int visibleLineCount() const;
    void scrollToLine(int line);
    [[nodiscard]] Cursor cursorAt(QPoint viewportPos) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateScrollBars();
    [[nodiscard]] int lineHeight() const;
    [[nodiscard]] int columnX(const QString &text, int column) const;
    [[nodiscard]] Cursor clamped(Cursor c) const;

    void resetView();

    std::shared_ptr<const Listing> listing_;
    // The listing appendLine adds to: listing_ itself once the pane has made
    // its own, null while it shows a shared one.
    std::shared_ptr<Listing> own_;
    bool flushPending_ = false;
    Cursor anchor_;
    Cursor position_;
    bool selecting_ = false;
};

} // namespace orvane
