/*
 * Builds the window's background from edge images and installs it as the palette's Window brush.
 * The constructor and setFlat load one look's images through the loader into m_edgeImages, and a
 * resize only composes again from that cached set. updateBackground is where these paths meet: it
 * asks for a background at the current size and either installs it, takes an earlier one back or
 * leaves the palette alone. The cached images and m_flat must belong to the same look whenever it
 * runs.
 */
#include "interfacekit/PolishedWindow.h"

#include "platform/SingletonRegistry.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QToolBar>

namespace {

std::function<QImage(const QString &)> s_imageLoader;

QImage loadImage(const QString &name)
{
    // A loader that is set answers for each name on its own: a null image from it is not looked up
    // in the resources.
    if (s_imageLoader)
        return s_imageLoader(name);
    return QImage(QStringLiteral(":/interfacekit/%1.png").arg(name));
}

} // namespace

bool PolishedWindow::EdgeImages::isComplete(bool flat) const
{
    const bool edges = !topLeft.isNull() && !topMiddle.isNull() && !topRight.isNull() && !bottomLeft.isNull()
        && !bottomMiddle.isNull() && !bottomRight.isNull();
    // The side images count only in the flat look, since edgeImages leaves them null for the
    // polished one.
    return edges && (!flat || (!middleLeft.isNull() && !middleRight.isNull()));
}

PolishedWindow::PolishedWindow(QWidget *parent, bool flat)
    : QMainWindow(parent)
    , m_flat(flat)
    , m_edgeImages(edgeImages(flat))
{
    updateBackground();
}

PolishedWindow::~PolishedWindow() = default;

void PolishedWindow::setFlat(bool flat)
{
    if (flat == m_flat)
        return;
    m_flat = flat;
    // Must come before updateBackground, which passes the cached images together with m_flat: the
    // polished set checked as flat lacks its sides and would give no background.
    m_edgeImages = edgeImages(flat);
    updateBackground();
    update();
    // Emitted last, so a slot already finds the new look and its background in place.
    emit flatChanged(flat);
}

void PolishedWindow::setMinSize(const QSize &size)
{
    // Each dimension is raised on its own: 100 × 400 becomes 150 × 400.
    setMinimumSize(qMax(size.width(), MinimumDimension), qMax(size.height(), MinimumDimension));
}

void PolishedWindow::setToolbar(QToolBar *toolbar)
{
    // Setting the same toolbar again must stop here, or the code below would delete it and then
    // add the dangling pointer.
    if (toolbar == m_toolbar)
        return;
    // The QPointer is null when the old toolbar was destroyed elsewhere, so it is not deleted
    // twice.
    if (m_toolbar) {
        removeToolBar(m_toolbar);
        delete m_toolbar.data();
    }
    m_toolbar = toolbar;
    if (!toolbar)
        return;
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setAutoFillBackground(false);
    toolbar->setStyleSheet(QStringLiteral("QToolBar { background: transparent; border: none; }"));
    addToolBar(Qt::TopToolBarArea, toolbar);
}

QStringList PolishedWindow::edgeImageNames(bool flat)
{
    if (flat) {
        return {QStringLiteral("flat_top_left"),     QStringLiteral("flat_top_middle"),    QStringLiteral("flat_top_right"),
                QStringLiteral("flat_bottom_left"),  QStringLiteral("flat_bottom_middle"), QStringLiteral("flat_bottom_right"),
                QStringLiteral("middle_left"),       QStringLiteral("middle_right")};
    }
    return {QStringLiteral("top_left"),    QStringLiteral("top_middle"),    QStringLiteral("top_right"),
            QStringLiteral("bottom_left"), QStringLiteral("bottom_middle"), QStringLiteral("bottom_right")};
}

PolishedWindow::EdgeImages PolishedWindow::edgeImages(bool flat)
{
    const QStringList names = edgeImageNames(flat);
    EdgeImages images;
    // Paired by index with edgeImageNames, so both orders must change together. The polished look
    // has six names, which leaves the last two targets null.
    QImage *targets[] = {&images.topLeft,    &images.topMiddle,    &images.topRight,   &images.bottomLeft,
                       &images.bottomMiddle, &images.bottomRight, &images.middleLeft, &images.middleRight};
    for (int i = 0; i < names.size(); ++i)
        *targets[i] = loadImage(names.at(i));
    return images;
}

