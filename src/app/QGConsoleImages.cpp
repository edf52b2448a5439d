/*
 * Paints the console's icons, logos and status lights in code and hands them out by name.
 * pictures() pairs a name with a size in points and a drawing function; imageNamed() looks the
 * name up, has render() paint it at kScale pixels per point and keeps the result in imageCache()
 * for later calls. The drawing functions work in points, with the origin at the top left and y
 * growing downwards, and know nothing of pixels. documentIcon() prefers the document's own icon
 * and falls back on one of these pictures, chosen by the icon's name.
 */
#include "app/QGConsoleImages.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "foundation/QCApplicationExtensions.h"
#include "platform/SingletonRegistry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <cmath>
#include <functional>

namespace {

// Pictures are drawn at this many device pixels per point.
constexpr qreal kScale = 2.0;
// In points: with kScale at 2 an icon becomes an image of 32x32 pixels.
constexpr QSizeF kIconSize(16.0, 16.0);

using Drawer = std::function<void(QPainter &)>;

// One table entry. `draw` must keep within a box of `size` points from (0, 0); whatever lies
// outside falls off the image.
struct Picture {
    QSizeF size;
    Drawer draw;
};

QColor rgb(int r, int g, int b, int a = 255)
{
    return QColor(r, g, b, a);
}

// Kind colours: documents blue, spreadsheets green, presentations orange.
const QColor kDocumentColor = rgb(66, 126, 221);
const QColor kSpreadsheetColor = rgb(46, 160, 86);
const QColor kPresentationColor = rgb(240, 164, 32);
const QColor kGreyColor = rgb(128, 134, 142);

// The outline of a page with its top-right corner folded down, in the 16x16 icon box.
QPainterPath pageOutline(const QRectF &page, qreal fold)
{
    // Runs clockwise from the top left, with a diagonal instead of the top-right corner. For kPage
    // and a fold of 4 the diagonal goes from (9.5, 0.5) to (13.5, 4.5).
    QPainterPath path;
    path.moveTo(page.left(), page.top());
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.right(), page.bottom());
    path.lineTo(page.left(), page.bottom());
    path.closeSubpath();
    return path;
}

// The flap's long side is the diagonal that pageOutline() cuts, so the two shapes meet without a
// gap as long as both get the same page and fold.
QPainterPath foldTriangle(const QRectF &page, qreal fold)
{
    QPainterPath path;
    path.moveTo(page.right() - fold, page.top());
    path.lineTo(page.right() - fold, page.top() + fold);
    path.lineTo(page.right(), page.top() + fold);
    path.closeSubpath();
    return path;
}

// The half-point edges keep the outline sharp: a 1-point pen centred on x = 2.5 covers 2.0 to 3.0,
// which is exactly pixels 4 to 6 at double scale.
const QRectF kPage(2.5, 0.5, 11.0, 15.0);
constexpr qreal kFold = 4.0;

