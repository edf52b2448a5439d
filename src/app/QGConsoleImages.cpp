#include "app/QGConsoleImages.h"

#include "platform/SingletonRegistry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <functional>

namespace {

// Pictures are drawn at this many device pixels per point.
constexpr qreal kScale = 2.0;
constexpr QSizeF kIconSize(16.0, 16.0);

using Drawer = std::function<void(QPainter &)>;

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
    QPainterPath path;
    path.moveTo(page.left(), page.top());
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.right(), page.bottom());
    path.lineTo(page.left(), page.bottom());
    path.closeSubpath();
    return path;
}

QPainterPath foldTriangle(const QRectF &page, qreal fold)
{
    QPainterPath path;
    path.moveTo(page.right() - fold, page.top());
    path.lineTo(page.right() - fold, page.top() + fold);
    path.lineTo(page.right(), page.top() + fold);
    path.closeSubpath();
    return path;
}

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
    p.setBrush(filled ? color.lighter(150) : color.lighter(180));
    p.drawPath(foldTriangle(page, kFold));
}

enum class Glyph { Lines, Grid, Slide, Dots };

// What a page shows of its kind, in the page's lower part.
void drawGlyph(QPainter &p, Glyph glyph, const QColor &color)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::FlatCap));
    switch (glyph) {
    case Glyph::Lines:
        for (qreal y : {6.5, 8.5, 10.5})
            p.drawLine(QPointF(5.0, y), QPointF(11.0, y));
        p.drawLine(QPointF(5.0, 12.5), QPointF(9.0, 12.5));
        break;
    case Glyph::Grid: {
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
        for (qreal x : {5.5, 8.0, 10.5})
            p.drawEllipse(QPointF(x, 10.0), 1.0, 1.0);
        break;
    }
    p.restore();
}

Drawer nativeDocument(const QColor &color, Glyph glyph)
{
    return [color, glyph](QPainter &p) {
        drawPage(p, color, true);
        drawGlyph(p, glyph, Qt::white);
    };
}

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
    const qreal head = 2.6 * scale;
    p.drawEllipse(headCenter, head, head);
    QPainterPath body;
    const qreal top = headCenter.y() + head + 0.8 * scale;
    const qreal half = 5.0 * scale;
    body.moveTo(headCenter.x() - half, top + 5.5 * scale);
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
    eye.quadTo(8.0, 1.0, 15.0, 8.0);
    eye.quadTo(8.0, 15.0, 1.0, 8.0);
    p.setPen(QPen(rgb(84, 92, 104), 1.1));
    p.setBrush(Qt::white);
    p.drawPath(eye);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(84, 92, 104));
    p.drawEllipse(QPointF(8.0, 8.0), 2.4, 2.4);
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
    for (int size = 19; size > 9; --size) {
        font.setPixelSize(size);
        if (QFontMetricsF(font).horizontalAdvance(word) <= room.width())
            break;
    }
    p.setFont(font);
    p.setPen(rgb(34, 58, 98));
    p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, word);
}

void drawUploadDropZone(QPainter &p)
{
    const QColor color = rgb(120, 140, 170);
    // The tray.
    QPainterPath tray;
    tray.moveTo(8.0, 38.0);
    tray.lineTo(8.0, 54.0);
    tray.quadTo(8.0, 58.0, 12.0, 58.0);
    tray.lineTo(52.0, 58.0);
    tray.quadTo(56.0, 58.0, 56.0, 54.0);
    tray.lineTo(56.0, 38.0);
    p.setPen(QPen(color, 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tray);
    // The arrow going down into it.
    QPainterPath arrow;
    arrow.moveTo(26.0, 4.0);
    arrow.lineTo(38.0, 4.0);
    arrow.lineTo(38.0, 26.0);
    arrow.lineTo(47.0, 26.0);
    arrow.lineTo(32.0, 45.0);
    arrow.lineTo(17.0, 26.0);
    arrow.lineTo(26.0, 26.0);
    arrow.closeSubpath();
    QLinearGradient fill(QPointF(0, 4), QPointF(0, 45));
    fill.setColorAt(0.0, rgb(120, 170, 236));
    fill.setColorAt(1.0, rgb(52, 110, 204));
    p.setPen(QPen(rgb(44, 92, 170), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(arrow);
}

const QHash<QString, Picture> &pictures()
{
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
        {QStringLiteral("UploadDropZone"), {QSizeF(64.0, 64.0), drawUploadDropZone}},
    };
    return table;
}

QImage render(const Picture &picture)
{
    const QSize pixels(qRound(picture.size.width() * kScale), qRound(picture.size.height() * kScale));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(kScale, kScale);
    picture.draw(painter);
    painter.end();
    image.setDevicePixelRatio(kScale);
    return image;
}

QHash<QString, QImage> &cache()
{
    static QHash<QString, QImage> images;
    return images;
}

} // namespace

QImage QGConsoleImages::imageNamed(const QString &name)
{
    const auto picture = pictures().constFind(name);
    if (picture == pictures().cend())
        return QImage();
    // Made once per process (tests drop them with the other singletons).
    SingletonRegistry::registerResetOnce(&cache(), [] { cache().clear(); });
    QHash<QString, QImage> &images = cache();
    auto cached = images.constFind(name);
    if (cached == images.cend())
        cached = images.insert(name, render(*picture));
    return *cached;
}

QStringList QGConsoleImages::imageNames()
{
    QStringList names = pictures().keys();
    names.sort();
    return names;
}
