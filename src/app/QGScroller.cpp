/*
 * Lays out and paints scroll bars as a proxy style, leaving other controls to QProxyStyle.
 * partsOf() turns a slider option into rectangles, and subControlRect(), hitTestComplexControl()
 * and the drawing of slot, knob and arrows start from it, so what is painted and what reacts to
 * the mouse agree. The layout is worked out afresh from the option on each call and never stored.
 * drawComplexControl() paints from back to front: background, slot, knob, arrows.
 */
#include "app/QGScroller.h"

#include "interfacekit/CTGradient.h"
#include "interfacekit/QCPainterPathExtensions.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionSlider>

namespace {

// In pixels along the bar. It is the smallest knob, the shortest groove that can get one, and part
// of the length below which the arrows go.
constexpr int kMinimumKnobLength = 20;

QColor scrollerWhite(double level)
{
    return QColor::fromRgbF(level, level, level);
}

// The gradient axis runs across the bar: left to right on a vertical bar,
// top to bottom on a horizontal one (CTGradient's on-screen angles).
double acrossAngle(bool vertical)
{
    return vertical ? 0.0 : 270.0;
}

bool isVerticalBar(const QStyleOptionSlider &option)
{
    return option.orientation == Qt::Vertical;
}

// The parts of the bar along its length, in the bar's coordinates.
struct Parts {
    QRect subLine;
    QRect addLine;
    QRect groove;
    QRect knob;
    QRect subPage;
    QRect addPage;
};

// A part that is left out stays a null QRect, which draws nothing and contains no point, so
// callers need no separate flag. Example: a vertical bar of 15 x 200 has arrows at 0 and 185 and a
// groove of 170 starting at 15.
Parts partsOf(const QStyleOptionSlider &option)
{
    Parts parts;
    const QRect bounds = option.rect;
    if (bounds.isEmpty())
        return parts;
    const bool vertical = isVerticalBar(option);
    const int length = vertical ? bounds.height() : bounds.width();
    const int thickness = vertical ? bounds.width() : bounds.height();
    // Along the bar from `start`, `size` long, across its whole thickness.
    auto span = [&](int start, int size) {
        // A page part of no length, as above a knob at the very start, becomes null here.
        if (size <= 0)
            return QRect();
        return vertical ? QRect(bounds.left(), bounds.top() + start, bounds.width(), size)
                        : QRect(bounds.left() + start, bounds.top(), size, bounds.height());
    };

    // Arrows only where they leave room for a knob between them.
    int grooveStart = 0;
    int grooveLength = length;
    // With a thickness of 15 the limit is 2 * 15 + 20 = 50 pixels. At 49 the arrows go and the
    // groove takes the whole length.
    if (length >= 2 * thickness + kMinimumKnobLength) {
        parts.subLine = span(0, thickness);
        parts.addLine = span(length - thickness, thickness);
        grooveStart = thickness;
        grooveLength = length - 2 * thickness;
    }
    parts.groove = span(grooveStart, grooveLength);

    // A knob only when there is something to scroll and room for it.
    const qint64 range = qint64(option.maximum) - qint64(option.minimum);
    if (range <= 0 || grooveLength < kMinimumKnobLength)
        return parts;
    // A negative page step counts as zero, which leads to the smallest knob. The 64-bit type also
    // keeps the product in the next step from overflowing an int.
    const qint64 page = qMax<qint64>(0, option.pageStep);
    // The knob is to the groove as the page is to the whole content. With a groove of 170, a range
    // of 300 and a page of 100 it is 100 * 170 / 400 = 42 pixels. The range is above zero here, so
    // the divisor is too.
    int knobLength = int((page * grooveLength) / (range + page));
    // qBound() needs its lower limit to be no greater than its upper one; the earlier return for
    // short grooves guarantees that.
    knobLength = qBound(kMinimumKnobLength, knobLength, grooveLength);
    // A knob as long as the groove could not move, so it and both page parts are left out. This
    // happens at a groove of exactly 20, where the smallest knob fills it.
    if (knobLength >= grooveLength)
        return parts;
    const int travel = grooveLength - knobLength;
    // The offset runs from 0 to travel, counted from the other end when upsideDown is set. In the
    // example travel is 170 - 42 = 128, and position 150 of 0 to 300 gives 64.
    const int offset = QStyle::sliderPositionFromValue(option.minimum, option.maximum, option.sliderPosition, travel,
                                                       option.upsideDown);
    // The three parts fill the groove without gap or overlap: 15 to 79, 79 to 121 and 121 to 185
    // in the example.
    parts.knob = span(grooveStart + offset, knobLength);
    parts.subPage = span(grooveStart, offset);
    parts.addPage = span(grooveStart + offset + knobLength, travel - offset);
    return parts;
}

QRect partRect(const Parts &parts, QStyle::SubControl subControl)
{
    switch (subControl) {
    case QStyle::SC_ScrollBarSubLine:
        return parts.subLine;
    case QStyle::SC_ScrollBarAddLine:
        return parts.addLine;
    case QStyle::SC_ScrollBarGroove:
        return parts.groove;
    case QStyle::SC_ScrollBarSlider:
        return parts.knob;
    case QStyle::SC_ScrollBarSubPage:
        return parts.subPage;
    case QStyle::SC_ScrollBarAddPage:
        return parts.addPage;
    default:
        return QRect();
    }
}

bool isPressed(const QStyleOptionSlider &option, QStyle::SubControl part)
{
    // State_Sunken holds for the bar as a whole, so the active part must match as well; otherwise
    // pressing the knob would darken the arrows too.
    return (option.state & QStyle::State_Sunken) && (option.activeSubControls & part);
}

// A soft black shadow around the path, about `radius` wide.
void drawBlurredShadow(QPainter *painter, const QPainterPath &path, double radius)
{
    painter->save();
    painter->setBrush(Qt::NoBrush);
    // Strokes of shrinking width lie on top of each other, so the shadow is densest at the path. A
    // radius of 2 gives widths 4, 3, 2 and 1: the outer rim gets one layer of 0.12, the middle
    // four, about 0.40 together. The widest pen reaches `radius` to each side.
    for (double width = radius * 2.0; width > 0.0; width -= 1.0) {
        QColor shadow(Qt::black);
        shadow.setAlphaF(0.12);
        painter->setPen(QPen(shadow, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(path);
    }
    painter->restore();
}

// The rounded rectangle of the slot or the knob in `part`.
QPainterPath roundedPart(const QRect &part, bool vertical)
{
    // An empty path tells the drawing steps to skip the part.
    if (part.isEmpty())
        return QPainterPath();
    QRectF rect(part);
    double radius = 0.0;
    if (vertical) {
        // Two pixels come off each end along the bar, while the width stays whole. A bar 15 wide
        // gets a radius of 15 / 2.5 = 6.
        rect.adjust(0.0, 2.0, 0.0, -2.0);
        radius = rect.width() / 2.5;
    } else {
        // Here one pixel also comes off the top, so a bar 15 high leaves 14 and a radius of 5.6.
        rect.adjust(2.0, 1.0, -2.0, 0.0);
        radius = rect.height() / 2.5;
    }
    // Trimming can use up a short part: one of 4 pixels along the bar has nothing left.
    if (rect.width() <= 0.0 || rect.height() <= 0.0)
        return QPainterPath();
    // Half a pixel in, so the outline lies on whole pixels.
    return QCPainterPathExtensions::bezierPathWithRoundRectInRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius);
}

} // namespace

QGScroller::QGScroller() = default;

QGScroller::~QGScroller() = default;

QGScroller *QGScroller::install(QAbstractScrollArea *area)
{
    // A null area is accepted and gets no style.
    if (!area)
        return nullptr;
    // Installed once per area: a second call finds the first.
    if (auto *installed = qobject_cast<QGScroller *>(area->verticalScrollBar()->style());
        installed && installed->parent() == area && area->horizontalScrollBar()->style() == installed)
        return installed;
    // QWidget::setStyle() does not take ownership, so the area is made the parent and deletes the
    // style. One object serves both bars, which works because the bar's state comes in with each
    // option.
    auto *style = new QGScroller;
    style->setParent(area);
    area->verticalScrollBar()->setStyle(style);
    area->horizontalScrollBar()->setStyle(style);
    return style;
}

int QGScroller::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return ScrollerWidth;
    case PM_ScrollBarSliderMin:
        return kMinimumKnobLength;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int QGScroller::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                          QStyleHintReturn *returnData) const
{
    // Transient bars lie over the contents and fade away; zero keeps these in a strip of their
    // own.
    if (hint == SH_ScrollBar_Transient)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QSize QGScroller::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                   const QWidget *widget) const
{
    // QScrollBar has already built this size from the two metrics in pixelMetric(), 15 by 2 * 15 +
    // 20 = 50, so nothing is added to it.
    if (type == CT_ScrollBar)
        return size;
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect QGScroller::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                                 const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        // An option of another type fails the cast and falls through to the base style.
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option))
            return partRect(partsOf(*slider), subControl);
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QStyle::SubControl QGScroller::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                                     const QPoint &pos, const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            const Parts parts = partsOf(*slider);
            // The groove comes last because it contains the knob and both page parts; tried
            // earlier, it would hide them. It is the answer only when no knob was laid out.
            for (SubControl part : {SC_ScrollBarSlider, SC_ScrollBarSubLine, SC_ScrollBarAddLine,
                                    SC_ScrollBarSubPage, SC_ScrollBarAddPage, SC_ScrollBarGroove}) {
                if (partRect(parts, part).contains(pos))
                    return part;
            }
            // A miss ends here: the base style would test against its own layout, not the one
            // painted.
            return SC_None;
        }
    }
    return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
}