// A page: filled with the colour (native documents) or white with a coloured
// edge (files of other programs). The fold is lighter than the page.
void drawPage(QPainter &p, const QColor &color, bool filled, const QRectF &page = kPage)
{
    const QPainterPath outline = pageOutline(page, kFold);
    p.setPen(QPen(filled ? color.darker(125) : color, 1.0));
    p.setBrush(filled ? color : QColor(Qt::white));
    p.drawPath(outline);
    p.setPen(QPen(filled ? color.darker(125) : color, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The white page takes a paler tint of the edge colour, the filled page a lighter shade of its
    // own fill, so the flap stands out on both.
    p.setBrush(filled ? color.lighter(150) : color.lighter(180));
    p.drawPath(foldTriangle(page, kFold));
}

enum class Glyph { Lines, Grid, Slide, Dots };

// What a page shows of its kind, in the page's lower part.
void drawGlyph(QPainter &p, Glyph glyph, const QColor &color)
{
    // Paired with restore() below, so that the glyph's pen and brush do not carry over into what
    // the caller draws next.
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::FlatCap));
    switch (glyph) {
    case Glyph::Lines:
        // The glyph positions are fixed for kPage, not worked out from the page drawn. They start
        // at y = 6.5, clear of the fold, which ends at 4.5; a page of another size needs its own
        // marks, as in drawAllFiles().
        for (qreal y : {6.5, 8.5, 10.5})
            p.drawLine(QPointF(5.0, y), QPointF(11.0, y));
        p.drawLine(QPointF(5.0, 12.5), QPointF(9.0, 12.5));
        break;
    case Glyph::Grid: {
        // A square from (5, 6.5) to (11, 12.5). The two lines through its middle, at x = 8 and y =
        // 9.5, make four cells of 3x3 points.
        const QRectF grid(5.0, 6.5, 6.0, 6.0);
        p.drawRect(grid);
        p.drawLine(QPointF(grid.left(), 9.5), QPointF(grid.right(), 9.5));
        p.drawLine(QPointF(8.0, grid.top()), QPointF(8.0, grid.bottom()));
        break;
    }
    case Glyph::Slide:
        p.drawRect(QRectF(4.5, 6.5, 7.0, 4.5));
        p.drawLine(QPointF(8.0, 11.0), QPointF(8.0, 13.0));
        p.drawLine(QPointF(6.5, 13.5), QPointF(9.5, 13.5));
        break;
    case Glyph::Dots:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Spaced 2.5 points apart with a radius of 1, the dots are centred on the page's middle at
        // x = 8 and leave gaps of half a point.
        for (qreal x : {5.5, 8.0, 10.5})
            p.drawEllipse(QPointF(x, 10.0), 1.0, 1.0);
        break;
    }
    p.restore();
}

// Returns a closure that holds the colour and glyph by value, because the picture table keeps it
// long after this call's arguments are gone.
Drawer nativeDocument(const QColor &color, Glyph glyph)
{
    return [color, glyph](QPainter &p) {
        drawPage(p, color, true);
        drawGlyph(p, glyph, Qt::white);
    };
}

// The reverse of nativeDocument(): a white page whose edge and glyph share the colour, so the two
// families stay distinct even where the colour is the same.
Drawer officeDocument(const QColor &color, Glyph glyph)
{
    return [color, glyph](QPainter &p) {
        drawPage(p, color, false);
        drawGlyph(p, glyph, color);
    };
}

void drawAllFiles(QPainter &p)
{
    // Two pages, one behind the other.
    drawPage(p, rgb(150, 170, 200), false, QRectF(4.5, 0.5, 10.0, 13.0));
    // Painted second, so it covers the first page and leaves 3 points of it showing at the right
    // and 2 at the top.
    drawPage(p, rgb(96, 120, 160), false, QRectF(1.5, 2.5, 10.0, 13.0));
    p.setPen(QPen(rgb(96, 120, 160), 1.0));
    for (qreal y : {8.5, 10.5, 12.5})
        p.drawLine(QPointF(3.5, y), QPointF(9.5, y));
}

void drawOtherFiles(QPainter &p)
{
    drawPage(p, kGreyColor, false);
    drawGlyph(p, Glyph::Dots, kGreyColor);
}

// A person: a head and shoulders, `scale` of the full icon height.
void drawPerson(QPainter &p, const QPointF &headCenter, qreal scale, const QColor &color)
{
    p.save();
    p.setPen(QPen(color.darker(130), 0.75));
    p.setBrush(color);
    // All measures grow with `scale` from the head's centre. For a centre of (8, 4.5) and scale 1
    // the head spans y 1.9 to 7.1 and the body x 3 to 13, with its base at y 13.4.
    const qreal head = 2.6 * scale;
    p.drawEllipse(headCenter, head, head);
    QPainterPath body;
    const qreal top = headCenter.y() + head + 0.8 * scale;
    const qreal half = 5.0 * scale;
    body.moveTo(headCenter.x() - half, top + 5.5 * scale);
    // The control points lie at `top`, but the curve does not reach them: it rises three quarters
    // of the way. In the example above `top` is 7.9 and the shoulders peak at about 9.3, which
    // leaves a gap below the head.
    body.cubicTo(headCenter.x() - half, top, headCenter.x() + half, top, headCenter.x() + half, top + 5.5 * scale);
    body.closeSubpath();
    p.drawPath(body);
    p.restore();
}

