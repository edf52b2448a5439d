/*
 * Measures, outlines and paints the text of a tip. The setters store the state and ask for a
 * repaint; paintEvent then takes the outline from tipPath(), fills and strokes it, and draws the
 * text in textRect(). Both are derived from the widget's current size, so the widget has to be
 * given requiredDisplaySize() first for the text to have its room. One shared set of text
 * attributes serves measuring and drawing, which keeps the two in step.
 */
#include "interfacekit/QCPopupTipView.h"

#include "interfacekit/QCPainterPathExtensions.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTransform>

#include <cmath>

QCPopupTipView::QCPopupTipView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

QCPopupTipView::~QCPopupTipView() = default;

void QCPopupTipView::setDisplayString(const QString &string)
{
    // Qt compares a null and an empty string as equal, but paintEvent skips only the null one, so
    // a change between them has to count as a change.
    if (string == m_displayString && string.isNull() == m_displayString.isNull())
        return;
    m_displayString = string;
    updateGeometry();
    update();
}

void QCPopupTipView::setBubbleStyle(bool bubbleStyle)
{
    if (bubbleStyle == m_bubbleStyle)
        return;
    m_bubbleStyle = bubbleStyle;
    update();
}

const QCAttributedString &QCPopupTipView::drawingAttributes()
{
    // Made once and kept for the process's life (fonts must not outlive the application object).
    static const QCAttributedString *attributes = [] {
        const QString arial = QStringLiteral("Arial");
        QFont font = QFontDatabase::hasFamily(arial) ? QFont(arial) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(12.0);
        font.setBold(true);
        // The shadow was designed one point up in bottom-up terms: -1 here.
        auto *made = new QCAttributedString(QCAttributedString::attributedString(
            QString(), font, QColor::fromRgbF(2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0), Qt::ElideRight, Qt::AlignHCenter,
            QCShadow {QColor::fromRgbF(0.1, 0.1, 0.1), QPointF(0.0, -1.0), 0.0}));
        return made;
    }();
    return *attributes;
}

QSizeF QCPopupTipView::requiredDisplaySize() const
{
    if (m_displayString.isEmpty())
        return QSizeF(0.0, 0.0);
    const QCAttributedString &attributes = drawingAttributes();
    // The string is rebuilt with the shared font because the shared attributes hold no text. A
    // text of 60 × 14 asks for 78 × 34.
    const QSizeF text = QCAttributedString::attributedString(m_displayString, attributes.font, attributes.color).size();
    return QSizeF(text.width() + ExtraWidth, text.height() + ExtraHeight);
}

QSize QCPopupTipView::sizeHint() const
{
    const QSizeF size = requiredDisplaySize();
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QRectF QCPopupTipView::insetBounds() const
{
    // The inset leaves room for the half of the outline's pen that falls outside the path. A 78 ×
    // 34 widget gives (1, 1, 76, 32).
    return QRectF(rect().adjusted(1, 1, -1, -1));
}

// The shapes were designed bottom-up (pointer at y, body from y + 10 to the
// top). They are built in those terms and mirrored top to bottom within the
// inset bounds, which puts the pointer at the middle of the bottom edge.
QPainterPath QCPopupTipView::tipPath() const
{
    const QRectF bounds = insetBounds();
    const double x = bounds.x();
    const double y = bounds.y();
    const double w = bounds.width();
    const double h = bounds.height();
    // The plain shape leaves the pointer's strip at the bottom empty, so the body has the same
    // height in both styles.
    if (!m_bubbleStyle)
        return QCPainterPathExtensions::bezierPathWithRect(QRectF(x, y, w, h - PointerHeight), 8.0, 1.0);

    const double cx = x + w / 2.0;
    // The body's edge on the pointer's side, before mirroring. In a 78 × 34 widget the tip starts
    // at y = 1 and the body runs from 11 to 33.
    const double b = y + PointerHeight;
    QPainterPath path(QPointF(cx, y));
    path.lineTo(cx - 5.0, b);
    path.lineTo(x + 8.0, b);
    path.cubicTo(x + 4.0, b, x, b + 4.0, x, b + 8.0);
    path.lineTo(x, y + h - 8.0);
    path.cubicTo(x, y + h - 4.0, x + 4.0, y + h, x + 8.0, y + h);
    path.lineTo(x + w - 8.0, y + h);
    path.cubicTo(x + w - 4.0, y + h, x + w, y + h - 4.0, x + w, y + h - 8.0);
    path.lineTo(x + w, b + 8.0);
    path.cubicTo(x + w, b + 4.0, x + w - 4.0, b, x + w - 8.0, b);
    path.lineTo(cx + 5.0, b);
    path.closeSubpath();
    // Maps each y to 2 * bounds.y + h - y, which swaps the top and bottom of the inset bounds.
    // With y = 1 and h = 32 that is 34 - y: the pointer's tip goes from 1 to 33 and the body ends
    // up between 1 and 23.
    return QTransform(1.0, 0.0, 0.0, -1.0, 0.0, 2.0 * y + h).map(path);
}

QRectF QCPopupTipView::textRect() const
{
    // (x, y + 8, w, h - 10) bottom-up: its top two points below the bounds' top.
    const QRectF bounds = insetBounds();
    return QRectF(bounds.x(), bounds.y() + 2.0, bounds.width(), bounds.height() - PointerHeight);
}

void QCPopupTipView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    if (m_displayString.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = tipPath();
    painter.fillPath(path, QColor::fromRgbF(0.0, 0.0, 0.0, 0.6));
    // Stroked after the fill, so the light edge isn't darkened by it.
    painter.strokePath(path, QPen(QColor::fromRgbF(0.9, 0.9, 0.9, 0.8), 1.0));
    const QCAttributedString &attributes = drawingAttributes();
    QCAttributedString::attributedString(m_displayString, attributes.font, attributes.color, attributes.elideMode,
                                         attributes.alignment, attributes.shadow)
        .drawInRect(&painter, textRect());
}
