/*
 * Draws a read-only text listing line by line in a scroll area. It shows a caret, a selection
 * between an anchor and a position, tinted uses of the word under the caret, and an optional
 * address column at the left. The text comes from a shared Listing that is never modified:
 * appended lines go into a private copy held in own_, and repaints are batched through a queued
 * flush. Lines map to addresses through the list given to setLineAddresses or, for a shared
 * listing without one, through the listing's line kinds. Keys, mouse and the context menu move the
 * caret, select, copy and follow links through the linkTarget callback.
 */
#include "ListingView.h"

// Qt
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

// Std
#include <algorithm>

namespace orvane {
namespace {

// Pixel gap used around the address column and before the text.
constexpr int LeftMargin = 2;

[[nodiscard]] bool IsWordChar(QChar c)
{
    // A double-click selects up to whitespace or a comma, so it takes more than the name
    // characters used for word lookups.
    return !c.isSpace() && c != QLatin1Char(',');
}

// A name or a number of the listing: labels, registers, mnemonics, 0x0030.
[[nodiscard]] bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Where the column starts of each whole-word use of the word in the text.
[[nodiscard]] std::vector<int> WholeWordUses(const QString &text, const QString &word)
{
    std::vector<int> uses;
    // An occurrence is kept only when no name character touches it on either side. Searching W in
    // "MOVWF W" rejects offset 3, which follows V, and keeps offset 6.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        const qsizetype end = at + word.size();
        if ((at == 0 || !IsNameChar(text.at(at - 1))) &&
            (end == text.size() || !IsNameChar(text.at(end)))) {
            uses.push_back(static_cast<int>(at));
        }
    }
    return uses;
}

[[nodiscard]] char FoldAscii(char c)
{
    // Only ASCII letters fold; every other byte, including those of UTF-8 sequences, compares as
    // it is.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Byte offset of the first (or, backward, the last) match of the folded
// needle in the line that starts at or after from (or ends at or before to).
[[nodiscard]] std::size_t FindFolded(std::string_view line, std::string_view needle,
                                     std::size_t from, std::size_t to, bool backward)
{
    // The needle arrives already folded, so only the line's side is folded here.
    const auto equal = [](char a, char b) { return FoldAscii(a) == b; };
    // There is no match when the window runs past the line, is reversed, or is too short to hold
    // the needle.
    if (to > line.size() || from > to || to - from < needle.size()) {
        return std::string_view::npos;
    }
    const std::string_view part = line.substr(from, to - from);
    if (backward) {
        const auto hit =
            std::find_end(part.begin(), part.end(), needle.begin(), needle.end(), equal);
        return hit == part.end() ? std::string_view::npos
                                 : from + static_cast<std::size_t>(hit - part.begin());
    }
    const auto hit = std::search(part.begin(), part.end(), needle.begin(), needle.end(), equal);
    return hit == part.end() ? std::string_view::npos
                             : from + static_cast<std::size_t>(hit - part.begin());
}

// Characters (UTF-16 units, as QString counts them) in the first bytes of a
// line, and back. Listings are ASCII but for comments, so the plain case is
// the fast one.
[[nodiscard]] int ColumnOfByte(std::string_view line, std::size_t byte)
{
    const std::string_view head = line.substr(0, byte);
    // A head of plain ASCII counts one column per byte. Anything else is decoded, so a multi-byte
    // character counts as its UTF-16 units.
    if (std::all_of(head.begin(), head.end(), [](char c) { return (c & 0x80) == 0; })) {
        return static_cast<int>(head.size());
    }
    return static_cast<int>(
        QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size())).size());
}

[[nodiscard]] std::size_t ByteOfColumn(std::string_view line, int column)
{
    if (std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; })) {
        // Columns past the end clamp to the line length, and negative ones clamp to 0.
        return std::min(line.size(), static_cast<std::size_t>(std::max(0, column)));
    }
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    // Measures the UTF-8 length of the first column characters: column 2 of "é;x" gives 3 bytes,
    // because é takes two.
    return static_cast<std::size_t>(text.left(column).toUtf8().size());
}

} // namespace

ListingView::ListingView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Starts with an empty owned listing, so listing_ is never null.
    own_ = std::make_shared<Listing>();
    listing_ = own_;
    updateScrollBars();
}