void drawOwned(QPainter &p)
{
    drawPerson(p, QPointF(8.0, 4.5), 1.0, rgb(80, 124, 196));
}

void drawShared(QPainter &p)
{
    // The paler person comes first so that the front one overlaps it.
    drawPerson(p, QPointF(10.5, 4.0), 0.85, rgb(150, 178, 224));
    drawPerson(p, QPointF(6.0, 5.5), 0.9, rgb(66, 126, 221));
}

void drawOpened(QPainter &p)
{
    // A clock: what was opened lately.
    p.setPen(QPen(rgb(72, 96, 130), 1.2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8.0, 8.0), 6.4, 6.4);
    p.setPen(QPen(rgb(72, 96, 130), 1.3, Qt::SolidLine, Qt::RoundCap));
    // The long hand points to twelve, the shorter one to about four. The small disc painted last
    // covers the joint.
    p.drawLine(QPointF(8.0, 8.0), QPointF(8.0, 4.2));
    p.drawLine(QPointF(8.0, 8.0), QPointF(10.8, 9.6));
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(72, 96, 130));
    p.drawEllipse(QPointF(8.0, 8.0), 0.9, 0.9);
}

void drawStar(QPainter &p)
{
    QPolygonF star;
    const QPointF center(8.0, 8.6);
    // Ten corners, 36 degrees apart, alternate between the outer and the inner radius. Starting at
    // -90 degrees puts the first tip straight up: i = 0 gives (8, 1.2), and i = 5 gives the notch
    // at the bottom, (8, 11.7).
    for (int i = 0; i < 10; ++i) {
        const qreal radius = (i % 2 == 0) ? 7.4 : 3.1;
        const qreal angle = -M_PI_2 + i * M_PI / 5.0;
        star << center + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    QLinearGradient fill(QPointF(0, 1), QPointF(0, 15));
    fill.setColorAt(0.0, rgb(255, 222, 89));
    fill.setColorAt(1.0, rgb(247, 181, 0));
    p.setPen(QPen(rgb(214, 140, 0), 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPolygon(star);
}

void drawHidden(QPainter &p)
{
    // An eye, struck through.
    QPainterPath eye;
    eye.moveTo(1.0, 8.0);
    // A quadratic curve gets halfway to its control point, so the lids reach y 4.5 and 11.5, not 1
    // and 15. The pupil, from 5.6 to 10.4, fits between them.
    eye.quadTo(8.0, 1.0, 15.0, 8.0);
    eye.quadTo(8.0, 15.0, 1.0, 8.0);
    p.setPen(QPen(rgb(84, 92, 104), 1.1));
    p.setBrush(Qt::white);
    p.drawPath(eye);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(84, 92, 104));
    p.drawEllipse(QPointF(8.0, 8.0), 2.4, 2.4);
    // The wide white stroke must come before the red one on the same line: it leaves a clear
    // border of 0.8 points on both sides, which parts the red from the eye.
    p.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.0, 14.0), QPointF(13.0, 2.0));
    p.setPen(QPen(rgb(200, 60, 50), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.0, 14.0), QPointF(13.0, 2.0));
}