void PolishedWindow::setEdgeImageLoader(std::function<QImage(const QString &name)> loader)
{
    // Windows that exist keep the images they loaded; the new loader serves later calls of
    // edgeImages.
    SingletonRegistry::setResettable(s_imageLoader, std::move(loader));
}

QImage PolishedWindow::patternStrip(const QImage &tile, int width)
{
    QImage strip(qMax(MinimumStripWidth, width), tile.height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show through a translucent tile.
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.fillRect(strip.rect(), QBrush(tile));
    return strip;
}

// The look was designed bottom-up (y = 0 at the bottom edge); here y grows
// downward, so the bottom edge's images sit at H minus their height and the
// top edge's at 0.
QImage PolishedWindow::composeBackground(const QSize &size, const EdgeImages &images, bool flat)
{
    // Past this check the images drawn below are not null, so topMiddle has a pixel (0, 0) to
    // read.
    if (size.isEmpty() || !images.isComplete(flat))
        return {};
    const int width = size.width();
    const int height = size.height();
    const QImage topStrip = patternStrip(images.topMiddle, width);
    const QImage bottomStrip = patternStrip(images.bottomMiddle, width);

    QImage background(size, QImage::Format_ARGB32_Premultiplied);
    background.fill(images.topMiddle.pixelColor(0, 0));
    QPainter painter(&background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (flat) {
        // The sides are drawn first, over the full height, so the strips and corners painted later
        // lie over their ends.
        painter.drawImage(QRect(0, 0, images.middleLeft.width(), height), images.middleLeft);
        const int rightWidth = images.middleRight.width();
        painter.drawImage(QRect(width - rightWidth + 1, 0, rightWidth, height), images.middleRight);
    }

    // The strip's left part, as wide as the gap between the corners and as
    // high as the left corner, from the strip's lower edge (its origin in
    // the bottom-up design).
    auto drawStripPart = [&painter, width](const QImage &strip, const QImage &left, const QImage &right, int y) {
        // In a 400 px window with corners 20 and 30 px wide, the part is 350 px wide and starts at
        // x = 20. When the corners meet or overlap, no strip is drawn.
        const int partWidth = width - left.width() - right.width();
        if (partWidth <= 0)
            return;
        // For a strip 40 px high and a left corner 30 px high, this takes rows 10 to 39.
        const QRect source(0, strip.height() - left.height(), partWidth, left.height());
        painter.drawImage(QPoint(left.width(), y), strip, source);
    };
    drawStripPart(bottomStrip, images.bottomLeft, images.bottomRight, height - images.bottomLeft.height());
    painter.drawImage(QPoint(0, height - images.bottomLeft.height()), images.bottomLeft);
    painter.drawImage(QPoint(width - images.bottomRight.width(), height - images.bottomRight.height()), images.bottomRight);

    drawStripPart(topStrip, images.topLeft, images.topRight, 0);
    painter.drawImage(QPoint(0, 0), images.topLeft);
    painter.drawImage(QPoint(width - images.topRight.width(), 0), images.topRight);
    return background;
}

QImage PolishedWindow::sizedPolishedBackground() const
{
    return composeBackground(size(), m_edgeImages, m_flat);
}

void PolishedWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The widget already has its new size when the resize event arrives, so size() is right for
    // composing.
    updateBackground();
}

void PolishedWindow::updateBackground()
{
    const QImage background = sizedPolishedBackground();
    QPalette palette = this->palette();
    if (!background.isNull()) {
        // The image is as large as the window, so the brush, which would otherwise tile, shows it
        // once.
        palette.setBrush(QPalette::Window, QBrush(background));
        m_hasComposedBackground = true;
    } else if (m_hasComposedBackground) {
        // Only a brush set here is taken back, in favour of the application's palette for this
        // kind of widget.
        palette.setBrush(QPalette::Window, QApplication::palette(this).window());
        m_hasComposedBackground = false;
    } else {
        // Returns before setPalette, so a palette the window inherits or was given stays
        // untouched.
        return;
    }
    setPalette(palette);
}
