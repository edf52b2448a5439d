/*
 * Draws the strip of segments or the small button of a table cell and turns a mouse click on it
 * into a call of the clicked callback. Painting and hit testing both take their rectangles from
 * segmentRects and buttonRect, so the area that answers a click is the area drawn. A press stores
 * the index and segment in m_pressedIndex and m_pressedSegment, paint reads them to show the
 * pressed look, and the release compares them with where it landed and clears them. Labels and
 * documents are read from the model's roles on each call.
 */
#include "app/QGDocListButtonCell.h"

#include "app/QGConsoleImages.h"
#include "app/QGDisplayedDocsModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// A level of 0 is black and 1 is white, so buttonWhite(0.0, 0.18) is a light black veil.
QColor buttonWhite(qreal level, qreal alpha = 1.0)
{
    return QColor::fromRgbF(level, level, level, alpha);
}

} // namespace

QGDocListButtonCell::QGDocListButtonCell(Kind kind, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_kind(kind)
{
}

QGDocListButtonCell::~QGDocListButtonCell() = default;

QFont QGDocListButtonCell::segmentFont()
{
    QFont font = QApplication::font();
    // The size is in pixels so that the text fits the fixed SegmentHeight whatever font size the
    // application uses.
    font.setPixelSize(9);
    font.setBold(true);
    return font;
}

QList<QRect> QGDocListButtonCell::segmentRects(const QRect &frame, const QStringList &labels)
{
    QList<QRect> rects;
    if (labels.isEmpty())
        return rects;
    // Widths must be measured in the font paintSegments draws with, or labels would not fit their
    // segments.
    const QFontMetrics metrics(segmentFont());
    QList<int> widths;
    int total = 0;
    for (const QString &label : labels) {
        // Twelve pixels of padding, and at least 28 in all: a label 10 wide gets 28, one 30 wide
        // gets 42.
        widths.append(std::max(metrics.horizontalAdvance(label) + 12, 28));
        total += widths.last();
    }
    // Segments of 28 and 30 in a frame 84 wide total 58, so the strip starts 13 pixels in. A strip
    // wider than the frame sticks out on both sides.
    int x = frame.left() + (frame.width() - total) / 2;
    const int y = frame.top() + (frame.height() - SegmentHeight) / 2;
    for (const int width : std::as_const(widths)) {
        rects.append(QRect(x, y, width, SegmentHeight));
        x += width;
    }
    return rects;
}

QRect QGDocListButtonCell::buttonRect(const QRect &frame)
{
    return QRect(frame.left() + (frame.width() - ButtonSize) / 2, frame.top() + (frame.height() - ButtonSize) / 2, ButtonSize,
                 ButtonSize);
}

QGDocProxyPtr QGDocListButtonCell::documentAtIndex(const QModelIndex &index)
{
    // An index without a model or without this role gives a null pointer, which callers have to
    // expect.
    return index.data(QGDisplayedDocsModel::ProxyRole).value<QGDocProxyPtr>();
}

bool QGDocListButtonCell::showsButton(const QModelIndex &index) const
{
    const QGDocProxyPtr document = documentAtIndex(index);
    if (!document)
        return false;
    // The reveal button only where there is a local copy to reveal.
    return m_kind != ShowInFinder || document->isLocal();
}

int QGDocListButtonCell::hitSegment(const QRect &frame, const QPoint &pos, const QModelIndex &index) const
{
    if (m_kind == DownloadSelector) {
        const QList<QRect> rects = segmentRects(frame, index.data(QGDisplayedDocsModel::SegmentsRole).toStringList());
        for (int segment = 0; segment < rects.size(); ++segment) {
            // Each rectangle starts where the previous one ends, so a point lies in one segment at
            // most.
            if (rects.at(segment).contains(pos))
                return segment;
        }
        return -1;
    }
    return showsButton(index) && buttonRect(frame).contains(pos) ? 0 : -1;
}

void QGDocListButtonCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The row's background and selection as every cell draws them.
    QStyledItemDelegate::paint(painter, option, index);
    // The view uses the same painter for other cells, so the opacity, clip, pen and font set below
    // must be undone.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_kind == DownloadSelector) {
        paintSegments(painter, option, index);
    } else if (showsButton(index)) {
        const QImage image = QGConsoleImages::imageNamed(m_kind == ShowInFinder ? QStringLiteral("ConsoleRevealInFolder")
                                                                                  : QStringLiteral("ConsoleOpenOnline"));
        const bool pressed = m_pressedIndex == index && m_pressedSegment == 0;
        painter->setOpacity(pressed ? 0.55 : 1.0);
        painter->drawImage(QRectF(buttonRect(option.rect)), image);
    }
    painter->restore();
}

