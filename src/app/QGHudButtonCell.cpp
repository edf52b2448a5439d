/*
 * Paints the capsule button through static steps that take a painter and a frame, so they need no
 * widget. drawWithFrame() lays down the bezel and then places the contents over it; paintEvent()
 * feeds it the button's own text and icon and adds the pressed shade last. Painting and sizeHint()
 * share one font and the two spacing constants, so changing one of these alters both the size
 * asked for and where the contents land.
 */
#include "app/QGHudButtonCell.h"

#include "interfacekit/CTGradient.h"
#include "interfacekit/QCPainterPathExtensions.h"
#include "interfacekit/QCShadowedButtonCell.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr double kTitlePadding = 8.0;
constexpr double kImageTitleGap = 4.0;

QFont smallSystemFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Sized in pixels, so the title does not grow with the screen's logical DPI.
    font.setPixelSize(11);
    return font;
}

QColor hudGrey(double level)
{
    return QColor::fromRgbF(level, level, level);
}

} // namespace

QGHudButtonCell::QGHudButtonCell(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

QGHudButtonCell::QGHudButtonCell(const QString &title, QWidget *parent)
    : QGHudButtonCell(parent)
{
    setText(title);
}

QGHudButtonCell::~QGHudButtonCell() = default;

QCAttributedString QGHudButtonCell::attributedTitle(const QString &title)
{
    return QCAttributedString::attributedString(title, smallSystemFont(), QColor(Qt::white), Qt::ElideRight,
                                                Qt::AlignHCenter, QCShadow{QColor(Qt::black), QPointF(0.0, 1.0), 0.0});
}

void QGHudButtonCell::drawBezelWithFrame(QPainter *painter, const QRectF &frame)
{
    // The inset below takes 0.5 off each side, so a side of 1 or less would leave nothing to draw.
    if (!painter || frame.width() <= 1.0 || frame.height() <= 1.0)
        return;
    const QRectF rect = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes the ends half circles: a frame 20 high gives a rectangle
    // of 19 and a radius of 9.5.
    const QPainterPath capsule = QCPainterPathExtensions::bezierPathWithRoundRectInRect(rect, rect.height() / 2.0);
    // The painter may belong to an item view, so its brush, pen and hints are put back afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Lighter at the top, as seen on screen.
    CTGradient::gradientWithBeginningColor(hudGrey(0.289), hudGrey(0.163)).fillBezierPath(painter, capsule, 270.0);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(hudGrey(0.112), 1.0));
    painter->drawPath(capsule);
    painter->restore();
}

void QGHudButtonCell::drawTitle(QPainter *painter, const QRectF &frame, const QString &title)
{
    if (!painter || title.isEmpty())
        return;
    const QCAttributedString text = attributedTitle(title);
    const double height = QFontMetricsF(text.font).height();
    // Rounding down can lift the line by almost a pixel; the extra 1.0 of height keeps its bottom
    // from ending above the unrounded one.
    const QRectF line(frame.left() + kTitlePadding, std::floor(frame.center().y() - height / 2.0),
                      frame.width() - 2 * kTitlePadding, height + 1.0);
    text.drawInRect(painter, line);
}

void QGHudButtonCell::drawImage(QPainter *painter, const QIcon &icon, const QRectF &frame, const QSize &size)
{
    if (!painter || icon.isNull() || size.isEmpty())
        return;
    // Whole-pixel corner: an 11 wide image in a frame 30 wide starts at 9, not 9.5.
    const QRect target(int(std::floor(frame.center().x() - size.width() / 2.0)),
                       int(std::floor(frame.center().y() - size.height() / 2.0)), size.width(), size.height());
    // Over the image's black shadow one pixel below, unblurred.
    const QPixmap pixmap = icon.pixmap(size, painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    QCShadowedButtonCell::drawImageWithShadow(painter, pixmap, QRectF(target),
                                              QCShadow::shadowWithColor(Qt::black, QPointF(0.0, 1.0), 0.0));
}

void QGHudButtonCell::drawWithFrame(QPainter *painter, const QRectF &frame, const QString &title, const QIcon &icon,
                                    const QSize &iconSize)
{
    drawBezelWithFrame(painter, frame);
    if (icon.isNull()) {
        drawTitle(painter, frame, title);
        return;
    }
    if (title.isEmpty()) {
        drawImage(painter, icon, frame, iconSize);
        return;
    }
    const double titleWidth = QFontMetricsF(smallSystemFont()).horizontalAdvance(title);
    const double contentWidth = iconSize.width() + kImageTitleGap + titleWidth;
    // Image, gap and title are centred as one block, but never start left of the padding. In a
    // frame 100 wide at 0, a 10 wide icon and a 40 wide title make 54, so the block starts at 23.
    const double left = qMax(frame.left() + kTitlePadding, frame.center().x() - contentWidth / 2.0);
    drawImage(painter, icon, QRectF(left, frame.top(), iconSize.width(), frame.height()), iconSize);
    // drawTitle() adds the padding again, so it is taken off here: with the block at 23 the frame
    // starts at 29 and the text rectangle at 37, 4 past the image.
    const double titleLeft = left + iconSize.width() + kImageTitleGap - kTitlePadding;
    drawTitle(painter, QRectF(titleLeft, frame.top(), frame.right() - titleLeft, frame.height()), title);
}

QSize QGHudButtonCell::sizeHint() const
{
    const QFontMetricsF metrics(smallSystemFont());
    double width = 2 * kTitlePadding + metrics.horizontalAdvance(text());
    // The gap counts only between an image and a title. A 40 wide title with a 10 wide icon asks
    // for 16 + 40 + 10 + 4 = 70.
    if (!icon().isNull())
        width += iconSize().width() + (text().isEmpty() ? 0.0 : kImageTitleGap);
    const double height = qMax(metrics.height() + 6.0, icon().isNull() ? 0.0 : iconSize().height() + 6.0);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize QGHudButtonCell::minimumSizeHint() const
{
    // Square at the hinted height, so a layout may squeeze the title but not the height.
    return QSize(sizeHint().height(), sizeHint().height());
}

void QGHudButtonCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawWithFrame(&painter, QRectF(rect()), text(), icon(), iconSize());
    if (isDown()) {
        // Pressed: the whole button a shade darker.
        QColor shade(Qt::black);
        shade.setAlphaF(0.25);
        painter.setRenderHint(QPainter::Antialiasing);
        // The same inset and radius as the bezel, so the shade ends on the outline's path.
        const QRectF inner = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.fillPath(QCPainterPathExtensions::bezierPathWithRoundRectInRect(inner, inner.height() / 2.0), shade);
    }
}