void ListingView::resetView()
{
    addresses_.clear();
    anchor_ = position_ = Cursor{};
    // An impossible caret position makes the next caretChanged emit, even when the caret is back
    // where it was.
    lastCaret_ = Cursor{-1, -1};
    // The column is as wide as the listing's highest address needs.
    addressDigits_ = 4;
    // Scanning from the last line finds the highest address, because addresses rise with the
    // lines. An address of 0x10000 or more needs five digits.
    for (int i = lineCount() - 1; i >= 0; --i) {
        const std::uint32_t at = lineAddress(i);
        if (at != NoAddress) {
            addressDigits_ = at > 0xFFFF ? 5 : 4;
            break;
        }
    }
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    // flush recomputes the scroll ranges for the new content and repaints.
    flush();
}

void ListingView::clear()
{
    own_ = std::make_shared<Listing>();
    listing_ = own_;
    resetView();
}

void ListingView::setListing(std::shared_ptr<const Listing> listing)
{
    // Dropping own_ marks the listing as shared, which makes lineAddress and lineOfAddress read
    // the listing's own addresses.
    own_.reset();
    // A null listing becomes an empty one, so listing_ stays non-null.
    listing_ = listing != nullptr ? std::move(listing) : std::make_shared<const Listing>();
    resetView();
}

void ListingView::appendLine(std::string_view line)
{
    if (own_ == nullptr) {
        // The shared listing is never changed: the pane goes on with a copy.
        own_ = std::make_shared<Listing>(*listing_);
        listing_ = own_;
    }
    // Appended lines are comments with no address.
    own_->Line(LineKind::Comment, NoAddress, line);
    if (!flushPending_) {
        flushPending_ = true;
        // All appends within one pass of the event loop share a single flush. The first append
        // sets the flag and queues the flush; later ones see the flag and only add their line.
        QMetaObject::invokeMethod(this, &ListingView::flush, Qt::QueuedConnection);
    }
}

void ListingView::flush()
{
    flushPending_ = false;
    updateScrollBars();
    viewport()->update();
}

std::string_view ListingView::line(int index) const
{
    return index < 0 ? std::string_view() : listing_->Text(static_cast<std::size_t>(index));
}

