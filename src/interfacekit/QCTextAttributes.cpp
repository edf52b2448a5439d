/*
 * Merges sets of optional text attributes and turns a set into a QTextCharFormat. The code tests
 * whether a key is set, not what it holds, so an underline style of UnderlineStyleNone still
 * counts: isEmpty() is then false, and setAttributes() puts it over an existing single underline.
 */
#include "interfacekit/QCTextAttributes.h"

#include <QTextCharFormat>

bool QCTextAttributes::isEmpty() const
{
    return !font && !foregroundColor && !link && !underlineStyle && !underlineColor && !paragraphStyle && !shadow;
}

void QCTextAttributes::setAttributes(const QCTextAttributes &other)
{
    if (other.font)
        font = other.font;
    if (other.foregroundColor)
        foregroundColor = other.foregroundColor;
    if (other.link)
        link = other.link;
    if (other.underlineStyle)
        underlineStyle = other.underlineStyle;
    if (other.underlineColor)
        underlineColor = other.underlineColor;
    if (other.paragraphStyle)
        paragraphStyle = other.paragraphStyle;
    if (other.shadow)
        shadow = other.shadow;
}

// Leaves paragraphStyle and shadow out of the format.
QTextCharFormat QCTextAttributes::charFormat(const QFont &baseFont, const QColor &baseColor) const
{
    QTextCharFormat format;
    format.setFont(font.value_or(baseFont));
    format.setForeground(foregroundColor.value_or(baseColor));
    // Any style but none, 2 for instance, gives a single line; underlineColor alone gives no
    // underline.
    if (underlineStyle && *underlineStyle != UnderlineStyleNone) {
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        if (underlineColor)
            format.setUnderlineColor(*underlineColor);
    }
    if (link && !link->isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(link->toString());
    }
    return format;
}
