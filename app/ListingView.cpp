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

constexpr int LeftMargin = 2;

[[nodiscard]] bool IsWordChar(QChar c)
{
    return !c.isSpace() && c != QLatin1Char(',');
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
    own_ = std::make_shared<Listing>();
    listing_ = own_;
    updateScrollBars();
}

void ListingView::resetView()
{
    anchor_ = position_ = Cursor{};
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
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
    own_.reset();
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
    own_->Line(LineKind::Comment, NoAddress, line);
    if (!flushPending_) {
        flushPending_ = true;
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

void ListingView::selectAll()
{
    if (lineCount() == 0) {
        return;
    }
    setSelection({0, 0}, {lineCount() - 1, static_cast<int>(lineText(lineCount() - 1).size())});
}

void ListingView::setSelection(Cursor anchor, Cursor position)
{
    anchor_ = clamped(anchor);
    position_ = clamped(position);
    viewport()->update();
}

QString ListingView::selectedText() const
{
    const Cursor from = std::min(anchor_, position_);
    const Cursor to = std::max(anchor_, position_);
    QString selected;
    for (int i = from.line; i <= to.line && i < lineCount(); ++i) {
        const QString text = lineText(i);
        const int begin = i == from.line ? from.column : 0;
        const int end = i == to.line ? to.column : static_cast<int>(text.size());
        selected += text.mid(begin, end - begin);
        if (i != to.line) {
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
    vertical->setRange(0, std::max(0, lineCount() - visible));
    vertical->setPageStep(visible);
    vertical->setSingleStep(1);

    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    const int contentWidth = static_cast<int>(listing_->WidestLine()) * charWidth + 2 * LeftMargin;
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, contentWidth - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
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
    const int x = viewportPos.x() + horizontalScrollBar()->value() - LeftMargin;
    const QFontMetrics metrics = fontMetrics();
    int left = 0;
    for (int c = 0; c < text.size(); ++c) {
        const int advance = metrics.horizontalAdvance(text.at(c));
        if (x < left + advance / 2) {
            return {lineIndex, c};
        }
        left += advance;
    }
    return {lineIndex, static_cast<int>(text.size())};
}

void ListingView::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(viewport());
    const QPalette &pal = palette();
    const int height = lineHeight();
    const int ascent = fontMetrics().ascent();
    const int xOffset = LeftMargin - horizontalScrollBar()->value();
    const Cursor from = std::min(anchor_, position_);
    const Cursor to = std::max(anchor_, position_);
    const bool selection = hasSelection();
    const int first = firstVisibleLine();
    const int last = std::min(lineCount() - 1, first + viewport()->height() / height + 1);
    const int spaceWidth = fontMetrics().horizontalAdvance(QLatin1Char(' '));

    painter.setPen(pal.color(QPalette::Text));
    for (int i = first; i <= last; ++i) {
        const QString text = lineText(i);
        const int top = (i - first) * height;
        if (selection && i >= from.line && i <= to.line) {
            const int begin = i == from.line ? from.column : 0;
            const int end = i == to.line ? to.column : static_cast<int>(text.size());
            const int x1 = xOffset + columnX(text, begin);
            // A selected line end shows as one blank's width.
            const int x2 = xOffset + columnX(text, end) + (i != to.line ? spaceWidth : 0);
            const QRect band(x1, top, x2 - x1, height);
            painter.fillRect(band, pal.color(QPalette::Highlight));
            painter.drawText(xOffset, top + ascent, text);
            painter.save();
            painter.setClipRect(band);
            painter.setPen(pal.color(QPalette::HighlightedText));
            painter.drawText(xOffset, top + ascent, text);
            painter.restore();
        } else if (!text.isEmpty()) {
            painter.drawText(xOffset, top + ascent, text);
        }
    }
}

void ListingView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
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
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up:
        vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        vertical->triggerAction(QAbstractSlider::SliderToMinimum);
        horizontal->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        vertical->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    case Qt::Key_Left:
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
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
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        anchor_ = position_;
    }
    selecting_ = true;
    viewport()->update();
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
}

void ListingView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        QClipboard *clipboard = QGuiApplication::clipboard();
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
    QAction *copyAction = menu.addAction(tr("&Copy"), this, &ListingView::copy);
    copyAction->setEnabled(hasSelection());
    menu.addAction(tr("Select &All"), this, &ListingView::selectAll);
    menu.exec(event->globalPos());
}

} // namespace orvane