QString ListingView::lineText(int index) const
{
    const std::string_view bytes = line(index);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ListingView::text() const
{
    return std::string(listing_->Bytes());
}

ListingView::Cursor ListingView::clamped(Cursor c) const
{
    if (lineCount() == 0 || c.line < 0) {
        return {};
    }
    if (c.line >= lineCount()) {
        return {lineCount() - 1, static_cast<int>(lineText(lineCount() - 1).size())};
    }
    c.column = std::clamp(c.column, 0, static_cast<int>(lineText(c.line).size()));
    return c;
}

int ListingView::lineLength(int line) const
{
    return static_cast<int>(lineText(line).size());
}

void ListingView::setLineAddresses(std::vector<std::uint32_t> addresses)
{
    addresses_ = std::move(addresses);
}

std::uint32_t ListingView::lineAddress(int line) const
{
    if (line < 0 || line >= lineCount()) {
        return NoAddress;
    }
    const auto index = static_cast<std::size_t>(line);
    // Once the pane has its own copy or an explicit address list, only that list counts, and lines
    // beyond its end have no address.
    if (!addresses_.empty() || own_ != nullptr) {
        return index < addresses_.size() ? addresses_[index] : NoAddress;
    }
    switch (listing_->Kind(index)) {
    case LineKind::Instruction:
    case LineKind::Fill:
    case LineKind::Data:
        return listing_->Address(index);
    default:
        return NoAddress; // an org line names its block, it holds no word
    }
}

int ListingView::lineOfAddress(std::uint32_t address) const
{
    int from = 0;
    if (own_ == nullptr && addresses_.empty()) {
        // The model finds the first line at or past the address by halving;
        // an org or label line found there holds no word, the next one does.
        from = static_cast<int>(std::min<std::size_t>(listing_->LineOfAddress(address),
                                                      static_cast<std::size_t>(lineCount())));
    }
    // Lines carry rising addresses; a linear walk over half a million of
    // them takes about a millisecond, less than the dialog that asked.
    for (int i = from; i < lineCount(); ++i) {
        // Returns the first line whose address is at or past the one asked for, so an address
        // between words finds the next word. It returns -1 when every line lies before the
        // address.
        const std::uint32_t at = lineAddress(i);
        if (at != NoAddress && at >= address) {
            return i;
        }
    }
    return -1;
}

bool ListingView::find(const QString &text, bool backward)
{
    if (text.isEmpty() || lineCount() == 0) {
        return false;
    }
    // The search runs on the UTF-8 bytes as stored; a hit is converted back to columns only when
    // found.
    std::string needle = text.toUtf8().toStdString();
    // Folding the needle once lets FindFolded fold just the line, so "movwf" finds "MOVWF".
    std::transform(needle.begin(), needle.end(), needle.begin(), FoldAscii);
    // A forward search starts after the selection and a backward one before it, so repeating a
    // find moves past the current hit.
    const Cursor start = backward ? selectionStart() : selectionEnd();
    const int count = lineCount();
    // Every line once, starting with the caret's line and ending with the
    // part of it on the other side of the caret.
    for (int step = 0; step <= count; ++step) {
        const int index =
            backward ? ((start.line - step) % count + count) % count : (start.line + step) % count;
        const std::string_view bytes = line(index);
        std::size_t from = 0;
        std::size_t to = bytes.size();
        // The first step searches only the part of the caret's line past the caret in the search
        // direction.
        if (step == 0) {
            (backward ? to : from) = ByteOfColumn(bytes, start.column);
        } else if (step == count) {
            // Back at the first line: only the matches that overlap the caret.
            const std::size_t caret = ByteOfColumn(bytes, start.column);
            if (backward) {
                // With the caret at byte 10 and a 3-byte needle, from is 8, covering the matches
                // that the first step's cut at 10 left out.
                from = caret + 1 > needle.size() ? caret + 1 - needle.size() : 0;
            } else {
                // With the caret at byte 10 and a 3-byte needle, to is 12, so the last match
                // allowed starts at 9, just before the caret.
                to = std::min(bytes.size(), caret + needle.size() - 1);
            }
        }
        const std::size_t hit = FindFolded(bytes, needle, from, to, backward);
        if (hit != std::string_view::npos) {
            const Cursor begin{index, ColumnOfByte(bytes, hit)};
            const Cursor end{index, ColumnOfByte(bytes, hit + needle.size())};
            // The anchor goes on the far side, so the caret lands where the next search starts:
            // after the hit going forward, before it going backward.
            anchor_ = backward ? end : begin;
            position_ = backward ? begin : end;
            ensureVisible(position_);
            ensureVisible(backward ? end : begin);
            viewport()->update();
            caretChanged();
            return true;
        }
    }
    return false;
}

void ListingView::goToLine(int line)
{
    if (line < 0 || line >= lineCount()) {
        return;
    }
    anchor_ = {line, 0};
    position_ = {line, lineLength(line)};
    // Selects the whole line and centres it; the scroll bar clamps the value near either end of
    // the listing.
    scrollToLine(line - visibleLineCount() / 2);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    caretChanged();
}

void ListingView::restoreSelection(Cursor anchor, Cursor position)
{
    anchor_ = clamped(anchor);
    position_ = clamped(position);
    const int first = firstVisibleLine();
    // The view is recentred only when the caret is off screen; a caret already on screen keeps the
    // current scroll.
    if (position_.line < first || position_.line >= first + visibleLineCount()) {
        scrollToLine(position_.line - visibleLineCount() / 2);
    }
    ensureVisible(position_);
    viewport()->update();
    caretChanged();
}

void ListingView::caretChanged()
{
    // caretMoved fires only when the caret position actually changes; moving the anchor alone is
    // silent.
    if (position_ != lastCaret_) {
        lastCaret_ = position_;
        emit caretMoved(position_.line);
    }
}

QString ListingView::wordAt(Cursor at, Span *span) const
{
    if (at.line < 0 || at.line >= lineCount()) {
        return {};
    }
    const QString text = lineText(at.line);
    int begin = std::clamp(at.column, 0, static_cast<int>(text.size()));
    // A caret just after a word still picks that word: with the caret at the end of "goto loop",
    // begin steps back onto the p.
    if (begin == text.size() || !IsNameChar(text.at(begin))) {
        if (begin == 0 || !IsNameChar(text.at(begin - 1))) {
            return {};
        }
        --begin;
    }
    int end = begin;
    while (begin > 0 && IsNameChar(text.at(begin - 1))) {
        --begin;
    }
    while (end < text.size() && IsNameChar(text.at(end))) {
        ++end;
    }
    if (span != nullptr) {
        *span = {begin, end};
    }
    return text.mid(begin, end - begin);
}

QString ListingView::caretWord() const
{
    if (!hasSelection()) {
        return wordAt(position_);
    }
    // A selection counts when it is one whole word, as a double-click makes.
    const Cursor from = selectionStart();
    const Cursor to = selectionEnd();
    Span span;
    const QString word = wordAt(from, &span);
    // A selection counts as a word only when it lies on one line and covers exactly the word found
    // at its start.
    return from.line == to.line && span.begin == from.column && span.end == to.column ? word
                                                                                      : QString();
}

bool ListingView::activateLink(Cursor at, bool sayWhenNone)
{
    const QString word = wordAt(at);
    // Without a word or a callback, the target is -1. The signal then fires only when sayWhenNone
    // asks for failures to be reported, as Enter does.
    const int target = word.isEmpty() || !linkTarget ? -1 : linkTarget(at.line, word);
    if (target >= 0 || sayWhenNone) {
        emit linkActivated(target, word);
    }
    return target >= 0;
}

bool ListingView::followCaretWord()
{
    // A selected word is followed from its start, so a double-clicked word
    // goes where its link goes even with the caret past its end.
    return activateLink(hasSelection() ? selectionStart() : position_, true);
}

int ListingView::columnWidth() const
{
    if (!columnShown_) {
        return 0;
    }
    // "00005 2805" and a gap on each side.
    const int chars = addressDigits_ + 1 + 4;
    return chars * fontMetrics().horizontalAdvance(QLatin1Char('0')) + 4 * LeftMargin;
}

int ListingView::textLeft() const
{
    return columnWidth() + LeftMargin;
}

void ListingView::setAddressColumn(bool shown, WordSource words)
{
    columnShown_ = shown;
    columnWords_ = std::move(words);
    updateScrollBars();
    viewport()->update();
}

QString ListingView::addressColumnText(int line) const
{
    const std::uint32_t address = lineAddress(line);
    if (!columnShown_ || address == NoAddress) {
        return {};
    }
    QString text =
        QString::number(address, 16).toUpper().rightJustified(addressDigits_, QLatin1Char('0'));
    // The word beside the address comes from the source callback. With no callback, or no word at
    // that address, only the address shows.
    const std::optional<std::uint32_t> word =
        columnWords_ ? columnWords_(address) : std::optional<std::uint32_t>();
    if (word.has_value()) {
        text += QLatin1Char(' ') +
                QString::number(*word, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
    return text;
}

void ListingView::moveCaret(Cursor to, bool extend)
{
    position_ = clamped(to);
    if (!extend) {
        anchor_ = position_;
    }
    ensureVisible(position_);
    viewport()->update();
    caretChanged();
}

void ListingView::ensureVisible(Cursor c)
{
    const int first = firstVisibleLine();
    const int rows = visibleLineCount();
    // Scrolls by the least amount that brings the line into view: to the top row when it is above
    // the view, to the bottom row when it is below.
    if (c.line < first) {
        scrollToLine(c.line);
    } else if (c.line >= first + rows) {
        scrollToLine(c.line - rows + 1);
    }
    if (c.line >= 0 && c.line < lineCount()) {
        const int x = columnX(lineText(c.line), c.column) + LeftMargin;
        QScrollBar *horizontal = horizontalScrollBar();
        const int width = viewport()->width() - columnWidth();
        if (x < horizontal->value()) {
            // Sideways scrolling jumps so the caret lands a quarter of the width in from the edge
            // it crossed, so the next few steps need no further scroll.
            horizontal->setValue(std::max(0, x - width / 4));
        } else if (x > horizontal->value() + width - LeftMargin) {
            horizontal->setValue(x - width * 3 / 4);
        }
    }
}

void ListingView::selectAll()
{
    if (lineCount() == 0) {
        return;
    }
    // Ends at the end of the last line, so the whole text is selected.
    setSelection({0, 0}, {lineCount() - 1, static_cast<int>(lineText(lineCount() - 1).size())});
}

void ListingView::setSelection(Cursor anchor, Cursor position)
{
    anchor_ = clamped(anchor);
    position_ = clamped(position);
    viewport()->update();
    caretChanged();
}

QString ListingView::selectedText() const
{
    // Ordering the two cursors gives the same text whichever way the selection was dragged.
    const Cursor from = std::min(anchor_, position_);
    const Cursor to = std::max(anchor_, position_);
    QString selected;
    for (int i = from.line; i <= to.line && i < lineCount(); ++i) {
        const QString text = lineText(i);
        const int begin = i == from.line ? from.column : 0;
        const int end = i == to.line ? to.column : static_cast<int>(text.size());
        selected += text.mid(begin, end - begin);
        if (i != to.line) {
            // Lines are joined with newlines and the last gets none, so a selection inside one
            // line copies without a trailing newline.
            selected += QLatin1Char('\n');
        }
    }
    return selected;
}

void ListingView::copy() const
{
    if (hasSelection()) {
        QGuiApplication::clipboard()->setText(selectedText());
    }
}

int ListingView::lineHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

int ListingView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int ListingView::visibleLineCount() const
{
    // At least one line, so paging and centring still have a step in a tiny viewport.
    return std::max(1, viewport()->height() / lineHeight());
}

void ListingView::scrollToLine(int line)
{
    verticalScrollBar()->setValue(line);
}

void ListingView::updateScrollBars()
{
    const int visible = visibleLineCount();
    QScrollBar *vertical = verticalScrollBar();
    // The vertical value is a line index, not pixels; its range ends where the last line sits on
    // the bottom row.
    vertical->setRange(0, std::max(0, lineCount() - visible));
    vertical->setPageStep(visible);
    vertical->setSingleStep(1);

    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    // Every character is counted as one M wide, which is exact for a fixed-pitch font.
    const int contentWidth = static_cast<int>(listing_->WidestLine()) * charWidth + 2 * LeftMargin;
    const int textWidth = std::max(0, viewport()->width() - columnWidth());
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, contentWidth - textWidth));
    horizontal->setPageStep(textWidth);
    horizontal->setSingleStep(charWidth);
}

int ListingView::columnX(const QString &text, int column) const
{
    return fontMetrics().horizontalAdvance(text.left(column));
}

ListingView::Cursor ListingView::cursorAt(QPoint viewportPos) const
{
    if (lineCount() == 0) {
        return {};
    }
    // Rows above the viewport round toward minus infinity: y = -1 gives row -1, not 0, so dragging
    // above the top reaches the line above.
    const int row = viewportPos.y() < 0 ? -1 - (-viewportPos.y() - 1) / lineHeight()
                                        : viewportPos.y() / lineHeight();
    const int lineIndex = firstVisibleLine() + row;
    if (lineIndex < 0) {
        return {0, 0};
    }
    if (lineIndex >= lineCount()) {
        return {lineCount() - 1, static_cast<int>(lineText(lineCount() - 1).size())};
    }
    const QString text = lineText(lineIndex);
    const int x = viewportPos.x() + horizontalScrollBar()->value() - textLeft();
    const QFontMetrics metrics = fontMetrics();
    int left = 0;
    for (int c = 0; c < text.size(); ++c) {
        const int advance = metrics.horizontalAdvance(text.at(c));
        // A click in a character's left half puts the caret before it, and a click in its right
        // half puts it after.
        if (x < left + advance / 2) {
            return {lineIndex, c};
        }
        left += advance;
    }
    return {lineIndex, static_cast<int>(text.size())};
}

QPoint ListingView::pointAt(Cursor at) const
{
    const QString text = lineText(at.line);
    const int left = columnX(text, at.column);
    const int right = at.column < text.size() ? columnX(text, at.column + 1) : left;
    // The middle of the character at the cursor, or the caret's own x at the end of a line, at the
    // middle of its row.
    return {textLeft() - horizontalScrollBar()->value() + (left + right) / 2,
            (at.line - firstVisibleLine()) * lineHeight() + lineHeight() / 2};
}

void ListingView::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(viewport());
    const QPalette &pal = palette();
    const int height = lineHeight();
    const int ascent = fontMetrics().ascent();
    const int gutter = columnWidth();
    const int xOffset = textLeft() - horizontalScrollBar()->value();
    const Cursor from = std::min(anchor_, position_);
    const Cursor to = std::max(anchor_, position_);
    const bool selection = hasSelection();
    const int first = firstVisibleLine();
    // Paints one line past what fits, to cover the partly visible line at the bottom.
    const int last = std::min(lineCount() - 1, first + viewport()->height() / height + 1);
    const int spaceWidth = fontMetrics().horizontalAdvance(QLatin1Char(' '));
    // The other uses of the caret's word: a light tint of the selection
    // colour, so they show without looking selected.
    const QString word = caretWord();
    QColor useColor = pal.color(QPalette::Highlight);
    useColor.setAlpha(48);

    if (gutter > 0) {
        // Clips the text to the right of the address column, so scrolling sideways never paints
        // over it.
        painter.setClipRect(QRect(gutter, 0, viewport()->width() - gutter, viewport()->height()));
    }
    painter.setPen(pal.color(QPalette::Text));
    for (int i = first; i <= last; ++i) {
        const QString text = lineText(i);
        const int top = (i - first) * height;
        if (!word.isEmpty()) {
            for (const int at : WholeWordUses(text, word)) {
                // The use under the caret is skipped, and only the other uses are tinted.
                if (i == position_.line && at <= position_.column &&
                    position_.column <= at + word.size()) {
                    continue; // the use the caret is on
                }
                const int x1 = xOffset + columnX(text, at);
                const int x2 = xOffset + columnX(text, at + static_cast<int>(word.size()));
                painter.fillRect(QRect(x1, top, x2 - x1, height), useColor);
            }
        }
        if (selection && i >= from.line && i <= to.line) {
            const int begin = i == from.line ? from.column : 0;
            const int end = i == to.line ? to.column : static_cast<int>(text.size());
            const int x1 = xOffset + columnX(text, begin);
            // A selected line end shows as one blank's width.
            const int x2 = xOffset + columnX(text, end) + (i != to.line ? spaceWidth : 0);
            const QRect band(x1, top, x2 - x1, height);
            painter.fillRect(band, pal.color(QPalette::Highlight));
            // Selected lines are drawn twice: first in the normal pen, then clipped to the band in
            // the highlighted-text colour. The selected part reads in highlight colours and the
            // rest stays normal.
            painter.drawText(xOffset, top + ascent, text);
            painter.save();
            painter.setClipRect(band);
            painter.setPen(pal.color(QPalette::HighlightedText));
            painter.drawText(xOffset, top + ascent, text);
            painter.restore();
        } else if (!text.isEmpty()) {
            painter.drawText(xOffset, top + ascent, text);
        }
        // The caret is drawn only while the pane has focus; the focus handlers repaint for this.
        if (i == position_.line && hasFocus()) {
            const int x = xOffset + columnX(text, position_.column);
            painter.fillRect(QRect(x, top, 1, height), pal.color(QPalette::Text));
        }
    }
    if (gutter > 0) {
        // The column stays put while the text scrolls sideways.
        painter.setClipping(false);
        painter.fillRect(QRect(0, 0, gutter, viewport()->height()),
                         pal.color(QPalette::AlternateBase));
        painter.setPen(pal.color(QPalette::PlaceholderText));
        for (int i = first; i <= last; ++i) {
            const QString column = addressColumnText(i);
            if (!column.isEmpty()) {
                painter.drawText(2 * LeftMargin, (i - first) * height + ascent, column);
            }
        }
    }
}

