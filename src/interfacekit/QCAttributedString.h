#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// A shadow drawn under text or a shape: colour, offset and blur radius.
struct QCShadow {
    QColor color = Qt::black;
    QPointF offset;
    double blurRadius = 0.0;
};

// A string styled as a whole for drawing: the kit's titles, badges and row
// texts. One set of attributes covers the whole string.
class QCAttributedString {
public:
    QCAttributedString() = default;
    explicit QCAttributedString(const QString &string) : m_string(string) { }

    // The string with a font and colour, truncated at the tail, left-aligned.
    static QCAttributedString attributedString(const QString &string, const QFont &font, const QColor &color);
    // The same with a text elide mode and alignment (no shadow).
    static QCAttributedString attributedString(const QString &string, const QFont &font, const QColor &color,
                                               Qt::TextElideMode elideMode, Qt::Alignment alignment,
                                               std::optional<QCShadow> shadow = std::nullopt);
    // The centred header of a panel (14 pt Arial, black, a white shadow one
    // point below); an empty string gives no text.
    static std::optional<QCAttributedString> panelHeaderAttributedString(const QString &string);

    const QString &string() const { return m_string; }
    bool isEmpty() const { return m_string.isEmpty(); }

    QFont font;
    QColor color = Qt::black;
    Qt::TextElideMode elideMode = Qt::ElideRight;
    Qt::Alignment alignment = Qt::AlignLeft;
    // Indent of the first line, in points.
    double firstLineHeadIndent = 0.0;
    std::optional<QCShadow> shadow;

    // The size of the string on one line.
    QSizeF size() const;
    // The height of the text laid out in a column of this width, wrapping at
    // word boundaries.
    double heightWhenConstrainedToWidth(double width) const;
    // Draws the string on one line in the rectangle, vertically at the top,
    // elided as its mode says when it does not fit.
    void drawInRect(QPainter *painter, const QRectF &rect) const;

    bool operator==(const QCAttributedString &other) const;

private:
    QString m_string;
};
