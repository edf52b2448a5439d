#pragma once

#include "interfacekit/QCShadow.h"

#include <QColor>
#include <QFont>
#include <QUrl>

#include <optional>

class QTextCharFormat;

// The attributes of one run of an attributed string. Every key is optional: a
// key left unset takes the attributed string's base style when the text is
// laid out or drawn.
struct QCTextAttributes {
    // How the lines of a paragraph are placed. Unset keys keep the layout's
    // defaults.
    struct ParagraphStyle {
        std::optional<Qt::Alignment> alignment;
        // How a line too long for its room ends; Qt::ElideNone clips it.
        std::optional<Qt::TextElideMode> lineBreakMode;
        // Indent of the first line, in points.
        double firstLineHeadIndent = 0.0;

        bool operator==(const ParagraphStyle &other) const = default;
    };

    // Underline styles: none, or one line under the text.
    static constexpr int UnderlineStyleNone = 0;
    static constexpr int UnderlineStyleSingle = 1;

    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
    std::optional<QUrl> link;
    std::optional<int> underlineStyle;
    std::optional<QColor> underlineColor;
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<QCShadow> shadow;

    // No key is set.
    bool isEmpty() const;
    // Sets every key that `other` sets over these ones; keys `other` leaves
    // unset stay as they are.
    void setAttributes(const QCTextAttributes &other);
    // The character format of these attributes, with the unset font and colour
    // taken from `baseFont` and `baseColor`.
    QTextCharFormat charFormat(const QFont &baseFont, const QColor &baseColor) const;

    bool operator==(const QCTextAttributes &other) const = default;
};