void ListingView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ListingView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ListingView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ListingView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateScrollBars();
        viewport()->update();
    }
}

void ListingView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (lineCount() == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    // Plain Enter follows the link under the caret and reports through the signal even when there
    // is none.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        followCaretWord();
        event->accept();
        return;
    }
    const Cursor at = position_;
    const int page = visibleLineCount();
    const int last = lineCount() - 1;
    switch (event->key()) {
    case Qt::Key_Up:
        if (control) {
            // Ctrl+Up and Ctrl+Down scroll the view by a line without moving the caret.
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        }
        moveCaret({at.line - 1, at.column}, extend);
        break;
    case Qt::Key_Down:
        if (control) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        }
        // Down on the last line goes to that line's end instead of keeping the column.
        moveCaret(at.line < last ? Cursor{at.line + 1, at.column} : Cursor{last, lineLength(last)},
                  extend);
        break;
    case Qt::Key_PageUp:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        // Page keys scroll the view and move the caret by one page; the caret stops at the first
        // or last line.
        moveCaret({std::max(0, at.line - page), at.column}, extend);
        break;
    case Qt::Key_PageDown:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        moveCaret({std::min(last, at.line + page), at.column}, extend);
        break;
    case Qt::Key_Home:
        moveCaret(control ? Cursor{0, 0} : Cursor{at.line, 0}, extend);
        break;
    case Qt::Key_End:
        moveCaret(control ? Cursor{last, lineLength(last)} : Cursor{at.line, lineLength(at.line)},
                  extend);
        break;
    case Qt::Key_Left:
        // Without Shift, Left first collapses an existing selection to its start and Right to its
        // end, moving no further.
        if (!extend && hasSelection()) {
            moveCaret(selectionStart(), false);
        } else if (at.column > 0) {
            moveCaret({at.line, at.column - 1}, extend);
        } else if (at.line > 0) {
            // Left at column 0 wraps to the end of the line above; Right at a line end wraps to
            // the start of the next line.
            moveCaret({at.line - 1, lineLength(at.line - 1)}, extend);
        }
        break;
    case Qt::Key_Right:
        if (!extend && hasSelection()) {
            moveCaret(selectionEnd(), false);
        } else if (at.column < lineLength(at.line)) {
            moveCaret({at.line, at.column + 1}, extend);
        } else if (at.line < last) {
            moveCaret({at.line + 1, 0}, extend);
        }
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ListingView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    position_ = cursorAt(event->position().toPoint());
    // Shift-click keeps the old anchor, so the click extends the selection.
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        anchor_ = position_;
    }
    viewport()->update();
    caretChanged();
    // Ctrl-click follows a link without reporting when there is none; in that case it goes on to
    // start a selection.
    if ((event->modifiers() & Qt::ControlModifier) != 0 && activateLink(position_, false)) {
        return; // a followed link starts no selection
    }
    selecting_ = true;
}

