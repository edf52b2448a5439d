#include "interfacekit/QCAttributedString.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

QCAttributedString QCAttributedString::attributedString(const QString &string, const QFont &font, const QColor &color)
{
    return attributedString(string, font, color, Qt::ElideRight, Qt::AlignLeft);
}

QCAttributedString QCAttributedString::attributedString(const QString &string, const QFont &font, const QColor &color,
                                                        Qt::TextElideMode elideMode, Qt::Alignment alignment,
                                                        std::optional<QCShadow> shadow)
{
    QCAttributedString result(string);
    result.font = font;
    result.color = color;
    result.elideMode = elideMode;
    result.alignment = alignment;
    result.shadow = shadow;
    return result;
}

std::optional<QCAttributedString> QCAttributedString::panelHeaderAttributedString(const QString &string)
{
    if (string.isEmpty())
        return std::nullopt;
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(14.0);
    return attributedString(string, font, Qt::black, Qt::ElideRight, Qt::AlignHCenter,
                            QCShadow {Qt::white, QPointF(0.0, 1.0), 0.0});
}

QSizeF QCAttributedString::size() const
{
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(m_string) + firstLineHeadIndent, metrics.height());
}

double QCAttributedString::heightWhenConstrainedToWidth(double width) const
{
    if (m_string.isEmpty())
        return 0.0;
    QTextLayout layout(m_string, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0.0;
    bool first = true;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        const double indent = first ? firstLineHeadIndent : 0.0;
        line.setLineWidth(std::max(0.0, width - indent));
        line.setPosition(QPointF(indent, height));
        height += line.height();
        first = false;
    }
    layout.endLayout();
    return std::ceil(height);
}

void QCAttributedString::drawInRect(QPainter *painter, const QRectF &rect) const
{
    if (!painter || m_string.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    const QRectF area = rect.adjusted(firstLineHeadIndent, 0, 0, 0);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(m_string, elideMode, std::max(0.0, area.width()));
    painter->save();
    painter->setFont(font);
    const Qt::Alignment flags = (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
    if (shadow) {
        painter->setPen(shadow->color);
        painter->drawText(area.translated(shadow->offset), int(flags), shown);
    }
    painter->setPen(color);
    painter->drawText(area, int(flags), shown);
    painter->restore();
}

bool QCAttributedString::operator==(const QCAttributedString &other) const
{
    const bool sameShadow = shadow.has_value() == other.shadow.has_value()
        && (!shadow || (shadow->color == other.shadow->color && shadow->offset == other.shadow->offset
                        && shadow->blurRadius == other.shadow->blurRadius));
    return m_string == other.m_string && font == other.font && color == other.color && elideMode == other.elideMode
        && alignment == other.alignment && firstLineHeadIndent == other.firstLineHeadIndent && sameShadow;
}