void QGScroller::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                    const QWidget *widget) const
{
    const auto *slider = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider *>(option) : nullptr;
    if (!slider) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (slider->rect.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The background covers the whole bar, so it must come first. The knob has to follow the slot
    // it lies in.
    drawBackground(painter, *slider);
    drawKnobSlot(painter, *slider);
    drawKnob(painter, *slider);
    drawArrows(painter, *slider);
    painter->restore();
}

void QGScroller::drawBackground(QPainter *painter, const QStyleOptionSlider &option) const
{
    const QRectF bounds(option.rect);
    if (bounds.isEmpty())
        return;
    CTGradient::gradientWithBeginningColor(scrollerWhite(0.9), scrollerWhite(0.74))
        .fillRect(painter, bounds, acrossAngle(isVerticalBar(option)));
    const QColor frame = scrollerWhite(0.82);
    // The frame is four filled strips one pixel wide. QRectF::bottom() and right() are top plus
    // height and left plus width, unlike those of QRect, so subtracting 1 hits the last row and
    // column.
    painter->fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), 1.0), frame);
    painter->fillRect(QRectF(bounds.left(), bounds.bottom() - 1.0, bounds.width(), 1.0), frame);
    painter->fillRect(QRectF(bounds.left(), bounds.top(), 1.0, bounds.height()), frame);
    painter->fillRect(QRectF(bounds.right() - 1.0, bounds.top(), 1.0, bounds.height()), frame);
}

