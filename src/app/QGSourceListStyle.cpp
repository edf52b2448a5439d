/*
 * Provides the text styles and the selection highlight of the source list. The styles are kept as
 * strings without text; rowText() and sectionTitle() build a new string with the caller's text and
 * the kept style's fields, so the shared styles stay unchanged. install() hands
 * highlightSelection() to the view, which then has it paint selected rows.
 */
#include "app/QGSourceListStyle.h"

#include "interfacekit/QCSourceView.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

// Row heights are in pixels, so the fonts are sized in pixels too.
QCAttributedString makeStyle(const QFont &font, const QColor &color)
{
    // The text stays empty because this string only carries the style.
    QCAttributedString style = QCAttributedString::attributedString(QString(), font, color, Qt::ElideMiddle, Qt::AlignLeft);
    style.firstLineHeadIndent = 6.0;
    return style;
}

QCAttributedString withText(const QCAttributedString &style, const QString &text)
{
    // The fields are copied one by one, so a further field set in makeStyle() must be copied here
    // too or it will not reach the rows.
    QCAttributedString result(text);
    result.font = style.font;
    result.color = style.color;
    result.elideMode = style.elideMode;
    result.alignment = style.alignment;
    result.firstLineHeadIndent = style.firstLineHeadIndent;
    result.shadow = style.shadow;
    return result;
}

QFont arial(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

const QCAttributedString &QGSourceListStyle::sourceViewTextDrawingAttributes(bool selected)
{
    // Function statics are made on the first call rather than at program start, because QFont
    // needs the application object to exist.
    static const QCAttributedString selectedStyle = makeStyle(arial(13, false), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    static const QCAttributedString plainStyle = makeStyle(arial(13, false), QColor::fromRgbF(0.05f, 0.05f, 0.05f));
    return selected ? selectedStyle : plainStyle;
}

const QCAttributedString &QGSourceListStyle::sourceViewSectionTitleDrawingAttributes()
{
    static const QCAttributedString style = makeStyle(arial(12, true), QColor::fromRgbF(0.133f, 0.281f, 0.464f));
    return style;
}

QCAttributedString QGSourceListStyle::rowText(const QString &text, bool selected)
{
    // The result is a default string, without the row's font, colour or indent.
    if (text.isEmpty())
        return QCAttributedString();
    return withText(sourceViewTextDrawingAttributes(selected), text);
}

QCAttributedString QGSourceListStyle::sectionTitle(const QString &text)
{
    if (text.isEmpty())
        return QCAttributedString();
    return withText(sourceViewSectionTitleDrawingAttributes(), text);
}

void QGSourceListStyle::highlightSelection(QPainter *painter, const QRectF &row, bool active)
{
    if (!painter || row.isEmpty())
        return;
    // The painter belongs to the caller, so the changed render hint is put back at the end.
    painter->save();
    // Keeps the edges of the one-pixel strips and the fill hard instead of blended.
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (active) {
        // Both points share the same x, so the colour changes only from top to bottom.
        QLinearGradient gradient(row.topLeft(), row.bottomLeft());
        gradient.setColorAt(0.0, QColor::fromRgbF(0.411f, 0.585f, 0.751f));
        gradient.setColorAt(1.0, QColor::fromRgbF(0.349f, 0.525f, 0.692f));
        painter->fillRect(row, gradient);
        // A one-pixel frame inside the row widened by one on each side: its
        // sides fall just outside the row, so only its top and bottom show.
        const QColor frame = QColor::fromRgbF(0.445f, 0.602f, 0.752f);
        const QRectF outer = row.adjusted(-1.0, 0.0, 1.0, 0.0);
        painter->fillRect(QRectF(outer.left(), outer.top(), outer.width(), 1.0), frame);
        painter->fillRect(QRectF(outer.left(), outer.bottom() - 1.0, outer.width(), 1.0), frame);
        // For a row from x 0 to 200 the side strips cover -1 to 0 and 200 to 201.
        painter->fillRect(QRectF(outer.left(), outer.top(), 1.0, outer.height()), frame);
        painter->fillRect(QRectF(outer.right() - 1.0, outer.top(), 1.0, outer.height()), frame);
    } else {
        painter->fillRect(row, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.7f));
    }
    painter->restore();
}

void QGSourceListStyle::install(QCSourceView *view)
{
    // The highlighter is a static function, so no style object has to outlive the view. A null
    // view is ignored.
    if (view)
        view->setSelectionHighlighter(&QGSourceListStyle::highlightSelection);
}