void drawTrash(QPainter &p)
{
    const QColor edge = rgb(96, 102, 110);
    p.setPen(QPen(edge, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Lid with its handle.
    p.setBrush(rgb(196, 200, 206));
    p.drawRect(QRectF(2.5, 3.0, 11.0, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(6.0, 1.0, 4.0, 2.0));
    // The bin, narrowing downwards, with its ribs.
    QPolygonF body;
    // The top edge meets the lid's underside at y = 5; the width shrinks from 9 points there to 7
    // at the bottom.
    body << QPointF(3.5, 5.0) << QPointF(12.5, 5.0) << QPointF(11.5, 15.0) << QPointF(4.5, 15.0);
    QLinearGradient fill(QPointF(3.5, 0), QPointF(12.5, 0));
    fill.setColorAt(0.0, rgb(214, 218, 224));
    fill.setColorAt(1.0, rgb(176, 182, 190));
    p.setBrush(fill);
    p.drawPolygon(body);
    for (qreal x : {6.2, 8.0, 9.8})
        p.drawLine(QPointF(x, 7.0), QPointF(x, 13.0));
}

void drawFolder(QPainter &p)
{
    const QColor back = rgb(98, 150, 214);
    const QColor front = rgb(130, 178, 236);
    p.setPen(QPen(back.darker(130), 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The back with its tab.
    QPainterPath tab;
    tab.moveTo(1.0, 3.0);
    tab.lineTo(6.0, 3.0);
    tab.lineTo(7.5, 4.5);
    tab.lineTo(15.0, 4.5);
    tab.lineTo(15.0, 14.0);
    tab.lineTo(1.0, 14.0);
    tab.closeSubpath();
    p.setBrush(back);
    p.drawPath(tab);
    // The front flap.
    QLinearGradient fill(QPointF(0, 6), QPointF(0, 14));
    fill.setColorAt(0.0, front.lighter(110));
    fill.setColorAt(1.0, front);
    p.setBrush(fill);
    // Painted over the back from y = 6 down, so of the back only the tab and a strip of 1.5 points
    // remain visible.
    p.drawRoundedRect(QRectF(1.0, 6.0, 14.0, 8.0), 0.8, 0.8);
}

void drawLogo(QPainter &p)
{
    // The mark: a rounded blue square holding a white folded page.
    const QRectF mark(2.0, 4.0, 24.0, 24.0);
    QLinearGradient fill(mark.topLeft(), mark.bottomLeft());
    fill.setColorAt(0.0, rgb(86, 148, 236));
    fill.setColorAt(1.0, rgb(40, 98, 196));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(mark, 5.0, 5.0);
    // Shares its centre, (14, 16), with the mark; moving one means moving the other.
    const QRectF page(8.5, 8.5, 11.0, 15.0);
    p.setBrush(Qt::white);
    p.drawPath(pageOutline(page, 4.0));
    p.setBrush(rgb(190, 212, 246));
    p.drawPath(foldTriangle(page, 4.0));
    p.setPen(QPen(rgb(60, 118, 214), 1.0));
    for (qreal y : {15.5, 18.0, 20.5})
        p.drawLine(QPointF(10.5, y), QPointF(17.5, y));

    // The wordmark, as large as fits beside the mark in whatever font stands in for Arial.
    const QRectF room(31.0, 0.0, 88.0, 32.0);
    const QString word = QStringLiteral("Cordwyn");
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    // Tries 19 pixels first and goes down to 10, stopping at the first size whose word is at most
    // 88 points wide. If none fits, the font is left at 10 and the word is drawn all the same. The
    // painter is already scaled, so these sizes count in points.
    for (int size = 19; size > 9; --size) {
        font.setPixelSize(size);
        if (QFontMetricsF(font).horizontalAdvance(word) <= room.width())
            break;
    }
    p.setFont(font);
    p.setPen(rgb(34, 58, 98));
    p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, word);
}

void drawBetaLogo(QPainter &p)
{
    // A small orange tag beside the logo of a build not yet released.
    const QRectF tag(0.5, 2.5, 39.0, 17.0);
    QLinearGradient fill(tag.topLeft(), tag.bottomLeft());
    fill.setColorAt(0.0, rgb(250, 170, 60));
    fill.setColorAt(1.0, rgb(226, 118, 22));
    p.setPen(QPen(rgb(184, 90, 14), 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(tag, 4.0, 4.0);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(Qt::white);
    // Asked when the picture is rendered; the cached image then keeps that word until the cache is
    // cleared.
    p.drawText(tag, Qt::AlignCenter, QCApplicationExtensions::isAlpha() ? QStringLiteral("ALPHA") : QStringLiteral("BETA"));
}

// --- the document table's cells: sharing off, reveal in folder, open online ---

void drawSharedOff(QPainter &p)
{
    // The shared picture in pale grey: the column stays readable without drawing the eye.
    drawPerson(p, QPointF(10.5, 4.0), 0.85, rgb(226, 228, 232));
    // Same places and scales as in drawShared(), so a cell switching between on and off changes
    // its colour but not its shape. Change the two functions together.
    drawPerson(p, QPointF(6.0, 5.5), 0.9, rgb(212, 215, 220));
}

void drawRevealInFolder(QPainter &p)
{
    // A grey disc with a white arrow pointing right, as the file manager's reveal button.
    QLinearGradient fill(QPointF(0, 0.5), QPointF(0, 13.5));
    fill.setColorAt(0.0, rgb(168, 174, 184));
    fill.setColorAt(1.0, rgb(118, 124, 134));
    p.setPen(QPen(rgb(100, 106, 116), 0.8));
    p.setBrush(fill);
    p.drawEllipse(QPointF(7.0, 7.0), 6.3, 6.3);
    QPainterPath arrow;
    // A shaft 2 points high runs from x = 3.6 to 7, where the head widens to 6.2 points and
    // narrows to its tip at (10.6, 7).
    arrow.moveTo(3.6, 6.0);
    arrow.lineTo(7.0, 6.0);
    arrow.lineTo(7.0, 3.9);
    arrow.lineTo(10.6, 7.0);
    arrow.lineTo(7.0, 10.1);
    arrow.lineTo(7.0, 8.0);
    arrow.lineTo(3.6, 8.0);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(arrow);
}

void drawOpenOnline(QPainter &p)
{
    // A small globe: a blue disc crossed by a meridian and two parallels.
    const QPointF center(7.0, 7.0);
    const qreal radius = 6.2;
    QLinearGradient fill(QPointF(0, 0.8), QPointF(0, 13.2));
    fill.setColorAt(0.0, rgb(120, 170, 236));
    fill.setColorAt(1.0, rgb(52, 110, 204));
    p.setPen(QPen(rgb(44, 92, 170), 0.9));
    p.setBrush(fill);
    p.drawEllipse(center, radius, radius);
    // Saves the state because of the clip below, which would otherwise stay on the painter.
    p.save();
    QPainterPath disc;
    // Half a point smaller than the globe, so the white lines stop short of the blue outline. The
    // parallels are drawn at the full width of the disc, though at 3.2 points from the centre it
    // is narrower; the clip trims their ends.
    disc.addEllipse(center, radius - 0.5, radius - 0.5);
    p.setClipPath(disc);
    p.setPen(QPen(QColor(255, 255, 255, 210), 0.8));
    p.setBrush(Qt::NoBrush);
    // A narrow ellipse as high as the globe gives the two curved meridians on either side of the
    // straight one.
    p.drawEllipse(center, 2.6, radius);
    p.drawLine(QPointF(center.x(), center.y() - radius), QPointF(center.x(), center.y() + radius));
    p.drawLine(QPointF(center.x() - radius, center.y()), QPointF(center.x() + radius, center.y()));
    p.drawLine(QPointF(center.x() - radius, center.y() - 3.2), QPointF(center.x() + radius, center.y() - 3.2));
    p.drawLine(QPointF(center.x() - radius, center.y() + 3.2), QPointF(center.x() + radius, center.y() + 3.2));
    p.restore();
}

// --- end of the document table's cells ---

// --- the inspector sidebar and the connection status ---

void drawDefaultAvatar(QPainter &p)
{
    // A grey head and shoulders on a light rounded square, 32x32.
    QLinearGradient back(QPointF(0, 0), QPointF(0, 32));
    back.setColorAt(0.0, rgb(236, 238, 241));
    back.setColorAt(1.0, rgb(210, 214, 220));
    p.setPen(QPen(rgb(176, 182, 190), 1.0));
    p.setBrush(back);
    p.drawRoundedRect(QRectF(0.5, 0.5, 31.0, 31.0), 4.0, 4.0);
    // The shoulders reach down to y = 33, below the 32-point picture. Clipping to the frame cuts
    // them along its rounded corners and keeps its border free.
    p.save();
    QPainterPath frame;
    frame.addRoundedRect(QRectF(1.0, 1.0, 30.0, 30.0), 3.5, 3.5);
    p.setClipPath(frame);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(150, 156, 166));
    p.drawEllipse(QPointF(16.0, 12.5), 6.0, 6.5);
    QPainterPath body;
    body.moveTo(4.0, 33.0);
    body.cubicTo(4.0, 21.5, 28.0, 21.5, 28.0, 33.0);
    body.closeSubpath();
    p.drawPath(body);
    p.restore();
}

void drawSidebarRevert(QPainter &p)
{
    // A white disc with a dark arrow turning anticlockwise back to its start.
    p.setPen(QPen(rgb(40, 72, 132), 1.0));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(QPointF(8.0, 8.0), 7.3, 7.3);
    QPainterPath arc;
    const QRectF circle(3.8, 3.8, 8.4, 8.4);
    // Moves to the arc's start without drawing; arcTo() alone would add a line from the path's
    // origin. Angles run anticlockwise from three o'clock, so the arc starts at 110 degrees, just
    // left of the top, and sweeps 260 to end at 10 degrees, leaving the gap at the upper right.
    arc.arcMoveTo(circle, 110.0);
    arc.arcTo(circle, 110.0, 260.0);
    p.setPen(QPen(rgb(40, 72, 132), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    // The arrow's head at the arc's start, pointing back along it.
    const QPointF tip = arc.pointAtPercent(0.0);
    QPolygonF head;
    head << tip + QPointF(-3.2, -0.6) << tip + QPointF(0.9, -2.6) << tip + QPointF(0.4, 1.9);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(40, 72, 132));
    p.drawPolygon(head);
}

// A status light: a shaded disc of `color` with a small highlight.
Drawer statusLight(const QColor &color)
{
    // One drawer serves the three states, which differ only in colour; the closure keeps its own
    // copy of it.
    return [color](QPainter &p) {
        // Centred up and to the left of the disc, as if lit from there. The radius of 7 is the
        // distance from this point to the far edge of the disc, so the plain colour is reached
        // just at the lower right.
        QRadialGradient fill(QPointF(5.0, 4.5), 7.0);
        fill.setColorAt(0.0, color.lighter(150));
        fill.setColorAt(1.0, color);
        p.setPen(QPen(color.darker(140), 0.8));
        p.setBrush(fill);
        p.drawEllipse(QPointF(6.0, 6.0), 5.2, 5.2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawEllipse(QPointF(4.6, 4.2), 1.6, 1.2);
    };
}

// --- end of the inspector sidebar and the connection status ---

// --- table controls: the status cell's images and the upload drop zone's picture ---

// A green disc with a white check: the document is in step.
void drawStatusCellSynced(QPainter &p)
{
    const QRectF disc(1.0, 1.0, 14.0, 14.0);
    QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
    fill.setColorAt(0.0, rgb(98, 196, 92));
    fill.setColorAt(1.0, rgb(48, 150, 52));
    p.setPen(QPen(rgb(38, 120, 42), 1.0));
    p.setBrush(fill);
    // Drawn in by half the pen's width, so that the outer edge of the outline, not its middle,
    // lies on `disc`.
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    QPainterPath check;
    check.moveTo(4.6, 8.2);
    check.lineTo(7.0, 10.6);
    check.lineTo(11.4, 5.4);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
}

// A red disc with a white exclamation mark: the transfer failed.
void drawStatusCellError(QPainter &p)
{
    const QRectF disc(1.0, 1.0, 14.0, 14.0);
    QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
    fill.setColorAt(0.0, rgb(236, 92, 80));
    fill.setColorAt(1.0, rgb(196, 40, 34));
    p.setPen(QPen(rgb(150, 28, 24), 1.0));
    p.setBrush(fill);
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    // The round caps add 1 point at both ends, so the stroke ends at y = 10; the dot begins at
    // 10.45, which keeps the two apart.
    p.drawLine(QPointF(8.0, 4.6), QPointF(8.0, 9.0));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8.0, 11.6), 1.15, 1.15);
}

// An arrow rising out of a tray over "Drop files here to upload", in greys
// that sit on the drop zone's white.
void drawDropZoneBackground(QPainter &p)
{
    const QColor ink = rgb(150, 156, 164);
    QPainterPath tray;
    // Left open at the top and therefore stroked without a fill. Tray, arrow and text are all
    // centred on x = 75, the middle of the 150-point picture.
    tray.moveTo(57.0, 24.0);
    tray.lineTo(57.0, 38.0);
    tray.quadTo(57.0, 41.0, 60.0, 41.0);
    tray.lineTo(90.0, 41.0);
    tray.quadTo(93.0, 41.0, 93.0, 38.0);
    tray.lineTo(93.0, 24.0);
    p.setPen(QPen(ink, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tray);
    QPainterPath arrow;
    arrow.moveTo(75.0, 2.0);
    arrow.lineTo(85.0, 14.0);
    arrow.lineTo(79.0, 14.0);
    arrow.lineTo(79.0, 33.0);
    arrow.lineTo(71.0, 33.0);
    arrow.lineTo(71.0, 14.0);
    arrow.lineTo(65.0, 14.0);
    arrow.closeSubpath();
    p.setPen(QPen(ink.darker(115), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink.lighter(112));
    p.drawPath(arrow);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(ink.darker(110));
    // The caption is part of the picture and does not pass through translation. Its band, y 48 to
    // 66, lies below the tray, whose stroke ends at 42.5.
    p.drawText(QRectF(0.0, 48.0, 150.0, 18.0), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Drop files here to upload"));
}

// --- end of table controls ---

const QHash<QString, Picture> &pictures()
{
    // Built on the first call, when the colour constants above are already set up, provided no
    // static initialiser elsewhere asks for a picture. The table itself is not dropped by a reset;
    // only the rendered images are.
    static const QHash<QString, Picture> table = {
        {QStringLiteral("ConsoleAllFiles"), {kIconSize, drawAllFiles}},
        {QStringLiteral("ConsoleGoogleStandardDocIcon16"), {kIconSize, nativeDocument(kDocumentColor, Glyph::Lines)}},
        {QStringLiteral("ConsoleGooglePresentationDocIcon16"), {kIconSize, nativeDocument(kPresentationColor, Glyph::Slide)}},
        {QStringLiteral("ConsoleGoogleSpreadsheetDocIcon16"), {kIconSize, nativeDocument(kSpreadsheetColor, Glyph::Grid)}},
        {QStringLiteral("ConsoleStandardDocIcon"), {kIconSize, officeDocument(kDocumentColor, Glyph::Lines)}},
        {QStringLiteral("ConsolePresentationDocIcon"), {kIconSize, officeDocument(kPresentationColor.darker(115), Glyph::Slide)}},
        {QStringLiteral("ConsoleSpreadsheetDocIcon"), {kIconSize, officeDocument(kSpreadsheetColor, Glyph::Grid)}},
        {QStringLiteral("ConsoleOtherGroup"), {kIconSize, drawOtherFiles}},
        {QStringLiteral("ConsoleOwnedGroup"), {kIconSize, drawOwned}},
        {QStringLiteral("ConsoleOpenedGroup"), {kIconSize, drawOpened}},
        {QStringLiteral("ConsoleSharedOn"), {kIconSize, drawShared}},
        {QStringLiteral("ConsoleStarOn"), {kIconSize, drawStar}},
        {QStringLiteral("ConsoleHiddenGroup"), {kIconSize, drawHidden}},
        {QStringLiteral("ConsoleTrashedGroup"), {kIconSize, drawTrash}},
        {QStringLiteral("ConsoleFolderIcon"), {kIconSize, drawFolder}},
        {QStringLiteral("Logo"), {QSizeF(120.0, 32.0), drawLogo}},
        {QStringLiteral("BetaLogo"), {QSizeF(40.0, 22.0), drawBetaLogo}},
        // Table controls: the status cell and the upload drop zone.
        {QStringLiteral("StatusCellSynced"), {kIconSize, drawStatusCellSynced}},
        {QStringLiteral("StatusCellError"), {kIconSize, drawStatusCellError}},
        {QStringLiteral("DropZoneBackground"), {QSizeF(150.0, 70.0), drawDropZoneBackground}},
        // The document table's cells.
        {QStringLiteral("ConsoleSharedOff"), {kIconSize, drawSharedOff}},
        {QStringLiteral("ConsoleRevealInFolder"), {QSizeF(14.0, 14.0), drawRevealInFolder}},
        {QStringLiteral("ConsoleOpenOnline"), {QSizeF(14.0, 14.0), drawOpenOnline}},
        // The inspector sidebar and the connection status.
        {QStringLiteral("ConsoleDefaultAvatar"), {QSizeF(32.0, 32.0), drawDefaultAvatar}},
        {QStringLiteral("SidebarRevert"), {kIconSize, drawSidebarRevert}},
        {QStringLiteral("QGConnectionStatusIconConnected"), {QSizeF(12.0, 12.0), statusLight(rgb(64, 178, 72))}},
        {QStringLiteral("QGConnectionStatusIconDisconnected"), {QSizeF(12.0, 12.0), statusLight(rgb(206, 60, 52))}},
        {QStringLiteral("QGConnectionStatusIconIntermediate"), {QSizeF(12.0, 12.0), statusLight(rgb(240, 170, 36))}},
    };
    return table;
}

QImage render(const Picture &picture)
{
    // The size in real pixels: the logo's 120x32 points become 240x64.
    const QSize pixels(qRound(picture.size.width() * kScale), qRound(picture.size.height() * kScale));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so without this the unpainted parts would show noise
    // instead of being transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Lets the drawers go on in points: a line to (16, 16) ends at pixel (32, 32).
    painter.scale(kScale, kScale);
    picture.draw(painter);
    painter.end();
    // Must come after painting. A painter opened on an image with a ratio of 2 scales by it on its
    // own, and together with scale() above the drawing would be four times its size in points.
    image.setDevicePixelRatio(kScale);
    return image;
}

QHash<QString, QImage> &imageCache()
{
    static QHash<QString, QImage> images;
    return images;
}

} // namespace

QImage QGConsoleImages::imageNamed(const QString &name)
{
    // An unknown name leaves early with a null image and puts nothing into the cache.
    const auto picture = pictures().constFind(name);
    if (picture == pictures().cend())
        return QImage();
    // Made once per process (tests drop them with the other singletons).
    SingletonRegistry::registerResetOnce(&imageCache(), [] { imageCache().clear(); });
    QHash<QString, QImage> &images = imageCache();
    auto cached = images.constFind(name);
    // Rendered on the first request for a name. The image is returned by value, which is cheap
    // because QImage shares its pixels until one side changes them.
    if (cached == images.cend())
        cached = images.insert(name, render(*picture));
    return *cached;
}

QStringList QGConsoleImages::imageNames()
{
    QStringList names = pictures().keys();
    // A QHash gives its keys in no fixed order; sorting makes the list the same from run to run.
    names.sort();
    return names;
}

QIcon QGConsoleImages::documentIcon(const QGDataEntryDocBaseProxy &document)
{
    const QIcon own = document.displayIcon();
    if (!own.isNull())
        return own;
    // Without a theme icon: the source list's picture for the same kind.
    const QString name = document.displayIconName();
    struct Kind {
        const char *nameContains;
        const char *picture;
    };
    // Searched from the top, ignoring case, and the first match decides. The DocumentTypeIcon rows
    // must therefore stay above the short words: "DocumentTypeIconSpreadsheet" also contains
    // "spreadsheet" and would otherwise get the picture for files of other programs. A name such
    // as "x-office-spreadsheet" passes the first rows and matches further down.
    static const Kind kinds[] = {
        {"DocumentTypeIconStandard", "ConsoleGoogleStandardDocIcon16"},
        {"DocumentTypeIconPresentation", "ConsoleGooglePresentationDocIcon16"},
        {"DocumentTypeIconSpreadsheet", "ConsoleGoogleSpreadsheetDocIcon16"},
        {"DocumentTypeIconFolder", "ConsoleFolderIcon"},
        {"presentation", "ConsolePresentationDocIcon"},
        {"powerpoint", "ConsolePresentationDocIcon"},
        {"spreadsheet", "ConsoleSpreadsheetDocIcon"},
        {"excel", "ConsoleSpreadsheetDocIcon"},
        {"word", "ConsoleStandardDocIcon"},
        {"opendocument.text", "ConsoleStandardDocIcon"},
    };
    for (const Kind &kind : kinds) {
        if (name.contains(QLatin1String(kind.nameContains), Qt::CaseInsensitive))
            return QIcon(QPixmap::fromImage(imageNamed(QString::fromLatin1(kind.picture))));
    }
    // Also reached with an empty name, since none of the words is contained in it, so the caller
    // gets a picture in that case too.
    return QIcon(QPixmap::fromImage(imageNamed(QStringLiteral("ConsoleOtherGroup"))));
}