void ListingView::mouseMoveEvent(QMouseEvent *event)
{
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Dragging past the top or bottom edge carries the view along.
    if (pos.y() < 0) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (pos.y() >= viewport()->height()) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    position_ = cursorAt(pos);
    viewport()->update();
    caretChanged();
}

void ListingView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        QClipboard *clipboard = QGuiApplication::clipboard();
        // On platforms with a primary selection, the finished drag's text is put there as well.
        if (hasSelection() && clipboard->supportsSelection()) {
            clipboard->setText(selectedText(), QClipboard::Selection);
        }
    }
}

void ListingView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || lineCount() == 0) {
        return;
    }
    const Cursor at = cursorAt(event->position().toPoint());
    selecting_ = false;
    // A double-click on a link follows it instead of selecting.
    if (activateLink(at, false)) {
        return;
    }
    const QString text = lineText(at.line);
    int begin = at.column;
    int end = at.column;
    while (begin > 0 && IsWordChar(text.at(begin - 1))) {
        --begin;
    }
    while (end < text.size() && IsWordChar(text.at(end))) {
        ++end;
    }
    setSelection({at.line, begin}, {at.line, end});
    selecting_ = false;
}

void ListingView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    // Copy is enabled only when there is a selection.
    QAction *copyAction = menu.addAction(tr("&Copy"), this, &ListingView::copy);
    copyAction->setEnabled(hasSelection());
    menu.addAction(tr("Select &All"), this, &ListingView::selectAll);
    // What the window lends the pane (references, rename, ...).
    if (!actions().isEmpty()) {
        menu.addSeparator();
        menu.addActions(actions());
    }
    menu.exec(event->globalPos());
}

} // namespace orvane