void QGDocListButtonCell::paintSegments(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QStringList labels = index.data(QGDisplayedDocsModel::SegmentsRole).toStringList();
    const QList<QRect> rects = segmentRects(option.rect, labels);
    if (rects.isEmpty())
        return;
    // QRect's bottomRight lies one pixel inside the true edge, hence the added point. The
    // half-pixel inset then puts the one-pixel outline on pixel centres: a strip 58 wide at x 13
    // is outlined from 13.5 to 70.5.
    const QRectF whole = QRectF(rects.first().topLeft(), rects.last().bottomRight() + QPoint(1, 1)).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(whole, 4.0, 4.0);
    QLinearGradient fill(whole.topLeft(), whole.bottomLeft());
    fill.setColorAt(0.0, buttonWhite(1.0));
    fill.setColorAt(1.0, buttonWhite(0.86));
    painter->fillPath(outline, fill);
    // The labels may have changed since the press, so the stored segment is checked against the
    // current count.
    if (m_pressedIndex == index && m_pressedSegment >= 0 && m_pressedSegment < rects.size()) {
        painter->save();
        // Without the clip the shading of an end segment would spill over the rounded corners.
        painter->setClipPath(outline);
        painter->fillRect(rects.at(m_pressedSegment), buttonWhite(0.0, 0.18));
        painter->restore();
    }
    painter->setPen(QPen(buttonWhite(0.55), 1.0));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(outline);
    // Dividers stand on the left edge of each segment but the first, whose left edge is the
    // outline.
    for (int segment = 1; segment < rects.size(); ++segment) {
        const qreal x = rects.at(segment).left() + 0.5;
        painter->drawLine(QPointF(x, whole.top()), QPointF(x, whole.bottom()));
    }
    painter->setFont(segmentFont());
    painter->setPen(buttonWhite(0.2));
    for (int segment = 0; segment < rects.size(); ++segment)
        painter->drawText(rects.at(segment), Qt::AlignCenter, labels.at(segment));
}

QSize QGDocListButtonCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    if (m_kind == DownloadSelector)
        return QSize(DownloadSelectorWidth, SegmentHeight + 4);
    return QSize(24, ButtonSize + 4);
}

bool QGDocListButtonCell::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease
        && event->type() != QEvent::MouseButtonDblClick)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const int segment = hitSegment(option.rect, mouse->position().toPoint(), index);
    // Qt sends a double-click event in place of the second press, so it must start tracking too,
    // or the second release would find nothing pressed.
    if (event->type() != QEvent::MouseButtonRelease) {
        // Pressed on a segment or button: it is tracked until the release.
        m_pressedIndex = segment >= 0 ? QPersistentModelIndex(index) : QPersistentModelIndex();
        m_pressedSegment = segment;
        return segment >= 0;
    }
    const bool hit = segment >= 0 && m_pressedIndex == index && m_pressedSegment == segment;
    // The pressed state is cleared after the comparison but before the callback, so a repaint
    // while the callback runs no longer shows the button pressed.
    m_pressedIndex = QPersistentModelIndex();
    m_pressedSegment = -1;
    if (!hit)
        return false;
    if (m_clicked)
        m_clicked(documentAtIndex(index), segment);
    return true;
}

QWidget *QGDocListButtonCell::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // With no editor the view opens none here, though the table's edit triggers apply to every
    // column.
    return nullptr;
}