void QGScroller::drawKnobSlot(QPainter *painter, const QStyleOptionSlider &option) const
{
    // The groove is set even when there is no knob, so a bar with nothing to scroll still shows
    // its slot.
    const QPainterPath slot = roundedPart(partsOf(option).groove, isVerticalBar(option));
    if (slot.isEmpty())
        return;
    painter->save();
    // The slot takes up the full width of a vertical bar, so its shadow would otherwise spill past
    // the bar.
    painter->setClipRect(option.rect);
    drawBlurredShadow(painter, slot, 2.0);
    // Filling after the shadow hides its inner half and leaves only the outer rim.
    painter->fillPath(slot, scrollerWhite(0.64));
    painter->restore();
}

void QGScroller::drawKnob(QPainter *painter, const QStyleOptionSlider &option) const
{
    const bool vertical = isVerticalBar(option);
    const QPainterPath knob = roundedPart(partsOf(option).knob, vertical);
    if (knob.isEmpty())
        return;
    // Pressing lowers both ends of the gradient by 0.2, keeping its contrast.
    const bool highlighted = isPressed(option, SC_ScrollBarSlider);
    const CTGradient gradient = highlighted ? CTGradient::gradientWithBeginningColor(scrollerWhite(0.4), scrollerWhite(0.24))
                                            : CTGradient::gradientWithBeginningColor(scrollerWhite(0.6), scrollerWhite(0.44));
    gradient.fillBezierPath(painter, knob, acrossAngle(vertical));
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(scrollerWhite(0.35), 1.0));
    painter->drawPath(knob);
    painter->restore();
}

void QGScroller::drawArrows(QPainter *painter, const QStyleOptionSlider &option) const
{
    const Parts parts = partsOf(option);
    const bool vertical = isVerticalBar(option);
    // Each arrow points away from the knob: towards the start of the bar in
    // the decrement part, towards its end in the increment part.
    auto drawArrow = [&](const QRect &part, bool towardsStart, bool highlighted) {
        if (part.isEmpty())
            return;
        const QPointF c = QRectF(part).center();
        // The sign flips the triangle along the bar. For a vertical part of 15 x 15 at the origin
        // the centre is 7.5, 7.5; with -1 the tip is at y 4.5 and the base at y 10.5, from x 4 to
        // 11.
        const double d = towardsStart ? -1.0 : 1.0;
        QPainterPath triangle;
        if (vertical) {
            triangle.moveTo(c.x(), c.y() + 3.0 * d);
            triangle.lineTo(c.x() - 3.5, c.y() - 3.0 * d);
            triangle.lineTo(c.x() + 3.5, c.y() - 3.0 * d);
        } else {
            triangle.moveTo(c.x() + 3.0 * d, c.y());
            triangle.lineTo(c.x() - 3.0 * d, c.y() - 3.5);
            triangle.lineTo(c.x() - 3.0 * d, c.y() + 3.5);
        }
        triangle.closeSubpath();
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(scrollerWhite(0.92));
        // A light copy one pixel lower goes first; the dark triangle then covers all but its lower
        // edge, which looks engraved.
        painter->drawPath(triangle.translated(0.0, 1.0));
        painter->setBrush(highlighted ? scrollerWhite(0.1) : scrollerWhite(0.4));
        painter->drawPath(triangle);
        painter->restore();
    };
    drawArrow(parts.subLine, true, isPressed(option, SC_ScrollBarSubLine));
    drawArrow(parts.addLine, false, isPressed(option, SC_ScrollBarAddLine));
}
