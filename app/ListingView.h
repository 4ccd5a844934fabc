#pragma once

// lib
#include "listing/Listing.h"

// Qt
#include <QAbstractScrollArea>
#include <QPoint>

// Std
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A read-only text pane for listings of any length. It shows a listing model
// (one byte buffer with a table of where each line starts) without copying
// it, and only the lines in view are decoded and painted, so half a million
// lines cost no layout. Selection works by character, as in a plain text
// pane, by mouse and by keyboard; the caret is the moving end of the
// selection.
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

    // The address of a line that holds no program word (comments, org, END).
    static constexpr std::uint32_t NoAddress = 0xFFFFFFFF;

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

    // The word address of each line, NoAddress for lines without one; lines
    // past the end of the table have none. clear() drops the table. A
    // listing shown with setListing brings its own: the address of each
    // line that stands for a word (instruction, FILL, DW).
    void setLineAddresses(std::vector<std::uint32_t> addresses);
    [[nodiscard]] bool hasLineAddresses() const { return own_ == nullptr || !addresses_.empty(); }
    [[nodiscard]] std::uint32_t lineAddress(int line) const;
    // The first line holding the address or, when no line does, the next
    // higher one; -1 when the listing has no line at or above it.
    [[nodiscard]] int lineOfAddress(std::uint32_t address) const;

    // Selects the next (or previous) match of the text after (or before) the
    // selection, wrapping around the ends, without regard to the case of
    // ASCII letters. Returns false, changing nothing, when there is none.
    bool find(const QString &text, bool backward = false);
    // Selects the whole line and scrolls it into the middle of the view.
    void goToLine(int line);
    // Puts the selection back where it was, scrolling only when it is out of
    // sight: a step back or forward through the positions visited.
    void restoreSelection(Cursor anchor, Cursor position);
    [[nodiscard]] Cursor anchor() const { return anchor_; }

    // The name or number (letters, digits, '_') at the column or ending just
    // before it; empty where there is none. span gets its columns.
    struct Span {
        int begin = 0;
        int end = 0;
    };
    [[nodiscard]] QString wordAt(Cursor at, Span *span = nullptr) const;
    // The word the caret stands on, or the word the selection is exactly;
    // its other uses in sight get a light mark.
    [[nodiscard]] QString caretWord() const;
    // Where a word of a line leads (the line of a label's definition or of an
    // address), -1 where it leads nowhere. The window knows the listing's
    // names and instructions; without it no word is a link.
    std::function<int(int line, const QString &word)> linkTarget;
    // Follows the word under the caret as Enter does; false when it is no link.
    bool followCaretWord();

    // The address and opcode column left of the text: drawn, never part of
    // the text, so selecting, copying and saving see the listing alone.
    // words gives the word at an address of the image.
    using WordSource = std::function<std::optional<std::uint32_t>(std::uint32_t address)>;
    void setAddressColumn(bool shown, WordSource words = {});
    [[nodiscard]] bool addressColumnShown() const { return columnShown_; }
    // What the column shows beside a line: "0005 2805", or empty.
    [[nodiscard]] QString addressColumnText(int line) const;

    void selectAll();
    void setSelection(Cursor anchor, Cursor position);
    [[nodiscard]] bool hasSelection() const { return anchor_ != position_; }
    [[nodiscard]] QString selectedText() const;
    [[nodiscard]] Cursor selectionStart() const { return std::min(anchor_, position_); }
    [[nodiscard]] Cursor selectionEnd() const { return std::max(anchor_, position_); }
    [[nodiscard]] Cursor caret() const { return position_; }
    void copy() const;

    [[nodiscard]] int firstVisibleLine() const;
    [[nodiscard]] int visibleLineCount() const;
    void scrollToLine(int line);
    [[nodiscard]] Cursor cursorAt(QPoint viewportPos) const;
    // The middle of a character's cell in the viewport, the inverse of cursorAt.
    [[nodiscard]] QPoint pointAt(Cursor at) const;

signals:
    // A link was followed (Enter, double-click, Ctrl+click): the line it
    // leads to; -1 when Enter found no link under the caret.
    void linkActivated(int targetLine, const QString &word);
    // The caret moved to another place, by any means.
    void caretMoved(int line);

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
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateScrollBars();
    [[nodiscard]] int lineHeight() const;
    [[nodiscard]] int columnX(const QString &text, int column) const;
    [[nodiscard]] Cursor clamped(Cursor c) const;
    [[nodiscard]] int lineLength(int line) const;
    // Moves the caret; with extend the anchor stays, else the selection goes.
    void moveCaret(Cursor to, bool extend);
    void ensureVisible(Cursor c);

    void resetView();
    void caretChanged();
    [[nodiscard]] int textLeft() const;
    [[nodiscard]] int columnWidth() const;
    // Follows the word at the place; false, doing nothing, when it is no link.
    bool activateLink(Cursor at, bool sayWhenNone);

    std::shared_ptr<const Listing> listing_;
    // The listing appendLine adds to: listing_ itself once the pane has made
    // its own, null while it shows a shared one.
    std::shared_ptr<Listing> own_;
    // Addresses given by setLineAddresses, for lines appended as text; a
    // listing model carries its own.
    std::vector<std::uint32_t> addresses_;
    bool flushPending_ = false;
    Cursor anchor_;
    Cursor position_;
    bool selecting_ = false;
    Cursor lastCaret_{-1, -1};
    bool columnShown_ = false;
    WordSource columnWords_;
    int addressDigits_ = 4;
};

} // namespace orvane
