/*
 * Paints a push button by hand so that a shadow can go under its icon. The paint event lets the
 * style draw the bevel, lays out icon and title itself and hands the icon to the image drawing,
 * which passes on the stored shadow only while the button is enabled. The static drawing step
 * tints a copy of the icon's shape, blurs it with one horizontal and one vertical pass, and draws
 * it before the icon, so that the icon covers it.
 */
#include "interfacekit/QCShadowedButtonCell.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kShadowedButtonImageTitleGap = 4.0;

// One pass of a box blur of `radius` over the alpha of a premultiplied image,
// along x or y. The shadow has one colour, so each pixel becomes `colour` at
// the blurred alpha.
void shadowedButtonBoxBlur(QImage &image, int radius, bool horizontal, const QColor &colour)
{
    const int lines = horizontal ? image.height() : image.width();
    const int length = horizontal ? image.width() : image.height();
    std::vector<int> alpha(static_cast<size_t>(length), 0);
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb & {
            const int x = horizontal ? i : line;
            const int y = horizontal ? line : i;
            return reinterpret_cast<QRgb *>(image.scanLine(y))[x];
        };
        // Copied out first because the loop below overwrites the same pixels; read in place,
        // blurred values would enter the next sums.
        for (int i = 0; i < length; ++i)
            alpha[size_t(i)] = qAlpha(pixel(i));
        for (int i = 0; i < length; ++i) {
            int sum = 0;
            for (int k = std::max(0, i - radius); k <= std::min(length - 1, i + radius); ++k)
                sum += alpha[size_t(k)];
            // The divisor is the full window even near the ends, so whatever lies outside the
            // image counts as transparent. With radius 1, alphas 0, 255, 0 give 255 / 3 = 85 in
            // all three places.
            const int a = sum / (2 * radius + 1) * colour.alpha() / 255;
            // The image is premultiplied, so each channel is scaled by the new alpha: red 200 at
            // alpha 85 is stored as 200 * 85 / 255 = 66.
            pixel(i) = qRgba(colour.red() * a / 255, colour.green() * a / 255, colour.blue() * a / 255, a);
        }
    }
}

} // namespace

QCShadowedButtonCell::QCShadowedButtonCell(QWidget *parent)
    : QPushButton(parent)
    , m_shadow(defaultShadow())
{
}

QCShadowedButtonCell::~QCShadowedButtonCell() = default;

QCShadow QCShadowedButtonCell::defaultShadow()
{
    return QCShadow {QColor::fromRgbF(0.85, 0.85, 0.85, 1.0), QPointF(0.0, 1.0), 0.0};
}

void QCShadowedButtonCell::setShadow(const std::optional<QCShadow> &shadow)
{
    m_shadow = shadow;
    update();
}

void QCShadowedButtonCell::drawImage(QPainter *painter, const QPixmap &image, const QRectF &frame) const
{
    drawImageWithShadow(painter, image, frame, isEnabled() ? m_shadow : std::nullopt);
}

void QCShadowedButtonCell::drawImageWithShadow(QPainter *painter, const QPixmap &image, const QRectF &frame,
                                               const std::optional<QCShadow> &shadow)
{
    if (!painter || image.isNull() || frame.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (shadow && shadow->color.isValid() && shadow->color.alpha() > 0) {
        // The upper limit bounds the margin and the blur's work, which grows with the radius; a
        // radius that is not finite draws a sharp shadow.
        const double blur = std::isfinite(shadow->blurRadius) ? std::clamp(shadow->blurRadius, 0.0, 64.0) : 0.0;
        const double ratio = image.devicePixelRatio();
        // Rounded up so that a fractional radius still gets a whole pixel: 2.5 at ratio 1 gives 3.
        // The same number is the radius of both blur passes.
        const int margin = int(std::ceil(blur * ratio));
        // The image's shape in the shadow's colour, with room for the blur.
        QImage shape(image.width() + 2 * margin, image.height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the blur writes to the pixels directly.
            QPainter shapePainter(&shape);
            shapePainter.drawPixmap(margin, margin, image);
            // SourceIn keeps the shape's coverage and swaps its colour for the shadow's,
            // multiplying the two alphas.
            shapePainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            shapePainter.fillRect(shape.rect(), shadow->color);
        }
        if (margin > 0) {
            // The shape's alpha already carries the colour's alpha.
            const QColor opaque(shadow->color.red(), shadow->color.green(), shadow->color.blue());
            // A translucent colour here would apply its alpha again in each pass: inside a large
            // shape, 128 would fall to 64 and then to 32.
            shadowedButtonBoxBlur(shape, margin, true, opaque);
            shadowedButtonBoxBlur(shape, margin, false, opaque);
        }
        const double scaleX = frame.width() / (image.width() / ratio);
        const double scaleY = frame.height() / (image.height() / ratio);
        const QPointF offset = std::isfinite(shadow->offset.x()) && std::isfinite(shadow->offset.y())
            ? shadow->offset
            : QPointF();
        const double grow = margin / ratio;
        // The margin is stretched like the image, so that the shape stays aligned with the frame.
        // At ratio 1, a 16-wide image in a 32-wide frame has scaleX 2, and a margin of 3 widens
        // the target by 6 on each side. The offset is added unscaled.
        const QRectF target = QRectF(frame.left() - grow * scaleX, frame.top() - grow * scaleY,
                                     frame.width() + 2 * grow * scaleX, frame.height() + 2 * grow * scaleY)
                                  .translated(offset);
        painter->drawImage(target, shape);
    }
    painter->drawPixmap(frame, image, QRectF(image.rect()));
    painter->restore();
}

void QCShadowedButtonCell::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the bevel: the style's own label would draw the icon without the shadow.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);

    QRectF textFrame = contents;
    if (!option.icon.isNull() && !option.iconSize.isEmpty()) {
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        const QPixmap image = option.icon.pixmap(option.iconSize, devicePixelRatio(), mode,
                                                 isChecked() ? QIcon::On : QIcon::Off);
        const QSizeF size = image.deviceIndependentSize();
        const double textWidth = option.text.isEmpty() ? 0.0 : option.fontMetrics.horizontalAdvance(option.text);
        const double gap = option.text.isEmpty() ? 0.0 : kShadowedButtonImageTitleGap;
        // Image and title side by side, centred together.
        const double left = std::max<double>(contents.left(),
                                             contents.center().x() - (size.width() + gap + textWidth) / 2.0);
        // With contents from 0 to 99 the centre is 49; an image of 16, the gap of 4 and a title of
        // 40 take 60, so the image starts at 19 and the title at 39. A group too wide for the
        // contents starts at their left edge.
        const QRectF imageFrame(std::round(left), std::round(contents.center().y() - size.height() / 2.0),
                                size.width(), size.height());
        drawImage(&painter, image, imageFrame);
        textFrame.setLeft(imageFrame.right() + gap);
    }
    if (!option.text.isEmpty()) {
        // Beside an icon the title is left-aligned, because its frame already begins where the
        // centred group puts the text.
        const Qt::Alignment alignment = option.icon.isNull() ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter);
        style()->drawItemText(&painter, textFrame.toRect(), int(alignment | Qt::TextShowMnemonic), option.palette,
                              isEnabled(), option.text, QPalette::ButtonText);
    }
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        QStyleOptionFocusRect focus;
        // Copies only the base fields, such as state and palette; the rectangle is then replaced
        // by the one for the focus frame.
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
